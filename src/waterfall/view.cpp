// Picture geometry and the view state.
#include "waterfall/view.h"


// The picture lies between the frequency scale and the parameter boxes; its
// height is a multiple of 16 so that a scroll moves it by exactly 1/16.
int32_t scale_height(int32_t text_height) { return (text_height + 5) & ~1; }

bool compute_geometry(int32_t screen_height, int32_t text_height, int32_t max_lines) {
    int32_t bottom_limit = screen_height - 4 * text_height - 16;
    view.waterfall_top = scale_height(text_height);
    int32_t lines = bottom_limit - view.waterfall_top;
    if (lines < 50) return false;
    if (max_lines < lines) lines = max_lines;
    view.scroll_step = lines / 16;
    view.waterfall_lines = 16 * view.scroll_step;
    view.waterfall_bottom = view.waterfall_top + view.waterfall_lines;
    return true;
}

