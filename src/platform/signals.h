// Ctrl+C and termination requests from the terminal.
#pragma once

// Installs handlers for SIGINT and SIGTERM that only record the request.
void signals_install();
// true once for each recorded request (the flag is cleared by the call).
bool signals_take_request();
