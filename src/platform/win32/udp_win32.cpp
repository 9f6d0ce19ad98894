// UDP multicast reception on Windows Sockets 2.
#include "platform/udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/win32/winsock_receive.h"

static thread_local int last_error = 0;

static int failed(int result) {
    if (result < 0) last_error = WSAGetLastError();
    return result;
}

// Socket use starts once per process and lasts until it ends.
static bool winsock_started() {
    static const int error = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (error != 0) last_error = error;
    return error == 0;
}

// Socket handles are kernel handles, whose values fit in 32 bits.
static SOCKET handle_of(int socket) { return static_cast<SOCKET>(static_cast<unsigned>(socket)); }

int udp_open() {
    if (!winsock_started()) return -1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return failed(-1);
    if (s > 0x7fffffff) {
        closesocket(s);
        last_error = WSAEMFILE;
        return -1;
    }
    return static_cast<int>(s);
}

int udp_set_receive_buffer(int socket, int bytes) {
    return failed(setsockopt(handle_of(socket), SOL_SOCKET, SO_RCVBUF,
                             reinterpret_cast<const char*>(&bytes), sizeof bytes));
}

// Windows has no system-wide limit for the receive buffer: it grants what is
// asked, and reports it as it is.
int udp_set_large_receive_buffer(int socket, int bytes) {
    if (udp_set_receive_buffer(socket, bytes) != 0) return -1;
    int granted = 0;
    int length = sizeof granted;
    if (failed(getsockopt(handle_of(socket), SOL_SOCKET, SO_RCVBUF,
                          reinterpret_cast<char*>(&granted), &length)) != 0)
        return -1;
    return granted;
}

bool udp_may_pass_buffer_limit() { return true; }

int udp_set_reuse(int socket) {
    BOOL on = TRUE;
    return failed(setsockopt(handle_of(socket), SOL_SOCKET, SO_REUSEADDR,
                             reinterpret_cast<const char*>(&on), sizeof on));
}

int udp_bind_any(int socket, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    return failed(bind(handle_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address));
}

int udp_join_group(int socket, const char* group) {
    ip_mreq request;
    std::memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = inet_addr(group);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return failed(setsockopt(handle_of(socket), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                             reinterpret_cast<const char*>(&request), sizeof request));
}

int udp_wait(int socket, int timeout_ms) {
    if (socket < 0) {
        last_error = WSAENOTSOCK;
        return -1;
    }
    // select rewrites the set and the time-out: build both afresh each call.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle_of(socket), &readable);
    timeval timeout;
    timeout.tv_sec = timeout_ms / 1000;
    timeout.tv_usec = (timeout_ms % 1000) * 1000;
    int n = failed(select(0, &readable, nullptr, nullptr, &timeout));
    if (n > 0 && !FD_ISSET(handle_of(socket), &readable)) return 0;
    return n;
}

// Winsock fails a datagram longer than the buffer with WSAEMSGSIZE and drops
// its length. The rest of it goes into this spill area instead, so that the
// real length is known and a long datagram never passes for one of the
// expected size. Nothing reads the spill area, so threads may share it.
static char spill[65536];

int winsock_receive(int socket, void* buffer, int length, sockaddr_in* from) {
    WSABUF parts[2];
    parts[0].len = static_cast<ULONG>(length);
    parts[0].buf = static_cast<char*>(buffer);
    parts[1].len = sizeof spill;
    parts[1].buf = spill;
    DWORD received = 0, flags = 0;
    int from_length = sizeof *from;
    int result = from ? WSARecvFrom(handle_of(socket), parts, 2, &received, &flags,
                                    reinterpret_cast<sockaddr*>(from), &from_length, nullptr, nullptr)
                      : WSARecv(handle_of(socket), parts, 2, &received, &flags, nullptr, nullptr);
    if (result != 0) {
        last_error = WSAGetLastError();
        // Longer than both parts: longer than any IPv4 datagram can be.
        if (last_error == WSAEMSGSIZE) return length + static_cast<int>(sizeof spill);
        return -1;
    }
    return static_cast<int>(received);
}

int udp_receive_from(int socket, void* buffer, int length, uint8_t source[4]) {
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    int n = winsock_receive(socket, buffer, length, &from);
    std::memcpy(source, &from.sin_addr.s_addr, 4);
    return n;
}

int udp_receive(int socket, void* buffer, int length) {
    return winsock_receive(socket, buffer, length, nullptr);
}

void udp_close(int socket) {
    if (socket >= 0) closesocket(handle_of(socket));
}

int udp_last_error() { return last_error; }
