// The frequency axis: which bins are shown where, zoom, pan and the scale.
#pragma once
#include <cstdint>

// Worker thread only.
struct Axis {
    double X0 = 0.0;          // MHz, display centre
    double bin_width = 0.0;   // Hz
    int32_t pixels_per_bin = 1;
    int32_t bins_per_pixel = 1;
    double dX = 0.0;          // Hz per pixel
    int32_t half_bins = 0;
    int32_t half_width = 0;
    int32_t first_bin = 0;
    int32_t end_bin = 0;
    int32_t first_pixel_column = 0;
    int32_t last_pixel_column = 0;
    int32_t waterfall_width = 0;
    // X0 in bins from the centre it was laid out at, and the centre and X0
    // of that layout: the pan moves X0 in bins, since X0 in MHz cannot hold
    // the offset at every centre.
    int32_t offset_bins = 0;
    double placed_centre = 0.0;
    double placed_x0 = 0.0;
    // Where the picture lies across the frame buffer: from column
    // picture_left, picture_width columns; 0 for the whole screen width.
    int32_t picture_left = 0;
    int32_t picture_width = 0;
};

extern Axis& axis;

// First zoom state from the screen width and N.
void init_zoom(int32_t screen_width, int32_t bins);
// The axis from X0 and the zoom state; update_frequency_axis also draws the scale.
void compute_frequency_axis();
void update_frequency_axis();
void draw_frequency_scale();
// Rounds x up to 2, 5 or 10 times a power of ten; returns the leading digit.
int choose_scale_step(double& x);
void draw_scale_marks(int32_t left, int32_t right, int32_t top, int digit,
                      double step, double value, double x, double spacing);
// Pan and zoom change the axis alone; the commands draw what they changed.
// X0 by a quarter of the span: up for direction 1, down for -1.
void pan_axis(int32_t direction);
// Twice the pixels per bin, or half the bins per pixel; false at the bound,
// where nothing changes.
bool expand_axis();
// The other way.
bool contract_axis();
