// Screen text: where each text goes, what it clears, the places kept for
// readouts, and the counts of the network thread and the history drawn by
// the worker.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_fixture.h"
#include "store/history.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/screen_text.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

// A viewer's screen on a width x height window: text grid, picture, boxes
// laid out, the picture's frame across the screen; nothing else drawn.
ScreenGeometry viewer_screen(int width, int height, int font_scale, int max_lines = 100000) {
    fresh_viewer();
    test_screen(width, height, font_scale);
    EXPECT_TRUE(compute_geometry(height, text_grid.text_height, max_lines));
    axis = Axis{};
    axis.first_pixel_column = 2;
    axis.last_pixel_column = width - 3;
    layout_boxes();
    std::memset(screen.frame_buffer, 0, size_t(screen.screen_total_pixels));
    return current_screen_geometry();
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const PixelRect& r, const ScreenGeometry& g) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= g.screen_width && r.y + r.height <= g.screen_height;
}

PixelRect box_rect(const ParamBox& b) { return PixelRect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1}; }

// The cells of a text line (below the grid: the rows on the screen).
PixelRect cells(const ScreenGeometry& g, int32_t line, int32_t column, int32_t count) {
    int32_t y = line * g.text_height;
    int32_t h = g.screen_height - y < g.text_height ? g.screen_height - y : g.text_height;
    return PixelRect{column * g.text_width, y, count * g.text_width, h};
}

// The picture's rows between its frame lines, across its frame.
PixelRect picture_inside(const ScreenGeometry& g) {
    return PixelRect{g.picture_left + 1, g.waterfall_top + 1, g.picture_right - g.picture_left - 1,
                     g.waterfall_bottom - g.waterfall_top - 1};
}

bool contains(const PixelRect& outer, const PixelRect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.width <= outer.x + outer.width &&
           r.y + r.height <= outer.y + outer.height;
}

struct WindowSize { int width, height, font_scale, max_lines; };

// Narrow and wide windows at every font scale, the picture as large as the
// screen allows or held short by "Max lines".
std::vector<WindowSize> windows() {
    std::vector<WindowSize> out;
    for (int scale = 1; scale <= 5; scale++)
        for (int width : {640, 800, 1024, 1280, 1920})
            for (int height : {480, 600, 768, 1024, 1200})
                for (int max_lines : {100000, 400, 200, 100}) {
                    init_font(scale);
                    int32_t th = text_grid.text_height;
                    if (height - 4 * th - 16 - scale_height(th) >= 50) out.push_back({width, height, scale, max_lines});
                }
    return out;
}

std::string describe(const WindowSize& w) {
    char s[64];
    std::snprintf(s, sizeof s, "%dx%d, font scale %d, max lines %d", w.width, w.height, w.font_scale,
                  w.max_lines);
    return s;
}

void set_forms(NoticeForms& n, std::initializer_list<const char*> forms) {
    n = NoticeForms{};
    int f = 0;
    for (const char* text : forms) std::snprintf(n.form[f++], NOTICE_TEXT, "%s", text);
}

// Shown where screen_text says: the notice's text, readable there.
bool notice_readable(NoticeId id, const char* text) {
    const NoticeSpot& s = screen_text.spots[id];
    return s.length == int32_t(std::strlen(text)) &&
           shows_text(s.column * text_grid.text_width, s.line * text_grid.text_height + 1, text);
}

bool line_blank(int32_t line, int32_t column, int32_t count) {
    for (int32_t y = line * text_grid.text_height; y < (line + 1) * text_grid.text_height; y++)
        for (int32_t x = column * text_grid.text_width; x < (column + count) * text_grid.text_width; x++)
            if (x < screen.screen_width && pixel_at(x, y) != 0) return false;
    return true;
}

// As written on the grid: glyphs one row below the top of the cell.
bool grid_shows(int32_t column, int32_t line, const char* text) {
    return shows_text(column * text_grid.text_width, line * text_grid.text_height + 1, text);
}

} // namespace

// The last line's first columns belong to the replay's waits (up to 39
// characters from column 0) and to "Network error %d" (from column 15, up
// to ten digits): notices begin one blank after the longer.
TEST(ScreenTextPlaces, NoticesBeginAfterTheLastLinesOwnTexts) {
    EXPECT_EQ(first_notice_column(), 40);
    EXPECT_GE(first_notice_column(), int32_t(std::strlen("Awaiting new powers computed from disk.")) + 1);
    EXPECT_GE(first_notice_column(), 15 + int32_t(std::strlen("Network error 2147483645")) + 1);
}

// On every window the notices keep clear of the picture, the boxes, the
// last line's own texts, the readout line, a plot below the boxes and each
// other, and their glyphs lie on the screen (where there is room for them
// at all: 40 columns may have none for a long count). Where the last line has room
// from column 40, "Overrun" stands there; from 50 columns on both notices
// are shown whole.
TEST(ScreenTextPlaces, NoticesTakeNothingElsesPlace) {
    for (const WindowSize& w : windows()) {
        SCOPED_TRACE(describe(w));
        ScreenGeometry g = viewer_screen(w.width, w.height, w.font_scale, w.max_lines);
        for (bool longest : {false, true}) {
            const char* overrun = longest ? "Overrun 2147483647" : "Overrun 3";
            SCOPED_TRACE(overrun);
            NoticeForms notices[NOTICE_COUNT];
            set_forms(notices[NOTICE_OVERRUN], {overrun, "Ovr 3"});
            set_forms(notices[NOTICE_WRITE_FAILED],
                      {"Scratch file write failed", "Scratch write failed", "Write failed"});
            set_forms(notices[NOTICE_READ_FAILED],
                      {"Scratch file read failed", "Scratch read failed", "Read failed"});
            NoticeSpot spots[NOTICE_COUNT];
            place_notices(g, notices, spots);

            ReadoutPlace readout = readout_place(g);
            PlotPlace plot = spectrum_plot_place(g);
            for (int i = 0; i < NOTICE_COUNT; i++) {
                const NoticeSpot& s = spots[i];
                // A notice not due (the baseline's here) has no place.
                if (notices[i].form[0][0] == 0) {
                    EXPECT_EQ(s.length, 0) << i;
                    continue;
                }
                // Only a screen of 40 columns may have no room left at all
                // for the first two; the third needs up to 60.
                if (s.length == 0) {
                    EXPECT_LT(g.last_column + 1, i < NOTICE_READ_FAILED ? 50 : 60) << i;
                    continue;
                }
                EXPECT_EQ(s.length, int32_t(std::strlen(notices[i].form[s.form])));
                PixelRect c = cells(g, s.line, s.column, s.length);
                EXPECT_LE(s.column + s.length - 1, g.last_column);
                EXPECT_LT(s.line * g.text_height + 1 + g.glyph_height, g.screen_height);
                EXPECT_GT(c.y, g.waterfall_bottom);
                for (int b = 0; b < BOX_COUNT; b++) EXPECT_FALSE(overlaps(c, box_rect(g.boxes[b]))) << b;
                if (s.line == g.last_line) {
                    EXPECT_GE(s.column, first_notice_column());
                }
                if (!readout.in_picture) {
                    EXPECT_NE(s.line, readout.line);
                }
                if (!plot.in_picture) {
                    EXPECT_FALSE(overlaps(c, plot.rect));
                }
            }
            const NoticeSpot& a = spots[0];
            const NoticeSpot& b = spots[1];
            if (a.line == b.line) {
                EXPECT_TRUE(a.column + a.length < b.column || b.column + b.length < a.column);
            }
            bool room = g.last_column - first_notice_column() + 1 >= int32_t(std::strlen(overrun));
            if (room) {
                EXPECT_EQ(a.line, g.last_line);
                EXPECT_EQ(a.column, first_notice_column());
            }
            if (g.last_column + 1 >= 50 && !longest) {
                EXPECT_EQ(a.form, 0);
                EXPECT_EQ(b.form, 0);
            }
        }
    }
}

// The texts that once ran into one another ("Overrun 3ile write failed"):
// both readable at once, on a wide screen and on narrow ones where the last
// line holds 50 columns.
TEST(ScreenTextDrawing, OverrunAndWriteFailureBothReadable) {
    const WindowSize cases[] = {{1280, 1024, 1, 100000}, {640, 480, 1, 100000}, {800, 600, 4, 100000},
                                {800, 600, 5, 100000}, {800, 768, 4, 100000}, {800, 600, 4, 200}};
    for (const WindowSize& w : cases) {
        SCOPED_TRACE(describe(w));
        viewer_screen(w.width, w.height, w.font_scale, w.max_lines);
        ring.overruns.store(3);
        history.write_failures = 1;
        show_due_texts();
        EXPECT_TRUE(notice_readable(NOTICE_OVERRUN, "Overrun 3"));
        EXPECT_TRUE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed"));
        EXPECT_EQ(screen_text.spots[NOTICE_OVERRUN].line, text_grid.screen_last_line);
        EXPECT_EQ(screen_text.spots[NOTICE_OVERRUN].column, 40);
        EXPECT_TRUE(line_blank(text_grid.screen_last_line, 0, 40));
    }
}

// While writes keep failing "Scratch file write failed" stays: whatever was
// drawn over it since (here the cells wiped), the next failure brings it
// back. A failed read shows "Scratch file read failed" beside it.
TEST(ScreenTextDrawing, FailureNoticesStayWhileFailuresGoOn) {
    viewer_screen(1024, 768, 1);
    history.write_failures = 1;
    show_due_texts();
    ASSERT_TRUE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed"));
    for (int round = 0; round < 3; round++) {
        const NoticeSpot s = screen_text.spots[NOTICE_WRITE_FAILED];
        fillbox(s.column * text_grid.text_width, s.line * text_grid.text_height + 1,
                s.length * text_grid.text_width - 1, text_grid.glyph_height, 0);
        ASSERT_FALSE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed"));
        history.write_failures++;
        show_due_texts();
        EXPECT_TRUE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed")) << round;
    }
    scratch_reads.failures.store(1);
    show_due_texts();
    EXPECT_TRUE(notice_readable(NOTICE_READ_FAILED, "Scratch file read failed"));
    EXPECT_TRUE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed"));
    const NoticeSpot r = screen_text.spots[NOTICE_READ_FAILED];
    fillbox(r.column * text_grid.text_width, r.line * text_grid.text_height + 1,
            r.length * text_grid.text_width - 1, text_grid.glyph_height, 0);
    scratch_reads.failures.store(2);
    show_due_texts();
    EXPECT_TRUE(notice_readable(NOTICE_READ_FAILED, "Scratch file read failed"));
}

// A count that grows moves what follows it: the old place is cleared.
TEST(ScreenTextDrawing, GrowingCountMovesTheNextNoticeAndClearsItsOldPlace) {
    viewer_screen(800, 600, 1);
    int32_t last = text_grid.screen_last_line;
    ring.overruns.store(3);
    history.write_failures = 1;
    show_due_texts();
    ASSERT_EQ(screen_text.spots[NOTICE_WRITE_FAILED].line, last);
    ASSERT_EQ(screen_text.spots[NOTICE_WRITE_FAILED].column, 50);
    ring.overruns.store(12345);
    show_due_texts();
    EXPECT_TRUE(notice_readable(NOTICE_OVERRUN, "Overrun 12345"));
    EXPECT_TRUE(notice_readable(NOTICE_WRITE_FAILED, "Scratch file write failed"));
    EXPECT_EQ(screen_text.spots[NOTICE_WRITE_FAILED].column, 54);
    EXPECT_TRUE(line_blank(last, 53, 1));
    EXPECT_TRUE(line_blank(last, 79, 21));
}

// The replay clears the whole last line when its wait ends: the network
// count it took stays away until it changes, the notices come back at once.
TEST(ScreenTextDrawing, ClearingTheLastLineKeepsTheNoticesNotTheNetworkCount) {
    viewer_screen(1024, 768, 1);
    int32_t last = text_grid.screen_last_line;
    ring.network_errors.store(5);
    ring.overruns.store(2);
    show_due_texts();
    EXPECT_TRUE(grid_shows(15, last, "Network error 3"));
    EXPECT_TRUE(notice_readable(NOTICE_OVERRUN, "Overrun 2"));

    show_awaiting_powers();
    EXPECT_TRUE(grid_shows(0, last, "Awaiting new powers computed from disk."));
    EXPECT_TRUE(notice_readable(NOTICE_OVERRUN, "Overrun 2"));
    clear_status_line();
    EXPECT_TRUE(line_blank(last, 0, 40));
    EXPECT_TRUE(notice_readable(NOTICE_OVERRUN, "Overrun 2"));
    show_due_texts();
    EXPECT_TRUE(line_blank(last, 0, 40));

    show_awaiting_average();
    EXPECT_TRUE(grid_shows(0, last, "Awaiting completed average."));
    clear_status_line();
    ring.network_errors.store(6);
    show_due_texts();
    EXPECT_TRUE(grid_shows(15, last, "Network error 4"));
    EXPECT_TRUE(line_blank(last, 0, 15));
}

// Places for later features, on a few screens: the readout goes on the
// first text line wholly below the boxes other than the last, else into a
// band at the top of the picture; the plot below it when 128 rows are
// free there, else over the oldest lines; the colour bar at the right edge
// of the picture between them.
TEST(ScreenTextPlaces, ReadoutPlotAndColourBarWhereTheScreenHasRoom) {
    {
        SCOPED_TRACE("800x600 at font scale 4, the picture as large as it goes");
        ScreenGeometry g = viewer_screen(800, 600, 4);   // boxes end at row 568, last line 28
        EXPECT_EQ(status_line(g), 28);
        ReadoutPlace r = readout_place(g);
        EXPECT_TRUE(r.in_picture);
        EXPECT_EQ(r.line, -1);
        EXPECT_EQ(r.band.y, g.waterfall_top + 1);
        EXPECT_EQ(r.band.height, 20);
        EXPECT_EQ(r.band.x, 2);       // inside the frame columns 1 and 797
        EXPECT_EQ(r.band.width, 795);
        PlotPlace p = spectrum_plot_place(g);
        EXPECT_TRUE(p.in_picture);
        EXPECT_EQ(p.rect.height, 128);
        EXPECT_EQ(p.rect.y + p.rect.height, g.waterfall_bottom);
        PixelRect bar = colour_bar_rect(g);
        EXPECT_EQ(bar.x + bar.width, g.picture_right);
        EXPECT_EQ(bar.y, r.band.y + r.band.height);
        EXPECT_EQ(bar.y + bar.height, p.rect.y);
    }
    {
        SCOPED_TRACE("1024x768 at font scale 1, 200 lines");
        ScreenGeometry g = viewer_screen(1024, 768, 1, 200);   // picture 14..206, boxes to 240
        EXPECT_EQ(status_line(g), 75);
        ReadoutPlace r = readout_place(g);
        EXPECT_FALSE(r.in_picture);
        EXPECT_EQ(r.line, 25);   // rows 250..259; line 24 begins on the boxes' last row
        EXPECT_EQ(r.band.y, 250);
        PlotPlace p = spectrum_plot_place(g);
        EXPECT_FALSE(p.in_picture);
        EXPECT_EQ(p.rect.y, 260);
        EXPECT_EQ(p.rect.y + p.rect.height, 750);   // the status line's first row
        EXPECT_EQ(p.rect.x, g.picture_left + 1);
        PixelRect bar = colour_bar_rect(g);
        EXPECT_EQ(bar.y, g.waterfall_top + 1);
        EXPECT_EQ(bar.y + bar.height, g.waterfall_bottom);
    }
    {
        SCOPED_TRACE("1024x768 at font scale 1, 600 lines: a readout line, 90 rows below it");
        ScreenGeometry g = viewer_screen(1024, 768, 1, 600);
        ReadoutPlace r = readout_place(g);
        EXPECT_FALSE(r.in_picture);
        PlotPlace p = spectrum_plot_place(g);
        EXPECT_TRUE(p.in_picture);
        EXPECT_EQ(p.rect.y + p.rect.height, g.waterfall_bottom);
        EXPECT_EQ(colour_bar_rect(g).y, g.waterfall_top + 1);
    }
}

// On every window the places keep apart: the readout, the plot, the colour
// bar, the boxes and the status line never share a pixel, and what lies in
// the picture lies between its frame lines.
TEST(ScreenTextPlaces, FeaturePlacesKeepApart) {
    for (const WindowSize& w : windows()) {
        SCOPED_TRACE(describe(w));
        ScreenGeometry g = viewer_screen(w.width, w.height, w.font_scale, w.max_lines);
        EXPECT_EQ(status_line(g), g.last_line);
        PixelRect status = cells(g, g.last_line, 0, g.last_column + 1);
        ReadoutPlace r = readout_place(g);
        PlotPlace p = spectrum_plot_place(g);
        PixelRect bar = colour_bar_rect(g);
        PixelRect picture = picture_inside(g);
        const PixelRect places[3] = {r.band, p.rect, bar};
        for (const PixelRect& place : places) {
            EXPECT_TRUE(inside(place, g));
            EXPECT_GT(place.width, 0);
            EXPECT_GT(place.height, 0);
            EXPECT_FALSE(overlaps(place, status));
            for (int b = 0; b < BOX_COUNT; b++) EXPECT_FALSE(overlaps(place, box_rect(g.boxes[b]))) << b;
        }
        EXPECT_FALSE(overlaps(r.band, p.rect));
        EXPECT_FALSE(overlaps(r.band, bar));
        EXPECT_FALSE(overlaps(p.rect, bar));
        EXPECT_TRUE(contains(picture, bar));
        if (r.in_picture) {
            EXPECT_TRUE(contains(picture, r.band));
        } else {
            EXPECT_LT(r.line, g.last_line);
            EXPECT_EQ(r.band.y, r.line * g.text_height);
            // Wholly below the boxes, and the first such line.
            for (int b = 0; b < BOX_COUNT; b++) EXPECT_GT(r.band.y, g.boxes[b].y2);
            EXPECT_LE((r.line - 1) * g.text_height, g.boxes[BOX_POL_MODE].y2);
        }
        if (p.in_picture) {
            EXPECT_TRUE(contains(picture, p.rect));
            EXPECT_EQ(p.rect.y + p.rect.height, g.waterfall_bottom);
        } else {
            EXPECT_GE(p.rect.height, int32_t(PLOT_ROWS));
            EXPECT_GT(p.rect.y, g.boxes[BOX_POL_MODE].y2);
        }
    }
}

// The network thread's counts, drawn by the worker.
using StreamTextTest = StreamTest;

TEST_F(StreamTextTest, NetworkErrorShownFromTheThirdDiscontinuity) {
    open_stream(true);
    int32_t line = text_grid.screen_last_line;
    feed(0, 0, 1);
    feed(0, 0, 1);
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 2);
    show_due_texts();
    EXPECT_FALSE(text_drawn(0, 60, line));
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 3);
    EXPECT_FALSE(text_drawn(0, 60, line));  // the network thread never draws
    show_due_texts();
    EXPECT_FALSE(text_drawn(0, 15, line));
    EXPECT_TRUE(text_drawn(15, 15, line));  // "Network error 1"
    EXPECT_TRUE(grid_shows(15, line, "Network error 1"));
    std::vector<unsigned char> before(screen.frame_buffer,
                                      screen.frame_buffer + screen.screen_total_pixels);
    feed(0, 0, 1);
    show_due_texts();
    std::vector<unsigned char> after(screen.frame_buffer,
                                     screen.frame_buffer + screen.screen_total_pixels);
    EXPECT_NE(before, after);  // "Network error 2"
    EXPECT_TRUE(grid_shows(15, line, "Network error 2"));
}

// Smallest ring: 8 slots of 2048; the eighth transform waiting is dropped.
TEST_F(StreamTextTest, RingOverrunShownAtColumn40OfTheLastLine) {
    open_stream(true, 10, 1);
    ASSERT_EQ(ring.max_fft2n, 8);
    for (int32_t k = 0, stream = 0; stream < 8 * 2048; k++, stream += 348)
        feed(static_cast<uint16_t>(k), stream % 2048, stream);
    ASSERT_EQ(ring.overruns.load(), 1);
    EXPECT_FALSE(text_drawn(40, 10, text_grid.screen_last_line));
    show_due_texts();
    EXPECT_TRUE(text_drawn(40, 10, text_grid.screen_last_line));  // "Overrun 1"
    EXPECT_TRUE(grid_shows(40, text_grid.screen_last_line, "Overrun 1"));
}

// A datagram of the wrong size is counted by the network thread and shown
// by the worker on lines 10 and 11; a shorter length leaves no digit of a
// longer one.
TEST_F(StreamTextTest, WrongSizeDatagramShownOnLines10And11ByTheWorker) {
    std::vector<uint8_t> p = make_packet(1, 0, 0, true);
    std::vector<unsigned char> blank(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    std::thread network([&] { take_datagram(p.data(), 1500); });
    network.join();
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), screen.frame_buffer));
    show_due_texts();
    EXPECT_TRUE(grid_shows(0, 10, "NET RX ERROR. Received 1500  Expected 1416"));
    EXPECT_TRUE(grid_shows(0, 11, "Incompatible Qurlan version?"));

    take_datagram(p.data(), 99);
    show_due_texts();
    EXPECT_TRUE(grid_shows(0, 10, "NET RX ERROR. Received 99  Expected 1416"));
    EXPECT_TRUE(line_blank(10, 40, 2));

    // Drawn once for each datagram: nothing new, nothing drawn.
    clear_text_lines(10, 11);
    show_due_texts();
    EXPECT_TRUE(line_blank(10, 0, 80));
    EXPECT_TRUE(line_blank(11, 0, 80));
}

// Wrong sizes met while the parameters are learned were on lines the set-up
// clears when it shows the source: they are not drawn again afterwards.
TEST_F(StreamTextTest, WrongSizesBeforeTheStreamStartsStayCleared) {
    std::vector<uint8_t> p = make_packet(1, 0, 0, true);
    take_datagram(p.data(), 100);
    receiver.sender_address[0] = 10;
    receiver.sender_address[3] = 7;
    show_stream_source();
    EXPECT_TRUE(grid_shows(0, 0, "received FFT2 data from  10.0.0.7"));
    show_due_texts();
    EXPECT_TRUE(line_blank(10, 0, 80));
    EXPECT_TRUE(line_blank(11, 0, 80));
    take_datagram(p.data(), 100);
    show_due_texts();
    EXPECT_TRUE(grid_shows(0, 10, "NET RX ERROR. Received 100  Expected 1416"));
}

TEST_F(StreamTextTest, SetUpLines) {
    std::snprintf(receiver.multicast_group, sizeof receiver.multicast_group, "239.255.0.3");
    receiver.port = 50005;
    show_listening();
    EXPECT_TRUE(grid_shows(0, 1, "Listening to network for FFT2 input"));
    EXPECT_TRUE(grid_shows(0, 2, "Group [239.255.0.3]  port [50005] "));
    receiver.bad_datagrams = 1;
    receiver.last_bad_length = 1500;
    show_first_wait_error();
    EXPECT_TRUE(grid_shows(1, 4, "NET RX ERROR 1    received 1500 expected 1416"));
    receiver.bad_datagrams = 2;
    receiver.last_bad_length = 100;
    show_first_wait_error();
    EXPECT_TRUE(grid_shows(1, 4, "NET RX ERROR 2    received 100 expected 1416"));
    EXPECT_TRUE(line_blank(4, 45, 1));
    EXPECT_TRUE(line_blank(4, 0, 1));
}
