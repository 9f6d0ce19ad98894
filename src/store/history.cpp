// The scratch-file history: sixteen files, slot addressing and counters.
#include "store/history.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/scratch_file.h"
#include "base/process.h"
#include "store/power_rows.h"

// "$01" .. "$16"
static void scratch_name(int i, char name[4]) {
    name[0] = '$';
    name[1] = char('0' + (i + 1) / 10);
    name[2] = char('0' + (i + 1) % 10);
    name[3] = '\0';
}

// Works out how many transforms fit in a file, opens all sixteen files, and only then resets the
// slot positions. On failure no file opened here is left open.
Status scratch_setup(int32_t max_scrfiles, int32_t transform_values, int32_t float_samples) {
    history.files_held_elsewhere = false;
    history.write_failures = 0;
    scratch_reads.failures.store(0, std::memory_order_relaxed);

    // The limits keep the shift below between 0 and 58 bits, and V above zero for the division.
    if (max_scrfiles < 4 || max_scrfiles > 62 || transform_values <= 0)
        return status_failed("Scratch history of 2^%d bytes for %d values not possible", max_scrfiles,
                             transform_values);
    // Sizes in 64 bits: "Max scrfiles" 36 gives 2^32 bytes per file.
    const uint64_t S = uint64_t(1) << (max_scrfiles - 4);
    const uint64_t V = uint64_t(transform_values);
    const uint64_t bytes_per_value = float_samples ? 4 : 2;
    // max_scrfiles 20 gives files of 65536 bytes; 1024 values of 2 bytes then give T = 32
    // transforms per file, 512 slots in all and a slot mask of 511.
    uint64_t T = (S / V) / bytes_per_value;
    history.scratch_file_size = S;
    history.transform_bytes = V * bytes_per_value;
    history.transforms_per_file = T;
    if (T == 0)
        return status_failed("Transform of %llu bytes larger than a scratch file of %llu bytes",
                             static_cast<unsigned long long>(history.transform_bytes),
                             static_cast<unsigned long long>(S));
    // T is a power of two for any real V; 2^26 per file keeps H = 16 T and
    // the slot distances (a + H) well inside 32 bits.
    int32_t log2_t = 0;
    while (log2_t < 26 && (uint64_t(2) << log2_t) <= T) log2_t++;
    T = uint64_t(1) << log2_t;
    history.transforms_per_file = T;
    history.log2_transforms_per_file = log2_t;
    history.history_slots = int32_t(16 * T);
    history.slot_mask = history.history_slots - 1;

    for (int i = 0; i < 16; i++) {
        char name[4];
        scratch_name(i, name);
        int fd = scratch_open(name);
        if (fd < 0) {
            for (int j = i - 1; j >= 0; j--) {
                // Withdrawn from held_files before it is closed, so that a later
                // scratch_remove_held does not pick up a closed handle.
                held_files.handles[j].store(-1, std::memory_order_release);
                scratch_close(history.scratch_files[j]);
                history.scratch_files[j] = -1;
            }
            if (fd == SCRATCH_IN_USE) {
                // Remembered for scratch_remove_all, which then leaves the files in the folder
                // alone.
                history.files_held_elsewhere = true;
                return status_failed("Scratch files in use by another dulmo in this folder");
            }
            if (fd == SCRATCH_NOT_REGULAR) return status_failed("Scratch file %s is not a regular file", name);
            return status_failed("Could not open scratch file(s)");
        }
        history.scratch_files[i] = fd;
        // Published with release for scratch_remove_held, which reads the handles with acquire.
        held_files.handles[i].store(fd, std::memory_order_release);
    }

    history.next_slot = 0;
    history.oldest_slot = 0;
    history.average_start_slot = 0;
    history.view_slot = 0;
    power_rows.power_write_position = 0;
    power_rows.oldest_power_row = 0;
    return status_ok();
}

// The mask wraps a slot number that has run past the end. With 32 transforms per file, slot 70 is
// in file 2, and slot 512 is slot 0 again.
int32_t slot_file(int32_t slot) {
    return int32_t((slot & history.slot_mask) >> history.log2_transforms_per_file);
}

int64_t slot_offset(int32_t slot) {
    // Needs no slot mask, since the transforms per file divide the number of slots: slot 70 is
    // transform 6 of its file, at 6 * 2048 = 12288 bytes for transforms of 2048 bytes.
    uint64_t in_file = uint64_t(slot) & (history.transforms_per_file - 1);
    return int64_t(in_file * history.transform_bytes);
}

void write_transform(int32_t slot, const void* values) {
    int file = history.scratch_files[slot_file(slot)];
    // A full disk or a lost file: counted, and the viewer keeps running.
    if (!scratch_write(file, slot_offset(slot), values, history.transform_bytes)) history.write_failures++;
}

// What a failed read was to give: zeros, and counted.
static void read_or_zero(int file, int64_t offset, void* into, uint64_t bytes) {
    if (scratch_read(file, offset, into, bytes)) return;
    // The whole stretch is cleared, so nothing a failed read may have left in the buffer is taken
    // for data.
    std::memset(into, 0, bytes);
    scratch_reads.failures.fetch_add(1, std::memory_order_relaxed);
}

// offset and bytes count within one transform. Their sum must not exceed transform_bytes, which is
// not checked here.
void read_transform_part(int32_t slot, uint64_t offset, uint64_t bytes, void* into) {
    int file = history.scratch_files[slot_file(slot)];
    read_or_zero(file, slot_offset(slot) + int64_t(offset), into, bytes);
}

void read_transform(int32_t slot, void* into) { read_transform_part(slot, 0, history.transform_bytes, into); }

// Reads consecutive slots in as few pieces as the files allow, going on from the last slot to slot
// 0. A piece that fails is zeroed and counted by itself; the others keep their data.
void read_transforms(int32_t first, int32_t count, void* into) {
    uint8_t* out = static_cast<uint8_t*>(into);
    const uint64_t per_file = history.transforms_per_file;
    while (count > 0) {
        int32_t slot = first & history.slot_mask;
        uint64_t left = per_file - (uint64_t(slot) & (per_file - 1));
        // Cut at the end of the file: with 32 transforms per file, first = 30 and count = 5 read
        // two from file 0 and three from file 1.
        int32_t n = uint64_t(count) < left ? count : int32_t(left);
        uint64_t bytes = uint64_t(n) * history.transform_bytes;
        read_or_zero(history.scratch_files[slot_file(slot)], slot_offset(slot), out, bytes);
        out += bytes;
        first += n;
        count -= n;
    }
}

void scratch_close_all() {
    for (int i = 15; i >= 0; i--) {
        // The same order as in the undoing in scratch_setup: the published handle goes first, then
        // the file is closed.
        held_files.handles[i].store(-1, std::memory_order_release);
        scratch_close(history.scratch_files[i]);
        history.scratch_files[i] = -1;
    }
}

void scratch_remove_all() {
    // Our own handles hold the locks: let go of them first.
    scratch_close_all();
    // Set when scratch_setup found the files in use by another instance: they are not ours to
    // remove.
    if (history.files_held_elsewhere) return;
    for (int i = 0; i < 16; i++) {
        char name[4];
        scratch_name(i, name);
        scratch_remove_if_free(name);
    }
}

// Takes the handles from the atomics in held_files, not from history, and builds the names on its
// own stack. It closes nothing; a handle already withdrawn is passed on as -1.
void scratch_remove_held() {
    for (int i = 0; i < 16; i++) {
        char name[4];
        scratch_name(i, name);
        scratch_remove_if_held(name, held_files.handles[i].load(std::memory_order_acquire));
    }
}
