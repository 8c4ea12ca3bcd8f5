// LIP: the lips modifier. Scripts hand it a lips list, played on the event
// road against the morph geometry modifier of one of the owner's visuals,
// and an expression list, played on the animation road; it reports when the
// expression has run out. Its stored record holds only the common header.
#pragma once

#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SKL;
class GOM_morph;
struct LOA_tt_Ref;
struct MORPH_tt_Instance;

class LIP : public MDF {
 public:
  static constexpr u16 kEngineType = 27;

  LIP();

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewLIPInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  static LIP* spo_GetNewLIPInstance(OBJ* owner, MDF* reuse);
  // Reads the common header only; null (reported) when it is refused.
  static void* p_Callback_LoadLIP(LOA_tt_Ref* ref);

  // Releases the current lips list; with a list, plays it (looping, on the
  // visual of that id). 0 for a null list, else 1.
  u32 SetLips(EVE_tt_ListTracks* list, f32 unused, u32 visualId);
  void SetExpression(EVE_tt_ListTracks* list, f32 unused);
  // Every morph of every visual on the skeleton's bones back to rest.
  void ResetMorphs();
  // The morph record of the owner's visual of that id (its first mesh's
  // first morph), or null when any step is missing.
  static MORPH_tt_Instance* po_GetLipsMorph(GOM_morph** out, OBJ* owner, u16 visualId);

  SKL* mpo_Skeleton = nullptr;
  EVE_tt_ListTracks* mpst_Lips = nullptr;
  EVE_tt_ListParams mst_LipsParams{};
  u32 mu32_VisualId = 0;
  EVE_tt_ListTracks* mpst_Expression = nullptr;
  EVE_tt_ListParams mst_ExpressionParams{};
  u32 mb_ExpressionFinished = 0;

 private:
  void ReleaseLips();
  void ReleaseExpression();
};

// The lips natives (keys (n << 16) | 27).
void LIP_ExpressionSet_C(LIP* lip, u32 list, f32 unused);
void LIP_LipsSet_C(LIP* lip, u32 list, f32 unused, i32 visualId);
i32 LIP_ExpressionFinished_C(LIP* lip);
