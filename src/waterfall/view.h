// Picture geometry and the state of the view the worker draws.
#pragma once
#include <cstdint>

// Worker thread only.
struct View {
    int32_t waterfall_top = 0;
    int32_t waterfall_bottom = 0;
    int32_t waterfall_lines = 0;
    int32_t scroll_step = 0;
    int32_t waterfall_row = 0;    // where the next completed line goes
    int32_t frozen = 0;           // help screen shown: nothing drawn
    int32_t live = 1;             // the top follows the incoming data
    int32_t average_length = 2;   // transforms per line
    int32_t replay_start_row = 0;
    int64_t newest_line_ns = 0;   // UTC when the newest live line was drawn, 0 before
};

extern View& view;

// Rows of the frequency scale above the waterfall's top border.
int32_t scale_height(int32_t text_height);
// The picture area for a screen; false when it would hold fewer than 50 rows.
bool compute_geometry(int32_t screen_height, int32_t text_height, int32_t max_lines);
