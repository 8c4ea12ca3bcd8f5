// The actions modifier's script functions (act_natives.h). Scripts hand
// their arguments unchecked; every id, item, layer and layer-0 state is
// tested here before it is used.

#include "modifiers/anim/act_natives.h"

#include <algorithm>

#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/morph_context.h"
#include "world/obj_object.h"

// Script-callable functions that take an ACT and either read its layer state directly or forward
// to its methods, once the script's integers have been turned into checked pointers and indices.
// The lookups chain from id to action, to item, to track list, so a miss at one step comes out as
// null and the caller gives its neutral answer. Current times and frames are read through
// t_Player, which follows a copy-cat slave to its master. Functions that set a time, ratio or
// frame finish with AfterTimeSet, so the new pose is played within the same call. The three hooks
// defined first start null and are tested before use, so the rest works without them.
void (*ACT::mpfn_RegisterScript)() = nullptr;
void (*ACT::mpfn_SendActionSet)(ACT* act, u32 action, u32 flags) = nullptr;
u32 (*ACT::mpfn_ScriptArrayRoom)(const void* array, u32 elementSize) = nullptr;

// A call made before the hook is installed registers nothing and is not remembered, so the hook
// has to be set first.
void ACT::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

namespace {

using V3 = MTH_tt_Vector3;

constexpr i32 kNone = -1;
// Signal ids are 16 bits wide; this one means "no signal" and is turned into -1 before a script
// sees it.
constexpr u16 kNoSignal = 0xFFFF;

// The action an id names, or null (no kit, an id out of range, an empty slot).
ACT_tt_Action* pst_Action(const ACT* a, i32 action) {
  if (a->mpst_Kit == nullptr || action < 0 || static_cast<u32>(action) >= ACT_kKitSlots) return nullptr;
  return a->mpst_Kit->apst_Actions[action];
}

// The result points into the action's own item array, so it is good only as long as that action
// is.
ACT_tt_Item* pst_Item(const ACT* a, i32 action, i32 item) {
  ACT_tt_Action* act = pst_Action(a, action);
  if (act == nullptr || item < 0 || item >= act->u8_ItemCount) return nullptr;
  return &act->ast_Items[item];
}

// An item may exist without a list; callers get the same null for that as for a missing item.
EVE_tt_ListTracks* pst_ItemList(const ACT* a, i32 action, i32 item) {
  const ACT_tt_Item* i = pst_Item(a, action, item);
  return i != nullptr ? i->pst_List : nullptr;
}

// The count is an exclusive bound. Callers that must keep off the morph layer pass
// ACT_kLastMixLayer + 1, which takes 0..4 where the default takes 0..5. The sign is tested before
// the cast to unsigned.
bool b_Layer(i32 layer, u32 count = ACT_kLayers) { return layer >= 0 && static_cast<u32>(layer) < count; }

ACT_tt_Layer* pst_Layer(ACT* a, i32 layer, u32 count = ACT_kLayers) {
  return b_Layer(layer, count) ? a->mapst_Layers[layer] : nullptr;
}

// The item a layer plays: the last one once the action finished.
const ACT_tt_Item* pst_PlayedItem(const ACT_tt_Layer* l) {
  const ACT_tt_Eval& e = l->st_Eval;
  const ACT_tt_Action* action = e.pst_Action;
  if (action == nullptr || action->u8_ItemCount == 0) return nullptr;
  // The finished flag is tested before u8_Item is read: a finished action of 3 items answers item
  // 2 whatever u8_Item holds.
  if ((e.u32_State & ACT_kStateFinished) != 0) return &action->ast_Items[action->u8_ItemCount - 1];
  return e.u8_Item < action->u8_ItemCount ? &action->ast_Items[e.u8_Item] : nullptr;
}

// The index counterpart of pst_PlayedItem, with the same order of tests; keep the two in step, or
// a script will see an index and a frame count that belong to different items.
i32 i32_PlayedItemIndex(const ACT_tt_Layer* l) {
  const ACT_tt_Eval& e = l->st_Eval;
  if (e.pst_Action == nullptr || e.pst_Action->u8_ItemCount == 0) return kNone;
  if ((e.u32_State & ACT_kStateFinished) != 0) return e.pst_Action->u8_ItemCount - 1;
  return e.u8_Item == ACT_kNoItem || e.u8_Item >= e.pst_Action->u8_ItemCount ? kNone : e.u8_Item;
}

// Takes a null layer so that the result of pst_Layer can be passed straight in. It reads the item
// held in the layer's evaluation state, not the one pst_PlayedItem works out.
i32 i32_Custom(const ACT_tt_Layer* l) {
  const ACT_tt_Item* item = l != nullptr ? l->st_Eval.pst_Item : nullptr;
  return item != nullptr ? item->u16_Custom : 0;
}

// The list and player state a layer's time is read from: a copy-cat slave
// reads its master's layer of the same index when the master is an ACT
// layer playing the same list; no list then otherwise.
struct Player {
  // Both pointers are set together or stay null together, so testing the list is enough before
  // using the parameters.
  EVE_tt_ListTracks* pst_List = nullptr;
  const EVE_tt_ListParams* pst_Params = nullptr;
};
// The layer index is used unchecked; callers pass a constant or one that b_Layer accepted.
Player t_Player(ACT* a, u32 layer) {
  ACT_tt_Layer* l = a->mapst_Layers[layer];
  if (l->pst_List == nullptr) return {};
  if ((l->u32_CopyCatFlags & ACT_kCopyCatSlave) == 0) return {l->pst_List, &l->st_Params};
  const ACT_tt_CopyCatUser& master = l->st_Master;
  if (master.u16_Kind != 0 || master.po_Act == nullptr) return {};
  ACT_tt_Layer* m = master.po_Act->mapst_Layers[layer];
  // The slave's list is known to be non-null here, so equality also proves that the master has a
  // list. Without this test the master's time would be read against a different animation.
  if (m->pst_List != l->pst_List) return {};
  return {m->pst_List, &m->st_Params};
}

// With no list to read the answer is 0.0, which a caller cannot tell from the start of a list.
f32 f32_CurTime(ACT* a, u32 layer) {
  const Player p = t_Player(a, layer);
  return p.pst_List != nullptr ? EVE::f32_GetCurTimeTrackTrl(p.pst_List, p.pst_Params, 0) : 0.0f;
}

i32 i32_CurFrame(ACT* a, u32 layer) {
  const Player p = t_Player(a, layer);
  return p.pst_List != nullptr ? EVE::u16_GetCurFrameTrackTrl(p.pst_List, p.pst_Params, 0) : 0;
}

// The total comes from the layer's own list. That fits a slave too, since t_Player gives either a
// master on the same list or nothing. At 0.5 into a list of 2.0 the ratio is 0.25; a list of zero
// length answers 0.0 instead of dividing by zero.
f32 f32_CurTimeRatio(ACT* a, u32 layer) {
  const ACT_tt_Layer* l = a->mapst_Layers[layer];
  if (l->pst_List == nullptr) return 0.0f;
  const f32 total = EVE::f32_GetTotalTimeTrackTrl(l->pst_List, 0);
  return total > 0.0f ? f32_CurTime(a, layer) / total : 0.0f;
}

// A time change a script asks: the step that follows starts one frame on,
// and the layers play at once.
void AfterTimeSet(ACT* a, u32 layer) {
  // The offset is stored before Play so that it is already in place when the layers are played.
  // Play covers the whole ACT, not just the layer whose time was set, and is given no elapsed
  // time.
  a->mapst_Layers[layer]->f32_StartOffset = TIM_gf_DT;
  a->Play(0.0f);
}

// Clamped before narrowing: a bare cast would wrap 70000 to 4464 and turn -1 into 65535, while
// here they become 65535 and 0.
u16 u16_Frame(i32 frame) { return static_cast<u16>(std::clamp(frame, 0, 0xFFFF)); }

// The signal track of layer 0's list with that id, or null.
EVE_tt_SignalTrack* pst_SignalTrack(ACT* a, i32 track) {
  EVE_tt_ListTracks* list = a->mapst_Layers[0]->pst_List;
  if (list == nullptr || track < 0) return nullptr;
  return EVE::pt_FindSignalTrack(list, static_cast<u32>(track));
}

// A signal covers u16_Length frames from its first one, and a length of 0 counts as one frame.
// Frame 10 with length 5 covers 10..14, so it meets 14..20 but not 15..20.
bool b_Meets(const EVE_tt_Signal& s, i32 from, i32 to) {
  const i32 first = s.u16_Frame;
  return first <= to && from <= first + std::max<i32>(s.u16_Length, 1) - 1;
}

// The signals of a track crossed this frame (null: none).
const std::vector<const EVE_tt_Signal*>* pt_Crossed(const ACT* a, i32 track) {
  return track >= 0 ? a->pt_GetSignals(static_cast<u32>(track)) : nullptr;
}

// Writes the ids of the crossed signals that pass `keep`, at most max and
// no more than the script array holds.
template <class Keep>
i32 i32_WriteSignals(const ACT* a, i32 track, i32* array, i32 max, Keep keep) {
  const auto* crossed = pt_Crossed(a, track);
  if (crossed == nullptr || array == nullptr || max <= 0) return 0;
  // max is known to be positive here, so the cast keeps its value. The hook can only lower the
  // limit; without it, max alone bounds the writes.
  u32 room = static_cast<u32>(max);
  if (ACT::mpfn_ScriptArrayRoom != nullptr) room = std::min(room, ACT::mpfn_ScriptArrayRoom(array, sizeof(i32)));
  u32 n = 0;
  for (const EVE_tt_Signal* s : *crossed) {
    // Room is tested before each write, so an array with no room is left untouched. Signals that
    // `keep` refuses use up no room: with room for 2 and three crossed signals of which the first
    // is refused, the second and third are both written.
    if (n == room) break;
    if (s != nullptr && keep(*s)) array[n++] = s->u16_Id;
  }
  return static_cast<i32>(n);
}

// The first track of a kind aimed at a channel (255: any) with events.
EVE_tt_Track* pst_Track(EVE_tt_ListTracks* list, u8 kind, u32 channel, u32 minEvents) {
  if (list == nullptr) return nullptr;
  for (u32 t = 0; t < list->u32_TrackCount; ++t) {
    EVE_tt_Track& track = list->pst_Tracks[t];
    // The first match in list order wins. With minEvents 0 even a track without events is
    // accepted, so such callers cannot count on an event being there.
    if (track.u8_Kind == kind && (channel == 0xFF || track.u8_Channel == channel) && track.u16_EventCount >= minEvents)
      return &track;
  }
  return nullptr;
}

// Brings flag words and lengths down to 0 or 1, so that a masked value such as 4 reaches a script
// as 1.
i32 i32_Bool(u32 b) { return b != 0 ? 1 : 0; }

}  // namespace

// ---- Kits.

void ACT_KitMerge_C(ACT* a, MDF* other, i32 flags) {
  // The type test is what makes the downcast below valid, as static_cast checks nothing at run
  // time. Merging an ACT into itself is refused.
  if (other == nullptr || other == a || other->u16_GetType() != ACT::kEngineType) return;
  ACT* from = static_cast<ACT*>(other);
  if (from->mpst_Kit != nullptr) a->MergeAck(from->mpst_Kit, static_cast<u32>(flags));
}

// The rank must be tested before the cast to unsigned; a rank that finds no modifier arrives in
// ACT_KitMerge_C as null and is dropped there.
void ACT_KitMergeByRank_C(ACT* a, OBJ* object, i32 rank, i32 flags) {
  if (object == nullptr || rank < 0) return;
  ACT_KitMerge_C(a, object->po_ModifierFindByRank(ACT::kEngineType, static_cast<u32>(rank)), flags);
}

// Sets layer 0's blend length and restarts the blend from time 0. Only the low byte of n counts,
// so 256 acts as 0.
void ACT_ForceBlend_C(ACT* a, i32 n) {
  a->SetBlendDelay(0, static_cast<u8>(n & 0xFF));
  a->SetBlendCurTime(0, 0.0f);
}

void ACT_BlendArrayFlash_C(ACT* a) {
  a->FlashAnim();
  a->FlashMorph();
}
void ACT_FlashAnim_C(ACT* a) { a->FlashAnim(); }
void ACT_FlashMorph_C(ACT* a) { a->FlashMorph(); }
i32 ACT_HasKit_C(ACT* a) { return i32_Bool(a->mpst_Kit != nullptr); }

// ---- Actions of the kit.

i32 ACT_ActionCustomBitGet_C(ACT* a, i32 action, i32 item) {
  const ACT_tt_Item* i = pst_Item(a, action, item);
  return i != nullptr ? i->u16_Custom : 0;
}
// Answers the masked bits themselves, not 0 or 1: custom bits 6 with mask 4 give 4. A missing item
// reads as having no bits set.
i32 ACT_ActionCustomBitTest_C(ACT* a, i32 action, i32 item, i32 mask) {
  return ACT_ActionCustomBitGet_C(a, action, item) & mask;
}
i32 ACT_ActionKeyGet_C(ACT*, i32, i32) { return 0; }

// Stored on the ACT itself, not on a layer; only the low byte of each argument is kept.
void ACT_DefaultTransitionSet_C(ACT* a, i32 blend, i32 mode) {
  a->mst_DefaultTransition.u8_Blend = static_cast<u8>(blend & 0xFF);
  a->mst_DefaultTransition.u8_Flags = static_cast<u8>(mode & 0xFF);
}

f32 ACT_ActionFreqMultiplyGet_C(ACT* a, i32 action, i32 item) {
  const ACT_tt_Item* i = pst_Item(a, action, item);
  return i != nullptr ? i->f32_Frequency : 0.0f;
}
i32 ACT_ActionFramesNbGet_C(ACT* a, i32 action, i32 item) {
  const EVE_tt_ListTracks* list = pst_ItemList(a, action, item);
  return list != nullptr ? EVE::u16_GetTotalFramesTrackTrl(list, 0) : 0;
}
i32 ACT_ActionItemsNbGet_C(ACT* a, i32 action) {
  const ACT_tt_Action* act = pst_Action(a, action);
  return act != nullptr ? act->u8_ItemCount : 0;
}
// Only -1 asks for the whole action; other negative items name nothing. Unknown ids and items are
// passed on as null, so both duration functions have to accept null.
f32 ACT_ActionDurationGet_C(ACT* a, i32 action, i32 item) {
  if (item == -1) return ACT::f32_GetActionDuration(pst_Action(a, action));
  return ACT::f32_GetItemDuration(pst_Item(a, action, item));
}
// The kit marks "no loop item" with its own value, which is turned into -1 here so that scripts
// never take it for an index.
i32 ACT_LoopItemGet_C(ACT* a, i32 action) {
  const ACT_tt_Action* act = pst_Action(a, action);
  return act != nullptr && act->u8_LoopItem != ACT_kNoLoopItem ? act->u8_LoopItem : kNone;
}

// Reads event 0 of the first translation track on channel 1. When the ids name nothing the track
// is null, and what ends up in out is then decided by GetEventTranslation.
void ACT_PelvisOffsetGet_C(ACT* a, i32 action, i32 item, V3* out) {
  ACT::GetEventTranslation(out, pst_Track(pst_ItemList(a, action, item), EVE_kKindTranslation, 1, 0), 0);
}

// Poses bone 1 from the item's first keys, then works out where the owner must stand for that bone
// to land on the object. The owner's matrix is written only at the end, so an early return leaves
// it where it was.
void ACT_MoveActorToFitBone_C(ACT* a, i32 action, i32 item, OBJ* object, i32 mode) {
  EVE_tt_ListTracks* list = pst_ItemList(a, action, item);
  OBJ* owner = a->po_GetOwnerObject();
  if (list == nullptr || object == nullptr || owner == nullptr) return;
  // Bone 1 at the list's start, in the skeleton root's axes: its first
  // translation and rotation keys.
  MTH_tt_TrMatrix bone;
  MTH_TrMatrixSetIdentity(&bone);
  // Starts at zero because it is used twice below: as the bone's translation and, in the modes
  // other than 0, to find the bone's offset.
  V3 at{};
  ACT::GetEventTranslation(&at, pst_Track(list, EVE_kKindTranslation, 1, 0), 0);
  MTH_tt_Matrix44 rotation;
  ACT::GetEventRotation(&rotation, pst_Track(list, EVE_kKindRotation, 1, 0), 0);
  MTH_TrMatrixSetRotation(&bone, &rotation);
  MTH_TrMatrixSetTranslation(&bone, &at);
  const MTH_tt_TrMatrix* target = object->pt_GetMatrix(0, 1);
  MTH_tt_TrMatrix* current = owner->pt_GetMatrix(0, 1);
  // Both matrices are required in both modes, although only the second branch reads the owner's
  // current one.
  if (target == nullptr || current == nullptr) return;
  MTH_tt_TrMatrix placed;
  if (mode == 0) {
    // owner = bone^-1 followed by the target: bone followed by owner is the target.
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&bone);
    MTH_TrMatrixMul(&placed, &inverse, target);
  } else {
    // The owner's axes stay; it moves so that the bone reaches the target's place.
    MTH_TrMatrixCopy(&placed, current);
    V3 offset{};
    MTH_TrMatrixVec3Transform(&offset, current, &at);
    const V3 position{target->t_Translation.x - offset.x, target->t_Translation.y - offset.y,
                      target->t_Translation.z - offset.z};
    MTH_TrMatrixSetTranslation(&placed, &position);
  }
  owner->SetMatrix(&placed, 1, 1);
}

// A track of whatever kind counts as animating the bone, and its events are not looked at. 0xFF is
// refused because pst_Track uses that number for "any channel", so it cannot name a bone.
i32 ACT_IsBoneAnimated_C(ACT* a, i32 bone) {
  const EVE_tt_ListTracks* list = a->mapst_Layers[0]->pst_List;
  if (list == nullptr || bone < 0 || bone >= 0xFF) return 0;
  for (u32 t = 0; t < list->u32_TrackCount; ++t)
    if (list->pst_Tracks[t].u8_Channel == bone) return 1;
  return 0;
}

i32 ACT_ActionExists_C(ACT* a, i32 action) { return i32_Bool(pst_Action(a, action) != nullptr); }

// ---- The current action.

void ACT_CurSet_C(ACT* a, i32 action, i32 flags) {
  const ACT_tt_Action* wanted = pst_Action(a, action);
  if (wanted == nullptr) return;
  // The action's own flag picks the layer, so a script need not know whether an id is a morph. The
  // send hook below gets no layer, just the action and flags, and runs after the local change. An
  // unknown id has already returned, so it is neither set nor sent.
  const u32 layer = (wanted->u8_Flags & ACT_kActionMorph) != 0 ? ACT_kMorphLayer : 0;
  a->SetAction(layer, static_cast<u32>(action), static_cast<u32>(flags));
  if (ACT::mpfn_SendActionSet != nullptr) ACT::mpfn_SendActionSet(a, static_cast<u32>(action), static_cast<u32>(flags));
}

// Both the pointer and the id must be valid, so a layer that has lost either one answers -1.
i32 ACT_CurGet_C(ACT* a) {
  const ACT_tt_Eval& e = a->mapst_Layers[0]->st_Eval;
  return e.pst_Action != nullptr && e.u16_Action != ACT_kNoAction ? e.u16_Action : kNone;
}
i32 ACT_ItemCurGet_C(ACT* a) { return i32_PlayedItemIndex(a->mapst_Layers[0]); }

// Clamped while still signed, so -5 gives level 1 and 9 gives level 3.
void ACT_LODLevelSet_C(ACT* a, i32 level) { a->SetLODLevel(static_cast<u32>(std::clamp(level, 1, 3))); }

f32 ACT_CurDurationGet_C(ACT* a) { return ACT::f32_GetActionDuration(a->mapst_Layers[0]->st_Eval.pst_Action); }
i32 ACT_CurIsBlended_C(ACT* a) { return i32_Bool(a->mapst_Layers[0]->u8_Blend); }
i32 ACT_CurIsFlashed_C(ACT* a) { return static_cast<i32>(a->mu32_FlashFlags & 1); }
i32 ACT_CurAnimIsFlashed_C(ACT* a) { return static_cast<i32>(a->mu32_FlashFlags & 1); }
// Masked without i32_Bool, so the answer is 0 or 2; a script has to test it against 0, not 1.
i32 ACT_CurMorphIsFlashed_C(ACT* a) { return static_cast<i32>(a->mu32_FlashFlags & 2); }

i32 ACT_CurSignalGet_C(ACT* a, i32 track) {
  EVE_tt_SignalTrack* signals = pst_SignalTrack(a, track);
  if (signals == nullptr) return kNone;
  EVE_tt_Signal* found = nullptr;
  // The frame comes from i32_CurFrame, so a copy-cat slave looks up signals at its master's frame,
  // and at frame 0 when the master does not play the same list.
  if (EVE::b_GetSignalAtFrame(signals, static_cast<u16>(i32_CurFrame(a, 0)), &found) == 0 || found == nullptr ||
      found->u16_Id == kNoSignal)
    return kNone;
  return found->u16_Id;
}

// The outputs are set before the first test, so an early return still leaves -1, -1 and a ratio of
// 1.0. The answer is 1 only with a signal on both sides; with just one, its id is written but the
// answer is 0.
i32 ACT_CurSignalIntervalGet_C(ACT* a, i32 track, i32* previous, i32* next, f32* ratio) {
  *previous = *next = kNone;
  *ratio = 1.0f;
  EVE_tt_SignalTrack* signals = pst_SignalTrack(a, track);
  EVE_tt_SignalInterval around{};
  if (signals == nullptr || EVE::b_GetSignalsAroundFrame(signals, static_cast<u16>(i32_CurFrame(a, 0)), around) == 0)
    return 0;
  const bool hasPrevious = around.st_Prev.u16_Id != kNoSignal;
  const bool hasNext = around.st_Next.u16_Id != kNoSignal;
  if (hasPrevious) *previous = around.st_Prev.u16_Id;
  if (hasNext) *next = around.st_Next.u16_Id;
  // The list needs no null test here, because pst_SignalTrack found a track in it.
  const u8 fps = a->mapst_Layers[0]->pst_List->u8_FramesPerSecond;
  // The ratio tells how far the current time lies between the two signals, so their frames are
  // first turned into seconds. At 30 frames per second, signals at frames 30 and 60 lie at 1.0 and
  // 2.0, and time 1.25 gives 0.25. The tests on fps and on differing frames keep both divisions
  // away from zero.
  if (hasPrevious && hasNext && fps != 0 && around.st_Next.u16_Frame != around.st_Prev.u16_Frame) {
    const f32 start = static_cast<f32>(around.st_Prev.u16_Frame) / fps;
    const f32 end = static_cast<f32>(around.st_Next.u16_Frame) / fps;
    *ratio = (f32_CurTime(a, 0) - start) / (end - start);
  }
  return i32_Bool(hasPrevious && hasNext);
}

// Looks only at the signals crossed this frame; a signal elsewhere on the track does not count
// even if it lies in the range.
i32 ACT_CurHasSignalIdOnRange_C(ACT* a, i32 track, i32 signal, i32 from, i32 to) {
  const auto* crossed = pt_Crossed(a, track);
  if (crossed == nullptr) return 0;
  for (const EVE_tt_Signal* s : *crossed)
    if (s != nullptr && s->u16_Id == signal && b_Meets(*s, from, to)) return 1;
  return 0;
}

// Unlike ACT_CurHasSignalIdOnRange_C, this asks about the track itself, whatever has been crossed
// this frame. The bounds are clamped, so -10..20 is searched as 0..20.
i32 ACT_CurHasSignalsOnRange_C(ACT* a, i32 track, i32 from, i32 to) {
  const EVE_tt_SignalTrack* signals = pst_SignalTrack(a, track);
  if (signals == nullptr) return 0;
  return i32_Bool(EVE::b_HasSignalsAtFrameRange(signals, u16_Frame(from), u16_Frame(to)));
}

i32 ACT_CurTransDestGet_C(ACT* a) { return a->mapst_Layers[0]->u16_Destination; }
i32 ACT_CurBlendDurationGet_C(ACT* a) { return a->mapst_Layers[0]->u8_Blend; }
// Counts in sixtieths of a second whatever the list's own frame rate, and cuts off the fraction:
// 0.26 gives 15.
i32 ACT_CurBlendFrameGet_C(ACT* a) { return static_cast<i32>(a->mapst_Layers[0]->f32_BlendTime * 60.0f); }
void ACT_CurPlaySpeedSet_C(ACT* a, f32 speed) { a->SetPlaySpeed(0, speed); }
f32 ACT_CurPlaySpeedGet_C(ACT* a) { return a->mapst_Layers[0]->st_Eval.f32_Speed; }
i32 ACT_CurFinished_C(ACT* a) { return i32_Bool(a->b_IsFinished(0)); }
i32 ACT_CurIsTransition_C(ACT* a) { return i32_Bool(a->b_IsTransition(0)); }

i32 ACT_CurHasSignal_C(ACT* a, i32 track, i32 signal) {
  const auto* crossed = pt_Crossed(a, track);
  if (crossed == nullptr) return 0;
  for (const EVE_tt_Signal* s : *crossed)
    if (s != nullptr && s->u16_Id == signal) return 1;
  return 0;
}

f32 ACT_ItemCurDurationGet_C(ACT* a) { return ACT::f32_GetItemDuration(a->mapst_Layers[0]->st_Eval.pst_Item); }

// The setter must come first, since AfterTimeSet plays the layers from the time it stored. The
// ratio and frame versions below follow the same order.
void ACT_ItemCurTimeSet_C(ACT* a, f32 time, i32 keep) {
  a->SetCurTime(0, time, static_cast<u32>(keep));
  AfterTimeSet(a, 0);
}
f32 ACT_ItemCurTimeGet_C(ACT* a) { return f32_CurTime(a, 0); }
void ACT_ItemCurTimeRatioSet_C(ACT* a, f32 ratio, i32 keep) {
  a->SetCurTimeRatio(0, ratio, static_cast<u32>(keep));
  AfterTimeSet(a, 0);
}
f32 ACT_ItemCurTimeRatioGet_C(ACT* a) { return f32_CurTimeRatio(a, 0); }
void ACT_ItemCurFrameSet_C(ACT* a, i32 frame, i32 keep) {
  a->SetCurFrame(0, u16_Frame(frame), static_cast<u32>(keep));
  AfterTimeSet(a, 0);
}
i32 ACT_ItemCurFrameGet_C(ACT* a) { return i32_CurFrame(a, 0); }
i32 ACT_ItemCurCustomBitGet_C(ACT* a) { return i32_Custom(a->mapst_Layers[0]); }
// Goes through pst_PlayedItem, so a finished action still reports the frame count of its last
// item.
i32 ACT_ItemCurFramesNbGet_C(ACT* a) {
  const ACT_tt_Item* item = pst_PlayedItem(a->mapst_Layers[0]);
  return item != nullptr && item->pst_List != nullptr ? EVE::u16_GetTotalFramesTrackTrl(item->pst_List, 0) : 0;
}

i32 ACT_CurSignalsGet_C(ACT* a, i32 track, i32* array, i32 max) {
  return i32_WriteSignals(a, track, array, max, [](const EVE_tt_Signal&) { return true; });
}
i32 ACT_CurSignalsOnRangeGet_C(ACT* a, i32 track, i32 from, i32 to, i32* array, i32 max) {
  return i32_WriteSignals(a, track, array, max, [=](const EVE_tt_Signal& s) { return b_Meets(s, from, to); });
}
i32 ACT_IsAnimationTicked_C(ACT* a) { return i32_Bool(a->mb_Ticked); }

// ---- The signal being run.

i32 ACT_CBContextGet_C(ACT*) { return ACT::mi32_CBCallContext; }
i32 ACT_CBStartFrameGet_C(ACT*) { return ACT::mi32_CBStartFrame; }
i32 ACT_CBEndFrameGet_C(ACT*) { return ACT::mi32_CBEndFrame; }
f32 ACT_CBStartTimeGet_C(ACT*) { return ACT::mf32_CBStartTime; }
f32 ACT_CBEndTimeGet_C(ACT*) { return ACT::mf32_CBEndTime; }
// With a start of 1.0, a current time of 1.5 and an end of 3.0, this gives 0.5 and the total below
// gives 2.0.
f32 ACT_CBElapsedDurationGet_C(ACT*) { return ACT::mf32_CBCurTime - ACT::mf32_CBStartTime; }
f32 ACT_CBTotalDurationGet_C(ACT*) { return ACT::mf32_CBEndTime - ACT::mf32_CBStartTime; }

// ---- Mix layers.

i32 ACT_MixAddAtPlace_C(ACT* a, i32 action, i32 flags, f32 value, i32 fadeIn, i32 fadeOut, i32 layer) {
  if (pst_Action(a, action) == nullptr || !b_Layer(layer, ACT_kLastMixLayer + 1)) return kNone;
  const u32 r =
      a->u32_AddMixAction(static_cast<u32>(action), static_cast<u32>(flags), value, static_cast<u8>(fadeIn & 0xFF),
                          static_cast<u8>(fadeOut & 0xFF), static_cast<u32>(layer), nullptr);
  // All ones is the failure value of the unsigned result; it is mapped to -1 by name instead of
  // relying on the cast.
  return r == 0xFFFFFFFFu ? kNone : static_cast<i32>(r);
}
i32 ACT_MixAdd_C(ACT* a, i32 action, i32 flags, f32 value, i32 fadeIn, i32 fadeOut) {
  return ACT_MixAddAtPlace_C(a, action, flags, value, fadeIn, fadeOut, 0);
}
void ACT_MixOff_C(ACT* a, i32 layer) {
  if (b_Layer(layer)) a->MixOff(static_cast<u32>(layer));
}
// Adding and removing a channel are the same call, told apart by its last argument.
void ACT_MixChannelAdd_C(ACT* a, i32 layer, i32 channel) {
  if (b_Layer(layer) && channel >= 0) a->SetMixChannel(static_cast<u32>(layer), static_cast<u32>(channel), 1);
}
void ACT_MixChannelRemove_C(ACT* a, i32 layer, i32 channel) {
  if (b_Layer(layer) && channel >= 0) a->SetMixChannel(static_cast<u32>(layer), static_cast<u32>(channel), 0);
}
i32 ACT_MixFinished_C(ACT* a, i32 layer) {
  return b_Layer(layer) ? i32_Bool(a->b_IsFinished(static_cast<u32>(layer))) : 0;
}
// Takes the full range of layers, unlike ACT_MixAddAtPlace_C, which stops at the last mix layer.
i32 ACT_MixSet_C(ACT* a, i32 action, i32 flags, f32 value, i32 layer, i32 force) {
  if (pst_Action(a, action) == nullptr || !b_Layer(layer)) return kNone;
  const u32 r = a->u32_SetMixAction(static_cast<u32>(action), static_cast<u32>(flags), value, static_cast<u32>(layer),
                                    static_cast<u32>(force));
  return r == 0xFFFFFFFFu ? kNone : static_cast<i32>(r);
}
void ACT_MixValueSet_C(ACT* a, i32 layer, f32 value) {
  if (b_Layer(layer)) a->SetMixValue(static_cast<u32>(layer), value);
}
// Stops at the last mix layer, so layer 5 answers 0.0 here although ACT_MixValueSet_C accepts it.
f32 ACT_MixValueGet_C(ACT* a, i32 layer) {
  const ACT_tt_Layer* l = pst_Layer(a, layer, ACT_kLastMixLayer + 1);
  return l != nullptr ? l->st_Mix.f32_Value : 0.0f;
}
void ACT_MixPlaySpeedSet_C(ACT* a, i32 layer, f32 speed) {
  if (b_Layer(layer)) a->SetPlaySpeed(static_cast<u32>(layer), speed);
}
f32 ACT_MixPlaySpeedGet_C(ACT* a, i32 layer) {
  const ACT_tt_Layer* l = pst_Layer(a, layer);
  return l != nullptr ? l->st_Eval.f32_Speed : 0.0f;
}
// The Mix setters offer no keep argument and pass 0 for it, where the Cur ones hand on the
// script's choice.
void ACT_ItemMixTimeSet_C(ACT* a, i32 layer, f32 time) {
  if (!b_Layer(layer)) return;
  a->SetCurTime(static_cast<u32>(layer), time, 0);
  AfterTimeSet(a, static_cast<u32>(layer));
}
f32 ACT_ItemMixTimeGet_C(ACT* a, i32 layer) { return b_Layer(layer) ? f32_CurTime(a, static_cast<u32>(layer)) : 0.0f; }
void ACT_ItemMixTimeRatioSet_C(ACT* a, i32 layer, f32 ratio) {
  if (!b_Layer(layer)) return;
  a->SetCurTimeRatio(static_cast<u32>(layer), ratio, 0);
  AfterTimeSet(a, static_cast<u32>(layer));
}
f32 ACT_ItemMixTimeRatioGet_C(ACT* a, i32 layer) {
  return b_Layer(layer) ? f32_CurTimeRatio(a, static_cast<u32>(layer)) : 0.0f;
}
void ACT_ItemMixFrameSet_C(ACT* a, i32 layer, i32 frame) {
  if (!b_Layer(layer)) return;
  a->SetCurFrame(static_cast<u32>(layer), u16_Frame(frame), 0);
  AfterTimeSet(a, static_cast<u32>(layer));
}
i32 ACT_ItemMixFrameGet_C(ACT* a, i32 layer) { return b_Layer(layer) ? i32_CurFrame(a, static_cast<u32>(layer)) : 0; }
i32 ACT_ItemMixCustomBitGet_C(ACT* a, i32 layer) { return i32_Custom(pst_Layer(a, layer)); }
i32 ACT_ItemMixCustomBitTest_C(ACT* a, i32 layer, i32 mask) { return ACT_ItemMixCustomBitGet_C(a, layer) & mask; }
i32 ACT_MixGet_C(ACT* a, i32 layer) {
  const ACT_tt_Layer* l = pst_Layer(a, layer, ACT_kLastMixLayer + 1);
  if (l == nullptr || l->st_Eval.pst_Action == nullptr || l->st_Eval.u16_Action == ACT_kNoAction) return kNone;
  return l->st_Eval.u16_Action;
}
i32 ACT_ItemMixGet_C(ACT* a, i32 layer) {
  const ACT_tt_Layer* l = pst_Layer(a, layer, ACT_kLastMixLayer + 1);
  return l != nullptr ? i32_PlayedItemIndex(l) : kNone;
}
void ACT_MixFlagsSet_C(ACT* a, i32 layer, i32 set, i32 clear) {
  ACT_tt_Layer* l = pst_Layer(a, layer);
  if (l == nullptr) return;
  u8& flags = l->st_Mix.u8_Flags;
  // Only the low four bits can change, and clearing comes after setting, so a bit named in both
  // ends up clear. Flags 0x11 with set 6 and clear 2 become 0x17, then 0x15.
  flags = static_cast<u8>((flags | (static_cast<u32>(set) & 0xF)) & ~(static_cast<u32>(clear) & 0xF));
}

// Joins the custom bits of layer 0 with those of the mix layers whose rising flag is set, so other
// mixes add nothing.
i32 ACT_AllCustomBitGet_C(ACT* a) {
  i32 bits = i32_Custom(a->mapst_Layers[0]);
  for (u32 layer = ACT_kFirstMixLayer; layer <= ACT_kLastMixLayer; ++layer) {
    const ACT_tt_Layer* l = a->mapst_Layers[layer];
    if ((l->st_Mix.u8_Flags & ACT_kMixRising) != 0) bits |= i32_Custom(l);
  }
  return bits;
}
// Does not build on ACT_AllCustomBitGet_C: it takes in layers 0 to the last mix layer whatever
// their flags. A bit carried only by a mix that is not rising shows up here but not there.
i32 ACT_AllCustomBitTest_C(ACT* a, i32 mask) {
  i32 bits = 0;
  for (u32 layer = 0; layer <= ACT_kLastMixLayer; ++layer) bits |= i32_Custom(a->mapst_Layers[layer]);
  return bits & mask;
}

// ---- Root motion.

void ACT_MBMoveGet_C(ACT* a, V3* out) { *out = a->mst_MagicBox.t_Translation; }
// Gives the second row of the magic box's rotation matrix, a direction and not a set of angles.
void ACT_MBRotGet_C(ACT* a, V3* out) { *out = MTH_Matrix44Row(&a->mst_MagicBox.t_Rotation, 1); }

void ACT_MBFinalPosGet_C(ACT* a, i32 action, i32 item, V3* out) {
  // The second-last event: a track needs two of them.
  EVE_tt_Track* track = pst_Track(pst_ItemList(a, action, item), EVE_kKindTranslation, 0xFF, 1);
  // Two events are the least for which count - 2 is a valid index: 5 events read index 3, while a
  // single one would wrap to 65535 in the cast.
  if (track == nullptr || track->u16_EventCount < 2) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  ACT::GetEventTranslation(out, track, static_cast<u16>(track->u16_EventCount - 2));
}

f32 ACT_MBSpeedGet_C(ACT* a, i32 action, i32 item) {
  const EVE_tt_ListTracks* list = pst_ItemList(a, action, item);
  return list != nullptr ? EVE::InterpEvent_f32_GetMBSpeed(list) : 0.0f;
}

// This and the next two functions hand out rows 0, 1 and 2 of the same rotation, layer 0's
// evaluated orientation.
void ACT_MBHorizonGet_C(ACT* a, V3* out) {
  *out = MTH_Matrix44Row(&a->mapst_Layers[0]->st_Eval.st_Orientation.t_Rotation, 0);
}
void ACT_MBSightGet_C(ACT* a, V3* out) {
  *out = MTH_Matrix44Row(&a->mapst_Layers[0]->st_Eval.st_Orientation.t_Rotation, 1);
}
void ACT_MBBankingGet_C(ACT* a, V3* out) {
  *out = MTH_Matrix44Row(&a->mapst_Layers[0]->st_Eval.st_Orientation.t_Rotation, 2);
}

// ---- Morphs.

void ACT_MorphReset_C(ACT* a) {
  // The morph context is optional, so the functions that use it test it first. Only the AI channel
  // is reset here; the one driven by animation is not named.
  MorphContext* c = a->mpo_MorphContext.get();
  if (c == nullptr) return;
  c->ClearChannel(MorphContext::LAYER_AI);
  c->mu32_Dirty = 1;
  c->SetBlend(MorphContext::LAYER_AI, 0);
}
void ACT_MorphExpressionAdd_C(ACT* a, i32 expression, f32 factor) {
  if (a->mpo_MorphContext != nullptr && expression >= 0)
    a->mpo_MorphContext->b_AddExpression(MorphContext::LAYER_AI, static_cast<u32>(expression), factor);
}
// Negative values are raised to 0 before the cast, as -1 would otherwise become a blend of
// 4294967295.
void ACT_MorphExpressionBlendSet_C(ACT* a, i32 n) {
  if (a->mpo_MorphContext != nullptr)
    a->mpo_MorphContext->SetBlend(MorphContext::LAYER_AI, static_cast<u32>(std::max(n, 0)));
}
i32 ACT_MorphFinished_C(ACT* a) { return i32_Bool(a->b_IsFinished(ACT_kMorphLayer)); }
// Zero asks for the current item of the morph layer, and any other value for its whole action.
f32 ACT_MorphDurationGet_C(ACT* a, i32 which) {
  const ACT_tt_Eval& e = a->mapst_Layers[ACT_kMorphLayer]->st_Eval;
  return which == 0 ? ACT::f32_GetItemDuration(e.pst_Item) : ACT::f32_GetActionDuration(e.pst_Action);
}
void ACT_MorphPlaySpeedSet_C(ACT* a, f32 speed) { a->SetPlaySpeed(ACT_kMorphLayer, speed); }
f32 ACT_MorphPlaySpeedGet_C(ACT* a) { return a->mapst_Layers[ACT_kMorphLayer]->st_Eval.f32_Speed; }
// AfterTimeSet plays the whole ACT, so setting the morph's time also evaluates the body layers.
void ACT_MorphTimeRatioSet_C(ACT* a, f32 ratio, i32 keep) {
  a->SetCurTimeRatio(ACT_kMorphLayer, ratio, static_cast<u32>(keep));
  AfterTimeSet(a, ACT_kMorphLayer);
}
void ACT_MorphForceBlend_C(ACT* a, i32 n) {
  a->SetBlendDelay(ACT_kMorphLayer, static_cast<u8>(n & 0xFF));
  a->SetBlendCurTime(ACT_kMorphLayer, 0.0f);
}

namespace {
// Searches the first u32_Count ids of the channel and answers the factor at the same index. An
// absent expression answers 0.0, the same as one present with factor 0. The channel is not
// checked, so pass one of the context's constants.
f32 f32_ExpressionFactor(const ACT* a, u32 channel, i32 expression) {
  const MorphContext* c = a->mpo_MorphContext.get();
  if (c == nullptr || expression < 0) return 0.0f;
  const ACT_tt_MorphChannel& ch = c->mast_Channels[channel];
  for (u32 i = 0; i < ch.u32_Count; ++i)
    if (ch.au32_Ids[i] == static_cast<u32>(expression)) return ch.af32_Factors[i];
  return 0.0f;
}
}  // namespace

// The AI and animation channels are searched apart, so one expression can have a different factor
// in each; neither function adds them up.
f32 ACT_MorphAIExprFactorGet_C(ACT* a, i32 expression) {
  return f32_ExpressionFactor(a, MorphContext::LAYER_AI, expression);
}
f32 ACT_MorphAnimExprFactorGet_C(ACT* a, i32 expression) {
  return f32_ExpressionFactor(a, MorphContext::LAYER_ANIM, expression);
}
