// Capture files: the input is the file. The records one by one, each checked
// against the bytes (its data inside the input where its header says, the
// offset only moving forward and ending at the input's end or at the record
// the bytes cut); the UDP datagram each carries lies inside its record; the
// cursor yields exactly the records that carry 1416-byte datagrams and
// counts the others; then the exporter's rows over the same file, counted
// once without powers and once with (bytes 12 and 13 of the file header,
// which no reader looks at, choose --average and the mode).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "base/process.h"
#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "rows.h"
#include "store/power_rows.h"
#include "toolkit/capture.h"
#include "viewer/viewer.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) broken(what);
}

// Built from single bytes, so the address needs no alignment and the host's byte order plays no
// part: d4 c3 b2 a1 gives 0xa1b2c3d4 with big false. The casts come before the shifts because a
// top byte of 0x80 or more would not fit a signed int. The caller makes sure that four bytes are
// there.
uint32_t load32(const uint8_t* at, bool big) {
    return big ? uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]
               : uint32_t(at[3]) << 24 | uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
}

// Compares n with the room left after p instead of forming p + n, which a huge n could carry past
// the end of the address range. An empty range right at the end counts as inside.
bool inside(const uint8_t* p, size_t n, const uint8_t* begin, size_t size) {
    return p >= begin && p <= begin + size && n <= size_t(begin + size - p);
}

// A datagram the record walk accepted. The payload points into the fuzzer's input and is not a
// copy, so it is valid only during the current call.
struct Peer {
    const uint8_t* payload;
    int64_t time_ns;
};

// The rows of one pass of the exporter over the recording.
struct Pass {
    std::vector<Row> rows;
    uint64_t transforms = 0, skipped = 0;
    // Indices into the files the pass was given.
    std::vector<size_t> truncated_files;
};

// Runs the row stream to its end and keeps what it yields. Each call has its own RowStream, so a
// pass with powers and one without can be compared row by row.
Pass export_pass(const std::vector<CaptureCursor>& files, int32_t average, bool powers) {
    Pass pass;
    RowStream s;
    Row row;
    rows_start(&s, files, average, powers);
    double sum = 0;
    while (rows_next(&s, &row)) {
        pass.rows.push_back(row);
        // What the HDF5 writer reads of each row: every bin.
        if (powers)
            for (int32_t k = 0; k < ring.fft2_size; k++) sum += bin_value(k);
    }
    // The volatile store gives the sum a use; without it the compiler could drop the additions,
    // and with them the bin reads this pass is there to exercise.
    volatile double keep = sum;
    (void)keep;
    pass.transforms = s.transforms;
    pass.skipped = s.scan.skipped;
    pass.truncated_files = s.truncated_files;
    return pass;
}

// Expects at least one peer. Input whose parameters are incomplete, refused or too large is passed
// over without complaint; what remains must give the same rows with and without powers, and counts
// that agree with the record walk.
void check_export(const uint8_t* data, const std::vector<Peer>& peers, uint64_t others, bool truncated,
                  const CaptureCursor& start) {
    std::vector<CaptureCursor> files{start};
    // The parameters as the exporter learns them; the fuzzer keeps to rings
    // it can allocate thousands of times a second.
    bool even = false, odd = false;
    for (const RecordedDatagram& d : first_datagrams(files, 4)) take_parameters(d.payload, &even, &odd);
    // Sizes are derived only once both flags are set and the parameters have passed their check.
    if (!(even && odd) || !check_transform_parameters()) return;
    derive_fft2_sizes();
    if (receiver.fft2_log2 > 12 || fft2_ring_bytes() > (1u << 20)) return;
    fresh_viewer();

    // Average 1 .. 4 and mode 0 .. 8; a byte 12 of 7 gives 1 + 3 = 4. Both bytes lie in the file
    // header, which has been read in full by the time this is called.
    int32_t average = 1 + data[12] % 4, mode = data[13] % 9;
    std::string fault;
    if (rows_set_up(files, mode, &fault)) {
        Pass counted = export_pass(files, average, false), drawn = export_pass(files, average, true);
        require(counted.rows.size() == drawn.rows.size() && counted.transforms == drawn.transforms,
                "the counting pass and the export differ");
        for (size_t i = 0; i < counted.rows.size(); i++) {
            const Row &a = counted.rows[i], &b = drawn.rows[i];
            // The centres are compared as bytes, since a NaN would differ from itself under ==.
            require(a.time_ns == b.time_ns && a.lost == b.lost &&
                        std::memcmp(&a.centre, &b.centre, sizeof a.centre) == 0,
                    "a row differs between the passes");
        }
        uint64_t rows = counted.rows.size();
        // A row takes average transforms, and a remainder too small for a row yields none: with
        // average 4, 11 transforms make 2 rows, and 8 <= 11 < 12 holds.
        require(counted.transforms >= rows * uint64_t(average) &&
                    counted.transforms < (rows + 1) * uint64_t(average),
                "rows and transforms do not add up");
        require(counted.skipped == others, "the exporter's skip count");
        // The one file has index 0.
        require(counted.truncated_files == (truncated ? std::vector<size_t>{0} : std::vector<size_t>{}),
                "the exporter's truncated files");
        // A row must carry the exact time of some datagram, not one computed between two.
        for (const Row& r : counted.rows) {
            bool known = false;
            for (const Peer& p : peers) known = known || p.time_ns == r.time_ns;
            require(known, "a row's time is no datagram's");
        }
    }
    // Reached after a failed rows_set_up too.
    rows_tear_down();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_viewer();

    CaptureFormat format;
    bool pcap = capture_read_header(data, size, &format);
    // The magic is read in both byte orders, as the file may come from either kind of machine.
    // Input shorter than four bytes leaves 0, which matches no magic.
    uint32_t magic = size >= 4 ? load32(data, false) : 0, magic_big = size >= 4 ? load32(data, true) : 0;
    bool micro = magic == 0xa1b2c3d4 || magic_big == 0xa1b2c3d4;
    bool nano = magic == 0xa1b23c4d || magic_big == 0xa1b23c4d;
    require(pcap == (size >= CAPTURE_FILE_HEADER && (micro || nano)), "the file header's magic");
    CaptureCursor cursor;
    std::vector<RecordedDatagram> collected;
    CaptureScan collect_scan;
    require(capture_cursor_start(&cursor, data, size) == pcap, "the cursor starts where the header reads");
    require(capture_collect_datagrams(data, size, &collected, &collect_scan) == pcap,
            "collecting starts where the header reads");
    if (!pcap) return 0;
    bool big = magic_big == 0xa1b2c3d4 || magic_big == 0xa1b23c4d;
    // Swapped means that the file's order differs from the host's: a big-endian file on a
    // little-endian host is swapped, on a big-endian host it is not.
    require(format.swapped == (big != (std::endian::native == std::endian::big)), "the magic's byte order");
    require(format.nanoseconds == nano, "the magic's resolution");
    require(format.link_type == (load32(data + 20, big) & 0x0fffffff), "the link type");

    // The records one by one.
    size_t at = CAPTURE_FILE_HEADER;
    std::vector<Peer> peers;
    // others counts whole records without a datagram of the expected size; damaged counts the
    // breaks after which a later record was found.
    uint64_t others = 0, damaged = 0;
    bool truncated = false;
    CaptureCursor times;   // the good records' times, for the resynchronisation
    capture_cursor_start(&times, data, size);
    for (;;) {
        size_t before = at;
        CaptureRecord r;
        CaptureNext next = capture_next(format, data, size, &at, &r);
        if (next == CAPTURE_END) {
            require(at == before && at == size, "the records end before the bytes");
            break;
        }
        if (next == CAPTURE_TRUNCATED) {
            require(at == before && at < size, "a truncated record moved the offset");
            bool short_header = size - at < CAPTURE_RECORD_HEADER;
            uint32_t claimed = short_header ? 0 : load32(data + at + 8, big);
            // The subtraction is reached only when a whole record header is left, so it cannot
            // wrap. With 100 bytes left and a 16-byte header, a claim of 85 is cut short and one
            // of 84 is not.
            require(short_header || claimed > 262144 || claimed > size - at - CAPTURE_RECORD_HEADER,
                    "a whole record read as truncated");
            size_t to = 0;
            if (capture_resync(times, at, &to)) {
                // Landing strictly after the break is what lets this loop come to an end.
                require(to > at && to + CAPTURE_RECORD_HEADER <= size, "a resynchronisation outside the bytes");
                // The probe works on a copy of the offset, so the next turn of the loop reads the
                // found record again and counts it like the others.
                size_t probe = to;
                CaptureRecord found;
                require(capture_next(format, data, size, &probe, &found) == CAPTURE_RECORD,
                        "a resynchronisation onto no whole record");
                damaged++;
                at = to;
                continue;
            }
            truncated = true;
            break;
        }
        // Tested before timed is set, so that first_ns keeps the first good record's time while
        // last_ns moves on.
        if (!times.timed) times.first_ns = r.time_ns;
        times.timed = true;
        times.last_ns = r.time_ns;
        const uint8_t* h = data + before;
        uint32_t captured = load32(h + 8, big), length = load32(h + 12, big);
        require(r.data == h + CAPTURE_RECORD_HEADER && r.captured == captured && captured <= 262144,
                "a record's data is not where its header says");
        require(at == before + CAPTURE_RECORD_HEADER + captured && at <= size, "the offset after a record");
        // Never below the captured size: a header claiming length 40 with 60 bytes captured reads
        // as 60.
        require(r.length == (length < captured ? captured : length), "a record's length");
        // Widened to 64 bits before the multiplication by 1000 below. Seconds 2 and fraction 5
        // make 2000005000 ns in a microsecond file and 2000000005 ns in a nanosecond one.
        int64_t fraction = load32(h + 4, big);
        require(r.time_ns == int64_t(load32(h, big)) * 1000000000 + (nano ? fraction : fraction * 1000),
                "a record's time");
        UdpPayload u;
        if (capture_udp_payload(format, r, &u)) {
            require(r.captured == r.length, "a datagram from a cut record");
            require(u.length >= 0 && inside(u.data, size_t(u.length), r.data, r.captured),
                    "a datagram outside its record");
            // A datagram of another size falls through and is counted with the others.
            if (u.length == FFT2_PACKET_BYTES) {
                peers.push_back({u.data, r.time_ns});
                continue;
            }
        }
        others++;
    }

    // The cursor and the collection: the same datagrams, the same counts.
    CaptureScan scan;
    RecordedDatagram d;
    size_t count = 0, offset = cursor.offset;
    while (capture_cursor_next(&cursor, &d, &scan)) {
        require(cursor.offset > offset && cursor.offset <= size, "the cursor went back or past the end");
        offset = cursor.offset;
        // The count is tested first; it guards the index into peers.
        require(count < peers.size() && d.payload == peers[count].payload && d.time_ns == peers[count].time_ns,
                "the cursor's datagram is not the record's");
        require(inside(d.payload, FFT2_PACKET_BYTES, data, size), "a datagram outside the input");
        count++;
    }
    require(count == peers.size() && scan.skipped == others && scan.truncated == truncated &&
                scan.damaged == damaged,
            "the cursor's counts");
    // A further call at the end must fail again without counting any skipped record twice; the
    // copy keeps the first totals for comparison.
    CaptureScan again = scan;
    require(!capture_cursor_next(&cursor, &d, &again) && cursor.offset <= size &&
                again.skipped == scan.skipped,
            "the cursor after its end");
    require(collected.size() == peers.size() && collect_scan.skipped == others &&
                collect_scan.truncated == truncated,
            "the collection's counts");
    for (size_t i = 0; i < collected.size(); i++)
        require(collected[i].payload == peers[i].payload, "the collection's datagrams");

    if (!peers.empty()) {
        // The cursor above has been run to its end, so the export gets one that stands at the
        // first record.
        CaptureCursor fresh;
        capture_cursor_start(&fresh, data, size);
        check_export(data, peers, others, truncated, fresh);
    }
    fresh_viewer();
    return 0;
}
