/*
 * Plays a bigfile video by letting the library decode into lockable plane textures and drawing the
 * finished planes with a shader. Opening looks up the current key, opens the file that holds the
 * entry and creates the planes the library asks for. From then on DecodeStep collects a finished
 * decode, copies it to the display planes and starts the next one, while ConvertFrame draws those
 * display planes. The decode planes must be locked and registered whenever a decode is started,
 * and unlocked before they are copied. Stop undoes all of this and can be called with no video
 * open.
 */
#include "visual/materials/k3d_texpro_bink.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"

namespace {

constexpr u32 kBinkOpenFlags = 0x900400;
constexpr u32 kPlaneFormatL8 = 18;
constexpr u32 kDecodeTextureFlags = 26;
constexpr u32 kDisplayTextureFlags = 22;
constexpr i32 kStepWaitMs = 1000;
constexpr i32 kBinkForever = -1;

u32 g_BinkSystemStarted = 0;

void* BinkArenaAlloc(u32 bytes) { return MEM_gpo_Main->p_Alloc(bytes); }
void BinkArenaFree(void* block) { MEM_gpo_Main->Free(block); }

u32 u32_ReadBinkWord(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Y and A planes at the video's size, Cr and Cb at the chroma size.
bool b_IsChroma(u32 plane) { return plane == 1 || plane == 2; }

K3D_texture* po_MakePlaneTexture(u32 width, u32 height, u32 flags) {
  GRD_BaseTexture* device = GRD_po_CreateTexture(width, height, kPlaneFormatL8, 1, flags);
  if (device == nullptr) return nullptr;
  auto* texture = new K3D_texture;
  texture->SetBind(device);
  return texture;
}

// The device pointer is read before Unbind so that it can still be released afterwards. The
// caller's pointer ends up null, which makes a second call do nothing.
void DestroyPlaneTexture(K3D_texture*& texture) {
  if (texture == nullptr) return;
  if (texture->mb_Locked) texture->Unlock();
  texture->mb_Locked = 0;
  GRD_BaseTexture* device = texture->mpo_DeviceTexture;
  texture->Unbind();
  if (device != nullptr) device->Release();
  delete texture;
  texture = nullptr;
}

}  // namespace

std::string K3D_BinkErrorText(const char* error, u32 key) {
  char text[512];
  std::snprintf(text, sizeof text, "[Bink]ERR0001: Error : %s [0x%0x]\n", error, key);
  return text;
}

K3D_texpro_bink::~K3D_texpro_bink() { Stop(0); }

K3D_texpro* K3D_texpro_bink::po_Create(BIG* bigfile, K3D_texture* texture) {
  auto* generator = new K3D_texpro_bink;
  generator->Init(bigfile, texture);
  return generator;
}

const u8* K3D_texpro_bink::pu32_LoadParams(const u8* cursor, const u8* end) {
  if (cursor == nullptr || end < cursor || end - cursor < 8) return nullptr;
  const u32 w = u32_ReadBinkWord(cursor);
  mu8_Options = cursor[4];
  mu8_Options2 = cursor[5];
  cursor += 8;
  u32 count = 1;
  if (w != 0) {
    if (end - cursor < 1) return nullptr;
    count = *cursor++;
  }
  // The whole key list is checked against the end before the first key is stored, so a block cut
  // short adds no keys.
  if (static_cast<size_t>(end - cursor) < static_cast<size_t>(count) * 4) return nullptr;
  for (u32 i = 0; i < count; ++i, cursor += 4) mau32_Keys.push_back(u32_ReadBinkWord(cursor));
  // Keys are appended to those of earlier calls, so the current key is the first one of this
  // block: with 2 keys already held and 3 read, the size is 5 and index 5 - 3 = 2 is taken. A
  // count of 0 gives key 0, with which Play does nothing.
  mu32_Key = count != 0 ? mau32_Keys[mau32_Keys.size() - count] : 0u;
  return cursor;
}

void K3D_texpro_bink::StartSystem() {
  if (g_BinkSystemStarted) return;
  g_BinkSystemStarted = 1;
  // The memory hooks go in before the threads start, so that what the library allocates from here
  // on comes from the main arena. Without an arena the library keeps its own allocator.
  if (MEM_gpo_Main != nullptr) BinkSetMemory(&BinkArenaAlloc, &BinkArenaFree);
  BinkStartAsyncThread(0, nullptr);
  BinkStartAsyncThread(1, nullptr);
  BinkSetSoundSystem(&BinkOpenDirectSound, nullptr);
}

void K3D_texpro_bink::StopSystem() {
  if (!g_BinkSystemStarted) return;
  g_BinkSystemStarted = 0;
  // Both threads are asked to stop before either is waited for, so they wind down side by side.
  for (u32 t = 0; t < 2; ++t) BinkRequestStopAsyncThread(t);
  for (u32 t = 0; t < 2; ++t) BinkWaitStopAsyncThread(t);
}

bool K3D_texpro_bink::b_OpenVideo(std::string* error) {
  const u32 track[2] = {0, 100};
  // The track selection applies to videos opened after it, so it has to precede BinkOpen.
  BinkSetSoundTrack(2, track);
  BIG* big = po_GetBig();
  auto* p4 = dynamic_cast<BIG_S_P4*>(big);
  BIG_tt_DynAccess access;
  if (p4 == nullptr || !p4->b_OpenDynAccess(&access, mu32_Key, 0)) {
    *error = "the key is not in the bigfile";
    return false;
  }
  // Position, size and flags are copied out because the access is closed before the file is
  // opened. A shadow index of 0 or more means that the data lies in that shadow bigfile, so its
  // path is the one to open.
  const i64 position = access.i64_DataPos.Get();
  const u32 bytes = access.u32_RealSize;
  const u32 chunked = access.u32_Flags & BIG_kFlagChunked;
  BIG_S_P4* holder = access.i32_ShadowIndex >= 0 ? p4->p_GetShadow(static_cast<u32>(access.i32_ShadowIndex)) : p4;
  p4->CloseDynAccess(&access);
  // The library reads the stored bytes straight from the file, with no bigfile code in between to
  // unpack them, so a chunked entry is refused.
  if (chunked != 0 || holder == nullptr) {
    *error = chunked != 0 ? "the entry is stored compressed" : "the shadow bigfile is not open";
    return false;
  }
  // The video gets a file handle of its own, placed at the entry's first byte. The handle must
  // stay open as long as mh_Bink does, since frames are read from it during playback.
  mh_File = sys::h_OpenFile(holder->pz_GetPath(), sys::kFileRead, sys::kFileOpenExisting, 0);
  if (mh_File == sys::kInvalidFileHandle || !sys::b_SeekFile(mh_File, position, sys::kSeekBegin, nullptr)) {
    *error = "the bigfile cannot be opened";
  } else if ((mh_Bink = BinkOpen(mh_File, kBinkOpenFlags, bytes)) == nullptr) {
    *error = BinkGetError();
    CFG_Report("Unable to open bink file:%s\n", error->c_str());
  }
  // The failures of opening, seeking and BinkOpen all meet here. Stop closes the file only when
  // mh_Bink is set, so the handle has to be closed and reset at this point.
  if (mh_Bink == nullptr) {
    if (mh_File != sys::kInvalidFileHandle) sys::CloseFile(mh_File);
    mh_File = sys::kInvalidFileHandle;
    return false;
  }
  // The library first describes the buffers it wants; the textures are made from those sizes and
  // flags, and only then is the description registered. LockDecodeTextures later fills in the real
  // addresses and registers it again.
  BinkGetFrameBuffersInfo(mh_Bink, &mt_FrameBuffers);
  CreatePlaneTextures();
  BinkRegisterFrameBuffers(mh_Bink, &mt_FrameBuffers);
  return true;
}

void K3D_texpro_bink::CreatePlaneTextures() {
  const BinkFrameBuffers& d = mt_FrameBuffers;
  for (u32 plane = 0; plane < 4; ++plane) {
    const u32 w = b_IsChroma(plane) ? d.u32_cRcBBufferWidth : d.u32_YABufferWidth;
    const u32 h = b_IsChroma(plane) ? d.u32_cRcBBufferHeight : d.u32_YABufferHeight;
    // A plane the library does not ask for keeps a null texture, and the other methods skip it.
    // The display planes need a single set and follow the flags of frame 0.
    for (u32 set = 0; set < d.u32_TotalFrames && set < 2; ++set)
      if (d.at_Frames[set].at_Planes[plane].u32_Allocate != 0)
        mapo_Decode[set][plane] = po_MakePlaneTexture(w, h, kDecodeTextureFlags);
    if (d.at_Frames[0].at_Planes[plane].u32_Allocate != 0)
      mapo_Display[plane] = po_MakePlaneTexture(w, h, kDisplayTextureFlags);
  }
}

void K3D_texpro_bink::DestroyPlaneTextures() {
  for (auto& set : mapo_Decode)
    for (K3D_texture*& t : set) DestroyPlaneTexture(t);
  for (K3D_texture*& t : mapo_Display) DestroyPlaneTexture(t);
}

void K3D_texpro_bink::LockDecodeTextures(u32 normal) {
  for (u32 set = 0; set < 2; ++set)
    for (u32 plane = 0; plane < 4; ++plane) {
      BinkPlane& p = mt_FrameBuffers.at_Frames[set].at_Planes[plane];
      K3D_texture* t = mapo_Decode[set][plane];
      // Pointer and pitch are cleared first, so a plane with no texture or a failed lock is
      // registered as null and not with the address of an earlier lock.
      p.p_Buffer = nullptr;
      p.u32_Pitch = 0;
      if (t == nullptr) continue;
      // A decode (write) lock for the set being decoded, a plain one else.
      const u32 write = normal != 0 && set == mt_FrameBuffers.u32_FrameNum ? 1u : 0u;
      void* bits = nullptr;
      u32 pitch = 0;
      if (t->b_Lock(&bits, &pitch, 0, write | 1u, 0)) {
        t->mb_Locked = 1;  // the plane texture's own lock mark
        p.p_Buffer = bits;
        p.u32_Pitch = pitch;
      }
    }
  // A new lock may return other addresses than the last one, so the library must be told again
  // before it decodes.
  BinkRegisterFrameBuffers(mh_Bink, &mt_FrameBuffers);
}

void K3D_texpro_bink::UnlockDecodeTextures() {
  for (auto& set : mapo_Decode)
    for (K3D_texture* t : set)
      if (t != nullptr && t->mb_Locked) {
        t->Unlock();
        t->mb_Locked = 0;
      }
}

// Must run after UnlockDecodeTextures, since the source planes cannot be copied while they are
// locked. A plane missing on either side is skipped.
void K3D_texpro_bink::CopyToDisplay() {
  const u32 set = mt_FrameBuffers.u32_FrameNum % 2;
  gfx::Device* device = GRD_po_GetDevice();
  for (u32 plane = 0; plane < 4; ++plane) {
    K3D_texture* source = mapo_Decode[set][plane];
    K3D_texture* target = mapo_Display[plane];
    if (source == nullptr || target == nullptr || device == nullptr) continue;
    device->UpdateTexture(source->mpo_DeviceTexture->po_GetDeviceTexture(),
                          target->mpo_DeviceTexture->po_GetDeviceTexture());
  }
}

void K3D_texpro_bink::DecodeNow() {
  LockDecodeTextures(1);
  // The wait is made only when the asynchronous decode was started; if it was not, the planes are
  // unlocked straight away.
  if (BinkDoFrameAsync(mh_Bink, 0, 1) != 0 && BinkDoFrameAsyncWait(mh_Bink, kBinkForever) == 0) {
    // Bounded "forever": the decode is still running into the buffers;
    // they stay locked until a later wait collects it.
    CFG_Report("%s", K3D_BinkErrorText("decode timed out", mu32_Key).c_str());
    return;
  }
  UnlockDecodeTextures();
}

u32 K3D_texpro_bink::b_Open(u32 key) {
  // A different key closes the running video first, and key 0 therefore just closes it. Asking for
  // the key already set returns 1 without opening anything, even when no video is open; Play opens
  // it in that case.
  if (key != mu32_Key && mh_Bink != nullptr) Stop(0);
  if (key == 0 || key == mu32_Key) {
    mu32_Key = key;
    return 1;
  }
  // The key is stored before the open because b_OpenVideo reads it from the member.
  mu32_Key = key;
  StartSystem();
  std::string error;
  if (!b_OpenVideo(&error)) {
    CFG_Report("%s", K3D_BinkErrorText(error.c_str(), key).c_str());
    return 0;
  }
  return 1;
}

void K3D_texpro_bink::Play() {
  if (mu32_Key == 0) return;
  if ((mu8_State & K3D_kVideoState_Playing) == 0 && mh_Bink == nullptr) {
    StartSystem();
    std::string error;
    if (!b_OpenVideo(&error)) {
      CFG_Report("%s", K3D_BinkErrorText(error.c_str(), mu32_Key).c_str());
      return;
    }
  }
  // Still needed after the block above, which is skipped when the playing bit is set while no
  // video is open.
  if (mh_Bink == nullptr) return;
  mu32_FrameRateNum = mh_Bink->u32_FrameRate;
  mu32_FrameRateDiv = mh_Bink->u32_FrameRateDiv;
  mf32_FrameRate = static_cast<f32>(mu32_FrameRateNum) / static_cast<f32>(mu32_FrameRateDiv);
  // The planes are locked before the decode starts because the library writes into the registered
  // addresses from its own threads.
  LockDecodeTextures(1);
  BinkDoFrameAsync(mh_Bink, 0, 1);
  K3D_texpro_video::Play();
}

u32 K3D_texpro_bink::Stop(u32 arg) {
  if (mh_Bink != nullptr) {
    // The order matters: a pending decode writes into the plane textures and reads from the file,
    // so the video is closed first, and the planes and the file go after it.
    BinkClose(mh_Bink);  // waits for a pending decode
    mh_Bink = nullptr;
    DestroyPlaneTextures();
    sys::CloseFile(mh_File);
    mh_File = sys::kInvalidFileHandle;
  }
  return K3D_texpro_video::Stop(arg);
}

void K3D_texpro_bink::SetFrameRate(u32 numerator, u32 divisor) {
  if (mh_Bink == nullptr || divisor == 0) return;
  const f64 reported = static_cast<f64>(mh_Bink->u32_FrameRate) / mh_Bink->u32_FrameRateDiv;
  // Rates are compared as quotients, so different fractions can count as equal: 30000/1001 is
  // 29.97003 and 2997/100 is 29.97, a difference of 0.00003 that is ignored. Against 30/1 the
  // difference is about 0.03 and the video is reopened.
  if (std::fabs(reported - static_cast<f64>(numerator) / divisor) < 0.0001) return;
  BinkRealtime realtime;
  // The frame number and the state are taken before Stop, because the handle is gone afterwards.
  BinkGetRealtime(mh_Bink, &realtime, 0);
  const u8 state = mu8_State;
  Stop(0);
  // The library applies this rate to videos opened later, so it is set between closing and
  // reopening.
  BinkSetFrameRate(numerator, divisor);
  StartSystem();
  std::string error;
  if (!b_OpenVideo(&error)) {
    CFG_Report("%s", K3D_BinkErrorText(error.c_str(), mu32_Key).c_str());
    return;
  }
  mu32_FrameRateNum = mh_Bink->u32_FrameRate;
  mu32_FrameRateDiv = mh_Bink->u32_FrameRateDiv;
  mf32_FrameRate = static_cast<f32>(mu32_FrameRateNum) / static_cast<f32>(mu32_FrameRateDiv);
  mu8_State = state;
  if (mu8_State & K3D_kVideoState_Paused) BinkPause(mh_Bink, 1);
  if (mu8_State & K3D_kVideoState_Playing) {
    LockDecodeTextures(1);
    BinkDoFrameAsync(mh_Bink, 0, 1);
  }
  // Comes after the state is restored, since GotoFrame does not seek unless the playing bit is
  // set.
  GotoFrame(static_cast<i32>(realtime.u32_FrameNum));
}

void K3D_texpro_bink::GotoFrame(i32 frame) {
  if ((mu8_State & K3D_kVideoState_Playing) == 0 || mh_Bink == nullptr) {
    mu32_Converted = 0;
    return;
  }
  const i64 count = mh_Bink->u32_Frames;
  // An empty video would make the remainder below divide by zero. Frames count from 1 and wrap
  // both ways: with 100 frames, 101 gives 100 % 100 + 1 = 1, and -5 gives (-6 + 100) % 100 + 1 =
  // 95.
  if (count == 0) return;
  // (f - 1) mod count + 1 with a non-negative remainder: 0 -> count.
  const i64 target = ((static_cast<i64>(frame) - 1) % count + count) % count + 1;
  if (target == mh_Bink->u32_FrameNum) return;
  const bool paused = (mu8_State & K3D_kVideoState_Paused) != 0;
  // The pause is lifted for the seek and put back on both ways out below.
  if (paused) BinkPause(mh_Bink, 0);
  // The decode in progress must end before its planes are unlocked. On a timeout they stay locked,
  // because the library may still be writing to them.
  if (BinkDoFrameAsyncWait(mh_Bink, kBinkForever) == 0) {
    CFG_Report("%s", K3D_BinkErrorText("decode timed out", mu32_Key).c_str());
    if (paused) BinkPause(mh_Bink, 1);
    return;
  }
  UnlockDecodeTextures();
  LockDecodeTextures(1);
  BinkGoto(mh_Bink, static_cast<u32>(target), 0);
  UnlockDecodeTextures();
  // The frame gone to is shown even while paused (the step does not run).
  CopyToDisplay();
  LockDecodeTextures(0);
  BinkDoFrameAsync(mh_Bink, 0, 1);
  if (paused) {
    BinkPause(mh_Bink, 1);
    // DecodeStep also clears this mark, but it returns early while paused, so it has to be cleared
    // here.
    mu32_Converted = 0;
  }
}

void K3D_texpro_bink::DecodeStep() {
  if (mh_Bink == nullptr || (mu8_State & K3D_kVideoState_Paused) != 0) return;
  // BinkWait returns 0 once the next frame is due. Until then only the end check at the bottom
  // runs.
  if (BinkWait(mh_Bink) == 0) {
    if (BinkDoFrameAsyncWait(mh_Bink, kStepWaitMs) == 0) return;  // retried at the next update
    UnlockDecodeTextures();
    CopyToDisplay();
    // When playback is late, the frames in between are still decoded, because later frames build
    // on them, but they are not copied to the display planes.
    while (BinkShouldSkip(mh_Bink)) {
      BinkNextFrame(mh_Bink);
      DecodeNow();
    }
    mu32_Converted = 0;
    // The video moves on only when its current frame has been decoded and is not the last. At
    // frame 100 of 100 no new decode starts, and the test below sets the end bit.
    if (mh_Bink->u32_LastFrameNum == mh_Bink->u32_FrameNum && mh_Bink->u32_LastFrameNum < mh_Bink->u32_Frames) {
      BinkNextFrame(mh_Bink);
      LockDecodeTextures(1);
      BinkDoFrameAsync(mh_Bink, 0, 1);
    }
  }
  if (mh_Bink->u32_LastFrameNum == mh_Bink->u32_Frames) mu8_State |= K3D_kVideoState_End;
}

void K3D_texpro_bink::ConvertFrame() {
  if (mh_Bink == nullptr || mh_Bink->u32_LastFrameNum == 0xFFFFFFFFu) return;
  ++mu32_Conversions;
  K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  if (display == nullptr || GRD_gpo_Driver == nullptr) return;
  // The background option draws with the stored texture coordinates into whatever target is
  // current. Otherwise the quad is drawn into the owner texture, between a begin and an end that
  // must stay paired.
  if (mu8_Options & K3D_kVideoOption_Background) {
    Draw(mf32_U0, mf32_V0, mf32_U1, mf32_V1);
    return;
  }
  K3D_texture* owner = po_GetTexture();
  if (owner == nullptr || owner->mpo_DeviceTexture == nullptr) return;
  if (display->b_BeginTextureTarget(owner) == 0) return;
  Draw(0.0f, 0.0f, 1.0f, 1.0f);
  display->EndTextureTarget();
}

// Uses the display and the driver unchecked; ConvertFrame, its caller, has tested both.
void K3D_texpro_bink::Draw(f32 u0, f32 v0, f32 u1, f32 v1) {
  K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  GRD_Driver* driver = GRD_gpo_Driver;
  const GRD_FX_HANDLE effect("core/Bink.fx");
  if (!effect.b_IsValid()) return;
  const bool alpha = mapo_Display[3] != nullptr;
  const GRD_TECH_HANDLE tech(effect, alpha ? "tech_YCrCbToRGBA" : "tech_YCrCbToRGBNoPixelAlpha");
  if (!tech.b_IsValid()) return;
  display->ResetQuadStates(0, 0, 0);
  driver->SetTechnique(effect, tech, 0, 0);
  for (u32 plane = 0; plane < 4; ++plane)
    if (mapo_Display[plane] != nullptr) display->SetTexture(plane, mapo_Display[plane], 0);
  // The ratio of the luma height to twice the chroma height: 480 and 240 give 480 / 480 = 1. It
  // differs from 1 when the chroma buffer is not exactly half as high, for instance 480 and 256
  // give 0.9375.
  const f32 c0[4] = {static_cast<f32>(mt_FrameBuffers.u32_YABufferHeight) /
                         (2.0f * static_cast<f32>(mt_FrameBuffers.u32_cRcBBufferHeight)),
                     0.0f, 0.0f, 0.0f};
  driver->SetPixelShaderConstantF(0, c0, 1);
  display->DrawScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, u0, v0, u1, v1, 0.5f);
  // The slots are emptied so that no plane texture stays set on the driver after the quad, as Stop
  // may destroy them at any later point.
  for (u32 plane = 0; plane < 4; ++plane) driver->SetTexture(plane, nullptr);
}
