// The program: start-up, message loop and exit steps on the first thread.
#pragma once

#include "waterfall/choices.h"

// write_defaults: --defaults, a par_ui of default settings where none is.
// The view options of this run override what par_view holds.
int dulmo_main(bool write_defaults, const ChoiceOverrides& run = ChoiceOverrides{});
void worker_thread_body();
void mouse_thread_body();
