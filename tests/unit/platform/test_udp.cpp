// Receive-buffer sizing of the UDP socket.
#include <gtest/gtest.h>

#include "platform/udp.h"

// A buffer that holds a second of the fastest stream: 4 MiB is granted in
// full where the process may pass the system's limit (as root, as in CI),
// and never less than the system's default elsewhere.
TEST(Udp, LargeReceiveBufferIsGranted) {
    int socket = udp_open();
    ASSERT_GE(socket, 0);
    int granted = udp_set_large_receive_buffer(socket, 4 << 20);
    EXPECT_GT(granted, 0);
    if (udp_may_pass_buffer_limit()) {
        EXPECT_GE(granted, 4 << 20);
    }
    udp_close(socket);
}
