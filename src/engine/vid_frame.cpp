// The frame: one turn of the game, the engine's reinitialisation and the
// pause operations whose requests the frame carries out (the render drive is
// vid_render.cpp).

#include "debug/str_debug_strings.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/mail/vid_mail_manager.h"
#include "engine/replay/vid_replay_system.h"
#include "engine/core/vid_engine.h"
#include "input/io_input.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/con_constraint.h"
#include "engine/vid_natives.h"
#include "online/onl_session.h"
#include "platform/sys/address32.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "engine/records/k3d_render_params.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// Engine callback ids of the one-shot init calls.
constexpr u32 kInitCallA = 0x1BFFFF;
constexpr u32 kInitCallB = 0x1CFFFF;

// Sound-library pause codes.
constexpr u32 kSoundPauseMode0 = 0;
constexpr u32 kSoundResumeMode0 = 1;
constexpr u32 kSoundPauseMode1 = 2;
constexpr u32 kSoundResumeMode1 = 3;
constexpr u32 kSoundPauseAllBut = 4;
constexpr u32 kSoundResumeAll = 5;

// Does nothing when the sound library is absent, so the pause functions below need no test of
// their own. The value carries an object only for the all-but code; the other callers pass 0.
void SoundPause(u32 code, u32 value) {
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->Command(code, value);
}

// Gives an object the engine's current apply and apply-always parities and
// drops its forced applies.
void TakeEngineParities(OBJ* object, u32 applyParity, u32 applyAlwaysParity) {
  // All four bits are cleared before the parities are set, so an old parity cannot survive. With
  // applyParity 1 and applyAlwaysParity 0, only OBJ_kStatusApplyParity remains of the four, and
  // the other status bits are untouched.
  u32 status = object->mu32_Status & ~(OBJ_kStatusForcedApply | OBJ_kStatusForcedApplyAlways |
                                       OBJ_kStatusApplyParity | OBJ_kStatusApplyAlwaysParity);
  if (applyParity != 0) status |= OBJ_kStatusApplyParity;
  if (applyAlwaysParity != 0) status |= OBJ_kStatusApplyAlwaysParity;
  object->mu32_Status = status;
}

// Empties the reinit-pass list. Leaving the list ends an object's queued
// mark (status 0x10), which would otherwise keep the next reinitialisation
// from queueing, and so reinitialising, the object again.
void EmptyReinitPassList(TOOarray* list) {
  // The marks must go while the list still holds the pointers; after Clear nothing here could find
  // the objects.
  for (u32 i = 0; i < list->u32_GetCount(); ++i)
    static_cast<OBJ*>(list->p_GetPointerAt(i))->mu32_Status &= ~OBJ_kStatusReinitQueued;
  list->Clear();
}

}  // namespace

void ViD::OneFrame() {
  u32 skipRender = 0;
  IO_ReadInputs();

  mu32_InFrame = 1;
  // Comes before TIM_FrameBegin because Reinit resets the timer, so this turn's timing starts
  // after the reset. The turn then clears the display instead of rendering.
  if (mu32_ReinitRequest != 0) {
    Reinit();
    skipRender = 1;
    mu32_ReinitRequest = 0;
  }
  TIM_FrameBegin();
  CON_LatchNoxMode(ViD_gu32_NoxMode);
  if (ONL_b_IsSessionActive()) ONL_OneFrame();

  // Stays 1 over the callbacks and object applies down to the effects and interface update, and is
  // 0 again before sound, rendering and the destroy list.
  ViD_gu32_InApply = 1;
  if (SnP_Manager* snp = SnP_Manager::po_Get()) snp->OneFrame();
  COB::NavFrameUpdate();
  TXT::OneFrame();
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->BeforeEngine();
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->BeginFrame(1);
  VID_MailManager::Tick();
  if (VID_ReplaySystem* replay = VID_ReplaySystem::Get()) replay->Update();
  SCR_ComOneFrame();
  // Request A also suppresses this turn's rendering; request B below does not.
  if (mu32_InitCallRequestA != 0) {
    CallCallbackOnObjects(kInitCallA);
    skipRender = 1;
    mu32_InitCallRequestA = 0;
  }
  if (mu32_InitCallRequestB != 0) {
    CallCallbackOnObjects(kInitCallB);
    mu32_InitCallRequestB = 0;
  }
  CallCallback(ViD_kCallbackBeforeApply, nullptr);
  Apply();
  SNF_OneFrame();
  ApplyOnePass(&mst_ApplyPassList);
  // The three after-apply callbacks run in a fixed order, once both Apply and the separate pass
  // over mst_ApplyPassList are done.
  CallCallback(ViD_kCallbackOnceAfterApply, nullptr);
  CallCallback(ViD_kCallbackAfterApply, nullptr);
  CallCallback(ViD_kCallbackAfterApplyLast, nullptr);
  EVE::ApplyEffects();
  // The interface gets scaled time: a step of 0.02 at scale 0.5 arrives as 0.01. STR_OneFrame
  // below gets the unscaled step.
  if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->Update(TIM_gf_DT * mf32_TimeScale);
  ViD_gu32_InApply = 0;

  UpdateRayCastOptim();
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->OneFrame(1);
  if (skipRender == 0) {
    Render(0, 0);
  } else if (K3D_gpo_Display != nullptr) {
    const K3D_tt_RenderParams* params = pt_GetActiverRenderParams();
    K3D_gpo_Display->Clear(K3D_kClearColor, params != nullptr ? params->u32_Color1 : 0);
  }
  STR_OneFrame(TIM_gf_DT);

  // Previous matrices, for velocities and motion effects.
  for (u32 i = 0; i < mst_OldPosList.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_OldPosList.p_GetPointerAt(i));
    // The skip mark lasts one turn: the object keeps its old matrix now and is copied again from
    // the next turn on, unless marked anew.
    if ((object->mu32_MatrixState & OBJ_kMatrixSkipOldCopy) != 0) {
      object->mu32_MatrixState &= ~OBJ_kMatrixSkipOldCopy;
      continue;
    }
    // A stale global matrix is validated first, otherwise the copy below would store an outdated
    // position as the previous one.
    if ((object->mu32_Status & OBJ_kStatusMatrixStale) != 0) object->HieValidate(1, 1);
    MTH_tt_TrMatrix* old = object->pt_GetMatrixOld();
    // Nothing is copied when the object has no old matrix or when old and global share the same
    // storage. As this runs after Render, rendering still finds the preceding turn's matrix in the
    // old one.
    if (old != object->mpst_GlobalMatrix && old != nullptr) *old = *object->mpst_GlobalMatrix;
  }

  UpdateDestroyList();

  LoadList_AsyncPost();
  // The request holds the mode plus one, so that 0 can mean no request: 1 asks for mode 0 and 2
  // for mode 1. Waiting until here lets the whole turn run in one pause state. If both requests
  // name the same mode, unpausing comes second and wins.
  if (mi32_PauseRequest != 0) {
    PauseApply(static_cast<u32>(mi32_PauseRequest - 1));
    mi32_PauseRequest = 0;
  }
  if (mi32_UnPauseRequest != 0) {
    UnPauseApply(static_cast<u32>(mi32_UnPauseRequest - 1));
    mi32_UnPauseRequest = 0;
  }
  TIM_FrameEnd();
  mu32_InFrame = 0;
  mu32_WakeUpCount = 0;
}

void ViD::Reinit() {
  if (b_LoadList_HasAsync() != 0) {
    // While an asynchronous load is under way, nothing is reset unless cancelling was asked for;
    // the load is then cancelled before any state it works on is touched.
    if (mu32_LoadCancel == 0) return;
    LoadList_Cancel(0);
  }
  SectoReinit();
  SCR_ReinitUniverse();
  SCR_ComDestroyMessages();
  TIM_Reset();
  IO_Reinit();
  ViewEngineReinit();
  ClearFilter();
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ReinitEngine();
  if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->Reset();
  ReinitRayCastOptim();

  ClearListDirty();
  DelAllCallback();
  // Pending delayed destructions are forgotten, countdowns included; ReinitObj applies its own
  // tests to decide which objects go.
  mast_DestroyList[0].Clear();
  ReinitObj();
  ClearCamFXLists();
  EVE::CloseEffects();

  mu32_GlobalEffectCount = 0;
  mf32_ApplyPassCarried = 0.0f;
  mf32_LoadThrottle = 0.0f;
  mu32_ViewpointCount = 0;
  mu32_ReinitRequest = 0;
  mu32_WakeUpCount = 0;
  // Pause requests made before the reinitialisation are dropped, so OneFrame does not carry them
  // out on the fresh state.
  mi32_PauseRequest = 0;
  mi32_UnPauseRequest = 0;
  mau32_ReinitWords[0] = 0;
  mau32_ReinitWords[1] = 0;
  mf32_EngineTime = f32_GetEngineTime();

  for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
    WOR* world = po_GetWorld(w);
    world->Reinit();
    world->AfterReinitPass();
  }
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->Reinit();
  if (VID_ReplaySystem* replay = VID_ReplaySystem::Get()) replay->Reset();
}

void ViD::FullReinit(u32 leaveSession) {
  if (leaveSession != 0) ONL_ShutdownIfActive();
  SF_ClearAll();
  SCR_Reset();
  Reinit();
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) po_GetWorld(w)->ComputingPass();
}

void ViD::ReinitObj() {
  EmptyReinitPassList(&mst_ReinitPassList);

  // Objects created at run time and not spared go. They are collected first:
  // destroying one takes it out of the list being walked. Should the
  // collection be unable to grow, the objects collected so far go (or the one
  // that did not fit, when none was) and the walk starts again.
  constexpr u32 kRunTimeMask = OBJ_kStatusDuplicate | OBJ_kStatusKept | OBJ_kStatusStatic;
  // Every round that asks for another has destroyed at least one object, so the loop ends. If the
  // array held 50 and refused the next, those 50 go and the walk restarts for the rest.
  for (bool again = true; again;) {
    again = false;
    TOOarray doomed;
    doomed.b_Create(kTOO_PointerSize, 50, 0);  // takes nothing yet: cannot fail
    for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
      OBJ* object = po_OBJGetAt(i);
      // Doomed means duplicate set with kept and static both clear; duplicate plus kept leaves two
      // bits after the mask and is spared. Members of a group are passed over here and in the next
      // walk.
      if (object == nullptr || object->mpo_Group != nullptr || (object->mu32_Status & kRunTimeMask) != OBJ_kStatusDuplicate)
        continue;
      if (doomed.x_Add4(object) == kTOO_BadIndex) {
        if (doomed.u32_GetCount() == 0) object->Destroy(0, 0);
        again = true;
        break;
      }
    }
    for (u32 i = 0; i < doomed.u32_GetCount(); ++i) static_cast<OBJ*>(doomed.p_GetPointerAt(i))->Destroy(0, 0);
    doomed.Destroy();
  }

  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object == nullptr || object->mpo_Group != nullptr) continue;
    // Kept spares an object for one reinitialisation only, since the mark is removed here. Static
    // is left set and spares it each time.
    if ((object->mu32_Status & OBJ_kStatusKept) != 0) {
      TakeEngineParities(object, mu32_ApplyParity, mu32_ApplyAlwaysParity);
      object->mu32_Status &= ~OBJ_kStatusKept;
    } else if ((object->mu32_Status & OBJ_kStatusStatic) != 0) {
      TakeEngineParities(object, mu32_ApplyParity, mu32_ApplyAlwaysParity);
    } else {
      object->AskForReinit();
    }
  }
  // Entries whose queued mark has gone are passed over. The count is read at each step, so objects
  // appended during the walk are reached too.
  for (u32 i = 0; i < mst_ReinitPassList.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_ReinitPassList.p_GetPointerAt(i));
    if ((object->mu32_Status & OBJ_kStatusReinitQueued) == 0) continue;
    TakeEngineParities(object, mu32_ApplyParity, mu32_ApplyAlwaysParity);
    object->Reinit();
  }
  // Init callbacks are added only after the whole list has been reinitialised, and before it is
  // emptied below.
  for (u32 i = 0; i < mst_ReinitPassList.u32_GetCount(); ++i)
    static_cast<OBJ*>(mst_ReinitPassList.p_GetPointerAt(i))->AddInitCallCallbacks();
  EmptyReinitPassList(&mst_ReinitPassList);
  // Flipped after the objects took the old values, which leaves them opposite to the engine: with
  // parity 1 they hold 1 and the engine moves to 0.
  mu32_ApplyParity ^= 1;
  mu32_ApplyAlwaysParity ^= 1;
}

// Takes effect at once, unlike the pause modes, which wait for the end of the turn. It uses its
// own status bit, so the two kinds of pause do not undo each other.
void ViD::PauseAll(OBJ* kept, u32 withSound) {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object != nullptr && object != kept) object->mu32_Status |= OBJ_kStatusBlocked;
  }
  if (withSound != 0) SoundPause(kSoundPauseAllBut, kept != nullptr ? sys::ToU32(kept) : 0);
}

void ViD::UnPauseAll() {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i)) object->mu32_Status &= ~OBJ_kStatusBlocked;
  // Sound is resumed even if PauseAll was called without sound.
  SoundPause(kSoundResumeAll, 0);
}

void ViD::PauseApply(u32 mode) {
  // Any mode other than 1 counts as mode 0. Each mode has its own exemption bit and its own paused
  // bit.
  const u32 exempt = mode == 1 ? OBJ_kControlNoPause1 : OBJ_kControlNoPause0;
  const u32 paused = mode == 1 ? OBJ_kStatusPaused1 : OBJ_kStatusPaused0;
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object != nullptr && (object->mu32_Control & exempt) == 0) object->mu32_Status |= paused;
  }
  SoundPause(mode == 1 ? kSoundPauseMode1 : kSoundPauseMode0, 0);
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_Pause = 1;
}

void ViD::UnPauseApply(u32 mode) {
  const u32 paused = mode == 1 ? OBJ_kStatusPaused1 : OBJ_kStatusPaused0;
  // Needs no exemption test, as clearing an unset bit changes nothing. An object paused in both
  // modes keeps the other mode's bit.
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i)) object->mu32_Status &= ~paused;
  SoundPause(mode == 1 ? kSoundResumeMode1 : kSoundResumeMode0, 0);
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_Pause = 0;
}

void ViD::CallCallbackOnObjects(u32 id) {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i)) object->CallCallback(id, nullptr);
}

// Deferred destruction: an object waits out its delay, then goes once its
// modifiers agree.
void ViD::UpdateDestroyList() {
  TOOarray& dying = mast_DestroyList[0];
  for (u32 i = 0; i < dying.u32_GetCount();) {
    OBJ* object = static_cast<OBJ*>(dying.p_GetPointerAt(i));
    // A countdown of 2 is lowered on two turns and the object is examined on the third. If its
    // modifiers then refuse, it stays listed at 0 and is asked again every turn.
    if (object->mu16_DestroyCountdown != 0) {
      --object->mu16_DestroyCountdown;
      ++i;
    } else if (object->CanBeReallyDestroyed()) {
      dying.RemoveAt(i);  // before the object is freed; index i is examined again
      object->Destroy(0, 0);
    } else {
      ++i;
    }
  }
}
