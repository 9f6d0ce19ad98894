// UDP multicast sending on POSIX sockets, batched with sendmmsg.
#include "platform/udp_send.h"

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

// Sends batches of datagrams to one IPv4 multicast destination with as few system calls as it can.
// Opening a sender wires each message header to its own vector and to the one shared destination,
// so a batch only fills in pointers and lengths before sendmmsg. The headers point into the sender
// itself, so it must stay at its heap address until it is closed. A failure leaves its errno in a
// per-thread value, to be read on the same thread.
struct UdpSender {
    int socket;
    sockaddr_in destination;
    mmsghdr messages[UDP_SEND_MAX_BATCH];
    iovec vectors[UDP_SEND_MAX_BATCH];
};

// Success does not clear it, so it means something only after a call that reported failure.
static thread_local int last_error = 0;

int udp_send_last_error() { return last_error; }

// Saves errno before close, which may overwrite it. The sender is freed here, so callers must
// return at once.
static UdpSendStatus fail(UdpSender* sender, UdpSendStatus status) {
    last_error = errno;
    if (sender->socket >= 0) close(sender->socket);
    delete sender;
    return status;
}

// IP_MULTICAST_IF takes an address; a name goes through its index.
static bool set_interface(int socket, const char* name) {
    // Text that parses as a dotted IPv4 address selects the interface by address; other text is
    // looked up as a name.
    in_addr address{};
    if (inet_pton(AF_INET, name, &address) == 1)
        return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0;
    unsigned index = if_nametoindex(name);
    if (index == 0) return false;
    ip_mreqn request{};
    request.imr_ifindex = static_cast<int>(index);
    return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0;
}

UdpSendStatus udp_sender_open(UdpSender** out, const char* group, int port, int ttl,
                              bool loopback, const char* interface_name) {
    *out = nullptr;
    UdpSender* sender = new UdpSender{};
    // The zeroed struct would hold descriptor 0, a valid one, which fail would then close; -1
    // marks that there is no socket yet.
    sender->socket = -1;
    sender->destination.sin_family = AF_INET;
    sender->destination.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, group, &sender->destination.sin_addr) != 1) {
        // inet_pton returns 0 for malformed text without setting errno, so fail would save a stale
        // value.
        errno = EINVAL;
        return fail(sender, UDP_SEND_BAD_GROUP);
    }
    sender->socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (sender->socket < 0) return fail(sender, UDP_SEND_FAILED);
    unsigned char ttl_byte = static_cast<unsigned char>(ttl);
    unsigned char loop_byte = loopback ? 1 : 0;
    if (setsockopt(sender->socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl_byte, sizeof ttl_byte) != 0 ||
        setsockopt(sender->socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop_byte, sizeof loop_byte) != 0)
        return fail(sender, UDP_SEND_FAILED);
    if (interface_name && !set_interface(sender->socket, interface_name))
        return fail(sender, UDP_SEND_BAD_INTERFACE);
    int buffer = 1 << 20;  // room for a few batches; best effort
    setsockopt(sender->socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (int i = 0; i < UDP_SEND_MAX_BATCH; i++) {
        msghdr& header = sender->messages[i].msg_hdr;
        header.msg_name = &sender->destination;
        header.msg_namelen = sizeof sender->destination;
        header.msg_iov = &sender->vectors[i];
        header.msg_iovlen = 1;
    }
    *out = sender;
    return UDP_SEND_OK;
}

int udp_send_batch(UdpSender* sender, const uint8_t* const* datagrams, const int* lengths,
                   int count) {
    // A larger count is cut, not refused: the caller learns from the returned count how many
    // datagrams were taken.
    if (count > UDP_SEND_MAX_BATCH) count = UDP_SEND_MAX_BATCH;
    for (int i = 0; i < count; i++) {
        sender->vectors[i].iov_base = const_cast<uint8_t*>(datagrams[i]);
        sender->vectors[i].iov_len = static_cast<size_t>(lengths[i]);
    }
    int done = 0;
    // Counts refusals in a row, as progress resets it: 1000 pauses of 200 microseconds give up
    // after about 0.2 s with nothing sent.
    int congested = 0;
    while (done < count) {
        // The kernel may take only the first messages: with count 10 and 4 sent, the next call
        // starts at messages + 4 with 6 left.
        int sent = sendmmsg(sender->socket, sender->messages + done,
                            static_cast<unsigned>(count - done), 0);
        if (sent > 0) {
            done += sent;
            congested = 0;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // A full device queue passes; give it a moment, but not forever.
        if (sent < 0 && (errno == ENOBUFS || errno == EAGAIN) && congested++ < 1000) {
            timespec pause{0, 200000};
            nanosleep(&pause, nullptr);
            continue;
        }
        // A result of 0 sets no errno, so EIO stands for it. Datagrams sent earlier in the batch
        // are not reported.
        last_error = sent < 0 ? errno : EIO;
        return -1;
    }
    return count;
}

void udp_sender_close(UdpSender* sender) {
    if (!sender) return;
    close(sender->socket);
    delete sender;
}
