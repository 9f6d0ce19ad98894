// The worker's set-up of the receiver: the receiver's steps, with the lines
// that tell the user how far it got.
#include "waterfall/receiver_setup.h"

#include <cstdint>

#include "net/packet.h"
#include "net/receiver.h"
#include "screen/frame_buffer.h"
#include "base/process.h"
#include "waterfall/screen_text.h"

int open_receiver() {
    if (!create_receive_socket()) return 0;
    show_listening();
    yield_cpu();
    refresh_screen();
    if (!join_multicast_group()) return 0;

    alignas(8) uint8_t packet[FFT2_PACKET_BYTES + 1];
    int waited;
    while ((waited = wait_first_datagram(packet)) == FIRST_WRONG_SIZE) {
        show_first_wait_error();
        refresh_screen();
    }
    if (waited != FIRST_DATAGRAM) return 0;
    refresh_screen();
    if (!learn_parameters(packet)) return 0;

    show_stream_source();
    refresh_screen();
    return 1;
}
