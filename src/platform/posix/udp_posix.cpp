// UDP multicast reception on POSIX sockets.
#include "platform/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

static thread_local int last_error = 0;

static int failed(int result) {
    if (result < 0) last_error = errno;
    return result;
}

int udp_open() {
    return failed(socket(AF_INET, SOCK_DGRAM, 0));
}

int udp_set_receive_buffer(int socket, int bytes) {
    return failed(setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes));
}

// SO_RCVBUFFORCE passes net.core.rmem_max but needs CAP_NET_ADMIN; without
// it SO_RCVBUF gives what the limit allows. Linux reports twice the size
// asked (its own overhead): the usable half is what is returned.
int udp_set_large_receive_buffer(int socket, int bytes) {
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0 &&
        failed(setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes)) != 0)
        return -1;
    int granted = 0;
    socklen_t length = sizeof granted;
    if (failed(getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length)) != 0) return -1;
    return granted / 2;
}

bool udp_may_pass_buffer_limit() { return geteuid() == 0; }

int udp_set_reuse(int socket) {
    int on = 1;
    return failed(setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
}

int udp_bind_any(int socket, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return failed(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address));
}

int udp_join_group(int socket, const char* group) {
    ip_mreq request;
    std::memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = inet_addr(group);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return failed(setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request));
}

// poll rather than select: no set to build, no limit on the descriptor.
int udp_wait(int socket, int timeout_ms) {
    if (socket < 0) {
        last_error = EBADF;
        return -1;
    }
    pollfd waiting = {socket, POLLIN, 0};
    int n = failed(poll(&waiting, 1, timeout_ms));
    if (n > 0 && (waiting.revents & POLLNVAL)) {
        last_error = EBADF;
        return -1;
    }
    if (n > 0 && !(waiting.revents & (POLLIN | POLLERR))) return 0;
    return n;
}

// MSG_TRUNC makes a datagram longer than the buffer report its real length,
// so that it never passes for one of the expected size.
int udp_receive_from(int socket, void* buffer, int length, uint8_t source[4]) {
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    socklen_t from_length = sizeof from;
    int n = failed(static_cast<int>(recvfrom(socket, buffer, length, MSG_TRUNC,
                                             reinterpret_cast<sockaddr*>(&from), &from_length)));
    std::memcpy(source, &from.sin_addr.s_addr, 4);
    return n;
}

int udp_receive(int socket, void* buffer, int length) {
    return failed(static_cast<int>(recv(socket, buffer, length, MSG_TRUNC)));
}

void udp_close(int socket) {
    if (socket >= 0) close(socket);
}

int udp_last_error() {
    return last_error;
}
