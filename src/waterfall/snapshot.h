// The P key: the whole picture saved as a PNG file in the working folder.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "screen/png_image.h"

struct PlatformSemaphore;
struct PlatformThread;

struct Picture {
    std::vector<uint8_t> pixels;
    int32_t width, height;
    int64_t taken_ns;
    std::vector<PngText> texts;  // what the picture shows, as PNG text chunks
    Palette palette;             // as the window showed the pixels
};

// The queue is shared by the worker (adds) and the snapshot thread (takes).
struct Snapshots {
    std::mutex lock;
    std::deque<Picture> queue;
    bool quit = false;
    PlatformSemaphore* wake = nullptr;
    PlatformThread* thread = nullptr;
};

extern Snapshots& snapshots;

// Worker: copies the frame buffer between two drawing calls and hands the
// copy to the snapshot thread, which writes dulmo-YYYYMMDD-HHMMSSZ.png and
// prints its name (or why it failed) on the console.
void save_snapshot();
// Worker's end: waits for the pictures already copied to be written.
void finish_snapshots();
// What the view shows, for the picture's text chunks: the stream's centre
// and bin width, the mode, the average, the colours, the newest line's time.
std::vector<PngText> snapshot_texts(int64_t taken_ns);
// The picture's rows top first from the frame buffer (width x height bytes),
// and the palette they are shown in, both at one moment.
void copy_frame_buffer(uint8_t* out, Palette* palette = nullptr);
