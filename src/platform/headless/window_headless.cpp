// A window without a display: events come from headless_push_event (tests)
// or from a termination signal, repaint requests are recorded.
#include "platform/headless/headless.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/signals.h"

namespace {

// Any thread (tests post events and read repaints), always under lock.
struct HeadlessWindow {
    std::mutex lock;
    std::condition_variable woken;
    std::deque<WindowEvent> events;
    std::deque<RepaintRequest> repaints;
    bool quit = false;
    int present_count = 0;
    int shown_rows = 0;
    void (*present_hook)() = nullptr;
    bool painted = false;   // since the hook was last called
    int desktop_width = 1920, desktop_height = 1080;
    uint8_t* frame_buffer = nullptr;
    uint8_t colour_table[256][4] = {};
    uint8_t pending_table[256][4] = {};   // set under the screen lock
    bool table_pending = false;
};

HeadlessWindow headless;

// Oldest requests are forgotten past this many, so a long run stays bounded.
constexpr size_t max_recorded_repaints = 65536;

} // namespace

void headless_set_desktop(int width, int height) {
    std::lock_guard<std::mutex> hold(headless.lock);
    headless.desktop_width = width;
    headless.desktop_height = height;
}

void headless_push_event(const WindowEvent& event) {
    {
        std::lock_guard<std::mutex> hold(headless.lock);
        headless.events.push_back(event);
    }
    headless.woken.notify_all();
}

int headless_take_repaints(RepaintRequest* out, int max) {
    std::lock_guard<std::mutex> hold(headless.lock);
    int taken = 0;
    while (taken < max && !headless.repaints.empty()) {
        out[taken++] = headless.repaints.front();
        headless.repaints.pop_front();
    }
    return taken;
}

int headless_present_count() {
    std::lock_guard<std::mutex> hold(headless.lock);
    return headless.present_count;
}

void headless_reset() {
    std::lock_guard<std::mutex> hold(headless.lock);
    std::free(headless.frame_buffer);
    headless.frame_buffer = nullptr;
    headless.events.clear();
    headless.repaints.clear();
    headless.quit = false;
    headless.present_count = 0;
    headless.present_hook = nullptr;
    headless.painted = false;
}

bool window_desktop_size(int* width, int* height) {
    std::lock_guard<std::mutex> hold(headless.lock);
    *width = headless.desktop_width;
    *height = headless.desktop_height;
    return true;
}

bool window_create(const char* title, int window_width, int window_height,
                   int fb_width, int fb_rows, int fb_shown_rows,
                   const uint8_t colour_table[256][4]) {
    if (fb_width <= 0 || fb_rows <= 0) return false;
    uint8_t* buffer = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(fb_width) * static_cast<size_t>(fb_rows), 1));
    if (!buffer) return false;
    {
        std::lock_guard<std::mutex> hold(headless.lock);
        std::free(headless.frame_buffer);
        headless.frame_buffer = buffer;
        std::memcpy(headless.colour_table, colour_table, sizeof headless.colour_table);
        headless.quit = false;
        headless.shown_rows = fb_shown_rows;
    }
    return true;
}

uint8_t* window_frame_buffer() {
    std::lock_guard<std::mutex> hold(headless.lock);
    return headless.frame_buffer;
}

// A termination signal reads as Escape, as with the real window.
bool window_next_event(WindowEvent* event) {
    std::unique_lock<std::mutex> hold(headless.lock);
    if (headless.painted) {
        headless.painted = false;
        if (void (*hook)() = headless.present_hook) {
            hold.unlock();
            hook();
            hold.lock();
        }
    }
    for (;;) {
        if (headless.quit) return false;
        if (!headless.events.empty()) {
            *event = headless.events.front();
            headless.events.pop_front();
            return true;
        }
        if (signals_take_request()) {
            *event = WindowEvent{};
            event->kind = EVENT_CHAR;
            event->character = 27;
            return true;
        }
        headless.woken.wait_for(hold, std::chrono::milliseconds(50));
    }
}

void window_post_quit() {
    {
        std::lock_guard<std::mutex> hold(headless.lock);
        headless.quit = true;
    }
    headless.woken.notify_all();
}

// Nothing to show: each paint is a present of the whole picture, told to
// the hook as the window thread comes back for its next event.
WindowRows window_present() {
    std::lock_guard<std::mutex> hold(headless.lock);
    if (headless.table_pending) {
        std::memcpy(headless.colour_table, headless.pending_table, sizeof headless.colour_table);
        headless.table_pending = false;
    }
    headless.present_count++;
    headless.painted = true;
    WindowRows rows;
    rows.bottom = headless.shown_rows;
    return rows;
}

void window_set_colour_table(const uint8_t colour_table[256][4]) {
    std::lock_guard<std::mutex> hold(headless.lock);
    std::memcpy(headless.pending_table, colour_table, sizeof headless.pending_table);
    headless.table_pending = true;
}

void headless_colour_table(uint8_t out[256][4]) {
    std::lock_guard<std::mutex> hold(headless.lock);
    std::memcpy(out, headless.colour_table, sizeof headless.colour_table);
}

void window_on_present(void (*hook)()) {
    std::lock_guard<std::mutex> hold(headless.lock);
    headless.present_hook = hook;
}

void window_request_repaint(int top, int bottom) {
    std::lock_guard<std::mutex> hold(headless.lock);
    if (headless.repaints.size() >= max_recorded_repaints) headless.repaints.pop_front();
    headless.repaints.push_back(RepaintRequest{top, bottom});
}

// The frame buffer stays until headless_reset: a thread still drawing at
// exit must not write into freed memory.
void window_destroy() {
    std::lock_guard<std::mutex> hold(headless.lock);
    headless.events.clear();
}
