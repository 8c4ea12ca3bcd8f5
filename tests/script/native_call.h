// NativeCall: runs a registered native as a node would, for the tests of
// native functions. It pushes the operands (first to last), runs the handler
// registered for the key, checks that the stacks moved by exactly the row's
// stack effect and reads the result from the top operand. One call covers the
// row, its adapter and the native together.
//
//   i32 n = NativeCall<i32>(SCR_u32_Key(0x1BDC, 0xFFFF), At(array, 4), i32{3});
//
// An operand given by value is computed on the value stack (its bytes written
// at the value top, its address pushed); At(p, bytes) pushes the address of
// storage that lies elsewhere (a variable, an out parameter) and reserves
// `bytes`. The native's receivers are whatever the context holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "script/scr_nodes.h"
#include "script/scr_stack.h"

namespace scripttest {

// An operand whose value lies at p (p must be arena, static or low-stack
// memory: its address enters the address stack).
struct At {
  const void* p;
  u32 u32_Bytes;
};

namespace native_detail {

inline bool b_Push(const At& operand) {
  return SCR_PushValue(operand.u32_Bytes) != nullptr && SCR_PushRef(operand.p) != 0;
}
template <class T>
bool b_Push(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  u8* out = SCR_PushResult(static_cast<u32>(sizeof value));
  if (out == nullptr) return false;
  std::memcpy(out, &value, sizeof value);
  return true;
}

// The node word the handler is given (static data: its address may be kept).
inline u32 gau32_Node[2];

}  // namespace native_detail

// What one run did.
struct NativeRun {
  u32 u32_Code;       // control code, or 0xFFFFFFFF when the handler returned node + 1
  const u8* pu8_Top;  // the top operand afterwards (null when none)
};

// Pushes the operands, runs the handler of `key` and checks its stack effect
// against the row (when it returned node + 1).
template <class... Ops>
NativeRun NativeRunKey(u32 key, const Ops&... operands) {
  const SCR_tt_NodeRow* row = SCR_pst_RowOf(key);
  EXPECT_NE(row, nullptr) << "key 0x" << std::hex << key << " is not registered";
  if (row == nullptr) return {SCR_kCodeEnd, nullptr};
  const bool pushed = (true && ... && native_detail::b_Push(operands));
  EXPECT_TRUE(pushed) << "the operands do not fit the stacks";
  const u32 valBefore = SCR_gu32_NumGlobalStack_Val;
  const u32 addrBefore = SCR_gu32_NumGlobalStack_Addr;
  u32* node = native_detail::gau32_Node;
  node[0] = SCR_u32_GetRankID(key);
  u32* next = SCR_pfn_HandlerAt(node[0])(node);
  const u32 code = SCR_u32_ControlCodeOf(next);
  if (code == 0xFFFFFFFF) {
    EXPECT_EQ(next, node + 1) << row->pz_Name;
    const SCR_tt_Effect& e = row->st_Effect;
    const bool bytes = SCR_gu32_NumGlobalStack_Val + e.u16_PopBytes == valBefore + e.u16_PushBytes;
    const bool entries = SCR_gu32_NumGlobalStack_Addr + e.u16_PopEntries == addrBefore + e.u16_PushEntries;
    EXPECT_TRUE(bytes && entries) << row->pz_Name << ": the stacks moved otherwise than the row says (value bytes "
                                  << valBefore << " -> " << SCR_gu32_NumGlobalStack_Val << ", entries " << addrBefore
                                  << " -> " << SCR_gu32_NumGlobalStack_Addr << ")";
  }
  return {code, SCR_TopRef()};
}

// Runs the native and reads a result of type R from the top operand (R void:
// no result is read).
template <class R = void, class... Ops>
R NativeCall(u32 key, const Ops&... operands) {
  const NativeRun run = NativeRunKey(key, operands...);
  if constexpr (!std::is_void_v<R>) {
    R result{};
    EXPECT_EQ(run.u32_Code, 0xFFFFFFFFu) << "the run ended with a control code";
    if (run.u32_Code == 0xFFFFFFFF && run.pu8_Top != nullptr) std::memcpy(&result, run.pu8_Top, sizeof result);
    return result;
  }
}

}  // namespace scripttest
