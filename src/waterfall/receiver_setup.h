// The worker's set-up of the receiver, each step shown as it happens.
#pragma once

// Joins the peer's group, waits for its first datagram and learns the
// transform parameters: 1 when they are known, 0 after a reported failure
// or on stop_flag.
int open_receiver();
