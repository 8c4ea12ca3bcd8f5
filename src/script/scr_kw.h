// Helpers of the keyword handlers: operand access on the two stacks, the
// drop to the frame's base, and row builders.
#pragma once

#include <cstring>

#include "script/scr_exec.h"
#include "script/scr_nodes.h"
#include "script/scr_stack.h"

namespace scrkw {

struct Vec3 {
  f32 x, y, z;
};
struct Quad {
  f32 a[4];
};
static_assert(sizeof(Vec3) == 12 && sizeof(Quad) == 16);

template <class T>
inline T Get(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Put(u8* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

inline u32* End() { return SCR_pu32_Code(SCR_kCodeEnd); }
inline u32* Fault(const char* what) {
  SCR_StackFault(what);
  return End();
}
inline u32* Underflow() { return Fault("stack underflow"); }

// The address held by the entry `depth` below the top (0: the top), or null.
inline u8* Entry(u32 depth) {
  return depth < SCR_gu32_NumGlobalStack_Addr
             ? SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1 - depth].get()
             : nullptr;
}

// Drop to base: the stack counts of the current frame's start.
inline void DropToBase() {
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  SCR_gu32_NumGlobalStack_Val = f.u32_BaseVal;
  SCR_gu32_NumGlobalStack_Addr = f.u32_BaseAddr;
}

// Pops a value of type T (null entry or too little on the stacks: false).
template <class T>
inline bool Pop(T* out) {
  const u8* p = SCR_PopRef(static_cast<u32>(sizeof(T)));
  if (p == nullptr) return false;
  *out = Get<T>(p);
  return true;
}

// Pushes a computed value.
template <class T>
inline bool Push(const T& v) {
  u8* out = SCR_PushResult(static_cast<u32>(sizeof(T)));
  if (out == nullptr) return false;
  Put(out, v);
  return true;
}

// Pops `pops` bytes in `entries` entries and pushes the result in their place
// (the value-stack top after the pops): the fast form of pop, pop, push.
template <class Res>
inline u8* Replace(u32 popBytes, u32 entries) {
  const u32 n = SCR_gu32_NumGlobalStack_Addr;
  const u32 v = SCR_gu32_NumGlobalStack_Val;
  if (n < entries || v < popBytes) return nullptr;
  const u32 top = v - popBytes;
  if (sizeof(Res) > SCR_kValStackBytes - top) return nullptr;
  u8* out = SCR_gpau8_GlobalStack_Val + top;
  SCR_SetEntry(SCR_gpapu8_GlobalStack_Addr[n - entries], out);
  SCR_gu32_NumGlobalStack_Addr = n - entries + 1;
  SCR_gu32_NumGlobalStack_Val = top + static_cast<u32>(sizeof(Res));
  return out;
}

// Binary operator: left pushed first.
template <class L, class R, class Res, Res (*Op)(L, R)>
u32* Binary(u32* node) {
  const u8* rp = Entry(0);
  const u8* lp = Entry(1);
  if (rp == nullptr || lp == nullptr) return Underflow();
  const Res res = Op(Get<L>(lp), Get<R>(rp));
  u8* out = Replace<Res>(sizeof(L) + sizeof(R), 2);
  if (out == nullptr) return Underflow();
  Put(out, res);
  return node + 1;
}

template <class T, class Res, Res (*Op)(T)>
u32* Unary(u32* node) {
  const u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  const Res res = Op(Get<T>(p));
  u8* out = Replace<Res>(sizeof(T), 1);
  if (out == nullptr) return Underflow();
  Put(out, res);
  return node + 1;
}

// Operator with the inline constant of word 1.
template <class T, T (*Op)(T, T)>
u32* WithConstant(u32* node) {
  const u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  const T res = Op(Get<T>(p), Get<T>(reinterpret_cast<const u8*>(node + 1)));
  u8* out = Replace<T>(sizeof(T), 1);
  if (out == nullptr) return Underflow();
  Put(out, res);
  return node + 2;
}

// Compound assignment: the value on top, the destination entry below it.
template <class D, class V, D (*Op)(D, V)>
u32* Compound(u32* node) {
  const u8* vp = Entry(0);
  u8* dp = Entry(1);
  if (vp == nullptr || dp == nullptr || SCR_gu32_NumGlobalStack_Val < sizeof(V)) return Underflow();
  Put(dp, Op(Get<D>(dp), Get<V>(vp)));
  DropToBase();
  return node + 1;
}

// Compound assignment with the inline constant of word 1 on the top entry.
template <class T, T (*Op)(T, T)>
u32* CompoundConstant(u32* node) {
  u8* dp = Entry(0);
  if (dp == nullptr) return Underflow();
  Put(dp, Op(Get<T>(dp), Get<T>(reinterpret_cast<const u8*>(node + 1))));
  DropToBase();
  return node + 2;
}

// ---- Row builders (owner 0).
using R = SCR_RoleKind;
constexpr SCR_tt_NodeRow Row(u32 id, const char* name, SCR_tdpfn_Handler handler, SCR_tt_Shape shape,
                             SCR_tt_Effect effect = {0, 0, 0, 0}, SCR_tt_Role r1 = {}, SCR_tt_Role r2 = {},
                             SCR_tt_Role r3 = {}) {
  return {SCR_u32_Key(id, 0), handler, 0, name, shape, {r1, r2, r3}, effect};
}

}  // namespace scrkw

// The row tables of the language, registered by SCR::RegisterKeywords.
const SCR_tt_NodeRow* SCR_pst_BaseRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_ControlRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_OperatorRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_DataRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_FieldRows(u32* count);
