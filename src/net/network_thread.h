// The high-priority thread that runs the receive loop.
#pragma once

void start_network_thread();
void stop_network_thread();
