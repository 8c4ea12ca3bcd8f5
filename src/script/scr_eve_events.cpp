// Script events of track lists (kind 1): a compiled node block run with the
// track's object as current object, leaving the script context as it found
// it. Installed into the track player's kind tables at start-up.

#include <cstring>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script/scr_nodes.h"
#include "script/scr_stack.h"

namespace {

// Keys of the nodes that set the current object and the current modifier.
constexpr u32 kSetCurrentObjectKey = 0x80C0000u;
constexpr u32 kSetCurrentModifierKey = 0x80D0000u;
// Most words a stored block may have.
constexpr u32 kMaxBlockWords = 1u << 20;

EVE_tt_ScriptEvent* pt_Script(const EVE_tt_Track* track, u16 index) {
  return static_cast<EVE_tt_ScriptEvent*>(EVE::pt_GetBaseEventTrl(track, index));
}

// Also the destroy entry of the kind table. The handle is zeroed after the free, so a later
// resolve or play finds no block and does nothing.
void FreeBlock(EVE_tt_Track*, void* event) {
  auto* e = static_cast<EVE_tt_ScriptEvent*>(event);
  MEM_gpo_Main->Free(e->pu32_Nodes.get());
  e->pu32_Nodes.SetRaw(0);
}

// Adapts the play table's index to the event pointer ScriptEvent_Play takes.
void PlayScript(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params, EVE_tt_Param* p, f32) {
  EVE::ScriptEvent_Play(track, pt_Script(track, index), params, p);
}

}  // namespace

// Reads the base event, then a word count that includes itself, then the remaining words. A count
// of 4 allocates 16 bytes and reads three more words. Returns the cursor past the event, or null
// when the load is refused.
char* EVE::ScriptEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_ScriptEvent* event = pt_Script(track, index);
  if (cursor == nullptr || event == nullptr) return nullptr;
  // Cleared before any later read can fail, so the event never keeps a stale handle.
  event->pu32_Nodes.SetRaw(0);
  const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return nullptr;
  if (n == 0) return cursor;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // A stream source is held only to the fixed cap; a memory source must still hold the n - 1 words
  // after the count. A count of 5 needs 16 bytes left. The product is taken in 64 bits so that a
  // huge count cannot wrap and pass.
  const bool fits = LOA_gt_ReadState.u8_Source == LOA_kSourceStream
                        ? n <= kMaxBlockWords
                        : bounds.pc_End != nullptr && cursor >= bounds.pc_Begin && cursor <= bounds.pc_End &&
                              static_cast<u64>(n - 1) * 4 <= static_cast<u64>(bounds.pc_End - cursor);
  if (!fits) {
    CFG_Report("[EVE]ERR0006: Script event %u refused: a block of %u words larger than the data\n", index, n);
    return nullptr;
  }
  auto* block = static_cast<u32*>(MEM_gpo_Main->p_Alloc(n * 4));
  if (block == nullptr) return nullptr;
  // Word 0 keeps the length, which resolve and play read back.
  block[0] = n;
  for (u32 i = 1; i < n; ++i) block[i] = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The event owns the block before the failure check, so FreeBlock can still release it after a
  // refused load.
  event->pu32_Nodes = block;
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0006: Script event %u refused: block of %u words cut short\n", index, n);
    return nullptr;
  }
  return cursor;
}

// Play compares and dispatches node words as ranks, so the blocks must be resolved first. Word 0
// is the length and is left out.
void EVE::ScriptTrack_Resolve(EVE_tt_ListTracks*, EVE_tt_Track* track) {
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    EVE_tt_ScriptEvent* event = pt_Script(track, i);
    u32* block = event != nullptr ? event->pu32_Nodes.get() : nullptr;
    if (block != nullptr && block[0] > 1) SCR::ResolveNodes(block + 1, block[0] - 1, nullptr, 0);
  }
}

void EVE::ScriptEvent_Play(EVE_tt_Track*, void* event, EVE_tt_ListParams*, EVE_tt_Param* param) {
  auto* e = static_cast<EVE_tt_ScriptEvent*>(event);
  u32* block = e != nullptr ? e->pu32_Nodes.get() : nullptr;
  if (block == nullptr) return;
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  // Everything the run may change: the frames in use plus one and the
  // receivers.
  const u32 depth = c.u32_Depth < SCR_kFrameCount ? c.u32_Depth : SCR_kFrameCount - 1;
  // The extra frame holds the marks of a call being prepared, which SCR_b_MarkCall puts one level
  // above the current one. Depth 0 saves 2 frames.
  const u32 frames = depth + 1 < SCR_kFrameCount ? depth + 2 : SCR_kFrameCount;
  std::vector<SCR_tt_CallFrame_> saved(c.ast_Frames, c.ast_Frames + frames);
  // Copies only the fields that lie before ast_Frames; a field moved behind that array would no
  // longer be restored.
  const SCR_tt_ExecContext_ before = [&] {
    SCR_tt_ExecContext_ head;
    std::memcpy(static_cast<void*>(&head), &c, offsetof(SCR_tt_ExecContext_, ast_Frames));
    return head;
  }();
  c.po_CurModifier = nullptr;
  c.u32_CurModifierRef = 0;
  c.po_DefaultModifier = nullptr;
  c.u32_Depth = 0;
  c.pt_CurFrame = &c.ast_Frames[0];
  // The run starts in an emptied frame 0: no instance, no locals, and operand bases of 0.
  std::memset(static_cast<void*>(&c.ast_Frames[0]), 0, sizeof(SCR_tt_CallFrame_));
  c.po_CurObject = param->po_Target;
  c.po_DefaultObject = param->po_Target;
  const u32 n = block[0];
  u32* node = block + 1;  // node i is block[i + 1]
  // Node[2] is block[3], hence n > 3. A leading set-object node with operand 0 is skipped, which
  // keeps the target set above; when a set-modifier node with operand 0 follows, the event's
  // modifier becomes current and both are skipped.
  if (n > 3 && node[2] == SCR_u32_GetRankID(kSetCurrentObjectKey)) {
    if (n >= 7 && node[5] == SCR_u32_GetRankID(kSetCurrentModifierKey) && node[4] == 0) {
      c.po_CurModifier = param->po_Modifier;
      node += 6;
    } else if (node[1] == 0) {
      node += 3;
    }
  }
  // Rank 0 ends a stream, so there is nothing to run. The control code is dropped: a run that
  // suspends is not resumed.
  if (*node != 0) SCR_pu32_Execute(node);
  std::memcpy(static_cast<void*>(&c), &before, offsetof(SCR_tt_ExecContext_, ast_Frames));
  std::memcpy(static_cast<void*>(c.ast_Frames), saved.data(), frames * sizeof(SCR_tt_CallFrame_));
}

void EVE::ScriptEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (EVE_tt_ScriptEvent* event = pt_Script(track, index)) FreeBlock(track, event);
}

void SCR_InstallEventKinds() {
  EVE::mapfn_LoadEvent[EVE_kKindScript] = &EVE::ScriptEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindScript] = &PlayScript;
  EVE::mapfn_DestroyEvent[EVE_kKindScript] = &FreeBlock;
  EVE::mapfn_ResolveTrack[EVE_kKindScript] = &EVE::ScriptTrack_Resolve;
}
