// The stream at real time or a multiple of it, on one thread.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "loops.h"
#include "platform/signals.h"
#include "platform/thread.h"

const char* const stop_names[] = {"count", "time", "signal", "error"};

void batch_setup(Batch* batch, int slot_bytes) {
    batch->storage.assign(static_cast<size_t>(slot_bytes) * BATCH_SLOTS, 0);
    for (int i = 0; i < BATCH_SLOTS; i++)
        batch->slots[i] = batch->storage.data() + static_cast<size_t>(i) * slot_bytes;
    batch->count = 0;
}

bool batch_send(UdpSender* sender, Batch* batch, uint64_t* sent) {
    int done = 0;
    while (done < batch->count) {
        int count = batch->count - done < BATCH ? batch->count - done : static_cast<int>(BATCH);
        if (udp_send_batch(sender, batch->slots + done, batch->lengths + done, count) < 0) {
            std::fprintf(stderr, "fft2-sim: sending failed: %s\n",
                         std::strerror(udp_send_last_error()));
            return false;
        }
        done += count;
        *sent += static_cast<uint64_t>(count);
    }
    batch->count = 0;
    return true;
}

// Sleeps towards wake in steps of at most 20 ms, so that a stop request is seen soon.
// At most 20 ms at a time, so that signals and time limits are seen; the
// bound comes before the conversion, since a time stamp far ahead (or a
// tiny --speed) gives more milliseconds than an int holds.
static void sleep_until(double wake) {
    double remaining = wake - monotonic_seconds();
    if (!(remaining > 0)) return;
    int ms = remaining >= 0.02 ? 20 : static_cast<int>(std::ceil(remaining * 1000));
    sleep_ms(ms);
}

Stop send_paced(Packetizer* p, UdpSender* sender, const RunLimits& limits, uint64_t* sent) {
    Batch batch;
    batch_setup(&batch, p->slot_bytes);
    Stop stop;
    double now = monotonic_seconds();
    for (;;) {
        if (limits.end_position >= 0 && packetizer_position(p) >= limits.end_position) {
            stop = STOP_COUNT;
            break;
        }
        double due = limits.start + packetizer_due(p) / limits.speed;
        if (due <= now) {
            batch.count += packetizer_next(p, batch.slots + batch.count, batch.lengths + batch.count);
            if (batch.count < BATCH) continue;
        }
        // Due datagrams go out before any wait.
        if (batch.count > 0 && !batch_send(sender, &batch, sent)) return STOP_ERROR;
        now = monotonic_seconds();
        if (due > now) {
            sleep_until(due);
            now = monotonic_seconds();
        }
        if (signals_take_request()) {
            stop = STOP_SIGNAL;
            break;
        }
        if (limits.seconds > 0 && now - limits.start >= limits.seconds) {
            stop = STOP_TIME;
            break;
        }
    }
    // What was made before a stop goes out, a datagram held back too, so
    // that the summary tells the truth.
    batch.count += packetizer_flush(p, batch.slots + batch.count, batch.lengths + batch.count);
    if (batch.count > 0 && !batch_send(sender, &batch, sent)) return STOP_ERROR;
    return stop;
}
