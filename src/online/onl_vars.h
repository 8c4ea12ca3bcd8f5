// Replicated script variables: how a script variable marked for
// replication becomes an element of one of the replicated object's three
// variable datasets, its wire form, change detection on the master and how
// a duplica writes received values back.
//
// Number forms: an integer keeps its low 32, 16 or 8 bits (received:
// sign-extended); a float travels whole, in a 16-bit form (sign, 4-bit
// exponent, 11-bit mantissa) or an 8-bit unit form (-1..1 in 0..254, NaN
// 255). The compression code c of a variable divides its element size by
// 2^c.
//
// Element wire form: one header byte, then (header & 0x7F) bytes. Bit 7 set:
// a value element; clear: an object list of that encoded length L.
// Object-list entries: kind 0 (none); 1 + u32 replica handle; 2 + u32 key of
// a stored object; 5 + owner's u32 replica handle + u16 bone channel; 6 +
// owner's u32 key + u16 bone channel.
//
// Threads: object lists are encoded on the main thread when the master
// captures them; the kit's thread only copies the element bytes. A value
// variable of 128 wire bytes or more cannot be carried: both sides keep an
// empty element for it (so indices stay aligned) and report it.
#pragma once

#include <functional>
#include <vector>

#include "platform/netkit/netkit_dataset.h"
#include "platform/sys/types.h"

class OBJ;

// ---- Number forms ----
u16 ONL_u16_FloatToHalf(f32 value);
f32 ONL_f32_HalfToFloat(u16 half);
u8 ONL_u8_FloatToUnit(f32 value);
f32 ONL_f32_UnitToFloat(u8 unit);

// Script type ids the variables distinguish.
inline constexpr u32 ONL_kVarTypeInteger = 0x140000;
inline constexpr u32 ONL_kVarTypeFloat = 0x150000;
inline constexpr u32 ONL_kVarTypeObject = 0x190000;

// Replication classes of a variable's flags (the first set bit counts).
inline constexpr u32 ONL_kVarReliable = 0x1;
inline constexpr u32 ONL_kVarUnreliable = 0x2;
inline constexpr u32 ONL_kVarUponRequest = 0x4;
// The dataset (0 reliable, 1 unreliable, 2 upon request) of a flags word,
// or 3 when it does not replicate.
u32 ONL_u32_VarClass(u32 flags);

// The largest value element and object list that one header byte carries.
inline constexpr u32 ONL_kMaxVarWireBytes = 127;

// A script variable as the scripting system describes it.
struct ONL_tt_ScriptVar {
  u8* pu8_Address = nullptr;
  u32 u32_Type = 0;
  u32 u32_Size = 0;    // bytes, all elements
  u32 u32_Count = 1;   // elements
  u32 u32_Flags = 0;   // replication class bits
  u8 u8_Compression = 0;
};
// Calls visit for every replicated variable of an object's scripts in walk
// order; installed by the scripting side (online natives). Null: no
// variables.
using ONL_tdpfn_ForEachReplicatedVar = void (*)(OBJ* object, const std::function<void(const ONL_tt_ScriptVar&)>& visit);
extern ONL_tdpfn_ForEachReplicatedVar ONL_gpfn_ForEachReplicatedVar;

// A duplica's view of one variable.
struct ONL_tt_VarDescriptor {
  u8* pu8_Address = nullptr;  // null: nothing is written into it
  u32 u32_Count = 0;
  u32 u32_ElementSize = 0;
  u32 u32_WireElementSize = 0;
  u8 u8_Kind = 0;  // 1 object variable
  u32 u32_Type = 0;
};
// The descriptor of a variable; a value variable too large for the wire
// has no address (reported).
ONL_tt_VarDescriptor ONL_VarDescriptorOf(const ONL_tt_ScriptVar& var);

namespace Quazal {

// One element of a variable dataset.
struct _Type_NetZZemAIVar {
  u8 m_uiCount = 0;
  u8 m_uiElementSize = 0;
  u8 m_uiWireElementSize = 0;
  u8 m_uiWireByteSize = 0;
  u8 m_uiKind = 0;  // 1 object list, 0 values
  u8 m_bReceived = 0;
  // Master: how the capture pass compares the variable, set when the
  // element is built from it (0: the general walk); derived from the
  // fields above, so not compared.
  u8 m_uiCaptureForm = 0;
  u32 m_uiType = 0;
  // Master, with a capture form: the variable's bits when last captured,
  // whose wire form the buffer holds (not compared either).
  u32 m_uiCapturedBits = 0;
  // Master: where the variable lives (the element holds no ownership).
  u8* m_pSource = nullptr;
  // Master: the captured wire form (values, or the encoded object list);
  // duplica: the received bytes.
  std::vector<u8> m_Buffer;
  // Every field but the buffer.
  bool operator==(const _Type_NetZZemAIVar& o) const;
};

}  // namespace Quazal

namespace netkit {
template <>
struct ElementCodec<Quazal::_Type_NetZZemAIVar> {
  static constexpr u32 kMinBytes = 1;
  static void Write(wire::Writer& w, const Quazal::_Type_NetZZemAIVar& v);
  static void Read(wire::Reader& r, Quazal::_Type_NetZZemAIVar* v);
};
}  // namespace netkit

class ONL_tt_VarDataset;

// A master's links to its object's three variable datasets, so that the
// capture pass reaches them without looking the object up in the kit (on
// the capture benchmark, release build, pinned, the pass took 36% less
// time: 21.0 -> 13.4 us for 200 objects of 20 variables).
// The kit owns the datasets and may destroy them first (the object removed,
// the kit shut down): whichever side goes first clears the link. Set and
// read under the kit lock; cleared under the layer's link lock too.
class ONL_tt_VarDatasetLinks {
 public:
  ONL_tt_VarDatasetLinks() = default;
  ONL_tt_VarDatasetLinks(const ONL_tt_VarDatasetLinks&) = delete;
  ONL_tt_VarDatasetLinks& operator=(const ONL_tt_VarDatasetLinks&) = delete;
  ~ONL_tt_VarDatasetLinks();
  // The linked dataset d (0 reliable, 1 unreliable, 2 upon request), or
  // null (under the kit lock).
  ONL_tt_VarDataset* p_Get(u32 d) const { return mapo_Sets[d]; }
  bool b_Linked() const { return mapo_Sets[0] != nullptr; }
  // Links the three datasets (under the kit lock); a dataset linked
  // elsewhere before is taken over.
  void Link(ONL_tt_VarDataset* const sets[3]);

 private:
  friend class ONL_tt_VarDataset;
  void UnlinkLocked();
  ONL_tt_VarDataset* mapo_Sets[3] = {};
};

// A variable dataset: a member vector of elements, and its link to the
// master's replicated object, if any.
class ONL_tt_VarDataset : public netkit::VectorDataset<Quazal::_Type_NetZZemAIVar> {
 public:
  ONL_tt_VarDataset() = default;
  ONL_tt_VarDataset(const ONL_tt_VarDataset&) = delete;
  ONL_tt_VarDataset& operator=(const ONL_tt_VarDataset&) = delete;
  ~ONL_tt_VarDataset() override;

 private:
  friend class ONL_tt_VarDatasetLinks;
  ONL_tt_VarDatasetLinks* mpo_Links = nullptr;
};

// Element wire form (kit threads).
void ONL_WriteAIVar(netkit::wire::Writer& w, const Quazal::_Type_NetZZemAIVar& v);
// False (with the reader's fault set) when the header announces more bytes
// than are left.
bool ONL_ReadAIVar(netkit::wire::Reader& r, Quazal::_Type_NetZZemAIVar* v);

// Master: a new element for a variable, captured once.
Quazal::_Type_NetZZemAIVar ONL_BuildAIVar(const ONL_tt_ScriptVar& var);
// Master: captures the variable into the element; true when it changed.
bool ONL_b_CaptureAIVar(Quazal::_Type_NetZZemAIVar* element);
// True when capturing would change the element (nothing is written).
bool ONL_b_AIVarDiffers(const Quazal::_Type_NetZZemAIVar& element);

// Object lists. Encodes the 4-byte object slots of a variable (at most
// ONL_kMaxVarWireBytes bytes; only whole entries counted are written).
std::vector<u8> ONL_EncodeObjectList(const u8* slots, u32 byteSize);
// Decodes an encoded list into slots (byteSize bytes of 4-byte slots);
// false when a replica handle did not lead to a bound object (retry later).
bool ONL_b_DecodeObjectList(const u8* list, u32 length, u8* slots, u32 byteSize);

// Duplica: writes a received element into the variable; false when an
// object reference is still unresolved.
bool ONL_b_ApplyAIVar(const Quazal::_Type_NetZZemAIVar& element, const ONL_tt_VarDescriptor& descriptor);

// The hook of the three variable datasets (kit thread, under the kit lock):
// a received update marks the dataset received.
void ONL_VarDatasetHook(u32 handle, u32 dataset, u32 opType, u8 phase);
// Variable values refused since start-up (too large for the wire).
u64 ONL_u64_RefusedVars();
