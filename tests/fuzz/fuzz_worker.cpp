// The worker's keys over a small history that wraps: transforms, keys
// (steps back and forward, average changes, zoom, pan, colours), retunes
// and failing reads interleaved as the input says, while each sleep of a
// wait brings the next transform as the network thread would. After every
// event: the history counters and the power-row positions lie in range and
// agree with what was taken in, and every history read (seen through the
// scratch files' transfers) is of a slot that is valid now and was written
// within the last H - 1 writes, never one the history no longer holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/scratch_file.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/commands.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/redraw.h"
#include "waterfall/view.h"
#include "waterfall/worker.h"
#include "viewer/viewer.h"

extern void (*fuzz_on_sleep)();

// The scratch files' transfers, through the linker's --wrap.
extern "C" bool __real__Z16scratch_transferilPcmb(int file, int64_t offset, char* p, size_t bytes, bool writing);

namespace {

struct Watch {
    bool on = false;
    std::vector<uint64_t> written_at;   // per slot: the write's number + 1, 0: never
    uint64_t writes = 0;
    int64_t fed = 0;                    // transforms put into the ring
    int64_t sleeps = 0;                 // in the current event
};
Watch watch;

int32_t slot_of(int file, int64_t offset) {
    for (int i = 0; i < 16; i++)
        if (history.scratch_files[i] == file)
            return int32_t(uint64_t(i) * history.transforms_per_file + uint64_t(offset) / history.transform_bytes);
    broken("a transfer on no scratch file");
}

int32_t distance(int32_t from, int32_t to) { return (to - from + history.history_slots) & history.slot_mask; }

void check_read(int32_t slot) {
    if (slot < 0 || slot >= history.history_slots) broken("a read outside the history");
    int32_t valid = distance(history.oldest_slot, history.next_slot);
    if (distance(history.oldest_slot, slot) >= valid) broken("a read of a slot the history does not hold");
    uint64_t at = watch.written_at[size_t(slot)];
    if (at == 0) broken("a read of a slot never written");
    if (watch.writes - at >= uint64_t(history.history_slots) - 1)
        broken("a read of a slot written before the last wrap");
}

}  // namespace

extern "C" bool __wrap__Z16scratch_transferilPcmb(int file, int64_t offset, char* p, size_t bytes, bool writing) {
    if (watch.on) {
        int32_t first = slot_of(file, offset);
        int32_t last = slot_of(file, offset + int64_t(bytes) - 1);
        if (writing) {
            if (first != last) broken("a write of more than one slot");
            watch.written_at[size_t(first)] = ++watch.writes;
        } else {
            for (int32_t s = first; s <= last; s++) check_read(s);
        }
    }
    return __real__Z16scratch_transferilPcmb(file, offset, p, bytes, writing);
}

namespace {

// One transform into the fft2 ring, as the network thread stores it.
void put_transform() {
    int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
    int32_t next = (position + ring.transform_values) & ring.fft2_ring_mask;
    if (next == ring.fft2_read_position.load(std::memory_order_relaxed)) return;  // full: dropped
    float* values = ring.fft2_float + position;
    std::memset(values, 0, sizeof(float) * size_t(ring.transform_values));
    values[0] = 1.0f;
    values[2] = float(watch.fed % 1000 + 1);
    watch.fed++;
    ring.fft2_write_position.store(next, std::memory_order_release);
}

void on_sleep() {
    if (++watch.sleeps > 1000000) broken("a wait that does not end");
    put_transform();
}

void check_state(int64_t taken) {
    const int32_t h = history.history_slots;
    for (int32_t c : {history.next_slot, history.oldest_slot, history.average_start_slot, history.view_slot})
        if (c < 0 || c >= h) broken("a history counter outside 0 .. H - 1");
    int64_t held = taken < h - 1 ? taken : h - 1;
    if (distance(history.oldest_slot, history.next_slot) != held) broken("the history's count");
    if (view.live && distance(history.average_start_slot, history.next_slot) >= h - 1 && taken >= h)
        broken("the row being accumulated spans the history");
    if (!view.live && distance(history.oldest_slot, history.view_slot) > held)
        broken("the view lies outside the history");
    const int32_t n = power_rows.bins, r = power_rows.power_ring_size;
    for (int32_t p : {power_rows.power_write_position, power_rows.oldest_power_row})
        if (p < 0 || p >= r || p % n != 0) broken("a power row outside the power rows");
    if (view.average_length < 1 || view.average_length > average_length_limit())
        broken("the average length");
    if (view.waterfall_row < view.waterfall_top || view.waterfall_row > view.waterfall_bottom) {
        std::fprintf(stderr, "row %d top %d bottom %d\n", view.waterfall_row, view.waterfall_top, view.waterfall_bottom);
        broken("the waterfall row");
    }
}

bool set_up(FuzzInput& in) {
    fresh_viewer();
    set_row_fill_helpers(0);
    int32_t max_scrfiles = 11 + in.byte() % 4;   // H = 16 .. 128 transforms of 128 bytes
    // As the viewer sizes the picture: a whole number of scroll steps of 1 .. 4.
    int32_t lines = 16 * (1 + in.byte() % 4);
    init_font(1);
    int32_t top = (text_grid.text_height + 5) & ~1;
    test_screen(320, top + lines + 3 * text_grid.text_height + 8, 1);
    view.waterfall_top = top;
    view.waterfall_lines = lines;
    view.scroll_step = lines / 16;
    view.waterfall_bottom = top + lines;
    view.waterfall_row = view.waterfall_bottom - 1;
    view.live = 1;
    receiver.channels = 1;
    receiver.float_samples = 1;
    receiver.fft2_log2 = 4;
    receiver.sample_rate = 1000;
    receiver.centre_frequency.store(100.0);
    receiver.centre_seen = 100.0;
    if (!size_fft2_ring() || !scratch_setup(max_scrfiles, ring.transform_values, 1)) return false;
    axis.X0 = 100.0;
    init_zoom(320, ring.fft2_size);
    update_frequency_axis();
    if (!allocate_power_rows(2 * lines + 1, ring.fft2_size, 1, 1)) return false;
    layout_boxes();
    redraw_waterfall();
    return true;
}

const int32_t keys_used[] = {KEY_UP, KEY_DOWN, 'E', 'R', 'Q', 'W', KEY_LEFT, KEY_RIGHT,
                             'A', 'S', 'D', 'F', 'Z', KEY_UP, KEY_UP, KEY_DOWN};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool in_folder = false;
    if (!in_folder) {
        // The scratch files in a folder of their own, for the whole run,
        // removed when the run ends.
        static std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("dulmo-fuzz-worker-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        std::atexit([] {
            std::error_code ignored;
            scratch_close_all();
            std::filesystem::remove_all(folder, ignored);
        });
        in_folder = true;
    }
    FuzzInput in{data, size};
    watch = Watch{};
    if (!set_up(in)) return 0;
    watch.written_at.assign(size_t(history.history_slots), 0);
    watch.on = true;
    fuzz_on_sleep = on_sleep;
    int64_t events = 0;
    while (!in.empty() && events++ < 400) {
        uint8_t op = in.byte();
        watch.sleeps = 0;
        switch (op % 5) {
        case 0:
        case 1: {   // transforms
            int count = 1 + op / 5 % 32;
            for (int i = 0; i < count; i++) put_transform();
            intake_transforms();
            break;
        }
        case 2:     // a key
            dispatch_key(keys_used[op / 5 % 16]);
            break;
        case 3: {   // a retune, sane or hostile
            static const double centres[] = {100.0, 100.5, 1e15, -1e19, 0.0, 1e-300, 7000.0, 99.999};
            double centre = centres[op / 5 % 8];
            receiver.centre_frequency.store(centre);
            if (centre != receiver.centre_seen) {
                receiver.centre_seen = centre;
                compute_frequency_axis();
                draw_changes({.parts = REDRAW_SCALE | box_text(BOX_X0)});
            }
            break;
        }
        case 4:     // reads that fail from the next few on
            scratch_fail_calls(SCRATCH_READ, 1 + op / 5 % 4, in.byte() % 8);
            break;
        }
        // Transforms the worker has taken: all put in, less those in the ring.
        int32_t waiting = ((ring.fft2_write_position.load() - ring.fft2_read_position.load()) & ring.fft2_ring_mask) /
                          ring.transform_values;
        check_state(watch.fed - waiting);
        if (process.closing_message.load() != nullptr) broken("a fatal error");
    }
    scratch_fail_calls(SCRATCH_READ, 0, 0);
    watch.on = false;
    fuzz_on_sleep = nullptr;
    return 0;
}
