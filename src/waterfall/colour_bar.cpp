// The dB colour bar and its labels.
#include "waterfall/colour_bar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "waterfall/colours.h"
#include "waterfall/screen_text.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

double colour_bar_step(double span, int32_t rows, int32_t min_rows) {
    static const double steps[] = {1, 2, 5, 10, 20, 50, 100};
    for (double s : steps)
        if (rows > 1 && s / span * (rows - 1) >= min_rows) return s;
    return steps[6];
}

namespace {

// Row y of the bar shows the dB value at its place; the foot is db_ref.
double db_at(const PixelRect& bar, int32_t y) {
    return colours.db_ref + double(bar.y + bar.height - 1 - y) / double(bar.height - 1) * colours.db_span;
}

int32_t row_of(const PixelRect& bar, double db) {
    return bar.y + bar.height - 1 - int32_t(std::lround((db - colours.db_ref) / colours.db_span * (bar.height - 1)));
}

// The colour of a dB value per transform under the rule now.
uint8_t colour_of_db(double db) {
    ColourRule r = colour_rule();
    return rule_colour(r, std::pow(10.0, db / 10.0) * r.transforms);
}

bool shown() { return colours.db_colour && colours.db_span > 0.0f; }

// Labels at whole multiples of the step, each centred on its row and wholly
// inside the bar's rows: use(x, y, text) for each, top row y.
template <typename Use>
void each_label(const ScreenGeometry& g, const PixelRect& bar, Use use) {
    const int32_t gh = g.glyph_height;
    const double step = colour_bar_step(colours.db_span, bar.height, 2 * g.text_height);
    const double from = std::ceil(colours.db_ref / step) * step;
    for (double db = from; db <= colours.db_ref + colours.db_span + 1e-9; db += step) {
        int32_t y = row_of(bar, db) - gh / 2;
        if (y < bar.y || y + g.text_height > bar.y + bar.height) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%.0f", db == 0.0 ? 0.0 : db);   // never "-0"
        int32_t x = bar.x - int32_t(std::strlen(text)) * g.text_width - 1;
        if (x < g.picture_left + 1) continue;
        use(x, y, text);
    }
}

} // namespace

void colour_bar_rows(int32_t first, int32_t last) {
    if (!shown()) return;
    const ScreenGeometry g = current_screen_geometry();
    const PixelRect bar = colour_bar_rect(g);
    if (bar.width <= 0 || bar.height < 2) return;
    const int32_t top = first > bar.y ? first : bar.y;
    const int32_t bottom = last < bar.y + bar.height - 1 ? last : bar.y + bar.height - 1;
    for (int32_t y = top; y <= bottom; y++) qur_hline(bar.x, y, bar.x + bar.width - 1, colour_of_db(db_at(bar, y)));
    each_label(g, bar, [&](int32_t x, int32_t y, const char* text) {
        if (y + g.text_height > first && y <= last) pixwrite(x, y, text);
    });
}

void colour_bar_after_scroll(int32_t distance) {
    if (!shown()) return;
    const ScreenGeometry g = current_screen_geometry();
    const PixelRect bar = colour_bar_rect(g);
    if (bar.width <= 0 || bar.height < 2) return;
    // Each line under a moved label is drawn again (and the bar and labels over it).
    each_label(g, bar, [&](int32_t, int32_t y, const char*) {
        restore_picture_rows(y + distance, y + distance + g.text_height - 1);
    });
    colour_bar_rows(view.waterfall_top + 1, view.waterfall_bottom - 1);
}
