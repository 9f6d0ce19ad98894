// The UDP socket: receive-buffer sizing and datagram lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/thread.h"
#include "platform/udp.h"
#include "platform/udp_send.h"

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

namespace {

// A receiving socket bound to a free port of its own; 0 when none was found.
int bind_free_port(int socket) {
    int first = 47000 + static_cast<int>(static_cast<int64_t>(monotonic_seconds() * 1000) % 2000);
    for (int port = first; port < first + 200; port++)
        if (udp_bind_any(socket, port) == 0) return port;
    return 0;
}

} // namespace

// Datagrams to 127.0.0.1: a long one reports its real length, whatever the
// buffer (Winsock would fail it with WSAEMSGSIZE), and the next one after
// it comes whole, with its sender.
TEST(Udp, ReceiveReportsTheRealLengthOfALongDatagram) {
    int socket = udp_open();
    ASSERT_GE(socket, 0);
    int port = bind_free_port(socket);
    ASSERT_NE(port, 0);
    UdpSender* sender = nullptr;
    ASSERT_EQ(udp_sender_open(&sender, "127.0.0.1", port, 0, true, nullptr), UDP_SEND_OK);

    std::vector<uint8_t> sent[3] = {std::vector<uint8_t>(2000), std::vector<uint8_t>(1417),
                                    std::vector<uint8_t>(1416)};
    for (int k = 0; k < 3; k++)
        for (size_t i = 0; i < sent[k].size(); i++) sent[k][i] = static_cast<uint8_t>(i * 7 + k);
    const uint8_t* datagrams[3] = {sent[0].data(), sent[1].data(), sent[2].data()};
    const int lengths[3] = {2000, 1417, 1416};
    ASSERT_EQ(udp_send_batch(sender, datagrams, lengths, 3), 3);

    std::vector<uint8_t> buffer(1417);
    ASSERT_GT(udp_wait(socket, 5000), 0);
    EXPECT_EQ(udp_receive(socket, buffer.data(), 1416), 2000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1416, sent[0].begin()));
    uint8_t source[4] = {};
    ASSERT_GT(udp_wait(socket, 5000), 0);
    EXPECT_EQ(udp_receive_from(socket, buffer.data(), 1416, source), 1417);
    ASSERT_GT(udp_wait(socket, 5000), 0);
    EXPECT_EQ(udp_receive_from(socket, buffer.data(), 1417, source), 1416);
    EXPECT_TRUE(std::equal(sent[2].begin(), sent[2].end(), buffer.begin()));
    EXPECT_EQ(source[0], 127);
    EXPECT_EQ(source[3], 1);
    EXPECT_EQ(udp_wait(socket, 0), 0);
    udp_sender_close(sender);
    udp_close(socket);
}
