// A scripted pad provider in place of the system's, and a DirectInput object
// over it, for the tests of the DirectInput-shaped interface.
#pragma once

#include <gtest/gtest.h>

#include "platform/pad/direct_input.h"
#include "platform/pad/pad_scripted.h"

class DirectInputFixture : public testing::Test {
 protected:
  void SetUp() override {
    mpo_Previous = pad::po_SetProvider(&m_Provider);
    ASSERT_EQ(pad::i32_DirectInput8Create(pad::kDirectInputVersion, &mpo_Input), pad::kDiOk);
  }
  void TearDown() override {
    if (mpo_Input) mpo_Input->u32_Release();
    pad::po_SetProvider(mpo_Previous);
  }

  pad::ScriptedProvider m_Provider;
  pad::Provider* mpo_Previous = nullptr;
  pad::DirectInput* mpo_Input = nullptr;
};
