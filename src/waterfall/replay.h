// Moving back and forth in time and changing the average length.
#pragma once

#include "waterfall/redraw.h"

void await_average();
void rebuild_backward();
void rebuild_forward();
// The commands' work, each returning what is left to draw: step_back,
// step_forward, halve_average and double_average with what recompute_history
// leaves of them. Each draws what must be seen while it works.
Redraw go_back_in_time();
Redraw go_forward_in_time();
Redraw recompute_history();
Redraw halve_average_length();
Redraw double_average_length();
// The largest average length that still lets a line complete in the history.
int average_length_limit();
