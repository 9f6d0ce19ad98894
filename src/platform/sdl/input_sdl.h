// SDL's keyboard, text and mouse events as the window events the program knows.
#pragma once
#include <SDL.h>

#include "platform/window.h"

// Window thread: what one key press leaves for the text event after it.
struct SdlInput {
    bool drop_text = false;   // the key-down before it gave no text
};

// One text event holds at most 31 characters.
constexpr int sdl_input_max_events = 32;

// The window events of one SDL event into out, in order; returns how many.
// Events that are not keyboard, text or mouse input give none.
int sdl_input_events(const SDL_Event& e, SdlInput* input, WindowEvent* out);
