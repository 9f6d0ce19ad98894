// Up from live and R (average 2 to 4), and Down after an Up and E (average
// 2 to 1), each whole as the key runs it, against reading the same slots
// of the same scratch files with as many threads as the rebuild uses, plus
// one full redraw. N = 4096, two channels of floats, 1728 x 918 with 496
// lines. Each operation runs once with its reads logged, which gives the
// slots; then REPEATS times the operation and the baseline in turn, from
// the same state. Prints one JSON line: medians in milliseconds, and the
// median of the ratios operation / baseline of each turn.
//   replay_load [REPEATS]
// The reads are logged by wrapping the history's read functions at link
// time (-Wl,--wrap); while not logging the wrapper only passes them on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/process.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/replay.h"
#include "waterfall/view.h"

// What the operation read: slots and bytes of each read, in the order made.
struct Read {
    int32_t first_slot, count;
    uint64_t offset, bytes;  // within each slot (a part of it: bins split among threads)
};
static std::atomic<bool> logging{false};
static std::atomic<uint64_t> bytes_read{0};   // by the operation, logged or not
static std::mutex log_lock;
static std::vector<Read> read_log;

// The linker sends the library's calls of these two to the __wrap_ names
// (their C++ names, mangled), and the __real_ names to the functions.
extern "C" {
void __real__Z15read_transformsiiPv(int32_t first, int32_t count, void* into);
void __real__Z19read_transform_partimmPv(int32_t slot, uint64_t offset, uint64_t bytes, void* into);
void __wrap__Z15read_transformsiiPv(int32_t first, int32_t count, void* into) {
    bytes_read.fetch_add(uint64_t(count) * history.transform_bytes, std::memory_order_relaxed);
    if (logging.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> hold(log_lock);
        read_log.push_back({first, count, 0, history.transform_bytes});
    }
    __real__Z15read_transformsiiPv(first, count, into);
}
void __wrap__Z19read_transform_partimmPv(int32_t slot, uint64_t offset, uint64_t bytes, void* into) {
    bytes_read.fetch_add(bytes, std::memory_order_relaxed);
    if (logging.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> hold(log_lock);
        read_log.push_back({slot, 1, offset, bytes});
    }
    __real__Z19read_transform_partimmPv(slot, offset, bytes, into);
}
}

static double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static std::mt19937 random_numbers(5);

static void feed(int count) {
    std::normal_distribution<float> noise(0.0f, 300.0f);
    for (int i = 0; i < count; i++) {
        int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
        float* values = ring.fft2_float + position;
        for (int32_t k = 0; k < ring.transform_values; k++) values[k] = noise(random_numbers);
        ring.fft2_write_position.store((position + ring.transform_values) & ring.fft2_ring_mask,
                                       std::memory_order_release);
        intake_transforms();
    }
}

// Everything replay changes, to start each run from the same state.
struct Saved {
    History history;
    PowerRows rows;
    View view;
    std::vector<float> values;
};

static Saved save() {
    Saved s{history, power_rows, view, {}};
    size_t count = size_t(power_rows.power_ring_size) * 5;
    s.values.assign(power_rows.xypowers, power_rows.xypowers + count);
    return s;
}

static void restore(const Saved& s) {
    float* values = power_rows.xypowers;
    history = s.history;
    power_rows = s.rows;
    power_rows.xypowers = values;
    view = s.view;
    std::copy(s.values.begin(), s.values.end(), values);
    redraw_waterfall();
}

// The baseline's reads: the logged ones, taken by as many threads as the
// rebuild's, each into a buffer of its own.
static const std::vector<Read>* baseline_reads;
static std::atomic<size_t> baseline_next{0};
static std::atomic<uint64_t> baseline_bytes{0};
static std::atomic<bool> baseline_quit{false};
static PlatformSemaphore* baseline_start;
static PlatformSemaphore* baseline_done;

static void read_some() {
    static thread_local std::vector<uint8_t> buffer;
    for (;;) {
        size_t i = baseline_next.fetch_add(1, std::memory_order_relaxed);
        if (i >= baseline_reads->size()) return;
        const Read& r = (*baseline_reads)[i];
        size_t bytes = size_t(r.bytes) * size_t(r.count);
        if (buffer.size() < bytes) buffer.resize(bytes);
        baseline_bytes.fetch_add(bytes, std::memory_order_relaxed);
        if (r.offset == 0 && r.bytes == history.transform_bytes)
            __real__Z15read_transformsiiPv(r.first_slot, r.count, buffer.data());
        else
            __real__Z19read_transform_partimmPv(r.first_slot, r.offset, r.bytes, buffer.data());
    }
}

// Woken as the rebuild's helpers are: they sleep between the runs.
static void baseline_helper() {
    for (;;) {
        semaphore_wait(baseline_start);
        if (baseline_quit.load(std::memory_order_acquire)) return;
        read_some();
        semaphore_release(baseline_done);
    }
}

static std::vector<PlatformThread*> helpers;

// Reads every logged read on the helpers and this thread, then one redraw.
static double baseline_ms(const std::vector<Read>& reads) {
    baseline_reads = &reads;
    baseline_next.store(0);
    double t0 = now_ms();
    for (size_t i = 0; i < helpers.size(); i++) semaphore_release(baseline_start);
    read_some();
    for (size_t i = 0; i < helpers.size(); i++) semaphore_wait(baseline_done);
    redraw_waterfall();
    return now_ms() - t0;
}

static uint64_t bytes_of(const std::vector<Read>& reads) {
    uint64_t n = 0;
    for (const Read& r : reads) n += r.bytes * uint64_t(r.count);
    return n;
}

struct Figure {
    const char* name;
    std::vector<double> operation, baseline, ratio;
    uint64_t bytes = 0;
};

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    static std::vector<uint8_t> frame(size_t(1728) * 919);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    compute_geometry(918, text_grid.text_height, 496);

    auto folder = std::filesystem::temp_directory_path() / ("dulmo-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    receiver.channels = 2;
    receiver.float_samples = 1;
    receiver.fft2_log2 = 12;
    receiver.sample_rate = 192000;
    receiver.window_parameter = 2;
    if (!size_fft2_ring() || !scratch_setup(29, ring.transform_values, 1)) {
        std::fprintf(stderr, "replay_load: set-up failed\n");
        return 1;
    }
    axis.X0 = 14.07;
    axis.bin_width = 192000.0 / ring.fft2_size;
    init_zoom(1728, ring.fft2_size);
    update_frequency_axis();
    colours.colour_ref = 1.30103f + 4.5f;
    view.average_length = 2;
    view.live = 1;
    view.waterfall_row = view.waterfall_bottom - 1;
    allocate_power_rows(2 * view.waterfall_lines + 1, ring.fft2_size, 2, 1);
    layout_boxes();
    redraw_waterfall();
    // More lines than the rows hold, so that the history reaches past them.
    feed(2 * 2 * (2 * view.waterfall_lines + 1) + 200);
    Saved live = save();
    // The rebuild's helpers start at the first rebuild; the baseline's as many.
    restore(live);
    step_back();
    baseline_start = semaphore_create(0, 64);
    baseline_done = semaphore_create(0, 64);
    for (int i = 1; i < row_fill_threads(); i++) helpers.push_back(thread_start(baseline_helper));

    struct Op {
        const char* name;
        void (*before)();   // from the live state to where the operation starts
        void (*run)();
    };
    const Op ops[] = {
        {"rebuild", [] {}, step_back},
        {"down", step_back, step_forward},
        {"halve", [] {}, halve_average},
        {"recompute", [] {}, double_average},
    };
    std::vector<Figure> figures;
    for (const Op& op : ops) {
        Figure f{op.name, {}, {}, {}};
        restore(live);
        op.before();
        read_log.clear();
        logging.store(true);
        op.run();
        logging.store(false);
        std::vector<Read> reads = read_log;
        f.bytes = bytes_of(reads);
        if (reads.empty()) {
            std::fprintf(stderr, "replay_load: %s read nothing: the baseline would measure no reads\n", op.name);
            return 1;
        }
        for (int r = 0; r < repeats; r++) {
            restore(live);
            op.before();
            bytes_read.store(0);
            double t0 = now_ms();
            op.run();
            double took = now_ms() - t0;
            uint64_t op_bytes = bytes_read.load();
            restore(live);
            op.before();
            baseline_bytes.store(0);
            double base = baseline_ms(reads);
            // Each window holds the reads it names: the same bytes on both sides.
            if (op_bytes != f.bytes || baseline_bytes.load() != f.bytes) {
                std::fprintf(stderr, "replay_load: %s read %llu bytes, its baseline %llu, the logged run %llu\n",
                             op.name, (unsigned long long)op_bytes, (unsigned long long)baseline_bytes.load(),
                             (unsigned long long)f.bytes);
                return 1;
            }
            f.operation.push_back(took);
            f.baseline.push_back(base);
            f.ratio.push_back(took / base);
        }
        figures.push_back(f);
    }
    double redraw = 1e9;
    restore(live);
    for (int r = 0; r < repeats; r++) {
        double t0 = now_ms();
        redraw_waterfall();
        redraw = std::min(redraw, now_ms() - t0);
    }
    std::printf("{\"threads\":%d,\"repeats\":%d,\"redraw_ms\":%.3f", row_fill_threads(), repeats, redraw);
    for (const Figure& f : figures)
        std::printf(",\"%s_ms\":%.3f,\"%s_baseline_ms\":%.3f,\"%s_read_mb\":%.1f,\"%s_vs_read\":%.3f", f.name,
                    median(f.operation), f.name, median(f.baseline), f.name, double(f.bytes) / 1e6, f.name,
                    median(f.ratio));
    std::printf("}\n");

    baseline_quit.store(true);
    for (size_t i = 0; i < helpers.size(); i++) semaphore_release(baseline_start);
    for (PlatformThread* t : helpers) thread_join(t);
    stop_row_fill_helpers();
    scratch_close_all();
    scratch_remove_all();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
