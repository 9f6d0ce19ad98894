// The network thread: the receive loop at raised priority.
#include "net/network_thread.h"

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "base/process.h"

static void network_thread_body() {
    thread_raise_priority();
    receive_transforms();
}

// A stall of the worker up to this long costs no transform while the
// socket's buffer holds the stream behind the full ring.
constexpr int32_t FULL_RING_WAIT_MS = 50;

Status start_network_thread() {
    ring.full_ring_wait_ms = FULL_RING_WAIT_MS;
    receiver.network_thread = thread_start(network_thread_body);
    if (!receiver.network_thread) return status_failed("Failed to create thread");
    return status_ok();
}

// Socket use needs no clean-up here.
void stop_network_thread() {
    if (!receiver.network_thread) return;
    thread_join(receiver.network_thread);
    receiver.network_thread = nullptr;
}
