// PNG files of palette indices through libpng, writing through the
// platform's output files so that a full disk is reported, not ignored.
#include "screen/png_image.h"

#include <cerrno>
#include <csetjmp>
#include <png.h>
#include <string>
#include <vector>

#include "platform/files.h"
#include "screen/frame_buffer.h"

struct PngWriter {
    std::string path;
    OutputFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int error = 0;
};

static void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    PngWriter* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (w->error != 0 || !output_write(w->file, data, length, &w->error)) png_error(png, "write");
}

static void flush_bytes(png_structp) {}

// libpng's messages are not for the user: the errno tells what went wrong.
// An error handler must not return, or libpng prints and aborts on its own.
static void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void quiet(png_structp, png_const_charp) {}

static void release(PngWriter* w) {
    if (w->png) png_destroy_write_struct(&w->png, &w->info);
    if (w->file) output_discard(w->file);
    delete w;
}

// The new file goes; what stood at the path stays as it was.
void png_abandon(PngWriter* w) { release(w); }

static bool ascii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

PngWriter* png_begin(const char* path, bool overwrite, int32_t width, int32_t height, int* error,
                     const std::vector<PngText>& texts, const Palette* from) {
    // Taken before the longjmp point below, which may clobber arguments.
    const Palette palette = from ? *from : screen.palette;
    PngWriter* w = new PngWriter;
    w->path = path;
    w->file = output_open(path, overwrite, error);
    if (!w->file) {
        delete w;
        return nullptr;
    }
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet);
    w->info = w->png ? png_create_info_struct(w->png) : nullptr;
    if (!w->info) {
        *error = ENOMEM;
        png_abandon(w);
        return nullptr;
    }
    if (setjmp(png_jmpbuf(w->png))) {
        *error = w->error ? w->error : EINVAL;
        png_abandon(w);
        return nullptr;
    }
    png_set_write_fn(w->png, w, write_bytes, flush_bytes);
    png_set_IHDR(w->png, w->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; i++) {
        colours[i].red = png_byte(palette[size_t(i)][0] * 4);
        colours[i].green = png_byte(palette[size_t(i)][1] * 4);
        colours[i].blue = png_byte(palette[size_t(i)][2] * 4);
    }
    png_set_PLTE(w->png, w->info, colours, 256);
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        png_text& t = chunks[i];
        t = png_text{};
        bool plain = ascii(texts[i].value);
        t.compression = plain ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(texts[i].key.c_str());
        t.text = const_cast<png_charp>(texts[i].value.c_str());
        t.text_length = plain ? texts[i].value.size() : 0;
        t.itxt_length = plain ? 0 : texts[i].value.size();
    }
    if (!chunks.empty()) png_set_text(w->png, w->info, chunks.data(), int(chunks.size()));
    // Palette pictures compress best unfiltered.
    png_set_filter(w->png, 0, PNG_FILTER_NONE);
    png_write_info(w->png, w->info);
    return w;
}

bool png_row(PngWriter* w, const uint8_t* row, int* error) {
    if (setjmp(png_jmpbuf(w->png))) {
        *error = w->error ? w->error : EIO;
        return false;
    }
    png_write_row(w->png, const_cast<png_bytep>(row));
    return true;
}

bool png_end(PngWriter* w, int* error) {
    if (setjmp(png_jmpbuf(w->png))) {
        *error = w->error ? w->error : EIO;
        png_abandon(w);
        return false;
    }
    png_write_end(w->png, nullptr);
    OutputFile* file = w->file;
    w->file = nullptr;
    bool ok = output_close(file, error);
    release(w);
    return ok;
}
