// REP: the replication modifier (engine type 45, ".rep"), which makes its
// object take part in a networked session. On the station that creates the
// object it creates and publishes the object's replicated object and pushes
// position, sight, script variables and sector into its datasets; on the
// other stations it applies the received position and sight (dead-reckoned
// by the kit), action changes and variables to the bound copy. Outside a
// session it does nothing.
//
// Options live in the control word as pairs of a loaded bit and an active
// bit (Reinit copies loaded into active): position 0x10000/0x20000, action
// 0x40000/0x80000, sight 0x100000/0x200000, apply state 0x400000/0x800000
// (while active, a received apply state does not change the owner's apply
// bit).
//
// Record (after the common header), by data version v: v >= 1 u32 approval;
// v >= 2 u32 copies only; v >= 3 u8 update period; 4 <= v <= 6 eight f32
// tolerances (position constant, linear, quadratic, maximum, then sight);
// 5 <= v <= 6 u32 position and sight convergence, f32 position and sight
// tracking angle thresholds, f32 position and sight convergence angle
// thresholds, u32 position min and max convergence delay, u32 sight min and
// max; v < 6 turns all six option bits on; v >= 8 i32 sector. Version 7
// adds nothing. Tolerances and convergence replace the global replication
// settings (handed to the kit when it next starts).
#pragma once

#include "engine/core/vid_eng_callback.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;
class ReplicatedOBJ;

inline constexpr u32 REP_kOptionPositionLoaded = 0x10000;
inline constexpr u32 REP_kOptionPosition = 0x20000;
inline constexpr u32 REP_kOptionActionLoaded = 0x40000;
inline constexpr u32 REP_kOptionAction = 0x80000;
inline constexpr u32 REP_kOptionSightLoaded = 0x100000;
inline constexpr u32 REP_kOptionSight = 0x200000;
inline constexpr u32 REP_kOptionApplyLoaded = 0x400000;
inline constexpr u32 REP_kFlagKeepApplyBit = 0x800000;
inline constexpr u32 REP_kOptionsLoaded = 0x550000;
inline constexpr u32 REP_kOptionsAll = 0x3F0000;

// Events raised on the owner's script modifiers.
inline constexpr u32 REP_kEventMigrated = 0x7D3FFFE;
inline constexpr u32 REP_kEventOrphaned = 0x7D4FFFE;

class REP : public MDF {
 public:
  static constexpr u16 kEngineType = 45;
  REP();
  ~REP() override;
  REP(const REP&) = delete;
  REP& operator=(const REP&) = delete;

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void RegisterScript() override;
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  // The owner's apply bit changed: the master sends the new state after
  // the apply pass (SendApplyChange).
  void ChangeOBJControlApply(u32 on) override;
  void SendApplyChange();
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // The loader's callback: reads the record; null when refused.
  static void* REP_Load(LOA_tt_Ref* ref);
  // Reads a record (the common header on) into a new modifier; null, with
  // a report naming the key and the fault, when it is refused.
  static REP* po_ReadRecord(char* cursor, u32 size, u32 key);

  // The bound replicated object when its handle is live, else null.
  ReplicatedOBJ* po_Valid() const;
  // Valid, mastered here and no migration under way.
  bool b_IsMaster() const;
  OBJ* po_Owner() const { return po_GetOwnerObject(); }

  // The steps of the apply (also called by the script functions).
  void CreateAndPublish();
  void Push();
  void Pull();
  // Queues the push after this frame's apply pass (once).
  void QueuePush();

  // The first REP of the global list bound to the handle, or null.
  static REP* po_FindBound(u32 handle);

  // Bound handle of the replicated object (0: unbound).
  u32 mu32_ReplicaHandle = 0;
  u32 mu32_Approval = 0;
  u32 mu32_CopiesOnly = 0;
  u8 mu8_Orphaned = 0;
  u32 mu32_PushPending = 1;
  u8 mu8_Apply = 0;
  u8 mu8_UpdatePeriod = 1;
  u8 mu8_FramePhase = 0;
  i32 mi32_Sector = -1;
  // Continuity breaks asked by scripts for the next push of position and
  // sight.
  u8 mb_PosBreak = 0;
  u8 mb_RotBreak = 0;
  // Engine callbacks queued by the apply (handles; 0 none).
  u32 mu32_PushCallback = 0;
  u32 mu32_PublishCallback = 0;
  u32 mu32_ApplyCallback = 0;
  u8 mu8_ApplyToSend = 0;
};

// Adds the replication type to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 ONL_RegisterEngineTypes();
// Makes a script's change of an object's current action reach the duplicas
// (ACT::mpfn_SendActionSet); called by ONL_InstallHooks.
void REP_InstallActionHook();
// Hands the global replication settings (tolerances, convergence, update
// delays, extrapolation delay) to the kit; the end of kit start-up.
void REP_HandSettingsToKit();
