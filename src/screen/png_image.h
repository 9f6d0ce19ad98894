// Palette pictures as 8-bit PNG files, written row by row, with text chunks
// that say what they show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "screen/frame_buffer.h"

struct PngWriter;

// A text chunk: keyword (1..79 Latin-1 characters, as PNG has them) and
// value. ASCII values go in tEXt, others in iTXt as UTF-8.
struct PngText {
    std::string key, value;
};

// Starts a picture of width x height palette indices in palette (the one
// shown when none is given) for path (an existing file only with overwrite; never anything
// but a regular file), its texts ahead of the pixels, written beside path
// and renamed over it by png_end. nullptr on failure with *error the errno.
PngWriter* png_begin(const char* path, bool overwrite, int32_t width, int32_t height, int* error,
                     const std::vector<PngText>& texts = {}, const Palette* palette = nullptr);
// The next row, top first: width palette indices. false on a failed write.
bool png_row(PngWriter* writer, const uint8_t* row, int* error);
// Ends the file once all rows are written; false when it could not be stored.
bool png_end(PngWriter* writer, int* error);
// Gives up the picture: its new file removed, path untouched.
void png_abandon(PngWriter* writer);
