// The replication modifier's script functions (ids 0x157C to 0x1590 of
// type 45) and the walk over an object's replicated script variables that
// the online layer builds its variable datasets from.

#include "online/natives/rep_natives.h"

#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/onl_vars.h"
#include "online/rep_replication.h"
#include "platform/netkit/netkit.h"
#include "script/scr_adapter.h"
#include "script/scr_chain.h"
#include "script/scr_modifier.h"
#include "script/scr_resources.h"
#include "world/obj_object.h"

u32 REP_gu32_ObserverHandle = 0;

namespace {

// Every replicated variable of one table, at block + (offset - table base).
void VisitTable(const SCR_tt_Var_* table, u8* block,
                const std::function<void(const ONL_tt_ScriptVar&)>& visit) {
  // The lists and modifiers the walk visits may lack a block, so a missing table or block yields
  // no variables instead of an error.
  if (table == nullptr || block == nullptr) return;
  const u32 base = SCR_u32_BaseOf(*table);
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    // Offsets share the base of their table, so an entry below the base would wrap around in the
    // unsigned subtraction that follows. With base 0x20, offset 0x28 lands at block + 8, while
    // offset 0x18 is skipped. Variable classes above 2 are skipped too.
    if (ONL_u32_VarClass(info.u16_Flags) > 2 || info.u32_Offset < base) continue;
    ONL_tt_ScriptVar v;
    v.pu8_Address = block + (info.u32_Offset - base);
    v.u32_Type = info.u32_Type;
    v.u32_Size = info.u32_Size;
    v.u32_Count = SCR_u32_ElementCount(info);
    v.u32_Flags = info.u16_Flags;
    v.u8_Compression = static_cast<u8>(info.mu8_Compression & 3);
    // The descriptor is a local that is reused for nothing after the call, so a visitor that wants
    // to keep it must copy it. Its address points straight into the live block.
    visit(v);
  }
}

ReplicatedOBJ* Valid(REP* r) { return r->po_Valid(); }
netkit::Facade* Kit() { return ONL_gpo_Facade; }

}  // namespace

void REP_ForEachReplicatedVar(OBJ* object, const std::function<void(const ONL_tt_ScriptVar&)>& visit) {
  if (object == nullptr) return;
  for (u32 m = 0; m < object->u32_ModifierGetCount(); ++m) {
    MDF* modifier = object->po_ModifierGetAt(m);
    // The type check has to come before the cast below, since an object carries modifiers of other
    // types as well.
    if (modifier == nullptr || modifier->u16_GetType() != SCR::kEngineType) continue;
    SCR* script = static_cast<SCR*>(modifier);
    SCR_tt_Model_* chain[SCR_kMaxChain];
    // Fills the fixed array with the script's models and returns how many entries are set; only
    // those first n may be read.
    const u32 n = SCR_u32_Chain(script->mpt_Model, chain);
    for (u32 c = 0; c < n; ++c) {
      // The part's own variables lie in the modifier's main block, each
      // table at its base.
      if (chain[c]->pt_Vars != nullptr && script->mpu8_CurBlock != nullptr)
        VisitTable(chain[c]->pt_Vars, script->mpu8_CurBlock + SCR_u32_BaseOf(*chain[c]->pt_Vars), visit);
      // Then the lists it refers to, in the blocks the modifier keeps for them.
      for (u32 l = 0; l < chain[c]->u32_ProcListCount; ++l) {
        const SCR_tt_ProcedureList_* list = chain[c]->ppt_ProcLists[l];
        if (!SCR_b_ProcListHasVars(list)) continue;
        // The index is looked up per modifier, because the blocks belong to this script instance.
        // An index at or past the block count means the modifier keeps no block for the list, and
        // the list is passed over.
        const u32 index = script->u32_ProcListIndex(list);
        if (index >= script->mu32_ProcBlockCount || script->mppu8_ProcCurBlocks == nullptr) continue;
        VisitTable(list->pt_Vars, script->mppu8_ProcCurBlocks[index], visit);
      }
    }
  }
}

// ---- Script functions ----

i32 REP_IsReplicationMaster_C(REP* r) { return r->b_IsMaster() ? 1 : 0; }
// Not the plain opposite of the master query: a modifier without a live replica answers 0 here, so
// 0 alone does not prove that this station is the master.
i32 REP_IsReplicationSlave_C(REP* r) { return Valid(r) == nullptr ? 0 : (r->b_IsMaster() ? 0 : 1); }
i32 REP_GetId_C(REP* r) { return Valid(r) != nullptr ? static_cast<i32>(r->mu32_ReplicaHandle) : 0; }
// The object is deleted while the handle is still bound, because Valid finds it through that
// handle. A stale handle is cleared without a delete, and the apply bit is dropped even when
// nothing was replicated.
void REP_StopReplication_C(REP* r) {
  if (r->mu32_ReplicaHandle != 0) {
    if (ReplicatedOBJ* o = Valid(r)) Kit()->b_DeleteObject(o->Handle());
    r->mu32_ReplicaHandle = 0;
  }
  r->mu32_Control &= ~MDF_kControlApply;
}
// Tests only the bound handle, not whether it still names a live object, so this can be 1 while
// the functions that go through Valid do nothing.
i32 REP_IsReplicated_C(REP* r) { return r->mu32_ReplicaHandle != 0 ? 1 : 0; }
// The pending mark is set even without a live replica; only the request to the object depends on
// one.
void REP_ReplicateVars_C(REP* r) {
  if (ReplicatedOBJ* o = Valid(r)) o->RequestUponRequestVars();
  r->mu32_PushPending = 1;
}
void REP_SetObserver_C(OBJ* object) {
  // Cleared first, so a null object, one without a replication modifier or one not yet replicated
  // leaves no observer rather than the previous one.
  REP_gu32_ObserverHandle = 0;
  REP* rep = object != nullptr ? static_cast<REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0)) : nullptr;
  if (rep != nullptr && rep->mu32_ReplicaHandle != 0) REP_gu32_ObserverHandle = rep->mu32_ReplicaHandle;
}
void REP_IndicatePosContinuityBreak_C(REP* r, i32 on) {
  if (Valid(r) != nullptr) r->mb_PosBreak = on != 0 ? 1 : 0;
}
void REP_IndicateRotContinuityBreak_C(REP* r, i32 on) {
  if (Valid(r) != nullptr) r->mb_RotBreak = on != 0 ? 1 : 0;
}
void REP_AskMigration_C(REP* r) {
  if (ReplicatedOBJ* o = Valid(r)) o->AskMigration();
}
// The script's integer is taken as a station handle bit for bit, and the kit's answer is dropped;
// a script can follow the outcome with REP_IsMigrationInProgress_C.
void REP_AttemptMigration_C(REP* r, i32 station) {
  if (ReplicatedOBJ* o = Valid(r)) Kit()->b_MigrateTo(o->Handle(), static_cast<netkit::Handle>(station));
}
i32 REP_IsMigrationInProgress_C(REP* r) {
  ReplicatedOBJ* o = Valid(r);
  return o != nullptr && Kit()->b_IsMigrating(o->Handle()) ? 1 : 0;
}
void REP_EnableAutomaticReplication_C(REP* r, i32 option, i32 on) {
  static constexpr u32 kBits[3] = {REP_kOptionPosition, REP_kOptionAction, REP_kOptionSight};
  // Guards the array index below: options 0 to 2 pick one control bit each, and the other bits
  // keep their state.
  if (option < 0 || option > 2) return;
  if (on != 0) r->mu32_Control |= kBits[option];
  else r->mu32_Control &= ~kBits[option];
}
i32 REP_GetMasterStationId_C(REP* r) {
  ReplicatedOBJ* o = Valid(r);
  return o != nullptr ? static_cast<i32>(Kit()->MasterStation(o->Handle())) : 0;
}
i32 REP_ReplicationMasterApplyIs_C(REP* r) { return r->mu8_Apply; }
// With a live replica this pushes at once, where REP_ReplicateVars_C only leaves a pending mark.
// Without one it may publish the object anew, under the conditions below.
void REP_ReplicateVarsImmediately_C(REP* r) {
  if (Valid(r) != nullptr) {
    r->Push();
    return;
  }
  // Only an orphaned modifier with no bound handle is published again, and only inside a session.
  // The owner must be a duplicate object or this station the session master; otherwise nothing
  // happens.
  OBJ* owner = r->po_Owner();
  if (r->mu32_ReplicaHandle == 0 && r->mu8_Orphaned != 0 && ONL_b_InSession() != 0 && owner != nullptr &&
      ((owner->mu32_Status & OBJ_kStatusDuplicate) != 0 || ONL_b_IsSessionMaster() != 0))
    r->CreateAndPublish();
}
void REP_RefreshVarsImmediately_C(REP* r) {
  if (Valid(r) != nullptr) r->Pull();
}
// The master reports ready as soon as the replica is live; other stations depend on the flag kept
// in the replicated object.
i32 REP_AreVariablesReady_C(REP* r) {
  ReplicatedOBJ* o = Valid(r);
  if (o == nullptr) return 0;
  return r->b_IsMaster() ? 1 : o->m_bVarsReady;
}
void REP_SectorChange_C(REP* r, i32 sector) {
  ReplicatedOBJ* o = Valid(r);
  // Only the master may move the object to another sector; on other stations the call is ignored.
  // The pending mark is set after the new sector is stored.
  if (o == nullptr || !r->b_IsMaster()) return;
  o->SetSector(sector);
  r->mu32_PushPending = 1;
}
// The master also gets -2, not the sector it set. The value differs from -1, which the sector rule
// treats as relevant everywhere.
i32 REP_SectorGet_C(REP* r) {
  ReplicatedOBJ* o = Valid(r);
  return o != nullptr && !r->b_IsMaster() ? o->GetSector().m_Sector : -2;
}
// Handle 0 means unbound, so it returns null without a search that could match a modifier whose
// handle is still 0.
MDF* REP_RefGet_C(i32 handle) { return handle != 0 ? REP::po_FindBound(static_cast<u32>(handle)) : nullptr; }

namespace {

// clang-format off
const SCR_tt_NodeRow kRepRows[] = {
    //         id      owner receiver native                               result  arguments
    SCR_NATIVE(0x157C, 45,   Mdf,     REP_IsReplicationMaster_C,           I32),
    SCR_NATIVE(0x157D, 45,   Mdf,     REP_IsReplicationSlave_C,            I32),
    SCR_NATIVE(0x157E, 45,   Mdf,     REP_GetId_C,                         I32),
    SCR_NATIVE(0x157F, 45,   Mdf,     REP_StopReplication_C,               None),
    SCR_NATIVE(0x1580, 45,   Mdf,     REP_IsReplicated_C,                  I32),
    SCR_NATIVE(0x1581, 45,   Mdf,     REP_ReplicateVars_C,                 None),
    SCR_NATIVE(0x1582, 45,   None,    REP_SetObserver_C,                   None,   Ref<OBJ>),
    SCR_NATIVE(0x1583, 45,   Mdf,     REP_IndicatePosContinuityBreak_C,    None,   I32),
    SCR_NATIVE(0x1584, 45,   Mdf,     REP_IndicateRotContinuityBreak_C,    None,   I32),
    SCR_NATIVE(0x1585, 45,   Mdf,     REP_AskMigration_C,                  None),
    SCR_NATIVE(0x1586, 45,   Mdf,     REP_AttemptMigration_C,              None,   I32),
    SCR_NATIVE(0x1587, 45,   Mdf,     REP_IsMigrationInProgress_C,         I32),
    SCR_NATIVE(0x1588, 45,   Mdf,     REP_EnableAutomaticReplication_C,    None,   I32, I32),
    SCR_NATIVE(0x1589, 45,   Mdf,     REP_GetMasterStationId_C,            I32),
    SCR_NATIVE(0x158A, 45,   Mdf,     REP_ReplicationMasterApplyIs_C,      I32),
    SCR_NATIVE(0x158B, 45,   Mdf,     REP_ReplicateVarsImmediately_C,      None),
    SCR_NATIVE(0x158C, 45,   Mdf,     REP_RefreshVarsImmediately_C,        None),
    SCR_NATIVE(0x158D, 45,   Mdf,     REP_AreVariablesReady_C,             I32),
    SCR_NATIVE(0x158E, 45,   Mdf,     REP_SectorChange_C,                  None,   I32),
    SCR_NATIVE(0x158F, 45,   Mdf,     REP_SectorGet_C,                     I32),
    SCR_NATIVE(0x1590, 45,   None,    REP_RefGet_C,                        Ref,    I32),
};
// clang-format on

}  // namespace

// The online layer reaches the variable walk through this pointer, so this must run before that
// layer builds variable datasets.
void REP_RegisterScriptRows() {
  SCR_RegisterRows(kRepRows);
  ONL_gpfn_ForEachReplicatedVar = &REP_ForEachReplicatedVar;
}
