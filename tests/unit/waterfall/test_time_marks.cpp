// Time marks: the interval, the rows that carry marks and their labels; a
// line's time through the moves of the history; the marks drawn by the
// scroll, the new lines and the rebuilds as a full redraw draws them.
#include <cstring>
#include <string>

#include "viewer_fixture.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"
#include "waterfall/line_times.h"
#include "waterfall/time_marks.h"
#include "viewer/viewer.h"

namespace {

constexpr int64_t S = 1000000000;
// 2024-05-01 21:07:00 UTC
constexpr int64_t T0 = int64_t{1714597620} * S;

TEST(MarkInterval, TheFirstStepThatKeepsMarksThreeTextLinesApart) {
    struct Case { double seconds_per_row; int32_t min_rows; int64_t seconds; };
    const Case cases[] = {
        {0.032, 30, 1},        // 0.96 s for 30 rows
        {0.034, 30, 2},        // 1.02 s
        {0.1, 42, 5},          // 4.2 s
        {0.2, 42, 10},
        {0.5, 42, 30},         // 21 s
        {1.0, 42, 60},
        {2.0, 42, 120},
        {10.0, 42, 600},
        {30.0, 42, 1800},
        {100.0, 42, 7200},     // 4200 s
        {1000.0, 42, 43200},   // longer than 12 h: 12 h
        {0.0, 42, 1},          // no pace known
    };
    for (const Case& c : cases)
        EXPECT_EQ(mark_interval_ns(c.seconds_per_row, c.min_rows), c.seconds * S) << c.seconds_per_row;
}

TEST(MarkFor, AMarkOnTheFirstRowAtOrAfterEachBoundary) {
    const int64_t I = 5 * S;
    struct Case {
        const char* what;
        int64_t previous, time;
        bool marked;
        int64_t boundary;
        bool new_day;
        int64_t gap;
    };
    const Case cases[] = {
        {"within one interval", T0 + S, T0 + 2 * S, false, 0, false, 0},
        {"the boundary reached exactly", T0 + 4 * S, T0 + 5 * S, true, T0 + 5 * S, false, 0},
        {"just past it", T0 + 4 * S, T0 + 5 * S + 1, true, T0 + 5 * S, false, 0},
        {"the boundary on the row before", T0 + 5 * S, T0 + 5 * S + 100, false, 0, false, 0},
        {"two boundaries: the newer names it", T0 + 4 * S, T0 + 11 * S, true, T0 + 10 * S, false, 0},
        {"more than three intervals: a gap", T0 + 4 * S, T0 + 20 * S, true, T0 + 20 * S, false, 16 * S},
        {"the first row there is", MARK_NO_ROW, T0 + 3 * S, true, T0, true, 0},
        {"midnight", int64_t{1714607999} * S, int64_t{1714608000} * S, true, int64_t{1714608000} * S,
         true, 0},
        {"the next day after a gap", int64_t{1714607000} * S, int64_t{1714608100} * S, true,
         int64_t{1714608100} * S, true, 1100 * S},
        {"time going back", T0 + 6 * S, T0 + 2 * S, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark m = mark_for(c.previous, c.time, I);
        EXPECT_EQ(m.marked, c.marked);
        if (!c.marked) continue;
        EXPECT_EQ(m.boundary_ns, c.boundary);
        EXPECT_EQ(m.new_day, c.new_day);
        EXPECT_EQ(m.gap_ns, c.gap);
    }
}

TEST(MarkLabels, TheBoundaryItselfWithTheDateWhereAsked) {
    char text[MARK_TEXT_BYTES];
    mark_label(T0 + 5 * S, false, text);
    EXPECT_STREQ(text, "21:07:05");
    mark_label(T0 + 5 * S, true, text);
    EXPECT_STREQ(text, "2024-05-01 21:07:05 UTC");
    const std::pair<int64_t, const char*> gaps[] = {
        {45 * S, "gap 45 s"}, {45 * S + S / 2, "gap 46 s"}, {312 * S, "gap 5 min 12 s"},
        {7500 * S, "gap 2 h 05 min"}, {int64_t{400} * 3600 * S, "gap 400 h 00 min"},
    };
    for (const auto& [ns, want] : gaps) {
        gap_label(ns, text);
        EXPECT_STREQ(text, want);
    }
}

// A viewer whose transform t arrived at T0 + t * 16 ms, the pace of its
// stream (N = 16 at 1000 Hz): a line of two every 32 ms, a mark a second
// (30 rows of 1 text line of 10 are 0.96 s).
struct Marks : ViewerFixture {
    void start(int width = 640, int lines = 64) {
        set_up_viewer(ViewerOptions{.width = width, .lines = lines});
        first_arrival_ns = T0;
        arrival_step_ns = 16000000;
        choices.now.time_marks = true;
    }
    // Down, with the transforms it would wait for fed first.
    void forward() {
        int32_t behind = (history.next_slot - history.view_slot) & history.slot_mask;
        int32_t avg = view.average_length;
        if (!view.live && (view.waterfall_lines >> 2) * avg >= behind) feed((avg - behind % avg) % avg);
        step_forward();
    }
    // E and R wait while live for the row being summed: it is completed first.
    void complete_row() {
        int32_t in_row = (history.next_slot - history.average_start_slot) & history.slot_mask;
        if (view.live && in_row) feed(view.average_length - in_row);
    }
    int32_t transform_of(int64_t ns) const { return int32_t((ns - first_arrival_ns) / arrival_step_ns); }

    // Every shown line's time is its newest transform's: the row holds the
    // average_length transforms that end with it.
    void expect_lines_hold_their_times(const char* when) {
        SCOPED_TRACE(when);
        int checked = 0;
        for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
            ShownLine line = shown_line(y - view.waterfall_row);
            if (!line.time_ns) continue;
            int32_t newest = transform_of(line.time_ns);
            expect_row(line.row, newest - view.average_length + 1, view.average_length);
            checked++;
        }
        EXPECT_GT(checked, 20);
    }

    // A mark's dots reach the right end of its row, over the part of the
    // picture that this stream leaves black.
    static bool mark_drawn_on(int32_t y) {
        int32_t x0 = axis.first_pixel_column + 9, x1 = axis.last_pixel_column - 1;
        return pixel_at(x0 + (x1 - x0) / 4 * 4, y) == 7;
    }

    // A mark stands exactly on the lines whose time first reaches a whole
    // multiple of the interval (a second at an average of 2).
    void expect_ticks_on_first_lines_of_seconds(const char* when) {
        SCOPED_TRACE(when);
        const int64_t every = mark_interval_ns(view.average_length * ring.seconds_per_transform,
                                               3 * text_grid.text_height);
        int ticks = 0;
        for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
            ShownLine line = shown_line(y - view.waterfall_row), older = shown_line(y - view.waterfall_row + 1);
            bool first_of_second = line.time_ns && older.time_ns && line.time_ns / every != older.time_ns / every;
            EXPECT_EQ(mark_drawn_on(y), first_of_second) << "row " << y;
            ticks += first_of_second;
        }
        EXPECT_GE(ticks, 1);
    }

    // The lines' rows between the frame columns (a scroll blackens the right
    // frame column beside the rows it clears, as the viewer always has).
    static std::vector<uint8_t> picture() {
        std::vector<uint8_t> out;
        for (int32_t y = view.waterfall_top + 1; y < view.waterfall_bottom; y++)
            for (int32_t x = axis.first_pixel_column; x < axis.last_pixel_column; x++)
                out.push_back(pixel_at(x, y));
        return out;
    }

    // What the step left is what drawing everything again gives.
    void expect_full_redraw_unchanged(const char* when) {
        SCOPED_TRACE(when);
        std::vector<uint8_t> drawn = picture();
        redraw_waterfall();
        EXPECT_TRUE(picture() == drawn);
    }
};

TEST_F(Marks, ScrollsAndNewLinesDrawWhatAFullRedrawDraws) {
    start();
    for (int step = 0; step < 6; step++) {
        feed(37 + 13 * step);   // lines, and scrolls that move them
        expect_full_redraw_unchanged(("after feeding, step " + std::to_string(step)).c_str());
    }
    expect_ticks_on_first_lines_of_seconds("live");
    expect_lines_hold_their_times("live");
}

TEST_F(Marks, LinesKeepTheirTimesAndMarksThroughUpDownEAndR) {
    start();
    feed(600);
    struct Step { const char* name; void (*run)(ViewerFixture&); };
    const Step steps[] = {
        {"up", [](ViewerFixture&) { step_back(); }},
        {"up again", [](ViewerFixture&) { step_back(); }},
        {"new transforms in the past", [](ViewerFixture& f) { f.feed(25); }},
        {"E in the past", [](ViewerFixture&) { halve_average(); }},
        {"R in the past", [](ViewerFixture&) { double_average(); double_average(); }},
        {"down", [](ViewerFixture& f) { static_cast<Marks&>(f).forward(); }},
        {"down to live", [](ViewerFixture& f) {
             f.feed(9);
             for (int i = 0; i < 4; i++) static_cast<Marks&>(f).forward();
         }},
        {"live lines", [](ViewerFixture& f) { f.feed(77); }},
        {"E live", [](ViewerFixture& f) { static_cast<Marks&>(f).complete_row(); halve_average(); }},
        {"R live", [](ViewerFixture& f) { static_cast<Marks&>(f).complete_row(); double_average(); }},
    };
    for (const Step& s : steps) {
        s.run(*this);
        expect_lines_hold_their_times(s.name);
        expect_ticks_on_first_lines_of_seconds(s.name);
        expect_full_redraw_unchanged(s.name);
    }
}

// The label names the boundary; the oldest mark wholly shown carries the date.
TEST_F(Marks, LabelsNameTheBoundaryAndTheOldestCarriesTheDate) {
    start();
    feed(300);
    std::vector<int32_t> marked;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++)
        if (mark_drawn_on(y)) marked.push_back(y);
    ASSERT_GE(marked.size(), 2u);
    const int32_t label_x = axis.first_pixel_column + 2;
    const int32_t last_row = view.waterfall_bottom - 1;
    int32_t oldest_whole = -1;
    for (int32_t y : marked)
        if (y + mark_label_rows() <= last_row) oldest_whole = y;
    ASSERT_GE(oldest_whole, 0);
    for (int32_t y : marked) {
        if (y + mark_label_rows() > last_row) continue;   // cut by the bottom
        int64_t second = shown_line(y - view.waterfall_row).time_ns / S * S;
        char want[MARK_TEXT_BYTES];
        mark_label(second, y == oldest_whole, want);
        EXPECT_TRUE(shows_text(label_x, y + 2, want)) << "row " << y << ": " << want;
    }
}

// The stream's first line carries the multiple before it; a mark so close
// above that its label would lie on that one's is left out.
TEST_F(Marks, TheFirstLinesMarkKeepsItsRoom) {
    start();
    first_arrival_ns = T0 + S - 100000000;   // 21:07:00.9: the next second after three lines
    feed(60);
    const int32_t first_line = view.waterfall_bottom - 1;
    ASSERT_EQ(shown_line(first_line - view.waterfall_row + 1).before_stream, true);
    std::vector<int32_t> marked;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++)
        if (mark_drawn_on(y)) marked.push_back(y);
    ASSERT_FALSE(marked.empty());
    EXPECT_EQ(marked.back(), first_line);
    for (size_t i = 0; i + 1 < marked.size(); i++)
        EXPECT_GE(marked.back() - marked[i], mark_label_rows()) << marked[i];
    char want[MARK_TEXT_BYTES];
    mark_label(T0, true, want);
    EXPECT_TRUE(shows_text(axis.first_pixel_column + 2, first_line + 2, want) ||
                first_line + mark_label_rows() > view.waterfall_bottom - 1);
}

// Off again, the picture is the one without marks.
TEST_F(Marks, TurnedOffTheyLeaveNothingBehind) {
    start();
    choices.now.time_marks = false;
    feed(300);
    redraw_waterfall();
    std::vector<uint8_t> without = frame();
    run_command(CMD_TOGGLE_TIME_MARKS);
    EXPECT_FALSE(frame() == without);
    run_command(CMD_TOGGLE_TIME_MARKS);
    EXPECT_TRUE(frame() == without);
}

} // namespace
