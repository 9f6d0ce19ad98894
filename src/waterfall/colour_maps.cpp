// The colour maps M cycles through: the palette's own ramp and four
// perceptual maps. The maps are the published 256-entry tables of
// matplotlib's viridis and inferno (CC0) and Google's turbo (Apache-2.0),
// kept here as every fourth entry and the last in 8-bit sRGB and
// interpolated linearly between them; grey is a plain ramp.
#include "waterfall/colour_maps.h"

#include <cstring>

namespace {

// 65 knots each: entries 0, 4, ..., 252 and 255 as rrggbb.
const char* const knots[COLOUR_MAP_COUNT] = {
    nullptr,
    "44015446075a470d6047136548186a481d6f482374482878"
    "472d7b46327e453781443b844240864045883e49893d4e8a"
    "3b528b39568c375b8d355f8d33638d31678e2f6b8e2e6f8e"
    "2c728e2a768e297a8e277e8e26828e25858e23898e228d8d"
    "21918c1f948c1f988b1e9c891fa08820a38622a78525ab82"
    "28ae802db27d32b67a38b9773fbc7346c06f4ec36b56c667"
    "5ec96267cc5c70cf577ad15184d44b8ed64598d83ea2da37"
    "addc30b8de29c2df23cde11dd8e219e2e418ece51bf6e620"
    "fde725",
    "00000402010a04031207051b0b072410092d150b371b0c41"
    "210c4a280b532f0a5b3609613d0965440a684a0c6b510e6c"
    "57106e5d126e64156e6a176e71196e771c6d7d1e6d84206b"
    "8a226a9025689727669d2964a32c61a92e5eb0315bb63458"
    "bc3754c13a50c73e4ccc4248d24644d74b3fdb503be05536"
    "e45a31e8602deb6628ef6c23f1731df47918f68013f8870e"
    "f98e09fb9606fb9d07fca50afcac11fcb418fbbc21fac42a"
    "f9cb35f7d340f5db4cf3e35af2ea69f1f179f3f68af8fb9a"
    "fcffa4",
    "30123b351e58392a733d358b4040a2424bb54456c74661d6"
    "466be34776ee4680f6458afc4294ff3d9efe37a8fa2fb2f4"
    "28bceb22c5e21ccdd819d5cd18ddc219e3b91fe9af27eea4"
    "32f2983ff68a4ef97d5dfc6f6dfe627dff568bff4b99fe42"
    "a4fc3caffa37b9f635c3f134cdec34d7e535dfdf37e7d739"
    "eecf3af4c73af8be39fbb637fdac34fea130fe962bfd8a26"
    "fb7e21f8721cf46617f05b12eb500ee5470bdf3f08d83706"
    "d02f05c82803be2102b41b01a916019e1001920b01850702"
    "7a0403",
    nullptr,
};

const char* const names[COLOUR_MAP_COUNT] = {"classic", "viridis", "inferno", "turbo", "grey"};

int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

double knot(const char* k, int i, int c) {
    const char* at = k + 6 * i + 2 * c;
    return (hex_digit(at[0]) * 16 + hex_digit(at[1])) / 255.0;
}

// The map at t in 0..1, one channel, 0..1.
double map_at(int map, double t, int c) {
    if (map == COLOUR_MAP_GREY) return t;
    double entry = t * 255.0;   // position in the published table
    int i = entry >= 252.0 ? 63 : int(entry / 4.0);
    double a = i * 4.0, b = i == 63 ? 255.0 : a + 4.0;
    double f = (entry - a) / (b - a);
    return knot(knots[map], i, c) * (1.0 - f) + knot(knots[map], i + 1, c) * f;
}

} // namespace

const char* colour_map_name(int map) { return map >= 0 && map < COLOUR_MAP_COUNT ? names[map] : ""; }

int colour_map_named(const char* name) {
    for (int m = 0; m < COLOUR_MAP_COUNT; m++)
        if (std::strcmp(name, names[m]) == 0) return m;
    return -1;
}

void colour_map_palette(int map, Palette& out) {
    out = classic_palette;
    if (map <= COLOUR_MAP_CLASSIC || map >= COLOUR_MAP_COUNT) return;
    for (int level = 0; level < MAP_LEVELS; level++)
        for (int c = 0; c < 3; c++) {
            double v = map_at(map, double(level) / (MAP_LEVELS - 1), c);
            out[size_t(MAP_FIRST_ENTRY + level)][size_t(c)] = uint8_t(v * 63.0 + 0.5);
        }
}

void show_colour_map_palette(int map) {
    Palette p;
    colour_map_palette(map, p);
    set_palette(p);
}
