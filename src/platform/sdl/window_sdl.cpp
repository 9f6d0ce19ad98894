// The window on SDL2: SDL events become the window events the procedure
// knows, and the 8-bit frame buffer is painted through its colour table.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/repaint_band.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "platform/sdl/input_sdl.h"

namespace {

// Window thread, but alive and pending, which any thread that draws may touch.
struct SdlWindow {
    bool video_up = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The window's own surface where the system gives one of 32-bit pixels:
    // the band is converted straight into it and only that band is shown,
    // with no clear and no copy of the whole picture. Else the texture.
    SDL_Surface* surface = nullptr;
    bool surface_stale = false;          // the window changed size
    uint32_t surface_colours[256] = {};
    BandPair shown_band;                 // converted, not yet shown
    bool show_whole = false;             // the whole window is to be shown
    SDL_Cursor* cursor = nullptr;
    uint8_t* frame_buffer = nullptr;
    uint32_t* pixels = nullptr;          // ARGB copy of the shown rows
    uint32_t colours[256] = {};
    uint32_t pending_colours[256] = {};  // set under the screen lock, taken by the present
    bool colours_pending = false;
    int width = 0, rows = 0, shown_rows = 0;
    uint32_t repaint_event = 0;
    std::atomic<bool> alive{false};      // a repaint request may wake the window thread
    PendingBands pending;
    BandPair paint_band;                 // window thread: rows still to convert
    bool quit = false;
    bool present_due = false;            // texture updated, not yet shown
    bool vsync = false;                  // the renderer's present waits for the display
    uint64_t frame_us = 16667;           // one frame of the display
    uint64_t last_frame_us = 0;          // when the last present began
    void (*present_hook)() = nullptr;
    SdlInput input;
    // One SDL event's window events, taken before the next SDL event.
    WindowEvent queued[sdl_input_max_events];
    int queued_count = 0, queued_next = 0;
};

SdlWindow sdl;

// The caller reports the failure on the console; SDL's reason goes to stderr.
bool sdl_failed() {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return false;
}

// One attempt; false when SDL found no display it can show a window on.
bool try_video() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_failed();
    // Without a display SDL falls back to drivers that show nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "SDL: no display to show the window on\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

// A display server that is just restarting (an X server resets when its last
// client leaves) refuses connections for a moment: try a few times.
bool start_video() {
    if (sdl.video_up) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (int attempt = 0; attempt < 5 && !sdl.video_up; attempt++) {
        if (attempt > 0) SDL_Delay(200);
        sdl.video_up = try_video();
    }
    return sdl.video_up;
}

void queue_event(const WindowEvent& event) {
    if (sdl.queued_count < sdl_input_max_events) sdl.queued[sdl.queued_count++] = event;
}

void queue_kind(WindowEventKind kind) {
    WindowEvent event;
    event.kind = kind;
    queue_event(event);
}

void queue_paint_all() {
    sdl.paint_band = whole_band(sdl.shown_rows);
    if (sdl.surface) sdl.show_whole = true;   // the margin too
    queue_kind(EVENT_PAINT);
}

void queue_pending_paint() {
    BandPair taken = take_pending(sdl.pending);
    for (uint64_t band : taken.band) add_band(sdl.paint_band, band, sdl.shown_rows);
    if (!pair_empty(sdl.paint_band)) queue_kind(EVENT_PAINT);
}

void translate(const SDL_Event& e) {
    if (e.type == sdl.repaint_event) return;  // only wakes the loop
    switch (e.type) {
    case SDL_QUIT:
        queue_kind(EVENT_DESTROY);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // The window goes away at once, as a destroyed one does.
            SDL_HideWindow(sdl.window);
            queue_kind(EVENT_DESTROY);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            sdl.surface_stale = true;
            queue_kind(EVENT_SIZE);
            queue_paint_all();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            queue_paint_all();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            queue_kind(EVENT_MOUSE_LEAVE);
            break;
        default:
            break;
        }
        break;
    default: {
        WindowEvent events[sdl_input_max_events];
        int count = sdl_input_events(e, &sdl.input, events);
        for (int i = 0; i < count; i++) queue_event(events[i]);
        break;
    }
    }
}

// The picture at (0, 0), unscaled; the rest of the window black.
void present_texture() {
    if (!sdl.present_due) return;
    sdl.present_due = false;
    if (sdl.surface) {
        if (sdl.show_whole) {
            SDL_UpdateWindowSurface(sdl.window);
        } else if (!pair_empty(sdl.shown_band)) {
            SDL_Rect bands[2];
            int count = 0;
            for (uint64_t b : sdl.shown_band.band)
                if (!band_empty(b)) bands[count++] = SDL_Rect{0, band_top(b), sdl.surface->w, band_bottom(b) - band_top(b)};
            SDL_UpdateWindowSurfaceRects(sdl.window, bands, count);
        }
        sdl.show_whole = false;
        sdl.shown_band = BandPair{};
        return;
    }
    if (!sdl.renderer) return;
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_Rect whole{0, 0, sdl.width, sdl.shown_rows};
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &whole);
    SDL_RenderPresent(sdl.renderer);
}

uint64_t now_us() {
    return SDL_GetPerformanceCounter() * 1000000 / SDL_GetPerformanceFrequency();
}

// The display's frame, where it tells its refresh rate; else 60 Hz.
void learn_frame() {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(sdl.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 20)
        sdl.frame_us = 1000000 / static_cast<uint64_t>(mode.refresh_rate);
}

// The window's surface when its pixels are 32-bit words: black, the colour
// table in its format, everything to be painted and shown.
bool take_window_surface() {
    sdl.surface_stale = false;
    // The system's own framebuffer (shared memory with X11), not one drawn
    // through OpenGL: with software GL that would cost as much as before.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.surface = SDL_GetWindowSurface(sdl.window);
    if (!sdl.surface || sdl.surface->format->BytesPerPixel != 4 || SDL_MUSTLOCK(sdl.surface)) {
        sdl.surface = nullptr;
        return false;
    }
    for (int i = 0; i < 256; i++)
        sdl.surface_colours[i] = SDL_MapRGB(sdl.surface->format, uint8_t(sdl.colours[i] >> 16),
                                            uint8_t(sdl.colours[i] >> 8), uint8_t(sdl.colours[i]));
    SDL_FillRect(sdl.surface, nullptr, SDL_MapRGB(sdl.surface->format, 0, 0, 0));
    sdl.paint_band = whole_band(sdl.shown_rows);
    sdl.show_whole = true;
    return true;
}

// Converts rows top .. bottom - 1 into the window surface, as far as it reaches.
void paint_surface(int top, int bottom) {
    if (sdl.surface_stale && !take_window_surface()) return;
    if (sdl.show_whole) {
        top = 0;
        bottom = sdl.shown_rows;
    }
    SDL_Surface* f = sdl.surface;
    if (bottom > f->h) bottom = f->h;
    int width = sdl.width < f->w ? sdl.width : f->w;
    for (int y = top; y < bottom; y++) {
        const uint8_t* from = sdl.frame_buffer + static_cast<size_t>(sdl.rows - 1 - y) * sdl.width;
        uint32_t* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(f->pixels) + static_cast<size_t>(y) * f->pitch);
        for (int x = 0; x < width; x++) to[x] = sdl.surface_colours[from[x]];
    }
    if (bottom > top) add_band(sdl.shown_band, pack_band(top, bottom), sdl.shown_rows);
}

} // namespace

// A colour table entry (blue, green, red, 0) as an opaque ARGB word.
static uint32_t argb(const uint8_t entry[4]) {
    return 0xff000000u | static_cast<uint32_t>(entry[2]) << 16 | static_cast<uint32_t>(entry[1]) << 8 | entry[0];
}

bool window_desktop_size(int* width, int* height) {
    if (!start_video()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return sdl_failed();
    *width = mode.w;
    *height = mode.h;
    return true;
}

bool window_create(const char* title, int window_width, int window_height,
                   int fb_width, int fb_rows, int fb_shown_rows,
                   const uint8_t colour_table[256][4]) {
    if (fb_width <= 0 || fb_shown_rows <= 0 || fb_rows < fb_shown_rows) return false;
    if (!start_video()) return false;
    sdl.width = fb_width;
    sdl.rows = fb_rows;
    sdl.shown_rows = fb_shown_rows;
    for (int i = 0; i < 256; i++) sdl.colours[i] = argb(colour_table[i]);
    size_t count = static_cast<size_t>(fb_width) * static_cast<size_t>(fb_rows);
    sdl.frame_buffer = static_cast<uint8_t*>(std::calloc(count, 1));
    if (!sdl.frame_buffer) return false;

    sdl.repaint_event = SDL_RegisterEvents(1);
    if (sdl.repaint_event == static_cast<uint32_t>(-1)) return sdl_failed();
    sdl.window = SDL_CreateWindow(title, 0, 0, window_width, window_height,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!sdl.window) return sdl_failed();
    if (!take_window_surface()) {
        // The texture's ARGB copy of the shown rows.
        sdl.pixels = static_cast<uint32_t*>(
            std::calloc(static_cast<size_t>(fb_width) * static_cast<size_t>(fb_shown_rows), sizeof(uint32_t)));
        if (!sdl.pixels) return false;
        for (size_t i = 0; i < static_cast<size_t>(fb_width) * static_cast<size_t>(fb_shown_rows); i++)
            sdl.pixels[i] = sdl.colours[0];
        // Presents that wait for the display where the renderer can.
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
        if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
        if (!sdl.renderer) return sdl_failed();
        SDL_RendererInfo info;
        sdl.vsync = SDL_GetRendererInfo(sdl.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, fb_width, fb_shown_rows);
        if (!sdl.texture) return sdl_failed();
    }
    learn_frame();
    sdl.cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (sdl.cursor) SDL_SetCursor(sdl.cursor);
    SDL_StartTextInput();
    sdl.paint_band = whole_band(fb_shown_rows);
    sdl.alive.store(true, std::memory_order_release);
    return true;
}

uint8_t* window_frame_buffer() { return sdl.frame_buffer; }

// Wakes at least every 50 ms to pick up a termination request, which reads
// as Escape. Repaint requests merge into one band, painted and shown at once
// when the last present is a frame old, else when it will be: a new line is
// on the screen by the next frame, and a stream of them costs one present
// per frame. A renderer with vsync paces itself: its present waits for the
// display. An idle window presents nothing.
bool window_next_event(WindowEvent* event) {
    for (;;) {
        if (sdl.quit) return false;
        if (sdl.queued_next < sdl.queued_count) {
            *event = sdl.queued[sdl.queued_next++];
            if (sdl.queued_next == sdl.queued_count) sdl.queued_next = sdl.queued_count = 0;
            return true;
        }
        if (signals_take_request()) {
            *event = WindowEvent{};
            event->kind = EVENT_CHAR;
            event->character = 27;
            return true;
        }
        bool waiting = pending_waiting(sdl.pending);
        uint64_t since = now_us() - sdl.last_frame_us;
        bool frame_over = sdl.vsync || since >= sdl.frame_us;
        if (frame_over && sdl.present_due) {
            sdl.last_frame_us = now_us();
            present_texture();
            if (sdl.present_hook) sdl.present_hook();
            continue;
        }
        if (frame_over && waiting) {
            queue_pending_paint();
            continue;
        }
        int timeout = 50;
        if ((sdl.present_due || waiting) && !frame_over)
            timeout = static_cast<int>((sdl.frame_us - since + 999) / 1000);
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout)) translate(e);
    }
}

void window_post_quit() { sdl.quit = true; }

// A new colour table: every colour of the window is converted anew.
static void take_pending_colours() {
    sdl.colours_pending = false;
    std::memcpy(sdl.colours, sdl.pending_colours, sizeof sdl.colours);
    if (sdl.surface)
        for (int i = 0; i < 256; i++)
            sdl.surface_colours[i] = SDL_MapRGB(sdl.surface->format, uint8_t(sdl.colours[i] >> 16),
                                                uint8_t(sdl.colours[i] >> 8), uint8_t(sdl.colours[i]));
}

// Converts the band to paint into the texture. Showing it waits for the
// next window_next_event, outside the caller's screen lock.
WindowRows window_present() {
    WindowRows painted{0, 0};
    if (!sdl.renderer && !sdl.surface) return painted;
    if (sdl.colours_pending) take_pending_colours();
    BandPair bands = sdl.paint_band;
    sdl.paint_band = BandPair{};
    if (sdl.surface && sdl.surface_stale) bands = whole_band(sdl.shown_rows);
    for (uint64_t b : bands.band) {
        int top = band_top(b), bottom = band_bottom(b);
        if (band_empty(b)) continue;
        if (top < 0) top = 0;
        if (bottom > sdl.shown_rows) bottom = sdl.shown_rows;
        if (bottom > top) {
            if (painted.bottom <= painted.top) painted = WindowRows{top, bottom};
            if (top < painted.top) painted.top = top;
            if (bottom > painted.bottom) painted.bottom = bottom;
        }
        if (sdl.surface) {
            paint_surface(top, bottom);
            if (sdl.show_whole) break;   // it painted everything
            continue;
        }
        if (bottom > top) {
            // Window row y is buffer row rows - 1 - y (the buffer is bottom-up).
            for (int y = top; y < bottom; y++) {
                const uint8_t* from = sdl.frame_buffer + static_cast<size_t>(sdl.rows - 1 - y) * sdl.width;
                uint32_t* to = sdl.pixels + static_cast<size_t>(y) * sdl.width;
                for (int x = 0; x < sdl.width; x++) to[x] = sdl.colours[from[x]];
            }
            SDL_Rect band{0, top, sdl.width, bottom - top};
            SDL_UpdateTexture(sdl.texture, &band, sdl.pixels + static_cast<size_t>(top) * sdl.width,
                              sdl.width * static_cast<int>(sizeof(uint32_t)));
        }
    }
    sdl.present_due = sdl.surface || sdl.renderer;
    if (!sdl.present_due) painted = WindowRows{0, 0};
    return painted;
}

void window_set_colour_table(const uint8_t colour_table[256][4]) {
    for (int i = 0; i < 256; i++) sdl.pending_colours[i] = argb(colour_table[i]);
    sdl.colours_pending = true;
}

void window_on_present(void (*hook)()) { sdl.present_hook = hook; }

void window_request_repaint(int top, int bottom) {
    // One wake-up per band: later requests merge until the window takes it.
    if (add_pending_band(sdl.pending, top, bottom, sdl.shown_rows) &&
        sdl.alive.load(std::memory_order_acquire)) {
        SDL_Event wake;
        SDL_zero(wake);
        wake.type = sdl.repaint_event;
        SDL_PushEvent(&wake);
    }
}

// The frame buffer and SDL's event queue stay for the rest of the process:
// a thread still drawing or asking for a repaint must not touch freed state.
void window_destroy() {
    sdl.alive.store(false, std::memory_order_release);
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    sdl.surface = nullptr;
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    if (sdl.cursor) SDL_FreeCursor(sdl.cursor);
    sdl.texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    sdl.cursor = nullptr;
}
