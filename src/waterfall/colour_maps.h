// The colour maps M cycles through. The palette's own ramp (classic) ties
// its lowest level to the background and its top to the frame's white; the
// perceptual maps have palette entries of their own, MAP_LEVELS of them from
// MAP_FIRST_ENTRY, among those the palette leaves black, so that every map
// draws the same indices and a change between maps is a change of palette.
#pragma once
#include <cstdint>

#include "screen/frame_buffer.h"

enum ColourMap {
    COLOUR_MAP_CLASSIC, COLOUR_MAP_VIRIDIS, COLOUR_MAP_INFERNO, COLOUR_MAP_TURBO, COLOUR_MAP_GREY,
    COLOUR_MAP_COUNT
};

// Eight map levels to each level of the classic ramp's 21 steps.
inline constexpr int MAP_LEVELS_PER_LEVEL = 8;
inline constexpr int MAP_LEVELS = 21 * MAP_LEVELS_PER_LEVEL;   // 168
inline constexpr int MAP_FIRST_ENTRY = 58;                    // entries 58 .. 225

// "classic", "viridis", "inferno", "turbo", "grey"; -1 for another name.
const char* colour_map_name(int map);
int colour_map_named(const char* name);
// The whole palette with the map's entries: classic is the palette as it
// always was, the others differ only in entries MAP_FIRST_ENTRY ...
void colour_map_palette(int map, Palette& out);
// Worker: the palette of the map shown in the window from its next present.
void show_colour_map_palette(int map);
