// Taking every complete transform from the fft2 ring into the history and
// the power rows, and drawing each completed line while the view is live.
#include "waterfall/intake.h"

#include <atomic>

#include "net/transform_stream.h"
#include "base/latency_probe.h"
#include "base/process.h"
#include "platform/wall_clock.h"
#include "screen/frame_buffer.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/lines.h"
#include "waterfall/screen_text.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

// One pass takes at most what had arrived when it started, and for no longer
// than this: a stream faster than the worker must not keep it from its keys
// and from stop_flag.
constexpr double INTAKE_BUDGET_SECONDS = 0.02;

void intake_transforms() { intake_at_most(INT32_MAX); }

void intake_at_most(int32_t most) {
    const int32_t slots = history.history_slots;
    const int32_t mask = history.slot_mask;
    // Acquire: the transforms' values are stored before the position moves.
    const int32_t end = ring.fft2_write_position.load(std::memory_order_acquire);
    const double deadline = current_time() + INTAKE_BUDGET_SECONDS;
    for (int32_t taken = 0; taken < most; taken++) {
        const int32_t read = ring.fft2_read_position.load(std::memory_order_relaxed);
        if (read == end) break;
        const void* values = transform_at(read);

        write_transform(history.next_slot, values);
        if (history.slot_times)
            history.slot_times[history.next_slot] = ring.arrival_ns ? ring.arrival_ns[read / ring.transform_values] : 0;
        add_powers(values, power_rows.power_write_position, history.average_start_slot == history.next_slot);
        history.next_slot = (history.next_slot + 1) & mask;
        if (history.oldest_slot == history.next_slot) history.oldest_slot = (history.oldest_slot + 1) & mask;

        if (view.live == 1 &&
            ((history.next_slot - history.average_start_slot + slots) & mask) >= view.average_length) {
            draw_waterfall_line(view.waterfall_row, power_rows.power_write_position);
            if (latency.on && !view.frozen) latency_line_drawn(view.waterfall_row, read / ring.transform_values);
            view.newest_line_ns = wall_clock_ns();
            view.waterfall_row--;
            if (view.waterfall_row <= view.waterfall_top) scroll_waterfall();
            power_rows.power_write_position = row_forward(power_rows.power_write_position, 1);
            if (power_rows.oldest_power_row == power_rows.power_write_position)
                power_rows.oldest_power_row = row_forward(power_rows.oldest_power_row, 1);
            history.average_start_slot = history.next_slot;
            overlay_new_line();
        }

        // Release: the network thread may reuse the slot once it sees this.
        ring.fft2_read_position.store((read + ring.transform_values) & ring.fft2_ring_mask,
                                      std::memory_order_release);
        if (stopping() || current_time() > deadline) break;
    }
    show_due_texts();
    refresh_screen();
}
