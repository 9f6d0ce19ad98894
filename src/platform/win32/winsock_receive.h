// One datagram from a Winsock socket with its real length, for the single
// and the batched reception.
#pragma once
#include <winsock2.h>

// The datagram's length (more than length when it did not fit) or -1, the
// error then kept for udp_last_error; from, when given, gets the sender.
int winsock_receive(int socket, void* buffer, int length, sockaddr_in* from);
