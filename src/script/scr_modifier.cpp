// The script modifier's life cycle: creation, duplication, reinitialisation,
// reference changes and destruction, and the destruction of the shared
// script resources at their last loader reference.

#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "script/scr2cpp.h"
#include "script/scr_chain.h"
#include "script/scr_com.h"
#include "script/scr_exec.h"
#include "script/scr_iadll.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_object.h"

u8 SCR::mu8_ProcLink = 0;
// Static, so one value serves every instance; Reinit sets it back to 0 right after its own
// TaskDestroyAll.
u32 SCR::mb_TaskDestroyAll = 0;

namespace {

// Copies the n characters and leaves the terminator to the extra zeroed byte: "abc" takes 4 bytes,
// of which 3 are copied.
char* DupString(const char* text) {
  if (text == nullptr) return nullptr;
  const u32 n = static_cast<u32>(std::strlen(text));
  char* copy = static_cast<char*>(SCR_p_AllocZero(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Null means no source, size 0 or a failed allocation alike, so callers must accept a null block
// in each case.
u8* DupBlock(const u8* block, u32 size) {
  if (block == nullptr || size == 0) return nullptr;
  u8* copy = static_cast<u8*>(SCR_p_AllocZero(size));
  if (copy != nullptr) std::memcpy(copy, block, size);
  return copy;
}

// Deep copy: the assignment takes over the plain fields, then each owned pointer is replaced by a
// copy of its own, nested member tables by recursion. Resource words inside the initial block are
// copied as they are; pt_DuplicateVars adds the references for them.
SCR_tt_Var_* CopyTable(const SCR_tt_Var_* table) {
  if (table == nullptr) return nullptr;
  SCR_tt_Var_* copy = SCR_pt_New<SCR_tt_Var_>();
  if (copy == nullptr) return nullptr;
  *copy = *table;
  // Dropped at once so that the copy never shares the source's descriptions, even when the table
  // is empty or the allocation below fails.
  copy->pt_Infos = nullptr;
  copy->pu8_Init = DupBlock(table->pu8_Init, table->u32_BlockSize);
  if (table->u32_Count != 0) {
    copy->pt_Infos = SCR_pt_New<SCR_tt_VarInfo_>(table->u32_Count);
    // The count must match the array: with 0 the loop below and later walks over the table do not
    // index a null pointer.
    if (copy->pt_Infos == nullptr) copy->u32_Count = 0;
    for (u32 i = 0; i < copy->u32_Count; ++i) {
      copy->pt_Infos[i] = table->pt_Infos[i];
      // The line above copied the source's pointers; the name and the member table must become the
      // copy's own, since each table frees its own.
      copy->pt_Infos[i].pz_Name = DupString(table->pt_Infos[i].pz_Name);
      copy->pt_Infos[i].pt_Members = CopyTable(table->pt_Infos[i].pt_Members);
    }
  }
  return copy;
}

void FreeProcBlocks(u8** blocks, u32 count) {
  for (u32 i = 0; blocks != nullptr && i < count; ++i) SCR_Free(blocks[i]);
  SCR_Free(blocks);
}

}  // namespace

// ---- Construction.

SCR::SCR()
    : mpt_IADll(nullptr),
      mpt_Model(nullptr),
      mapt_TrackFunction{},
      mapu32_TrackResume{},
      maf32_TrackWait{},
      mau32_TrackMeta{},
      mapt_PrevFunction{},
      mapu32_PrevResume{},
      maf32_PrevWait{},
      mau32_TrackExtra{},
      mpt_InstanceVars(nullptr),
      mpu8_InitBlock(nullptr),
      mpu8_CurBlock(nullptr),
      mppu8_ProcInitBlocks(nullptr),
      mppu8_ProcCurBlocks(nullptr),
      mu32_ProcBlockCount(0),
      mpt_RuleExecs(nullptr),
      mu32_RuleExecCount(0),
      mpt_RunList(nullptr),
      mpt_GroupExecs(nullptr),
      mu32_GroupExecCount(0),
      mai32_IFV{},
      maf32_IFV{},
      maf32_IFVVec{},
      h_Key(0),
      mpt_FirstTask(nullptr),
      mpt_CurTask(nullptr),
      mu32_TaskCount(0),
      mpp_HeapSlots(nullptr),
      mu32_HeapSlotCount(0),
      mu32_HeapSlotCapacity(0),
      mp_CompiledState(nullptr) {
  SetType(kEngineType);
}

// The universe is static data: at the end of the program the arena may be
// gone already, so only what is still held is given back.
SCR::~SCR() {
  // This gives back the slot array alone. The data the slots point to is freed by DestroyCommon,
  // which must have run while the variable blocks still existed.
  if (mpp_HeapSlots != nullptr) MEM_gpo_Main->Free(mpp_HeapSlots);
  mpp_HeapSlots = nullptr;
  if (mo_ProcListIndex.u32_GetCapacity() != 0) mo_ProcListIndex.Destroy();
  mpt_LastProcList = nullptr;
}

SCR* SCR::po_GetNewSCRInstance(OBJ* owner, MDF* existing) {
  // A given modifier must already be an SCR, as the cast is unchecked. It only changes owner; its
  // other state, including mpt_IADll, stays as it is.
  if (existing != nullptr) {
    existing->mpo_Owner = owner;
    return static_cast<SCR*>(existing);
  }
  SCR* instance = new SCR;
  if (instance == nullptr) return nullptr;
  instance->mpt_IADll = SCR_pt_New<SCR_IADll>();
  // A failed allocation here is tolerated: the instance is still returned, and the other uses of
  // mpt_IADll in these methods test it for null.
  if (instance->mpt_IADll != nullptr) instance->mpt_IADll->Init(instance);
  instance->mpo_Owner = owner;
  return instance;
}

MDF* SCR::po_GetNewInstance(OBJ* owner, MDF* existing) { return po_GetNewSCRInstance(owner, existing); }

// ---- Variable tables.

SCR_tt_Var_* SCR::pt_DuplicateVars(const SCR_tt_Var_* table) {
  // The copied initial block holds the same resource words as the source. Each non-zero word gets
  // one more loader reference, so that DestroyVars can later release the two tables independently
  // and in either order.
  SCR_tt_Var_* copy = CopyTable(table);
  if (copy != nullptr && copy->pu8_Init != nullptr)
    SCR_ForEachResource(*copy, copy->pu8_Init, [](u32* slot, u32) {
      if (void* resource = sys::FromU32<void>(*slot)) LOA_AddRefToAddress(resource, 1);
    });
  return copy;
}

void SCR::DestroyVars(SCR_tt_Var_* table) {
  if (table == nullptr) return;
  if (table->pu8_Init != nullptr)
    SCR_ForEachResource(*table, table->pu8_Init, [](u32* slot, u32 type) {
      void* resource = sys::FromU32<void>(*slot);
      if (resource == nullptr) return;
      *slot = 0;
      // The type picks the release routine: curves, then the two image types, and whatever else
      // the walk reports is treated as a track list. A new resource type therefore needs its own
      // branch here.
      if (type == SCR_kTypeCurve)
        MTH_CurveRelease(static_cast<MTH_tt_Curve*>(resource));
      else if (type == SCR_kTypeTga || type == SCR_kTypeJpeg)
        K3D_texture::DestroyJpeg(resource);
      else
        EVE::DestroyTrl(static_cast<EVE_tt_ListTracks*>(resource));
    });
  // Comes last because the walk above reads the table's descriptions and its initial block.
  SCR_FreeVarTable(table);
}

// ---- Duplication.

void SCR::BuildProcListBlocks(const SCR* source) {
  // Builds one initial and one current block for each procedure list with variables, plus an index
  // from list to block number. The instance must not hold block arrays yet, since both pointers
  // are overwritten. With no such lists, the index still exists but is empty.
  mo_ProcListIndex.Destroy();
  mo_ProcListIndex.b_Create(4, 8, 0);
  mpt_LastProcList = nullptr;
  // A duplicate takes the count from its source, whose arrays are read below by the same index; a
  // fresh instance counts the lists along its model chain.
  const u32 count = source != nullptr ? source->mu32_ProcBlockCount : SCR_u32_ChainProcListsWithVars(mpt_Model);
  if (count == 0) return;
  mppu8_ProcInitBlocks = SCR_pt_New<u8*>(count);
  mppu8_ProcCurBlocks = SCR_pt_New<u8*>(count);
  // Both arrays exist or neither does: if one allocation fails, the other is given back and the
  // block count is left unset.
  if (mppu8_ProcInitBlocks == nullptr || mppu8_ProcCurBlocks == nullptr) {
    SCR_Free(mppu8_ProcInitBlocks);
    SCR_Free(mppu8_ProcCurBlocks);
    mppu8_ProcInitBlocks = mppu8_ProcCurBlocks = nullptr;
    return;
  }
  mu32_ProcBlockCount = count;
  u32 index = 0;
  SCR_ForEachChainProcListWithVars(mpt_Model, [&](SCR_tt_ProcedureList_* list) {
    if (index >= count) return;
    const u32 size = list->pt_Vars->u32_BlockSize;
    // A duplicate starts from the source instance's initial values, which may differ from the
    // model's, for example after ChangeReference.
    const u8* from = source != nullptr ? source->mppu8_ProcInitBlocks[index] : list->pt_Vars->pu8_Init;
    mppu8_ProcInitBlocks[index] = static_cast<u8*>(SCR_p_AllocZero(size));
    // The current block is only zeroed; its values arrive when Reinit runs ReinitByFlag(0).
    mppu8_ProcCurBlocks[index] = static_cast<u8*>(SCR_p_AllocZero(size));
    if (mppu8_ProcInitBlocks[index] != nullptr && from != nullptr) std::memcpy(mppu8_ProcInitBlocks[index], from, size);
    // The key is the list's address as a 32-bit word, the value its position in the walk: the
    // third list with variables maps to 2. Other walks over the lists count the same way, so the
    // order must stay the same.
    mo_ProcListIndex.p_Add(sys::ToU32(list), &index);
    ++index;
  });
}

MDF* SCR::po_Duplicate(OBJ* owner, u32 flags, MDF* existing) {
  SCR* copy = static_cast<SCR*>(po_GetNewInstance(owner, existing));
  if (copy == nullptr) return nullptr;
  copy->mpt_Model = mpt_Model;
  // The model is shared, not copied. This reference is the one that DestroyModel drops at the end
  // of the duplicate's DestroyCommon.
  if (mpt_Model != nullptr) LOA_AddRefToAddress(mpt_Model, 1);
  copy->h_Key = h_Key;
  copy->mpt_InstanceVars = pt_DuplicateVars(mpt_InstanceVars);
  if (mpu8_InitBlock != nullptr) {
    // One block serves the whole model chain, so its size is the chain's total and not that of a
    // single table. The current block starts zeroed and is filled by Reinit.
    const u32 total = SCR_u32_ChainTotal(mpt_Model);
    copy->mpu8_InitBlock = DupBlock(mpu8_InitBlock, total);
    copy->mpu8_CurBlock = static_cast<u8*>(SCR_p_AllocZero(total));
  }
  if (mppu8_ProcInitBlocks != nullptr)
    copy->BuildProcListBlocks(this);
  else
    copy->mo_ProcListIndex.b_Create(4, 8, 0);
  copy->mpt_LastProcList = nullptr;
  // The duplicate runs the same rules: it gets its own rule and group
  // records, as a loaded instance does after loading.
  SCR_BuildRuleRecords(copy);
  // Needs the copy's model, blocks and rule records in place, because the state is created from
  // the copy itself.
  copy->mp_CompiledState = SCR2CPP_p_CreateState(copy);
  MDF::Duplicate(owner, copy, flags);
  return copy;
}

// ---- Reinitialisation.

void SCR::Reinit() {
  MDF::Reinit();
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->DelCallback(this);
  // The base reset and the callback removal above also happen for an instance without a model;
  // everything below depends on the model or on records built from it.
  if (mpt_Model == nullptr) return;
  for (u32 t = 0; t < SCR_kTrackCount; ++t) {
    SCR_tt_Function_* function = mpt_Model->apt_Defaults[t];
    mapt_TrackFunction[t] = function;
    // A track restarts at the beginning of its default function's stream; a track without a
    // default gets a null resume position.
    mapu32_TrackResume[t] = function != nullptr ? function->pu32_Stream : nullptr;
    maf32_TrackWait[t] = 0.0f;
    mau32_TrackMeta[t] = 0;
    mapt_PrevFunction[t] = nullptr;
    mapu32_PrevResume[t] = nullptr;
    maf32_PrevWait[t] = 0.0f;
    mau32_TrackExtra[t] = 0;
  }
  // Zero means every variable is reset, flagged or not; this also fills the current blocks for the
  // first time after creation.
  ReinitByFlag(0);
  mpt_RunList = nullptr;
  for (u32 i = 0; i < mu32_RuleExecCount; ++i) {
    SCR_tt_RuleExec_& record = mpt_RuleExecs[i];
    record.pu32_Resume = record.pt_Rule->apu32_Streams[SCR_kStreamAction];
    record.f32_Wait = 0.0f;
    // The paused state returns to what the rule itself declares, so a pause or resume made while
    // running is lost.
    record.u32_Flags = (record.pt_Rule->u16_Flags & SCR_kRulePaused) != 0 ? SCR_kRuleExecPaused : 0u;
    record.pt_Next = nullptr;
  }
  for (u32 i = 0; i < mu32_GroupExecCount; ++i) mpt_GroupExecs[i].u32_LastOrder = 0xFFFFFFFF;
  TaskDestroyAll();
  mb_TaskDestroyAll = 0;
  std::memset(mai32_IFV, 0, sizeof mai32_IFV);
  std::memset(maf32_IFV, 0, sizeof maf32_IFV);
  std::memset(maf32_IFVVec, 0, sizeof maf32_IFVVec);
  if (mpt_IADll != nullptr) mpt_IADll->Reinit(this);
}

void SCR::AppendHeapSlot(void* slot) {
  if (mu32_HeapSlotCount == mu32_HeapSlotCapacity) {
    // Capacity goes 16, 32, 64 and so on. The pointer and the capacity are changed only after a
    // successful reallocation, so the slots already listed stay listed when it fails.
    const u32 capacity = mu32_HeapSlotCapacity == 0 ? 16 : 2 * mu32_HeapSlotCapacity;
    void* grown = MEM_gpo_Main->p_Realloc(mpp_HeapSlots, capacity * static_cast<u32>(sizeof(void*)));
    if (grown == nullptr) return;  // the element is skipped
    mpp_HeapSlots = static_cast<void**>(grown);
    mu32_HeapSlotCapacity = capacity;
  }
  mpp_HeapSlots[mu32_HeapSlotCount++] = slot;
}

void SCR::ReinitByFlag(u32 onlyFlagged) {
  // The list is rebuilt from nothing on each call, while its capacity is kept. That is why
  // ReinitByFlagBuf appends heap slots even for variables it does not reset; otherwise
  // DestroyCommon would miss their data.
  mu32_HeapSlotCount = 0;
  SCR_ForEachChainTable(mpt_Model, [&](SCR_tt_Var_* table) {
    if (mpu8_InitBlock == nullptr) return;
    // The chain's tables share one block, each from its own base, so both pointers are moved there
    // before the call. Procedure lists have a block each and need no such shift.
    const u32 base = SCR_u32_BaseOf(*table);
    ReinitByFlagBuf(onlyFlagged, table, mpu8_InitBlock + base, mpu8_CurBlock + base);
  });
  u32 index = 0;
  SCR_ForEachChainProcListWithVars(mpt_Model, [&](SCR_tt_ProcedureList_* list) {
    if (index < mu32_ProcBlockCount && mppu8_ProcInitBlocks[index] != nullptr && mppu8_ProcCurBlocks[index] != nullptr)
      ReinitByFlagBuf(onlyFlagged, list->pt_Vars, mppu8_ProcInitBlocks[index], mppu8_ProcCurBlocks[index]);
    // Counts skipped lists too, to keep step with the numbering made in BuildProcListBlocks.
    ++index;
  });
}

// The blocks given here start at the table's base: a description lies at
// block + offset - base.
void SCR::ReinitByFlagBuf(u32 onlyFlagged, SCR_tt_Var_* table, u8* initial, u8* current) {
  if (table == nullptr) return;
  const u32 base = SCR_u32_BaseOf(*table);
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    const bool reset = onlyFlagged == 0 || (info.u16_Flags & SCR_kVarResetOnUniverse) != 0;
    // With a base of 64, a variable at offset 72 lies at byte 8 of the blocks given here.
    u8* init = initial + (info.u32_Offset - base);
    u8* cur = current + (info.u32_Offset - base);
    switch (info.u32_Type) {
      case SCR_kTypeStruct:
        if (info.pt_Members != nullptr && info.pt_Members->u32_BlockSize != 0) {
          // A structure that is reset is reset whole.
          const u32 element = info.pt_Members->u32_BlockSize;
          // Passing 0 resets the members whatever their own flags say. If the structure is not
          // reset, onlyFlagged goes down unchanged and each member is judged by its own flag.
          const u32 inner = reset ? 0u : onlyFlagged;
          for (u32 e = 0; e < info.u32_Size / element; ++e)
            ReinitByFlagBuf(inner, info.pt_Members, init + e * element, cur + e * element);
          // The members are done, and the plain copy at the end must not run: it would overwrite
          // the heap pointers of buffers and lists inside the structure.
          continue;
        }
        break;
      case SCR_kTypeBuffer:
        for (u32 e = 0; e + sizeof(SCR_tt_Buffer_) <= info.u32_Size; e += sizeof(SCR_tt_Buffer_)) {
          auto* buffer = reinterpret_cast<SCR_tt_Buffer_*>(cur + e);
          if (reset) {
            // The old data must be freed before the copy overwrites the only pointer to it.
            SCR_Free(buffer->pu8_Data.get());
            std::memcpy(buffer, init + e, sizeof *buffer);
            buffer->pu8_Data = nullptr;  // stored words are never addresses
          }
          // Passes the address of the buffer itself, which DestroyCommon reads as a data pointer;
          // the pointer therefore has to stay the first member. The same holds for the fixed
          // buffer below.
          AppendHeapSlot(buffer);
        }
        continue;
      case SCR_kTypeFixedBuffer:
        for (u32 e = 0; e + sizeof(SCR_tt_FixedBuffer_) <= info.u32_Size; e += sizeof(SCR_tt_FixedBuffer_)) {
          auto* buffer = reinterpret_cast<SCR_tt_FixedBuffer_*>(cur + e);
          if (reset) {
            SCR_Free(buffer->pu8_Start.get());
            std::memcpy(buffer, init + e, sizeof *buffer);
            // Start and end are cleared together, so that no end stays behind pointing into freed
            // data.
            buffer->pu8_Start = nullptr;
            buffer->pu8_End = nullptr;
          }
          AppendHeapSlot(buffer);
        }
        continue;
      case SCR_kTypeList:
        for (u32 e = 0; e + sizeof(SCR_tt_List_) <= info.u32_Size; e += sizeof(SCR_tt_List_)) {
          auto* list = reinterpret_cast<SCR_tt_List_*>(cur + e);
          // A reset list only becomes empty: it keeps its storage for reuse, and the initial block
          // is not copied over it.
          if (reset) list->u32_Count = 0;
          AppendHeapSlot(&list->pu8_Data);
        }
        continue;
      default: break;
    }
    // Reached by plain values and by structures without a usable member table, which are copied as
    // raw bytes.
    if (reset) std::memcpy(cur, init, info.u32_Size);
  }
}

// ---- References.

void SCR::ChangeReference(OBJ* from, OBJ* to) {
  SCR_ForEachChainTable(mpt_Model, [&](SCR_tt_Var_* table) {
    if (mpu8_InitBlock == nullptr) return;
    const u32 base = SCR_u32_BaseOf(*table);
    // The block pointers stay fixed from here on, and the nesting is carried by the offset, which
    // starts at 0 for a top-level table.
    ChangeReferenceVar(from, to, table, mpu8_InitBlock + base, mpu8_CurBlock + base, 0);
  });
  u32 index = 0;
  SCR_ForEachChainProcListWithVars(mpt_Model, [&](SCR_tt_ProcedureList_* list) {
    if (index < mu32_ProcBlockCount && mppu8_ProcInitBlocks[index] != nullptr && mppu8_ProcCurBlocks[index] != nullptr)
      ChangeReferenceVar(from, to, list->pt_Vars, mppu8_ProcInitBlocks[index], mppu8_ProcCurBlocks[index], 0);
    ++index;
  });
}

void SCR::ChangeReferenceVar(OBJ* from, OBJ* to, SCR_tt_Var_* table, u8* initial, u8* current, u32 offset) {
  if (table == nullptr) return;
  const u32 base = SCR_u32_BaseOf(*table);
  const u32 fromWord = sys::ToU32(from);
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    // For a structure at 32 with elements of 16 bytes, the third element passes offset 64; a
    // member 4 bytes past its table's base then lies at 68.
    const u32 at = offset + (info.u32_Offset - base);
    if (info.u32_Type == SCR_kTypeObject) {
      for (u32 e = 0; e + 4 <= info.u32_Size; e += 4) {
        u32 value = 0;
        std::memcpy(&value, initial + at + e, 4);
        // The initial word decides. On a match both blocks get the new object, whatever the
        // current word held.
        if (value != fromWord) continue;
        const u32 toWord = sys::ToU32(to);
        std::memcpy(initial + at + e, &toWord, 4);
        std::memcpy(current + at + e, &toWord, 4);
      }
    } else if (info.u32_Type == SCR_kTypeStruct) {
      if (info.pt_Members == nullptr || info.pt_Members->u32_BlockSize == 0) continue;
      const u32 element = info.pt_Members->u32_BlockSize;
      for (u32 e = 0; e < info.u32_Size / element; ++e)
        ChangeReferenceVar(from, to, info.pt_Members, initial, current, at + e * element);
    } else if (info.u32_Type == SCR_kTypeTrigger) {
      for (u32 e = 0; e + sizeof(SCR_tt_Trigger_) <= info.u32_Size; e += sizeof(SCR_tt_Trigger_)) {
        // Triggers are changed in the initial block; the current block takes them over at its next
        // reset, through the plain copy in ReinitByFlagBuf.
        auto* trigger = reinterpret_cast<SCR_tt_Trigger_*>(initial + at + e);
        ViD::ChangeReferenceStock(&trigger->st_Stock, from, to);
        if (from != nullptr && to != nullptr && trigger->st_Signal.u32_ObjectKey == from->mu32_Key) {
          trigger->st_Signal.u32_ObjectKey = to->mu32_Key;
          // The signal names its object by key and not by address, so it has to be resolved again
          // once the key has changed.
          ResolveSignal(&trigger->st_Signal, 0, info.pz_Name);
        }
      }
    }
  }
}

// ---- Control changes and interface values.

void SCR::ChangeControlApply(u32 on, u32) {
  // Scripts hear of control changes only while the engine's notify setting is non-zero; the render
  // variant below also runs the base class first, whatever that setting is.
  if (ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mu32_ScriptControlNotify != 0)
    CallCallback(on != 0 ? MDF_kCallbackApplyOn : MDF_kCallbackApplyOff, nullptr);
}

void SCR::ChangeControlRender(u32 on) {
  MDF::ChangeControlRender(on);
  if (ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mu32_ScriptControlNotify != 0)
    CallCallback(on != 0 ? MDF_kCallbackRenderOn : MDF_kCallbackRenderOff, nullptr);
}

void SCR::IFVSeti(i32 index, i32 value) {
  // Valid indices are 0 to 3; others are ignored without a report. The integer, float and vector
  // values are separate arrays, so index 2 can hold one of each.
  if (index >= 0 && index < 4) mai32_IFV[index] = value;
}

void SCR::IFVSetf(i32 index, f32 value) {
  if (index >= 0 && index < 4) maf32_IFV[index] = value;
}

void SCR::IFVSetv(i32 index, MTH_tt_Vector3* value) {
  if (index >= 0 && index < 4 && value != nullptr) std::memcpy(maf32_IFVVec[index], value, sizeof maf32_IFVVec[index]);
}

// ---- Destruction.

void SCR::Destroy(u32 deleteAfter, u32 skip) {
  // A non-zero skip turns the whole call into nothing: no release, and no delete even if
  // deleteAfter is set.
  if (skip != 0) return;
  LOA_b_DeleteAddress(this);
  SCR_ComForgetOwner(this);
  DestroyCommon();
  MDF::Destroy(1, 0);
  // DestroyCommon returns early for an instance without a model and then leaves this object alive.
  // After a full run the pointer is already null and nothing happens here.
  if (mpt_IADll != nullptr) {
    mpt_IADll->Release();
    SCR_Free(mpt_IADll);
    mpt_IADll = nullptr;
  }
  if (deleteAfter != 0) delete this;
}

void SCR::DestroyCommon() {
  MDF::Destroy(1, 0);
  if (mpt_Model == nullptr) return;
  // Must come before the blocks are freed: each slot is an address inside a current block, and
  // reading it later would touch freed memory.
  for (u32 i = 0; i < mu32_HeapSlotCount; ++i) {
    auto* slot = static_cast<sys::Ptr32<u8>*>(mpp_HeapSlots[i]);
    SCR_Free(slot->get());
    *slot = nullptr;
  }
  if (mpp_HeapSlots != nullptr) MEM_gpo_Main->Free(mpp_HeapSlots);
  mpp_HeapSlots = nullptr;
  mu32_HeapSlotCount = mu32_HeapSlotCapacity = 0;
  if (mpt_IADll != nullptr) {
    mpt_IADll->Release();
    SCR_Free(mpt_IADll);
    mpt_IADll = nullptr;
  }
  DestroyVars(mpt_InstanceVars);
  mpt_InstanceVars = nullptr;
  FreeProcBlocks(mppu8_ProcInitBlocks, mu32_ProcBlockCount);
  FreeProcBlocks(mppu8_ProcCurBlocks, mu32_ProcBlockCount);
  mppu8_ProcInitBlocks = mppu8_ProcCurBlocks = nullptr;
  // Cleared only now, because both FreeProcBlocks calls above need the count.
  mu32_ProcBlockCount = 0;
  SCR_Free(mpu8_InitBlock);
  SCR_Free(mpu8_CurBlock);
  mpu8_InitBlock = mpu8_CurBlock = nullptr;
  SCR_Free(mpt_RuleExecs);
  SCR_Free(mpt_GroupExecs);
  mpt_RuleExecs = nullptr;
  mpt_GroupExecs = nullptr;
  mpt_RunList = nullptr;
  mu32_RuleExecCount = mu32_GroupExecCount = 0;
  TaskDestroyAll();
  mo_ProcListIndex.Destroy();
  mpt_LastProcList = nullptr;
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->DelCallback(this);
  if (mp_CompiledState != nullptr) SCR2CPP_CallDestroyModel(mp_CompiledState);
  mp_CompiledState = nullptr;
  for (u32 t = 0; t < SCR_kTrackCount; ++t) {
    mapt_TrackFunction[t] = mapt_PrevFunction[t] = nullptr;
    mapu32_TrackResume[t] = mapu32_PrevResume[t] = nullptr;
  }
  // Comes last, as the tracks and the rule records refer to parts of the model, which may
  // disappear with this reference.
  DestroyModel(mpt_Model);
  mpt_Model = nullptr;
}

void SCR::DestroyFunction(SCR_tt_Function_* function) {
  // Drops one loader reference; a zero result means that others still hold the function, so
  // nothing is freed. The other shared resources below follow the same pattern.
  if (function == nullptr || LOA_b_DeleteAddress(function) == 0) return;
  DestroyVars(function->pt_Locals);
  SCR_Free(function->pu32_Stream);
  SCR_Free(function);
}

void SCR::DestroyProcList(SCR_tt_ProcedureList_* list) {
  // Counts every call, including those with a null list or one that stays alive; being a u8, it
  // goes from 255 back to 0.
  ++mu8_ProcLink;
  // DestroyVars is handed over so that the list's variable tables release their resources before
  // being freed.
  if (list != nullptr && LOA_b_DeleteAddress(list) != 0) SCR_FreeProcList(list, DestroyVars);
}

void SCR::DestroyRuleList(SCR_tt_RuleList_* list) {
  if (list != nullptr && LOA_b_DeleteAddress(list) != 0) SCR_FreeRuleList(list, DestroyVars);
}

void SCR::DestroyDataSetList(SCR_tt_DataSetList_* list) {
  if (list != nullptr && LOA_b_DeleteAddress(list) != 0) SCR_FreeDataSetList(list, DestroyVars);
}

void SCR::DestroyModel(SCR_tt_Model_* model) {
  if (model == nullptr || LOA_b_DeleteAddress(model) == 0) return;
  // Done while the model's functions and lists still exist, and only at the last reference.
  SCR_CallCacheClear(model);
  SCR_tt_Model_* parent = model->pt_Parent;
  model->pt_Parent = nullptr;
  // A model holds a reference on its parent. The call gives it up and climbs the chain until it
  // meets a model that is still in use elsewhere or has no parent.
  DestroyModel(parent);
  for (u32 i = 0; i < model->u32_FunctionCount; ++i) DestroyFunction(model->ppt_Functions[i]);
  for (u32 i = 0; i < model->u32_ProcListCount; ++i) DestroyProcList(model->ppt_ProcLists[i]);
  for (u32 i = 0; i < model->u32_RuleListCount; ++i) DestroyRuleList(model->ppt_RuleLists[i]);
  for (u32 i = 0; i < model->u32_DataSetListCount; ++i) DestroyDataSetList(model->ppt_DataSetLists[i]);
  DestroyVars(model->pt_Vars);
  // Only the pointer arrays go here; the loops above have already dropped the reference on each
  // element.
  SCR_Free(model->ppt_Functions);
  SCR_Free(model->ppt_ProcLists);
  SCR_Free(model->ppt_RuleLists);
  SCR_Free(model->ppt_DataSetLists);
  SCR_Free(model);
}

// ---- Apply.

void SCR::Apply() {
  // This and ApplyAlways test the same control bit in opposite ways, so for a given setting just
  // one of them reaches ApplyCommon and calling both does not run the script twice.
  if ((mu32_Control & SCR_kControlApplyAlways) == 0) ApplyCommon();
}

void SCR::ApplyAlways() {
  if ((mu32_Control & SCR_kControlApplyAlways) != 0) ApplyCommon();
}
