// Times of the shown lines. Line d holds average_length transforms that end
// just before a known slot: the slot after the newest line's transforms is
// average_start_slot while live, view_slot in the past, and next_slot while
// the intake completes a line; each line further down ends average_length
// slots earlier. A slot that no longer holds the line's transform (the
// history wrapped over it, or it was never written) gives no time.
#include "waterfall/line_times.h"

#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/view.h"

ShownLine shown_line(int32_t d) {
    const int32_t mask = history.slot_mask;
    const int64_t avg = view.average_length;
    const int32_t in_row = (history.next_slot - history.average_start_slot) & mask;
    const bool completing = view.live && in_row >= avg;
    const int32_t end = completing ? history.next_slot
                        : view.live ? history.average_start_slot
                                    : history.view_slot;
    ShownLine s{};
    s.row = row_back(power_rows.power_write_position, completing ? d - 1 : d);
    const int64_t back = (int64_t{d} - 1) * avg + 1;
    s.newest_slot = int32_t((int64_t{end} - back) & mask);
    const int64_t stored = (end - history.oldest_slot) & mask;
    if (d >= 1 && back <= stored) {
        s.time_ns = slot_time(s.newest_slot);
    } else {
        // Before the first transform, as long as the history has not wrapped.
        bool wrapped = history.oldest_slot != 0 || slot_time(history.slot_mask) != 0;
        s.before_stream = d >= 1 && !wrapped;
    }
    return s;
}
