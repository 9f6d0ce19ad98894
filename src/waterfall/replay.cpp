// Moving the picture through the history and changing the average length.
//
// view_slot is the slot just after the newest transform of the top line: the
// row at power_write_position - d rows holds the transforms
// view_slot - d * average_length .. view_slot - (d - 1) * average_length - 1.
#include "waterfall/replay.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "net/transform_stream.h"
#include "base/process.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/pace.h"
#include "waterfall/screen_text.h"
#include "waterfall/view.h"


// Slot arithmetic in 64 bits: counts times average_length may pass 2^31.
static int32_t slot_plus(int32_t slot, int64_t count) {
    return static_cast<int32_t>((slot + count) & history.slot_mask);
}

static int32_t quarter_step() { return view.waterfall_lines >> 2; }

// A slot that holds a valid transform: from oldest_slot up to next_slot - 1.
static bool slot_in_history(int32_t slot) {
    int32_t mask = history.slot_mask;
    return ((slot - history.oldest_slot) & mask) < ((history.next_slot - history.oldest_slot) & mask);
}

// Transforms each fill thread sums in one batch: enough to be worth the
// hand-over, few enough that the intake between batches never waits long.
// Rows of up to this many transforms go whole to the threads, several at a
// time; a longer row goes in parts of this many, its bins split among them.
constexpr int32_t BATCH_TRANSFORMS = 32;

static int32_t rows_per_batch() { return BATCH_TRANSFORMS / view.average_length * row_fill_threads(); }

// Transforms of the next part of a row that holds count of avg.
static int32_t part_length(int32_t avg, int32_t count) {
    int32_t n = avg - count;
    return avg > BATCH_TRANSFORMS && n > BATCH_TRANSFORMS ? BATCH_TRANSFORMS : n;
}

// Adds n transforms from slot, one step each, to the row's sums in the batch:
// a whole row for one thread, or a part of a long one split by bins.
static void add_to_batch(int32_t row, int32_t slot, int32_t n, int32_t step, bool stores_first) {
    RowFill fill{row, 0, power_rows.bins, slot, n, step, stores_first};
    if (view.average_length <= BATCH_TRANSFORMS)
        replay.batch.push_back(fill);
    else
        add_split_row_fill(replay.batch, fill);
}

static bool fft2_half_full() {
    int32_t used = (ring.fft2_write_position.load(std::memory_order_acquire) -
                    ring.fft2_read_position.load(std::memory_order_relaxed) + ring.fft2_ring_size) &
                   ring.fft2_ring_mask;
    return used >= ring.fft2_ring_size / 2;
}

int average_length_limit() {
    // A line completes when its row holds average_length transforms, and the
    // history holds at most H - 1 of them.
    int64_t most = static_cast<int64_t>(history.history_slots) - 1;
    int64_t limit = 1;
    while (limit * 2 <= most && limit < (int64_t{1} << 30)) limit *= 2;
    return static_cast<int>(limit);
}

void await_average() {
    if (!view.live) return;
    show_awaiting_average();
    while (history.average_start_slot != history.next_slot) {
        if (stopping()) return;
        pause_until_due(5000);
        // Only up to the end of the row: taking in past it starts the next
        // row, and under a fast stream the wait would seldom see one end.
        int32_t accumulated = (history.next_slot - history.average_start_slot) & history.slot_mask;
        intake_at_most(accumulated < view.average_length ? view.average_length - accumulated : 1);
        if (stopping()) return;
    }
    clear_status_line();
}

// Fills rows from oldest_power_row backwards in time, average_length
// transforms per row, until the ring is full, the history runs out, or new
// lines reach the row being rebuilt.
void rebuild_backward() {
    show_awaiting_powers();
    int32_t avg = view.average_length;
    int32_t depth = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
    if (depth == 0) {
        clear_status_line();
        return;
    }
    // Newest transform of the row at oldest_power_row, that many slots back
    // from view_slot. The history is exhausted once the slot leaves the
    // stored range: from the start when fewer transforms are stored before
    // view_slot (slot numbers alone repeat every H), later behind oldest_slot.
    int64_t back = static_cast<int64_t>(depth - 1) * avg + 1;
    int32_t stored = (history.view_slot - history.oldest_slot) & history.slot_mask;
    int32_t slot = slot_plus(history.view_slot, -back);
    bool exhausted = back > stored;
    const bool whole_rows = avg <= BATCH_TRANSFORMS;
    int32_t count = 0;   // transforms already in the row at oldest_power_row
    while (!exhausted) {
        // From the row at oldest_power_row back, while the history and the
        // ring last. A row that takes the oldest stored transform ends the
        // rebuild and stays the oldest row, whole or not.
        replay.batch.clear();
        int32_t completed = 0;
        bool history_ends = false, ring_full = false;
        int32_t row = power_rows.oldest_power_row;
        do {
            int32_t left = ((slot - history.oldest_slot) & history.slot_mask) + 1;
            int32_t n = part_length(avg, count);
            if (n > left) n = left;
            add_to_batch(row, slot, n, -1, count == 0);
            slot = slot_plus(slot, -n);
            count += n;
            if (n == left) {
                history_ends = true;
                break;
            }
            if (count < avg) break;
            count = 0;
            completed++;
            row = row_back(row, 1);
            ring_full = row == power_rows.power_write_position;
        } while (whole_rows && !ring_full && completed < rows_per_batch());
        fill_rows(replay.batch.data(), int32_t(replay.batch.size()));
        power_rows.oldest_power_row = row_back(power_rows.oldest_power_row, completed);
        if (history_ends) break;
        int32_t remembered = power_rows.oldest_power_row;
        if (fft2_half_full()) intake_transforms();
        exhausted = !slot_in_history(slot);   // the intake may have overwritten it
        if (power_rows.oldest_power_row != remembered || exhausted) break;
        if (stopping()) return;
        if (ring_full) break;
    }
    if (power_rows.oldest_power_row == power_rows.power_write_position)
        power_rows.oldest_power_row = row_forward(power_rows.oldest_power_row, 1);
    clear_status_line();
}

// Fills the rows from replay_start_row up to power_write_position, oldest
// first. They follow the former top line, so their first transform is the
// slot the former view_slot named: view_slot itself right after a return to
// live, else view_slot moved back over the rows to fill.
void rebuild_forward() {
    int32_t avg = view.average_length;
    int32_t slot = history.view_slot;
    if (!view.live) {
        int32_t fill = rows_between(power_rows.power_write_position, view.replay_start_row);
        slot = slot_plus(slot, -static_cast<int64_t>(fill) * avg);
    }
    int32_t row = view.replay_start_row;
    if (row == power_rows.power_write_position) return;
    const bool whole_rows = avg <= BATCH_TRANSFORMS;
    int32_t count = 0;   // transforms already in row
    do {
        replay.batch.clear();
        do {
            int32_t n = part_length(avg, count);
            add_to_batch(row, slot, n, 1, count == 0);
            slot = slot_plus(slot, n);
            count += n;
            if (count < avg) break;
            count = 0;
            row = row_forward(row, 1);
        } while (whole_rows && row != power_rows.power_write_position && int32_t(replay.batch.size()) < rows_per_batch());
        fill_rows(replay.batch.data(), int32_t(replay.batch.size()));
        if (fft2_half_full()) intake_transforms();
        if (stopping()) return;
    } while (row != power_rows.power_write_position);
}

Redraw go_back_in_time() {
    int32_t q = quarter_step();
    int32_t depth = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
    if (5 * q + 5 > depth) return {};
    int32_t base;
    if (view.live) {
        view.live = 0;
        base = history.average_start_slot;
    } else {
        base = history.view_slot;
    }
    history.view_slot = slot_plus(base, -static_cast<int64_t>(q) * view.average_length);
    view.waterfall_row = view.waterfall_top + 1;
    power_rows.power_write_position = row_back(power_rows.power_write_position, q);
    draw_changes({.parts = REDRAW_PICTURE, .wait_box = BOX_DELAY});
    // The rebuild writes the oldest row and rows older than it.
    int32_t first_rebuilt = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
    rebuild_backward();
    if (stopping()) return {};
    return {.parts = box_text(BOX_DELAY) | REDRAW_ROWS, .nearest = first_rebuilt, .farthest = view.waterfall_lines};
}

Redraw go_forward_in_time() {
    if (view.live) return {};
    draw_changes({.wait_box = BOX_DELAY});
    view.replay_start_row = power_rows.power_write_position;
    int32_t q = quarter_step();
    int64_t avg = view.average_length;
    int32_t steps;
    for (;;) {
        int32_t behind = (history.next_slot - history.view_slot) & history.slot_mask;
        if (q * avg < behind) {
            history.view_slot = slot_plus(history.view_slot, q * avg);
            steps = q;
            break;
        }
        steps = static_cast<int32_t>(behind / avg);
        if (steps * avg == behind) {
            // The next transform taken in starts a new row.
            history.average_start_slot = history.next_slot;
            view.live = 1;
            break;
        }
        // Wait until the present is a whole number of rows away, taking in
        // no more than that: a fast stream taken in all at once would jump
        // past the whole rows and the wait would go on until it lands on one.
        pause_until_due(1000);
        intake_at_most(static_cast<int32_t>(avg - behind % avg));
        if (stopping()) return {};
    }
    int32_t free_rows = rows_between(power_rows.oldest_power_row, power_rows.power_write_position);
    power_rows.power_write_position = row_forward(power_rows.power_write_position, steps);
    if (free_rows <= steps) power_rows.oldest_power_row = row_forward(power_rows.power_write_position, 1);
    view.waterfall_row = view.waterfall_top + 1;
    draw_changes({.parts = REDRAW_PICTURE});
    int32_t rebuilt = rows_between(power_rows.power_write_position, view.replay_start_row);
    rebuild_forward();
    if (stopping()) return {};
    return {.parts = box_text(BOX_DELAY) | REDRAW_ROWS, .nearest = 1, .farthest = rebuilt};
}

Redraw recompute_history() {
    draw_changes({.parts = REDRAW_PICTURE});
    if (view.live) {
        await_average();
        if (stopping()) return {};
        history.view_slot = history.average_start_slot;
    }
    // Only the row before the current one counts as present; it is rebuilt first.
    power_rows.oldest_power_row = row_back(power_rows.power_write_position, 1);
    rebuild_backward();
    if (stopping()) return {};
    return {.parts = box_text(BOX_AVG) | REDRAW_PICTURE};
}

// Each of the newest rows becomes two rows of half its sums, at once; the
// history then replaces them.
Redraw halve_average_length() {
    if (view.average_length <= 1) return {};
    draw_changes({.wait_box = BOX_AVG});
    if (view.live) {
        await_average();
        if (stopping()) return {};
    }
    int32_t f = (view.waterfall_bottom - view.waterfall_row + 1) / 2;
    if (view.waterfall_row - view.waterfall_top > view.scroll_step) {
        view.waterfall_row = view.waterfall_row - 2 * f + 1;
        if (view.waterfall_row - view.waterfall_top < view.scroll_step)
            view.waterfall_row = view.waterfall_top + view.scroll_step;
        f = (view.waterfall_bottom - view.waterfall_row + 1) / 2;
    }
    // Oldest first, so no row is overwritten before it has been read.
    int32_t s = row_back(power_rows.power_write_position, f);
    int32_t d = row_back(power_rows.power_write_position, 2 * f);
    if (!halve_rows_in_pairs(s, d, power_rows.power_write_position)) return {};
    view.average_length /= 2;
    return recompute_history();
}

// Neighbouring rows are added in pairs, at once; the history then replaces them.
Redraw double_average_length() {
    if (static_cast<int64_t>(view.average_length) * 2 > average_length_limit()) return {};
    draw_changes({.wait_box = BOX_AVG});
    if (view.live) {
        await_average();
        if (stopping()) return {};
    }
    int32_t k = rows_between(power_rows.power_write_position, power_rows.oldest_power_row) / 2;
    if (view.waterfall_bottom - view.waterfall_row > k) view.waterfall_row = view.waterfall_bottom - k;
    // The row on the bottom frame line is never a line.
    if (view.waterfall_row > view.waterfall_bottom - 1) view.waterfall_row = view.waterfall_bottom - 1;
    power_rows.oldest_power_row = row_back(power_rows.power_write_position, k);
    // Newest first, so no row is overwritten before it has been read.
    int32_t d = row_back(power_rows.power_write_position, 1);
    if (!merge_rows_in_pairs(d, d, power_rows.oldest_power_row)) return {};
    view.average_length *= 2;
    return recompute_history();
}
