// Snapshots of the frame buffer: copied by the worker under the screen lock,
// written to PNG by a thread of their own so that the worker never waits
// for the disk.
#include "waterfall/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/utc_text.h"
#include "base/version.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "platform/wall_clock.h"
#include "screen/frame_buffer.h"
#include "screen/png_image.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/view.h"

namespace {

// A second picture within the same second gets -2, -3, ... rather than
// replacing the first.
void write_picture(const Picture& p) {
    char stamp[UTC_TEXT_BYTES];
    utc_file_stamp(p.taken_ns, stamp);
    std::string name;
    PngWriter* writer = nullptr;
    int error = 0;
    // Up to 99 names are tried: with a stamp S they are dulmo-S.png, dulmo-S-2.png and so on to
    // dulmo-S-99.png. The name and error left by the last try are the ones printed below.
    for (int n = 1; n < 100 && !writer; n++) {
        name = "dulmo-";
        name += stamp;
        if (n > 1) name += '-' + std::to_string(n);
        name += ".png";
        writer = png_begin(name.c_str(), false, p.width, p.height, &error, p.texts, &p.palette);
        // Only a name already taken is worth another try; any other error ends the loop at once.
        if (!writer && error != EEXIST) break;
    }
    bool ok = writer != nullptr;
    for (int32_t y = 0; ok && y < p.height; y++)
        ok = png_row(writer, p.pixels.data() + size_t(y) * size_t(p.width), &error);
    // A writer that was opened gets exactly one of png_abandon, after a failed row, and png_end,
    // after the last good one.
    if (writer && !ok) png_abandon(writer);
    if (ok) ok = png_end(writer, &error);
    if (ok)
        std::printf("Picture saved as %s\n", name.c_str());
    else
        std::printf("Picture not saved: %s: %s\n", name.c_str(), std::strerror(error));
    // Redirected output is buffered in blocks, so without the flush the line could stay unseen
    // until much later.
    std::fflush(stdout);
}

// Each wake drains the whole queue, so a later wake may find nothing and simply waits again. quit
// is looked at only when the queue is empty, which is why pictures queued before it are still
// written.
void snapshot_body() {
    for (;;) {
        semaphore_wait(snapshots.wake);
        for (;;) {
            // Declared outside the locked block so that the slow write below runs without the lock
            // and save_snapshot can queue another picture meanwhile.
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

std::string number(const char* format, double value) {
    char s[64];
    std::snprintf(s, sizeof s, format, value);
    return s;
}

} // namespace

std::vector<PngText> snapshot_texts(int64_t taken_ns) {
    std::vector<PngText> t;
    char when[UTC_TEXT_BYTES];
    utc_iso_text(taken_ns, when);
    t.push_back({"Software", "dulmo " DULMO_VERSION});
    t.push_back({"Creation Time", when});
    // Also keeps the division below from a zero size; such a picture carries just the two texts
    // above.
    if (ring.fft2_size <= 0) return t;  // no stream yet
    // For example, 96000 Hz over 65536 points gives 1.46484 Hz.
    double bin_width = double(receiver.sample_rate) / ring.fft2_size;
    t.push_back({"Centre frequency", number("%.6f MHz", receiver.centre_frequency.load())});
    t.push_back({"Bin width", number("%.6g Hz", bin_width)});
    t.push_back({"Display centre", number("%.6f MHz", axis.X0)});
    t.push_back({"Pixel width", number("%.6g Hz", axis.dX)});
    t.push_back({"Mode", receiver.channels == 1 ? "POWER" : pol_mode_names[power_rows.pol_mode]});
    t.push_back({"Average", std::to_string(view.average_length) + " transforms, " +
                                number("%.6g s", view.average_length * double(ring.seconds_per_transform))});
    if (colours.db_colour) {
        t.push_back({"Colour reference", number("%.6g dB per transform", colours.db_ref)});
        t.push_back({"Colour span", number("%.6g dB", colours.db_span)});
    } else {
        t.push_back({"Colour reference", number("%.6g decades", colours.colour_ref)});
        t.push_back({"Colour gain", number("%.6g levels per decade", colours.colour_gain)});
    }
    // A picture without this text was drawn with the classic map.
    if (colours.colour_map != COLOUR_MAP_CLASSIC) t.push_back({"Colour map", colour_map_name(colours.colour_map)});
    t.push_back({"Time direction", "newest line at the top"});
    // Moved back in time, the newest line shown is an older one, of a time
    // the history does not keep.
    if (view.live && view.newest_line_ns > 0) {
        // A live view whose newest_line_ns is still 0 gets no such text at all.
        utc_iso_text(view.newest_line_ns, when);
        t.push_back({"Newest line", when});
    } else if (!view.live) {
        t.push_back({"Newest line", "not known: the view is back in the history"});
    }
    return t;
}

// out must hold width x height bytes. The frame buffer is stored bottom-up, with screen row y at
// buffer row h - y: at 800 x 600 the top row is read from offset 480000 and the bottom one from
// offset 800, so buffer row 0 is not part of the picture.
void copy_frame_buffer(uint8_t* out, Palette* palette) {
    int32_t w = screen.screen_width, h = screen.screen_height;
    screen_lock();
    if (palette) *palette = screen.palette;
    for (int32_t y = 0; y < h; y++)
        std::memcpy(out + size_t(y) * size_t(w), screen.frame_buffer + size_t(h - y) * size_t(w), size_t(w));
    screen_unlock();
}

void save_snapshot() {
    if (!screen.frame_buffer || screen.screen_width <= 0 || screen.screen_height <= 0) return;
    // The thread starts with the first picture, and again with the first one after
    // finish_snapshots.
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
    // One clock reading serves both the file name and the creation time text, so the two agree.
    p.taken_ns = wall_clock_ns();
    // Sized before the copy, which writes through a bare pointer.
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    p.texts = snapshot_texts(p.taken_ns);
    copy_frame_buffer(p.pixels.data(), &p.palette);
    {
        std::lock_guard<std::mutex> hold(snapshots.lock);
        snapshots.queue.push_back(std::move(p));
    }
    // Released after the push, so the woken thread finds the picture.
    semaphore_release(snapshots.wake);
}

void finish_snapshots() {
    if (!snapshots.thread) return;
    {
        std::lock_guard<std::mutex> hold(snapshots.lock);
        snapshots.quit = true;
    }
    // Wakes a thread that sleeps on an empty queue; otherwise the join would never return.
    semaphore_release(snapshots.wake);
    thread_join(snapshots.thread);
    // Destroyed only after the join, since the thread waits on it until it ends.
    semaphore_destroy(snapshots.wake);
    snapshots.thread = nullptr;
    snapshots.wake = nullptr;
    // Left true, it would make a thread started later return as soon as its queue ran empty.
    snapshots.quit = false;
}
