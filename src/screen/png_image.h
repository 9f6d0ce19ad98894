// Palette pictures as 8-bit PNG files (libpng), written row by row.
#pragma once
#include <cstdint>

struct PngWriter;

// Starts a picture of width x height palette indices in the frame buffer's
// palette for path (an existing file only with overwrite; never anything
// but a regular file), written beside it and renamed over it by png_end.
// nullptr on failure with *error the errno.
PngWriter* png_begin(const char* path, bool overwrite, int32_t width, int32_t height, int* error);
// The next row, top first: width palette indices. false on a failed write.
bool png_row(PngWriter* writer, const uint8_t* row, int* error);
// Ends the file once all rows are written; false when it could not be stored.
bool png_end(PngWriter* writer, int* error);
// Gives up the picture: its new file removed, path untouched.
void png_abandon(PngWriter* writer);
