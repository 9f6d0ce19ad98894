// The network thread takes datagrams in batches: whatever the batches, the
// stream, the counts and the centre come out as from one receive at a time
// into one buffer, short, long and failed receives included.
#include <random>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "platform/udp_batch.h"
#include "viewer/viewer.h"

namespace {

// One datagram as it came: its bytes (the first 1416 of a long one) and the
// length a receive reports (-1: the receive failed, nothing was copied).
struct Arrival {
    std::vector<uint8_t> bytes;
    int length;
};

// The result the viewer can see.
struct Outcome {
    std::vector<uint8_t> ring_bytes;
    int32_t write_position, errors, wrong_sizes, last_wrong_length;
    double centre;
};

// The peer's stream, 60 datagrams of one channel with V = 2048 floats, a
// centre that changes now and then, with faults at the given places.
std::vector<Arrival> stream_with(const std::vector<std::pair<int, int>>& faults) {
    std::vector<Arrival> out;
    for (int k = 0; k < 60; k++) {
        double centre = 145.0 + (k / 17) * 0.25;
        Arrival a{make_packet(static_cast<uint16_t>(k), k * 348 % 2048, k * 348 + 1, true, centre),
                  FFT2_PACKET_BYTES};
        for (auto [at, length] : faults)
            if (at == k) a.length = length;
        out.push_back(a);
    }
    return out;
}

Outcome outcome(const StreamTest& t) {
    return {t.snapshot(), t.write_position(), t.errors(), receiver.wrong_size_datagrams.load(),
            receiver.last_wrong_length.load(), receiver.centre_frequency.load()};
}

}  // namespace

struct BatchTest : StreamTest {
    // As one receive at a time into one buffer: the bytes it gets, the rest
    // as the datagram before left them.
    Outcome one_at_a_time(const std::vector<Arrival>& arrivals) {
        fresh_viewer();
        open_stream(true);
        std::vector<uint8_t> buffer(FFT2_PACKET_BYTES, 0);
        for (const Arrival& a : arrivals) {
            int copied = a.length < 0 ? 0 : std::min(a.length, int(FFT2_PACKET_BYTES));
            std::copy(a.bytes.begin(), a.bytes.begin() + copied, buffer.begin());
            take_datagram(buffer.data(), a.length);
            stream_take_packet(state, buffer.data());
        }
        return outcome(*this);
    }

    // In batches of the given sizes, each into buffers holding what earlier
    // batches left there.
    Outcome in_batches(const std::vector<Arrival>& arrivals, const std::vector<int>& sizes) {
        fresh_viewer();
        open_stream(true);
        std::vector<std::vector<uint8_t>> buffers(64, std::vector<uint8_t>(FFT2_PACKET_BYTES, 0xab));
        std::vector<uint8_t> previous(FFT2_PACKET_BYTES, 0);
        size_t next = 0, size_at = 0;
        while (next < arrivals.size()) {
            int n = sizes[size_at++ % sizes.size()];
            if (next + n > arrivals.size()) n = int(arrivals.size() - next);
            UdpDatagram batch[64];
            for (int i = 0; i < n; i++) {
                const Arrival& a = arrivals[next + i];
                int copied = a.length < 0 ? 0 : std::min(a.length, int(FFT2_PACKET_BYTES));
                std::copy(a.bytes.begin(), a.bytes.begin() + copied, buffers[i].begin());
                batch[i] = UdpDatagram{buffers[i].data(), FFT2_PACKET_BYTES, a.length, 0, {}, 0, {}};
            }
            take_datagrams(state, batch, n, previous.data());
            next += n;
        }
        return outcome(*this);
    }
};

TEST_F(BatchTest, AnyBatchesGiveWhatOneReceiveAtATimeGives) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> faults;  // datagram, length received
    };
    const Case cases[] = {
        {"a clean stream", {}},
        {"short ones: the header and values beyond them from the one before",
         {{3, 100}, {4, 0}, {20, 1415}, {21, 10}, {40, 23}}},
        {"long ones: reported with their length", {{5, 1417}, {6, 2000}, {33, 65507}}},
        {"failed receives: the one before again, whole", {{7, -1}, {8, -1}, {50, -1}}},
        {"all of them, at the first and the last", {{0, 50}, {1, -1}, {2, 3000}, {58, 1}, {59, -1}}},
    };
    std::mt19937 random(7);
    const std::vector<std::vector<int>> splits = {{1}, {2}, {3, 1}, {64}, {7, 13, 1, 64, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Arrival> arrivals = stream_with(c.faults);
        Outcome want = one_at_a_time(arrivals);
        std::vector<std::vector<int>> tries = splits;
        std::uniform_int_distribution<int> size(1, 64);
        tries.push_back({size(random), size(random), size(random), size(random)});
        for (const std::vector<int>& sizes : tries) {
            SCOPED_TRACE("batches of " + std::to_string(sizes[0]) + (sizes.size() > 1 ? ", ..." : ""));
            Outcome got = in_batches(arrivals, sizes);
            EXPECT_TRUE(got.ring_bytes == want.ring_bytes);
            EXPECT_EQ(got.write_position, want.write_position);
            EXPECT_EQ(got.errors, want.errors);
            EXPECT_EQ(got.wrong_sizes, want.wrong_sizes);
            EXPECT_EQ(got.last_wrong_length, want.last_wrong_length);
            EXPECT_EQ(got.centre, want.centre);
        }
    }
}

// The reference itself sees the faults: a short datagram's values past its
// length really are the datagram before's, so batches whose buffers kept
// anything else (they start filled with 0xab) would differ from it.
TEST_F(BatchTest, ShortDatagramsReallyCarryTheTailOfTheOneBefore) {
    std::vector<Arrival> clean = stream_with({});
    std::vector<Arrival> cut = stream_with({{3, 100}});
    Outcome a = one_at_a_time(clean), b = one_at_a_time(cut);
    EXPECT_FALSE(a.ring_bytes == b.ring_bytes);
    EXPECT_EQ(b.wrong_sizes, 1);
    EXPECT_EQ(b.last_wrong_length, 100);
}
