// The store's tests: a fresh scratch folder as the working directory, the
// history and power rows reset, and a screen for the messages they draw.
#pragma once
#include <gtest/gtest.h>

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
    void TearDown() override { fresh_viewer(); }
};
