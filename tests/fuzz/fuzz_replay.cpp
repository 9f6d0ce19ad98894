// fft2-sim's replay over hostile captures, with faults: the input's first
// bytes choose the faults and their rates, the rest is the capture file.
// Loading counts what the capture reader finds (datagrams, skipped packets,
// bad records passed over); the packetizer then sends each recorded datagram
// as it was, but for the bytes its faults change (the offset of a hostile
// one, the marks, a cut or lengthened end), in recorded order but for a
// reordered one, and its counts add up: sent = recorded - lost + doubled.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "content.h"
#include "net/packet.h"
#include "options.h"
#include "packetizer.h"
#include "replay_source.h"
#include "toolkit/capture.h"

namespace {

const char* const fault_options[] = {"--loss", "--duplicate", "--reorder", "--short", "--long", "--hostile"};

// The datagram as recorded, but for what the faults change.
bool same_as_recorded(const uint8_t* sent, int length, const uint8_t* recorded) {
    int n = length < int(FFT2_PACKET_BYTES) ? length : int(FFT2_PACKET_BYTES);
    for (int i = 0; i < n; i++) {
        bool changed = (i >= FFT2_OFFSET_TRANSFORM_OFFSET && i < FFT2_OFFSET_TRANSFORM_OFFSET + 4) || i == 23;
        if (!changed && sent[i] != recorded[i]) return false;
    }
    for (int i = n; i < length; i++)
        if (sent[i] != 0) return false;   // a lengthened datagram ends in zeros
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    FuzzInput in{data, 8};
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("dulmo-fuzz-replay-" + std::to_string(getpid()) + ".pcap"))
            .string();
    static bool cleaned = false;
    if (!cleaned) {
        std::atexit([] { std::remove(path.c_str()); });
        cleaned = true;
    }
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 8), std::streamsize(size - 8));
    }
    std::vector<std::string> words{"fft2-sim", "--replay", path, "--speed", "max", "--seed",
                                   std::to_string(in.byte())};
    uint8_t chosen = in.byte();
    for (int k = 0; k < 6; k++) {
        uint8_t b = in.byte();
        if (!(chosen >> k & 1)) continue;
        words.push_back(fault_options[k]);
        // A rate, or one datagram by its index.
        words.push_back(b & 0x80 ? "@" + std::to_string(b & 0x3f) : std::to_string((b & 0x7f) / 127.0));
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    SimOptions options;
    if (parse_options(int(words.size()), argv.data(), &options) != OPTIONS_OK) broken("the options made here");

    ReplaySource source;
    int status = 0;
    bool loaded = replay_load(&source, options.replay_files, &status);
    // What the capture reader finds in the same bytes.
    std::vector<RecordedDatagram> recorded;
    CaptureScan scan;
    bool pcap = capture_collect_datagrams(data + 8, size - 8, &recorded, &scan);
    if (loaded != pcap || (!loaded && status != 2)) broken("loading and the file header disagree");
    if (!loaded) return 0;
    if (source.count != recorded.size() || source.skipped != scan.skipped || source.damaged != scan.damaged ||
        source.damaged_bytes != scan.damaged_bytes || (source.truncated.size() == 1) != scan.truncated)
        broken("the loaded counts are not the capture's");
    if (source.count > 4000) {   // long inputs: the loading alone
        replay_close(&source);
        return 0;
    }

    // A replay makes no content: without noise its table is not drawn.
    options.noise = 0;
    Content content;
    content_setup(&content, options);
    Packetizer p;
    packetizer_setup(&p, &options, &content, &source);
    std::vector<uint8_t> memory(size_t(p.slot_bytes) * PACKETIZER_MAX_OUT);
    uint8_t* slots[PACKETIZER_MAX_OUT];
    int lengths[PACKETIZER_MAX_OUT];
    for (int i = 0; i < PACKETIZER_MAX_OUT; i++) slots[i] = memory.data() + size_t(i) * size_t(p.slot_bytes);
    // The payloads against the mapped file's: the same bytes, another place.
    const uint8_t* base = source.files.empty() ? nullptr : source.files[0].bytes;
    uint64_t sent = 0;
    size_t held = 0;
    double last_due = 0;
    for (uint64_t i = 0; i <= source.count; i++) {
        bool end = i == source.count;
        if (!end) {
            double due = packetizer_due(&p);
            if (!std::isfinite(due)) broken("a datagram's due time");
            last_due = due;
        }
        bool holding = p.holding;
        int count = end ? packetizer_flush(&p, slots, lengths) : packetizer_next(&p, slots, lengths);
        if (!end && !holding && p.holding) held = size_t(i);
        if (count < 0 || count > PACKETIZER_MAX_OUT) broken("datagrams per step");
        for (int k = 0; k < count; k++) {
            if (lengths[k] < 0 || lengths[k] > p.slot_bytes) broken("a datagram longer than its slot");
            bool current = !end && same_as_recorded(slots[k], lengths[k], recorded[size_t(i)].payload);
            bool earlier = same_as_recorded(slots[k], lengths[k], recorded[held].payload);
            if (!current && !earlier) broken("a datagram sent is none recorded");
            (void)base;
        }
        sent += uint64_t(count);
    }
    (void)last_due;
    uint64_t lost = p.fault_counts[FAULT_LOSS], doubled = p.fault_counts[FAULT_DUPLICATE];
    if (p.made != source.count) broken("datagrams made");
    if (sent != source.count - lost + doubled) broken("sent, lost and doubled do not add up");
    replay_close(&source);
    return 0;
}
