// fft2-sim's command line: what to send, how fast, and which faults to inject.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/option_parser.h"

enum FaultKind {
    FAULT_LOSS,
    FAULT_DUPLICATE,
    FAULT_REORDER,
    FAULT_SHORT,
    FAULT_LONG,
    FAULT_HOSTILE,
    FAULT_OFFSET_JUMP,
    FAULT_RETUNE,
    FAULT_KINDS
};
extern const char* const fault_names[FAULT_KINDS];

// Inclusive range of datagram indices (0 = the first datagram of the run).
struct DatagramRange {
    uint64_t first;
    uint64_t last;
};

// A fault fires on a datagram with probability rate, and on every scheduled one.
struct FaultPlan {
    double rate = 0;
    std::vector<DatagramRange> schedule;  // sorted, not overlapping
};

struct OffsetJump {
    int64_t values;  // how far the stream position moves, in sample values
    FaultPlan when;
};

struct Retune {
    double mhz;
    double seconds;  // stream time, from the start of the first transform
};

enum Polarization { POL_LINEAR, POL_LEFT, POL_RIGHT };

struct Carrier {
    double offset_hz;     // from the initial centre frequency
    double power;         // bin power it adds, in float sample units
    double drift_hz_per_s;
    Polarization polarization;
    double angle_degrees;  // for POL_LINEAR
    double until_s = -1;   // >= 0: sent only before this second of stream time
};

struct SimOptions {
    int group_offset = 0;
    int base_port = 50000;
    int sample_rate = 48000;
    int log2n = 10;
    int channels = 1;
    bool int16 = false;
    int window = 2;
    double centre_mhz = 14.070;

    uint64_t transforms = 0;  // 0: no limit
    double seconds = 0;       // 0: no limit
    double speed = 1;
    bool speed_max = false;

    uint64_t seed = 1;
    double noise = 2e5;  // mean noise power per bin and channel
    double bandpass_tilt_db = 0;  // the noise's power from bin 0 to bin N-1, in dB
    double int16_scale = 0.005623413251903491;  // 10^-2.25
    std::vector<Carrier> carriers;

    FaultPlan faults[FAULT_KINDS];  // loss .. hostile; jumps and retunes below
    int short_bytes = -1;           // -1: random 1..1415
    int long_bytes = -1;            // -1: random 1417..1472
    std::vector<OffsetJump> jumps;
    std::vector<Retune> retunes;     // sorted by time

    int start_block = 0;
    // Header fields that disagree with the content, for hardening the receiver.
    bool claim_code = false, claim_log2n = false, claim_rate = false, claim_window = false;
    int claimed_code = 0, claimed_log2n = 0;
    double claimed_rate = 0, claimed_window = 0;

    int ttl = 0;
    bool loopback = true;
    std::string interface_name;

    bool bench_baseline = false;

    std::vector<std::string> replay_files;  // --replay: recorded datagrams in place of content
};

// Fills options from argv. OPTIONS_HELP: the help was printed on stdout;
// OPTIONS_BAD: a message was printed on stderr.
OptionsRead parse_options(int argc, char** argv, SimOptions* options);
// The carriers used when none are given: one per polarization mode.
void default_carriers(SimOptions* options);
