// The waterfall worker: set-up, main loop, end path.
#pragma once
#include <cstdint>

#include "base/status.h"

void waterfall_worker();
// A lower-case letter as its upper-case code; other codes unchanged.
int32_t upper_case_key(int32_t code);
// Runs the command the table binds to a key code (letters already
// upper-cased); a code it does not bind does nothing.
void dispatch_key(int32_t code);
// Worker set-up: ok when the ring and the power rows for the discovered
// parameters fit in machine_bytes less a margin (0: unknown, not checked);
// else "Stream needs %llu MB, more than this machine has".
Status stream_fits_memory(uint64_t machine_bytes);
