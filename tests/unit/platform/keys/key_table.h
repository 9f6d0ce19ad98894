// A backend's key table through the window procedure: the native input of
// each row in, the codes it queued out, and whether it ran the Escape path.
#pragma once
#include "app/app_fixture.h"

#include <vector>

namespace {

// Stands after a row's codes when the row ran the Escape path.
constexpr int STOPS = -1;

struct KeyTableTest : ShellTest {
    // Runs one row in a fresh process state, with a closing thread for the
    // Escape path: feed hands each of the row's window events to the procedure.
    template <class Feed> std::vector<int> codes_of(Feed feed) {
        TearDown();
        SetUp();
        start_closing_thread();
        feed();
        // poll_key takes nothing once stopped: read the ring itself. The 0
        // that the Escape path queues wakes the worker; it is no key.
        std::vector<int> codes;
        int write = keys.queue_write.load();
        for (int i = keys.queue_read.load(); i != write; i = (i + 1) & 63)
            if (keys.key_queue[i] != 0) codes.push_back(keys.key_queue[i]);
        if (process.stop_flag.load()) codes.push_back(STOPS);
        return codes;
    }
};

} // namespace
