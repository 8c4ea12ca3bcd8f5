// Shared by the container tests: a fixture that checks that a test gives
// back every byte it took from the engine arena and leaves it consistent.
#pragma once

#include <gtest/gtest.h>

#include "base/memory/memory_arena.h"

class ArenaBalanced : public ::testing::Test {
 protected:
  void SetUp() override { mu32_FreeBefore = MEM_gpo_Main->u32_GetTotalFreeSize(); }
  void TearDown() override {
    char report[256] = "";
    EXPECT_EQ(MEM_gpo_Main->b_CheckConsistency(report, sizeof report), 1u) << report;
    EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), mu32_FreeBefore) << "arena bytes not given back";
  }

 private:
  u32 mu32_FreeBefore = 0;
};
