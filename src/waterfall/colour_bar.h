// The colour bar of the dB colours: the levels from the dB reference at its
// foot to the reference plus the span at its head, with dB labels beside it,
// at colour_bar_rect. Drawn over the lines, through the overlay hooks, only
// while the colours are in dB. Worker thread only.
#pragma once
#include <cstdint>

// The bar's part on rows first .. last and the labels that reach into them.
void colour_bar_rows(int32_t first, int32_t last);
// After the lines moved down by distance rows, the bar and its labels moved
// with them: the lines under the moved labels are drawn again, and the bar.
void colour_bar_after_scroll(int32_t distance);
// The dB labels' spacing: the first of 1, 2, 5, 10, 20, 50, 100 dB that
// keeps labels min_rows apart on a bar of rows for span dB.
double colour_bar_step(double span, int32_t rows, int32_t min_rows);
