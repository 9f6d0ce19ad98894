// The frequency scale in absolute MHz (key L): labels with as many decimals
// as their spacing needs, spread as wide as the labels need, the frequency
// offset added, and the unit once at the right end.
#pragma once
#include <cstdint>
#include <string>

// Draws it over the scale's rows, already blackened. offset_mhz is added
// to every frequency.
void draw_absolute_scale(double offset_mhz);
// The decimals of MHz that labels step_hz apart need (a step of 1, 2 or 5
// times a power of ten hertz).
int32_t absolute_label_decimals(double step_hz);
// A label: the frequency (Hz) in MHz with that many decimals.
std::string absolute_label(double hz, int32_t decimals);
