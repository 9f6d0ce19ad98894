// The mouse thread's hand-shake with the window thread at shutdown.
#include "app/app_fixture.h"

#include "app/startup.h"
#include "waterfall/boxes.h"

namespace {

struct MouseThreadTest : ShellTest {
    void SetUp() override {
        ShellTest::SetUp();
    }
    // What the window thread does after its message loop.
    static void request_stop() {
        process.mouse_thread_state.store(MOUSE_THREAD_STOP_ASKED);
        for (int i = 0; i < 10000 && process.mouse_thread_state.load() != MOUSE_THREAD_STOPPED; i++) {
            semaphore_release(process.mouse_semaphore);
            sleep_ms(1);
        }
        ASSERT_EQ(process.mouse_thread_state.load(), MOUSE_THREAD_STOPPED);
    }
};

TEST_F(MouseThreadTest, RunsAPassPerWakeUpUntilAskedToStop) {
    PlatformThread* thread = thread_start(mouse_thread_body);
    for (int i = 0; i < 10000 && process.mouse_thread_state.load() != MOUSE_THREAD_RUNNING; i++) sleep_ms(1);
    ASSERT_EQ(process.mouse_thread_state.load(), MOUSE_THREAD_RUNNING);
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 40, 30));
    for (int i = 0; i < 10000 && boxes.snapshot_x.load() != 40; i++) sleep_ms(1);
    EXPECT_EQ(boxes.snapshot_x.load(), 40);
    EXPECT_EQ(boxes.snapshot_y.load(), 30);
    request_stop();
    thread_join(thread);
}

// A stop asked before the thread ran its first step must still end it.
TEST_F(MouseThreadTest, StopRequestedBeforeItStartsEndsIt) {
    process.mouse_thread_state.store(MOUSE_THREAD_STOP_ASKED);
    PlatformThread* thread = thread_start(mouse_thread_body);
    EXPECT_TRUE(thread_join_for(thread, 10000));
    EXPECT_EQ(process.mouse_thread_state.load(), MOUSE_THREAD_STOPPED);
    EXPECT_EQ(counts(process.mouse_semaphore), 0);
}

} // namespace
