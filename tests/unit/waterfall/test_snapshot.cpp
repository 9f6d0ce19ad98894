// The P key's pictures: written from a copy by their own thread, named by
// the UTC second, and a failed write said on the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "base/utc_text.h"
#include "platform/wall_clock.h"
#include "screen/frame_buffer.h"
#include "support/test_support.h"
#include "waterfall/snapshot.h"

namespace {

std::vector<std::string> pictures() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(Snapshot, CopyIsTheFrameBufferTopFirst) {
    test_screen(8, 4);
    for (int y = 0; y < 4; y++) setpixel(3, y, uint8_t(10 + y));
    std::vector<uint8_t> copy(8 * 4);
    copy_frame_buffer(copy.data());
    for (int y = 0; y < 4; y++) EXPECT_EQ(copy[size_t(y * 8 + 3)], 10 + y) << y;
}

TEST(Snapshot, PicturesInOneSecondGetNamesOfTheirOwn) {
    ScratchFolder folder;
    test_screen(64, 48);
    testing::internal::CaptureStdout();
    save_snapshot();
    save_snapshot();
    finish_snapshots();
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> names = pictures();
    ASSERT_EQ(names.size(), 2u) << out;
    const std::regex name("dulmo-[0-9]{8}-[0-9]{6}Z(-2)?\\.png");
    for (const std::string& n : names) {
        EXPECT_TRUE(std::regex_match(n, name)) << n;
        EXPECT_NE(out.find("Picture saved as " + n + "\n"), std::string::npos) << out;
    }
}

// The working folder gone: nothing written, the reason on the console.
TEST(Snapshot, FailedWriteIsSaidAndChangesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the working folder while it is in use";
#endif
    ScratchFolder folder;
    std::filesystem::path gone = folder.path / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    test_screen(64, 48);
    std::vector<uint8_t> before(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    testing::internal::CaptureStdout();
    save_snapshot();
    finish_snapshots();
    std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(folder.path);
    EXPECT_NE(out.find("Picture not saved: dulmo-"), std::string::npos) << out;
    EXPECT_NE(out.find(": No such file or directory\n"), std::string::npos) << out;
    EXPECT_EQ(std::vector<uint8_t>(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels),
              before);
    EXPECT_TRUE(pictures().empty());
}

// What stands at a picture's name is never replaced: a FIFO or a device
// there (made in the test's folder) stays as it was, and the picture takes
// the next number of its second.
TEST(Snapshot, NamesTakenByOtherFilesArePassedOver) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs or device nodes here";
#else
    ScratchFolder folder;
    std::vector<std::string> taken;
    int64_t now = wall_clock_ns();
    for (int64_t s = 0; s < 3; s++) {
        char stamp[UTC_TEXT_BYTES];
        utc_file_stamp(now + s * 1000000000, stamp);
        std::string base = std::string("dulmo-") + stamp;
        ASSERT_EQ(mkfifo((base + ".png").c_str(), 0600), 0);
        taken.push_back(base + ".png");
        // A device where this user may make one, else a second FIFO.
        std::string second = base + "-2.png";
        if (mknod(second.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
        }
        taken.push_back(second);
    }
    test_screen(64, 48);
    testing::internal::CaptureStdout();
    save_snapshot();
    finish_snapshots();
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> names = pictures();
    std::vector<std::string> saved;
    for (const std::string& n : names)
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(n))) saved.push_back(n);
    ASSERT_EQ(saved.size(), 1u) << out;
    const std::string& name = saved[0];
    EXPECT_TRUE(name.rfind("dulmo-", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == "-3.png") << name;
    EXPECT_NE(out.find("Picture saved as " + saved[0] + "\n"), std::string::npos) << out;
    for (const std::string& n : taken) {
        auto kind = std::filesystem::symlink_status(n).type();
        EXPECT_TRUE(kind == std::filesystem::file_type::fifo || kind == std::filesystem::file_type::character)
            << n;
    }
    EXPECT_EQ(names.size(), taken.size() + 1);
#endif
}
