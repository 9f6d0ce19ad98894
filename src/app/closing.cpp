// The closing thread and the Escape path.
#include "app/closing.h"

#include "platform/thread.h"
#include "platform/window.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"

// Draws the closing screen once, then lets every loop end. Its refreshes
// never wait for the window thread, which may be waiting in stop_path.
void closing_thread_body() {
    semaphore_wait(process.closing_semaphore);
    clear_screen();
    char message[sizeof process.message_buffer];
    if (copy_closing_message(message, sizeof message)) {
        write_text(0, 0, message);
        write_text(0, 2, "Press any key");
        refresh_screen();
    }
    process.stop_flag.store(1, std::memory_order_release);
    wake_worker();
}

void stop_path() {
    semaphore_release(process.closing_semaphore);
    while (!stopping()) sleep_us(3000);
    push_key(0);
    double first = current_time();
    double second = current_time();
    // The closing thread set stop_flag as its last act: this wait is short.
    if (second - first < 0.99 && process.closing_thread) {
        thread_join(process.closing_thread);
        process.closing_thread = nullptr;
    }
    window_post_quit();
}
