// Waterfall lines, scrolling and the full redraw.
#pragma once
#include <cstdint>

void draw_waterfall_line(int32_t row, int32_t offset);
void scroll_waterfall();
void redraw_waterfall();
