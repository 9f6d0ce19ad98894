// The key queue between the window thread and the worker.
#include "app/app_fixture.h"

namespace {

using KeyQueueTest = ShellTest;

TEST_F(KeyQueueTest, CodesComeOutInOrderWithEnterAsLineFeed) {
    push_key('a');
    push_key(13);
    push_key(KEY_F1);
    EXPECT_EQ(counts(process.key_semaphore), 3);
    for (int i = 0; i < 3; i++) semaphore_release(process.key_semaphore);
    EXPECT_EQ(queued_codes(), (std::vector<int>{'a', 10, KEY_F1}));
    EXPECT_EQ(keys.current_key, 0);
    EXPECT_EQ(counts(process.key_semaphore), 0);  // one count taken per code
}

TEST_F(KeyQueueTest, FullQueueDropsTheNewCodeAndKeepsTheWaitingOnes) {
    for (int code = 1; code <= 63; code++) push_key(1000 + code);
    push_key(999);
    push_key(998);
    std::vector<int> expected;
    for (int code = 1; code <= 63; code++) expected.push_back(1000 + code);
    EXPECT_EQ(queued_codes(), expected);
    EXPECT_EQ(counts(process.key_semaphore), 0);  // the dropped codes released nothing

    // Room again after polling, also across the wrap of the indices.
    for (int round = 0; round < 3; round++) {
        for (int code = 1; code <= 63; code++) push_key(1000 + round * 100 + code);
        poll_key();
        EXPECT_EQ(keys.current_key, 1000 + round * 100 + 1);
        push_key(1000 + round * 100 + 64);
        push_key(777);
        std::vector<int> rest = queued_codes();
        ASSERT_EQ(rest.size(), 63u);
        EXPECT_EQ(rest.front(), 1000 + round * 100 + 2);
        EXPECT_EQ(rest.back(), 1000 + round * 100 + 64);
    }
}

TEST_F(KeyQueueTest, PollTakesNothingOnceStopFlagIsSet) {
    push_key('q');
    process.stop_flag = 1;
    keys.current_key = 55;
    poll_key();
    EXPECT_EQ(keys.current_key, 0);
    EXPECT_EQ(keys.queue_read.load(), 0);
    flush_keys();
    EXPECT_EQ(keys.current_key, 0);
    process.stop_flag = 0;
    EXPECT_EQ(queued_codes(), (std::vector<int>{'q'}));
}

TEST_F(KeyQueueTest, FlushEmptiesTheQueue) {
    for (int code = 1; code <= 10; code++) push_key(code);
    flush_keys();
    EXPECT_EQ(keys.current_key, 0);
    EXPECT_EQ(keys.queue_read.load(), keys.queue_write.load());
    EXPECT_EQ(counts(process.key_semaphore), 0);
}

// A writer thread and a reader thread: every code arrives once, in order.
// The writer waits while the queue is full, so nothing is dropped.
TEST_F(KeyQueueTest, CodesCrossThreadsIntactAndInOrder) {
    static constexpr int total = 20000;
    PlatformThread* writer = thread_start([] {
        for (int code = 1; code <= total; code++) {
            while (((keys.queue_write.load() + 1) & 63) == keys.queue_read.load()) sleep_ms(0);
            push_key(code == 13 ? 14 : code);
        }
    });
    ASSERT_NE(writer, nullptr);
    int expected = 1;
    while (expected <= total) {
        poll_key();
        if (keys.current_key == 0) continue;
        ASSERT_EQ(keys.current_key, expected == 13 ? 14 : expected);
        expected++;
    }
    thread_join(writer);
    poll_key();
    EXPECT_EQ(keys.current_key, 0);
}

} // namespace
