/*
 * Checks captured call stacks against return addresses supplied by the compiler. Two helpers that
 * are never inlined put known frames between a test and the capture, and each hands back its own
 * return address for comparison. Entries are 32 bits wide and run from the innermost frame
 * outwards, so the tests compare low halves by position. Other cases cover skipped frames, buffer
 * limits and error state that must survive.
 */
#include "wisp/system/call_stack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/sys/file_error.h"
#include "wisp/core/error.h"

namespace {

// Captures into stack and gives the return address into its own caller.
[[gnu::noinline]] std::uintptr_t CaptureHere(Wisp::CallStack* stack) {
  stack->Capture();
  return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

// Calls CaptureHere and gives the return address into this function.
[[gnu::noinline]] std::uintptr_t CallerOfCapture(Wisp::CallStack* stack, std::uintptr_t* intoCaller) {
  *intoCaller = CaptureHere(stack);
  return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

u32 Low32(std::uintptr_t address) { return static_cast<u32>(address); }

TEST(WispCallStack, HoldsTheCapturingFunctionAndItsCallers) {
  Wisp::CallStackBuffer<32> stack;
  std::uintptr_t intoCaller = 0;
  const std::uintptr_t intoTest = CallerOfCapture(&stack, &intoCaller);
  ASSERT_GE(stack.u32_Count, 3u);
  // Frame 0 lies inside CaptureHere, just after its call of Capture.
  const auto entry = reinterpret_cast<std::uintptr_t>(&CaptureHere);
  EXPECT_GT(stack.au32_Storage[0], Low32(entry));
  // 4096 is an assumed upper bound on the size of CaptureHere's code.
  EXPECT_LT(stack.au32_Storage[0], Low32(entry) + 4096);
  // Then the return addresses into CallerOfCapture and into this test.
  EXPECT_EQ(stack.au32_Storage[1], Low32(intoCaller));
  EXPECT_EQ(stack.au32_Storage[2], Low32(intoTest));
  if (stack.u32_Count < 32) {
    EXPECT_EQ(stack.au32_Storage[stack.u32_Count], 0u);
  }
  for (u32 i = 0; i < stack.u32_Count; ++i) EXPECT_NE(stack.au32_Storage[i], 0u) << i;
}

TEST(WispCallStack, SkipLeavesOutTheInnermostFrames) {
  Wisp::CallStackBuffer<8> all;
  // Skipping 2 drops the frames of CaptureHere and CallerOfCapture, so the first entry is the
  // return address into this test.
  Wisp::CallStackBuffer<8> skipped(2);
  std::uintptr_t intoCaller = 0;
  CallerOfCapture(&all, &intoCaller);
  const std::uintptr_t intoTest = CallerOfCapture(&skipped, &intoCaller);
  ASSERT_GE(skipped.u32_Count, 1u);
  EXPECT_EQ(skipped.au32_Storage[0], Low32(intoTest));
  EXPECT_EQ(all.u32_Count, 8u);  // full: no terminator
}

TEST(WispCallStack, CapacityAndSkipLimits) {
  u32 storage[4] = {11, 22, 33, 44};
  Wisp::CallStack none;
  // A stale count, to show that Capture resets it even with no room to store.
  none.u32_Count = 5;
  none.pu32_Addresses = storage;
  none.Capture();
  EXPECT_EQ(none.u32_Count, 0u);
  EXPECT_EQ(storage[0], 11u);  // no terminator either

  Wisp::CallStack deep;
  deep.u32_Capacity = 4;
  // More frames than the stack has: the count is 0 and the terminator goes in slot 0, leaving slot
  // 1 at 22.
  deep.u32_Skip = 100000;
  deep.pu32_Addresses = storage;
  deep.Capture();
  EXPECT_EQ(deep.u32_Count, 0u);
  EXPECT_EQ(storage[0], 0u);
  EXPECT_EQ(storage[1], 22u);

  Wisp::CallStack two;
  two.u32_Capacity = 2;
  two.pu32_Addresses = storage;
  two.Capture();
  EXPECT_EQ(two.u32_Count, 2u);
  EXPECT_EQ(storage[2], 33u);
}

TEST(WispCallStack, TheLastErrorSurvivesACapture) {
  // Known values go in first, so a capture that altered one would show.
  sys::SetLastError(1234);
  errno = ERANGE;
  Wisp::SetError(Wisp::Error::Ok);
  Wisp::CallStackBuffer<16> stack;
  stack.Capture();
  EXPECT_EQ(sys::u32_GetLastError(), 1234u);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(Wisp::GetError(), 0u);
  EXPECT_GT(stack.u32_Count, 0u);
}

}  // namespace
