// Ctrl+C, Ctrl+Break and the closing of the console become a request that
// the window thread picks up.
#include "platform/signals.h"

#include <windows.h>

#include <atomic>

static std::atomic<int> stop_requested{0};
static std::atomic<int> interrupts{0};

// Runs on a thread the system starts for the event.
static BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The first asks for the ordinary closing; a second one, should that
        // closing hang, goes on to the default handler, which ends the process.
        if (interrupts.fetch_add(1) > 0) return FALSE;
        stop_requested.store(1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process is ended as soon as this returns (at the latest after
        // 5 s): wait here, so that the closing removes the scratch files and
        // the process ends from its own exit instead.
        stop_requested.store(1);
        Sleep(4500);
        return TRUE;
    default:
        return FALSE;
    }
}

void signals_install() {
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)installed;
    interrupts.store(0);
}

bool signals_take_request() { return stop_requested.exchange(0) != 0; }
