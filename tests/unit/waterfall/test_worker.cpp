// The worker's picture geometry and key dispatch.
#include <cstdio>

#include "viewer_fixture.h"
#include "waterfall/worker.h"
#include "viewer/viewer.h"

// Checks the worker's geometry arithmetic, its key folding and dispatch, and the memory check made
// before a stream is allocated. The geometry, folding and memory tests are table driven and need
// no screen. The dispatch tests use the fixture, which builds a small viewer, feeds 40 transforms
// through the ring and then compares global state before and after keys. That state is shared by
// the whole program, so a test that needs a known start calls fresh_viewer or set_up_viewer first.
TEST(Geometry, PictureAreaBetweenScaleAndBoxes) {
    struct Case { int height, text_height, max_lines; bool fits; int top, lines, step, bottom; };
    // The expected line counts are multiples of 16 and the step is a sixteenth of them: 50 rows
    // give step 3 and 48 lines, and limits of 100 and 111 both give 6 and 96.
    const Case cases[] = {
        {700, 14, 1000, true, 18, 608, 38, 626},
        {139, 14, 1000, false, 0, 0, 0, 0},    // 49 rows: too small
        {140, 14, 1000, true, 18, 48, 3, 66},  // 50 rows
        {2000, 14, 100, true, 18, 96, 6, 114},
        {2000, 14, 111, true, 18, 96, 6, 114},
        {700, 13, 1000, true, 18, 608, 38, 626},   // top always even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        fresh_viewer();
        ASSERT_EQ(compute_geometry(c.height, c.text_height, c.max_lines), c.fits);
        // A refused height has no geometry to compare.
        if (!c.fits) continue;
        EXPECT_EQ(view.waterfall_top, c.top);
        EXPECT_EQ(view.waterfall_lines, c.lines);
        EXPECT_EQ(view.scroll_step, c.step);
        EXPECT_EQ(view.waterfall_bottom, c.bottom);
    }
}

TEST(Keys, LowerCaseLettersDispatchAsUpperCase) {
    // The characters beside the letters in ASCII, '[', '`' and '{', catch a range that is one too
    // wide, and the key constants must pass through unchanged.
    const int32_t cases[][2] = {
        {'a', 'A'}, {'z', 'Z'}, {'e', 'E'}, {'A', 'A'}, {'1', '1'}, {'[', '['}, {'`', '`'},
        {'{', '{'}, {10, 10}, {228, 228}, {KEY_UP, KEY_UP}, {KEY_F1, KEY_F1}, {KEY_PAGE_UP, KEY_PAGE_UP},
    };
    for (const auto& c : cases) EXPECT_EQ(upper_case_key(c[0]), c[1]) << c[0];
}

using Dispatch = ViewerFixture;

TEST_F(Dispatch, KeysOutsideTheTableDoNothing) {
    set_up_viewer();
    feed(40);
    std::vector<uint8_t> before = frame();
    float ref = colours.colour_ref, gain = colours.colour_gain;
    double x0 = axis.X0;
    int32_t ppb = axis.pixels_per_bin, bpp = axis.bins_per_pixel, avg = view.average_length;
    // Lower-case 'a' does nothing here because dispatch_key does not fold case itself: the caller
    // applies upper_case_key first, as the next test does.
    for (int32_t code : {int32_t('X'), int32_t('a'), int32_t('1'), int32_t(10), int32_t(KEY_PAGE_UP),
                         int32_t(KEY_HOME), int32_t(KEY_SHIFT_F1), int32_t(KEY_UP)}) {
        dispatch_key(code);   // KEY_UP: too few rows yet to step back
    }
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(colours.colour_ref, ref);
    EXPECT_EQ(colours.colour_gain, gain);
    EXPECT_EQ(axis.X0, x0);
    EXPECT_EQ(axis.pixels_per_bin, ppb);
    EXPECT_EQ(axis.bins_per_pixel, bpp);
    EXPECT_EQ(view.average_length, avg);
    EXPECT_EQ(view.live, 1);
}

TEST_F(Dispatch, TableKeysReachTheirOperations) {
    set_up_viewer();
    feed(40);
    float ref = colours.colour_ref;
    dispatch_key(upper_case_key('a'));
    EXPECT_LT(colours.colour_ref, ref);
    // S undoes exactly one step of A, so the reference is back where it began, up to float
    // rounding.
    dispatch_key('S');
    EXPECT_FLOAT_EQ(colours.colour_ref, ref);

    float gain = colours.colour_gain;
    dispatch_key('D');
    EXPECT_FLOAT_EQ(colours.colour_gain, gain * 1.25f);

    dispatch_key(upper_case_key('r'));
    EXPECT_EQ(view.average_length, 4);
    dispatch_key('E');
    EXPECT_EQ(view.average_length, 2);

    int32_t ppb = axis.pixels_per_bin;
    dispatch_key(upper_case_key('w'));
    EXPECT_EQ(axis.pixels_per_bin, ppb / 2);
}

// Sizes the peer's header asks for, against machines of a few sizes.
TEST(Memory, StreamLargerThanTheMachineIsRefusedBeforeAllocating) {
    struct Case { int32_t channels, log2, window, lines; uint64_t machine_gib; bool fits; uint64_t mb; };
    // First case: 1001 rows of 2^20 bins at 20 bytes are 20020 MB, and the ring brings it to
    // 20164. That is below the 24576 MB of 24 GiB and still refused, so the limit lies under the
    // machine's full size.
    const Case cases[] = {
        {2, 20, 2, 500, 24, false, 20164},   // 1001 rows of 2^20 bins, five floats each, and the ring
        {2, 20, 2, 500, 32, true, 0},
        {1, 20, 2, 500, 24, true, 0},        // 4 GB of rows
        {1, 10, 1000000000, 50, 1, false, 1025},  // a 1 GiB ring
        {1, 10, 1000000000, 50, 24, true, 0},
        {1, 10, 2, 500, 0, true, 0},         // memory unknown: not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.log2 << " " << c.window << " "
                                        << c.machine_gib);
        fresh_viewer();
        receiver.channels = c.channels;
        receiver.float_samples = 1;
        receiver.fft2_log2 = c.log2;
        receiver.sample_rate = 48000;
        receiver.window_parameter = c.window;
        view.waterfall_lines = c.lines;
        // The shift turns GiB into bytes; 0 stays 0, which stands for an unknown size.
        Status s = stream_fits_memory(c.machine_gib << 30);
        EXPECT_EQ(s.ok, c.fits);
        // Holds for accepted streams too: the check only computes and leaves allocation to others.
        EXPECT_EQ(ring.fft2_float, nullptr);
        if (c.fits) {
            EXPECT_STREQ(s.message, "");
        } else {
            char want[96];
            std::snprintf(want, sizeof want, "Stream needs %llu MB, more than this machine has",
                          static_cast<unsigned long long>(c.mb));
            EXPECT_STREQ(s.message, want);
        }
    }
    // Leaves none of the huge stream sizes in the globals for a later test.
    fresh_viewer();
}
