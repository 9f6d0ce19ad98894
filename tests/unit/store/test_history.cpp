#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/scratch_file.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store_fixture.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

using HistoryTest = StoreTest;

std::string name_of(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "$%02d", i + 1);
    return name;
}

std::vector<float> pattern(size_t values, float seed) {
    std::vector<float> v(values);
    for (size_t i = 0; i < values; i++) v[i] = seed + float(i);
    return v;
}

const char* fatal_text() {
    const char* m = process.closing_message.load();
    return m ? m : "";
}

[[maybe_unused]] bool any_pixel_set(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (pixel_at(x, y)) return true;
    return false;
}

struct SlotCase {
    int32_t max_scrfiles, values, float_samples;
    uint64_t S, B, T;
    int32_t H, slot, file;
    int64_t offset;
};

TEST_F(HistoryTest, SlotArithmetic) {
    const SlotCase cases[] = {
        {26, 2048, 1, 4194304, 8192, 512, 8192, 1000, 1, 3997696},
        {26, 2048, 0, 4194304, 4096, 1024, 16384, 1000, 0, 4096000},
        {26, 4096, 1, 4194304, 16384, 256, 4096, 4095, 15, 255 * 16384},
        // 2^32 bytes per file: offsets beyond 32 bits.
        {36, 2048, 1, uint64_t(1) << 32, 8192, 1 << 19, 1 << 23, (1 << 23) - 1, 15, 4294959104LL},
        {36, 2048, 0, uint64_t(1) << 32, 4096, 1 << 20, 1 << 24, 3 * (1 << 20) + 5, 3, 5 * 4096},
        // Tiny transforms: at most 2^26 per file, so H stays at 2^30.
        {36, 4, 0, uint64_t(1) << 32, 8, 1 << 26, 1 << 30, (1 << 30) - 1, 15, ((1LL << 26) - 1) * 8},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max_scrfiles << " V " << c.values << " float " << c.float_samples);
        fresh_viewer();
        ASSERT_TRUE(scratch_setup(c.max_scrfiles, c.values, c.float_samples));
        EXPECT_EQ(history.scratch_file_size, c.S);
        EXPECT_EQ(history.transform_bytes, c.B);
        EXPECT_EQ(history.transforms_per_file, c.T);
        EXPECT_EQ(history.history_slots, c.H);
        EXPECT_EQ(history.slot_mask, c.H - 1);
        EXPECT_EQ(slot_file(c.slot), c.file);
        EXPECT_EQ(slot_offset(c.slot), c.offset);
        EXPECT_EQ(history.next_slot, 0);
        EXPECT_EQ(history.oldest_slot, 0);
        EXPECT_EQ(history.average_start_slot, 0);
        EXPECT_EQ(history.view_slot, 0);
    }
}

TEST_F(HistoryTest, TransformLargerThanFileIsRefused) {
    // 2^21 float values = 8 MiB per transform, files of 4 MiB.
    Status s = scratch_setup(26, 1 << 21, 1);
    EXPECT_FALSE(s.ok);
    EXPECT_STREQ(s.message, "Transform of 8388608 bytes larger than a scratch file of 4194304 bytes");
    EXPECT_FALSE(fs::exists("$01"));
    for (int f : history.scratch_files) EXPECT_EQ(f, -1);
}

TEST_F(HistoryTest, WritesLandAtTheirSlotsAndReadBack) {
    ASSERT_TRUE(scratch_setup(26, 2048, 1));
    for (int i = 0; i < 16; i++) EXPECT_EQ(fs::file_size(name_of(i)), 0u) << name_of(i);
    auto a = pattern(2048, 1.0f), b = pattern(2048, 5000.0f), c = pattern(2048, -7.5f);
    write_transform(0, a.data());
    write_transform(1000, b.data());   // "$02", offset 3997696
    write_transform(8191, c.data());   // last slot: "$16", last place
    EXPECT_EQ(fs::file_size("$01"), 8192u);
    EXPECT_EQ(fs::file_size("$02"), 3997696u + 8192u);
    EXPECT_EQ(fs::file_size("$16"), 4194304u);
    EXPECT_EQ(fs::file_size("$03"), 0u);

    std::vector<float> back(2048);
    read_transform(1000, back.data());
    EXPECT_EQ(back, b);
    read_transform(0, back.data());
    EXPECT_EQ(back, a);
    read_transform(8191, back.data());
    EXPECT_EQ(back, c);
    // A slot never written reads short: zeros, never the buffer's old contents.
    read_transform(2000, back.data());
    EXPECT_EQ(back, std::vector<float>(2048, 0.0f));
    EXPECT_EQ(scratch_reads.failures.load(), 1);
    EXPECT_EQ(history.write_failures, 0);
}

// Many slots in one call: across the end of a file and around the last slot.
TEST_F(HistoryTest, ReadingManySlotsAtOnce) {
    ASSERT_TRUE(scratch_setup(26, 2048, 1));   // 512 slots a file, 8192 in all
    const int32_t runs[2][2] = {{509, 6}, {8190, 4}};
    for (const auto& run : runs) {
        std::vector<float> want;
        for (int32_t i = 0; i < run[1]; i++) {
            auto v = pattern(2048, float(100 * (run[0] + i)));
            write_transform((run[0] + i) & 8191, v.data());
            want.insert(want.end(), v.begin(), v.end());
        }
        std::vector<float> got(want.size());
        read_transforms(run[0], run[1], got.data());
        EXPECT_EQ(got, want) << run[0];
    }
}

TEST_F(HistoryTest, LargeFilesUse64BitOffsets) {
    // The last slot of a 2^32-byte file; the file is sparse, only 8 KiB are written.
    ASSERT_TRUE(scratch_setup(36, 2048, 1));
    int32_t last = history.history_slots - 1;
    auto v = pattern(2048, 3.0f);
    write_transform(last, v.data());
    EXPECT_EQ(fs::file_size("$16"), uint64_t(1) << 32);
    EXPECT_EQ(fs::file_size("$01"), 0u);
    std::vector<float> back(2048);
    read_transform(last, back.data());
    EXPECT_EQ(back, v);
    EXPECT_EQ(history.write_failures, 0);
}

TEST_F(HistoryTest, SecondViewerInTheSameFolderIsRefused) {
    ASSERT_TRUE(scratch_setup(26, 2048, 1));
    auto v = pattern(2048, 9.0f);
    write_transform(600, v.data());  // "$02"
    History first = history;

    // A second viewer: its own (closed) handles, the same folder.
    for (int& f : history.scratch_files) f = -1;
    Status s = scratch_setup(26, 2048, 1);
    EXPECT_FALSE(s.ok);
    EXPECT_STREQ(s.message, "Scratch files in use by another dulmo in this folder");
    EXPECT_TRUE(history.files_held_elsewhere);
    for (int f : history.scratch_files) EXPECT_EQ(f, -1);
    // Its end path leaves the first viewer's files alone.
    scratch_remove_all();
    for (int i = 0; i < 16; i++) EXPECT_TRUE(fs::exists(name_of(i))) << name_of(i);
    EXPECT_EQ(fs::file_size("$02"), 88u * 8192u + 8192u);

    history = first;
    std::vector<float> back(2048);
    read_transform(600, back.data());
    EXPECT_EQ(back, v);
    // Removal by name skips a file that is held, also from this process.
    scratch_remove_if_free("$02");
    EXPECT_TRUE(fs::exists("$02"));
    scratch_remove_all();
    for (int i = 0; i < 16; i++) EXPECT_FALSE(fs::exists(name_of(i))) << name_of(i);
}

// A scratch-file name that is a link, a FIFO or a folder is refused with a
// fatal error naming it; the file a link points to is left as it was.
TEST_F(HistoryTest, NameThatIsNotARegularFileIsRefused) {
    enum Kind { LINK_TO_FILE, DANGLING_LINK, FIFO, FOLDER };
    for (Kind kind : {LINK_TO_FILE, DANGLING_LINK, FIFO, FOLDER}) {
        SCOPED_TRACE(kind);
        fresh_viewer();
        fs::remove_all("elsewhere");
        fs::remove_all("$03");
        {
            std::FILE* f = std::fopen("elsewhere", "wb");
            ASSERT_TRUE(f);
            std::fputs("observations", f);
            std::fclose(f);
        }
#ifdef _WIN32
        // No FIFO in a folder, and links need a privilege (and mingw's
        // run-time makes none).
        if (kind != FOLDER) continue;
#else
        if (kind == LINK_TO_FILE) fs::create_symlink("elsewhere", "$03");
        if (kind == DANGLING_LINK) fs::create_symlink("nowhere", "$03");
        if (kind == FIFO) {
            ASSERT_EQ(mkfifo("$03", 0600), 0);
        }
#endif
        if (kind == FOLDER) fs::create_directory("$03");
        Status s = scratch_setup(16, 16, 1);
        EXPECT_FALSE(s.ok);
        EXPECT_STREQ(s.message, "Scratch file $03 is not a regular file");
        EXPECT_EQ(fs::file_size("elsewhere"), 12u);
        EXPECT_FALSE(fs::exists("nowhere"));
        scratch_remove_all();
        EXPECT_FALSE(fs::exists("$01"));
        EXPECT_TRUE(fs::symlink_status("$03").type() != fs::file_type::not_found);
    }
}

// The window thread's removal while the worker still has the files open:
// only names of files whose lock this process's handle holds go.
TEST_F(HistoryTest, HeldFilesAreRemovedWhileOpen) {
    ASSERT_TRUE(scratch_setup(16, 16, 1));
    scratch_remove_held();
#ifndef _WIN32
    for (int i = 0; i < 16; i++) EXPECT_FALSE(fs::exists(name_of(i))) << i;
#endif
    std::vector<float> v = pattern(16, 1.0f);
    write_transform(0, v.data());   // the worker may still write: no failure shown
    EXPECT_EQ(history.write_failures, 0);
    scratch_close_all();
#ifdef _WIN32
    // Windows takes a name away when the last handle to its file closes.
    for (int i = 0; i < 16; i++) EXPECT_FALSE(fs::exists(name_of(i))) << i;
#endif
    scratch_remove_held();          // nothing left to do

#ifdef _WIN32
    // No second handle opens while one is held: the holder removes it.
    int held = scratch_open("$01");
    ASSERT_GE(held, 0);
    EXPECT_EQ(scratch_open("$01"), SCRATCH_IN_USE);
    scratch_remove_if_held("$01", held);
    scratch_close(held);
    EXPECT_FALSE(fs::exists("$01"));
#else
    // A handle on a file another open file description holds locked.
    int held = scratch_open("$01");
    ASSERT_GE(held, 0);
    int other = open("$01", O_RDONLY);
    ASSERT_GE(other, 0);
    scratch_remove_if_held("$01", other);
    EXPECT_TRUE(fs::exists("$01"));
    scratch_remove_if_held("$01", held);
    EXPECT_FALSE(fs::exists("$01"));
    close(other);
    scratch_close(held);
#endif
}

TEST_F(HistoryTest, EndPathRemovesLeftoverFilesWithoutSetUp) {
    for (int i : {0, 4, 15}) std::fclose(std::fopen(name_of(i).c_str(), "wb"));
    scratch_remove_all();
    for (int i = 0; i < 16; i++) EXPECT_FALSE(fs::exists(name_of(i))) << name_of(i);
}

TEST_F(HistoryTest, FailedWritesAreCountedAndTheRestGoesOn) {
    // The second and third writes from now fail, as on a full disk.
    ASSERT_TRUE(scratch_setup(26, 2048, 1));
    scratch_fail_calls(SCRATCH_WRITE, 2, 2);
    auto v = pattern(2048, 1.0f);
    write_transform(0, v.data());
    EXPECT_EQ(history.write_failures, 0);
    write_transform(512, v.data());
    EXPECT_EQ(history.write_failures, 1);
    EXPECT_EQ(fs::file_size("$02"), 0u);
    write_transform(513, v.data());
    EXPECT_EQ(history.write_failures, 2);
    // The store only counts; the worker's screen text shows it.
    EXPECT_FALSE(any_pixel_set(0, 0, 800, 600));

    write_transform(1024, v.data());  // the writes after them work
    EXPECT_EQ(fs::file_size("$03"), 8192u);
    EXPECT_EQ(history.write_failures, 2);
    EXPECT_EQ(fs::file_size("$02"), 0u);
    EXPECT_EQ(fatal_text()[0], '\0');
    scratch_remove_all();
    EXPECT_FALSE(fs::exists(fs::symlink_status("$02")));
}

// A read that fails gives zeros, as a lost transform does, never what the
// buffer held before; it is counted for the screen, nothing is drawn here,
// and the reads after it work.
TEST_F(HistoryTest, FailedReadGivesZerosAndIsCounted) {
    ASSERT_TRUE(scratch_setup(26, 2048, 1));   // 512 slots a file
    std::vector<float> want;
    for (int32_t slot = 509; slot < 515; slot++) {
        auto v = pattern(2048, float(100 * slot));
        write_transform(slot, v.data());
        want.insert(want.end(), v.begin(), v.end());
    }
    const std::vector<float> before(want.size(), -1.0f);
    const std::vector<float> zeros(want.size(), 0.0f);
    std::vector<float> got = before;
    scratch_fail_calls(SCRATCH_READ, 1, 1);
    read_transform(509, got.data());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2048, zeros.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 2048, got.end(), before.begin()));
    EXPECT_EQ(scratch_reads.failures.load(), 1);
    // Slots 509 .. 511 from "$01", then 512 .. 514 from "$02": the second read fails.
    got = before;
    scratch_fail_calls(SCRATCH_READ, 2, 1);
    read_transforms(509, 6, got.data());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3 * 2048, want.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 3 * 2048, got.end(), zeros.begin()));
    EXPECT_EQ(scratch_reads.failures.load(), 2);
    // A part of a transform likewise.
    got = before;
    scratch_fail_calls(SCRATCH_READ, 1, 1);
    read_transform_part(510, 4 * 100, 4 * 50, got.data());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 50, zeros.begin()));
    EXPECT_EQ(got[50], -1.0f);
    EXPECT_EQ(scratch_reads.failures.load(), 3);
    read_transforms(509, 6, got.data());
    EXPECT_EQ(got, want);
    EXPECT_EQ(scratch_reads.failures.load(), 3);
    EXPECT_EQ(history.write_failures, 0);
    EXPECT_FALSE(any_pixel_set(0, 0, 800, 600));
    EXPECT_EQ(fatal_text()[0], '\0');
}

// The calls asked for fail, and only they: writes and reads are counted
// apart, a failed write leaves the file as it was, count 0 ends the fault.
TEST_F(HistoryTest, ScratchFaultsFailTheCallsAsked) {
    int file = scratch_open("$01");
    ASSERT_GE(file, 0);
    const char data[4] = {1, 2, 3, 4};
    char back[4] = {};
    scratch_fail_calls(SCRATCH_WRITE, 2, 2);
    scratch_fail_calls(SCRATCH_READ, 1, 1);
    EXPECT_TRUE(scratch_write(file, 0, data, 4));
    EXPECT_FALSE(scratch_write(file, 4, data, 4));
    EXPECT_FALSE(scratch_write(file, 8, data, 4));
    EXPECT_EQ(fs::file_size("$01"), 4u);
    EXPECT_FALSE(scratch_read(file, 0, back, 4));
    EXPECT_EQ(back[0], 0);
    EXPECT_TRUE(scratch_read(file, 0, back, 4));
    EXPECT_EQ(back[3], 4);
    EXPECT_TRUE(scratch_write(file, 4, data, 4));
    EXPECT_EQ(fs::file_size("$01"), 8u);
    scratch_fail_calls(SCRATCH_WRITE, 1, 5);
    scratch_fail_calls(SCRATCH_WRITE, 0, 0);
    EXPECT_TRUE(scratch_write(file, 8, data, 4));
    scratch_close(file);
}

}  // namespace
