// Geometry modifiers: the base of the objects in a mesh's modifier chain
// (deformers that work on the mesh's points and normals while it is drawn),
// the table of modifier kinds with one prototype each, the placeholder kinds
// of retired modifiers, and the global normal table's release.
#pragma once

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class BIG;
class GOM;
class K3D_geometric;
class K3D_VisualInstance;
class K3D_material;

// Bounded little-endian reads of the modifier records of one mesh chunk.
// The first fault (a record cut short, a count that cannot fit) is kept with
// the field it hit and every later read answers 0; the mesh reader then
// refuses the mesh naming that field. Faults a kind recovers from (data it
// drops) are reported at once under the mesh's key.
class GOM_Reader {
 public:
  // `pointCount`: the point count of the mesh being read (indices of
  // vertices are checked against it). `variant`: the stored form of the
  // mesh (1 a bigfile entry; fields of read mode 1 are absent from
  // variants 2 and 3, those of read mode 3 from variant 3).
  GOM_Reader(const u8* start, const u8* end, u32 key, u32 pointCount, u32 variant = 1)
      : mp_Cur(start), mp_End(end), mu32_Key(key), mu32_PointCount(pointCount), mu32_Variant(variant) {}
  // Whether fields of that read mode are stored in this variant.
  u32 b_HasMode(u32 mode) const { return mode == 1 ? mu32_Variant < 2 : mode == 3 ? mu32_Variant != 3 : 1; }

  u32 b_Ok() const { return mb_Ok; }
  const u8* p_Cursor() const { return mp_Cur; }
  u64 u64_Left() const { return static_cast<u64>(mp_End - mp_Cur); }
  u32 u32_GetPointCount() const { return mu32_PointCount; }
  u32 u32_GetKey() const { return mu32_Key; }
  // The field and the fault of the first failure (empty while none).
  const char* pstr_Field() const { return mpstr_Field; }
  const char* pstr_Fault() const { return mac_Fault; }

  u32 U32(const char* field);
  u16 U16(const char* field);
  u8 U8(const char* field);
  f32 F32(const char* field);
  // Drops `bytes` bytes (of a field of that read mode: nothing when the
  // variant does not store it).
  u32 b_Skip(u64 bytes, const char* field);
  u32 b_Skip(u32 mode, u64 bytes, const char* field) { return b_HasMode(mode) ? b_Skip(bytes, field) : b_Ok(); }
  // `count` records of `each` bytes must fit in what is left.
  u32 b_Fits(u64 count, u64 each, const char* field);
  // A record version: refused (the reader failed) above `newest`.
  u32 u32_Version(const char* field, u32 newest);
  // Keeps the first failure; always 0.
  u32 b_Fail(const char* field, const char* fault);
  // Reports data a kind drops and goes on.
  void Report(const char* field, const char* fault) const;

 private:
  u32 b_Take(void* out, u64 bytes, const char* field);

  const u8* mp_Cur;
  const u8* mp_End;
  u32 mu32_Key;
  u32 mu32_PointCount;
  u32 mu32_Variant;
  u32 mb_Ok = 1;
  const char* mpstr_Field = "";
  char mac_Fault[96] = {};
};

// One kind of the table: its display name and its prototype (null when the
// kind is not built or not registered).
struct GOM_tt_Def_ {
  const char* pstr_Name;
  GOM* po_Prototype;
};

class GOM : public MEM_Allocator_S {
 public:
  static constexpr u32 kKindCount = 12;
  // Flag bits: 0x1 never applied; 0x2 applied in the restricted pass too.
  static constexpr u32 kFlagDisabled = 0x1;
  static constexpr u32 kFlagRestricted = 0x2;

  GOM() = default;
  GOM(const GOM&) = delete;
  GOM& operator=(const GOM&) = delete;
  virtual ~GOM() = default;

  // ---- Operations in slot order. A kind gives the abstract ones.

  // Reads one record of the kind at the reader's cursor; a new modifier or
  // null (the placeholder kinds, or a record the reader refused).
  virtual GOM* po_CreateFromBuffer(GOM_Reader& reader) const = 0;
  // A new default modifier of the kind for that mesh.
  virtual GOM* po_GetNewInstance(K3D_geometric* owner) const = 0;
  // A deep copy with the same owner.
  virtual GOM* po_Duplicate() const = 0;
  virtual u32 u32_GetType() const = 0;
  // Resets the state the modifier keeps for the instance.
  virtual void Reinit(K3D_VisualInstance* instance) = 0;
  // Frees the kind's data and deletes the modifier.
  virtual void Destroy() = 0;
  virtual u16 u16_GetValidityMask(K3D_material* material) {
    (void)material;
    return 0;
  }
  virtual void* p_Instanciate() { return nullptr; }
  virtual u32 b_Applyable() const { return (mu32_Flags & kFlagDisabled) == 0 ? 1 : 0; }
  virtual void Apply() {}
  virtual void UnApply() {}
  virtual void AfterLoading() {}
  // Vertex-format bits the modifier needs (dynamic position or normal
  // streams).
  virtual u32 GetVertexComponents() const { return 0; }
  // An instance starts (use 1) or stops (use 0) drawing the mesh.
  virtual void UseIt(K3D_VisualInstance* instance, u32 use) {
    (void)instance;
    (void)use;
  }
  // The value interface of the scripts (the two-argument IFVSetf reads).
  virtual void IFVSeti(u32 key, u32 parameter, i32 value) {
    (void)key;
    (void)parameter;
    (void)value;
  }
  virtual f32 IFVSetf(u32 key, u32 parameter) {
    (void)key;
    (void)parameter;
    return 0.0f;
  }
  virtual void IFVSetf(u32 key, u32 parameter, f32 value) {
    (void)key;
    (void)parameter;
    (void)value;
  }
  virtual void IFVSetv(K3D_VisualInstance* instance, u32 parameter, MTH_tt_Vector3* value) {
    (void)instance;
    (void)parameter;
    (void)value;
  }
  virtual i32 IFVGeti(u32 key, u32 parameter) {
    (void)key;
    (void)parameter;
    return 0;
  }
  virtual MTH_tt_Vector3* IFVGetv(u32 key, u32 parameter) {
    (void)key;
    (void)parameter;
    return nullptr;
  }

  // ---- Writing the display's current arrays.

  // Makes the display's current points writable: copies them once per draw
  // into the point output array and makes it current (display flags 0x4
  // and 0x800000). A second call in the same draw does nothing.
  void UseCBVertex();
  // The same for the normals (display flags 0x800 and 0x1000000).
  void UseCBNormals();

  // ---- The kind table.

  // Reads one record of that kind (the prototype's reader). An id outside
  // the table, or a kind without a reader, fails the reader naming it.
  static GOM* po_CreateFromBuffer(GOM_Reader& reader, u32 typeId);
  // The bigfile whose visual is being loaded (kinds that queue resources
  // while loading pass it on).
  static BIG* mpo_Project;

  // Fills the table: every kind's name, and the prototypes of the kinds
  // built (skin, morph and the placeholders of retired kinds 1, 7 and 11).
  static void RegisterAll();
  // Destroys every prototype.
  static void UnRegisterAll();
  // Kinds with a prototype.
  static u32 u32_GetRegisteredCount();
  // The prototype of a kind, or null (unknown kind or none registered).
  static GOM* po_GetPrototype(u32 typeId) { return typeId < kKindCount ? mat_AllGoms[typeId].po_Prototype : nullptr; }
  static GOM_tt_Def_ mat_AllGoms[kKindCount];

  // ---- Fields.
  u32 mu32_Flags = 0;
  GOM* mpo_Next = nullptr;             // the following modifier of the owner's chain
  K3D_geometric* mpo_Owner = nullptr;  // the mesh the modifier works for
};

// A new modifier of kind T that reads its record with its b_Read; null
// (the modifier destroyed) when the record is refused.
template <class T>
GOM* GOM_po_ReadNew(GOM_Reader& reader) {
  auto* modifier = new T;
  if (!modifier->b_Read(reader)) {
    modifier->Destroy();
    return nullptr;
  }
  return modifier;
}

// Placeholders of retired kinds (types 7, 1 and 11): they create nothing
// and answer types 7, 1 and 1; kind 11's record (a u32, a u8, a u32 and
// four floats) is read and dropped.
template <u32 Type, u32 RecordBytes>
class GOM_empty : public GOM {
 public:
  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override {
    if (RecordBytes != 0) reader.b_Skip(RecordBytes, "retired modifier record");
    return nullptr;
  }
  GOM* po_GetNewInstance(K3D_geometric*) const override { return nullptr; }
  GOM* po_Duplicate() const override { return nullptr; }
  u32 u32_GetType() const override { return Type; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override { delete this; }
};
using GOM_empty1 = GOM_empty<7, 0>;
using GOM_empty2 = GOM_empty<1, 0>;
using GOM_empty3 = GOM_empty<1, 25>;

// The display's modifier output arrays, grown first to `count` entries
// when smaller (meshes larger than the initial scratch size).
MTH_tt_Vector3* GOM_p_PointOutput(u32 count);
MTH_tt_Vector3* GOM_p_NormalOutput(u32 count);

// Gives back the global normal table (k3d_geometric.h); the next use takes
// it again.
void K3D_DestroyGlobalNormals();
