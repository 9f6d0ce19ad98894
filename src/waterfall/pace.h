// The worker's pauses: it sleeps until something is due, never less than
// the pause a loop asks for.
#pragma once

// Worker thread only.
struct WorkerPace {
    // The earliest time (current_time) a timer asked for since the last
    // pause ended; 0: none.
    double timer_at = 0.0;
};

extern WorkerPace& pace;

// Sleeps until the worker is woken (wake_worker), a timer asked for with
// wake_worker_at is due, or something its loops act on is there already
// (stop_flag, a transform in the ring, a key, a click, a pointer moved, a
// new centre), and for at least shortest_us (whole milliseconds, as
// sleep_us): what comes sooner waits for that, as with a fixed pause.
// Without a worker semaphore (a test without the other threads) it only
// sleeps shortest_us, as every pause did.
void pause_until_due(int shortest_us);
// Worker: the next pause ends by then (current_time) at the latest.
void wake_worker_at(double time);
