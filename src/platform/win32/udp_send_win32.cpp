// UDP multicast sending on Windows Sockets 2, one sendto per datagram
// (Winsock has no call that sends several datagrams at once).
#include "platform/udp_send.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

// Each sender that udp_sender_open hands out holds one WSAStartup reference besides its socket;
// udp_sender_close gives back both.
struct UdpSender {
    SOCKET socket;
    sockaddr_in destination;
};

// Kept per thread, so the code must be read on the thread whose call failed; a later success does
// not clear it.
static thread_local int last_error = 0;

int udp_send_last_error() { return last_error; }

// Undoes a partly finished open and frees the sender. Call it only after WSAStartup has succeeded,
// since it calls WSACleanup; the error comes in as an argument, read before the cleanup calls can
// change it.
static UdpSendStatus fail(UdpSender* sender, UdpSendStatus status, int error) {
    last_error = error;
    if (sender->socket != INVALID_SOCKET) closesocket(sender->socket);
    WSACleanup();
    delete sender;
    return status;
}

// IP_MULTICAST_IF takes an address, or an interface index as 0.0.0.index.
static bool set_interface(SOCKET socket, const char* name) {
    in_addr address{};
    if (inet_pton(AF_INET, name, &address) != 1) {
        NET_IFINDEX index = if_nametoindex(name);
        if (index == 0) return false;
        address.s_addr = htonl(index);
    }
    return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&address),
                      sizeof address) == 0;
}

UdpSendStatus udp_sender_open(UdpSender** out, const char* group, int port, int ttl,
                              bool loopback, const char* interface_name) {
    *out = nullptr;
    UdpSender* sender = new UdpSender{};
    // Zero could pass for a real handle, so the socket is marked invalid before fail can look at
    // it.
    sender->socket = INVALID_SOCKET;
    WSADATA data;
    if (int error = WSAStartup(MAKEWORD(2, 2), &data)) {
        // WSAStartup returns its error directly, and a failed start must not be paired with
        // WSACleanup, so fail is not used here.
        last_error = error;
        delete sender;
        return UDP_SEND_FAILED;
    }
    sender->destination.sin_family = AF_INET;
    sender->destination.sin_port = htons(static_cast<u_short>(port));
    if (inet_pton(AF_INET, group, &sender->destination.sin_addr) != 1)
        return fail(sender, UDP_SEND_BAD_GROUP, WSAEINVAL);
    sender->socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (sender->socket == INVALID_SOCKET) return fail(sender, UDP_SEND_FAILED, WSAGetLastError());
    DWORD ttl_value = static_cast<DWORD>(ttl);
    DWORD loop_value = loopback ? 1 : 0;
    if (setsockopt(sender->socket, IPPROTO_IP, IP_MULTICAST_TTL,
                   reinterpret_cast<const char*>(&ttl_value), sizeof ttl_value) != 0 ||
        setsockopt(sender->socket, IPPROTO_IP, IP_MULTICAST_LOOP,
                   reinterpret_cast<const char*>(&loop_value), sizeof loop_value) != 0)
        return fail(sender, UDP_SEND_FAILED, WSAGetLastError());
    if (interface_name && !set_interface(sender->socket, interface_name))
        return fail(sender, UDP_SEND_BAD_INTERFACE, WSAGetLastError());
    int buffer = 1 << 20;  // room for a few batches; best effort
    setsockopt(sender->socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer),
               sizeof buffer);
    *out = sender;
    return UDP_SEND_OK;
}

int udp_send_batch(UdpSender* sender, const uint8_t* const* datagrams, const int* lengths,
                   int count) {
    // A longer batch is cut, and the return value tells the caller how many were taken.
    if (count > UDP_SEND_MAX_BATCH) count = UDP_SEND_MAX_BATCH;
    int congested = 0;
    // The index moves on only after a successful send, so a retry repeats the same datagram and
    // the order holds.
    for (int i = 0; i < count;) {
        int sent = sendto(sender->socket, reinterpret_cast<const char*>(datagrams[i]), lengths[i], 0,
                          reinterpret_cast<const sockaddr*>(&sender->destination),
                          sizeof sender->destination);
        if (sent >= 0) {
            i++;
            congested = 0;
            continue;
        }
        int error = WSAGetLastError();
        // A full queue passes; give it a moment, but not forever.
        if ((error == WSAENOBUFS || error == WSAEWOULDBLOCK) && congested++ < 200) {
            Sleep(1);
            continue;
        }
        last_error = error;
        // Datagrams before this one have already been sent.
        return -1;
    }
    return count;
}

void udp_sender_close(UdpSender* sender) {
    if (!sender) return;
    closesocket(sender->socket);
    WSACleanup();
    delete sender;
}
