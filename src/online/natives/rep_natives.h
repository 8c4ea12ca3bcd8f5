// The replication modifier's script functions (type 45, ids 0x157C to
// 0x1590). All but REP_SetObserver_C and REP_RefGet_C act on the script's
// current replication modifier. "Valid" below: the bound handle names a live
// replicated object; "master": this station masters it and no migration is
// under way.
#pragma once

#include <functional>

#include "platform/sys/types.h"

class MDF;
class OBJ;
class REP;
struct ONL_tt_ScriptVar;

i32 REP_IsReplicationMaster_C(REP* r);
i32 REP_IsReplicationSlave_C(REP* r);
i32 REP_GetId_C(REP* r);
void REP_StopReplication_C(REP* r);
i32 REP_IsReplicated_C(REP* r);
void REP_ReplicateVars_C(REP* r);
void REP_SetObserver_C(OBJ* object);
void REP_IndicatePosContinuityBreak_C(REP* r, i32 on);
void REP_IndicateRotContinuityBreak_C(REP* r, i32 on);
void REP_AskMigration_C(REP* r);
void REP_AttemptMigration_C(REP* r, i32 station);
i32 REP_IsMigrationInProgress_C(REP* r);
// Option 0 position, 1 action, 2 sight; others change nothing.
void REP_EnableAutomaticReplication_C(REP* r, i32 option, i32 on);
i32 REP_GetMasterStationId_C(REP* r);
i32 REP_ReplicationMasterApplyIs_C(REP* r);
void REP_ReplicateVarsImmediately_C(REP* r);
void REP_RefreshVarsImmediately_C(REP* r);
i32 REP_AreVariablesReady_C(REP* r);
void REP_SectorChange_C(REP* r, i32 sector);
// -2 unless a valid duplica.
i32 REP_SectorGet_C(REP* r);
MDF* REP_RefGet_C(i32 handle);

// The station's observer: the kit has no observer of its own, so the handle
// is kept here (0: none).
extern u32 REP_gu32_ObserverHandle;

// Every replicated variable of the object's script modifiers in walk order:
// per modifier, per model of its chain (the instance's model first), the
// model's own variables in the main block, then those of its procedure
// lists in the blocks the modifier keeps for them.
void REP_ForEachReplicatedVar(OBJ* object, const std::function<void(const ONL_tt_ScriptVar&)>& visit);

// Registers the rows and installs the variable walk into the online layer.
void REP_RegisterScriptRows();
