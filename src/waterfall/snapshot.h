// The P key: the whole picture saved as a PNG file in the working folder.
#pragma once
#include <cstdint>

// Worker: copies the frame buffer between two drawing calls and hands the
// copy to the snapshot thread, which writes dulmo-YYYYMMDD-HHMMSSZ.png and
// prints its name (or why it failed) on the console.
void save_snapshot();
// Worker's end: waits for the pictures already copied to be written.
void finish_snapshots();
// The picture's rows top first from the frame buffer (width x height bytes).
void copy_frame_buffer(uint8_t* out);
