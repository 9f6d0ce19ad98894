// The P key's pictures: written from a copy by their own thread, named by
// the UTC second, and a failed write said on the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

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
