// Batched UDP reception with what a recorder keeps of each datagram: its
// arrival time, its source and destination, its IP header's TTL and TOS.
#pragma once
#include <cstdint>

struct UdpDatagram {
    uint8_t* data;           // filled by the caller: room for capacity bytes
    int capacity;
    int length;              // the datagram's full length; more than capacity when cut
    int64_t arrival_ns;      // UTC nanoseconds since 1970, from the kernel when it can tell
    uint8_t source[4];       // IPv4, network order
    uint16_t source_port;
    uint8_t destination[4];  // the address the datagram was sent to
    int ttl = -1, tos = -1;  // as it arrived; -1 where the system does not tell
};

// Asks for arrival times, destination addresses, TTL, TOS and the drop count
// with every datagram; false when the system gives none of them.
bool udp_enable_arrival_info(int socket);
// Takes up to count datagrams already waiting, in one call where the system
// has one, without waiting. Returns how many (0 when none was waiting), or
// minus the error code when the first of them could not be taken. A datagram's bytes beyond its length are
// left as they were. Without arrival information, arrival_ns is the wall
// clock read once for the whole call.
// *dropped, when the system tells, becomes the number of datagrams the
// socket has dropped since it was opened for want of buffer room.
int udp_take_waiting(int socket, UdpDatagram* datagrams, int count, uint32_t* dropped);
// Waits at most timeout_ms for a datagram, then takes up to count waiting
// ones as udp_take_waiting does. Returns how many, 0 on time-out, minus the
// error code on failure.
int udp_receive_batch(int socket, UdpDatagram* datagrams, int count, int timeout_ms,
                      uint32_t* dropped);
