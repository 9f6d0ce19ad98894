// The palette changes at run time: the window takes the new colour table
// with its next present, and the maps touch only their own entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/headless/headless.h"
#include "screen/frame_buffer.h"
#include "waterfall/colour_maps.h"

namespace {

TEST(Palette, MapsHaveEntriesOfTheirOwnAndClassicIsThePaletteAsItWas) {
    Palette p;
    colour_map_palette(COLOUR_MAP_CLASSIC, p);
    EXPECT_EQ(p, classic_palette);
    for (int map = COLOUR_MAP_VIRIDIS; map < COLOUR_MAP_COUNT; map++) {
        SCOPED_TRACE(colour_map_name(map));
        colour_map_palette(map, p);
        for (int i = 0; i < 256; i++) {
            if (i < MAP_FIRST_ENTRY || i >= MAP_FIRST_ENTRY + MAP_LEVELS) {
                EXPECT_EQ(p[size_t(i)], classic_palette[size_t(i)]) << i;
            }
        }
        // Entries the classic palette leaves black, every one a colour of its own.
        EXPECT_EQ(classic_palette[MAP_FIRST_ENTRY + MAP_LEVELS - 1], (std::array<uint8_t, 3>{0, 0, 0}));
        EXPECT_NE(p[MAP_FIRST_ENTRY + MAP_LEVELS - 1], p[MAP_FIRST_ENTRY]);
    }
    // The published ends: viridis from dark purple (#440154) to yellow (#fde725).
    colour_map_palette(COLOUR_MAP_VIRIDIS, p);
    EXPECT_EQ(p[MAP_FIRST_ENTRY], (std::array<uint8_t, 3>{17, 0, 21}));
    EXPECT_EQ(p[MAP_FIRST_ENTRY + MAP_LEVELS - 1], (std::array<uint8_t, 3>{63, 57, 9}));
    colour_map_palette(COLOUR_MAP_GREY, p);
    EXPECT_EQ(p[MAP_FIRST_ENTRY], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(p[MAP_FIRST_ENTRY + MAP_LEVELS - 1], (std::array<uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(colour_map_named("turbo"), COLOUR_MAP_TURBO);
    EXPECT_EQ(colour_map_named("jet"), -1);
}

TEST(Palette, TheWindowShowsTheNewPaletteFromItsNextPresent) {
    headless_reset();
    uint8_t table[256][4];
    build_colour_table(table, &classic_palette);
    ASSERT_TRUE(window_create("palette", 64, 32, 64, 33, 32, table));
    std::vector<uint8_t> buffer(64 * 33);
    screen_attach(buffer.data(), 64, 32);
    screen.palette = classic_palette;
    Palette turbo;
    colour_map_palette(COLOUR_MAP_TURBO, turbo);
    set_palette(turbo);
    EXPECT_EQ(screen.palette, turbo);
    // Everything is to be painted again.
    EXPECT_EQ(screen.dirty_first, 0);
    EXPECT_EQ(screen.dirty_last, screen.screen_total_pixels - 1);
    uint8_t shown[256][4];
    headless_colour_table(shown);
    EXPECT_EQ(shown[100][2], classic_palette[100][0] * 4);   // not yet
    window_present();
    headless_colour_table(shown);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(shown[i][0], turbo[size_t(i)][2] * 4) << i;
        EXPECT_EQ(shown[i][1], turbo[size_t(i)][1] * 4) << i;
        EXPECT_EQ(shown[i][2], turbo[size_t(i)][0] * 4) << i;
    }
    set_palette(classic_palette);
    headless_reset();
}

} // namespace
