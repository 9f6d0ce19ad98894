// SIGINT and SIGTERM become a request that the window thread picks up.
#include "platform/signals.h"

#include <signal.h>

#include <atomic>

static std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "needed in a signal handler");

static void on_stop_signal(int) { stop_requested.store(1, std::memory_order_relaxed); }

// SA_RESETHAND: the first signal asks for the ordinary closing; a second one,
// should that closing hang, ends the process the default way.
void signals_install() {
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool signals_take_request() { return stop_requested.exchange(0, std::memory_order_relaxed) != 0; }
