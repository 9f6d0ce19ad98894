// Keyboard and mouse messages of the window as the window events the program knows.
#pragma once
#include <windows.h>

#include "platform/window.h"

// The event of one window message; false for messages that give none.
bool win32_input_event(UINT message, WPARAM wparam, LPARAM lparam, WindowEvent* event);
