// Moving back and forth in time and changing the average length.
#pragma once
#include <vector>

#include "store/row_fills.h"

// Worker's: the fills of the batch being summed.
struct ReplayState {
    std::vector<RowFill> batch;
};

extern ReplayState& replay;

void await_average();
void rebuild_backward();
void rebuild_forward();
void step_back();
void step_forward();
void recompute_history();
void halve_average();
void double_average();
// The largest average length that still lets a line complete in the history.
int average_length_limit();
