// The flat baseline: a sloped noise floor taken by B is drawn flat at its
// level, in the lines and the readout; each polarization mode has its own;
// a retune or another N clears it with a notice; par_baseline reads back
// exactly and is refused for another stream; B twice draws what was drawn.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "viewer_fixture.h"
#include "waterfall/baseline.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"
#include "waterfall/line_times.h"
#include "waterfall/readout.h"
#include "waterfall/screen_text.h"

namespace {

constexpr double FLOOR = 2e6;   // mean power per bin and transform

// N = 16 bins; the floor rises 6 dB from bin 0 to bin 15.
double slope(int32_t k) { return std::pow(10.0, (double(k) / 15.0 - 0.5) * 0.6); }

struct BaselineTest : ViewerFixture {
    std::mt19937 random{7};

    void start() {
        set_up_viewer(ViewerOptions{.width = 640, .lines = 64});
        colours.colour_ref = 5.80103f;
    }

    // Transforms of the sloped floor, each bin's power off by up to +-spread.
    void feed_floor(int count, double spread) {
        std::uniform_real_distribution<double> wobble(1.0 - spread, 1.0 + spread);
        for (int i = 0; i < count; i++) {
            int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
            float* values = ring.fft2_float + position;
            for (int32_t k = 0; k < ring.fft2_size; k++) {
                values[2 * k] = float(std::sqrt(FLOOR * slope(k) * wobble(random)));
                values[2 * k + 1] = 0.0f;
            }
            ring.fft2_write_position.store((position + ring.transform_values) & ring.fft2_ring_mask,
                                           std::memory_order_release);
            intake_transforms();
        }
    }

    // The dB per transform the readout gives for line d at bin k.
    static double readout_db(int32_t d, int32_t k, std::string* unit = nullptr) {
        int32_t x = axis.first_pixel_column + (k - axis.first_bin) * axis.pixels_per_bin;
        std::string text = cursor_text(x, view.waterfall_row + d);
        EXPECT_NE(text.find(" dB"), std::string::npos) << text << " at bin " << k;
        size_t at = text.rfind("  ");
        size_t db = text.find(" dB", at);
        if (unit) *unit = text.substr(db + 1);
        return std::strtod(text.c_str() + at + 2, nullptr);
    }

    // Colours of the picture's columns on row y.
    static std::vector<uint8_t> row_colours(int32_t y) {
        std::vector<uint8_t> out;
        for (int32_t x = axis.first_pixel_column; x < axis.last_pixel_column; x++) out.push_back(pixel_at(x, y));
        return out;
    }
};

TEST_F(BaselineTest, BFlattensASlopedFloorAtItsLevelInTheLinesAndTheReadout) {
    start();
    feed_floor(80, 0.0);
    const int32_t shown = view.waterfall_bottom - 1 - view.waterfall_row;
    ASSERT_GT(shown, 10);
    const int32_t y = view.waterfall_row + 3;
    // Before: the slope shows, 6 dB across.
    EXPECT_NEAR(readout_db(3, 14) - readout_db(3, 1), 6.0 * 13 / 15, 0.05);
    std::vector<uint8_t> before = row_colours(y);
    EXPECT_NE(before.front(), before.back());

    run_command(CMD_TOGGLE_BASELINE);
    ASSERT_NE(baseline_divisors(1, power_rows.pol_mode, 16), nullptr);
    // The shape has mean 1 over the band: the floor stays at its mean level.
    double mean_slope = 0;
    for (int32_t k = 0; k < 16; k++) mean_slope += slope(k) / 16;
    const double level = 10 * std::log10(FLOOR * mean_slope);
    for (int32_t k = 1; k < 15; k++) {
        std::string unit;
        EXPECT_NEAR(readout_db(3, k, &unit), level, 0.06) << k;
        EXPECT_EQ(unit, "dB over baseline");
    }
    std::vector<uint8_t> after = row_colours(y);
    EXPECT_EQ(std::count(after.begin(), after.end(), after.front()), std::ptrdiff_t(after.size()));

    // E and R, zoom and pan keep it; new lines come flat too.
    run_command(CMD_DOUBLE_AVERAGE);
    run_command(CMD_CONTRACT_FREQUENCY);
    feed_floor(20, 0.0);
    ASSERT_NE(baseline_divisors(1, power_rows.pol_mode, 16), nullptr);
    for (int32_t k = axis.first_bin + 1; k < 15; k++) EXPECT_NEAR(readout_db(1, k), level, 0.06) << k;
}

TEST_F(BaselineTest, ANoisyFloorComesWithinADecibelAcrossTheBand) {
    start();
    feed_floor(128, 0.3);
    run_command(CMD_TOGGLE_BASELINE);
    feed_floor(80, 0.3);
    // Each bin's mean over 40 lines taken after B.
    double low = 1e9, high = -1e9;
    for (int32_t k = 1; k < 15; k++) {
        double db = 0;
        for (int32_t d = 1; d <= 40; d++) db += readout_db(d, k) / 40;
        low = std::min(low, db);
        high = std::max(high, db);
    }
    EXPECT_LT(high - low, 1.0);
}

TEST_F(BaselineTest, BAgainClearsItAndDrawsWhatWasDrawnBefore) {
    start();
    feed_floor(80, 0.3);
    const std::vector<uint8_t> before = frame();
    run_command(CMD_TOGGLE_BASELINE);
    EXPECT_NE(frame(), before);
    run_command(CMD_TOGGLE_BASELINE);
    EXPECT_EQ(baseline_divisors(1, power_rows.pol_mode, 16), nullptr);
    EXPECT_EQ(frame(), before);
}

// Two channels: a shape per mode, B in one mode leaves the others alone.
TEST_F(BaselineTest, EachModeHasItsOwn) {
    start();
    free_power_rows();
    ASSERT_TRUE(allocate_power_rows(2 * 64 + 1, 16, 2, 1));
    receiver.channels = 2;
    view.waterfall_row = view.waterfall_bottom - 1 - 20;
    power_rows.power_write_position = 20 * 16;
    // TOTAL rises with k, C LEFT falls.
    for (int32_t r = 0; r < 20; r++)
        for (int32_t k = 0; k < 16; k++) {
            float* v = power_rows.xypowers + size_t(r * 16 + k) * 5;
            v[TOTAL_POWER] = float(2 * FLOOR * slope(k));
            v[CIRCULAR_POWER] = float(2 * FLOOR / slope(k));
        }
    power_rows.pol_mode = 8;   // TOTAL
    run_command(CMD_TOGGLE_BASELINE);
    const float* total = baseline_divisors(2, 8, 16);
    ASSERT_NE(total, nullptr);
    EXPECT_LT(total[0], total[15]);
    power_rows.pol_mode = 6;   // C LEFT: none of its own yet
    EXPECT_EQ(baseline_divisors(2, 6, 16), nullptr);
    EXPECT_EQ(line_settings().baseline, nullptr);
    run_command(CMD_TOGGLE_BASELINE);
    const float* left = baseline_divisors(2, 6, 16);
    ASSERT_NE(left, nullptr);
    EXPECT_GT(left[0], left[15]);
    // B in C LEFT again: only its own goes.
    run_command(CMD_TOGGLE_BASELINE);
    EXPECT_EQ(baseline_divisors(2, 6, 16), nullptr);
    EXPECT_EQ(baseline_divisors(2, 8, 16), total);
    EXPECT_TRUE(choices.now.baseline);
    power_rows.pol_mode = 8;
    run_command(CMD_TOGGLE_BASELINE);
    EXPECT_FALSE(choices.now.baseline);
}

// A retune or another N clears every mode's shape, and the status line says why.
TEST_F(BaselineTest, ARetuneOrAnotherNClearsItWithANotice) {
    struct Case {
        int32_t bins;
        double centre;
        const char* notice;
    };
    const Case cases[] = {{16, 100.0, nullptr},
                          {16, 100.001, "Baseline cleared: retuned"},
                          {32, 100.0, "Baseline cleared: N changed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice ? c.notice : "the same stream");
        start();
        feed_floor(40, 0.0);
        run_command(CMD_TOGGLE_BASELINE);
        ASSERT_NE(baseline_divisors(1, power_rows.pol_mode, 16), nullptr);
        EXPECT_EQ(baseline_follow_stream(c.bins, c.centre), c.notice != nullptr);
        NoticeForms notices[NOTICE_COUNT];
        current_notices(notices);
        EXPECT_EQ(std::string(notices[NOTICE_BASELINE].form[0]), c.notice ? c.notice : "");
        EXPECT_EQ(baseline_divisors(1, power_rows.pol_mode, 16) == nullptr, c.notice != nullptr);
        if (!c.notice) continue;
        // Placed on the screen, and gone with the next B.
        NoticeSpot spots[NOTICE_COUNT];
        place_notices(current_screen_geometry(), notices, spots);
        EXPECT_GT(spots[NOTICE_BASELINE].length, 0);
        run_command(CMD_TOGGLE_BASELINE);
        current_notices(notices);
        EXPECT_EQ(notices[NOTICE_BASELINE].form[0][0], 0);
    }
}

TEST_F(BaselineTest, TheFileReadsBackExactlyAndOnlyForTheSameStream) {
    start();
    feed_floor(60, 0.4);
    run_command(CMD_TOGGLE_BASELINE);
    finish_choices_writer();
    const std::vector<float> taken = baseline.shapes[0];
    ASSERT_EQ(taken.size(), 16u);
    std::ifstream file(BASELINE_FILE);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(std::ifstream(std::string(BASELINE_FILE) + ".new").good());
    std::ifstream view_file(CHOICES_FILE);
    std::stringstream choices_text_read;
    choices_text_read << view_file.rdbuf();
    EXPECT_NE(choices_text_read.str().find("baseline = on\n"), std::string::npos);

    struct Case {
        int32_t bins, channels;
        double centre;
        bool used;
    };
    const Case cases[] = {{16, 1, 100.0, true}, {32, 1, 100.0, false}, {16, 2, 100.0, false},
                          {16, 1, 100.0000001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bins << " bins, " << c.channels << " channels, " << c.centre);
        baseline = Baseline{};
        load_baseline(c.bins, c.channels, c.centre);
        EXPECT_EQ(baseline.shapes[0] == taken, c.used);
        EXPECT_EQ(baseline.gone == BASELINE_NOT_SAVED_HERE, !c.used);
        for (int m = 1; m < BASELINE_SLOTS; m++) EXPECT_TRUE(baseline.shapes[m].empty());
    }

    // Texts that are not a baseline are refused whole.
    const std::string good = text.str();
    const std::string bad[] = {"", "bins = 16\nchannels = 1\n", "bins = 16\nchannels = 3\ncentre = 100\n",
                               good + "mode = 9\n", good.substr(0, good.rfind('\n', good.size() - 2) + 1),
                               good + "mode = 2\n1\n", good.substr(0, good.rfind("\n", good.size() - 2) + 1) + "-1\n"};
    for (const std::string& t : bad) {
        Baseline b;
        std::string why;
        EXPECT_FALSE(parse_baseline(t.data(), t.size(), &b, &why)) << t.substr(0, 60);
        EXPECT_FALSE(why.empty());
    }
    Baseline back;
    std::string why;
    ASSERT_TRUE(parse_baseline(good.data(), good.size(), &back, &why)) << why;
    EXPECT_EQ(back.shapes[0], taken);
    EXPECT_EQ(baseline_text(back), good);
}

// A band without power gives no shape; bins without power are left alone.
TEST(BaselineShape, NormalisedToMeanOneOverTheBinsWithPower) {
    std::vector<float> shape;
    const double none[4] = {0, 0, -1, NAN};
    EXPECT_FALSE(baseline_shape(none, 4, &shape));
    const double some[4] = {1, 3, 0, -2};
    ASSERT_TRUE(baseline_shape(some, 4, &shape));
    EXPECT_EQ(shape, (std::vector<float>{0.5f, 1.5f, 1.0f, 1.0f}));
}

} // namespace
