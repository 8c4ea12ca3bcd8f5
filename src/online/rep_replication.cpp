/*
 * Binds an owner object to its replicated object and moves state between them. Apply is the hub:
 * without a handle it queues publishing, on a duplica it pulls received values into the owner, and
 * on the master it queues a push when the period comes round. Publishing, pushing and apply
 * changes run later as engine callbacks, which find their modifier again through a global list. A
 * zero mu32_ReplicaHandle means unbound, and po_Valid checks the handle anew at each use. Loaded
 * records can also fill the global settings, which REP_HandSettingsToKit passes to the kit.
 */
#include "online/rep_replication.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "online/onl_classes.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/address32.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// A function-local static is built on first use, so a modifier constructed during static
// initialisation still finds the list ready.
std::vector<REP*>& RepList() {
  static std::vector<REP*> list;
  return list;
}

// Raises an event (no data) on every script modifier of the object.
void RaiseOnScripts(OBJ* object, u32 code) {
  if (object == nullptr) return;
  for (u32 m = 0; m < object->u32_ModifierGetCount(); ++m) {
    MDF* modifier = object->po_ModifierGetAt(m);
    if (modifier == nullptr || modifier->u16_GetType() != 0) continue;
    // A fresh zeroed stock for each modifier keeps what one script leaves in it from reaching the
    // next.
    ViD_tt_Stock_ stock;
    std::memset(&stock, 0, sizeof stock);
    modifier->CallCallback(code, &stock);
  }
}

bool b_IsCopy(const OBJ* o) { return (o->mu32_Status & OBJ_kStatusDuplicate) != 0; }
bool b_IsDying(const OBJ* o) { return (o->mu32_Status & OBJ_kStatusDying) != 0; }

// The owner's global matrix, validated when stale.
MTH_tt_TrMatrix* GlobalMatrix(OBJ* o) {
  if ((o->mu32_Status & OBJ_kStatusMatrixStale) != 0) o->HieValidate(1, 1);
  return o->mpst_GlobalMatrix;
}

REP* RepOfParam(ViD_tt_EngCallback_* record) {
  REP* rep = sys::FromU32<REP>(record->au32_Params[0]);
  // The modifier may have gone since the callback was queued.
  const auto& list = RepList();
  // Until the list confirms it, the pointer is only compared, not dereferenced, because it may be
  // stale.
  return std::find(list.begin(), list.end(), rep) != list.end() ? rep : nullptr;
}

void PushCallback(ViD_tt_EngCallback_* record, void*) {
  if (REP* rep = RepOfParam(record)) {
    // Cleared before the push, since a nonzero id makes QueuePush ignore new requests.
    rep->mu32_PushCallback = 0;
    rep->Push();
  }
}

void ApplyCallback(ViD_tt_EngCallback_* record, void*) {
  if (REP* rep = RepOfParam(record)) rep->SendApplyChange();
}

void PublishCallback(ViD_tt_EngCallback_* record, void*) {
  if (REP* rep = RepOfParam(record)) {
    // With the id cleared, a failed creation leaves both it and the handle at zero, so a later
    // Apply can queue another try.
    rep->mu32_PublishCallback = 0;
    rep->CreateAndPublish();
  }
}

// Unbinds the owner's replicated object and, on its master, deletes it.
void Unbind(REP* rep) {
  ReplicatedOBJ* o = rep->po_Valid();
  if (o != nullptr) {
    netkit::Facade* f = o->po_Facade();
    // Mastership is asked while the object still exists, and the owner is detached before the
    // deletion.
    const bool master = f != nullptr && f->b_IsMaster(o->Handle());
    o->SetObject(nullptr);
    if (master) f->b_DeleteObject(o->Handle());
  }
  rep->mu32_ReplicaHandle = 0;
}

// The ids must go back to zero along with the callbacks: a stale nonzero one would block queueing
// for good.
void RemoveCallbacks(REP* rep) {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->DelCallback(rep);
  rep->mu32_PushCallback = rep->mu32_PublishCallback = rep->mu32_ApplyCallback = 0;
}

// A phase from 0 to 255 out of rand() taken as 15 bits, so that a larger
// RAND_MAX cannot push it out of the byte.
u8 RandomPhase() { return static_cast<u8>(static_cast<f32>(std::rand() % 32768) / 32767.0f * 255.0f); }

// Copies byte-wise because fields after the one-byte period sit at unaligned addresses. It checks
// no bounds; the caller must have made sure of the length.
template <class T>
T Take(const char*& cursor) {
  T v;
  std::memcpy(&v, cursor, sizeof v);
  cursor += sizeof v;
  return v;
}

}  // namespace

// ---- Construction and the global list ----

REP::REP() {
  SetType(kEngineType);
  // A random start spreads objects of equal period over the frames: with period 4, phase 3 is due
  // on the next count, phase 5 on the third.
  mu8_FramePhase = RandomPhase();
  RepList().push_back(this);
}

REP::~REP() {
  auto& list = RepList();
  // Repeats the removal for a modifier deleted without Destroy, such as a refused record; when it
  // is already gone this does nothing.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Pass a nonzero handle: 0 would match the first unbound modifier.
REP* REP::po_FindBound(u32 handle) {
  for (REP* rep : RepList())
    if (rep->mu32_ReplicaHandle == handle) return rep;
  return nullptr;
}

ReplicatedOBJ* REP::po_Valid() const {
  if (mu32_ReplicaHandle == 0 || ONL_gpo_Facade == nullptr || !ONL_gpo_Facade->b_IsValid(mu32_ReplicaHandle))
    return nullptr;
  return ReplicatedOBJ::po_Find(mu32_ReplicaHandle);
}

bool REP::b_IsMaster() const {
  ReplicatedOBJ* o = po_Valid();
  // False during a migration, so callers such as Push send nothing until the object has settled.
  return o != nullptr && ONL_gpo_Facade->b_IsMaster(o->Handle()) && !ONL_gpo_Facade->b_IsMigrating(o->Handle());
}

// ---- Life cycle ----

void REP::Destroy(u32 free, u32 keep) {
  // Leaving the list comes first, even when keep is set: from here on a queued callback no longer
  // finds this modifier.
  auto& list = RepList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (keep != 0) return;
  if (LOA_b_DeleteAddress(this) == 0) return;
  Unbind(this);
  RemoveCallbacks(this);
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void REP::Reinit() {
  MDF::Reinit();
  Unbind(this);
  mu8_Orphaned = 0;
  const u32 loaded = mu32_Control & REP_kOptionsLoaded;
  // Each loaded option bit is copied to the bit above it after those target bits are cleared, so
  // option changes made since loading are undone.
  mu32_Control = (mu32_Control & ~(REP_kOptionsLoaded << 1)) | loaded << 1;
  RemoveCallbacks(this);
}

void REP::RegisterScript() {}

MDF* REP::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  REP* rep = reuse != nullptr ? static_cast<REP*>(reuse) : new REP;
  rep->mpo_Owner = owner;
  return rep;
}

MDF* REP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<REP*>(po_GetNewInstance(owner, reuse));
  Duplicate(owner, copy, mode);
  copy->mu32_Approval = mu32_Approval;
  copy->mu32_CopiesOnly = mu32_CopiesOnly;
  copy->mu8_Orphaned = mu8_Orphaned;
  copy->mu8_Apply = mu8_Apply;
  copy->mu8_UpdatePeriod = mu8_UpdatePeriod;
  copy->mi32_Sector = mi32_Sector;
  copy->mu8_FramePhase = RandomPhase();
  // The copy starts unbound and later publishes a replicated object of its own; sharing the handle
  // would tie two owners to one.
  copy->mu32_ReplicaHandle = 0;
  return copy;
}

void REP::ChangeOBJControlApply(u32 on) {
  MDF::ChangeOBJControlApply(on);
  if (mu32_ReplicaHandle == 0) return;
  // Sent after the apply pass: the change may come from inside the
  // replicated object's lock (a received apply state), which must not be
  // held while the kit is asked.
  mu8_ApplyToSend = on != 0 ? 1 : 0;
  // One callback serves several changes: on, then off before it runs, sends just the off, as
  // mu8_ApplyToSend holds the latest state.
  if (mu32_ApplyCallback == 0 && ViD_gpo_Engine != nullptr)
    mu32_ApplyCallback = ViD_gpo_Engine->u32_AddCallback(this, 0, &ApplyCallback, ViD_kCallbackOnceAfterApply,
                                                         sys::ToU32(this), 0, 0, 0, 0);
}

void REP::SendApplyChange() {
  mu32_ApplyCallback = 0;
  ReplicatedOBJ* o = po_Valid();
  // Mastership is asked now, not when the change was queued, because it may have moved in between.
  if (o != nullptr && b_IsMaster()) o->SendApplySet(mu8_ApplyToSend != 0);
}

// ---- The record ----

u32 REP::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit word in the reference's parameter, and REP_Load turns it back
  // into a pointer.
  LOA_MakeFileRef(key, slot, &REP::REP_Load, sys::ToU32(owner), 0);
  return 1;
}

void* REP::REP_Load(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  REP* rep = po_ReadRecord(cursor, size, ref->h_Key);
  if (rep != nullptr) rep->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  return rep;
}

REP* REP::po_ReadRecord(char* cursor, u32 size, u32 key) {
  const char* end = cursor + size;
  const LOA_ReadBufferScope bounds(cursor, size);
  // Owned here until release, so both refusals below free the half-read modifier.
  std::unique_ptr<REP> rep(new REP);
  const char* body = rep->pu32_BeginLoad(cursor, key);
  if (body == nullptr) {
    ONL_Report("[ONL]replication modifier $k%x refused: its header is refused", key);
    return nullptr;
  }
  const u32 v = rep->mu16_Version;
  // Adds up the bytes the version calls for before anything is read. Version 5 needs 4 + 4 + 1 +
  // 32 + 40 = 81, version 7 needs 9 and version 8 needs 13. A new field must be added both here
  // and to the reads below.
  u32 need = 0;
  if (v >= 1) need += 4;
  if (v >= 2) need += 4;
  if (v >= 3) need += 1;
  if (v >= 4 && v <= 6) need += 32;
  if (v >= 5 && v <= 6) need += 40;
  if (v >= 8) need += 4;
  // The pointer test comes first, as a body beyond the end would make the unsigned difference wrap
  // to a huge length.
  if (body > end || static_cast<u32>(end - body) < need) {
    ONL_Report("[ONL]replication modifier $k%x refused: version %u record cut short (%u bytes, %u needed)", key, v,
               body > end ? 0u : static_cast<u32>(end - body), need);
    return nullptr;
  }
  // Tolerances and convergence values of versions 4 to 6 go into settings shared by all objects,
  // so the last such record read wins.
  ONL_tt_Settings& s = ONL_gst_Settings;
  if (v >= 1) rep->mu32_Approval = Take<u32>(body);
  if (v >= 2) rep->mu32_CopiesOnly = Take<u32>(body);
  if (v >= 3) rep->mu8_UpdatePeriod = Take<u8>(body);
  if (v >= 4 && v <= 6) {
    for (f32* f : {&s.f32_ConstPosTolerance, &s.f32_LinearPosTolerance, &s.f32_QuadraticPosTolerance,
                   &s.f32_MaxPosTolerance, &s.f32_ConstRotTolerance, &s.f32_LinearRotTolerance,
                   &s.f32_QuadraticRotTolerance, &s.f32_MaxRotTolerance})
      *f = Take<f32>(body);
  }
  if (v >= 5 && v <= 6) {
    s.u32_PosConvergence = Take<u32>(body);
    s.u32_RotConvergence = Take<u32>(body);
    s.f32_PosTrackingAngleThreshold = Take<f32>(body);
    s.f32_RotTrackingAngleThreshold = Take<f32>(body);
    s.f32_PosConvergenceAngleThreshold = Take<f32>(body);
    s.f32_RotConvergenceAngleThreshold = Take<f32>(body);
    s.u32_PosMinConvergenceDelay = Take<u32>(body);
    s.u32_PosMaxConvergenceDelay = Take<u32>(body);
    s.u32_RotMinConvergenceDelay = Take<u32>(body);
    s.u32_RotMaxConvergenceDelay = Take<u32>(body);
  }
  if (v < 6) rep->mu32_Control |= REP_kOptionsAll;
  if (v >= 8) rep->mi32_Sector = Take<i32>(body);
  rep->EndLoad(key);
  return rep.release();
}

// ---- Apply ----

void REP::QueuePush() {
  if (mu32_PushCallback != 0 || ViD_gpo_Engine == nullptr) return;
  mu32_PushCallback =
      ViD_gpo_Engine->u32_AddCallback(this, 0, &PushCallback, ViD_kCallbackOnceAfterApply, sys::ToU32(this), 0, 0, 0, 0);
}

void REP::Apply() {
  OBJ* owner = po_Owner();
  if (owner == nullptr) return;
  if (!b_IsCopy(owner) && mu32_CopiesOnly != 0) return;
  if (mu32_ReplicaHandle == 0 && mu8_Orphaned != 0) {
    // The flag is cleared before the event, so the scripts hear of it once.
    mu8_Orphaned = 0;
    RaiseOnScripts(owner, REP_kEventOrphaned);
    mu32_Control &= ~MDF_kControlApply;
  }
  netkit::Facade* f = ONL_gpo_Facade;
  if (f == nullptr || !f->b_InSession()) return;
  if (mu32_ReplicaHandle == 0) {
    // An original is published by the session master alone, a copy by the station holding it
    // unbound. The pending id keeps a second callback from being queued.
    if ((b_IsCopy(owner) || ONL_b_IsSessionMaster() != 0) && !b_IsDying(owner) && mu32_PublishCallback == 0 &&
        ViD_gpo_Engine != nullptr)
      mu32_PublishCallback = ViD_gpo_Engine->u32_AddCallback(this, 0, &PublishCallback, ViD_kCallbackOnceAfterApply,
                                                             sys::ToU32(this), 0, 0, 0, 0);
    return;
  }
  // The byte wraps from 255 to 0, so a period that does not divide 256 gets one shorter gap:
  // period 3 is due at 255 and again at 0.
  ++mu8_FramePhase;
  ReplicatedOBJ* o = po_Valid();
  if (o == nullptr) return;
  const netkit::Handle h = o->Handle();
  // Read once, so that the rebuild here and the event at the end act on the same answer.
  const bool migrated = o->m_bMigrated.load() != 0;
  const bool master = f->b_IsMaster(h);
  const bool migrating = f->b_IsMigrating(h);
  if (migrated) {
    if (master) {
      // The last received values first, then the datasets from them. The
      // owner takes the last received place and sight too: until now it
      // stood where the duplica's extrapolation had put it, which the new
      // master would otherwise keep and send on as its own.
      o->ForceVarsRefresh();
      Pull();
      o->BuildVarDatasets();
      o->MarkVarDatasetsForSending();
    } else {
      // The layout is refreshed before the Pull below, which writes variables back.
      o->MarkVarDatasetsWhole();
      o->BuildVarDescriptors();
    }
  }
  if (!master || migrating) {
    if (f->b_IsDuplica(h)) {
      Pull();
      // 0xFFFF stands for no waiting action. While the action option is off, a received one stays
      // pending.
      const u16 mdfId = o->m_uiPendingActionMdfId.load();
      if (mdfId != 0xFFFF && (mu32_Control & REP_kOptionAction) != 0) {
        u16 action;
        i32 flags;
        {
          // The lock covers just the copy and the reset; SetAction runs after it is released.
          std::lock_guard<std::mutex> lock(o->m_Lock);
          action = o->m_uiPendingAction.load();
          flags = o->m_iPendingActionFlags.load();
          o->m_uiPendingActionMdfId = 0xFFFF;
        }
        for (u32 m = 0; m < owner->u32_ModifierGetCount(); ++m) {
          MDF* modifier = owner->po_ModifierGetAt(m);
          if (modifier != nullptr && modifier->u16_GetType() == ACT::kEngineType && modifier->u16_GetID() == mdfId) {
            static_cast<ACT*>(modifier)->SetAction(0, action, static_cast<u32>(flags));
            // The first actions modifier with this id takes the action. If none matches, the
            // request is dropped, having been cleared above.
            break;
          }
        }
      }
    }
  } else if (mu8_UpdatePeriod != 0 && mu8_FramePhase % mu8_UpdatePeriod == 0 && !migrating) {
    // Period 0 sends nothing by itself; period 4 queues a push at phases 4, 8, 12 and so on.
    QueuePush();
  }
  if (migrated) {
    // Cleared only after values and datasets are brought up to date, so scripts hear of the
    // migration with the new state in place.
    o->m_bMigrated = 0;
    RaiseOnScripts(owner, REP_kEventMigrated);
  }
}

void REP::CreateAndPublish() {
  OBJ* owner = po_Owner();
  // Checked again because this runs from a callback: the owner may have started dying since Apply
  // queued it.
  if (owner == nullptr || b_IsDying(owner) || mu32_ReplicaHandle != 0) return;
  ReplicatedOBJ* o = ReplicatedOBJ::po_Create(ONL_gpo_Facade);
  if (o == nullptr) return;
  mu32_ReplicaHandle = o->Handle();
  o->SetObject(owner);
  const MTH_tt_TrMatrix* m = GlobalMatrix(owner);
  if (m != nullptr) {
    // True is passed where Push passes its break flag: a first position has no earlier one to
    // continue from.
    o->SetPosition({m->t_Translation.x, m->t_Translation.y, m->t_Translation.z}, true);
    o->SetOrientation({m->t_Rotation.m10, m->t_Rotation.m11, m->t_Rotation.m12}, true);
  }
  // Variables, constants and sector are filled in before b_Publish, so the object goes out
  // complete.
  o->BuildVarDatasets();
  Quazal::RepOBJConstants c = o->GetConstants();
  c.m_bApply = (owner->mu32_Control & OBJ_kControlApply) != 0;
  o->SetConstants(c);
  mu8_Apply = c.m_bApply ? 1 : 0;
  o->SetSector(mi32_Sector);
  o->b_Publish();
  // Forces the first update out even when neither position nor sight replicates and no variable
  // has changed.
  mu32_PushPending = 1;
  Push();
}

void REP::Push() {
  ReplicatedOBJ* o = po_Valid();
  OBJ* owner = po_Owner();
  if (o == nullptr || owner == nullptr || !b_IsMaster()) return;
  netkit::Facade* f = ONL_gpo_Facade;
  bool written = false;
  const MTH_tt_TrMatrix* m = GlobalMatrix(owner);
  if (m != nullptr && (mu32_Control & REP_kOptionPosition) != 0) {
    o->SetPosition({m->t_Translation.x, m->t_Translation.y, m->t_Translation.z}, mb_PosBreak != 0);
    // A break holds for one push; the next position counts as continuous again.
    mb_PosBreak = 0;
    written = true;
  }
  if (m != nullptr && (mu32_Control & REP_kOptionSight) != 0) {
    o->SetOrientation({m->t_Rotation.m10, m->t_Rotation.m11, m->t_Rotation.m12}, mb_RotBreak != 0);
    mb_RotBreak = 0;
    written = true;
  }
  // Kept in its own variable so that it runs every time; inside the condition below, a true value
  // ahead of it would skip the capture.
  const bool vars = o->b_UpdateVarDatasets();
  if (vars || written || mu32_PushPending != 0) {
    f->b_Update(o->Handle(), f->i64_SessionTime());
    mu32_PushPending = 0;
  }
}

void REP::Pull() {
  ReplicatedOBJ* o = po_Valid();
  OBJ* owner = po_Owner();
  if (o == nullptr || owner == nullptr) return;
  const bool position = (mu32_Control & REP_kOptionPosition) != 0;
  const bool sight = (mu32_Control & REP_kOptionSight) != 0;
  if (position || sight) {
    MTH_tt_TrMatrix* current = GlobalMatrix(owner);
    if (current != nullptr) {
      // Starting from the current matrix keeps whichever part is not replicated: with sight alone,
      // the owner stays where it is.
      MTH_tt_TrMatrix m = *current;
      MTH_tt_Vector3 p = m.t_Translation;
      MTH_tt_Vector3 y = {m.t_Rotation.m10, m.t_Rotation.m11, m.t_Rotation.m12};
      if (position) {
        const Quazal::RepOBJPosition r = o->GetPosition();
        p = {r.m_fX, r.m_fY, r.m_fZ};
      }
      if (sight) {
        const Quazal::RepOBJOrientation r = o->GetOrientation();
        // An all-zero direction cannot give a rotation, so the owner's present one is kept.
        if (r.m_fSightX != 0.0f || r.m_fSightY != 0.0f || r.m_fSightZ != 0.0f) y = {r.m_fSightX, r.m_fSightY, r.m_fSightZ};
      }
      // Just the Y axis travels; the other two are rebuilt with the base K vector as reference, so
      // roll about the sight is not carried over.
      MTH_TrMatrixMakeRotUsingY(&m, &y, &MTH_gt_Vec3BaseK);
      m.t_Translation = p;
      owner->SetMatrix(&m, 1, 1);
    }
  }
  // Variables are refreshed even with both options off.
  o->RefreshVars();
}

// ---- Settings handed to the kit ----

void REP_HandSettingsToKit() {
  netkit::Facade* f = ONL_gpo_Facade;
  if (f == nullptr || ONL_gu32_ReplicatedOBJClassId == 0) return;
  const ONL_tt_Settings& s = ONL_gst_Settings;
  auto set = [&](u32 index, f32 c, f32 l, f32 q, f32 max, u32 convergence, u32 minMs, u32 maxMs, u32 minUpdate) {
    // Starts from the kit's present values, so fields not assigned here keep them.
    netkit::DeadReckoning dr = f->GetDeadReckoning(ONL_gu32_ReplicatedOBJClassId, index);
    dr.tolerance = {c, l, q, max};
    // Only the value 1 turns convergence on; 0 and anything above 1 turn it off.
    dr.convergence = convergence == 1;
    dr.minimumDelayMs = minUpdate;
    f->b_SetDeadReckoning(ONL_gu32_ReplicatedOBJClassId, index, dr);
    f->b_SetConvergenceDelays(ONL_gu32_ReplicatedOBJClassId, index, static_cast<i32>(minMs), static_cast<i32>(maxMs));
  };
  set(Quazal::_DOC_ReplicatedOBJ::kPosition, s.f32_ConstPosTolerance, s.f32_LinearPosTolerance,
      s.f32_QuadraticPosTolerance, s.f32_MaxPosTolerance, s.u32_PosConvergence, s.u32_PosMinConvergenceDelay,
      s.u32_PosMaxConvergenceDelay, s.u32_MinimumPosUpdateDelay);
  set(Quazal::_DOC_ReplicatedOBJ::kOrientation, s.f32_ConstRotTolerance, s.f32_LinearRotTolerance,
      s.f32_QuadraticRotTolerance, s.f32_MaxRotTolerance, s.u32_RotConvergence, s.u32_RotMinConvergenceDelay,
      s.u32_RotMaxConvergenceDelay, s.u32_MinimumRotUpdateDelay);
  f->SetExtrapolationDelay(static_cast<i32>(s.u32_GlobalExtrapolationDelay));
}
