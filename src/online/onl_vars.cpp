#include "online/onl_vars.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "modifiers/anim/skl_skeleton.h"
#include "online/onl_events.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "platform/sys/address32.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

ONL_tdpfn_ForEachReplicatedVar ONL_gpfn_ForEachReplicatedVar = nullptr;

namespace {

std::atomic<u64> gu64_RefusedVars{0};

constexpr u8 kListNone = 0;
constexpr u8 kListReplica = 1;
constexpr u8 kListKey = 2;
constexpr u8 kListBone = 4;

u32 GetU32(const u8* in) {
  return static_cast<u32>(in[0]) | static_cast<u32>(in[1]) << 8 | static_cast<u32>(in[2]) << 16 |
         static_cast<u32>(in[3]) << 24;
}
void PutU32(u8* out, u32 v) {
  for (u32 i = 0; i < 4; ++i) out[i] = static_cast<u8>(v >> (8 * i));
}

// The wire element size of a value variable: its element size divided by
// 2 to the power of the compression code.
u32 WireElementSize(const ONL_tt_ScriptVar& var, u32 elementSize) {
  return elementSize >> (var.u8_Compression & 3);
}

bool b_IsObjectVar(const ONL_tt_ScriptVar& var) { return var.u32_Type == ONL_kVarTypeObject; }

u32 ElementSizeOf(const ONL_tt_ScriptVar& var) {
  if (b_IsObjectVar(var)) return var.u32_Size;
  return var.u32_Count == 0 ? 0 : var.u32_Size / var.u32_Count;
}

// Whether a value variable fits one header byte; a refused one is reported.
bool b_ValueFits(const ONL_tt_ScriptVar& var) {
  const u64 wire = static_cast<u64>(var.u32_Count) * WireElementSize(var, ElementSizeOf(var));
  if (wire <= ONL_kMaxVarWireBytes) return true;
  ++gu64_RefusedVars;
  ONL_Report("[ONL]replicated variable of type 0x%x not carried: %llu wire bytes, at most %u", var.u32_Type,
             static_cast<unsigned long long>(wire), ONL_kMaxVarWireBytes);
  return false;
}

REP* RepOf(const OBJ* object) {
  return object != nullptr ? static_cast<REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0)) : nullptr;
}
SKL* SkeletonOf(const OBJ* object) {
  return object != nullptr ? static_cast<SKL*>(object->po_ModifierFindByRank(SKL::kEngineType, 0)) : nullptr;
}

// How an object is named to other stations: the entry's kind and word (0:
// it cannot be named).
u8 NameObject(const OBJ* object, u32* word) {
  const REP* rep = RepOf(object);
  if (rep != nullptr && rep->mu32_ReplicaHandle != 0) {
    *word = rep->mu32_ReplicaHandle;
    return kListReplica;
  }
  if ((object->mu32_Status & OBJ_kStatusDuplicate) != 0) return kListNone;
  *word = object->mu32_Key;
  return kListKey;
}

// One entry of an object list.
void EncodeEntry(const OBJ* object, std::vector<u8>* out) {
  u8 kind = kListNone;
  u32 word = 0;
  u32 channel = 0;
  if (object != nullptr && (object->mu32_Status & OBJ_kStatusStatic) != 0) {
    // A bone: named through its skeleton's owner and its channel there.
    const OBJ* owner = object->po_GetSklOwner();
    const SKL* skeleton = SkeletonOf(owner);
    const u16 c = skeleton != nullptr ? skeleton->u16_GetChannelByBone(object) : SKL_kNoChannel;
    if (owner != nullptr && c != SKL_kNoChannel) {
      kind = NameObject(owner, &word);
      if (kind != kListNone) kind |= kListBone;
      channel = c;
    }
  } else if (object != nullptr) {
    kind = NameObject(object, &word);
  }
  out->push_back(kind);
  if (kind == kListNone) return;
  u8 b[4];
  PutU32(b, word);
  out->insert(out->end(), b, b + 4);
  if ((kind & kListBone) != 0) {
    out->push_back(static_cast<u8>(channel));
    out->push_back(static_cast<u8>(channel >> 8));
  }
}

template <class T>
T LoadAt(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void StoreAt(u8* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The wire form of element i of a value variable at `at` into out (the
// element's wire element size bytes, little-endian).
void WireOf(const Quazal::_Type_NetZZemAIVar& e, const u8* at, u8* out) {
  const u32 wire = e.m_uiWireElementSize;
  if (e.m_uiType == ONL_kVarTypeFloat && e.m_uiElementSize == 4) {
    const f32 f = LoadAt<f32>(at);
    if (wire == 4) {
      PutU32(out, std::bit_cast<u32>(f));
    } else if (wire == 2) {
      const u16 h = ONL_u16_FloatToHalf(f);
      out[0] = static_cast<u8>(h);
      out[1] = static_cast<u8>(h >> 8);
    } else if (wire == 1) {
      out[0] = ONL_u8_FloatToUnit(f);
    }
    return;
  }
  if (e.m_uiType == ONL_kVarTypeInteger && e.m_uiElementSize == 4) {
    const u32 v = LoadAt<u32>(at);
    for (u32 b = 0; b < wire && b < 4; ++b) out[b] = static_cast<u8>(v >> (8 * b));
    return;
  }
  std::memcpy(out, at, wire);
}

// Whether a value element is captured at all: integers and floats of 4-byte
// elements in any form, other types only uncompressed.
bool b_Capturable(const Quazal::_Type_NetZZemAIVar& e) {
  if (e.m_pSource == nullptr || e.m_uiWireElementSize == 0) return false;
  if ((e.m_uiType == ONL_kVarTypeInteger || e.m_uiType == ONL_kVarTypeFloat) && e.m_uiElementSize == 4) return true;
  return e.m_uiWireElementSize == e.m_uiElementSize;
}

// The number forms on a float's bits (the exported forms below use them;
// the capture pass inlines them).
inline u16 HalfOfBits(u32 bits) {
  const u16 sign = static_cast<u16>((bits >> 16) & 0x8000);
  const u32 e = (bits >> 23) & 0xFF;
  const u32 m = bits & 0x7FFFFF;
  if (e == 0xFF && m != 0) return static_cast<u16>(sign | 0x7FFF);
  if (e < 120) return sign;
  if (e <= 134) return static_cast<u16>(sign | (e - 120) << 11 | m >> 12);
  return static_cast<u16>(sign | 15u << 11);
}
inline u8 UnitOf(f32 value) {
  if (std::isnan(value)) return 255;
  if (value <= -1.0f) return 0;
  if (value >= 1.0f) return 254;
  return static_cast<u8>(127.0f * value + 127.5f);
}

// Capture forms of an element (m_uiCaptureForm): one 4-byte number whose
// wire form is its low bytes (integers; floats whole), or a float in the
// 16-bit or the 8-bit form; anything else takes the general walk.
constexpr u8 kFormGeneral = 0;
constexpr u8 kFormLowBytes = 1;
constexpr u8 kFormHalf = 2;
constexpr u8 kFormUnit = 3;

u8 CaptureFormOf(const Quazal::_Type_NetZZemAIVar& e) {
  const u32 wire = e.m_uiWireElementSize;
  if (e.m_uiKind != 0 || e.m_pSource == nullptr || e.m_uiCount != 1 || e.m_uiElementSize != 4 || wire == 0 ||
      wire > 4 || e.m_uiWireByteSize != wire || e.m_Buffer.size() != wire)
    return kFormGeneral;
  if (e.m_uiType == ONL_kVarTypeInteger) return kFormLowBytes;
  if (e.m_uiType != ONL_kVarTypeFloat) return kFormGeneral;
  return wire == 4 ? kFormLowBytes : wire == 2 ? kFormHalf : wire == 1 ? kFormUnit : kFormGeneral;
}

// The wire form of a variable of a capture form, as the low bytes of a
// word.
inline u32 WireWordOf(u8 form, u32 bits) {
  if (form == kFormHalf) return HalfOfBits(bits);
  if (form == kFormUnit) return UnitOf(std::bit_cast<f32>(bits));
  return bits;
}

// One 4-byte number, the common case: 1 when the variable differs from its
// captured form, 0 when not, -1 for an element of another form. Compared in
// place of the general walk of ONL_b_AIVarDiffers (on the capture benchmark
// the walk took about 3 times as long as this path), and called inline by
// the capture pass (the call's set-up cost about 12% there). Its form is
// decided once when the element is built, in place of testing the
// element's fields on every pass (on the capture benchmark, release build,
// pinned: figure 0.19 with the form worked out on every pass, 0.37 kept).
inline int i_OneNumberDiffers(const Quazal::_Type_NetZZemAIVar& e) {
  const u8 form = e.m_uiCaptureForm;
  if (form == kFormGeneral) return -1;
  const u32 bits = LoadAt<u32>(e.m_pSource);
  // The bits last captured: their wire form is the buffer's, without
  // converting them again (on the capture benchmark, four of the twenty
  // variables are floats in the 16-bit or 8-bit form; skipping their
  // conversion took the figure from 0.24 to 0.39, the pass's time 38% less).
  if (bits == e.m_uiCapturedBits) return 0;
  const u32 wire = e.m_uiWireElementSize;
  if (e.m_Buffer.size() < wire) return -1;
  u8 w[4];
  PutU32(w, WireWordOf(form, bits));
  return std::memcmp(w, e.m_Buffer.data(), wire) != 0 ? 1 : 0;
}

}  // namespace

// ---- Number forms ----

u16 ONL_u16_FloatToHalf(f32 value) { return HalfOfBits(std::bit_cast<u32>(value)); }

f32 ONL_f32_HalfToFloat(u16 half) {
  const bool negative = (half & 0x8000) != 0;
  const u32 e = (half >> 11) & 0xF;
  const u32 m = half & 0x7FF;
  f32 v;
  if (e == 15) {
    if (m != 0) return std::bit_cast<f32>(0x7FC00000u | (negative ? 0x80000000u : 0u));
    v = std::numeric_limits<f32>::max();
  } else if (e == 0 && m == 0) {
    v = 0.0f;
  } else {
    v = std::ldexp(1.0f + static_cast<f32>(m) / 2048.0f, static_cast<int>(e) - 7);
  }
  return negative ? -v : v;
}

u8 ONL_u8_FloatToUnit(f32 value) { return UnitOf(value); }

f32 ONL_f32_UnitToFloat(u8 unit) {
  if (unit == 255) return std::bit_cast<f32>(0x7FC00000u);
  return (static_cast<f32>(unit) - 127.0f) / 127.0f;
}

u32 ONL_u32_VarClass(u32 flags) {
  if ((flags & ONL_kVarReliable) != 0) return 0;
  if ((flags & ONL_kVarUnreliable) != 0) return 1;
  if ((flags & ONL_kVarUponRequest) != 0) return 2;
  return 3;
}

u64 ONL_u64_RefusedVars() { return gu64_RefusedVars.load(); }

// ---- Descriptors and elements ----

ONL_tt_VarDescriptor ONL_VarDescriptorOf(const ONL_tt_ScriptVar& var) {
  ONL_tt_VarDescriptor d;
  d.pu8_Address = var.pu8_Address;
  if (b_IsObjectVar(var)) {
    d.u32_Count = 1;
    d.u32_ElementSize = d.u32_WireElementSize = var.u32_Size;
    d.u8_Kind = 1;
    return d;
  }
  d.u32_Count = var.u32_Count;
  d.u32_ElementSize = ElementSizeOf(var);
  d.u32_WireElementSize = WireElementSize(var, d.u32_ElementSize);
  d.u32_Type = var.u32_Type;
  if (!b_ValueFits(var)) d.pu8_Address = nullptr;
  return d;
}

bool Quazal::_Type_NetZZemAIVar::operator==(const _Type_NetZZemAIVar& o) const {
  return m_uiCount == o.m_uiCount && m_uiElementSize == o.m_uiElementSize &&
         m_uiWireElementSize == o.m_uiWireElementSize && m_uiWireByteSize == o.m_uiWireByteSize &&
         m_uiKind == o.m_uiKind && m_uiType == o.m_uiType && m_pSource == o.m_pSource && m_bReceived == o.m_bReceived;
}

Quazal::_Type_NetZZemAIVar ONL_BuildAIVar(const ONL_tt_ScriptVar& var) {
  Quazal::_Type_NetZZemAIVar e;
  const ONL_tt_VarDescriptor d = ONL_VarDescriptorOf(var);
  e.m_uiCount = static_cast<u8>(d.u32_Count);
  e.m_uiElementSize = static_cast<u8>(d.u32_ElementSize);
  e.m_uiWireElementSize = static_cast<u8>(d.u32_WireElementSize);
  e.m_uiKind = d.u8_Kind;
  e.m_uiType = d.u32_Type;
  e.m_pSource = d.pu8_Address;
  if (e.m_uiKind == 1) {
    e.m_uiWireByteSize = static_cast<u8>(var.u32_Size);
  } else if (d.pu8_Address == nullptr) {
    // Too large: an empty element keeps the indices of the others.
    e.m_uiWireElementSize = 0;
    e.m_uiWireByteSize = 0;
    e.m_uiCount = 0;
  } else {
    e.m_uiWireByteSize = static_cast<u8>(d.u32_Count * d.u32_WireElementSize);
    e.m_Buffer.assign(e.m_uiWireByteSize, 0);
  }
  e.m_uiCaptureForm = CaptureFormOf(e);
  ONL_b_CaptureAIVar(&e);
  return e;
}

bool ONL_b_AIVarDiffers(const Quazal::_Type_NetZZemAIVar& e) {
  if (e.m_uiKind == 1) {
    if (e.m_pSource == nullptr) return false;
    return ONL_EncodeObjectList(e.m_pSource, e.m_uiWireByteSize) != e.m_Buffer;
  }
  if (const int quick = i_OneNumberDiffers(e); quick >= 0) return quick == 1;
  if (!b_Capturable(e) || e.m_Buffer.size() < e.m_uiWireByteSize) return false;
  const u32 wire = e.m_uiWireElementSize;
  if (wire == e.m_uiElementSize && (e.m_uiType != ONL_kVarTypeFloat || wire == 4))
    return std::memcmp(e.m_pSource, e.m_Buffer.data(), e.m_uiWireByteSize) != 0;
  u8 w[4];
  for (u32 i = 0; i < e.m_uiCount; ++i) {
    WireOf(e, e.m_pSource + i * e.m_uiElementSize, w);
    if (std::memcmp(w, e.m_Buffer.data() + i * wire, wire) != 0) return true;
  }
  return false;
}

bool ONL_b_CaptureAIVar(Quazal::_Type_NetZZemAIVar* e) {
  if (const u8 form = e->m_uiCaptureForm; form != kFormGeneral && e->m_Buffer.size() >= e->m_uiWireElementSize) {
    // One read of the variable gives both the bits and their wire form.
    const u32 bits = LoadAt<u32>(e->m_pSource);
    u8 w[4];
    PutU32(w, WireWordOf(form, bits));
    e->m_uiCapturedBits = bits;
    const u32 wire = e->m_uiWireElementSize;
    if (std::memcmp(w, e->m_Buffer.data(), wire) == 0) return false;
    std::memcpy(e->m_Buffer.data(), w, wire);
    return true;
  }
  if (e->m_uiKind == 1) {
    if (e->m_pSource == nullptr) return false;
    std::vector<u8> list = ONL_EncodeObjectList(e->m_pSource, e->m_uiWireByteSize);
    // A slot cleared to null is a change like any other.
    if (list == e->m_Buffer) return false;
    e->m_Buffer = std::move(list);
    return true;
  }
  if (!b_Capturable(*e) || e->m_Buffer.size() < e->m_uiWireByteSize) return false;
  const u32 wire = e->m_uiWireElementSize;
  bool changed = false;
  u8 w[4];
  for (u32 i = 0; i < e->m_uiCount; ++i) {
    const u8* at = e->m_pSource + i * e->m_uiElementSize;
    u8* slot = e->m_Buffer.data() + i * wire;
    if (wire > 4) {
      if (std::memcmp(at, slot, wire) == 0) continue;
      std::memcpy(slot, at, wire);
    } else {
      WireOf(*e, at, w);
      if (std::memcmp(w, slot, wire) == 0) continue;
      std::memcpy(slot, w, wire);
    }
    changed = true;
  }
  return changed;
}

// ---- Element wire form ----

void ONL_WriteAIVar(netkit::wire::Writer& w, const Quazal::_Type_NetZZemAIVar& v) {
  if (v.m_uiKind == 1) {
    const std::size_t n = std::min<std::size_t>(v.m_Buffer.size(), ONL_kMaxVarWireBytes);
    w.U8(static_cast<u8>(n));
    w.Bytes(v.m_Buffer.data(), n);
    return;
  }
  const std::size_t n = std::min<std::size_t>({v.m_uiWireByteSize, v.m_Buffer.size(), ONL_kMaxVarWireBytes});
  w.U8(static_cast<u8>(n | 0x80));
  w.Bytes(v.m_Buffer.data(), n);
}

bool ONL_ReadAIVar(netkit::wire::Reader& r, Quazal::_Type_NetZZemAIVar* v) {
  const u8 h = r.U8();
  if (!r.b_Ok()) return false;
  const u8 size = h & 0x7F;
  const u8* bytes = nullptr;
  if (!r.b_Take((h & 0x80) != 0 ? "variable element" : "object list", size, &bytes)) return false;
  *v = Quazal::_Type_NetZZemAIVar{};
  v->m_uiKind = (h & 0x80) != 0 ? 0 : 1;
  v->m_uiWireByteSize = size;
  v->m_Buffer.assign(bytes, bytes + size);
  v->m_bReceived = 1;
  return true;
}

void netkit::ElementCodec<Quazal::_Type_NetZZemAIVar>::Write(wire::Writer& w, const Quazal::_Type_NetZZemAIVar& v) {
  ONL_WriteAIVar(w, v);
}
void netkit::ElementCodec<Quazal::_Type_NetZZemAIVar>::Read(wire::Reader& r, Quazal::_Type_NetZZemAIVar* v) {
  ONL_ReadAIVar(r, v);
}

// ---- Object lists ----

std::vector<u8> ONL_EncodeObjectList(const u8* slots, u32 byteSize) {
  std::vector<u8> out;
  std::vector<u8> entry;
  for (u32 s = 0; s + 4 <= byteSize; s += 4) {
    entry.clear();
    EncodeEntry(sys::FromU32<OBJ>(GetU32(slots + s)), &entry);
    // Only whole entries within the header's reach are written.
    if (out.size() + entry.size() > ONL_kMaxVarWireBytes) break;
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

bool ONL_b_DecodeObjectList(const u8* list, u32 length, u8* slots, u32 byteSize) {
  bool resolved = true;
  u32 pos = 0;
  u32 slot = 0;
  const u32 slotCount = byteSize / 4;
  while (pos < length && slot < slotCount) {
    const u8 kind = list[pos++];
    OBJ* object = nullptr;
    if (kind != kListNone) {
      const u32 need = (kind & kListBone) != 0 ? 6u : 4u;
      if ((kind & (kListReplica | kListKey)) == 0 || length - pos < need) break;  // not an entry: the rest is lost
      const u32 word = GetU32(list + pos);
      if ((kind & kListReplica) != 0) {
        ReplicatedOBJ* replica = ReplicatedOBJ::po_Find(word);
        object = replica != nullptr ? replica->po_GetObject() : nullptr;
        if (object == nullptr) resolved = false;
      } else {
        object = ONL_po_LoadedObject(word);
      }
      if ((kind & kListBone) != 0) {
        const u32 channel = static_cast<u32>(list[pos + 4]) | static_cast<u32>(list[pos + 5]) << 8;
        const SKL* skeleton = SkeletonOf(object);
        object = skeleton != nullptr && channel < skeleton->u16_GetNumChannels()
                     ? skeleton->po_GetBoneObjByChannel(channel)
                     : nullptr;
      }
      pos += need;
    }
    StoreAt<u32>(slots + 4 * slot++, sys::ToU32(object));
  }
  // Slots the list does not reach hold nothing.
  for (; slot < slotCount; ++slot) StoreAt<u32>(slots + 4 * slot, 0u);
  return resolved;
}

// ---- Applying received elements ----

bool ONL_b_ApplyAIVar(const Quazal::_Type_NetZZemAIVar& e, const ONL_tt_VarDescriptor& d) {
  if (d.pu8_Address == nullptr || e.m_pSource != nullptr || e.m_uiKind != d.u8_Kind) return true;
  if (d.u8_Kind == 1)
    return ONL_b_DecodeObjectList(e.m_Buffer.data(), static_cast<u32>(e.m_Buffer.size()), d.pu8_Address,
                                  d.u32_ElementSize);
  const u32 wire = d.u32_WireElementSize;
  if (static_cast<u64>(d.u32_Count) * wire != e.m_uiWireByteSize || e.m_Buffer.size() != e.m_uiWireByteSize)
    return true;
  for (u32 i = 0; i < d.u32_Count; ++i) {
    const u8* in = e.m_Buffer.data() + i * wire;
    u8* at = d.pu8_Address + i * d.u32_ElementSize;
    if (d.u32_ElementSize == 4 && d.u32_Type == ONL_kVarTypeInteger) {
      if (wire == 4) StoreAt<i32>(at, static_cast<i32>(GetU32(in)));
      else if (wire == 2) StoreAt<i32>(at, static_cast<i16>(static_cast<u16>(in[0] | in[1] << 8)));
      else if (wire == 1) StoreAt<i32>(at, static_cast<i8>(in[0]));
    } else if (d.u32_ElementSize == 4 && d.u32_Type == ONL_kVarTypeFloat) {
      if (wire == 4) StoreAt<u32>(at, GetU32(in));
      else if (wire == 2) StoreAt<f32>(at, ONL_f32_HalfToFloat(static_cast<u16>(in[0] | in[1] << 8)));
      else if (wire == 1) StoreAt<f32>(at, ONL_f32_UnitToFloat(in[0]));
    } else if (wire == d.u32_ElementSize) {
      std::memcpy(at, in, wire);
    }
  }
  return true;
}

// ---- The replicated object's variable datasets ----

namespace {

// Guards both sides of the links between a master's replicated object and
// its variable datasets while either side clears them.
std::mutex gLinkLock;

constexpr u32 kFirstVarDataset = Quazal::_DOC_ReplicatedOBJ::kStdVars;

ONL_tt_VarDataset* VarDataset(netkit::Facade* f, netkit::Handle h, u32 d) {
  return f->p_DatasetAs<ONL_tt_VarDataset>(h, kFirstVarDataset + d);
}

// The object's replicated variables in walk order.
std::vector<ONL_tt_ScriptVar> WalkVars(OBJ* object) {
  std::vector<ONL_tt_ScriptVar> vars;
  if (object != nullptr && ONL_gpfn_ForEachReplicatedVar != nullptr)
    ONL_gpfn_ForEachReplicatedVar(object, [&](const ONL_tt_ScriptVar& v) {
      if (ONL_u32_VarClass(v.u32_Flags) < 3) vars.push_back(v);
    });
  return vars;
}

}  // namespace

ONL_tt_VarDatasetLinks::~ONL_tt_VarDatasetLinks() {
  std::lock_guard<std::mutex> lock(gLinkLock);
  UnlinkLocked();
}

void ONL_tt_VarDatasetLinks::UnlinkLocked() {
  for (ONL_tt_VarDataset*& ds : mapo_Sets) {
    if (ds != nullptr && ds->mpo_Links == this) ds->mpo_Links = nullptr;
    ds = nullptr;
  }
}

void ONL_tt_VarDatasetLinks::Link(ONL_tt_VarDataset* const sets[3]) {
  std::lock_guard<std::mutex> lock(gLinkLock);
  UnlinkLocked();
  for (u32 d = 0; d < 3; ++d) {
    ONL_tt_VarDataset* ds = sets[d];
    // A dataset linked elsewhere: the other side loses all its links.
    if (ds->mpo_Links != nullptr && ds->mpo_Links != this) ds->mpo_Links->UnlinkLocked();
    ds->mpo_Links = this;
    mapo_Sets[d] = ds;
  }
}

ONL_tt_VarDataset::~ONL_tt_VarDataset() {
  std::lock_guard<std::mutex> lock(gLinkLock);
  // The others of the three go with this one.
  if (mpo_Links != nullptr) mpo_Links->UnlinkLocked();
}

void ONL_VarDatasetHook(u32 handle, u32 dataset, u32 opType, u8 phase) {
  if (opType != netkit::kOpDatasetUpdate || phase != netkit::kOpEnds) return;
  if (dataset < kFirstVarDataset || dataset >= kFirstVarDataset + 3) return;
  if (ReplicatedOBJ* o = ReplicatedOBJ::po_Find(handle)) o->m_abVarsReceived[dataset - kFirstVarDataset] = 1;
}

void ReplicatedOBJ::ClearVarDatasets() {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  for (u32 d = 0; d < 3; ++d)
    if (ONL_tt_VarDataset* ds = VarDataset(mpo_Facade, m_Handle, d))
      while (ds->Vector().size() != 0) ds->Vector().RemoveLast();
  mpo_Facade->Unlock();
}

void ReplicatedOBJ::BuildVarDatasets() {
  if (mpo_Facade == nullptr) return;
  std::vector<Quazal::_Type_NetZZemAIVar> built[3];
  for (const ONL_tt_ScriptVar& v : WalkVars(po_GetObject())) built[ONL_u32_VarClass(v.u32_Flags)].push_back(ONL_BuildAIVar(v));
  ClearVarDatasets();
  mpo_Facade->Lock();
  for (u32 d = 0; d < 3; ++d)
    if (ONL_tt_VarDataset* ds = VarDataset(mpo_Facade, m_Handle, d))
      for (const auto& e : built[d]) ds->Vector().Append(e);
  mpo_Facade->Unlock();
}

void ReplicatedOBJ::BuildVarDescriptors() {
  for (auto& a : m_aVarDescriptors) a.clear();
  for (const ONL_tt_ScriptVar& v : WalkVars(po_GetObject()))
    m_aVarDescriptors[ONL_u32_VarClass(v.u32_Flags)].push_back(ONL_VarDescriptorOf(v));
}

bool ReplicatedOBJ::b_UpdateVarDatasets() {
  if (mpo_Facade == nullptr) return false;
  bool changed[3] = {false, false, false};
  mpo_Facade->Lock();
  ONL_tt_VarDataset* sets[3] = {};
  if (m_VarDatasets.b_Linked()) {
    for (u32 d = 0; d < 3; ++d) sets[d] = m_VarDatasets.p_Get(d);
  } else {
    // The three datasets in one look-up of the object, linked for the
    // next passes when all three are variable datasets.
    netkit::Dataset* found[3];
    mpo_Facade->Datasets(m_Handle, kFirstVarDataset, 3, found);
    for (u32 d = 0; d < 3; ++d) sets[d] = dynamic_cast<ONL_tt_VarDataset*>(found[d]);
    if (sets[0] != nullptr && sets[1] != nullptr && sets[2] != nullptr) m_VarDatasets.Link(sets);
  }
  for (u32 d = 0; d < 3; ++d) {
    if (sets[d] == nullptr) continue;
    auto& vector = sets[d]->Vector();
    // Replacing an element leaves the size as it is.
    const std::size_t n = vector.size();
    for (std::size_t i = 0; i < n; ++i) {
      const int quick = i_OneNumberDiffers(vector[i]);
      if (quick == 0 || (quick < 0 && !ONL_b_AIVarDiffers(vector[i]))) continue;
      Quazal::_Type_NetZZemAIVar copy = vector[i];
      ONL_b_CaptureAIVar(&copy);
      vector.Replace(i, copy);
      changed[d] = true;
    }
  }
  for (u32 d = 0; d < 2; ++d)
    if (changed[d]) mpo_Facade->b_MarkChanged(m_Handle, kFirstVarDataset + d);
  mpo_Facade->Unlock();
  return changed[0] || changed[1];
}

void ReplicatedOBJ::RefreshVars() {
  if (mpo_Facade == nullptr) return;
  for (u32 d = 0; d < 3; ++d) {
    std::vector<Quazal::_Type_NetZZemAIVar> received;
    mpo_Facade->Lock();
    const bool fresh = m_abVarsReceived[d].exchange(0) != 0;
    ONL_tt_VarDataset* ds = fresh ? VarDataset(mpo_Facade, m_Handle, d) : nullptr;
    if (ds != nullptr) received = ds->Vector().Elements();
    mpo_Facade->Unlock();
    if (!fresh) continue;
    const auto& descriptors = m_aVarDescriptors[d];
    bool resolved = true;
    for (std::size_t i = 0; i < received.size() && i < descriptors.size(); ++i)
      resolved = ONL_b_ApplyAIVar(received[i], descriptors[i]) && resolved;
    // An object not yet bound is looked up again on the next refresh.
    if (!resolved) m_abVarsReceived[d] = 1;
  }
  m_bVarsReady = 1;
}

void ReplicatedOBJ::MarkVarDatasetsWhole() {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  for (u32 d = 0; d < 3; ++d)
    if (ONL_tt_VarDataset* ds = VarDataset(mpo_Facade, m_Handle, d)) ds->Vector().MarkWhole();
  mpo_Facade->Unlock();
}

void ReplicatedOBJ::MarkVarDatasetsForSending() {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  for (u32 d = 0; d < 3; ++d) {
    if (ONL_tt_VarDataset* ds = VarDataset(mpo_Facade, m_Handle, d)) ds->Vector().MarkWhole();
    mpo_Facade->b_MarkChanged(m_Handle, kFirstVarDataset + d);
  }
  mpo_Facade->Unlock();
}

void ReplicatedOBJ::RequestUponRequestVars() {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  mpo_Facade->b_MarkChanged(m_Handle, kFirstVarDataset + 2);
  mpo_Facade->Unlock();
}
