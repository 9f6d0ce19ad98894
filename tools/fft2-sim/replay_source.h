// Recorded datagrams to send again: the 1416-byte UDP payloads of pcap files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "toolkit/capture.h"

struct ReplaySource {
    std::vector<MappedFile> files;
    std::vector<CaptureCursor> cursors;  // at the start of each file
    uint64_t count = 0;        // datagrams to send
    int64_t first_ns = 0;      // time stamp of the first
    uint64_t skipped = 0;      // packets that are not 1416-byte UDP payloads
    uint64_t damaged = 0, damaged_bytes = 0;  // bad records passed over, and their bytes
    uint64_t transforms = 0;   // transforms the datagrams complete
    std::vector<std::string> truncated;  // files cut inside a packet
};

// Maps the files and counts their datagrams in order. false after a message on stderr:
// *status 2 for a file that is not pcap, 1 for one that cannot be read.
bool replay_load(ReplaySource* source, const std::vector<std::string>& names, int* status);
void replay_close(ReplaySource* source);
