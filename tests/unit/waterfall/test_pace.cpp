// The worker's pauses: woken by what the other threads release, never
// shorter than the pause a loop asks for, and a timer's end kept.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/key_queue.h"
#include "base/process.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "waterfall/boxes.h"
#include "waterfall/pace.h"
#include "viewer/viewer.h"

namespace {

struct PaceTest : ::testing::Test {
    void SetUp() override {
        fresh_viewer();
        process.worker_semaphore = semaphore_create(0, 1);
        process.key_semaphore = semaphore_create(0, 1024);
    }
    void TearDown() override { fresh_viewer(); }

    // Seconds a pause of shortest_us took while wake() ran on another thread.
    template <typename Wake>
    static double pause_with(int shortest_us, Wake wake) {
        std::atomic<bool> paused{false};
        std::thread other([&] {
            while (!paused.load()) std::this_thread::yield();
            wake();
        });
        double t0 = monotonic_seconds();
        paused.store(true);
        pause_until_due(shortest_us);
        double took = monotonic_seconds() - t0;
        other.join();
        return took;
    }
};

// Each thread's reason to wake the worker ends a pause that would otherwise
// last the second a pause without a timer may last; none ends it sooner
// than the pause asked for.
TEST_F(PaceTest, EveryWakeUpEndsAPauseButNotBeforeItsShortest) {
    struct Case {
        const char* what;
        void (*wake)();
    };
    const Case cases[] = {
        {"a key", [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             push_key('A');
         }},
        {"stop_flag", [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             process.stop_flag.store(1);
             wake_worker();
         }},
        {"a transform", [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             ring.fft2_write_position.store(8, std::memory_order_release);
             wake_worker();
         }},
        {"a click recorded", [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             boxes.clicked_box.store(BOX_DX);
             wake_worker();
         }},
        {"the pointer moved", [] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             mouse_state.mouse_x.store(17);
             wake_worker();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        double took = pause_with(1000, c.wake);
        EXPECT_GE(took, 0.029);
        EXPECT_LT(took, 0.5);
    }
    // Woken at once, the shortest pause still holds.
    SetUp();
    double took = pause_with(20000, [] { wake_worker(); });
    EXPECT_GE(took, 0.0195);
    EXPECT_LT(took, 0.5);
}

// What one wake-up leaves behind (the second key of two, transforms the
// intake left in the ring) ends the next pause at its shortest.
TEST_F(PaceTest, WorkLeftEndsThePauseAtItsShortest) {
    push_key('A');
    push_key('S');
    pause_until_due(1000);   // takes the one wake-up both keys released
    poll_key();              // the pass takes one key
    double t0 = monotonic_seconds();
    pause_until_due(2000);
    double took = monotonic_seconds() - t0;
    EXPECT_GE(took, 0.0019);
    EXPECT_LT(took, 0.5);
}

// A timer ends a pause no one wakes, and not before it is due; it is the
// next pause's only.
TEST_F(PaceTest, ATimerEndsThePause) {
    double t0 = monotonic_seconds();
    wake_worker_at(current_time() + 0.04);
    pause_until_due(1000);
    double took = monotonic_seconds() - t0;
    EXPECT_GE(took, 0.0395);
    EXPECT_LT(took, 0.5);
    EXPECT_EQ(pace.timer_at, 0.0);
}

// Without the other threads (tests of single loops) a pause only sleeps.
TEST_F(PaceTest, WithoutAWakeUpSemaphoreAPauseOnlySleeps) {
    semaphore_destroy(process.worker_semaphore);
    process.worker_semaphore = nullptr;
    double t0 = monotonic_seconds();
    pause_until_due(3000);
    double took = monotonic_seconds() - t0;
    EXPECT_GE(took, 0.0029);
    EXPECT_LT(took, 0.5);
}

}  // namespace
