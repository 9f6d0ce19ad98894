// The transforms' values: seeded complex Gaussian noise plus carriers, made
// bin by bin as the peer's FFT2 output would hold them.
#pragma once
#include <cstdint>
#include <vector>

#include "options.h"

struct Content {
    int channels;
    int bins;    // N
    int values;  // V = 2 * channels * N
    bool int16;
    double int16_scale;
    double bin_width_hz;
    double seconds_per_transform;
    double first_centre_mhz;

    // Noise is read from a table at a place chosen per transform.
    bool has_noise;
    uint64_t noise_mask;  // table holds noise_mask + 1 + V values
    uint64_t noise_stream;
    std::vector<float> noise_float;
    std::vector<int16_t> noise_int16;
    // --bandpass-tilt: each bin's noise amplitude times this; empty: flat.
    std::vector<double> noise_gain;

    std::vector<Carrier> carriers;
    std::vector<double> carrier_phases;  // radians at stream time 0

    std::vector<float> transform_float;  // V values of the transform last made
    std::vector<int16_t> transform_int16;
};

// Time from one transform to the next at real time.
double seconds_per_transform(const SimOptions& options);
void content_setup(Content* content, const SimOptions& options);
// Makes transform number t (counting from 0) for the given centre frequency
// and returns its V values in the stream's sample type.
const uint8_t* content_make(Content* content, uint64_t t, double centre_mhz);
