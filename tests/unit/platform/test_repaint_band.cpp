// The bands of rows waiting for a repaint: requests in the upper and the
// lower half of the window merge apart, so that a new line at the top and a
// text rewritten near the bottom are not the whole window between them.
#include <gtest/gtest.h>

#include "platform/repaint_band.h"

namespace {

TEST(RepaintBands, TheTwoHalvesMergeApart) {
    PendingBands pending;
    EXPECT_FALSE(pending_waiting(pending));
    EXPECT_TRUE(add_pending_band(pending, 20, 21, 600));     // a line at the top: wake
    EXPECT_FALSE(add_pending_band(pending, 19, 20, 600));    // the next one merges
    EXPECT_FALSE(add_pending_band(pending, 560, 574, 600));  // a text below: its own band, one wake
    EXPECT_FALSE(add_pending_band(pending, 560, 570, 600));
    EXPECT_FALSE(add_pending_band(pending, 700, 710, 600));  // off the window: nothing
    EXPECT_TRUE(pending_waiting(pending));
    BandPair taken = take_pending(pending);
    EXPECT_EQ(taken.band[0], pack_band(19, 21));
    EXPECT_EQ(taken.band[1], pack_band(560, 574));
    EXPECT_FALSE(pending_waiting(pending));
    // A request from the upper half that reaches the lower (a scroll) stays
    // one band; the whole window is one.
    EXPECT_TRUE(add_pending_band(pending, 300, 320, 600));   // the lower half first: wake
    EXPECT_FALSE(add_pending_band(pending, 18, 590, 600));
    taken = take_pending(pending);
    EXPECT_EQ(taken.band[0], pack_band(18, 590));
    EXPECT_EQ(taken.band[1], pack_band(300, 320));
    BandPair whole = whole_band(600);
    EXPECT_EQ(whole.band[0], pack_band(0, 600));
    EXPECT_TRUE(band_empty(whole.band[1]));
    add_band(whole, pack_band(599, 600), 600);
    EXPECT_EQ(whole.band[1], pack_band(599, 600));
    EXPECT_FALSE(pair_empty(whole));
    EXPECT_TRUE(pair_empty(BandPair{}));
}

} // namespace
