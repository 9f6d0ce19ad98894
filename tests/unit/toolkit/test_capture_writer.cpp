// The recorder's pcap writer: the standard file header libpcap writes for
// raw IPv4 with nanosecond stamps, byte for byte, and records that the
// reader gives back as they were added, across flushes.
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "toolkit/capture.h"
#include "toolkit/capture_writer.h"

namespace {

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(CaptureWriter, WritesLibpcapsHeaderAndRecordsTheReaderTakesBack) {
    ScratchFolder folder;
    int error = 0;
    CaptureWriter* w = capture_writer_open("a.pcap", false, &error);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(capture_writer_size(w), 24);
    std::vector<uint8_t> one(60, 0x45), two(2048, 0x11);
    capture_writer_add(w, 1766700000123456789LL, one.data(), 60, 60);
    ASSERT_TRUE(capture_writer_flush(w, &error));
    // A packet kept cut: its full length is recorded beside the bytes kept.
    capture_writer_add(w, 1766700001000000007LL, two.data(), 2048, 9000);
    EXPECT_EQ(capture_writer_size(w), 24 + 16 + 60 + 16 + 2048);
    ASSERT_TRUE(capture_writer_close(w, &error));

    std::vector<uint8_t> bytes = read_all("a.pcap");
    ASSERT_EQ(bytes.size(), size_t(24 + 16 + 60 + 16 + 2048));
    // Magic (ns), version 2.4, zone 0, sigfigs 0, snapshot 262144, link 101.
    const std::vector<uint8_t> header = {0x4d, 0x3c, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 0, 4, 0, 101, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), header);
    CaptureFormat format;
    ASSERT_TRUE(capture_read_header(bytes.data(), bytes.size(), &format));
    EXPECT_TRUE(format.nanoseconds);
    size_t at = CAPTURE_FILE_HEADER;
    CaptureRecord r;
    ASSERT_EQ(capture_next(format, bytes.data(), bytes.size(), &at, &r), CAPTURE_RECORD);
    EXPECT_EQ(r.time_ns, 1766700000123456789LL);
    EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.captured), one);
    ASSERT_EQ(capture_next(format, bytes.data(), bytes.size(), &at, &r), CAPTURE_RECORD);
    EXPECT_EQ(r.time_ns, 1766700001000000007LL);
    EXPECT_EQ(r.captured, 2048u);
    EXPECT_EQ(r.length, 9000u);
    EXPECT_EQ(capture_next(format, bytes.data(), bytes.size(), &at, &r), CAPTURE_END);
}

TEST(CaptureWriter, KeepsAnExistingFileUnlessToldToOverwrite) {
    ScratchFolder folder;
    { std::ofstream("kept.pcap") << "keep me"; }
    int error = 0;
    EXPECT_EQ(capture_writer_open("kept.pcap", false, &error), nullptr);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(read_all("kept.pcap").size(), 7u);
    CaptureWriter* w = capture_writer_open("kept.pcap", true, &error);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(capture_writer_close(w, &error));
    EXPECT_EQ(read_all("kept.pcap").size(), 24u);
}

} // namespace
