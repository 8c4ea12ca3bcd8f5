// SDP: the sound prefetch modifier (engine type 57, ".sdp"). It keeps the
// heads of a sound file table's streams in memory while a listener (a
// microphone of the scene mix or an object) is near its owner: the table is
// requested when the listener comes nearer than the request distance and
// dropped when it goes farther than the release distance.
//
// Modes, from the distances at reinit: 0 off (no distance); 1 request only;
// 2 release only (starts requested, drops when the listener comes NEARER
// than the release distance); 3 both.
//
// Listener (u32): 0 none; 100 to 199 the microphone slot (value - 100); any
// other value an object (its key in stored data, the object once resolved
// after loading).
#pragma once

#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;
struct SLib_tt_FileTable;

constexpr u32 SDP_kListenerMicrophone = 100;
constexpr u32 SDP_kListenerObject = 200;
// Priority of the requests the modifier makes.
constexpr u32 SDP_kPriority = 128;

class SDP : public MDF {
 public:
  static constexpr u16 kEngineType = 57;

  SDP();

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewSDPInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  static SDP* spo_GetNewSDPInstance(OBJ* owner, MDF* reuse);
  // Reads the stored record; null (reported with the key and the fault)
  // when the entry, the header or the record is refused.
  static void* p_Callback_LoadSDP(LOA_tt_Ref* ref);

  // Every entry of the table requested, or dropped.
  void RequestTable();
  void ReleaseTable();

  SLib_tt_FileTable* mpt_FileTable = nullptr;
  u32 mu32_FileTableKey = 0;
  u32 mu32_Listener = 0;
  f32 mf32_RequestDistance = 0.0f;
  f32 mf32_ReleaseDistance = 0.0f;
  u32 mu32_Mode = 0;
  u32 mu32_Requested = 0;
  // An object listener holds the object (not its key).
  u32 mb_ListenerResolved = 0;

 private:
  // The listener's world position; 0 when it has none.
  u32 b_ListenerPosition(MTH_tt_Vector3* out) const;
};
