// PNG files as both writers make them (libpng on Linux, zlib alone on
// Windows): the chunks in order, every CRC right, the texts ahead of the
// pixels, tEXt for ASCII and iTXt for UTF-8 values, the rows given.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "screen/png_image.h"
#include "support/test_support.h"

namespace {

// PNG stores its integers with the high byte first. The first byte is widened to unsigned before
// the shift, since 0x80 or more shifted by 24 does not fit an int.
uint32_t big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Chunk {
    std::string type;
    std::string body;
};

// Splits the file into its chunks and checks the signature, each length and each CRC on the way,
// so that a test only has to look at types and bodies.
std::vector<Chunk> chunks_of(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<Chunk> out;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    size_t at = 8;
    // A chunk has 12 bytes besides its body: length, type and CRC, 4 each. An empty one such as
    // IEND is exactly that long.
    while (at + 12 <= bytes.size()) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        uint32_t length = big32(p);
        EXPECT_LE(at + 12 + length, bytes.size());
        // The CRC covers the type and the body but not the length field, hence the start at p + 4
        // and the 4 bytes more.
        EXPECT_EQ(big32(p + 8 + length), uint32_t(crc32(0, p + 4, uInt(length + 4))));
        out.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
        at += 12 + length;
    }
    // Stopping exactly at the end shows that no stray bytes follow the last chunk.
    EXPECT_EQ(at, bytes.size());
    return out;
}

TEST(PngImage, TextsComeBeforeThePixelsAndRowsAsGiven) {
    ScratchFolder folder;
    int error = 0;
    std::vector<PngText> texts = {{"Software", "dulmo 01.01"},
                                  {"Centre frequency", "14.070000 MHz"},
                                  {"Comment", "caf\xc3\xa9 at 3 \xc2\xb0"}};
    PngWriter* w = png_begin("t.png", false, 5, 2, &error, texts);
    ASSERT_NE(w, nullptr);
    const uint8_t rows[2][5] = {{0, 1, 2, 3, 4}, {15, 15, 7, 0, 255}};
    for (const uint8_t* row : rows) ASSERT_TRUE(png_row(w, row, &error));
    ASSERT_TRUE(png_end(w, &error));

    std::vector<Chunk> chunks = chunks_of("t.png");
    std::vector<std::string> types;
    for (const Chunk& c : chunks)
        if (types.empty() || types.back() != c.type) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "iTXt", "IDAT", "IEND"}));
    std::vector<std::string> text_bodies;
    std::string pixels;
    for (const Chunk& c : chunks) {
        if (c.type == "tEXt" || c.type == "iTXt") text_bodies.push_back(c.body);
        // The IDAT bodies are pieces of one zlib stream and can only be unpacked joined, in file
        // order.
        if (c.type == "IDAT") pixels += c.body;
    }
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the strings. The second literal is split after its
    // zero because \0 followed by 14 would read as the single octal escape \014.
    EXPECT_EQ(text_bodies, (std::vector<std::string>{
                               "Software\0dulmo 01.01"s, "Centre frequency\0" "14.070000 MHz"s,
                               // No compression, no language, no translated keyword.
                               "Comment\0\0\0\0\0caf\xc3\xa9 at 3 \xc2\xb0"s}));
    // Unfiltered rows of 5 indices behind a filter byte each.
    std::vector<uint8_t> raw(2 * 6);
    // Holds the room in the buffer going in and the unpacked length coming out; more than 12 bytes
    // of pixels would make uncompress fail.
    uLongf size = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(pixels.data()), uLong(pixels.size())),
              Z_OK);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 0, 15, 15, 7, 0, 255}));
}

} // namespace
