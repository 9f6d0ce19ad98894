// The frequency axis under retunes, zoom and pan: whatever the transform
// size, screen width, sample rate and centre frequencies, every bin a
// waterfall line reads lies within 0 .. N - 1. Lines are drawn from a power
// row ring of one row, so that AddressSanitizer sees any read outside it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "base/process.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

// The last bin a line reads in the current zoom state (draw_waterfall_line).
int32_t last_bin_read(int32_t n) {
    int32_t p = axis.pixels_per_bin, b = axis.bins_per_pixel;
    if (p == 1 || b == 1) return axis.first_bin + axis.waterfall_width - 1;
    if (b == 0) return axis.first_bin + axis.waterfall_width / p;
    int32_t end = axis.first_bin + axis.waterfall_width * b;
    return (end < n ? end : n) - 1;
}

void check(int32_t n) {
    if (axis.first_bin < 0 || last_bin_read(n) > n - 1) {
        std::fprintf(stderr, "shown bins %d .. %d outside 0 .. %d (centre %.17g, X0 %.17g)\n",
                         axis.first_bin, last_bin_read(n), n - 1,
                         receiver.centre_frequency.load(), axis.X0);
        std::abort();
    }
    draw_waterfall_line(view.waterfall_top + 1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    fresh_viewer();

    const int32_t log2n = 1 + in.byte() % 16;
    const int32_t n = int32_t{1} << log2n;
    const int32_t width = 256 + 4 * static_cast<int32_t>(in.bytes(2) % 448);   // 256 .. 2044
    int32_t rate = static_cast<int32_t>(in.bytes(4) & 0x7fffffff);
    if (rate == 0) rate = 1;
    const int32_t channels = in.byte() & 1 ? 2 : 1;
    double centre = in.number();
    if (!std::isfinite(centre)) centre = 14.07;   // the receiver keeps only finite ones

    test_screen(width, 700, 1);
    view.waterfall_top = 16;
    view.waterfall_lines = 576;
    view.waterfall_bottom = 592;
    view.waterfall_row = view.waterfall_bottom - 1;   // no lines to redraw
    ring.fft2_size = n;
    receiver.channels = channels;
    receiver.sample_rate = rate;
    receiver.centre_frequency.store(centre);
    axis.X0 = centre;
    if (!allocate_power_rows(1, n, channels, 0)) return 0;
    init_zoom(width, n);
    update_frequency_axis();
    layout_boxes();
    check(n);

    while (!in.empty()) {
        uint8_t op = in.byte();
        switch (op % 6) {
        case 0: {                       // the peer retunes
            double mhz = in.number();
            if (op & 0x80) mhz = centre + static_cast<int16_t>(in.bytes(2)) * 1e-3;
            if (std::isfinite(mhz)) {
                receiver.centre_frequency.store(mhz);
                centre = mhz;
            }
            update_frequency_axis();
            break;
        }
        case 1: pan_up(); break;
        case 2: pan_down(); break;
        case 3: expand_frequency(); break;
        case 4: contract_frequency(); break;
        case 5:                         // a run of pans one way
            for (int k = op >> 4; k >= 0; k--) (op & 8) ? pan_up() : pan_down();
            break;
        }
        check(n);
    }
    fresh_viewer();
    return 0;
}
