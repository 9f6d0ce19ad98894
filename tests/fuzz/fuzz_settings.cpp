// The settings file and the console dialog: any par_ui and any typed
// answers. Whatever read_setup accepts lies in range, and the par_ui it
// leaves behind reads back to the same settings (but for a base port that
// is not a multiple of 10, which the dialog takes and the file refuses).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "fuzz_support.h"
#include "base/process.h"
#include "base/setup.h"
#include "viewer/viewer.h"

namespace {

void check_ranges() {
    for (int k = SETUP_FONT_SCALE; k < SETUP_COUNT; k++) {
        const SetupField& f = setup_fields[k];
        if (setup.value[k] < f.low || setup.value[k] > f.high) broken(f.key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each fuzzing process in a folder of its own: par_ui is read and written here.
    char folder[] = "/tmp/dulmo-fuzz-settings-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First byte: whether par_ui exists; next two: its length; then par_ui, then the console.
    if (size < 3) return 0;
    const bool file_present = data[0] & 1;
    size_t length = (data[1] | size_t{data[2]} << 8) % (size - 2);
    const char* file = reinterpret_cast<const char*>(data + 3);
    std::string typed(file + length, size - 3 - length);
    std::remove("par_ui");
    if (file_present) {
        std::FILE* f = std::fopen("par_ui", "wb");
        if (!f) std::abort();
        std::fwrite(file, 1, length, f);
        std::fclose(f);
    }
    fresh_viewer();
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!in || !out) std::abort();
    std::fwrite(typed.data(), 1, typed.size(), in);
    std::rewind(in);
    bool ok = read_setup(in, out);
    std::fclose(in);
    if (ok) {
        check_ranges();
        SetupParams first = setup;
        // The next start, with nothing typed: the same settings, from the file.
        std::FILE* empty = std::tmpfile();
        bool again = read_setup(empty, out);
        std::fclose(empty);
        bool port_refused = first.value[SETUP_BASE_PORT] % 10 != 0;
        if (again == port_refused) broken("par_ui written does not read back");
        if (again && std::memcmp(&first, &setup, sizeof first) != 0) broken("settings read back differ");
    }
    std::fclose(out);
    return 0;
}
