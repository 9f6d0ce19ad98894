// The closing thread and the Escape path.
#pragma once

void closing_thread_body();
// Run by the window procedure on Escape, or on any character once stop_flag is 1.
void stop_path();
