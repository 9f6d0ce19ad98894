// The worker's set-up of the receiver: the receiver's steps, with the lines
// that tell the user how far it got.
#include "waterfall/receiver_setup.h"

#include <cstdint>

#include "net/packet.h"
#include "net/receiver.h"
#include "screen/frame_buffer.h"
#include "base/process.h"
#include "waterfall/screen_text.h"

Status open_receiver() {
    Status s = create_receive_socket();
    if (!s) return s;
    show_listening();
    yield_cpu();
    refresh_screen();
    if (!(s = join_multicast_group())) return s;

    alignas(8) uint8_t packet[FFT2_PACKET_BYTES + 1];
    int waited;
    while ((waited = wait_first_datagram(packet)) == FIRST_WRONG_SIZE) {
        show_first_wait_error();
        refresh_screen();
    }
    if (waited == FIRST_WAIT_KEY) return status_failed("Wait interrupted from keyboard");
    if (waited != FIRST_DATAGRAM) return status_stopped();
    refresh_screen();
    if (!(s = learn_parameters(packet))) return s;

    show_stream_source();
    refresh_screen();
    return status_ok();
}
