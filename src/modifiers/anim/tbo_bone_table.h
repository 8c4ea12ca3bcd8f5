// TBO: the bone-table (object-table) modifier. It dresses a skeleton: a
// shape model lists, per shape, which skeleton channel takes the modifiers
// of which object of an object group, and how (the modes below). Switching
// a shape merges the chosen objects' modifiers into the bones and switches
// the bones' own modifiers off or back on; scripts switch whole shapes or
// single bones.
//
// Modes of an entry:
//   0     the bone's modifiers stop rendering;
//   1, 5  its modifiers stop applying and rendering, the source's merge in;
//   2, 6  its own modifiers come back, the source's merge in;
//   3     its own modifiers come back;
//   4     its modifiers of the types the source carries stop, the source's
//         merge in (nothing without a source);
//   7+    no modifier change.
// Every mode but 5 and 6 first removes modifiers merged earlier; every mode
// but 0 turns the bone's apply and render bits on.
#pragma once

#include <vector>

#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SKL;
struct GRP_tt_Struct;
struct LOA_tt_Ref;

inline constexpr u16 TBL_kShapeMarker = 0xC0DE;
inline constexpr u32 TBL_kNoObject = 0xFFFFFFFF;

struct TBL_tt_ShapeEntry {
  u16 u16_Channel = 0;
  u32 u32_Mode = 0;
  // Stored: an object key (formats 0 and 1), a group rank (format 2) or an
  // id; after loading the id of a group object, TBL_kNoObject for none.
  u32 u32_Object = TBL_kNoObject;
};

struct TBL_tt_Shape {
  u16 u16_Kind = 0;  // 1: every bone reset before the shape applies
  std::vector<TBL_tt_ShapeEntry> ast_Entries;
};

struct TBL_tt_ShapeModel {
  u16 u16_Version = 0;  // format version; 0 for the old form
  std::vector<TBL_tt_Shape> ast_Shapes;
  u16 u16_Flags = 0;  // bit 0: after-loading done
};

class TBO : public MDF {
 public:
  static constexpr u16 kEngineType = 7;

  TBO();

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return 0; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewTBOInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  void AfterLoadingPass2() override;
  void CleanIfOld() override;

  static TBO* spo_GetNewTBOInstance(OBJ* owner, MDF* reuse);

  // Shape 1 to the shape count (0: every bone reset), then the skeleton's
  // merged shadow is rebuilt; a larger number is ignored. Nothing without a
  // skeleton.
  void SetShape(u32 shape);
  // One bone by channel: the group object of that rank in that mode, only
  // when it differs from what the channel shows now.
  void SetShapeOneBone(u16 channel, u32 rank, u32 mode);
  // The bones of shape row (0-based) get their own modifiers back; a row
  // past the shape count is ignored.
  void ResetShape(u32 row);
  // The rank in the group of the object with that id; TBL_kNoObject.
  u32 u32_GetRankOfObject(u32 id) const;
  void SetSkeleton(SKL* skeleton) { mpo_Skeleton = skeleton; }

  // Applies a mode to one bone with the source's modifiers (see above);
  // with update the skeleton's merged shadow is rebuilt and its gizmos are
  // handed to the bones again.
  void SetShapeOneBone(OBJ* bone, OBJ* source, u32 mode, u32 update);

  // Drops one loader reference of the model; the last frees it.
  static void DestroyShape(TBL_tt_ShapeModel* model);
  // Once per model: every entry's object becomes a group object id.
  void AfterLoadingShape(TBL_tt_ShapeModel* model);

  // The ".tbl" record and the shape model entry; null (with a report naming
  // the key and the fault) for data cut short or counts the data cannot hold.
  static void* p_Callback_LoadTBL(LOA_tt_Ref* ref);
  static void* p_Callback_LoadShape(LOA_tt_Ref* ref);

  GRP_tt_Struct* mpst_Group = nullptr;
  TBL_tt_ShapeModel* mpst_Model = nullptr;
  u32 mu32_CurrentShape = 0;  // 1-based; 0 none
  u32 mu32_SkeletonRank = 0;
  SKL* mpo_Skeleton = nullptr;

 private:
  // The group object whose id is id, or null.
  OBJ* po_GroupObjectById(u32 id) const;
};

// The bone-table natives (keys (n << 16) | 7).
void TBL_SetShape_C(TBO* tbo, i32 shape);
void TBL_ResetShape_C(TBO* tbo, i32 shape);
void TBL_SetShapeOneBone_C(TBO* tbo, i32 channel, i32 rank, i32 mode);
void TBL_SetSkeleton_C(TBO* tbo, MDF* skeleton);
void TBL_SetShapeOneBoneByID_C(TBO* tbo, i32 channel, i32 id, i32 mode);
