// Seeded pseudo-random numbers: splitmix64, the same sequence on every machine.
#pragma once
#include <cstdint>

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline uint64_t next_random(uint64_t* state) {
    *state += 0x9e3779b97f4a7c15ULL;
    return mix64(*state);
}

// Uniform in [0, 1), 53 bits.
inline double next_uniform(uint64_t* state) {
    return static_cast<double>(next_random(state) >> 11) * (1.0 / 9007199254740992.0);
}

// A stream of its own for each use of the seed, so that one use never shifts another.
inline uint64_t random_stream(uint64_t seed, uint64_t use) {
    return mix64(seed ^ mix64(use + 0x5851f42d4c957f2dULL));
}
