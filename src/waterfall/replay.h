// Moving back and forth in time and changing the average length.
#pragma once
#include <vector>

#include "store/row_fills.h"

// Worker's: the fills of the batch being summed.
struct ReplayState {
    std::vector<RowFill> batch;
};

extern ReplayState& replay;

#include "waterfall/redraw.h"

void await_average();
void rebuild_backward();
void rebuild_forward();
// What the up and down arrows, E and R change. Each draws what must be on
// the screen while it works (the WAIT marker, the picture before a rebuild)
// and returns what is left to draw; E and R end in recompute_history.
Redraw go_back_in_time();
Redraw go_forward_in_time();
Redraw recompute_history();
Redraw halve_average_length();
Redraw double_average_length();
// The largest average length that still lets a line complete in the history.
int average_length_limit();
