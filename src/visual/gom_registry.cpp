/*
 * Supplies what the modifier kinds share: a bounded reader for their stored records, the table of
 * prototypes, and the switch of the display to writable arrays. Loading goes from a type id
 * through the table to the prototype's own reader, so RegisterAll must run before any record is
 * read. While drawing, modifiers call UseCBVertex or UseCBNormals before writing, and the copied
 * bits in the display's mask let the modifiers of one draw build on the same array.
 */
#include "visual/gom_registry.h"

#include <cstdio>
#include <cstring>

#include "base/config/cfg_text.h"
#include "visual/gom_ffd.h"
#include "visual/gom_fur.h"
#include "visual/gom_morph.h"
#include "visual/gom_normals.h"
#include "visual/gom_sinus.h"
#include "visual/gom_skin.h"
#include "visual/gom_spring.h"
#include "visual/gom_vertices.h"
#include "visual/gom_vgizmo.h"
#include "visual/k3d_display.h"

GOM_tt_Def_ GOM::mat_AllGoms[GOM::kKindCount] = {};
BIG* GOM::mpo_Project = nullptr;

namespace {
// Indexed by type id, so the order must match the table; the placeholder kinds have empty names.
const char* const kGomKindNames[GOM::kKindCount] = {
    "Sinus", "", "Skin", "Morphing", "Recompute Normals", "Spring", "FFD", "", "Vertices", "Vertex Gizmos", "Fur", ""};

// Display draw-infos bits of the modifier outputs.
constexpr u32 kGomInfosPointsCopied = 0x4;
constexpr u32 kGomInfosNormalsCopied = 0x800;
constexpr u32 kGomInfosPointsChanged = 0x800000;
constexpr u32 kGomInfosNormalsChanged = 0x1000000;

// The output array `block` (with `output` pointing into it) made large
// enough for `count` entries; the array grows on demand so a mesh larger
// than the initial scratch size never writes past it.
MTH_tt_Vector3* p_GomOutput(std::vector<MTH_tt_Vector3>& block, MTH_tt_Vector3*& output, u32 count) {
  // Only an output that is unset or at the start of the block is managed here. One that points
  // elsewhere is returned as it is, without growing.
  const bool inBlock = output == nullptr || output == block.data();
  if (inBlock && block.size() < count) {
    block.resize(count);
    // Resizing may move the storage, so the output pointer has to be taken again.
    output = block.data();
  }
  if (output == nullptr) output = block.data();
  return output;
}
}  // namespace

// ---- The bounded reader

u32 GOM_Reader::b_Fail(const char* field, const char* fault) {
  // Only the first failure is recorded, since later ones usually follow from it. The field name is
  // kept as a pointer and must outlive the reader, as a literal does; the fault text is copied, so
  // a caller's local buffer will do.
  if (mb_Ok) {
    mpstr_Field = field;
    std::snprintf(mac_Fault, sizeof(mac_Fault), "%s", fault);
  }
  mb_Ok = 0;
  return 0;
}

void GOM_Reader::Report(const char* field, const char* fault) const {
  CFG_Report("[K3D]ERR0120: mesh %08X: %s %s\n", mu32_Key, field, fault);
}

// Every read and skip moves the cursor through here. The size is compared with what is left rather
// than added to the pointer, so a huge value cannot wrap around. On failure the cursor stays where
// it was.
u32 GOM_Reader::b_Take(void* out, u64 bytes, const char* field) {
  if (!mb_Ok) return 0;
  if (bytes > u64_Left()) return b_Fail(field, "runs past the end of the entry");
  if (out != nullptr && bytes > 0) std::memcpy(out, mp_Cur, bytes);
  mp_Cur += bytes;
  return 1;
}

u32 GOM_Reader::U32(const char* field) {
  u8 b[4] = {};
  if (!b_Take(b, 4, field)) return 0;
  // Bytes 78 56 34 12 give 0x12345678. The top byte is widened to unsigned first, because shifting
  // it as an int could reach the sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
}

u16 GOM_Reader::U16(const char* field) {
  u8 b[2] = {};
  if (!b_Take(b, 2, field)) return 0;
  return static_cast<u16>(b[0] | (b[1] << 8));
}

u8 GOM_Reader::U8(const char* field) {
  u8 b = 0;
  b_Take(&b, 1, field);
  return b;
}

f32 GOM_Reader::F32(const char* field) {
  const u32 bits = U32(field);
  f32 f;
  // Copies the bit pattern without converting the value; a failed read gives 0.0.
  std::memcpy(&f, &bits, 4);
  return f;
}

u32 GOM_Reader::u32_Version(const char* field, u32 newest) {
  const u32 version = U32(field);
  if (b_Ok() && version > newest) {
    char fault[64];
    std::snprintf(fault, sizeof(fault), "%u is newer than %u", version, newest);
    b_Fail(field, fault);
  }
  // The number is returned even when it was refused, so callers must test b_Ok before using it.
  return version;
}

u32 GOM_Reader::b_Skip(u64 bytes, const char* field) { return b_Take(nullptr, bytes, field); }

u32 GOM_Reader::b_Fits(u64 count, u64 each, const char* field) {
  if (!mb_Ok) return 0;
  // Testing the count alone first rejects huge values before the multiplication. With 40 bytes
  // left, 2 records of 16 fit and 3 do not. Nothing is consumed.
  if (count > u64_Left() || count * each > u64_Left()) return b_Fail(field, "count exceeds the entry");
  return 1;
}

// ---- The kind table

void GOM::RegisterAll() {
  UnRegisterAll();  // a second registration replaces the prototypes
  for (u32 i = 0; i < kKindCount; ++i) mat_AllGoms[i] = GOM_tt_Def_{kGomKindNames[i], nullptr};
  // The kinds built: the deformers, the small kinds and the placeholders
  // of retired kinds.
  mat_AllGoms[1].po_Prototype = new GOM_empty2;
  // Each slot must be the type id found in stored records, because po_CreateFromBuffer indexes the
  // table with it directly.
  mat_AllGoms[2].po_Prototype = new GOM_skin;
  mat_AllGoms[3].po_Prototype = new GOM_morph;
  mat_AllGoms[7].po_Prototype = new GOM_empty1;
  // This prototype answers type 1, so its slot cannot be recovered from u32_GetType.
  mat_AllGoms[11].po_Prototype = new GOM_empty3;
  mat_AllGoms[0].po_Prototype = new GOM_sinus;
  mat_AllGoms[4].po_Prototype = new GOM_recnor;
  mat_AllGoms[5].po_Prototype = new GOM_spring;
  mat_AllGoms[6].po_Prototype = new GOM_ffd;
  mat_AllGoms[8].po_Prototype = new GOM_vertices;
  mat_AllGoms[9].po_Prototype = new GOM_vgizmo;
  mat_AllGoms[10].po_Prototype = new GOM_fur;
}

void GOM::UnRegisterAll() {
  for (GOM_tt_Def_& def : mat_AllGoms) {
    if (def.po_Prototype != nullptr) def.po_Prototype->Destroy();
    // Destroy has deleted the prototype, so the pointer is cleared to make a repeated call
    // harmless.
    def.po_Prototype = nullptr;
  }
}

u32 GOM::u32_GetRegisteredCount() {
  u32 n = 0;
  for (const GOM_tt_Def_& def : mat_AllGoms) n += def.po_Prototype != nullptr ? 1 : 0;
  return n;
}

// A null result has two meanings: the reader has failed, or a placeholder kind created nothing and
// reading can go on. Callers tell them apart with b_Ok.
GOM* GOM::po_CreateFromBuffer(GOM_Reader& reader, u32 typeId) {
  char fault[64];
  if (typeId >= kKindCount) {
    std::snprintf(fault, sizeof(fault), "%u is not a modifier kind", typeId);
    reader.b_Fail("modifier kind", fault);
    return nullptr;
  }
  const GOM* prototype = mat_AllGoms[typeId].po_Prototype;
  if (prototype == nullptr) {
    // The record's length is known only to its kind: it cannot be passed.
    std::snprintf(fault, sizeof(fault), "%u has no reader", typeId);
    reader.b_Fail("modifier kind", fault);
    return nullptr;
  }
  return prototype->po_CreateFromBuffer(reader);
}

// ---- The display's current arrays

void GOM::UseCBVertex() {
  K3D_S* d = K3D_gpo_Display;
  // Once the bit is set the current points are already the writable copy, and copying again would
  // discard what earlier modifiers wrote.
  if (d == nullptr || (d->u32_GetDrawInfosMask() & kGomInfosPointsCopied) != 0) return;
  d->DrawInfosMaskOr(kGomInfosPointsCopied | kGomInfosPointsChanged);
  const u32 n = d->mu32_CurrentPointCount;
  MTH_tt_Vector3* out = p_GomOutput(d->mo_PointBlock, d->mpt_PointOutput, n);
  // Nothing is copied when there are no points or when they already lie in the output array.
  if (n != 0 && d->mpt_CurrentPoints != nullptr && d->mpt_CurrentPoints != out)
    std::memmove(out, d->mpt_CurrentPoints, static_cast<size_t>(n) * sizeof(MTH_tt_Vector3));
  d->mpt_CurrentPoints = out;
}

void GOM::UseCBNormals() {
  K3D_S* d = K3D_gpo_Display;
  // The normals have their own copied bit, so either array can be made writable without the other.
  if (d == nullptr || (d->u32_GetDrawInfosMask() & kGomInfosNormalsCopied) != 0) return;
  d->DrawInfosMaskOr(kGomInfosNormalsCopied | kGomInfosNormalsChanged);
  const u32 n = d->mu32_CurrentNormalCount;
  MTH_tt_Vector3* out = p_GomOutput(d->mo_NormalBlock, d->mpt_NormalOutput, n);
  if (n != 0 && d->mpt_CurrentNormals != nullptr && d->mpt_CurrentNormals != out)
    std::memmove(out, d->mpt_CurrentNormals, static_cast<size_t>(n) * sizeof(MTH_tt_Vector3));
  d->mpt_CurrentNormals = out;
}

// The modifier output arrays sized for `count` entries (see p_GomOutput).
MTH_tt_Vector3* GOM_p_PointOutput(u32 count) {
  // The display is used without a null test here and in GOM_p_NormalOutput, so callers must check
  // it first, as GOM_recnor::Apply does.
  K3D_S* d = K3D_gpo_Display;
  return p_GomOutput(d->mo_PointBlock, d->mpt_PointOutput, count);
}
MTH_tt_Vector3* GOM_p_NormalOutput(u32 count) {
  K3D_S* d = K3D_gpo_Display;
  // Only storage is returned: the current normals are neither copied into it nor redirected to it,
  // which is left to the caller.
  return p_GomOutput(d->mo_NormalBlock, d->mpt_NormalOutput, count);
}
