// The HDF5 file of an export: datasets grown row by row, attributes at the end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Hdf5Out;

// false in a build without HDF5 (Windows), which writes PNG alone.
extern const bool hdf5_available;

struct Hdf5Attributes {
    int32_t sample_rate, fft_size, channels, window_parameter, average;
    double overlap;
    std::string mode;
    std::vector<std::string> source;
    std::string title, history;  // the netCDF/CF global attributes
    double frequency_offset;     // MHz, the LO the user named; the datasets keep the peer's values
    std::string baseline;        // the flat baseline divided out of the powers; empty: none
};

// Creates path (an existing file only with overwrite) for rows of bins
// values. nullptr with *error set (errno, or EIO when HDF5 gave none).
Hdf5Out* hdf5_begin(const char* path, bool overwrite, int32_t bins, int* error);
// One row: bins powers, its time (UTC seconds), centre (MHz) and lost count.
bool hdf5_row(Hdf5Out* out, const float* power, double time, double centre, uint32_t lost,
              int* error);
// The frequency of each bin (Hz), the root attributes, and what netCDF and
// CF readers (xarray, netCDF-4) need besides: time and frequency as the
// dimension scales of the row datasets, units and long names; closes the file.
bool hdf5_end(Hdf5Out* out, const double* frequency, const Hdf5Attributes& a, int* error);
// Closed and removed.
void hdf5_abandon(Hdf5Out* out);
