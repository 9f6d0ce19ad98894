// The exporter of a build without HDF5 (Windows: Debian has no HDF5 for
// mingw-w64). main refuses --hdf5 before any of these is called.
#include "hdf5_out.h"

#include <cerrno>

const bool hdf5_available = false;

Hdf5Out* hdf5_begin(const char*, bool, int32_t, int* error) {
    *error = ENOSYS;
    return nullptr;
}

bool hdf5_row(Hdf5Out*, const float*, double, double, uint32_t, int* error) {
    *error = ENOSYS;
    return false;
}

bool hdf5_end(Hdf5Out*, const double*, const Hdf5Attributes&, int* error) {
    *error = ENOSYS;
    return false;
}

void hdf5_abandon(Hdf5Out*) {}
