// The window on Win32: the window class's procedure turns messages into the
// window events the program knows, and the 8-bit frame buffer is shown as a
// bottom-up DIB whose colour table is the palette.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/repaint_band.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/win32/input_win32.h"

namespace {

// Posted by window_request_repaint: only wakes the message loop.
constexpr UINT repaint_message = WM_APP + 1;
constexpr int queue_size = 64;

struct BitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

struct Win32Window {
    std::atomic<HWND> window{nullptr};   // null before creation and once destroyed
    uint8_t* frame_buffer = nullptr;
    BitmapInfo bitmap = {};
    RGBQUAD pending_colours[256] = {};   // set under the screen lock, taken by the present
    bool colours_pending = false;
    int width = 0, rows = 0, shown_rows = 0;
    PendingBands pending;
    BandPair paint_band;                 // window thread: rows to copy at the next present
    bool quit = false;
    double frame_seconds = 1.0 / 60;     // one frame of the display
    double last_paint = -1.0;            // monotonic_seconds of the last paint of pending rows
    bool painted = false;                // since the present hook was last called
    void (*present_hook)() = nullptr;
    WindowEvent queued[queue_size];      // window thread only
    int queued_first = 0, queued_count = 0;
    bool tracking_leave = false;         // window thread: WM_MOUSELEAVE asked for
};

Win32Window w32;

void queue_event(const WindowEvent& event) {
    if (w32.queued_count == queue_size) return;
    w32.queued[(w32.queued_first + w32.queued_count) % queue_size] = event;
    w32.queued_count++;
}

void queue_kind(WindowEventKind kind) {
    WindowEvent event;
    event.kind = kind;
    queue_event(event);
}

// Rows y0 .. y1 - 1 of the window that the picture covers.
void queue_paint(int y0, int y1) {
    if (y0 < 0) y0 = 0;
    if (y1 > w32.shown_rows) y1 = w32.shown_rows;
    if (y1 <= y0) return;
    add_band(w32.paint_band, pack_band(y0, y1), w32.shown_rows);
    queue_kind(EVENT_PAINT);
}

// The margin right of and below the picture is black; the picture itself is
// left alone, so that it does not flicker through black on every repaint.
void erase_margin(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT right{w32.width, 0, client.right, client.bottom};
    RECT below{0, w32.shown_rows, w32.width, client.bottom};
    if (right.right > right.left) FillRect(dc, &right, black);
    if (below.bottom > below.top) FillRect(dc, &below, black);
}

// Messages become window events. All but painting and destruction go on to
// the default procedure too, the system keys of Alt and F10 among them.
LRESULT CALLBACK window_messages(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        erase_margin(window, reinterpret_cast<HDC>(wparam));
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        queue_paint(paint.rcPaint.top, paint.rcPaint.bottom);
        return 0;
    }
    case WM_SIZE:
        queue_kind(EVENT_SIZE);
        break;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE: {
        // The system tells of the pointer leaving once per request.
        if (message == WM_MOUSELEAVE) {
            w32.tracking_leave = false;
        } else if (!w32.tracking_leave) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
            w32.tracking_leave = TrackMouseEvent(&track) != 0;
        }
        WindowEvent event;
        if (win32_input_event(message, wparam, lparam, &event)) queue_event(event);
        break;
    }
    case WM_DESTROY:
        w32.window.store(nullptr, std::memory_order_release);
        queue_kind(EVENT_DESTROY);
        return 0;
    default: {
        WindowEvent event;
        if (win32_input_event(message, wparam, lparam, &event)) queue_event(event);
        break;
    }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The picture's pixels map one to one onto the screen's, also where the
// desktop is scaled: without this the system would stretch the window.
void declare_dpi_aware() {
    static const bool declared = SetProcessDPIAware() != 0;
    (void)declared;
}

bool window_failed(const char* what) {
    std::fprintf(stderr, "Windows: %s failed with code %lu\n", what, GetLastError());
    return false;
}

} // namespace

bool window_desktop_size(int* width, int* height) {
    declare_dpi_aware();
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (w <= 0 || h <= 0) return window_failed("GetSystemMetrics");
    *width = w;
    *height = h;
    return true;
}

bool window_create(const char* title, int window_width, int window_height,
                   int fb_width, int fb_rows, int fb_shown_rows,
                   const uint8_t colour_table[256][4]) {
    if (fb_width <= 0 || fb_shown_rows <= 0 || fb_rows < fb_shown_rows) return false;
    declare_dpi_aware();
    w32.width = fb_width;
    w32.rows = fb_rows;
    w32.shown_rows = fb_shown_rows;
    w32.frame_buffer = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(fb_width) * static_cast<size_t>(fb_rows), 1));
    if (!w32.frame_buffer) return false;

    // Positive height: the rows are stored bottom-up, as the frame buffer's are.
    BITMAPINFOHEADER& header = w32.bitmap.header;
    header.biSize = sizeof header;
    header.biWidth = fb_width;
    header.biHeight = fb_rows;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    for (int i = 0; i < 256; i++) {
        w32.bitmap.colours[i].rgbBlue = colour_table[i][0];
        w32.bitmap.colours[i].rgbGreen = colour_table[i][1];
        w32.bitmap.colours[i].rgbRed = colour_table[i][2];
        w32.bitmap.colours[i].rgbReserved = 0;
    }

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_messages;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = title;
    if (!RegisterClassExA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return window_failed("RegisterClassEx");

    // The size asked for is the whole window, frame included. Where the
    // frame is wider than the margin it leaves, the window grows so that
    // the picture is never cut.
    RECT needed{0, 0, fb_width, fb_shown_rows};
    if (AdjustWindowRectEx(&needed, WS_OVERLAPPEDWINDOW, FALSE, 0)) {
        if (window_width < needed.right - needed.left) window_width = needed.right - needed.left;
        if (window_height < needed.bottom - needed.top) window_height = needed.bottom - needed.top;
    }
    w32.paint_band = whole_band(fb_shown_rows);
    HWND window = CreateWindowExA(0, title, title, WS_OVERLAPPEDWINDOW, 0, 0, window_width,
                                  window_height, nullptr, nullptr, instance, nullptr);
    if (!window) return window_failed("CreateWindowEx");
    w32.window.store(window, std::memory_order_release);
    // The display's frame where it tells its refresh rate (1 or 0: the
    // hardware's default), else 60 Hz; waits of a millisecond need the
    // fine system timer.
    if (HDC dc = GetDC(window)) {
        int hertz = GetDeviceCaps(dc, VREFRESH);
        if (hertz >= 20) w32.frame_seconds = 1.0 / hertz;
        ReleaseDC(window, dc);
    }
    timeBeginPeriod(1);
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    return true;
}

uint8_t* window_frame_buffer() { return w32.frame_buffer; }

// Wakes at least every 50 ms to pick up a termination request, which reads
// as Escape. Repaint requests merge into one band, copied at once when the
// last copy is a frame old, else when it will be: a new line is on the
// screen by the next frame, and a stream of them costs one copy per frame.
// The copy is the present: the hook hears of it as the loop comes back.
bool window_next_event(WindowEvent* event) {
    for (;;) {
        if (w32.painted) {
            w32.painted = false;
            if (w32.present_hook) w32.present_hook();
        }
        if (w32.quit) return false;
        if (w32.queued_count > 0) {
            *event = w32.queued[w32.queued_first];
            w32.queued_first = (w32.queued_first + 1) % queue_size;
            w32.queued_count--;
            return true;
        }
        if (signals_take_request()) {
            *event = WindowEvent{};
            event->kind = EVENT_CHAR;
            event->character = 27;
            return true;
        }
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                w32.quit = true;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        double since = monotonic_seconds() - w32.last_paint;
        bool waiting = pending_waiting(w32.pending);
        if (waiting && (since >= w32.frame_seconds || w32.last_paint < 0)) {
            BandPair taken = take_pending(w32.pending);
            w32.last_paint = monotonic_seconds();
            for (uint64_t band : taken.band)
                if (!band_empty(band)) queue_paint(band_top(band), band_bottom(band));
            continue;
        }
        DWORD timeout = 50;
        if (waiting) timeout = static_cast<DWORD>((w32.frame_seconds - since) * 1000.0) + 1;
        MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void window_post_quit() { w32.quit = true; }

// Copies the band to paint from the frame buffer to the window. The caller
// holds the screen lock, so no row is half drawn.
WindowRows window_present() {
    WindowRows painted;
    HWND window = w32.window.load(std::memory_order_acquire);
    if (w32.colours_pending) {
        std::memcpy(w32.bitmap.colours, w32.pending_colours, sizeof w32.bitmap.colours);
        w32.colours_pending = false;
    }
    BandPair bands = w32.paint_band;
    w32.paint_band = BandPair{};
    if (!window || pair_empty(bands)) return painted;
    HDC dc = GetDC(window);
    if (!dc) return painted;
    for (uint64_t band : bands.band) {
        int top = band_top(band), bottom = band_bottom(band);
        if (band_empty(band)) continue;
        if (top < 0) top = 0;
        if (bottom > w32.shown_rows) bottom = w32.shown_rows;
        if (bottom <= top) continue;
        // Window row y is buffer row rows - 1 - y, and a bottom-up DIB counts
        // its source rows from the bottom: the band starts at rows - bottom.
        SetDIBitsToDevice(dc, 0, top, static_cast<DWORD>(w32.width), static_cast<DWORD>(bottom - top),
                          0, w32.rows - bottom, 0, static_cast<UINT>(w32.rows), w32.frame_buffer,
                          reinterpret_cast<const BITMAPINFO*>(&w32.bitmap), DIB_RGB_COLORS);
        if (painted.bottom <= painted.top) painted = WindowRows{top, bottom};
        if (top < painted.top) painted.top = top;
        if (bottom > painted.bottom) painted.bottom = bottom;
    }
    ReleaseDC(window, dc);
    w32.painted = true;
    return painted;
}

void window_set_colour_table(const uint8_t colour_table[256][4]) {
    for (int i = 0; i < 256; i++)
        w32.pending_colours[i] = RGBQUAD{colour_table[i][0], colour_table[i][1], colour_table[i][2], 0};
    w32.colours_pending = true;
}

void window_on_present(void (*hook)()) { w32.present_hook = hook; }

void window_request_repaint(int top, int bottom) {
    // One wake-up per band: later requests merge until the window takes it.
    if (!add_pending_band(w32.pending, top, bottom, w32.shown_rows)) return;
    HWND window = w32.window.load(std::memory_order_acquire);
    if (window) PostMessageA(window, repaint_message, 0, 0);
}

// The frame buffer stays for the rest of the process: a thread still drawing
// or asking for a repaint must not touch freed memory.
void window_destroy() {
    HWND window = w32.window.exchange(nullptr, std::memory_order_acq_rel);
    if (window) DestroyWindow(window);
}
