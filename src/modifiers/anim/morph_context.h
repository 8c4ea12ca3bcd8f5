// Morph kits and the morph context of the actions modifier.
//
// A morph kit is the expression tree of a character: target expressions
// name morph targets (vertex morphs of a visual's morphing modifier, or bone
// morphs of the skeleton), node expressions weight their children through
// curves, folders only group. The morph context holds two channels of active
// expressions with their factors (0: filled by the animation's morph events,
// 1: by scripts), each with its own blend-in; every morph frame it
// translates them into (target, factor) pairs, blends these with the pairs
// captured before the last change and merges duplicates by their mean.
//
// Stored morph kit (little-endian):
//   u16 version
//   u8 N; N x {u8 slot (< 64), u32 count, count x u32, 24 bytes name}
//   u32 N; N targets {u32 kind (0 vertex, 1 bone), u32 index, 64 bytes name}
//   u32 N; N groups {u16 bone channel, u32 count, count x u16 visual id}
//   u32 N; N references {u32 group, u32 entry, u32 morph index}
//   u32 N; N x u32 expression kind (0 node, 1 folder, 2 target; any other
//     value ends the kit there)
//   the N expressions in order, each: 64 bytes name, 4 more bytes when the
//     version is not 0, then
//     node, folder: version < 2: u8 flag (+ curve); u32 child count; per
//       child u32 expression index and, version > 1, u8 flag (+ curve);
//       a node is followed by its u32 id (-1: none)
//     target: u32 target id, u32 type (only type 0 adds a target);
//       version < 2: u32 flag (+ curve)
// Below version 2 an expression's own curve weights it in its parent.
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/types.h"

class ACT;
struct ACT_MorphKit;
struct MTH_tt_Curve;
struct LOA_tt_Ref;

inline constexpr u32 ACT_kMorphEntries = 128;
inline constexpr u32 ACT_kMorphExpressionIds = 512;
inline constexpr u32 ACT_kMorphTargetSets = 64;
inline constexpr u32 ACT_kNoMorphId = 0xFFFFFFFFu;

inline constexpr u32 ACT_kMorphTargetVertex = 0;
inline constexpr u32 ACT_kMorphTargetBone = 1;

struct ACT_MorphTarget {
  u32 u32_Kind = 0;  // ACT_kMorphTarget...
  u32 u32_Index = 0;  // vertex: a reference of the kit; bone: the skeleton's morph target
};

struct ACT_tt_MorphTargetSet {
  std::vector<u32> au32_Words;
};

struct ACT_tt_MorphGroup {
  u16 u16_Channel = 0;
  std::vector<u16> au16_Visuals;  // visual-modifier ids on the channel's bone
};

struct ACT_tt_MorphTargetRef {
  u32 u32_Group = 0;
  u32 u32_Entry = 0;
  u32 u32_Morph = 0;  // target of the morphing modifier
};

class ACT_MorphExpressionNode;

class ACT_MorphExpression {
 public:
  static constexpr u32 kNode = 0;
  static constexpr u32 kFolder = 1;
  static constexpr u32 kTarget = 2;

  ACT_MorphExpression() = default;
  ACT_MorphExpression(const ACT_MorphExpression&) = delete;
  ACT_MorphExpression& operator=(const ACT_MorphExpression&) = delete;
  virtual ~ACT_MorphExpression();
  virtual u32 u32_Kind() const = 0;
  virtual std::unique_ptr<ACT_MorphExpression> po_Clone() const = 0;
  // Reads the expression (its child indices into the kit's expressions);
  // the advanced cursor. Reads past the data set the readers' failure mark.
  virtual char* Load(char* cursor, ACT_MorphKit* kit);

  const u16* pu16_Version = nullptr;
  ACT_MorphExpressionNode* po_Parent = nullptr;
  MTH_tt_Curve* pst_Curve = nullptr;  // owned until handed to the parent
  u32 u32_A = 0;
  u32 u32_B = 0;
};

struct ACT_tt_MorphChild {
  MTH_tt_Curve* pst_Curve = nullptr;  // owned by the node; null: the factor as it is
  ACT_MorphExpression* po_Child = nullptr;
};

class ACT_MorphExpressionNode : public ACT_MorphExpression {
 public:
  ~ACT_MorphExpressionNode() override;
  u32 u32_Kind() const override { return kNode; }
  std::unique_ptr<ACT_MorphExpression> po_Clone() const override;
  char* Load(char* cursor, ACT_MorphKit* kit) override;
  virtual MTH_tt_Curve* pst_GetCurve(u32 child) const;
  // Replaces the curve of a child (the node owns it; a folder frees it).
  virtual void SetCurve(u32 child, MTH_tt_Curve* curve);

  std::vector<ACT_tt_MorphChild> ast_Children;
  std::vector<std::unique_ptr<ACT_MorphExpression>> apo_OwnedChildren;  // a clone's copies of the children
};

// Groups expressions; never evaluated.
class ACT_MorphExpressionFolder : public ACT_MorphExpressionNode {
 public:
  u32 u32_Kind() const override { return kFolder; }
  std::unique_ptr<ACT_MorphExpression> po_Clone() const override;
  MTH_tt_Curve* pst_GetCurve(u32) const override { return nullptr; }
  void SetCurve(u32, MTH_tt_Curve* curve) override;
};

class ACT_MorphExpressionTarget : public ACT_MorphExpression {
 public:
  ACT_MorphExpressionTarget() { u32_A = ACT_kNoMorphId; }
  u32 u32_Kind() const override { return kTarget; }
  std::unique_ptr<ACT_MorphExpression> po_Clone() const override;
  char* Load(char* cursor, ACT_MorphKit* kit) override;
  u32 u32_GetTargetId() const { return u32_A; }
  u32 u32_GetTargetType() const { return u32_B; }
};

struct ACT_MorphKit {
  u16 u16_Version = 0;
  std::unique_ptr<ACT_tt_MorphTargetSet> apst_Sets[ACT_kMorphTargetSets];
  std::vector<ACT_MorphTarget> ast_Targets;
  std::vector<ACT_tt_MorphGroup> ast_Groups;
  std::vector<std::unique_ptr<ACT_MorphExpression>> apo_Expressions;
  ACT_MorphExpression* apo_ById[ACT_kMorphExpressionIds] = {};
  std::vector<ACT_tt_MorphTargetRef> ast_Refs;

  // Reads a kit; null, with a report naming the key and the fault, when the
  // data is cut short or its counts do not fit it.
  static std::unique_ptr<ACT_MorphKit> po_Read(char* cursor, u32 size, u32 key);
};

// A list of (id, factor) pairs.
struct ACT_tt_MorphList {
  u32 u32_Count = 0;
  u32 au32_Ids[ACT_kMorphEntries];
  f32 af32_Factors[ACT_kMorphEntries];
  ACT_tt_MorphList();
  // Appends; 0 when the list is full.
  u32 b_Add(u32 id, f32 factor);
};

struct ACT_tt_MorphChannel : ACT_tt_MorphList {
  f32 f32_Elapsed = 0.0f;
  f32 f32_Duration = 0.0f;  // seconds; 0: no blend
};

class MorphContext {
 public:
  static constexpr u32 LAYER_ANIM = 0;
  static constexpr u32 LAYER_AI = 1;
  static constexpr u32 kChannels = 2;

  explicit MorphContext(ACT* owner) : mpo_Owner(owner) {}

  // n sixtieths of a second (0: no blend); a running blend keeps its
  // progress on the new duration.
  void SetBlend(u32 channel, u32 n);
  void ResetBlend(u32 channel) { SetBlend(channel, 0); }
  u32 b_AddExpression(u32 channel, u32 id, f32 factor);
  u32 b_AddTarget(u32 id, f32 factor) { return mst_Current.b_Add(id, factor); }
  void SaveTargets() { mst_Saved = mst_Current; }
  // Current targets faded by 1 - t, the saved ones added by t.
  void ApplyTargetBlend(f32 t);
  // Translates both channels into current targets, with their blend-in,
  // then merges duplicates by their mean.
  void ApplyExpressions(f32 dt);
  void TranslateExpressions(u32 channel);
  void TranslateExpressionRec(const ACT_MorphExpression* expression, f32 x);
  f32 f32_GetTargetFactor(u32 i) const { return i < mst_Current.u32_Count ? mst_Current.af32_Factors[i] : 0.0f; }
  void SetTargetFactor(u32 i, f32 f) {
    if (i < mst_Current.u32_Count) mst_Current.af32_Factors[i] = f;
  }
  f32 f32_GetExpressionFactor(u32 channel, u32 i) const;
  void SetExpressionFactor(u32 channel, u32 i, f32 f);
  // Empties the channel (its blend kept).
  void ClearChannel(u32 channel) { mast_Channels[channel].u32_Count = 0; }

  ACT* mpo_Owner;
  u32 mu32_Dirty = 1;
  ACT_tt_MorphChannel mast_Channels[kChannels];
  ACT_tt_MorphList mst_Current;
  ACT_tt_MorphList mst_Saved;

 private:
  void MergeDuplicates();
};
