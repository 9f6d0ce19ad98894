// PNG files of palette indices with zlib alone, for the Windows build, which
// has zlib but no libpng: the picture png_image.cpp writes, in the same
// chunks (IHDR, PLTE, the texts, the rows unfiltered in IDAT chunks, IEND), through the
// platform's output files so that a full disk is reported, not ignored.
#include "screen/png_image.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "platform/files.h"
#include "screen/frame_buffer.h"

struct PngWriter {
    std::string path;
    OutputFile* file = nullptr;
    z_stream zlib{};
    bool zlib_started = false;
    std::vector<uint8_t> row;  // the filter byte (0, none), then the indices
};

static void put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

static bool chunk(PngWriter* w, const char* type, const uint8_t* data, size_t length, int* error) {
    std::vector<uint8_t> bytes;
    put32(bytes, uint32_t(length));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data, data + length);
    put32(bytes, uint32_t(crc32(0, bytes.data() + 4, uInt(length + 4))));
    return output_write(w->file, bytes.data(), bytes.size(), error);
}

// Compresses what is given to zlib and writes out what comes of it; with
// Z_FINISH up to the stream's end.
static bool compress(PngWriter* w, int flush, int* error) {
    uint8_t buffer[1 << 16];
    for (;;) {
        w->zlib.next_out = buffer;
        w->zlib.avail_out = sizeof buffer;
        int result = deflate(&w->zlib, flush);
        if (result == Z_STREAM_ERROR) {
            *error = EIO;
            return false;
        }
        size_t made = sizeof buffer - w->zlib.avail_out;
        if (made > 0 && !chunk(w, "IDAT", buffer, made, error)) return false;
        if (flush == Z_FINISH ? result == Z_STREAM_END : w->zlib.avail_out > 0) return true;
    }
}

static void release(PngWriter* w) {
    if (w->zlib_started) deflateEnd(&w->zlib);
    if (w->file) output_discard(w->file);
    delete w;
}

// The new file goes; what stood at the path stays as it was.
void png_abandon(PngWriter* w) { release(w); }

// tEXt for ASCII values, iTXt (uncompressed, no language) for UTF-8 ones,
// as libpng writes them.
static bool text_chunk(PngWriter* w, const PngText& t, int* error) {
    bool plain = true;
    for (char c : t.value)
        if (static_cast<unsigned char>(c) >= 0x80) plain = false;
    std::vector<uint8_t> body(t.key.begin(), t.key.end());
    body.push_back(0);
    if (!plain) body.insert(body.end(), {0, 0, 0, 0});  // no compression, no language, no key translation
    body.insert(body.end(), t.value.begin(), t.value.end());
    return chunk(w, plain ? "tEXt" : "iTXt", body.data(), body.size(), error);
}

PngWriter* png_begin(const char* path, bool overwrite, int32_t width, int32_t height, int* error,
                     const std::vector<PngText>& texts, const Palette* from) {
    const Palette& palette = from ? *from : screen.palette;
    PngWriter* w = new PngWriter;
    w->path = path;
    w->file = output_open(path, overwrite, error);
    if (!w->file) {
        delete w;
        return nullptr;
    }
    w->row.assign(size_t(width) + 1, 0);
    w->zlib_started = deflateInit(&w->zlib, Z_DEFAULT_COMPRESSION) == Z_OK;
    if (!w->zlib_started) {
        *error = ENOMEM;
        png_abandon(w);
        return nullptr;
    }
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices, no interlace
    uint8_t colours[256 * 3];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) colours[3 * i + c] = uint8_t(palette[size_t(i)][c] * 4);
    if (!output_write(w->file, signature, sizeof signature, error) ||
        !chunk(w, "IHDR", header.data(), header.size(), error) ||
        !chunk(w, "PLTE", colours, sizeof colours, error)) {
        png_abandon(w);
        return nullptr;
    }
    for (const PngText& t : texts)
        if (!text_chunk(w, t, error)) {
            png_abandon(w);
            return nullptr;
        }
    return w;
}

bool png_row(PngWriter* w, const uint8_t* row, int* error) {
    std::memcpy(w->row.data() + 1, row, w->row.size() - 1);
    w->zlib.next_in = w->row.data();
    w->zlib.avail_in = uInt(w->row.size());
    return compress(w, Z_NO_FLUSH, error);
}

bool png_end(PngWriter* w, int* error) {
    w->zlib.next_in = nullptr;
    w->zlib.avail_in = 0;
    if (!compress(w, Z_FINISH, error) || !chunk(w, "IEND", nullptr, 0, error)) {
        png_abandon(w);
        return false;
    }
    OutputFile* file = w->file;
    w->file = nullptr;
    bool ok = output_close(file, error);
    release(w);
    return ok;
}
