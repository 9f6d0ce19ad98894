// Test controls of the headless window backend.
#pragma once
#include <cstdint>

#include "platform/window.h"

struct RepaintRequest { int top, bottom; };

void headless_set_desktop(int width, int height);
// Queues an event for window_next_event.
void headless_push_event(const WindowEvent& event);
// Moves up to max recorded repaint requests into out; returns how many.
int headless_take_repaints(RepaintRequest* out, int max);
int headless_present_count();
// The colour table the last present showed the picture through.
void headless_colour_table(uint8_t out[256][4]);
// Forgets the window, its frame buffer, queued events and repaint requests.
void headless_reset();
