// Geometry modifiers: the base of the objects in a mesh's modifier chain
// (deformers that work on the mesh's points and normals while it is drawn),
// the table of modifier kinds with one prototype each, the placeholder kinds
// of retired modifiers, and the global normal table's release.
#pragma once

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class GOM;
class K3D_geometric;
class K3D_VisualInstance;
class K3D_material;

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

  // Reads one record of the kind at the cursor; a new modifier or null.
  virtual GOM* po_CreateFromBuffer(u32** cursor) const = 0;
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

  // ---- The kind table.

  // Fills the table: every kind's name, and the prototypes of the kinds
  // built (the placeholders of retired kinds 1, 7 and 11 for now).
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

// Placeholders of retired kinds (types 7, 1 and 11): they create nothing
// and answer types 7, 1 and 1.
template <u32 Type>
class GOM_empty : public GOM {
 public:
  GOM* po_CreateFromBuffer(u32**) const override { return nullptr; }
  GOM* po_GetNewInstance(K3D_geometric*) const override { return nullptr; }
  GOM* po_Duplicate() const override { return nullptr; }
  u32 u32_GetType() const override { return Type; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override { delete this; }
};
using GOM_empty1 = GOM_empty<7>;
using GOM_empty2 = GOM_empty<1>;
using GOM_empty3 = GOM_empty<1>;

// Gives back the global normal table (k3d_geometric.h); the next use takes
// it again.
void K3D_DestroyGlobalNormals();
