// Threads, counting semaphores and the clock.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread.h"

namespace {

// The counter and the gate are atomics because the test and its threads touch them at the same
// time. They outlive each test, so a test that reads them sets them back before it starts its
// thread.
std::atomic<int> body_runs{0};
std::atomic<int> gate{0};
int written_by_body = 0;  // plain: the join must publish it

void counting_body() {
    written_by_body = 42;
    body_runs.fetch_add(1);
}

void gated_body() {
    while (gate.load() == 0) sleep_ms(1);
    body_runs.fetch_add(1);
}

// Takes every count the semaphore holds without waiting.
int drain(PlatformSemaphore* semaphore) {
    // Each successful wait of 0 ms takes one count, so the number returned is what the semaphore
    // held, and it is left empty.
    int taken = 0;
    while (semaphore_wait_for(semaphore, 0)) taken++;
    return taken;
}

} // namespace

TEST(Thread, RunsBodyAndJoinPublishesItsWrites) {
    body_runs = 0;
    written_by_body = 0;
    PlatformThread* thread = thread_start(counting_body);
    ASSERT_NE(thread, nullptr);
    thread_join(thread);
    EXPECT_EQ(body_runs.load(), 1);
    EXPECT_EQ(written_by_body, 42);
}

TEST(Thread, JoinForGivesUpOnARunningThreadAndSucceedsOnceItEnds) {
    body_runs = 0;
    gate = 0;
    PlatformThread* thread = thread_start(gated_body);
    ASSERT_NE(thread, nullptr);
    // The gate is still shut, so the body cannot end and both joins have to time out. Opening the
    // gate any earlier would make these two checks a race.
    EXPECT_FALSE(thread_join_for(thread, 20));  // the handle stays valid
    EXPECT_FALSE(thread_join_for(thread, 0));
    gate = 1;
    EXPECT_TRUE(thread_join_for(thread, 10000));
    EXPECT_EQ(body_runs.load(), 1);
}

TEST(Thread, RaisingPriorityWithoutPrivilegeIsHarmless) {
    body_runs = 0;
    PlatformThread* thread = thread_start([] {
        thread_raise_priority();
        body_runs.fetch_add(1);
    });
    ASSERT_NE(thread, nullptr);
    thread_join(thread);
    EXPECT_EQ(body_runs.load(), 1);
}

TEST(Semaphore, CountsReleasesUpToItsMaximumAndIgnoresTheRest) {
    PlatformSemaphore* semaphore = semaphore_create(2, 5);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(drain(semaphore), 2);
    // The drain left the count at 0, so of these eight releases five fill it to the maximum and
    // three are dropped.
    for (int i = 0; i < 8; i++) semaphore_release(semaphore);
    EXPECT_EQ(drain(semaphore), 5);
    semaphore_release(semaphore);
    semaphore_wait(semaphore);  // a count is there: returns at once
    EXPECT_FALSE(semaphore_wait_for(semaphore, 10));
    semaphore_destroy(semaphore);
}

TEST(Semaphore, WakesAWaiterOnAnotherThread) {
    // Static, so that the lambda can use them without a capture.
    static PlatformSemaphore* request;
    static PlatformSemaphore* answer;
    request = semaphore_create(0, 1024);
    answer = semaphore_create(0, 1024);
    PlatformThread* thread = thread_start([] {
        for (int i = 0; i < 100; i++) {
            semaphore_wait(request);
            semaphore_release(answer);
        }
    });
    ASSERT_NE(thread, nullptr);
    for (int i = 0; i < 100; i++) {
        semaphore_release(request);
        // Waiting for each answer keeps the two threads in step, with at most one request
        // outstanding. A lost wake shows here as a failed check after ten seconds.
        EXPECT_TRUE(semaphore_wait_for(answer, 10000));
    }
    thread_join(thread);
    // A hundred releases met a hundred waits on each side, so nothing may be left over. The join
    // comes first because the thread uses both semaphores until it ends.
    EXPECT_EQ(drain(request), 0);
    EXPECT_EQ(drain(answer), 0);
    semaphore_destroy(request);
    semaphore_destroy(answer);
}

TEST(Clock, IsMonotonicAndAdvancesAcrossASleep) {
    double before = monotonic_seconds();
    sleep_ms(0);
    // This sleep is what allows the strict comparison below; a sleep of 0 ms alone need not move
    // the clock.
    sleep_ms(2);
    double after = monotonic_seconds();
    EXPECT_GE(before, 0.0);
    EXPECT_GT(after, before);
}
