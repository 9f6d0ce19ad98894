// The worker's picture geometry and key dispatch.
#include "viewer_fixture.h"
#include "waterfall/worker.h"

TEST(Geometry, PictureAreaBetweenScaleAndBoxes) {
    struct Case { int height, text_height, max_lines; bool fits; int top, lines, step, bottom; };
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
        reset_view();
        ASSERT_EQ(compute_geometry(c.height, c.text_height, c.max_lines), c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(view.waterfall_top, c.top);
        EXPECT_EQ(view.waterfall_lines, c.lines);
        EXPECT_EQ(view.scroll_step, c.step);
        EXPECT_EQ(view.waterfall_bottom, c.bottom);
    }
}

TEST(Keys, LowerCaseLettersDispatchAsUpperCase) {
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
