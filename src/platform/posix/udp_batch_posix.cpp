// Batched reception on Linux: recvmmsg with kernel time stamps (SO_TIMESTAMPNS),
// the destination address (IP_PKTINFO), the IP header's TTL and TOS
// (IP_RECVTTL, IP_RECVTOS) and the drop counter (SO_RXQ_OVFL).
#include "platform/udp_batch.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>

#include "platform/wall_clock.h"

// Receives many datagrams in one system call and fills in, for each, its source, destination,
// arrival time, TTL and TOS. udp_enable_arrival_info should run first on a socket, since the
// kernel attaches these details only when asked; without it the fields keep their fallback values.
// udp_receive_batch waits for data and hands over to udp_take_waiting, which never waits. Both
// return the number received, 0 when there is nothing to take, or a negated errno.
enum { MAX_BATCH = 256, CONTROL_BYTES = 256 };  // room for the five kinds of control message

bool udp_enable_arrival_info(int socket) {
    int on = 1;
    bool stamps = setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    bool info = setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
    bool drops = setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
    bool ttl = setsockopt(socket, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
    bool tos = setsockopt(socket, IPPROTO_IP, IP_RECVTOS, &on, sizeof on) == 0;
    // One accepted option is enough for true, so a caller cannot conclude from it that a
    // particular detail will arrive.
    return stamps || info || drops || ttl || tos;
}

int udp_take_waiting(int socket, UdpDatagram* datagrams, int count, uint32_t* dropped) {
    // A larger request is cut to 256, so a full batch may leave more waiting on the socket.
    if (count > MAX_BATCH) count = MAX_BATCH;
    if (count <= 0) return 0;
    // Static to keep the arrays, 64 KiB of control space alone, off the stack, and per thread so
    // that concurrent receivers do not share them.
    static thread_local mmsghdr messages[MAX_BATCH];
    static thread_local iovec vectors[MAX_BATCH];
    static thread_local sockaddr_in sources[MAX_BATCH];
    alignas(cmsghdr) static thread_local uint8_t controls[MAX_BATCH][CONTROL_BYTES];
    for (int i = 0; i < count; i++) {
        vectors[i] = {datagrams[i].data, static_cast<size_t>(datagrams[i].capacity)};
        msghdr& m = messages[i].msg_hdr;
        m.msg_name = &sources[i];
        // The kernel overwrites the two lengths and the flags on return, so they are set again for
        // each call.
        m.msg_namelen = sizeof sources[i];
        m.msg_iov = &vectors[i];
        m.msg_iovlen = 1;
        m.msg_control = controls[i];
        m.msg_controllen = CONTROL_BYTES;
        m.msg_flags = 0;
    }
    // MSG_TRUNC: a datagram longer than its buffer reports its real length.
    int got = recvmmsg(socket, messages, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_TRUNC,
                       nullptr);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -errno;
    }

    int64_t now = 0;  // read only when a datagram came without a stamp
    for (int i = 0; i < got; i++) {
        UdpDatagram& d = datagrams[i];
        const msghdr& m = messages[i].msg_hdr;
        // Because of MSG_TRUNC this can exceed capacity; only the first capacity bytes are then in
        // data.
        d.length = static_cast<int>(messages[i].msg_len);
        std::memcpy(d.source, &sources[i].sin_addr.s_addr, 4);
        d.source_port = ntohs(sources[i].sin_port);
        std::memset(d.destination, 0, 4);
        d.arrival_ns = 0;
        // -1 marks a value the kernel did not report, since 0 is a possible TOS.
        d.ttl = d.tos = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&m), c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                timespec t;
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                d.arrival_ns = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                std::memcpy(d.destination, &info.ipi_addr.s_addr, 4);
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int ttl;
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                d.ttl = ttl;
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
                // TOS comes as a single byte, whereas the TTL above comes as an int.
                d.tos = *CMSG_DATA(c);
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && dropped) {
                // The kernel's count is a running total for the socket, so later datagrams
                // overwrite earlier values. With no such message, *dropped keeps what the caller
                // put there.
                std::memcpy(dropped, CMSG_DATA(c), sizeof *dropped);
            }
        }
        if (d.arrival_ns == 0) {
            // One clock reading serves all unstamped datagrams of the batch.
            if (now == 0) now = wall_clock_ns();
            d.arrival_ns = now;
        }
    }
    return got;
}

int udp_receive_batch(int socket, UdpDatagram* datagrams, int count, int timeout_ms,
                      uint32_t* dropped) {
    pollfd waiting = {socket, POLLIN, 0};
    int ready = poll(&waiting, 1, timeout_ms);
    // A signal during the wait looks like a timeout, so 0 does not prove that timeout_ms has
    // passed.
    if (ready < 0) return errno == EINTR ? 0 : -errno;
    if (ready == 0) return 0;
    return udp_take_waiting(socket, datagrams, count, dropped);
}
