// UDP multicast reception over IPv4.
#pragma once
#include <cstdint>

int udp_open();                                   // socket, or -1
int udp_set_receive_buffer(int socket, int bytes); // negative on failure
// Asks for a receive buffer of at least bytes, past the system's limit where
// the process may (as root); returns the size granted, negative on failure.
int udp_set_large_receive_buffer(int socket, int bytes);
// true when the process may pass the system's receive-buffer limit.
bool udp_may_pass_buffer_limit();
int udp_set_reuse(int socket);                     // negative on failure
int udp_bind_any(int socket, int port);            // negative on failure
int udp_join_group(int socket, const char* group); // 0 on success
// > 0 when a datagram is waiting, 0 on time-out, < 0 on error.
int udp_wait(int socket, int timeout_ms);
// The datagram's length (more than length when it did not fit) or negative;
// source is the sender's IPv4 address in network order.
int udp_receive_from(int socket, void* buffer, int length, uint8_t source[4]);
int udp_receive(int socket, void* buffer, int length);
void udp_close(int socket);
int udp_last_error();                              // errno of the last failure
