// The program on its first thread, the window thread: start-up, the
// message loop, the shutdown hand-shakes and the exit steps.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include "net/receiver.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "platform/window.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "app/closing.h"
#include "base/key_queue.h"
#include "base/latency_probe.h"
#include "base/process.h"
#include "base/setup.h"
#include "base/version.h"
#include "store/history.h"
#include "app/window_procedure.h"
#include "waterfall/boxes.h"
#include "waterfall/choices.h"
#include "waterfall/worker.h"

static const char* const title = DULMO_TITLE;

void worker_thread_body() {
    receiver.receive_socket = no_socket;
    waterfall_worker();
    if (receiver.receive_socket != no_socket) {
        udp_close(receiver.receive_socket);
        receiver.receive_socket = no_socket;
    }
}

// A stop requested before the thread got to run leaves it nothing to do.
void mouse_thread_body() {
    uint8_t not_started = MOUSE_THREAD_NOT_STARTED;
    if (process.mouse_thread_state.compare_exchange_strong(not_started, MOUSE_THREAD_RUNNING, std::memory_order_acq_rel)) {
        do {
            semaphore_wait(process.mouse_semaphore);
            take_mouse_snapshot();
            hit_test_boxes();
            // A click recorded, or a pointer moved: the worker acts on it.
            wake_worker();
        } while (process.mouse_thread_state.load(std::memory_order_acquire) == MOUSE_THREAD_RUNNING);
    }
    process.mouse_thread_state.store(MOUSE_THREAD_STOPPED, std::memory_order_release);
}

// Window, frame buffer, font, clock, semaphores and threads. false: go
// straight to the exit steps (the closing message says why, if anything).
static bool start_up() {
    int desktop_width = 0, desktop_height = 0;
    if (!window_desktop_size(&desktop_width, &desktop_height)) {
        set_closing_message("Failed to create window");
        return false;
    }

    int32_t width = (desktop_width * setup.value[SETUP_SCREEN_WIDTH] / 100) & ~3;
    int32_t height = desktop_height * setup.value[SETUP_SCREEN_HEIGHT] / 100;
    // The window is 5 % of the desktop wider and higher than the picture.
    int window_width = static_cast<int>(width + 0.05 * desktop_width);
    int window_height = static_cast<int>(height + 0.05 * desktop_height);

    uint8_t colour_table[256][4];
    build_colour_table(colour_table);
    if (!window_create(title, window_width, window_height, width, height + 1, height, colour_table)) {
        set_closing_message("Failed to create window");
        return false;
    }
    uint8_t* frame_buffer = window_frame_buffer();
    if (!frame_buffer) {
        set_closing_message("GetObject(... failed");
        return false;
    }
    screen_attach(frame_buffer, width, height);

    if (const char* failure = init_font(setup.value[SETUP_FONT_SCALE])) {
        set_closing_message(failure);
        return false;
    }

    process.timer_start = monotonic_seconds();
    if (process.timer_start < 0.0) {
        fatal_error("QueryPerformanceFrequency not supported");
        return false;
    }

    process.closing_semaphore = semaphore_create(0, 1024);
    process.closing_thread = thread_start(closing_thread_body);
    if (!process.closing_thread) {
        set_closing_message("Failed to create thread");
        return false;
    }
    process.key_semaphore = semaphore_create(0, 1024);
    // Binary: one wake-up stands for everything since the worker last looked.
    process.worker_semaphore = semaphore_create(0, 1);
    latency_probe_start(std::getenv("DULMO_LATENCY_LOG"), height);
    if (latency.on) window_on_present(latency_presented);
    if (stopping()) return false;

    process.worker_thread = thread_start(worker_thread_body);
    if (!process.worker_thread) {
        set_closing_message("Failed to create thread");
        return false;
    }
    process.mouse_semaphore = semaphore_create(0, 1024);
    process.mouse_thread = thread_start(mouse_thread_body);
    if (!process.mouse_thread) {
        set_closing_message("Failed to create thread");
        return false;
    }
    return true;
}

// A window closed from its frame leaves stop_flag at 0, and the worker
// would never end: run the closing so that it ends and cleans up.
static void close_after_window_destroyed() {
    if (stopping()) return;
    semaphore_release(process.closing_semaphore);
    for (int waited = 0; waited < 1000 && !stopping(); waited += 3)
        sleep_us(3000);
}

// The mouse thread makes one more pass after the request, then stops; one
// that has not started yet stops as soon as it does.
static void stop_mouse_thread() {
    process.mouse_thread_state.store(MOUSE_THREAD_STOP_ASKED, std::memory_order_release);
    do {
        semaphore_release(process.mouse_semaphore);
        sleep_us(1000);
    } while (process.mouse_thread_state.load(std::memory_order_acquire) != MOUSE_THREAD_STOPPED);
    thread_join(process.mouse_thread);
    process.mouse_thread = nullptr;
}

int dulmo_main(bool write_defaults, const ChoiceOverrides& run) {
    // The console shows every prompt at once, also through a pipe.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (write_defaults && !write_default_setup(stdout)) return 0;
    if (!read_setup(stdin, stdout)) return 0;
    read_choices(run, stdout);
    signals_install();

    if (start_up()) {
        WindowEvent event;
        while (window_next_event(&event)) window_procedure(event);
        close_after_window_destroyed();
        stop_mouse_thread();
        // The worker stops the network thread and removes its scratch files.
        // One that does not end in time still holds them: remove them by name.
        if (thread_join_for(process.worker_thread, 3000))
            process.worker_thread = nullptr;
        else
            scratch_remove_held();
    }

    window_destroy();
    latency_probe_finish();
    char message[sizeof process.message_buffer];
    if (copy_closing_message(message, sizeof message)) std::printf("\n%s", message);
    std::fflush(stdout);
    return 0;
}
