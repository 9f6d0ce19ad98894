// Test controls of the headless window backend.
#pragma once
#include "platform/window.h"

struct RepaintRequest { int top, bottom; };

void headless_set_desktop(int width, int height);
// Queues an event for window_next_event.
void headless_push_event(const WindowEvent& event);
// Moves up to max recorded repaint requests into out; returns how many.
int headless_take_repaints(RepaintRequest* out, int max);
int headless_present_count();
// Forgets the window, its frame buffer, queued events and repaint requests.
void headless_reset();
