// Number reading shared by the par_ui reader and the console dialog.
#pragma once
#include <cstdint>

// Reads a decimal number as "%d" would: optional white space, an optional
// sign, digits. 1: *value holds it; 0: no number (*value untouched);
// -1: the number does not fit in 32 bits (*value untouched).
int scan_setup_number(const char* text, int32_t* value);
