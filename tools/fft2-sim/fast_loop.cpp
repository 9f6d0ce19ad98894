// The stream as fast as the socket takes it: a maker thread fills a ring of
// batches, the calling thread sends them, so that making the datagrams never
// holds up the sending.
#include <atomic>
#include <cstdint>

#include "loops.h"
#include "platform/signals.h"
#include "platform/thread.h"

// 512 datagrams: about 2 ms of sending, more than the maker's nap when the ring is full.
enum { RING_BATCHES = 16 };

struct FastLoop {
    Packetizer* packetizer;
    int64_t end_position;
    Batch batches[RING_BATCHES];
    std::atomic<uint32_t> made{0};  // batches filled; written by the maker
    std::atomic<uint32_t> sent{0};  // batches sent; written by the sender
    std::atomic<bool> finished{false};  // the maker filled its last batch
    std::atomic<bool> stop{false};      // the sender wants no more batches
};

static FastLoop* fast;  // thread_start passes no argument

static void make_batches() {
    Packetizer* p = fast->packetizer;
    for (;;) {
        uint32_t made = fast->made.load(std::memory_order_relaxed);
        while (made - fast->sent.load(std::memory_order_acquire) >= RING_BATCHES) {
            if (fast->stop.load(std::memory_order_acquire)) return;
            sleep_ms(1);
        }
        if (fast->stop.load(std::memory_order_acquire)) return;
        Batch* batch = &fast->batches[made % RING_BATCHES];
        batch->count = 0;
        bool end = false;
        while (batch->count < BATCH) {
            if (fast->end_position >= 0 && packetizer_position(p) >= fast->end_position) {
                end = true;
                break;
            }
            batch->count += packetizer_next(p, batch->slots + batch->count,
                                            batch->lengths + batch->count);
        }
        fast->made.store(made + 1, std::memory_order_release);
        if (end) {
            fast->finished.store(true, std::memory_order_release);
            return;
        }
    }
}

Stop send_fast(Packetizer* p, UdpSender* sender, const RunLimits& limits, uint64_t* sent) {
    FastLoop* loop = new FastLoop;
    loop->packetizer = p;
    loop->end_position = limits.end_position;
    for (Batch& batch : loop->batches) batch_setup(&batch, p->slot_bytes);
    fast = loop;
    PlatformThread* maker = thread_start(make_batches);
    if (!maker) {
        delete loop;
        return send_paced(p, sender, limits, sent);  // speed is infinite there
    }

    Stop stop = STOP_COUNT;
    uint32_t next = 0;
    for (;;) {
        if (next == loop->made.load(std::memory_order_acquire)) {
            // made is final once finished is seen.
            if (loop->finished.load(std::memory_order_acquire) &&
                next == loop->made.load(std::memory_order_acquire))
                break;
            sleep_ms(0);
            continue;
        }
        if (!batch_send(sender, &loop->batches[next % RING_BATCHES], sent)) {
            stop = STOP_ERROR;
            break;
        }
        loop->sent.store(++next, std::memory_order_release);
        if (signals_take_request()) {
            stop = STOP_SIGNAL;
            break;
        }
        if (limits.seconds > 0 && monotonic_seconds() - limits.start >= limits.seconds) {
            stop = STOP_TIME;
            break;
        }
    }
    loop->stop.store(true, std::memory_order_release);
    thread_join(maker);
    // What was made before a stop goes out, a datagram held back too, so
    // that the summary tells the truth.
    while (stop != STOP_ERROR && next != loop->made.load(std::memory_order_acquire)) {
        if (!batch_send(sender, &loop->batches[next % RING_BATCHES], sent)) stop = STOP_ERROR;
        next++;
    }
    Batch* last = &loop->batches[next % RING_BATCHES];
    last->count = packetizer_flush(p, last->slots, last->lengths);
    if (stop != STOP_ERROR && last->count > 0 && !batch_send(sender, last, sent)) stop = STOP_ERROR;
    delete loop;
    fast = nullptr;
    return stop;
}
