// Rows filled from the history on several threads hold the bits that adding
// each transform in turn gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "store_fixture.h"
#include "viewer/viewer.h"

namespace {

constexpr int32_t BINS = 203;   // not a multiple of the four bins summed at once
constexpr int32_t ROWS = 12;

struct RowFillsTest : StoreTest {
    void TearDown() override {
        set_row_fill_helpers(-1);
        fresh_viewer();
    }
};

// Transforms of two channels with magnitudes far apart, so that a sum made
// in another order rounds differently.
std::vector<uint8_t> random_transform(std::mt19937& random, int float_samples) {
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<uint8_t> bytes(size_t(BINS) * 4 * (float_samples ? 4 : 2));
    for (size_t k = 0; k < size_t(BINS) * 4; k++) {
        if (float_samples) {
            float v = std::ldexp(noise(random), int(random() % 41) - 20);
            std::memcpy(&bytes[4 * k], &v, 4);
        } else {
            int16_t v = int16_t(int(noise(random) * 20) % 32767);
            std::memcpy(&bytes[2 * k], &v, 2);
        }
    }
    return bytes;
}

std::vector<float> ring_values() {
    return std::vector<float>(power_rows.xypowers, power_rows.xypowers + size_t(power_rows.power_ring_size) * 5);
}

TEST_F(RowFillsTest, ThreadsGiveTheBitsOfOneTransformAtATime) {
    for (int float_samples = 0; float_samples <= 1; float_samples++) {
        SCOPED_TRACE(float_samples);
        fresh_viewer();
        ASSERT_TRUE(scratch_setup(20, BINS * 4, float_samples));
        std::mt19937 random(11);
        std::vector<std::vector<uint8_t>> transforms;
        const int32_t stored = 200;
        for (int32_t s = 0; s < stored; s++) {
            transforms.push_back(random_transform(random, float_samples));
            write_transform(s, transforms.back().data());
        }

        // Rows of 7 going back from slot 150, rows of 5 going on from slot
        // 3, and a row finished from slot 120 on top of what it holds.
        struct Plan {
            int32_t row, first_slot, count, step;
            bool stores_first;
        };
        std::vector<Plan> plans;
        for (int32_t r = 0; r < 6; r++) plans.push_back({r, 150 - 7 * r, 7, -1, true});
        for (int32_t r = 6; r < 11; r++) plans.push_back({r, 3 + 5 * (r - 6), 5, 1, true});
        plans.push_back({11, 120, 40, 1, false});

        ASSERT_TRUE(allocate_power_rows(ROWS, BINS, 2, float_samples));
        for (int32_t k = 0; k < power_rows.power_ring_size * 5; k++) power_rows.xypowers[k] = float(k % 17);
        const std::vector<float> start = ring_values();
        for (const Plan& p : plans)
            for (int32_t i = 0; i < p.count; i++)
                add_powers(transforms[size_t(p.first_slot + i * p.step)].data(), p.row * BINS,
                           p.stores_first && i == 0);
        const std::vector<float> want = ring_values();

        for (int32_t helpers : {0, 3}) {
            for (bool split : {false, true}) {
                SCOPED_TRACE(testing::Message() << helpers << " helpers, split " << split);
                set_row_fill_helpers(helpers);
                std::copy(start.begin(), start.end(), power_rows.xypowers);
                std::vector<RowFill> fills;
                for (const Plan& p : plans) {
                    RowFill f{p.row * BINS, 0, BINS, p.first_slot, p.count, p.step, p.stores_first};
                    if (split)
                        add_split_row_fill(fills, f);
                    else
                        fills.push_back(f);
                }
                uint64_t rewrites = power_rows.row_rewrites;
                fill_rows(fills.data(), int32_t(fills.size()));
                EXPECT_EQ(row_fill_threads(), 1 + helpers);
                EXPECT_TRUE(ring_values() == want);
                EXPECT_GT(power_rows.row_rewrites, rewrites);
            }
        }
    }
}

TEST_F(RowFillsTest, SplitPartsCoverEveryBinOnce) {
    ASSERT_TRUE(allocate_power_rows(2, BINS, 2, 1));
    for (int32_t helpers : {0, 1, 2, 7}) {
        set_row_fill_helpers(helpers);
        std::vector<RowFill> fills;
        add_split_row_fill(fills, RowFill{BINS, 0, BINS, 9, 4, -1, true});
        std::vector<int> covered(BINS, 0);
        for (const RowFill& f : fills) {
            EXPECT_EQ(f.row, BINS);
            EXPECT_EQ(f.first_slot, 9);
            for (int32_t b = f.first_bin; b < f.first_bin + f.bins; b++) covered[size_t(b)]++;
        }
        EXPECT_EQ(covered, std::vector<int>(BINS, 1)) << helpers << " helpers";
        EXPECT_LE(int32_t(fills.size()), 1 + helpers);
    }
}

// E's stretch and R's merge on several threads: the bits of the loops of
// one row at a time, every bin of every row, the merge also once round the
// whole ring (no complete rows) and both from a row that wraps the ring.
TEST_F(RowFillsTest, StretchAndMergeOnThreadsGiveTheBitsOfOneRowAtATime) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 1e6f);
    for (int32_t helpers : {0, 3}) {
        for (int32_t start : {0, 5}) {
            SCOPED_TRACE(testing::Message() << helpers << " helpers, from row " << start);
            fresh_viewer();
            ASSERT_TRUE(allocate_power_rows(ROWS, BINS, 2, 1));
            set_row_fill_helpers(helpers);
            const size_t count = size_t(power_rows.power_ring_size) * 5;
            for (size_t i = 0; i < count; i++) power_rows.xypowers[i] = value(random);
            const std::vector<float> before = ring_values();
            const int32_t end = start * BINS;   // the row being accumulated

            // Stretch: the newest 4 rows into 8.
            int32_t s = row_back(end, 4), d = row_back(end, 8);
            ASSERT_TRUE(halve_rows_in_pairs(s, d, end));
            std::vector<float> threaded = ring_values();
            std::copy(before.begin(), before.end(), power_rows.xypowers);
            for (; s != end; s = row_forward(s, 1), d = row_forward(d, 2)) {
                halve_row(d, s);
                copy_row(row_forward(d, 1), d);
            }
            EXPECT_EQ(threaded, ring_values());

            // Merge: 5 rows from 10, and once round the ring from none.
            for (int32_t k : {5, 0}) {
                std::copy(before.begin(), before.end(), power_rows.xypowers);
                int32_t oldest = row_back(end, k), newest = row_back(end, 1);
                ASSERT_TRUE(merge_rows_in_pairs(newest, newest, oldest));
                threaded = ring_values();
                std::copy(before.begin(), before.end(), power_rows.xypowers);
                for (int32_t dd = newest, ss = newest; dd != oldest; dd = row_back(dd, 1), ss = row_back(ss, 2))
                    merge_rows(dd, ss, row_back(ss, 1));
                EXPECT_EQ(threaded, ring_values()) << k;
            }
        }
    }
}

}  // namespace
