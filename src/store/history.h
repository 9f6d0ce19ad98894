// The history of every received transform in sixteen scratch files.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/status.h"

// Worker thread only.
struct History {
    int scratch_files[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; // -1: not open
    bool files_held_elsewhere = false; // another viewer holds them: never removed
    uint64_t scratch_file_size = 0;  // S
    uint64_t transform_bytes = 0;    // B
    uint64_t transforms_per_file = 0;// T
    int32_t log2_transforms_per_file = 0;
    int32_t history_slots = 0;       // H
    int32_t slot_mask = 0;
    int32_t next_slot = 0;
    int32_t oldest_slot = 0;
    int32_t average_start_slot = 0;
    int32_t view_slot = 0;
    int32_t write_failures = 0;      // writes that failed; the worker shows that they did
};

// Reads of the history that failed, counted by the worker and the row-fill
// helpers: what they should have read counts as zero, and the worker shows
// that they did.
struct ScratchReads {
    std::atomic<int32_t> failures{0};
};

// The open handles for the window thread, which removes the files by them
// when the worker does not end in time: written by the worker, read at exit.
struct HeldFiles {
    std::atomic<int> handles[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

extern History& history;
extern HeldFiles& held_files;
extern ScratchReads& scratch_reads;

// Opens "$01" .. "$16" and sizes the history.
Status scratch_setup(int32_t max_scrfiles, int32_t transform_values, int32_t float_samples);
// Slot s: file and byte offset.
int32_t slot_file(int32_t slot);
int64_t slot_offset(int32_t slot);
void write_transform(int32_t slot, const void* values);
// A read that fails leaves zeros, as a lost transform does, and is counted
// in scratch_reads.failures: never the buffer's older contents.
void read_transform(int32_t slot, void* into);
// bytes of a slot's transform from offset within it.
void read_transform_part(int32_t slot, uint64_t offset, uint64_t bytes, void* into);
// Slots first .. first + count - 1, in one read for each file they lie in.
void read_transforms(int32_t first, int32_t count, void* into);
void scratch_close_all();
// Removes "$01" .. "$16" unless another viewer holds them.
void scratch_remove_all();
// Window thread, when the worker has not ended in time: removes the names
// of the files the worker still holds open, never a file another viewer holds.
void scratch_remove_held();
