// A fresh context for tests, benchmarks and tools: in a file of its own, so
// that a program that never calls it links none of what it frees.
#include <cstdlib>
#include <memory>

#include "platform/thread.h"
#include "viewer/viewer.h"

void fresh_viewer() {
    finish_snapshots();
    finish_choices_writer();
    stop_row_fill_helpers();
    for (PlatformSemaphore* s : {row_fill_pool.start, row_fill_pool.done, process.closing_semaphore,
                                 process.key_semaphore, process.mouse_semaphore,
                                 process.worker_semaphore})
        if (s) semaphore_destroy(s);
    scratch_close_all();
    free_fft2_ring();
    free_slot_times();
    free_power_rows();
    std::free(text_grid.expanded_font);
    delete[] latency.completed_ns;
    delete[] latency.row_ns;
    std::destroy_at(&viewer);
    std::construct_at(&viewer);
}
