// Dialogue events (kind 21): a key hands its text, its speaker and its timing
// to the track's script trigger. Post-effect events (kind 22): a key switches
// its effect instance on for the frame in one of the display's post-effect
// slots. The scripts and the texts sit above the animation library: their
// operations come through EVE::mst_DialogOps and the trigger hooks.

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "debug/str_debug_strings.h"
#include "engine/records/vid_stock.h"
#include "modifiers/anim/eve_events.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_material.h"

namespace {

// Where the argument stock sits in a trigger record (after its signal).
constexpr u32 kTriggerStockOffset = 84;
// DialogEvent_Play writes the stock through a cast pointer into the trigger's bytes, so the stock
// has to end exactly at EVE_kTriggerBytes. If either size changes, the build stops here instead of
// the writes landing in the wrong place.
static_assert(kTriggerStockOffset + sizeof(ViD_tt_Stock_) == EVE_kTriggerBytes);

// The cast tests no kind, so the track must be a dialogue track. A null from the base lookup
// passes through, which is why callers test the result.
EVE_tt_DialogEvent* pt_DialogKey(const EVE_tt_Track* track, u16 index) {
  return static_cast<EVE_tt_DialogEvent*>(EVE::pt_GetBaseEventTrl(track, index));
}

EVE_tt_AfxEvent* pt_AfxKey(const EVE_tt_Track* track, u16 index) {
  return static_cast<EVE_tt_AfxEvent*>(EVE::pt_GetBaseEventTrl(track, index));
}

// p_Companion is untyped, so the kind is tested before the cast. The result is null both for a
// track of another kind and for a dialogue track whose block is not allocated yet.
EVE_tt_DialogTrack* pt_DialogBlock(const EVE_tt_Track* track) {
  return track->u8_Kind == EVE_kKindDialogue ? static_cast<EVE_tt_DialogTrack*>(track->p_Companion) : nullptr;
}

ViD_tt_Stock_* pt_TriggerStock(EVE_tt_DialogTrack* block) {
  return reinterpret_cast<ViD_tt_Stock_*>(block->au8_Trigger + kTriggerStockOffset);
}

// The key's handle is cleared before the instance is destroyed, so the key never refers to a dead
// instance and a second call finds null and does nothing. The event itself must not be null.
void DestroyAfxKey(EVE_tt_Track*, void* event) {
  auto* e = static_cast<EVE_tt_AfxEvent*>(event);
  K3D_HLSL_Instance* instance = e->po_Instance.get();
  e->po_Instance.SetRaw(0);
  if (instance != nullptr) instance->Destroy();
}

void PlayDialogKey(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams* ps, EVE_tt_Param* p, f32 dt) {
  EVE::DialogEvent_Play(l, t, i, ps, p, dt);
}

void PlayAfxKey(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams*, EVE_tt_Param*, f32) {
  EVE::AFXEvent_Play(l, t, i);
}

// The object that speaks a text: the language group found by its key, the
// text's speaker key, the object loaded under that key; null when any of
// them is missing.
OBJ* po_TextSpeaker(u32 groupKey, u32 textId) {
  // Group key 0 means the event names no text group. The speaker lookup belongs to the script side
  // and is optional, so without it there is simply no speaker.
  if (groupKey == 0 || EVE::mst_DialogOps.pfn_TextSpeakerKey == nullptr) return nullptr;
  void* group = LOA_pt_KeySearchRealAddress(groupKey, 0);
  if (group == nullptr) return nullptr;
  const u32 speaker = EVE::mst_DialogOps.pfn_TextSpeakerKey(group, textId);
  return speaker != 0 ? static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(speaker, 0)) : nullptr;
}

}  // namespace

// ---- Dialogue events.

char* EVE::DialogEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  // The base part of the key comes first in the stream, so the base loader must move the cursor
  // past it before the three dialogue words are read.
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_DialogEvent* event = pt_DialogKey(track, index);
  if (cursor == nullptr || event == nullptr) return nullptr;
  event->h_TextGroup = LOA_u32_Read(&cursor, LOA_kModeAlways);
  event->u32_TextId = LOA_u32_Read(&cursor, LOA_kModeAlways);
  const u32 speaker = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // A speaker index that is too large is clamped, not refused. At play time an index beyond the
  // default objects falls back to the text's own speaker.
  event->u32_Speaker = speaker > EVE_kDialogSpeakerMax ? EVE_kDialogSpeakerMax : speaker;
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0013: Dialogue event %u refused: text group, text id or speaker cut short\n", index);
    return nullptr;
  }
  return cursor;
}

// Reads a marker word and, only when it is 1, the flags, a trigger word, the trigger's own data if
// that word is not zero, and the font material key. With any other marker the block ends there and
// the cursor is left just after the marker.
char* EVE::DialogTrack_pu32_Load(EVE_tt_Track* track, char* cursor) {
  // A block that already exists is reused, so loading again does not allocate a second one.
  if (track->p_Companion == nullptr) AllocTrackSpecific(track, sizeof(EVE_tt_DialogTrack));
  EVE_tt_DialogTrack* block = pt_DialogBlock(track);
  if (block == nullptr) {
    CFG_Report("[EVE]ERR0014: Dialogue track refused: no memory for its block\n");
    return nullptr;
  }
  const u32 marker = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0014: Dialogue track refused: block marker cut short\n");
    return nullptr;
  }
  if (marker != 1) return cursor;
  // The resolved bit is runtime state. If it were taken from the stream, DialogTrack_Resolve would
  // return early and the trigger would never be resolved.
  block->u32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways) & ~EVE_kDialogResolved;
  const u32 trigger = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0014: Dialogue track refused: block flags or trigger word cut short\n");
    return nullptr;
  }
  if (trigger != 0) {
    if (mpfn_LoadTrigger == nullptr) {
      CFG_Report("[EVE]ERR0014: Dialogue track refused: a trigger and no script library to read it\n");
      return nullptr;
    }
    cursor = mpfn_LoadTrigger(block->au8_Trigger, cursor);
    if (cursor == nullptr || LOA_b_ReadFailed()) {
      CFG_Report("[EVE]ERR0014: Dialogue track refused: trigger cut short or refused\n");
      return nullptr;
    }
    // Set only once the trigger has been read in full, because resolving and playing both rely on
    // this flag before they touch the trigger bytes.
    block->b_HasTrigger = 1;
  }
  const u32 material = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0014: Dialogue track refused: font material key cut short\n");
    return nullptr;
  }
  // Only the key is kept here; EVE_QueueDialogTrack later turns it into a file reference that
  // targets po_FontMaterial.
  block->h_FontMaterial = material;
  return cursor;
}

void EVE_QueueDialogTrack(EVE_tt_Track* track) {
  EVE_tt_DialogTrack* block = pt_DialogBlock(track);
  if (block != nullptr && block->h_FontMaterial != 0)
    LOA_MakeFileRef(block->h_FontMaterial, &block->po_FontMaterial, &K3D_material::p_Callback_LoadMaterial, 0, 0);
}

// The resolved bit makes this run once per block: the first call sets it, with or without a
// trigger, and later calls return at once.
void EVE::DialogTrack_Resolve(EVE_tt_ListTracks*, EVE_tt_Track* track) {
  EVE_tt_DialogTrack* block = pt_DialogBlock(track);
  if (block == nullptr || (block->u32_Flags & EVE_kDialogResolved) != 0) return;
  if (block->b_HasTrigger && mpfn_ResolveTrigger != nullptr) mpfn_ResolveTrigger(block->au8_Trigger);
  block->u32_Flags |= EVE_kDialogResolved;
}

// Passes the event to the script by filling the trigger's argument stock: words 0 to 2 hold the
// text group, text id and played flag, floats 0 and 1 the current time and the key's delay, and
// object 0 the speaker. A track without a trigger plays nothing.
void EVE::DialogEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                           EVE_tt_Param* param, f32) {
  EVE_tt_DialogTrack* block = pt_DialogBlock(track);
  const EVE_tt_DialogEvent* event = pt_DialogKey(track, index);
  if (block == nullptr || !block->b_HasTrigger || event == nullptr || param == nullptr) return;
  // The track's font is set only when no string material is current, so one chosen elsewhere is
  // kept.
  if (STR_po_MaterialGet() == nullptr && block->po_FontMaterial != nullptr) STR_i32_MaterialSet(block->po_FontMaterial);
  ViD_tt_Stock_* stock = pt_TriggerStock(block);
  stock->au32_Words[0] = event->h_TextGroup;
  stock->au32_Words[1] = event->u32_TextId;
  stock->au32_Words[2] = (param->u16_Flags & EVE_kParamPlayed) != 0 ? 1 : 0;
  stock->af32_Floats[0] = param->f32_Time;
  stock->af32_Floats[1] = f32_GetDelayOfEventTrl(list, track, index);
  const EVE_tt_ObjArray* defaults = params != nullptr ? params->pst_DefaultObjects : nullptr;
  OBJ* speaker = nullptr;
  // The list's default objects take precedence over the text's speaker. With two entries, speaker
  // 1 picks the second, while speaker 2 fails the test and goes on to po_TextSpeaker, as does an
  // empty entry.
  if (defaults != nullptr && event->u32_Speaker < defaults->u32_Count)
    speaker = defaults->pst_Entries[event->u32_Speaker].get();
  if (speaker == nullptr) speaker = po_TextSpeaker(event->h_TextGroup, event->u32_TextId);
  stock->apo_Objects[0] = speaker;
  // The call comes last because the trigger receives only its own bytes, so the arguments must
  // already be in the stock.
  if (mst_DialogOps.pfn_CallTrigger != nullptr) mst_DialogOps.pfn_CallTrigger(block->au8_Trigger);
}

// ---- Post-effect events.

char* EVE::AFXEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_AfxEvent* event = pt_AfxKey(track, index);
  if (cursor == nullptr || event == nullptr) return nullptr;
  event->u16_Mode = LOA_u16_Read(&cursor, LOA_kModeAlways);
  event->u8_Viewports = LOA_u8_Read(&cursor, LOA_kModeAlways);
  // Cleared ahead of the failure returns below, so that destroying a refused key finds a null
  // instance and not leftover bits.
  event->po_Instance.SetRaw(0);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0015: Post-effect event %u refused: mode or viewport mask cut short\n", index);
    return nullptr;
  }
  K3D_HLSL_Instance* instance = K3D_HLSL_Instance::p_CreateFromBuffer(&cursor);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0015: Post-effect event %u refused: effect instance cut short or refused\n", index);
    return nullptr;
  }
  event->po_Instance = instance;
  // This counter goes up once per loaded key, unlike IncNumAFX, which goes up each time a key
  // takes a slot during play.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->IncNbAFX();
  return cursor;
}

void EVE::AFXEvent_Play(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index) {
  K3D_S* display = K3D_gpo_Display;
  const EVE_tt_AfxEvent* event = pt_AfxKey(track, index);
  if (display == nullptr || event == nullptr) return;
  // The count of slots in use doubles as the index of the next free one: with two taken, this key
  // writes slot 2. When all K3D_kAFXSlots are taken the key is skipped and earlier ones stay as
  // they are.
  const u32 slot = display->u32_GetNumAFX();
  if (slot >= K3D_kAFXSlots || display->u32_GetRenderMode() != K3D_kRenderModeViewport) return;
  display->AFX_SetMode(slot, event->u16_Mode);
  display->AFX_SetViewports(slot, event->u8_Viewports);
  display->AFX_SetHLSL(slot, event->po_Instance.get());
  // Claims the slot after it has been filled, so the next post-effect key writes to the following
  // one.
  display->IncNumAFX();
}

void EVE::AFXEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (EVE_tt_AfxEvent* event = pt_AfxKey(track, index)) DestroyAfxKey(track, event);
}

// Post-effect keys get a destroy hook because each owns an effect instance. Dialogue keys add only
// plain words to the base event, and it is their track that needs the queue and resolve hooks, for
// the font and the trigger.
void EVE_InstallMediaKinds() {
  EVE_InstallSoundKind();
  EVE::mapfn_LoadEvent[EVE_kKindDialogue] = &EVE::DialogEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindDialogue] = &PlayDialogKey;
  EVE::mapfn_ResolveTrack[EVE_kKindDialogue] = &EVE::DialogTrack_Resolve;
  EVE::mapfn_QueueTrack[EVE_kKindDialogue] = &EVE_QueueDialogTrack;
  EVE::mapfn_LoadEvent[EVE_kKindAfx] = &EVE::AFXEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindAfx] = &PlayAfxKey;
  EVE::mapfn_DestroyEvent[EVE_kKindAfx] = &DestroyAfxKey;
}
