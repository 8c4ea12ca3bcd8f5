// The constraint (engine type 26, ".con"): the description of a joint of one
// of ten kinds between two objects A and B named by their data-store keys.
// It loads the description into a descriptor, resolves the two keys after
// loading, follows object replacements and resets the descriptor when
// reinitialised. It has no per-frame step: a joint driver reads it.
#pragma once

#include <memory>

#include "math/math_records.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;
struct COL_RecordReader;

// Control bit: the references A and B are resolved.
inline constexpr u32 CON_kControlResolved = 0x40000000;
// Kinds 0 to 9; a record naming another kind is refused.
inline constexpr u32 CON_kKindCount = 10;

// What a joint driver attaches to a descriptor; freed by the reset.
class CON_RunTime {
 public:
  virtual ~CON_RunTime() = default;
};

// One loaded constraint. The kind decides the block read after the two
// vectors (`af32_Block` etc. hold it in stream order, the unused ones stay 0).
struct CON_tt_Descriptor {
  virtual ~CON_tt_Descriptor() = default;
  // Reads the kind's block; the cursor fails (and reports) when cut short.
  virtual void LoadBlock(COL_RecordReader* r, u16 version) = 0;
  // Frees the run-time object; the loaded fields are kept.
  virtual void Reset() { mpo_RunTime.reset(); }

  u32 u32_Kind = 0;
  u32 u32_Value = 0;
  u16 u16_Flags = 0;   // bit 1 always set by loading
  u16 u16_Second = 0;  // kinds 1, 8 and 9 replace it from their block
  u32 u32_KeyA = 0;
  u32 u32_KeyB = 0;
  OBJ* po_A = nullptr;  // null when the key is 0 or not loaded
  OBJ* po_B = nullptr;
  MTH_tt_Vector3 ast_Vectors[2]{};
  f32 af32_End[2] = {};
  std::unique_ptr<CON_RunTime> mpo_RunTime;
};

// Kinds 0 and 6: two f32.
struct CON_tt_DescriptorPair : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader* r, u16 version) override;
  f32 af32_Values[2] = {};
};
// Kinds 3, 4, 5 and 7: no block.
struct CON_tt_DescriptorPlain : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader*, u16) override {}
};
// Kind 1.
struct CON_tt_Descriptor1 : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader* r, u16 version) override;
  u16 u16_Head = 0;
  u32 au32_Words[6] = {};
  f32 af32_Values[20] = {};
  struct Group {
    u32 u32_Word = 0;
    f32 af32_Values[3] = {};
  } ast_Groups[6];
  MTH_tt_Matrix44 st_Matrix{};
  MTH_tt_Vector3 ast_Vectors[2]{};
  u32 u32_Word = 0;
  f32 af32_Tail[3] = {};
};
// Kind 2: the last three values from version 13 on (0 before).
struct CON_tt_Descriptor2 : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader* r, u16 version) override;
  u16 au16_Head[2] = {};
  f32 af32_Values[2] = {};
  f32 af32_Late[3] = {};
};
// Kind 8: the optional triple from version 14 on.
struct CON_tt_Descriptor8 : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader* r, u16 version) override;
  u16 u16_Head = 0;
  f32 af32_Values[5] = {};
  f32 af32_Late[2] = {};
  u32 u32_Late = 0;
  u32 u32_Word = 0;
  f32 af32_Tail[2] = {};
};
// Kind 9.
struct CON_tt_Descriptor9 : CON_tt_Descriptor {
  void LoadBlock(COL_RecordReader* r, u16 version) override;
  u16 u16_Head = 0;
  MTH_tt_Vector3 st_Vector{};
  f32 af32_Values[12] = {};
  u32 u32_Word = 0;
  f32 f32_Tail = 0.0f;
};

// The descriptor of a kind, empty; null for a kind above 9.
std::unique_ptr<CON_tt_Descriptor> CON_pt_NewDescriptor(u32 kind);

class CON : public MDF {
 public:
  static constexpr u16 kEngineType = 26;

  CON();
  ~CON() override;

  static CON* po_Create(OBJ* owner, CON* storage);

  // ---- Modifier slots.
  u32 CanBeReallyDestroyed() override { return 1; }
  // While the engine's latched NOX mode is 1 the destruction waits for the
  // first frame whose mode is 0 (CON_LatchNoxMode).
  void Destroy(u32 deleteSelf, u32 detachOnly) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // ---- Loading. Null for a missing entry, a refused header, a kind above 9
  // or a record cut short (reported with the key and the fault).
  static void* p_Callback_LoadCON(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, const char* end, u32 key);

  u32 mu32_Value = 0;
  std::unique_ptr<CON_tt_Descriptor> mpt_Descriptor;

 private:
  void DestroyNow(u32 deleteSelf);
  friend void CON_LatchNoxMode(u32 mode);
};

// The NOX mode latched for the current frame (the engine calls this at the
// start of each frame). With mode 0 the destructions that waited run.
void CON_LatchNoxMode(u32 mode);
u32 CON_u32_LatchedNoxMode();
// Constraints whose destruction waits for a frame with mode 0.
u32 CON_u32_PendingDestroys();
