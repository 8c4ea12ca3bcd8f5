// The physics-shape modifier and its shape objects. Nothing here simulates:
// every operation keeps its fields and answers a fixed result. The engine
// never makes one (the type has no engine-type entry); compiled scripts may.
#pragma once

#include "math/math_records.h"
#include "world/mdf_modifier.h"

// Gives a modifier and its shape object fixed answers, so code that calls them gets a defined
// result and no side effects. NOX holds a raw pointer to a NOX_Generic, and callers reach the
// shape through it; a NOX_Actor behind that pointer changes two of the answers. The state is the
// pointer, the type word and the public word arrays, and the inline operations other than the
// accessors leave it alone.
class K3D_geometric;

// A shape holder: five words, copied member-wise.
class NOX_Generic : public MEM_Allocator_S {
 public:
  NOX_Generic() = default;
  NOX_Generic(const NOX_Generic&) = default;
  NOX_Generic& operator=(const NOX_Generic&) = default;
  // Virtual so that a NOX_Actor can be deleted through a NOX_Generic pointer, the type NOX stores.
  virtual ~NOX_Generic() = default;
  virtual void Apply() {}
  virtual void Reinit() {}
  virtual void Destroy() {}
  virtual void InsertInScene() {}
  virtual void AfterReinitPass() {}
  virtual void Duplicate(void*) {}
  virtual void LoadInternal(u32*) {}
  virtual void RemoveFromScene(u32) {}
  virtual void ChangeControlApply(u32, u32) {}
  virtual void ShapeChangeType(u32, u32) {}
  virtual u32 u32_TestSpecific1(u32, u32, u32) { return 0; }
  virtual u32 b_HasShape(u32) { return 0; }
  virtual void ShapeSetF(i32, i32, f32) {}
  virtual void ShapeSetI(i32, i32, i32) {}
  // The output array is left unwritten, so a caller that reads it afterwards must have filled it
  // first.
  virtual void ShapeGetFi(i32, i32, f32*, i32) {}
  virtual void ShapeSetFi(i32, i32, f32*, i32) {}
  virtual i32 ShapeAdd(u32, u32) { return -1; }
  virtual i32 ShapeGetI(i32, i32) { return -1; }
  virtual f32 ShapeGetF(i32, i32) { return -1.0f; }

  u32 mau32_Words[5] = {};
};

// An actor: the shape holder and 21 further words, copied member-wise.
class NOX_Actor : public NOX_Generic {
 public:
  // Through a NOX_Generic pointer the answer depends on the real type: 0 for an actor, -1 for the
  // base. ShapeGetF is not overridden and stays -1.0f.
  i32 ShapeAdd(u32, u32) override { return 0; }
  i32 ShapeGetI(i32, i32) override { return 0; }
  u32 SetControlFlags(u32, u32) { return 0; }
  u32 b_HasNonTriggerShape() { return 0; }
  void* NxShapeGet(u32) { return nullptr; }
  u32 b_ConvexToNoxMap(u32) { return 0; }
  u32 b_NoxMapToConvex(u32) { return 0; }
  void* ComputeCCDFromShape(void*) { return nullptr; }
  void ActorForceAdd(i32, const MTH_tt_Vector3*, const MTH_tt_Vector3*, i32) {}
  // Writing `class NOX*` here declares NOX in the enclosing namespace, which lets the parameter
  // name a type defined further down.
  void AddTriggerReport(class NOX*, i32, i32, i32) {}
  void LinkGeometry(u32, K3D_geometric*) {}
  void UnlinkGeometry(u32) {}
  void ShapeAfterCreation(u32) {}
  void ShapeDescRelease(u32, u32) {}
  void ShapeDescReleaseAll() {}

  u32 mau32_ActorWords[21] = {};
};

// The modifier: its shape object and a type word (type 0, control word 15).
class NOX : public MDF {
 public:
  NOX() = default;
  // A copy shares the shape pointer with its source. NOX declares no destructor that frees the
  // shape, so its lifetime is the business of whoever called SetInstance.
  NOX(const NOX&) = default;
  NOX& operator=(const NOX&) = default;

  void SetInstance(NOX_Generic* instance) { mpo_Instance = instance; }
  NOX_Generic* po_GetInstance() const { return mpo_Instance; }
  void SetNoxType(u32 type) { mu32_NoxType = type; }
  u32 u32_GetNoxType() const { return mu32_NoxType; }
  static void Allocate(u32) {}

  u32 CanBeReallyDestroyed() override { return 1; }
  // Neither calls MDF::Destroy nor deletes the object, unlike ROPe::Destroy.
  void Destroy(u32, u32) override {}
  void Reinit() override {}
  u32 u32_GetSnP() override { return 0; }
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  u32 u32_TestSpecific1(u32, u32, u32) override { return 1; }
  u32 u32_TestSpecific2(u32, u32, u32) override { return 0; }
  u32 u32_TestSpecific3(u32, u32, u32) override { return 0; }
  u32 u32_TestSpecific4(u32, u32, u32) override { return 0; }
  void AfterMatrixReAlloc() override {}
  // Enters the four script handlers (script/scr_natives_nox.cpp).
  void RegisterScript() override;
  void Apply() override {}
  void ApplyAlways() override {}
  K3D_VisualInstance* po_GetVisualInstance() override { return nullptr; }
  // Null here and in po_Duplicate means no copy was made; callers must test for it.
  MDF* po_GetNewInstance(OBJ*, MDF*) override { return nullptr; }
  void DirtyPos() override {}
  MDF* po_Duplicate(OBJ*, u32, MDF*) override { return nullptr; }
  u32 b_RayCast(MTH_tt_Vector3*, MTH_tt_Vector3*, ViD_tt_RayCast*) override { return 0; }
  u32 b_CollisionAgainstTriangle(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_TrMatrix*) override {
    return 0;
  }
  u32 b_CollisionAgainstSphere(MTH_tt_Vector3*, f32, MTH_tt_TrMatrix*) override { return 0; }
  u32 b_CollisionAgainstBox(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_TrMatrix*) override { return 0; }
  u32 bComputeBV(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*) override { return 0; }
  // Returns 0 without writing the slot.
  u32 Load(OBJ*, u32, void**) override { return 0; }

  NOX_Generic* mpo_Instance = nullptr;
  u32 mu32_NoxType = 0;
};

// The four script handlers NOX::RegisterScript enters (type word 0).
i32 NOX_Native32_C();
f32 NOX_NativeD1_C(i32 unused);
