// The high-priority thread that runs the receive loop.
#pragma once

#include "base/status.h"

Status start_network_thread();
void stop_network_thread();
