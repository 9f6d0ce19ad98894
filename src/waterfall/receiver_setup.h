// The worker's set-up of the receiver, each step shown as it happens.
#pragma once

#include "base/status.h"

// Joins the peer's group, waits for its first datagram and learns the
// transform parameters; on failure why (nothing to say on stop_flag).
Status open_receiver();
