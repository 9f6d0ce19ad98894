// The waterfall worker: set-up, main loop and end path.
#include "waterfall/worker.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/memory.h"
#include "platform/wall_clock.h"
#include "net/network_thread.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/latency_probe.h"
#include "base/process.h"
#include "base/setup.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "waterfall/axis.h"
#include "waterfall/baseline.h"
#include "waterfall/boxes.h"
#include "waterfall/choices.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/readout.h"
#include "waterfall/pace.h"
#include "waterfall/receiver_setup.h"
#include "waterfall/redraw.h"
#include "waterfall/replay.h"
#include "waterfall/snapshot.h"
#include "waterfall/view.h"

int32_t upper_case_key(int32_t code) {
    if (code >= 'a' && code <= 'z') return code - ('a' - 'A');
    return code;
}


void dispatch_key(int32_t code) { run_command(command_for_key(code)); }

// Every buffer is null before anything can fail, so the end path frees only
// what was allocated; no scratch handle is open yet.
static void clear_references() {
    ring.fft2_float = nullptr;
    ring.fft2_int16 = nullptr;
    ring.arrival_ns = nullptr;
    history.slot_times = nullptr;
    history.slot_times_count = 0;
    power_rows.powers = nullptr;
    power_rows.xypowers = nullptr;
    for (int& file : history.scratch_files) file = -1;
}

// The peer's header decides the sizes: a request the kernel would grant
// and then end with the OOM killer is refused here, with a margin of a
// quarter of the machine for everything else.
Status stream_fits_memory(uint64_t machine_bytes) {
    derive_fft2_sizes();
    // The history's slot times too: 8 bytes a slot, much for a large history
    // of small transforms. The ring's arrival times (8 bytes a transform of
    // the ring) are within the margin.
    uint64_t slots = uint64_t(history_slots_for(setup.value[SETUP_MAX_SCRFILES], ring.transform_values,
                                                receiver.float_samples));
    uint64_t needed = fft2_ring_bytes() + slots * sizeof(int64_t) +
                      power_rows_bytes(2 * view.waterfall_lines + 1, ring.fft2_size, receiver.channels);
    uint64_t usable = machine_bytes - machine_bytes / 4;
    if (machine_bytes == 0 || needed <= usable) return status_ok();
    return status_failed("Stream needs %llu MB, more than this machine has",
                         static_cast<unsigned long long>((needed + 1048575) >> 20));
}

// All of the set-up before the network thread starts; false after a failure
// that has been reported.
static bool set_up() {
    refresh_screen();
    clear_references();

    if (!compute_geometry(screen.screen_height, text_grid.text_height, setup.value[SETUP_MAX_LINES])) {
        fatal_error("Screen too small");
        return false;
    }
    if (!ok_or_fatal(open_receiver())) return false;
    if (!ok_or_fatal(check_transform_parameters())) return false;
    axis.X0 = receiver.centre_frequency.load(std::memory_order_acquire);
    if (!ok_or_fatal(stream_fits_memory(physical_memory_bytes()))) return false;
    if (!ok_or_fatal(size_fft2_ring())) return false;
    latency_probe_size_ring(ring.max_fft2n);

    // No click can hit a box before the boxes are laid out.
    boxes.clicked_box.store(NO_BOX, std::memory_order_release);
    boxes.box_count.store(0, std::memory_order_release);
    boxes.left_latched.store(0, std::memory_order_relaxed);
    boxes.right_latched.store(0, std::memory_order_relaxed);

    if (!ok_or_fatal(scratch_setup(setup.value[SETUP_MAX_SCRFILES], ring.transform_values,
                                   receiver.float_samples)))
        return false;

    int32_t bins = ring.fft2_size;
    axis.bin_width = static_cast<double>(receiver.sample_rate) / bins;
    init_zoom(screen.screen_width, bins);
    update_frequency_axis();

    view.average_length = 2;
    colours.colour_ref = initial_colour_ref(receiver.float_samples);
    colours.db_colour = choices.now.db_colour;
    colours.db_ref = std::isfinite(choices.now.db_ref) ? float(choices.now.db_ref)
                                                       : initial_db_ref(receiver.float_samples);
    colours.db_span = std::isfinite(choices.now.db_span) ? float(choices.now.db_span) : Colours{}.db_span;
    colours.colour_map = choices.now.colour_map;
    show_colour_map_palette(colours.colour_map);

    view.waterfall_row = view.waterfall_bottom - 1;
    if (!allocate_power_rows(2 * view.waterfall_lines + 1, bins, receiver.channels,
                             receiver.float_samples)) {
        fatal_error("Out of memory");
        return false;
    }

    if (choices.now.baseline) {
        load_baseline(bins, receiver.channels, receiver.centre_frequency.load(std::memory_order_acquire));
        baseline.take_when_shown = !baseline_divisors(receiver.channels, power_rows.pol_mode, bins);
    }

    view.frozen = 0;
    view.live = 1;
    layout_boxes();
    redraw_waterfall();
    // The datagrams that told the parameters came just now.
    ring.last_datagram_ns.store(wall_clock_ns(), std::memory_order_relaxed);
    return true;
}

// One pass of the main loop after its pause and intake.
static void take_input() {
    poll_key();
    if (keys.current_key != 0) dispatch_key(upper_case_key(keys.current_key));

    if (mouse_state.mouse_x.load(std::memory_order_relaxed) !=
            boxes.snapshot_x.load(std::memory_order_relaxed) ||
        mouse_state.mouse_y.load(std::memory_order_relaxed) !=
            boxes.snapshot_y.load(std::memory_order_relaxed))
        take_mouse_snapshot();

    // The peer retuned: new scale and X0 box; lines already drawn stay.
    double centre = receiver.centre_frequency.load(std::memory_order_acquire);
    if (centre != receiver.centre_seen) {
        receiver.centre_seen = centre;
        compute_frequency_axis();
        draw_changes({.parts = REDRAW_SCALE | box_text(BOX_X0)});
    }
    // A retune leaves the bandpass the baseline was taken from.
    if (baseline_follow_stream(power_rows.bins, centre)) draw_changes({.parts = REDRAW_PICTURE});
    // --baseline without a saved one: taken once half the picture holds lines.
    if (baseline.take_when_shown && view.live &&
        view.waterfall_bottom - 1 - view.waterfall_row >= view.waterfall_lines / 2) {
        baseline.take_when_shown = false;
        if (take_baseline()) draw_changes({.parts = REDRAW_PICTURE});
    }

    handle_click();
    update_readout();
}

void waterfall_worker() {
    bool network_started = false;
    if (set_up()) {
        ok_or_fatal(start_network_thread());
        network_started = true;
        while (!stopping()) {
            pause_until_due(1000);
            intake_transforms();
            take_input();
        }
    }

    // The ring is never written after it is freed: the network thread ends first.
    if (network_started) stop_network_thread();
    finish_snapshots();
    finish_choices_writer();
    stop_row_fill_helpers();
    scratch_close_all();
    scratch_remove_all();
    free_fft2_ring();
    free_slot_times();
    free_power_rows();
}
