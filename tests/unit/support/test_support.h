// Small fixtures shared by the unit tests.
#pragma once
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/process.h"

// A zeroed frame buffer of width x (height + 1) bytes attached to the screen,
// with the text grid of font_scale. The buffer lives until the next call.
inline void test_screen(int width, int height, int font_scale = 2) {
    static std::vector<unsigned char> buffer;
    buffer.assign(static_cast<size_t>(width) * (height + 1), 0);
    screen_attach(buffer.data(), width, height);
    init_font(font_scale);
}

// Frame-buffer byte of pixel (x, y), y = 0 at the top.
inline unsigned char pixel_at(int x, int y) {
    return screen.frame_buffer[(screen.screen_height - y) * screen.screen_width + x];
}

// True when the glyphs of s drawn at (x, y) are on the screen: glyph
// colour 7 exactly where the text has it (marks drawn over it aside).
inline bool shows_text(int x, int y, const char* s) {
    std::vector<unsigned char> before(screen.frame_buffer,
                                      screen.frame_buffer + screen.screen_total_pixels);
    pixwrite(x, y, s);
    bool same = true;
    int width = static_cast<int>(std::strlen(s)) * text_grid.text_width;
    for (int j = y; j < y + text_grid.glyph_height; j++)
        for (int i = x; i < x + width && i < screen.screen_width; i++) {
            size_t k = static_cast<size_t>(screen.screen_height - j) * screen.screen_width + i;
            if ((screen.frame_buffer[k] == 7) != (before[k] == 7)) same = false;
        }
    std::memcpy(screen.frame_buffer, before.data(), before.size());
    return same;
}

// A fresh folder as the working directory while the object lives.
struct ScratchFolder {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path;
    // A name of its own, as mkdtemp would make, also where there is no mkdtemp.
    ScratchFolder() {
        std::random_device random;
        do {
            path = std::filesystem::temp_directory_path() /
                   ("dulmo-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path));
        std::filesystem::current_path(path);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};
