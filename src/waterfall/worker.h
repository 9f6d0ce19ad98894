// The waterfall worker: set-up, main loop, end path.
#pragma once
#include <cstdint>

void waterfall_worker();
// Dispatches one key code (letters already upper-cased).
void dispatch_key(int32_t code);
