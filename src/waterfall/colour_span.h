// The colours of a run of powers at once, from the coarse table.
#pragma once
#include <cstdint>
#include <cstring>

#include "waterfall/colours.h"

// out[i] = the coarse table's colour of powers[i] (what table_colour takes
// from it), COARSE_MIXED where the table has no single colour; true when
// any is COARSE_MIXED. Caller has run update_colour_table() since the last
// change of colours. Worker thread only.
bool coarse_colours(const float* powers, uint8_t* out, int32_t n);

// The first COARSE_MIXED in from .. end - 1, or null.
inline uint8_t* mixed_colour(uint8_t* from, uint8_t* end) {
    return static_cast<uint8_t*>(std::memchr(from, COARSE_MIXED, size_t(end - from)));
}
