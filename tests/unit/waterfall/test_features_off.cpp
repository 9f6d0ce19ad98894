// With the time marks, the readout and the absolute scale off (as they are
// until a key or an option turns them on) the picture is, byte for byte,
// the one the viewer drew before they existed: the frame buffer after each
// step of a session is the one recorded from that viewer.
#include <cstdint>

#include "viewer_fixture.h"
#include "waterfall/colour_maps.h"
#include "waterfall/commands.h"
#include "waterfall/lines.h"
#include "viewer/viewer.h"

namespace {

uint64_t frame_hash() {
    uint64_t h = 1469598103934665603ull;   // FNV-1a
    for (int32_t i = 0; i < screen.screen_total_pixels; i++) {
        h ^= screen.frame_buffer[i];
        h *= 1099511628211ull;
    }
    return h;
}

using FeaturesOff = ViewerFixture;

TEST_F(FeaturesOff, TheFrameBufferIsTodaysAfterEveryStep) {
    set_up_viewer(ViewerOptions{.width = 640, .lines = 64});
    struct Step {
        const char* name;
        void (*run)(ViewerFixture&);
        uint64_t expected;
    };
    const Step steps[] = {
        {"set-up", [](ViewerFixture&) {}, 0xf78acbdd0650187aull},
        {"lines", [](ViewerFixture& f) { f.feed(50); }, 0xfeead1b0a88df544ull},
        {"scrolls", [](ViewerFixture& f) { f.feed(400); }, 0x634775c007782a59ull},
        {"up", [](ViewerFixture&) { step_back(); }, 0x5eb5b63650040bf3ull},
        {"up again", [](ViewerFixture&) { step_back(); }, 0x565b1051a51f19e3ull},
        {"down", [](ViewerFixture&) { step_forward(); }, 0x5eb5b63650040bf3ull},
        {"down to live", [](ViewerFixture& f) { step_forward(); f.feed(20); step_forward(); }, 0x3a531b7a1b1270ccull},
        {"E", [](ViewerFixture&) { halve_average(); }, 0x850803214fb04ea8ull},
        {"R", [](ViewerFixture&) { double_average(); double_average(); }, 0xa3c177481c68ed67ull},
        {"colours", [](ViewerFixture&) { colour_ref_down(); colour_gain_up(); }, 0x75c06aea7c38c635ull},
        {"zoom and pan", [](ViewerFixture&) { expand_frequency(); pan_up(); }, 0x4606ba7a48d26011ull},
        {"more lines", [](ViewerFixture& f) { f.feed(333); }, 0x2a65c8d42ef70232ull},
    };
    for (const Step& s : steps) {
        s.run(*this);
        EXPECT_EQ(frame_hash(), s.expected) << s.name;
    }
}

// N and M on and off again give the picture and the palette of before; from
// one perceptual map to the next the pixels stay and the palette changes.
TEST_F(FeaturesOff, NAndMRoundTripsGiveTheSamePicture) {
    set_up_viewer(ViewerOptions{.width = 640, .lines = 64});
    feed(400);
    // As a full drawing leaves it: a scroll leaves the right frame column
    // beside the rows it cleared, which only the next full drawing mends.
    redraw_waterfall();
    const uint64_t before = frame_hash();
    run_command(CMD_TOGGLE_DB_COLOUR);
    EXPECT_NE(frame_hash(), before);
    run_command(CMD_TOGGLE_DB_COLOUR);
    EXPECT_EQ(frame_hash(), before);
    run_command(CMD_NEXT_COLOUR_MAP);   // viridis: drawn anew in its own entries
    const uint64_t mapped = frame_hash();
    EXPECT_NE(mapped, before);
    const Palette viridis = screen.palette;
    for (int map = COLOUR_MAP_INFERNO; map < COLOUR_MAP_COUNT; map++) {
        run_command(CMD_NEXT_COLOUR_MAP);
        EXPECT_EQ(frame_hash(), mapped) << colour_map_name(map);
        EXPECT_NE(screen.palette, viridis) << colour_map_name(map);
    }
    run_command(CMD_NEXT_COLOUR_MAP);   // classic again
    EXPECT_EQ(frame_hash(), before);
    EXPECT_EQ(screen.palette, classic_palette);
    finish_choices_writer();
}

} // namespace
