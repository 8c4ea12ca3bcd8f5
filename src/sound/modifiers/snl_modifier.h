// SNL: the sound linker modifier (engine type 41, ".snl"). It plays a sound
// link graph: segments (a main sound with an optional scene-mix sound) and
// transitions between pairs of segments. A script starts a segment by id;
// while one plays, starting another schedules a transition that waits for a
// synchronisation point of the playing sound (its next suitable marker or its
// end), starts the incoming segment and an optional transition sound at
// given offsets around that point and crossfades the two with level curves.
// A further start during a transition interrupts it: the outgoing sound
// falls at a fixed rate and the sound that becomes current ramps back up.
//
// States: 0 idle, 1 playing, 2 waiting for the synchronisation point, 3
// crossfading, 4 stopping, 5 returning after an interrupted transition.
//
// The graph is a shared resource that may extend a base graph: after
// loading, the base graph's nodes are placed in front of the graph's own
// (tables A and B give the transitions between the two parts); transitions
// between two base nodes are looked up in the base graph.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SLib_file;
class SLib_instance;
class TOOsarray;
struct LOA_tt_Ref;
struct MTH_tt_Curve;

// Levels in hundredths of a decibel.
constexpr i32 SNL_kSilence = -10000;
// Creation flags of the linker's sounds.
constexpr u32 SNL_kCreateFlags = 0x22;
// Base chains longer than this are refused (and one that returns to its
// graph).
constexpr u32 SNL_kMaxBaseDepth = 16;

enum SNL_tt_State : u32 {
  SNL_kStateIdle = 0,
  SNL_kStatePlaying = 1,
  SNL_kStateWaiting = 2,
  SNL_kStateCrossfading = 3,
  SNL_kStateStopping = 4,
  SNL_kStateReturning = 5,
};

struct SNL_tt_Node {
  SLib_file* po_Main = nullptr;       // null: a silent segment
  SLib_file* po_Secondary = nullptr;  // a scene mix, or null
  std::vector<u32> au32_Row;          // node count entries: transition index to node j
  u32 u32_Id = 0;
};

struct SNL_tt_Transition {
  u32 u32_Id = 0;
  u16 u16_SyncMode = 0;   // 0 at once, 1 next suitable marker, 2 end of the sound
  u16 u16_MarkerStep = 0;
  u32 u32_MarkerLabel = 0;
  MTH_tt_Curve* pt_FadeOut = nullptr;
  f32 f32_FadeOutStart = 0.0f;
  f32 f32_FadeOutLength = 0.0f;
  f32 f32_ReturnLength = 0.0f;
  f32 f32_ReleaseLength = 0.0f;
  MTH_tt_Curve* pt_FadeIn = nullptr;
  f32 f32_FadeInStart = 0.0f;
  f32 f32_FadeInLength = 0.0f;
  MTH_tt_Curve* pt_Send = nullptr;
  f32 f32_SendStart = 0.0f;
  f32 f32_SendLength = 0.0f;
  SLib_file* po_Sound = nullptr;
  f32 f32_SoundStart = 0.0f;
};

struct SNL_tt_Graph {
  SNL_tt_Graph();
  ~SNL_tt_Graph();
  SNL_tt_Graph(const SNL_tt_Graph&) = delete;
  SNL_tt_Graph& operator=(const SNL_tt_Graph&) = delete;

  // Merges the base graph's nodes in front of the own ones (once), then
  // asks the prefetcher for every main sound.
  void AfterLoading();
  // The node index of an id, -1 when no node has it.
  i32 i32_NodeOfId(u32 id) const;
  void BuildIdTable();

  u32 u32_Key = 0;
  u32 u32_NodeCount = 0;
  std::vector<std::unique_ptr<SNL_tt_Node>> apt_Nodes;
  std::unique_ptr<TOOsarray> pt_Ids;  // node id -> node index
  u32 u32_TransitionCount = 0;
  std::vector<std::unique_ptr<SNL_tt_Transition>> apt_Transitions;  // an entry may be null
  SNL_tt_Graph* pt_Base = nullptr;
  u32 u32_BaseCount = 0;               // as stored
  std::vector<u32> au32_TableA;        // own node x base node
  std::vector<u32> au32_TableB;        // base node x own node
  u32 b_Merged = 0;
};

// The load callback of link graph resources; null (reported with the key
// and the fault) when the entry is refused.
void* SNL_p_Callback_LoadGraph(LOA_tt_Ref* ref);
// Drops a reference to the graph; the last one releases its base graph,
// sounds and curves.
void SNL_DestroyGraph(SNL_tt_Graph* graph);
// The transition from one node to another (searching the base graphs for
// two base nodes), or null.
const SNL_tt_Transition* SNL_pt_FindTransition(const SNL_tt_Graph* graph, i32 from, i32 to);
// A curve's level at time x (hundredths of a decibel): 0 without curve.
// *past: 1 when x lies past the curve's end (or without curve).
i32 SNL_i32_CurveLevel(f32 x, f32 length, const MTH_tt_Curve* curve, u32* past);

class SNL : public MDF {
 public:
  static constexpr u16 kEngineType = 41;

  SNL();

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void RegisterScript() override;
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewSNLInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  static SNL* spo_GetNewSNLInstance(OBJ* owner, MDF* reuse);
  static void* p_Callback_LoadSNL(LOA_tt_Ref* ref);

  // Starts a segment by id: the started main instance, or null.
  SLib_instance* Start(u32 id);
  void Stop();
  // 0 idle; 1 playing, stopping or returning; 2 in a transition; -1 else.
  i32 i32_GetStatus() const;
  void SetPosition(const MTH_tt_Vector3* position);
  // Seconds relative to the synchronisation point of the transition (and
  // the point recorded); 0 when there is none.
  f32 f32_SyncOffset(const SNL_tt_Transition* transition);

  u32 mu32_GraphKey = 0;
  SNL_tt_Graph* mpt_Graph = nullptr;
  u32 mu32_State = SNL_kStateIdle;
  f32 mf32_Clock = 0.0f;
  f32 mf32_ReturnClock = 0.0f;
  f32 mf32_ReleaseClock = 0.0f;
  u32 mu32_SyncTarget = 0;
  u32 mu32_SyncStart = 0;
  const void* mp_SyncData = nullptr;
  i32 mi32_Current = -1;
  i32 mi32_Next = -1;
  i32 mi32_Previous = -1;
  SLib_instance* mpo_CurrentMain = nullptr;
  SLib_instance* mpo_CurrentSecondary = nullptr;
  i32 mi32_CurrentLevel = 0;
  SLib_instance* mpo_NextMain = nullptr;
  SLib_instance* mpo_NextSecondary = nullptr;
  i32 mi32_NextLevel = 0;
  SLib_instance* mpo_Transition = nullptr;
  i32 mi32_ReturnBase = 0;
  i32 mi32_ReleaseRate = 0;
  i32 mi32_ReturnRate = 0;
  SLib_instance* mpo_PreviousMain = nullptr;
  SLib_instance* mpo_PreviousSecondary = nullptr;
  i32 mi32_PreviousBase = 0;
  SLib_instance* mpo_PreviousTransition = nullptr;
  MTH_tt_Vector3 mt_Position{};
  // Levels last applied to the falling previous main and previous
  // transition sound.
  i32 mi32_PreviousLevel = 0;
  i32 mi32_PreviousTransitionLevel = 0;
  // The synchronisation point lies in the next loop of the current sound.
  u32 mb_SyncWrapped = 0;

 private:
  SLib_instance* po_Create(SLib_file* file);
  void ClearAll();
  // The next segment's sounds, level and index become the current ones; the
  // next fields are emptied.
  void PromoteNext();
  void ClearNext();
  void StopAllNow();
  void ApplyTransition(f32 step);
  void ApplyPlaying(f32 step);
  void FadePrevious(f32 step);
  void ApplyOutgoingLevels(const SNL_tt_Transition* t);
};

// The library calls it when it releases an instance the linker started.
void SNL_InstanceReleased(SLib_instance* instance, void* modifier);

// ---- The script natives (keys (id << 16) | 41).
i32 SNL_Start_C(SNL* snl, i32 id);
void SNL_Stop_C(SNL* snl);
i32 SNL_StatusGet_C(SNL* snl);
void SNL_PosSet_C(SNL* snl, MTH_tt_Vector3* position);
