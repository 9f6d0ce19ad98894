// Handler of every window event, on the window thread.
#pragma once
#include "platform/window.h"

// Returns 0 when the event was consumed, 1 when default processing applies.
int window_procedure(const WindowEvent& event);
