// Rebuilding rows from the history costs the sums far more than the reads,
// and rows are independent: each thread takes whole rows, so every row's
// sums are made in the same order as on one thread, to the same bits.
#include "store/row_fills.h"

#include <atomic>
#include <vector>

#include "base/process.h"
#include "platform/thread.h"
#include "store/history.h"
#include "store/power_rows.h"

// Spreads row work over the calling thread and helper threads that sleep on a semaphore between
// jobs. A job is an array of fills published in row_fill_pool; threads claim entries from a shared
// counter, and an entry is either a row summed from the history or, when pass is set, a range of
// bins for a halving or merging pass. The caller works too, then waits for the helpers it woke, so
// jobs run one at a time and their arrays need to last only until run_fills returns. Only the
// caller reports row_changed, after that wait, because its counter is not atomic.
constexpr int32_t MOST_HELPERS = MOST_ROW_FILL_HELPERS;

// Reads of at most 64 KiB: the kernel's copy into a buffer that stays in
// the cache, summed at once, runs several times faster here than large
// reads whose buffer the sums must fetch again from memory.
static int32_t slots_per_read() {
    // Transforms of 4096 bytes give 16 slots a read; one larger than 64 KiB gives 0, raised to 1.
    // transform_bytes must not be zero.
    uint64_t n = (uint64_t{1} << 16) / history.transform_bytes;
    return n < 1 ? 1 : int32_t(n);
}

static void fill_one(const RowFill& f, std::vector<uint8_t>& buffer) {
    const size_t bytes = history.transform_bytes;
    if (f.bins != power_rows.bins) {
        // A part of each transform: the values of its bins, one read each.
        const uint64_t per_bin = bytes / uint64_t(power_rows.bins);
        const uint64_t part = per_bin * uint64_t(f.bins);
        if (buffer.size() < part) buffer.resize(part);
        for (int32_t i = 0; i < f.count; i++) {
            // The mask wraps slots around the history, negative ones too: with a mask of 7, slot
            // -1 becomes 7.
            read_transform_part((f.first_slot + i * f.step) & history.slot_mask, per_bin * uint64_t(f.first_bin),
                                part, buffer.data());
            sum_powers(buffer.data(), f.row + f.first_bin, f.bins, f.stores_first && i == 0);
        }
        return;
    }
    const int32_t per_read = slots_per_read();
    if (buffer.size() < size_t(per_read) * bytes) buffer.resize(size_t(per_read) * bytes);
    for (int32_t done = 0; done < f.count;) {
        int32_t k = f.count - done < per_read ? f.count - done : per_read;
        // The slots of this read, lowest first.
        int32_t low = f.step < 0 ? f.first_slot - done - (k - 1) : f.first_slot + done;
        // Only the sign of step counts here, so the slots must be consecutive. With step -1,
        // first_slot 10 and k = 4, this reads slots 7 to 10.
        read_transforms(low & history.slot_mask, k, buffer.data());
        for (int32_t i = 0; i < k; i++) {
            // Backward fills take the buffer from its end, keeping the order of the float sums:
            // slot 10 first, then 9.
            int32_t index = f.step < 0 ? k - 1 - i : i;
            sum_powers(buffer.data() + size_t(index) * bytes, f.row, f.bins, f.stores_first && done + i == 0);
        }
        done += k;
    }
}

static void take_fills(std::vector<uint8_t>& buffer) {
    for (;;) {
        int32_t i = row_fill_pool.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= row_fill_pool.count) return;
        if (row_fill_pool.pass)
            row_fill_pool.pass(row_fill_pool.fills[i].first_bin, row_fill_pool.fills[i].bins);
        else
            fill_one(row_fill_pool.fills[i], buffer);
    }
}

static void helper() {
    // The number picks a buffer of this helper's own; buffer 0 is the caller's.
    int32_t number = row_fill_pool.helpers_started.fetch_add(1, std::memory_order_relaxed);
    std::vector<uint8_t>& buffer = row_fill_pool.buffers[1 + number];
    for (;;) {
        semaphore_wait(row_fill_pool.start);
        if (row_fill_pool.quit.load(std::memory_order_acquire)) return;
        take_fills(buffer);
        semaphore_release(row_fill_pool.done);
    }
}

static void start_helpers() {
    if (row_fill_pool.wanted < 0) {
        int32_t n = processor_count() - 1;
        row_fill_pool.wanted = n < 0 ? 0 : n > MOST_HELPERS ? MOST_HELPERS : n;
    }
    // After a failed thread start running stays below wanted, so a later call tries again.
    if (row_fill_pool.running == row_fill_pool.wanted) return;
    if (!row_fill_pool.start) row_fill_pool.start = semaphore_create(0, MOST_HELPERS);
    if (!row_fill_pool.done) row_fill_pool.done = semaphore_create(0, MOST_HELPERS);
    if (!row_fill_pool.start || !row_fill_pool.done) return;
    row_fill_pool.quit.store(0, std::memory_order_release);
    // Fewer helpers when threads cannot be had: the caller fills alone.
    while (row_fill_pool.running < row_fill_pool.wanted) {
        PlatformThread* thread = thread_start(helper);
        if (!thread) break;
        row_fill_pool.threads[row_fill_pool.running++] = thread;
    }
}

// The fills on every thread, the caller's among them.
static void run_fills(const RowFill* fills, int32_t count) {
    if (count > 1) start_helpers();
    row_fill_pool.fills = fills;
    row_fill_pool.count = count;
    row_fill_pool.next.store(0, std::memory_order_relaxed);
    // The caller counts as one worker: 3 fills with 7 helpers wake 2, and a single fill wakes
    // none.
    int32_t woken = count - 1 < row_fill_pool.running ? count - 1 : row_fill_pool.running;
    for (int32_t i = 0; i < woken; i++) semaphore_release(row_fill_pool.start);
    take_fills(row_fill_pool.buffers[0]);
    // One wait for each wake, even if a helper found nothing left, so no count carries over into
    // the next job.
    for (int32_t i = 0; i < woken; i++) semaphore_wait(row_fill_pool.done);
}

void fill_rows(const RowFill* fills, int32_t count) {
    if (count <= 0) return;
    row_fill_pool.pass = nullptr;
    run_fills(fills, count);
    for (int32_t i = 0; i < count; i++) row_changed(fills[i].row);
}

// Each source row becomes two rows of half its power. Rows 4 to 7 can expand into 0 to 7: at the
// last step s = 7 and d = 6, and row 7 is read before the copy overwrites it. That order of rows
// is why threads divide the bins instead.
static void halve_pass(int32_t first_bin, int32_t bins) {
    int32_t s = row_fill_pool.pass_source, d = row_fill_pool.pass_destination;
    while (s != row_fill_pool.pass_end) {
        if (stopping()) return;
        int32_t partner = row_forward(d, 1);
        halve_row_bins(d, s, first_bin, bins);
        copy_row_bins(partner, d, first_bin, bins);
        d = row_forward(d, 2);
        s = row_forward(s, 1);
    }
}

// Works backward, adding row s and the one before it: from s = d = 7, rows 7 + 6 go to 7, then 5 +
// 4 to 6. The end row is not written, and d must land on it exactly.
static void merge_pass(int32_t first_bin, int32_t bins) {
    int32_t s = row_fill_pool.pass_source, d = row_fill_pool.pass_destination;
    while (d != row_fill_pool.pass_end) {
        if (stopping()) return;
        merge_rows_bins(d, s, row_back(s, 1), first_bin, bins);
        s = row_back(s, 2);
        d = row_back(d, 1);
    }
}

// The pass over parts of the bins on every thread.
static bool run_pass(void (*pass)(int32_t, int32_t), int32_t source, int32_t destination, int32_t end) {
    row_fill_pool.pass = pass;
    row_fill_pool.pass_source = source;
    row_fill_pool.pass_destination = destination;
    row_fill_pool.pass_end = end;
    row_fill_pool.parts.clear();
    add_split_row_fill(row_fill_pool.parts, RowFill{0, 0, power_rows.bins, 0, 0, 1, false});
    run_fills(row_fill_pool.parts.data(), int32_t(row_fill_pool.parts.size()));
    row_fill_pool.pass = nullptr;
    // After a stop, ranges of bins may have halted at different rows; false tells the caller that
    // the pass cannot be relied on as complete.
    return !stopping();
}

bool halve_rows_in_pairs(int32_t source, int32_t destination, int32_t end) {
    if (!run_pass(halve_pass, source, destination, end)) return false;
    for (int32_t s = source, d = destination; s != end; s = row_forward(s, 1), d = row_forward(d, 2)) {
        row_changed(d);
        row_changed(row_forward(d, 1));
    }
    return true;
}

bool merge_rows_in_pairs(int32_t source, int32_t destination, int32_t end) {
    if (!run_pass(merge_pass, source, destination, end)) return false;
    for (int32_t d = destination; d != end; d = row_back(d, 1)) row_changed(d);
    return true;
}

int32_t row_fill_threads() {
    start_helpers();
    return 1 + row_fill_pool.running;
}

void stop_row_fill_helpers() {
    if (row_fill_pool.running == 0) return;
    // Set before the wakes, so that each helper sees it on waking and leaves without releasing
    // done.
    row_fill_pool.quit.store(1, std::memory_order_release);
    for (int32_t i = 0; i < row_fill_pool.running; i++) semaphore_release(row_fill_pool.start);
    for (int32_t i = 0; i < row_fill_pool.running; i++) {
        thread_join(row_fill_pool.threads[i]);
        row_fill_pool.threads[i] = nullptr;
    }
    row_fill_pool.running = 0;
    // New helpers must number from 0 again to stay within the buffers.
    row_fill_pool.helpers_started.store(0, std::memory_order_relaxed);
}

void set_row_fill_helpers(int32_t helpers) {
    // start_helpers only adds threads, so a lower number needs the old ones ended first.
    stop_row_fill_helpers();
    row_fill_pool.wanted = helpers < 0 ? -1 : helpers > MOST_HELPERS ? MOST_HELPERS : helpers;
}

void add_split_row_fill(std::vector<RowFill>& fills, const RowFill& whole) {
    const int32_t threads = row_fill_threads();
    // Parts of whole cache lines of powers where the row allows.
    int32_t part = (whole.bins + threads - 1) / threads;
    // Rounds up to 16 bins: 1000 bins on 3 threads give 334, then 336, so the parts are 336, 336
    // and 328. Short rows may give fewer parts than threads.
    part = (part + 15) & ~15;
    for (int32_t b = 0; b < whole.bins; b += part) {
        RowFill f = whole;
        f.first_bin = whole.first_bin + b;
        f.bins = whole.bins - b < part ? whole.bins - b : part;
        fills.push_back(f);
    }
}
