// The headless window backend and the termination signals it turns into Escape.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/headless/headless.h"
#include "platform/signals.h"
#include "platform/thread.h"

namespace {

// The backend's state belongs to the process, not to the fixture, so it is reset on both sides of
// each test. The table is all zeros, as no test here looks at colours.
struct HeadlessWindowTest : testing::Test {
    uint8_t table[256][4] = {};
    void SetUp() override { headless_reset(); }
    void TearDown() override { headless_reset(); }
};

WindowEvent char_event(int c) {
    WindowEvent e;
    e.kind = EVENT_CHAR;
    e.character = c;
    return e;
}

} // namespace

TEST_F(HeadlessWindowTest, DesktopIsFullHdUntilSet) {
    int w = 0, h = 0;
    ASSERT_TRUE(window_desktop_size(&w, &h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    headless_set_desktop(1366, 768);
    ASSERT_TRUE(window_desktop_size(&w, &h));
    EXPECT_EQ(w, 1366);
    EXPECT_EQ(h, 768);
    // Puts back the size checked at the top, so that a repeated run in the same process starts
    // from it again.
    headless_set_desktop(1920, 1080);
}

TEST_F(HeadlessWindowTest, FrameBufferIsZeroedAndWholeRowsLong) {
    ASSERT_TRUE(window_create("t", 100, 60, 64, 41, 40, table));
    uint8_t* fb = window_frame_buffer();
    ASSERT_NE(fb, nullptr);
    for (int i = 0; i < 64 * 41; i++) ASSERT_EQ(fb[i], 0) << i;
    fb[64 * 41 - 1] = 9;  // the last byte is inside the allocation
}

TEST_F(HeadlessWindowTest, EventsComeOutInOrderUntilQuit) {
    ASSERT_TRUE(window_create("t", 100, 60, 64, 41, 40, table));
    headless_push_event(char_event('a'));
    headless_push_event(char_event('b'));
    WindowEvent e;
    ASSERT_TRUE(window_next_event(&e));
    EXPECT_EQ(e.kind, EVENT_CHAR);
    EXPECT_EQ(e.character, 'a');
    ASSERT_TRUE(window_next_event(&e));
    EXPECT_EQ(e.character, 'b');
    window_post_quit();
    headless_push_event(char_event('c'));
    // The quit wins over the event queued after it: 'c' is never delivered.
    EXPECT_FALSE(window_next_event(&e));
}

TEST_F(HeadlessWindowTest, NextEventWaitsForAnEventFromAnotherThread) {
    ASSERT_TRUE(window_create("t", 100, 60, 64, 41, 40, table));
    PlatformThread* pusher = thread_start([] {
        // The delay gives the test time to be waiting already when the event arrives; the result
        // is the same if it is not.
        sleep_ms(20);
        headless_push_event(char_event('z'));
    });
    WindowEvent e;
    ASSERT_TRUE(window_next_event(&e));
    EXPECT_EQ(e.character, 'z');
    // Joined before TearDown, so that no other thread is in the backend while it is reset.
    thread_join(pusher);
}

TEST_F(HeadlessWindowTest, RecordsRepaintsAndPresents) {
    ASSERT_TRUE(window_create("t", 100, 60, 64, 41, 40, table));
    window_request_repaint(3, 7);
    window_request_repaint(-1, 41);
    window_present();
    RepaintRequest got[4];
    // With room for one, the call hands out the oldest request and leaves the second for the next
    // call.
    ASSERT_EQ(headless_take_repaints(got, 1), 1);
    EXPECT_EQ(got[0].top, 3);
    EXPECT_EQ(got[0].bottom, 7);
    ASSERT_EQ(headless_take_repaints(got, 4), 1);
    // The band reaches one row above the window and is recorded as given, not clipped.
    EXPECT_EQ(got[0].top, -1);
    EXPECT_EQ(got[0].bottom, 41);
    EXPECT_EQ(headless_take_repaints(got, 4), 0);
    EXPECT_EQ(headless_present_count(), 1);
}

// One test owns the process's SIGINT handling: after the first signal the
// default action is back, so a second one would end the test program.
TEST_F(HeadlessWindowTest, TerminationSignalReadsAsEscapeOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGTERM; its Ctrl+C is tested end to end";
#endif
    ASSERT_TRUE(window_create("t", 100, 60, 64, 41, 40, table));
    // Nothing may be pending yet, or the Escape below could come from an earlier request.
    EXPECT_FALSE(signals_take_request());
    signals_install();
    // The handler runs on this thread before raise returns, so the request is already there when
    // the next event is asked for.
    std::raise(SIGTERM);
    WindowEvent e;
    ASSERT_TRUE(window_next_event(&e));
    EXPECT_EQ(e.kind, EVENT_CHAR);
    EXPECT_EQ(e.character, 27);
    // Turning the request into Escape also used it up.
    EXPECT_FALSE(signals_take_request());

    // Installed anew for the second half, since an unhandled SIGINT would end the test program.
    signals_install();
    std::raise(SIGINT);
    EXPECT_TRUE(signals_take_request());
    EXPECT_FALSE(signals_take_request());
    // std::signal returns the handler it replaces, so SIG_DFL here shows that the first SIGINT had
    // already given the default action back.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
