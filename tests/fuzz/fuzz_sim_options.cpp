// fft2-sim's command line: any argument list (the input split at NUL bytes).
// Options it accepts hold in their ranges and plans, and the first datagrams
// of such a stream are made without a fault outside the slots: lengths
// within the slot, 1416 bytes unless cut short or lengthened on purpose.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "content.h"
#include "options.h"
#include "packetizer.h"

namespace {

void check_plan(const FaultPlan& plan) {
    if (!(plan.rate >= 0 && plan.rate <= 1)) broken("fault rate outside 0 .. 1");
    for (size_t i = 0; i < plan.schedule.size(); i++) {
        if (plan.schedule[i].first > plan.schedule[i].last) broken("schedule range backwards");
        if (i > 0 && plan.schedule[i].first <= plan.schedule[i - 1].last)
            broken("schedule not sorted or overlapping");
    }
}

void check_options(const SimOptions& o) {
    if (o.log2n < 1 || o.log2n > 20 || o.channels < 1 || o.channels > 2) broken("stream shape");
    if (o.group_offset < 0 || o.group_offset > 15 || o.sample_rate < 1) broken("group or rate");
    if (o.window < 0 || o.window > 100 || !std::isfinite(o.centre_mhz)) broken("window or centre");
    if (!o.speed_max && !(o.speed >= 0.001 && o.speed <= 1e6)) broken("speed outside 0.001 .. 1e6");
    for (const FaultPlan& plan : o.faults) check_plan(plan);
    for (const OffsetJump& jump : o.jumps) check_plan(jump.when);
    for (size_t i = 0; i < o.retunes.size(); i++) {
        if (!std::isfinite(o.retunes[i].mhz) || !(o.retunes[i].seconds >= 0)) broken("retune");
        if (i > 0 && o.retunes[i].seconds < o.retunes[i - 1].seconds) broken("retunes not sorted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"fft2-sim"};
    std::string word;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    SimOptions options;
    if (parse_options(static_cast<int>(words.size()), argv.data(), &options) != OPTIONS_OK) return 0;
    check_options(options);
    if (options.log2n > 12) return 0;
    // Noise is a table of 2^18 values drawn anew for each stream: without it
    // the first datagrams are made thousands of times a second.
    options.noise = 0;
    Content content;
    content_setup(&content, options);
    Packetizer p;
    packetizer_setup(&p, &options, &content);
    std::vector<uint8_t> memory(size_t(p.slot_bytes) * PACKETIZER_MAX_OUT);
    uint8_t* slots[PACKETIZER_MAX_OUT];
    int lengths[PACKETIZER_MAX_OUT];
    for (int i = 0; i < PACKETIZER_MAX_OUT; i++) slots[i] = memory.data() + size_t(i) * p.slot_bytes;
    for (int step = 0; step <= 12; step++) {
        int count = step < 12 ? packetizer_next(&p, slots, lengths) : packetizer_flush(&p, slots, lengths);
        if (count < 0 || count > PACKETIZER_MAX_OUT) broken("datagrams per step");
        for (int i = 0; i < count; i++) {
            if (lengths[i] < 0 || lengths[i] > p.slot_bytes) broken("datagram longer than its slot");
            uint8_t marks = slots[i][23];
            // A datagram cut before byte 23 carries no marks.
            if (lengths[i] != 1416 && lengths[i] > 23 && !(marks & (MARK_SHORT | MARK_LONG)))
                broken("datagram length");
        }
    }
    return 0;
}
