// Fatal errors and the closing thread, up to the whole program's exit.
#include "app/app_fixture.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "waterfall/boxes.h"
#include "viewer/viewer.h"

namespace {

using ClosingTest = ShellTest;

// The shown rows after the closing thread drew text: as drawn on a fresh screen.
std::vector<unsigned char> closing_screen(const char* message) {
    std::vector<unsigned char> saved(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    std::vector<unsigned char> shown;
    clear_screen();
    if (message) {
        write_text(0, 0, message);
        write_text(0, 2, "Press any key");
    }
    shown.assign(screen.frame_buffer + screen.screen_width, screen.frame_buffer + screen.screen_total_pixels);
    std::memcpy(screen.frame_buffer, saved.data(), saved.size());
    return shown;
}

std::vector<unsigned char> shown_rows() {
    return std::vector<unsigned char>(screen.frame_buffer + screen.screen_width,
                                      screen.frame_buffer + screen.screen_total_pixels);
}

TEST_F(ClosingTest, FatalErrorShowsItsMessageAndAnyCharacterThenEnds) {
    start_closing_thread();
    static const char* reported;
    reported = nullptr;
    PlatformThread* worker = thread_start([] {
        fatal_error("Screen too small");
        reported = "returned";
    });
    thread_join(worker);
    EXPECT_STREQ(reported, "returned");
    wait_for_stop_flag();
    EXPECT_STREQ(process.closing_message.load(), "FATAL ERROR:[Screen too small]");
    std::vector<unsigned char> expected = closing_screen("FATAL ERROR:[Screen too small]");
    EXPECT_TRUE(shown_rows() == expected);

    // Keys without a character leave the message up; a character ends.
    window_procedure(key_down(WINDOW_KEY_LEFT));
    window_procedure(key_down(WINDOW_KEY_F1));
    EXPECT_TRUE(window_still_open());
    EXPECT_EQ(window_procedure(char_event('x')), 0);
    WindowEvent e;
    EXPECT_FALSE(window_next_event(&e));
    EXPECT_EQ(process.closing_thread, nullptr);

    // Once stopped, further errors change nothing.
    fatal_error("qur_line outside screen");
    EXPECT_STREQ(process.closing_message.load(), "FATAL ERROR:[Screen too small]");
}

TEST_F(ClosingTest, FatalErrorBeforeTheSemaphoreOnlyRecords) {
    semaphore_destroy(process.closing_semaphore);
    process.closing_semaphore = nullptr;
    fatal_error("QueryPerformanceFrequency not supported");
    EXPECT_STREQ(process.closing_message.load(), "FATAL ERROR:[QueryPerformanceFrequency not supported]");
    EXPECT_EQ(process.stop_flag.load(), 0);
}

// Two threads failing at once: the closing thread draws one whole message.
TEST_F(ClosingTest, SimultaneousFatalErrorsLeaveOneWholeMessage) {
    start_closing_thread();
    PlatformThread* first = thread_start([] { fatal_error("first failure"); });
    PlatformThread* second = thread_start([] { fatal_error("second failure"); });
    thread_join(first);
    thread_join(second);
    wait_for_stop_flag();
    char message[512];
    ASSERT_TRUE(copy_closing_message(message, sizeof message));
    std::string text = message;
    EXPECT_TRUE(text == "FATAL ERROR:[first failure]" || text == "FATAL ERROR:[second failure]") << text;
    std::vector<unsigned char> one = closing_screen("FATAL ERROR:[first failure]");
    std::vector<unsigned char> other = closing_screen("FATAL ERROR:[second failure]");
    std::vector<unsigned char> shown = shown_rows();
    EXPECT_TRUE(shown == one || shown == other);
}

// The whole program on the headless window: a picture area too small for
// the waterfall is reported by the worker, shown, and printed at exit.
struct ProgramTest : ShellTest {
    ScratchFolder folder;
    void SetUp() override {
        ShellTest::SetUp();
        // The program makes its own semaphores.
        fresh_viewer();
        std::ofstream("par_ui") << "vga mode [10]\nfont scale [2]\nScreen width (%) [50]\n"
                                   "Screen height (%) [50]\nNetaddr offset [0]\nBase port [50000]\n"
                                   "Max scrfiles [26]\nMax lines [500]\n";
        headless_set_desktop(640, 200);  // 320 x 100: 10 lines of picture
    }
    void TearDown() override {
        headless_set_desktop(1920, 1080);
        ShellTest::TearDown();
    }
};

TEST_F(ProgramTest, FatalErrorScreenThenAKeyEndsWithTheMessageOnTheConsole) {
    static std::vector<unsigned char> seen;
    static bool stopped;
    seen.clear();
    stopped = false;
    // Plays the user: waits for the message, looks at it, presses a key.
    PlatformThread* user = thread_start([] {
        for (int i = 0; i < 10000 && process.stop_flag.load() == 0; i++) sleep_ms(1);
        stopped = process.stop_flag.load() == 1;
        screen_lock();
        seen = shown_rows();
        screen_unlock();
        headless_push_event(key_down(WINDOW_KEY_UP));
        headless_push_event(char_event('q'));
    });
    testing::internal::CaptureStdout();
    int status = dulmo_main(false);
    std::string console = testing::internal::GetCapturedStdout();
    thread_join(user);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(console, "\nFATAL ERROR:[Screen too small]");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(screen.screen_width, 320);
    EXPECT_EQ(screen.screen_height, 100);
    EXPECT_TRUE(seen == closing_screen("FATAL ERROR:[Screen too small]"));
    EXPECT_EQ(process.worker_thread, nullptr);  // the worker was waited for
    EXPECT_EQ(process.mouse_thread_state.load(), MOUSE_THREAD_STOPPED);
}

TEST_F(ProgramTest, TerminationRequestEndsLikeEscape) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGTERM; its Ctrl+C is tested end to end";
#endif
    PlatformThread* user = thread_start([] {
        for (int i = 0; i < 10000 && process.stop_flag.load() == 0; i++) sleep_ms(1);
        std::raise(SIGTERM);
    });
    testing::internal::CaptureStdout();
    int status = dulmo_main(false);
    std::string console = testing::internal::GetCapturedStdout();
    thread_join(user);
    std::signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console, "\nFATAL ERROR:[Screen too small]");
    EXPECT_EQ(process.worker_thread, nullptr);
}

} // namespace
