// A headless window, a small screen and the process semaphores, for the
// key queue, window procedure and closing tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/thread.h"
#include "app/closing.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "app/window_procedure.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

struct ShellTest : testing::Test {
    static constexpr int width = 320, height = 200;

    void SetUp() override {
        fresh_viewer();
        headless_reset();
        test_screen(width, height, 2);
        process.closing_semaphore = semaphore_create(0, 1024);
        process.key_semaphore = semaphore_create(0, 1024);
        process.mouse_semaphore = semaphore_create(0, 1024);
    }

    void TearDown() override {
        // A closing thread still waiting is woken, finishes and is joined.
        if (process.closing_thread) {
            semaphore_release(process.closing_semaphore);
            thread_join(process.closing_thread);
        }
        fresh_viewer();
        headless_reset();
    }

    void start_closing_thread() {
        process.closing_thread = thread_start(closing_thread_body);
        ASSERT_NE(process.closing_thread, nullptr);
    }

    static void wait_for_stop_flag() {
        for (int i = 0; i < 10000 && process.stop_flag.load() == 0; i++) sleep_ms(1);
        ASSERT_EQ(process.stop_flag.load(), 1);
    }

    // Counts a semaphore holds, taken without waiting.
    static int counts(PlatformSemaphore* semaphore) {
        int taken = 0;
        while (semaphore_wait_for(semaphore, 0)) taken++;
        return taken;
    }

    // Every code waiting in the queue, in order.
    static std::vector<int> queued_codes() {
        std::vector<int> codes;
        for (;;) {
            poll_key();
            if (keys.current_key == 0) return codes;
            codes.push_back(keys.current_key);
        }
    }

    // true when window_next_event would return the next queued event, not quit.
    static bool window_still_open() {
        WindowEvent marker;
        marker.kind = EVENT_NONE;
        headless_push_event(marker);
        WindowEvent got;
        return window_next_event(&got) && got.kind == EVENT_NONE;
    }
};

// Key events as a backend sends them.
enum KeyFlags { NUMLOCK = 1, SYSTEM = 2 };

inline WindowEvent key_down(WindowKey key, int flags = 0) {
    WindowEvent e;
    e.kind = EVENT_KEY_DOWN;
    e.key = key;
    e.numlock = (flags & NUMLOCK) != 0;
    e.system_key = (flags & SYSTEM) != 0;
    return e;
}

inline WindowEvent key_up(WindowKey key) {
    WindowEvent e;
    e.kind = EVENT_KEY_UP;
    e.key = key;
    return e;
}

inline WindowEvent char_event(int c) {
    WindowEvent e;
    e.kind = EVENT_CHAR;
    e.character = c;
    return e;
}

inline WindowEvent mouse_event(WindowEventKind kind, int x = 0, int y = 0) {
    WindowEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
}

} // namespace
