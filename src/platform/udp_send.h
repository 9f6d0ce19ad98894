// UDP multicast sending over IPv4, in batches.
#pragma once
#include <cstdint>

struct UdpSender;

enum UdpSendStatus {
    UDP_SEND_OK = 0,
    UDP_SEND_FAILED = 1,         // socket or socket option failed
    UDP_SEND_BAD_INTERFACE = 2,  // the outgoing interface is unknown or unusable
    UDP_SEND_BAD_GROUP = 3       // the group is not an IPv4 address
};

enum { UDP_SEND_MAX_BATCH = 64 };

// Opens a sender for group:port. ttl 0 keeps every datagram on this host;
// loopback lets members on this host receive them. interface_name is the
// outgoing interface, an IPv4 address or a name such as "eth0", or nullptr
// for the routing table's choice. On failure *sender is nullptr and
// udp_send_last_error() tells why.
UdpSendStatus udp_sender_open(UdpSender** sender, const char* group, int port, int ttl,
                              bool loopback, const char* interface_name);
// Sends count (<= UDP_SEND_MAX_BATCH) datagrams in as few calls as the
// kernel allows, retrying interrupted and congested sends. Returns count,
// or -1 on any other failure.
int udp_send_batch(UdpSender* sender, const uint8_t* const* datagrams, const int* lengths,
                   int count);
void udp_sender_close(UdpSender* sender);
int udp_send_last_error();  // errno of the last failure
