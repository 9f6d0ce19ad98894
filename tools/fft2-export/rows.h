// The recording as rows: the viewer's own reassembly and powers, run over
// the recorded datagrams instead of the socket.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/transform_stream.h"
#include "toolkit/capture.h"

struct RowStream {
    std::vector<CaptureCursor> files;  // the recording, one file after the other
    int32_t average = 1;
    bool powers = true;      // false: times and losses only (counting pass)
    // Position in the recording, and what it passed over.
    size_t file = 0;
    CaptureScan scan;
    std::vector<size_t> truncated_files;
    int64_t last_time_ns = 0;
    double centre = 0;       // MHz, of the latest datagram, as the receiver keeps it
    bool skip_first = false; // the first transform was not begun by the first datagram
    uint64_t transforms = 0;
    // Datagrams of another stream size (their header names another N or
    // channel code than the first datagrams did): left out of the rows.
    uint64_t other_size = 0;
    int64_t other_size_first_ns = 0;
    int32_t other_channel_code = 0, other_log2 = 0;  // what the first of them claimed (0: not said)
    bool even_half_other = false, odd_half_other = false;  // as the last datagram of each half said
    int32_t in_row = 0;
    uint32_t row_lost = 0;
    // The viewer's reassembly of this pass, and its losses per ring slot.
    StreamState stream;
    std::vector<TransformLoss> losses;
};

struct Row {
    int64_t time_ns; // UTC of the datagram that completed the row
    double time;     // the same in seconds
    double centre;  // MHz
    uint32_t lost;
};

// Up to count datagrams from the recording's start.
std::vector<RecordedDatagram> first_datagrams(const std::vector<CaptureCursor>& files, size_t count);
// Learns the parameters from the first datagrams and sizes the viewer's
// ring and one power row. false with the reason in fault.
bool rows_set_up(const std::vector<CaptureCursor>& files, int32_t pol_mode, std::string* fault);
// A pass over the recording from its start; the ring reports its losses to s.
void rows_start(RowStream* s, const std::vector<CaptureCursor>& files, int32_t average, bool powers);
// The next complete row; false at the end. With powers, bin_value(k) for
// k in 0..N-1 gives its values in the chosen mode.
bool rows_next(RowStream* s, Row* out);
void rows_tear_down();
