// The store's tests: a fresh scratch folder as the working directory, the
// history and power rows reset, and a screen for the messages they draw.
#pragma once
#include <gtest/gtest.h>

#include "platform/scratch_file.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

struct StoreTest : ::testing::Test {
    ScratchFolder folder;
    void SetUp() override {
        fresh_viewer();
        test_screen(800, 600, 1);
    }
    void TearDown() override {
        scratch_fail_calls(SCRATCH_WRITE, 0, 0);
        scratch_fail_calls(SCRATCH_READ, 0, 0);
        fresh_viewer();
    }
};
