// Batched reception on Windows Sockets 2, which has no call that takes
// several datagrams at once, nor kernel time stamps, destination addresses
// or a drop count: the waiting datagrams are taken one by one, each
// stamped with the wall clock when it is taken.
#include "platform/udp_batch.h"

#include <winsock2.h>

#include <cstring>

#include "platform/udp.h"
#include "platform/wall_clock.h"
#include "platform/win32/winsock_receive.h"

bool udp_enable_arrival_info(int) { return false; }

int udp_take_waiting(int socket, UdpDatagram* datagrams, int count, uint32_t* dropped) {
    (void)dropped;
    int got = 0;
    while (got < count && udp_wait(socket, 0) > 0) {
        UdpDatagram& d = datagrams[got];
        sockaddr_in from;
        std::memset(&from, 0, sizeof from);
        int n = winsock_receive(socket, d.data, d.capacity, &from);
        if (n < 0) return got > 0 ? got : -udp_last_error();
        d.length = n;
        std::memcpy(d.source, &from.sin_addr.s_addr, 4);
        d.source_port = ntohs(from.sin_port);
        std::memset(d.destination, 0, 4);
        d.arrival_ns = wall_clock_ns();
        got++;
    }
    return got;
}

int udp_receive_batch(int socket, UdpDatagram* datagrams, int count, int timeout_ms,
                      uint32_t* dropped) {
    int ready = udp_wait(socket, timeout_ms);
    if (ready < 0) return -udp_last_error();
    if (ready == 0) return 0;
    return udp_take_waiting(socket, datagrams, count, dropped);
}
