// Synthesis of the transforms in the frequency domain.
#include "content.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "random.h"

// Makes the values of one transform at a time directly in the frequency domain. content_setup must
// run first: it derives the sizes, draws the carriers' phases and fills a noise table.
// content_make then copies a stretch of that table into the transform buffer, applies the bandpass
// tilt if there is one, and adds each carrier to its bin. The numbers below split the one seed
// into separate random streams for the table, the places in it and the phases. The returned
// pointer leads into Content's own buffer, which the next content_make overwrites.
enum { STREAM_NOISE_TABLE = 1, STREAM_NOISE_PLACE = 2, STREAM_PHASES = 3 };

static const double two_pi = 6.283185307179586;

double seconds_per_transform(const SimOptions& o) {
    // Window 0 has its own case because the formula divides by it. For W 2 it takes
    // asin(sqrt(0.5)) = 0.785, which the factor turns into an overlap of 0.5; with N 1024 at 48000
    // Hz a transform is then due every 0.5 * 1024 / 48000 s, about 10.7 ms.
    double overlap = o.window == 0
                         ? 0.0
                         : std::asin(std::pow(0.5, 1.0 / o.window)) * 0.6366197730950255;
    return (1.0 - overlap) * (1 << o.log2n) / o.sample_rate;
}

static int16_t to_int16(double value) {
    // Halves round away from zero, and the clipping is symmetric, so 40000 gives 32767 and -32768
    // does not occur.
    long rounded = std::lround(value);
    return static_cast<int16_t>(std::clamp(rounded, -32767L, 32767L));
}

void content_setup(Content* c, const SimOptions& o) {
    c->channels = o.channels;
    c->bins = 1 << o.log2n;
    c->values = 2 * o.channels * c->bins;
    c->int16 = o.int16;
    c->int16_scale = o.int16_scale;
    c->bin_width_hz = static_cast<double>(o.sample_rate) / c->bins;
    c->seconds_per_transform = seconds_per_transform(o);
    c->first_centre_mhz = o.centre_mhz;
    c->carriers = o.carriers;

    uint64_t phases = random_stream(o.seed, STREAM_PHASES);
    c->carrier_phases.clear();
    for (size_t i = 0; i < c->carriers.size(); i++)
        c->carrier_phases.push_back(two_pi * next_uniform(&phases));

    // Table of 2^18 values or twice a transform, whichever is more, plus one
    // transform so that a window of V values never wraps.
    uint64_t table = 1 << 18;
    while (table < 2 * static_cast<uint64_t>(c->values)) table *= 2;
    // Works as a mask because the table size stays a power of two. The largest place is table - 1,
    // and a copy of V values from there ends at table + V - 1, the last element allocated below.
    c->noise_mask = table - 1;
    c->noise_stream = random_stream(o.seed, STREAM_NOISE_PLACE);
    c->has_noise = o.noise > 0;
    size_t length = table + c->values;
    if (c->int16) {
        c->transform_int16.assign(c->values, 0);
        c->noise_int16.assign(c->has_noise ? length : 0, 0);
    } else {
        c->transform_float.assign(c->values, 0.0f);
        c->noise_float.assign(c->has_noise ? length : 0, 0.0f);
    }
    c->noise_gain.clear();
    if (!c->has_noise) return;
    // A gain per bin, in amplitude, hence the 20: a tilt of 6 dB runs from -3 dB (0.708) in bin 0
    // to +3 dB (1.413) in the last bin. The vector stays empty without a tilt, and content_make
    // then skips that step.
    if (o.bandpass_tilt_db != 0)
        for (int k = 0; k < c->bins; k++)
            c->noise_gain.push_back(std::pow(10.0, o.bandpass_tilt_db * (double(k) / (c->bins - 1) - 0.5) / 20));

    // Box-Muller: each value has variance level / 2, so a bin's a^2 + b^2 averages level.
    double sigma = std::sqrt(o.noise / 2);
    uint64_t state = random_stream(o.seed, STREAM_NOISE_TABLE);
    for (size_t i = 0; i < length; i += 2) {
        double u1 = 1.0 - next_uniform(&state);  // (0, 1]
        double u2 = next_uniform(&state);
        double r = sigma * std::sqrt(-2.0 * std::log(u1));
        double pair[2] = {r * std::cos(two_pi * u2), r * std::sin(two_pi * u2)};
        for (size_t j = 0; j < 2 && i + j < length; j++) {
            if (c->int16)
                c->noise_int16[i + j] = to_int16(pair[j] * c->int16_scale);
            else
                c->noise_float[i + j] = static_cast<float>(pair[j]);
        }
    }
}

// The four values (a, b, c, d) of a carrier of complex value u = (re, im).
// Channel 1 is a + ib; the viewer pairs a with d and b with c, so channel 2
// enters its modes as w = d + ic.
static void polarize(const Carrier& carrier, double re, double im, double out[4]) {
    double a, b, w_re, w_im;
    if (carrier.polarization == POL_LINEAR) {
        double angle = carrier.angle_degrees * (two_pi / 360.0);
        a = re * std::cos(angle);
        b = im * std::cos(angle);
        w_re = re * std::sin(angle);
        w_im = im * std::sin(angle);
    } else {
        a = re * 0.7071067811865476;
        b = im * 0.7071067811865476;
        // Left: w = conj(a + ib), all of the power in ((a+d)^2 + (b-c)^2) / 2.
        // Right: w = -conj(a + ib), none of it.
        double sign = carrier.polarization == POL_LEFT ? 1.0 : -1.0;
        // The conjugate turns the sign of the imaginary part. For left this makes d = a and c =
        // -b, so the sum in the comment above is 2(a^2 + b^2), the carrier's whole power.
        w_re = sign * a;
        w_im = -sign * b;
    }
    out[0] = a;
    out[1] = b;
    out[2] = w_im;  // c
    out[3] = w_re;  // d
}

const uint8_t* content_make(Content* c, uint64_t t, double centre_mhz) {
    size_t place = 0;
    if (c->has_noise) {
        // The place depends on the seed and t alone, not on earlier calls, so a given t gets the
        // same noise in whatever order transforms are made.
        uint64_t state = c->noise_stream ^ mix64(t);
        place = next_random(&state) & c->noise_mask;
    }
    size_t v = static_cast<size_t>(c->values);
    if (c->int16) {
        if (c->has_noise)
            std::memcpy(c->transform_int16.data(), &c->noise_int16[place], v * sizeof(int16_t));
        else
            std::fill(c->transform_int16.begin(), c->transform_int16.end(), 0);
    } else {
        if (c->has_noise)
            std::memcpy(c->transform_float.data(), &c->noise_float[place], v * sizeof(float));
        else
            std::fill(c->transform_float.begin(), c->transform_float.end(), 0.0f);
    }

    // The bandpass shapes the noise, before the carriers are added.
    if (!c->noise_gain.empty()) {
        size_t per_bin = size_t(2 * c->channels);
        for (size_t i = 0; i < v; i++) {
            double g = c->noise_gain[i / per_bin];
            if (c->int16)
                c->transform_int16[i] = to_int16(c->transform_int16[i] * g);
            else
                c->transform_float[i] = static_cast<float>(c->transform_float[i] * g);
        }
    }

    double time = static_cast<double>(t) * c->seconds_per_transform;
    // A carrier keeps its absolute frequency: raising the centre by 0.01 MHz moves its offset by
    // -10000 Hz.
    double retuned_hz = (c->first_centre_mhz - centre_mhz) * 1e6;
    for (size_t i = 0; i < c->carriers.size(); i++) {
        const Carrier& carrier = c->carriers[i];
        if (carrier.until_s >= 0 && time >= carrier.until_s) continue;
        double offset = carrier.offset_hz + carrier.drift_hz_per_s * time + retuned_hz;
        double bin = std::nearbyint(offset / c->bin_width_hz) + c->bins / 2;
        // Tested while still a double, since a negative bin could not be converted to size_t. A
        // carrier that drifts or is retuned out is skipped for this transform and can come back
        // later.
        if (!(bin >= 0 && bin < c->bins)) continue;
        double cycles = offset * time;
        // Dropping the whole turns keeps the argument of cos and sin small however long the stream
        // runs.
        double phase = c->carrier_phases[i] + two_pi * (cycles - std::floor(cycles));
        double amplitude = std::sqrt(carrier.power);
        double re = amplitude * std::cos(phase), im = amplitude * std::sin(phase);
        double four[4];
        int count = 2;
        if (c->channels == 2) {
            polarize(carrier, re, im, four);
            count = 4;
        } else {
            four[0] = re;
            four[1] = im;
        }
        size_t first = static_cast<size_t>(bin) * count;
        for (int j = 0; j < count; j++) {
            if (c->int16)
                c->transform_int16[first + j] =
                    to_int16(c->transform_int16[first + j] + four[j] * c->int16_scale);
            else
                c->transform_float[first + j] += static_cast<float>(four[j]);
        }
    }
    return c->int16 ? reinterpret_cast<const uint8_t*>(c->transform_int16.data())
                    : reinterpret_cast<const uint8_t*>(c->transform_float.data());
}
