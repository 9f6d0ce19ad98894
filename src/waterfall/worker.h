// The waterfall worker: set-up, main loop, end path.
#pragma once
#include <cstdint>

void waterfall_worker();
// A lower-case letter as its upper-case code; other codes unchanged.
int32_t upper_case_key(int32_t code);
// Dispatches one key code (letters already upper-cased).
void dispatch_key(int32_t code);
