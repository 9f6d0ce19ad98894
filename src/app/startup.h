// The program: start-up, message loop and exit steps on the first thread.
#pragma once

int dulmo_main();
void worker_thread_body();
void mouse_thread_body();
