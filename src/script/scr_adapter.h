// Native adapters: the handler a native `_C` function is registered with.
//
// A row names the native, its receiver kind, its result kind and its
// argument kinds (first to last); SCR_Adapter does the operand convention:
//  1. receiver: an object native takes the current object, a modifier native
//     the current modifier (a descriptor is resolved and stored back); the
//     receiver is then reset to the default, also when the native does
//     nothing;
//  2. arguments are popped last first: a scalar is read through its address
//     entry, a record (vector, matrix, stock, message ...) is passed as the
//     address itself, so the native works on the operand's storage;
//  3. the native is called; a record result is written through a trailing
//     out pointer into a temporary;
//  4. the result is written at the value top (over the popped arguments) and
//     its address pushed;
//  5. the next node is node + 1.
// A null receiver, a modifier of another engine type or a null record
// argument skips the call: a zero result of the right size is pushed. A
// stack fault ends the run (control code 3).
//
// A static_assert checks that the native's parameters are exactly the kinds'
// C++ types in order, so a row cannot disagree with its native.
//
// Rows:
//   SCR_NATIVE(id, owner, receiver, native, result, arguments...)
//   SCR_NATIVE_AS(id, owner, "name", receiver, native, result, arguments...)
//   SCR_NATIVE_CUSTOM(id, owner, "name", handler, effect)
//   SCR_NATIVE_NOOP(id, owner, "name", result, arguments...)
//   SCR_NATIVE_NOOP_ON(id, owner, "name", receiver, result, arguments...)
// receiver: None, Obj, ObjReset, Mdf (the owner's engine type), MdfAny,
// MdfOf<T> (T's engine type, whatever the owner);
// result: None, I32, U32, F32, Ref, Vec, Quad, M44, Signal, Stock, Msg, ComId,
// StrId;
// arguments: I32, U32, F32, Ref<T>, Mdf, Vec, Quad, M44, TypeRule, Signal,
// Stock, Msg, Trigger, List, Buf, FBuf, Arr<T>, Out<T>, ComId, StrId.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"
#include "script/scr_stack.h"
#include "world/mdf_modifier.h"
#include "world/mssg_message_queue.h"

class OBJ;

namespace scr_detail {

template <class... T>
struct TL {};
template <class A, class B>
struct Cat;
template <class... A, class... B>
struct Cat<TL<A...>, TL<B...>> {
  using type = TL<A..., B...>;
};
template <class R, class L>
struct FnOf;
template <class R, class... P>
struct FnOf<R, TL<P...>> {
  using type = R (*)(P...);
};
template <class F>
struct FnRet;
template <class R, class... P>
struct FnRet<R (*)(P...)> {
  using type = R;
};
template <class F>
struct FirstParam {
  using type = void;
};
template <class R, class P, class... Q>
struct FirstParam<R (*)(P, Q...)> {
  using type = P;
};

inline void ResetObject() { SCR_gst_Context.po_CurObject = SCR_gst_Context.po_DefaultObject; }
inline void ResetModifier() {
  SCR_gst_Context.po_CurModifier = SCR_gst_Context.po_DefaultModifier;
  SCR_gst_Context.u32_CurModifierRef = 0;
}
// Takes the current modifier (a descriptor resolved), resets it, and gives
// it as Class when it is of that engine type (else null, *ok cleared).
template <class Class>
Class TakeModifierOfType(u16 type, bool* ok) {
  MDF* modifier = SCR_po_CurrentModifier();
  ResetModifier();
  if (modifier == nullptr || modifier->u16_GetType() != type) {
    *ok = false;
    return nullptr;
  }
  return static_cast<Class>(modifier);
}

}  // namespace scr_detail

// Receiver kinds. Take() takes and resets the receiver; *ok is cleared when
// the native must not run.
namespace SCR_Recv {
struct None {
  template <class F, u16>
  struct For {
    using Params = scr_detail::TL<>;
    static std::nullptr_t Take(bool*) { return nullptr; }
  };
};
struct Obj {
  template <class F, u16>
  struct For {
    using Params = scr_detail::TL<OBJ*>;
    static OBJ* Take(bool* ok) {
      OBJ* object = SCR_gst_Context.po_CurObject;
      scr_detail::ResetObject();
      if (object == nullptr) *ok = false;
      return object;
    }
  };
};
struct ObjReset {
  template <class F, u16>
  struct For {
    using Params = scr_detail::TL<>;
    static std::nullptr_t Take(bool*) {
      scr_detail::ResetObject();
      return nullptr;
    }
  };
};
struct MdfAny {
  template <class F, u16>
  struct For {
    using Params = scr_detail::TL<MDF*>;
    static MDF* Take(bool* ok) {
      MDF* modifier = SCR_po_CurrentModifier();
      scr_detail::ResetModifier();
      if (modifier == nullptr) *ok = false;
      return modifier;
    }
  };
};
// The native's class is its first parameter; the modifier must be of the
// row's owner type.
struct Mdf {
  template <class F, u16 Owner>
  struct For {
    using Class = typename scr_detail::FirstParam<F>::type;
    using Params = scr_detail::TL<Class>;
    static Class Take(bool* ok) { return scr_detail::TakeModifierOfType<Class>(Owner, ok); }
  };
};
// A modifier of class T whatever the row's owner (a native that acts only on
// modifiers of T's engine type and leaves every other receiver alone).
template <class T>
struct MdfOf {
  template <class F, u16>
  struct For {
    using Params = scr_detail::TL<T*>;
    static T* Take(bool* ok) { return scr_detail::TakeModifierOfType<T*>(T::kEngineType, ok); }
  };
};
}  // namespace SCR_Recv

// Argument kinds: value bytes reserved, the C++ parameter, and how it is read
// from the operand's address.
namespace SCR_Kinds {
inline constexpr u16 GLOBAL = SCR_kOwnerGlobal;

template <class T>
struct Scalar {
  static constexpr u32 kBytes = 4;
  using Param = T;
  static bool b_Valid(const u8*) { return true; }
  static T Read(const u8* p) {
    T v{};
    if (p != nullptr) std::memcpy(&v, p, 4);
    return v;
  }
};
using I32 = Scalar<i32>;
using U32 = Scalar<u32>;
using F32 = Scalar<f32>;

// A slot turned into a pointer.
template <class T>
struct Ref {
  static constexpr u32 kBytes = 4;
  using Param = T*;
  static bool b_Valid(const u8*) { return true; }
  static T* Read(const u8* p) { return sys::FromU32<T>(Scalar<u32>::Read(p)); }
};

// A modifier word: a pointer, or a descriptor resolved.
struct Mdf {
  static constexpr u32 kBytes = 4;
  using Param = MDF*;
  static bool b_Valid(const u8*) { return true; }
  static MDF* Read(const u8* p) { return SCR_po_ModifierFromWord(Scalar<u32>::Read(p)); }
};

// A record passed by address.
template <class T, u32 Bytes>
struct ByAddress {
  static constexpr u32 kBytes = Bytes;
  using Param = T*;
  static bool b_Valid(const u8* p) { return p != nullptr; }
  static T* Read(u8* p) { return reinterpret_cast<T*>(p); }
};
using Vec = ByAddress<MTH_tt_Vector3, 12>;
using Quad = ByAddress<MTH_tt_Vector4, 16>;
using M44 = ByAddress<MTH_tt_Matrix44, 64>;
using TypeRule = ByAddress<SCR_tt_TypeRule_, 68>;
using Signal = ByAddress<SCR_tt_Signal_, 84>;
using Stock = ByAddress<ViD_tt_Stock_, 140>;
using Msg = ByAddress<MSSG_tt_Struct_, 156>;
using Trigger = ByAddress<SCR_tt_Trigger_, 224>;
using List = ByAddress<SCR_tt_List_, 20>;
using Buf = ByAddress<SCR_tt_Buffer_, 8>;
using FBuf = ByAddress<SCR_tt_FixedBuffer_, 12>;
template <class T>
using Arr = ByAddress<T, 4>;
template <class T>
using Out = ByAddress<T, 4>;
// 8-byte records passed by address: link and string identifiers.
using ComId = ByAddress<SCR_tt_ComLinkID_, 8>;
using StrId = ByAddress<SCR_tt_StringID_, 8>;

static_assert(sizeof(MTH_tt_Matrix44) == 64);
}  // namespace SCR_Kinds

// Result kinds: the native's return type, the trailing out parameter of a
// record result, the bytes pushed.
namespace SCR_Res {
struct None {
  template <class F>
  struct For {
    using Ret = void;
    using Params = scr_detail::TL<>;
    struct Value {};
    static constexpr u32 kBytes = 0;
    static constexpr bool kRecord = false;
  };
};
template <class T>
struct ScalarRes {
  template <class F>
  struct For {
    using Ret = T;
    using Params = scr_detail::TL<>;
    using Value = T;
    static constexpr u32 kBytes = 4;
    static constexpr bool kRecord = false;
    static Value Convert(T v) { return v; }
  };
};
using I32 = ScalarRes<i32>;
using U32 = ScalarRes<u32>;
using F32 = ScalarRes<f32>;
// A pointer pushed as a slot; the pointee type is the native's return type.
struct Ref {
  template <class F>
  struct For {
    using Ret = typename scr_detail::FnRet<F>::type;
    static_assert(std::is_pointer_v<Ret>, "a Ref result is a pointer");
    using Params = scr_detail::TL<>;
    using Value = u32;
    static constexpr u32 kBytes = 4;
    static constexpr bool kRecord = false;
    static Value Convert(Ret p) { return sys::ToU32(p); }
  };
};
template <class T>
struct RecordRes {
  template <class F>
  struct For {
    using Ret = void;
    using Params = scr_detail::TL<T*>;
    using Value = T;
    static constexpr u32 kBytes = sizeof(T);
    static constexpr bool kRecord = true;
  };
};
using Vec = RecordRes<MTH_tt_Vector3>;
using Quad = RecordRes<MTH_tt_Vector4>;
using M44 = RecordRes<MTH_tt_Matrix44>;
using Signal = RecordRes<SCR_tt_Signal_>;
using Stock = RecordRes<ViD_tt_Stock_>;
using Msg = RecordRes<MSSG_tt_Struct_>;
using ComId = RecordRes<SCR_tt_ComLinkID_>;
using StrId = RecordRes<SCR_tt_StringID_>;
}  // namespace SCR_Res

namespace scr_detail {

template <auto Fn, u16 Owner, class RecvKind, class ResKind, class... Args>
struct Adapter {
  using F = decltype(Fn);
  using Recv = typename RecvKind::template For<F, Owner>;
  using Res = typename ResKind::template For<F>;
  using Expected = typename FnOf<typename Res::Ret,
                                 typename Cat<typename Cat<typename Recv::Params, TL<typename Args::Param...>>::type,
                                              typename Res::Params>::type>::type;
  // A null native: a row for a native that does nothing.
  static constexpr bool kNoop = std::is_null_pointer_v<F>;
  static_assert(kNoop || std::is_same_v<F, Expected>, "the native's parameters differ from its row's kinds");

  static constexpr u32 kCount = sizeof...(Args);
  static constexpr u32 kPopBytes = (0u + ... + Args::kBytes);

  template <std::size_t... I, class... Extra>
  static decltype(auto) Invoke([[maybe_unused]] auto receiver, [[maybe_unused]] u8* const* addresses,
                               std::index_sequence<I...>, Extra... extra) {
    if constexpr (std::is_same_v<typename Recv::Params, TL<>>)
      return Fn(Args::Read(addresses[I])..., extra...);
    else
      return Fn(receiver, Args::Read(addresses[I])..., extra...);
  }

  // Pops the arguments (last first) into `addresses`; false on a stack fault
  // or a null record argument (`*call` cleared for the latter).
  static bool b_Pop(u8** addresses, bool* call) {
    constexpr u32 sizes[kCount + 1] = {Args::kBytes..., 0};
    for (u32 i = kCount; i-- > 0;) addresses[i] = SCR_PopRef(sizes[i]);
    if (SCR_gu32_StackFault != 0) return false;
    u32 i = 0;
    const bool valid = (true && ... && Args::b_Valid(addresses[i++]));
    if (!valid) *call = false;
    return true;
  }

  static u32* Run(u32* node, bool doCall) {
    bool call = doCall;
    auto receiver = Recv::Take(&call);
    u8* addresses[kCount + 1] = {};
    if (!b_Pop(addresses, &call)) return SCR_pu32_Code(SCR_kCodeEnd);
    typename Res::Value value{};
    if constexpr (!kNoop) {
      if (call) {
        constexpr auto seq = std::index_sequence_for<Args...>{};
        if constexpr (Res::kRecord)
          Invoke(receiver, addresses, seq, &value);
        else if constexpr (std::is_void_v<typename Res::Ret>)
          Invoke(receiver, addresses, seq);
        else
          value = Res::Convert(Invoke(receiver, addresses, seq));
      }
    }
    if constexpr (Res::kBytes != 0) {
      u8* out = SCR_PushResult(Res::kBytes);
      if (out == nullptr) return SCR_pu32_Code(SCR_kCodeEnd);
      std::memcpy(out, &value, Res::kBytes);
    }
    return node + 1;
  }

  static u32* Handler(u32* node) { return Run(node, true); }

  static constexpr SCR_tt_Effect kEffect = {static_cast<u16>(kPopBytes), static_cast<u16>(kCount),
                                            static_cast<u16>(Res::kBytes), Res::kBytes != 0 ? u16{1} : u16{0}};
};

// The native row for the adapter.
template <class A>
constexpr SCR_tt_NodeRow NativeRow(u32 key, const char* name, SCR_tdpfn_Handler handler) {
  return {key, handler, 0, name, SCR_Fixed(0), {}, A::kEffect};
}

}  // namespace scr_detail

// The adapter of a native.
template <auto Fn, u16 Owner, class RecvKind, class ResKind, class... Args>
u32* SCR_Adapter(u32* node) {
  return scr_detail::Adapter<Fn, Owner, RecvKind, ResKind, Args...>::Handler(node);
}

#define SCR_NATIVE_AS(id, owner, name, recv, fn, res, ...)                                                          \
  ([] {                                                                                                             \
    using namespace SCR_Kinds;                                                                                      \
    using A =                                                                                                       \
        scr_detail::Adapter<&fn, static_cast<u16>(owner), SCR_Recv::recv, SCR_Res::res __VA_OPT__(, ) __VA_ARGS__>; \
    return scr_detail::NativeRow<A>(SCR_u32_Key(id, owner), name, &A::Handler);                                     \
  }())
#define SCR_NATIVE(id, owner, recv, fn, res, ...) \
  SCR_NATIVE_AS(id, owner, #fn, recv, fn, res __VA_OPT__(, ) __VA_ARGS__)
// A native that does nothing: its arguments are popped and a zero result of
// its kind pushed.
#define SCR_NATIVE_NOOP(id, owner, name, res, ...) \
  SCR_NATIVE_NOOP_ON(id, owner, name, None, res __VA_OPT__(, ) __VA_ARGS__)
// The same for a native that has a receiver: the receiver is taken and reset
// as for any native (MdfAny: the current modifier, a descriptor resolved,
// then the default modifier again), so the next native finds the default.
#define SCR_NATIVE_NOOP_ON(id, owner, name, recv, res, ...)                         \
  ([] {                                                                             \
    using namespace SCR_Kinds;                                                      \
    using A = scr_detail::Adapter<nullptr, static_cast<u16>(owner), SCR_Recv::recv, \
                                  SCR_Res::res __VA_OPT__(, ) __VA_ARGS__>;         \
    return scr_detail::NativeRow<A>(SCR_u32_Key(id, owner), name, &A::Handler);     \
  }())
#define SCR_NATIVE_CUSTOM(id, owner, name, handler, effect)                                    \
  ([] {                                                                                        \
    using namespace SCR_Kinds;                                                                 \
    return SCR_tt_NodeRow{SCR_u32_Key(id, owner), handler, 0, name, SCR_Fixed(0), {}, effect}; \
  }())
