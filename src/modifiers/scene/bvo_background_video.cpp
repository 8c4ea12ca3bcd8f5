// The background-video modifier: its video texture, record, natives and
// the per-frame hand-over to the display.

#include "modifiers/scene/bvo_background_video.h"

#include <iterator>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/scene/scn_record_load.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"
#include "world/obj_object.h"

namespace {

// A paused video whose state has this bit still counts as running.
constexpr u8 kBvoStateRunsPaused = 0x08;

}  // namespace

u32 BVO::su32_LastSyncFrame = 0;

// After Destroy this finds no texture and does nothing, so the video is not dropped twice.
BVO::~BVO() { DropVideo(); }

// Builds the texture and its generator together. A modifier that already has a video keeps it
// unchanged, and autoPlay is then ignored.
void BVO::MakeVideo(u8 autoPlay) {
  if (mpo_Video != nullptr) return;
  // The generator is created through this table entry, so the table has to be filled first.
  if (K3D_texture::mapo_TexPro[K3D_kTexProVideo] == nullptr) K3D_texture::InitTextureProcedural();
  auto* texture = new K3D_texture;
  texture->SetType(K3D_kTexFlag_Procedural, K3D_kTexProVideo);
  texture->mu32_Flags |= K3D_kTexFlag_CreatedByCode;
  texture->mu8_Format = 0;
  texture->mu16_Width = texture->mu16_Height = 1;
  texture->mu32_ProKind = K3D_kTexProVideo;
  K3D_texpro* made = K3D_texture::mapo_TexPro[K3D_kTexProVideo]->po_Create(ViD_gpo_Project, texture);
  mpo_Video = static_cast<K3D_texpro_bink*>(made);
  // Assigned, not merged: the control byte becomes 0x06 with auto-play and 0x04 without.
  mpo_Video->mu8_Options = static_cast<u8>((autoPlay != 0 ? kControlAutoPlay : 0) | kControlBackground);
  texture->mp_Procedural = mpo_Video;
  // Passes ownership to the texture; that is why DropVideo destroys the texture and never deletes
  // mpo_Video itself.
  texture->mb_OwnsProcedural = 1;
  mpo_Texture = texture;
}

void BVO::DropVideo() {
  if (mpo_Texture == nullptr) return;
  // The display has to let go of the video before it is destroyed. The comparison leaves another
  // modifier's video in place.
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->po_GetBgVideo() == mpo_Video)
    K3D_gpo_Display->BVO_SetBgVideO(nullptr);
  K3D_texture::DestroyTexture(mpo_Texture);
  mpo_Texture = nullptr;
  mpo_Video = nullptr;
}

// A reused modifier loses its video list but keeps its picture fit, viewports and sync settings
// until the caller overwrites them. The autoPlay argument reaches the generator's control byte,
// not mu8_AutoPlay.
BVO* BVO::po_Make(OBJ* owner, BVO* reuse, u8 autoPlay) {
  BVO* bvo = reuse != nullptr ? reuse : new BVO;
  bvo->mpo_Owner = owner;
  bvo->MakeVideo(autoPlay);
  bvo->mao_Videos.clear();
  return bvo;
}

MDF* BVO::po_GetNewInstance(OBJ* owner, MDF* reuse) { return po_Make(owner, static_cast<BVO*>(reuse), 0); }

MDF* BVO::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  BVO* copy = po_Make(owner, static_cast<BVO*>(reuse), mu8_AutoPlay);
  if (mpo_Video != nullptr && copy->mpo_Video != nullptr) {
    // The copy has its own generator, so it opens the source's key itself. The option bytes
    // follow, and Stop comes last so that the copy does not start out playing.
    copy->mpo_Video->b_Open(mpo_Video->mu32_Key);
    copy->mpo_Video->mu8_Options = mpo_Video->mu8_Options;
    copy->mpo_Video->mu8_Options2 = mpo_Video->mu8_Options2;
    copy->mpo_Video->Stop(0);
  }
  copy->mf_OffsetU = mf_OffsetU;
  copy->mf_OffsetV = mf_OffsetV;
  copy->mf_ScaleU = mf_ScaleU;
  copy->mf_ScaleV = mf_ScaleV;
  copy->mu8_FitMode = mu8_FitMode;
  copy->mu8_Viewports = mu8_Viewports;
  copy->mh_SyncObject = mh_SyncObject;
  copy->mu32_SyncRank = mu32_SyncRank;
  copy->mao_Videos = mao_Videos;
  // These two are not taken over from the source: the copy asks for background play, and its next
  // Reinit closes the video unless auto-play is set again.
  copy->mu8_NoBackground = 0;
  copy->mu8_AutoPlay = 0;
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

void BVO::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  DropVideo();
  mao_Videos.clear();
  // clear alone would keep the vector's memory, and with free at 0 the object itself lives on.
  mao_Videos.shrink_to_fit();
  MDF::Destroy(1, 0);
  // Has to stay last, since no member may be touched afterwards.
  if (free != 0) delete this;
}

// Files a request that p_Callback_LoadBVO answers. The owner travels as a 32-bit value and is
// turned back into a pointer there, so the 1 returned here does not say that the record was read.
u32 BVO::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadBVO, sys::ToU32(owner), 0);
  return 1;
}

void* BVO::p_Callback_LoadBVO(LOA_tt_Ref* ref) {
  return SCN_p_LoadRecord(ref, po_Make(sys::FromU32<OBJ>(ref->u32_Param), nullptr, 0));
}

// Reads the fields in stored order and returns the cursor behind the last one, or null on refusal.
// mpo_Video must exist already, which po_Make sees to. Fields read before a refusal keep their new
// values.
char* BVO::pc_LoadRecord(char* c, u32 key) {
  // One call covers the whole group of reads before it, so the message names the group, not the
  // exact field.
  const auto cut = [&](const char* field) {
    if (!LOA_b_ReadFailed()) return false;
    CFG_Report("[BackgroundVideO]ERR0001: background video $k%x is cut short at %s\n", key, field);
    return true;
  };
  const u32 v = mu16_Version;
  const u8* begin = reinterpret_cast<const u8*>(c);
  // The generator parses raw bytes by itself, so it needs the end of the data; the pointer it
  // returns shows how far to move the cursor.
  const u8* params = mpo_Video->pu32_LoadParams(begin, begin + SCN_u32_BytesLeft(c));
  if (params == nullptr) {
    CFG_Report("[BackgroundVideO]ERR0001: background video $k%x is cut short at its video parameters\n", key);
    return nullptr;
  }
  c += params - begin;
  mf_OffsetU = LOA_f32_Read(&c, LOA_kModeAlways);
  mf_OffsetV = LOA_f32_Read(&c, LOA_kModeAlways);
  mf_ScaleU = LOA_f32_Read(&c, LOA_kModeAlways);
  mf_ScaleV = LOA_f32_Read(&c, LOA_kModeAlways);
  mu8_FitMode = LOA_u8_Read(&c, LOA_kModeAlways);
  if (v == 0) LOA_SkipBytes(1, &c, LOA_kModeAlways);
  mu8_Viewports = LOA_u8_Read(&c, LOA_kModeAlways);
  if (v >= 1) {
    mh_SyncObject = LOA_u32_Read(&c, LOA_kModeAlways);
    mu32_SyncRank = LOA_u32_Read(&c, LOA_kModeAlways);
  }
  mu8_NoBackground = v >= 2 ? LOA_u8_Read(&c, LOA_kModeAlways) : 0;
  if (cut("its picture fit, viewports or sync object")) return nullptr;
  mao_Videos.clear();
  if (v >= 3) {
    const u32 count = LOA_u32_Read(&c, LOA_kModeAlways);
    if (cut("its video count")) return nullptr;
    // Multiplied in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32 bits, pass this
    // test and ask resize for over a billion entries. The test has to stand before the resize.
    if (static_cast<u64>(count) * 4 > SCN_u32_BytesLeft(c)) {
      CFG_Report("[BackgroundVideO]ERR0002: background video $k%x: video count %u does not fit in what is left\n", key,
                 count);
      return nullptr;
    }
    mao_Videos.resize(count);
    for (u32& k : mao_Videos) k = LOA_u32_Read(&c, LOA_kModeAlways);
  } else if (mpo_Video->mu32_Key != 0) {
    // Gives older records a list of one, so that index 0 works for them in b_Run as well.
    mao_Videos.push_back(mpo_Video->mu32_Key);
  }
  // Has to follow the copy into the list. With the key at 0, a listed key differs from it, which
  // is what makes b_Run and Reinit open the video.
  mpo_Video->mu32_Key = 0;
  mu8_AutoPlay = v >= 4 ? LOA_u8_Read(&c, LOA_kModeAlways) : 0;
  if (cut("its video keys or auto-play")) return nullptr;
  return c;
}

void BVO::AfterLoading() {
  if (mpo_Video != nullptr) mpo_Video->b_Open(0);
  if (mpo_Texture != nullptr && K3D_gpo_Display != nullptr) K3D_gpo_Display->o_GetTextureList().AddTex(mpo_Texture);
}

void BVO::Reinit() {
  if (mpo_Video != nullptr) {
    if (mu8_AutoPlay != 0) {
      // A loaded modifier was made without auto-play, so the value from its record first reaches
      // the generator here. The other branch takes the bit away again.
      mpo_Video->mu8_Options |= kControlAutoPlay;
      if (!mao_Videos.empty()) {
        // A video that is already current is not opened again, but Play is called in both cases.
        if (mpo_Video->mu32_Key != mao_Videos[0]) mpo_Video->b_Open(mao_Videos[0]);
        mpo_Video->Play();
      }
    } else {
      mpo_Video->b_Open(0);
      mpo_Video->mu8_Options &= static_cast<u8>(~kControlAutoPlay);
    }
  }
  MDF::Reinit();
  if (mpo_Video != nullptr) mpo_Video->UpdateIfBound();
}

u32 BVO::b_Run(i32 index) {
  if (mpo_Video == nullptr) return 0;
  // The sign is tested first, so the cast never turns -1 into a huge index.
  if (index < 0 || static_cast<u32>(index) >= mao_Videos.size()) {
    CFG_Report("[BackgroundVideO]ERR0005: Invalid Bink Index: %i\n", index);
    return 0;
  }
  const u32 key = mao_Videos[static_cast<u32>(index)];
  // An empty entry is refused without a report, unlike a bad index.
  if (key == 0) return 0;
  if (key != mpo_Video->mu32_Key) {
    mpo_Video->b_Open(key);
    // The texture now belongs to another video, so the display is asked to reload it; a rerun of
    // the same key skips this.
    if (K3D_gpo_Display != nullptr) K3D_gpo_Display->TexReload(mpo_Texture, ViD_gpo_Project);
  }
  mpo_Video->ForcePlay();
  return 1;
}

// The chosen event modifier's tracks jump to the video's time, once per
// video frame for all background videos together, while its first track
// runs.
void BVO::Sync() {
  if (mh_SyncObject == 0) return;
  // The key is looked up on each call and no pointer is kept, so an object that cannot be found
  // just ends the synchronisation for this call.
  auto* object = static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(mh_SyncObject, 0));
  if (object == nullptr) return;
  auto* events = static_cast<EVE*>(object->po_ModifierGetByType(EVE::kEngineType, mu32_SyncRank));
  if (events == nullptr || events->mpst_ListTracks == nullptr) return;
  EVE_tt_ListParams& params = events->mst_Params;
  if (params.u32_Count == 0 || params.pst_Params == nullptr ||
      (params.pst_Params[0].u16_Flags & EVE_kParamRunning) == 0)
    return;
  // Relies on the caller for a non-null mpo_Video; ApplyAlways tests it first.
  const u32 frame = mpo_Video->u32_GetFrameNum();
  // Tests for a different number, not a higher one, so a video that jumps back still moves the
  // tracks.
  if (frame == su32_LastSyncFrame) return;
  su32_LastSyncFrame = frame;
  const f32 time = mpo_Video->f32_GetTime();
  for (u32 t = 0; t < params.u32_Count; ++t) EVE::SetCurTimeTrackTrl(events->mpst_ListTracks, &params, t, time, 1, 0);
}

void BVO::ApplyAlways() {
  K3D_S* display = K3D_gpo_Display;
  // Without a display this test passes, so fitting and synchronising still go on; the hand-over
  // further down is what gets skipped.
  if (display != nullptr && display->u32_GetRenderMode() != K3D_kRenderModeViewport) return;
  if (mpo_Video != nullptr && mpo_Video->mh_Bink != nullptr && mpo_Video->mu32_Key != 0 &&
      (mpo_Video->mu8_State & K3D_kVideoState_Playing) != 0) {
    const f32 scale[2] = {mf_ScaleU, mf_ScaleV};
    const f32 offset[2] = {mf_OffsetU, mf_OffsetV};
    mpo_Video->ComputeAspectUV(mu8_FitMode, scale, offset);
    Sync();
  }
  if (display == nullptr) return;
  // Handed over even when the video is null or not playing, so the display follows this modifier's
  // present state.
  display->BVO_SetBgVideO(mpo_Video);
  display->BVO_SetViewports(mu8_Viewports);
  // The stored flag is the opposite of what the display takes: 0 here asks for background play.
  display->BVO_SetPlayOnBackground(mu8_NoBackground == 0 ? 1u : 0u);
}

// Playing alone gives 1. Playing and paused gives 0, unless the 0x08 bit is set as well, which
// gives 1.
i32 BVO_IsRunning_C(BVO* bvo) {
  const K3D_texpro_bink* v = bvo->mpo_Video;
  if (v == nullptr || (v->mu8_State & K3D_kVideoState_Playing) == 0) return 0;
  return (v->mu8_State & K3D_kVideoState_Paused) == 0 || (v->mu8_State & kBvoStateRunsPaused) != 0 ? 1 : 0;
}
i32 BVO_Run_C(BVO* bvo, i32 index) { return static_cast<i32>(bvo->b_Run(index)); }
i32 BVO_Pause_C(BVO* bvo) { return bvo->mpo_Video != nullptr ? static_cast<i32>(bvo->mpo_Video->Pause()) : 0; }
// Despite its name, the argument is passed on to Stop.
i32 BVO_Stop_C(BVO* bvo, i32 unused) {
  return bvo->mpo_Video != nullptr ? static_cast<i32>(bvo->mpo_Video->Stop(static_cast<u32>(unused))) : 0;
}
i32 BVO_NoOp_C(BVO*, i32) { return 0; }
i32 BVO_ZeroGet_C(BVO*) { return 0; }
// Returns the masked state bit, not a plain 1, so callers should test for nonzero.
i32 BVO_IsPaused_C(BVO* bvo) {
  return bvo->mpo_Video != nullptr ? static_cast<i32>(bvo->mpo_Video->mu8_State & K3D_kVideoState_Paused) : 0;
}
f32 BVO_CursorGet_C(BVO* bvo) { return bvo->mpo_Video != nullptr ? bvo->mpo_Video->f32_GetProgress() : 0.0f; }
f32 BVO_LengthGet_C(BVO* bvo) { return bvo->mpo_Video != nullptr ? bvo->mpo_Video->f32_GetLength() : 0.0f; }
// Frame 0 and a missing generator give the same answer.
i32 BVO_FrameGet_C(BVO* bvo) {
  return bvo->mpo_Video != nullptr ? static_cast<i32>(bvo->mpo_Video->u32_GetFrameNum()) : 0;
}
void BVO_Resume_C(BVO* bvo) {
  if (bvo->mpo_Video != nullptr) bvo->mpo_Video->PlayOrResume();
}

namespace {
// clang-format off
const SCR_tt_NodeRow kBackgroundVideoRows[] = {
    SCR_NATIVE(1,  BVO::kEngineType, Mdf, BVO_IsRunning_C, I32),
    SCR_NATIVE(2,  BVO::kEngineType, Mdf, BVO_Run_C,       I32, I32),
    SCR_NATIVE(3,  BVO::kEngineType, Mdf, BVO_Pause_C,     I32),
    SCR_NATIVE(4,  BVO::kEngineType, Mdf, BVO_Stop_C,      I32, I32),
    SCR_NATIVE(5,  BVO::kEngineType, Mdf, BVO_NoOp_C,      I32, I32),
    SCR_NATIVE(6,  BVO::kEngineType, Mdf, BVO_ZeroGet_C,   I32),
    SCR_NATIVE(7,  BVO::kEngineType, Mdf, BVO_IsPaused_C,  I32),
    SCR_NATIVE(8,  BVO::kEngineType, Mdf, BVO_CursorGet_C, F32),
    SCR_NATIVE(9,  BVO::kEngineType, Mdf, BVO_LengthGet_C, F32),
    SCR_NATIVE(10, BVO::kEngineType, Mdf, BVO_FrameGet_C,  I32),
    SCR_NATIVE(11, BVO::kEngineType, Mdf, BVO_Resume_C,    None),
};
// clang-format on
}  // namespace

// The rows pair ids 1 to 11 with the natives above; the two that just return 0 keep ids 5 and 6
// answered.
void BVO::RegisterScript() {
  SCR_RegisterRows(kBackgroundVideoRows, static_cast<u32>(std::size(kBackgroundVideoRows)));
}
