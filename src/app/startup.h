// The program: start-up, message loop and exit steps on the first thread.
#pragma once

// write_defaults: --defaults, a par_ui of default settings where none is.
int dulmo_main(bool write_defaults);
void worker_thread_body();
void mouse_thread_body();
