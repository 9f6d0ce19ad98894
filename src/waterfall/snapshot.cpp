// Snapshots of the frame buffer: copied by the worker under the screen lock,
// written to PNG by a thread of their own so that the worker never waits
// for the disk.
#include "waterfall/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/utc_text.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "platform/wall_clock.h"
#include "screen/frame_buffer.h"
#include "screen/png_image.h"

namespace {

// A second picture within the same second gets -2, -3, ... rather than
// replacing the first.
void write_picture(const Picture& p) {
    char stamp[UTC_TEXT_BYTES];
    utc_file_stamp(p.taken_ns, stamp);
    std::string name;
    PngWriter* writer = nullptr;
    int error = 0;
    for (int n = 1; n < 100 && !writer; n++) {
        name = "dulmo-";
        name += stamp;
        if (n > 1) name += '-' + std::to_string(n);
        name += ".png";
        writer = png_begin(name.c_str(), false, p.width, p.height, &error);
        if (!writer && error != EEXIST) break;
    }
    bool ok = writer != nullptr;
    for (int32_t y = 0; ok && y < p.height; y++)
        ok = png_row(writer, p.pixels.data() + size_t(y) * size_t(p.width), &error);
    if (writer && !ok) png_abandon(writer);
    if (ok) ok = png_end(writer, &error);
    if (ok)
        std::printf("Picture saved as %s\n", name.c_str());
    else
        std::printf("Picture not saved: %s: %s\n", name.c_str(), std::strerror(error));
    std::fflush(stdout);
}

void snapshot_body() {
    for (;;) {
        semaphore_wait(snapshots.wake);
        for (;;) {
            Picture picture;
            {
                std::lock_guard<std::mutex> hold(snapshots.lock);
                if (snapshots.queue.empty()) {
                    if (snapshots.quit) return;
                    break;
                }
                picture = std::move(snapshots.queue.front());
                snapshots.queue.pop_front();
            }
            write_picture(picture);
        }
    }
}

} // namespace

void copy_frame_buffer(uint8_t* out) {
    int32_t w = screen.screen_width, h = screen.screen_height;
    screen_lock();
    for (int32_t y = 0; y < h; y++)
        std::memcpy(out + size_t(y) * size_t(w), screen.frame_buffer + size_t(h - y) * size_t(w), size_t(w));
    screen_unlock();
}

void save_snapshot() {
    if (!screen.frame_buffer || screen.screen_width <= 0 || screen.screen_height <= 0) return;
    if (!snapshots.thread) {
        snapshots.wake = semaphore_create(0, 1000000);
        snapshots.thread = snapshots.wake ? thread_start(snapshot_body) : nullptr;
        if (!snapshots.thread) {
            std::printf("Picture not saved: no thread to write it\n");
            std::fflush(stdout);
            return;
        }
    }
    Picture p;
    p.width = screen.screen_width;
    p.height = screen.screen_height;
    p.taken_ns = wall_clock_ns();
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    copy_frame_buffer(p.pixels.data());
    {
        std::lock_guard<std::mutex> hold(snapshots.lock);
        snapshots.queue.push_back(std::move(p));
    }
    semaphore_release(snapshots.wake);
}

void finish_snapshots() {
    if (!snapshots.thread) return;
    {
        std::lock_guard<std::mutex> hold(snapshots.lock);
        snapshots.quit = true;
    }
    semaphore_release(snapshots.wake);
    thread_join(snapshots.thread);
    semaphore_destroy(snapshots.wake);
    snapshots.thread = nullptr;
    snapshots.wake = nullptr;
    snapshots.quit = false;
}
