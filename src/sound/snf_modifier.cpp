// The sound-area modifier SNF: its life cycle, its stored record, and the
// per-frame evaluation that makes the ambience follow the listener (the
// listener's place on each face, the switches between areas and binds, the
// area sounds and their volumes, cut-offs, speaker levels and positions).
//
// Stored record, after the common modifier header (little-endian, read
// mode 2):
//   u32 version, only when the header's data version is 0 (otherwise that
//     version is the record's);
//   the zone set (sound/zon_zone.h);
//   u32 listener (position source: -1 none, 0-3 main actor, 100-199
//     microphone slot, 200 and above an object key);
//   u32 face 0 table key (0 none);
//   u32 face 1 table key (version >= 2);
//   f32 height offset (version >= 1);
//   bind orders (version >= 3): face 0, then face 1, one u32 bind index per
//     bind of the face;
//   u32 SNF flags (version >= 4).
// The loader refuses data cut short and bind orders whose indices name no
// bind or name one twice.

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/stored/math_curves.h"
#include "platform/sys/address32.h"
#include "sound/slib_files.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/snf_modifier.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

// Blends up to two area sounds on each face of a zone mesh as the listener crosses a bind. Apply
// keeps a fixed order: UpdateListener sets the local point, b_LocateListener sets each face's
// state and UID, SwitchFace turns a change into areas and sounds, and UpdateFace derives the
// values and hands them to the instances. The steps share mat_Faces and mu32_CurrentFace, which
// must name the right face before a bind shape method runs. Instances can end on their own, so
// SNF_SoundEnded clears the pointers to them, and ReleaseAll detaches that callback before the
// modifier goes.
void (*SNF_gpfn_RegisterScript)() = nullptr;

namespace {
namespace snfmod {

constexpr u8 kMode = LOA_kModeAlways;
constexpr u32 kSourceNone = 0xFFFFFFFFu;
constexpr u32 kSourceMicrophone = 100;
// Values from here up are object keys in the stored record. AfterLoading replaces them with the
// resolved 32-bit object address, which is the form b_Source expects.
constexpr u32 kSourceObject = 200;
// Creation flags of the area sounds: the start waits for the next frame.
constexpr u32 kCreateFlags = SLib_kCreateDeferStart;
// In hundredths of a decibel, so this is -100 dB. It is added to a sound's volume rather than
// assigned.
constexpr i32 kSilence = -10000;

// The position and world matrix of a position source; 0 when it gives no
// position.
u32 b_Source(u32 source, MTH_tt_Vector3* position, MTH_tt_Matrix44* matrix) {
  // The none value has to be tested first: as an unsigned number it is above 200 and would
  // otherwise be taken for an object address.
  if (source == kSourceNone) return 0;
  OBJ* object = nullptr;
  if (source < 4) {
    object = SLib_gpfn_MainActor != nullptr ? SLib_gpfn_MainActor(static_cast<i32>(source)) : nullptr;
  } else if (source < kSourceMicrophone) {
    // Values 4 to 99 name no source, so they count as no position.
    return 0;
  } else if (source < kSourceObject) {
    SLib_mix* mix = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Mix : nullptr;
    if (mix == nullptr) return 0;
    const MTH_tt_Vector3* at = mix->pt_GetMicrophonePosition(source - kSourceMicrophone);
    if (at == nullptr) return 0;
    *position = *at;
    // A microphone can have a position without a matrix. The caller's matrix then stays as it was,
    // which is why UpdateListener sets it to identity before the call.
    if (const MTH_tt_TrMatrix* m = mix->pt_GetMicrophoneMatrix(source - kSourceMicrophone)) *matrix = m->t_Rotation;
    return 1;
  } else {
    object = sys::FromU32<OBJ>(source);
  }
  if (object == nullptr) return 0;
  const MTH_tt_TrMatrix* m = object->pt_GetMatrix(0, 1);
  *matrix = m->t_Rotation;
  *position = m->t_Translation;
  return 1;
}

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The cast cuts toward zero. Callers that want rounding add 0.5 first, so 300.4 becomes 300.9 and
// gives 300, while 300.6 gives 301.
i32 Truncate(f32 v) { return static_cast<i32>(v); }

// Brings an angle into 0 to 360 with both ends allowed: 450 becomes 90, -90 becomes 270, and 360
// stays 360. The default shape in Level gives the same result at 0 and 360, so the doubled end
// makes no jump.
f32 Wrap360(f32 a) {
  while (a > 360.0f) a -= 360.0f;
  while (a < 0.0f) a += 360.0f;
  return a;
}

// L(b) of the speaker levels: the level curve at b, or the default shape.
i32 Level(const MTH_tt_Curve* curve, f32 b) {
  // Without a curve the level is about -10000 up to 90 degrees, climbs to 0 at 180, holds 0 until
  // 270 and falls back to about -10000 at 360. At 135 and at 315 degrees it is about -5000,
  // halfway along each slope.
  b = Wrap360(b);
  if (curve != nullptr) return Truncate(MTH_f32_CurveGetValue(curve, b) * 100.0f + 0.5f);
  f32 v;
  if (b < 90.0f)
    v = -10000.0f;
  else if (b < 180.0f)
    v = (b - 90.0f) * 10000.0f / 90.0f - 10000.0f;
  else if (b < 270.0f)
    v = 0.0f;
  else
    v = (270.0f - b) * 10000.0f / 90.0f;
  return Truncate(v + 0.5f);
}

// Applies one face sound's volume, speaker levels, position and cut-off.
void ApplySound(SLib_instance* sound, i32 volume, i32* levels, const MTH_tt_Vector3& position, f32 height,
                u32 panned, u32 cutOffSlot, i32 cutOff) {
  if (sound == nullptr) return;
  // The volume is added to what the frame already holds, with saturation, so an earlier
  // contribution such as the -10000 of a sound just started is kept.
  sound->mi32_FrameVolume = SLib_i32_AddSaturated(sound->mi32_FrameVolume, volume);
  if (panned) {
    const u32 c = sound->mu32_Channels;
    // Speaker levels are applied to sounds with 2 to 4 channels. For another count the caller's
    // level array, which lives in the face, is set to 0 and no channel is touched; 2 and 3
    // channels use the first two levels.
    if (c < 2 || c > 4) {
      levels[0] = levels[1] = levels[2] = levels[3] = 0;
    } else if (c < 4) {
      sound->AddChannelVolume(0, levels[0] + volume);
      sound->AddChannelVolume(1, levels[1] + volume);
    } else {
      sound->AddChannelVolume(2, levels[2] + volume);
      sound->AddChannelVolume(3, levels[3] + volume);
      sound->AddChannelVolume(0, levels[0] + volume);
      sound->AddChannelVolume(1, levels[1] + volume);
    }
  } else {
    // A sound that is not panned is placed in the world at the listener's own height, so a
    // difference in height between the listener and the bind shape does not change its distance.
    const MTH_tt_Vector3 at{position.x, position.y, height};
    sound->SetPosition(&at);
  }
  if (cutOffSlot) {
    const u32 hz = static_cast<u32>(cutOff);
    // 0 means that no low-pass is set yet, so it must not take part in the minimum. Otherwise the
    // lowest request wins: 800 Hz followed by 5000 Hz stays at 800.
    sound->mu32_FrameLowPass = sound->mu32_FrameLowPass == 0 ? hz : std::min(sound->mu32_FrameLowPass, hz);
  }
}

// Clears the computed values but leaves the positions, areas, sounds and state alone. A volume of
// 0 is the unchanged level and not silence, so a sound that is still playing is heard in full
// after this.
void ResetValues(SNF_tt_Face& f) {
  f.f32_Progression = 0.0f;
  f.f32_PanAngle = 0.0f;
  f.i32_FirstVolume = f.i32_SecondVolume = 0;
  f.i32_FirstCutOff = f.i32_SecondCutOff = 0;
  for (u32 i = 0; i < 4; ++i) f.ai32_FirstLevels[i] = f.ai32_SecondLevels[i] = 0;
}

// The instances of the library whose end callback names the modifier
// forget it (a sound released with a fade outlives the modifier).
void ForgetCallbacks(SNF* snf) {
  // The library lists are searched because a fading sound is no longer held in either face
  // pointer, and its end callback would otherwise be called with a deleted modifier.
  if (SLib_gpo_Main == nullptr) return;
  SLib::InstanceList_API* lists[3] = {&SLib_gpo_Main->mo_Sounds, &SLib_gpo_Main->mo_SceneMixes,
                                      &SLib_gpo_Main->mo_Microphones};
  for (SLib::InstanceList_API* list : lists)
    for (u32 i = 0; i < list->u32_GetCount(); ++i)
      if (SLib_instance* instance = list->po_Get(i); instance != nullptr &&
                                                      instance->mpfn_EndCallback == &SNF_SoundEnded &&
                                                      instance->mp_CallbackData == snf) {
        instance->mpfn_EndCallback = nullptr;
        instance->mp_CallbackData = nullptr;
      }
}

}  // namespace snfmod
}  // namespace

// ---- Value conversions

i32 SNF_i32_Volume(const MTH_tt_Curve* curve, f32 x) {
  const i32 v = curve != nullptr ? snfmod::Truncate(MTH_f32_CurveGetValue(curve, x) * 100.0f + 0.5f)
                                 : SLib_i32_GainToLevel(x);
  // Limits the result to the range from -100 dB to +6 dB. A curve value of 3 gives 300, and one of
  // 9 gives 900, which is cut to 600.
  return std::clamp(v, -10000, 600);
}

// Without a curve the cut-off rises in a straight line over the first half and is fully open from
// 0.5 on. For x = 0.25 it is 50 + 19950 * 0.5, which gives 10025 Hz.
i32 SNF_i32_CutOff(const MTH_tt_Curve* curve, f32 x) {
  i32 v;
  if (curve != nullptr)
    v = snfmod::Truncate(MTH_f32_CurveGetValue(curve, x) + 0.5f);
  else if (x <= 0.0f)
    v = SNF_kMinCutOff;
  else if (x < 0.5f)
    v = snfmod::Truncate(static_cast<f32>(SNF_kMinCutOff) +
                         static_cast<f32>(SNF_kMaxCutOff - SNF_kMinCutOff) * 2.0f * x + 0.5f);
  else
    v = SNF_kMaxCutOff;
  return std::clamp(v, SNF_kMinCutOff, SNF_kMaxCutOff);
}

void SNF_Levels(const MTH_tt_Curve* levelCurve, f32 angle, const MTH_tt_Curve* scaleCurve, f32 x, i32* levels) {
  using namespace snfmod;
  // The four entries are a quarter turn apart in the order 0, 1, 3, 2. With the default shape and
  // an angle of 0, entries 0 and 1 come out near -10000 while entries 2 and 3 are 0.
  const f32 a = Wrap360(angle);
  i32 raw[4];
  raw[0] = Level(levelCurve, a);
  raw[1] = Level(levelCurve, a + 90.0f);
  raw[3] = Level(levelCurve, a + 180.0f);
  raw[2] = Level(levelCurve, a + 270.0f);
  // The scale sets how strongly the direction is heard. By default it is 0 up to x = 0.5, which
  // makes all four levels 0, then grows to 1: x = 0.75 gives 0.5 and halves each level.
  const f32 s = scaleCurve != nullptr ? MTH_f32_CurveGetValue(scaleCurve, x) : (x < 0.5f ? 0.0f : (x - 0.5f) * 2.0f);
  for (u32 i = 0; i < 4; ++i) levels[i] = Truncate(static_cast<f32>(raw[i]) * s + 0.5f);
}

void SNF_SoundEnded(SLib_instance* sound, void* modifier) {
  auto* snf = static_cast<SNF*>(modifier);
  if (snf == nullptr) return;
  for (SNF_tt_Face& f : snf->mat_Faces) {
    // The instance must not be used once it has ended, so both sides of both faces are compared
    // and a match is cleared. UpdateFace then passes null, which ApplySound ignores.
    if (f.po_FirstSound == sound) f.po_FirstSound = nullptr;
    if (f.po_SecondSound == sound) f.po_SecondSound = nullptr;
  }
}

// ---- Life cycle

SNF::~SNF() = default;

SNF* SNF::spo_GetNewSNFInstance(OBJ* owner, MDF* reuse) {
  // A given modifier is reused in place and gets a fresh zone set, which frees the one it held.
  // The cast relies on the caller passing a modifier of this class.
  SNF* snf = reuse != nullptr ? static_cast<SNF*>(reuse) : new SNF;
  snf->mpo_Owner = owner;
  snf->mpo_Zon.reset(new ZON_Zon(2, 0, owner, nullptr));
  return snf;
}

// Each pointer is cleared as it is released, so a second call finds no sounds, tables or orders
// left to give back.
void SNF::ReleaseAll() {
  UnregisterGlobal();
  mpo_Zon.reset();
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    SNF_tt_Face& f = mat_Faces[face];
    for (SLib_instance** sound : {&f.po_FirstSound, &f.po_SecondSound}) {
      // The instance is destroyed at once, without a fade, and only if the library still knows it.
      if (*sound != nullptr && SLib_gpo_Main != nullptr && SLib_gpo_Main->b_IsInstanceValid(*sound))
        SLib_gpo_Main->DestroyInstanceNow(*sound);
      *sound = nullptr;
    }
    if (f.pt_SoundTable != nullptr && SLib_gpo_Main != nullptr) SLib_gpo_Main->DestroyFileTable(f.pt_SoundTable);
    f.pt_SoundTable = nullptr;
    f.pu32_BindOrder = MEM_Owned<u32>();
    // These point into zone sets, and the modifier's own was freed above, so they must not be
    // followed any more.
    f.pt_FirstArea = f.pt_SecondArea = f.pt_CurrentArea = f.pt_CurrentBind = nullptr;
    UnregisterGlobalBind(face);
    mapf32_ScratchValues[face] = MEM_Owned<f32>();
    mapu32_ScratchIndices[face] = MEM_Owned<u32>();
    mau32_ScratchSize[face] = 0;
    mapt_Leaf[face] = nullptr;
  }
  // The sounds held by the faces are already gone here. This reaches the ones ReleaseSound let go
  // earlier that are still fading out.
  snfmod::ForgetCallbacks(this);
}

void SNF::Destroy(u32 free, u32 skip) {
  if (skip != 0) return;
  UnregisterGlobal();
  // A zero result ends the call with sounds, tables and zones intact. The modifier has left the
  // global registration by then, but nothing else has been torn down.
  if (LOA_b_DeleteAddress(this) == 0) return;
  ReleaseAll();
  MDF::Destroy(1, 0);
  if (free != 0) {
    // The occluder set refers to the modifier by address, so it has to leave the set before its
    // memory is freed. With free = 0 the object and its place in the set remain.
    RemoveOccluder();
    delete this;
  }
}

void SNF::Reinit() {
  MDF::Reinit();
  UnregisterGlobal();
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    UnregisterGlobalBind(face);
    mapf32_ScratchValues[face] = MEM_Owned<f32>();
    mapu32_ScratchIndices[face] = MEM_Owned<u32>();
    mau32_ScratchSize[face] = 0;
    SNF_tt_Face& f = mat_Faces[face];
    snfmod::ResetValues(f);
    f.po_FirstSound = f.po_SecondSound = nullptr;
    f.pt_FirstArea = f.pt_SecondArea = nullptr;
    f.u16_State = 0;
    // State 0 with UID 0xFFFF is the outside situation, so the next bind or area with another UID
    // counts as a change and SwitchFace picks its sounds.
    f.u16_UID = 0xFFFF;
    f.pt_CurrentArea = f.pt_CurrentBind = nullptr;
    if (f.pt_SoundTable != nullptr) SLib_FileTable_RestoreUnlessKept(f.pt_SoundTable);
  }
}

void SNF::RegisterScript() {
  if (SNF_gpfn_RegisterScript != nullptr) SNF_gpfn_RegisterScript();
}

// Copies the settings, zones, tables and bind orders. The state, current areas and playing sounds
// are not copied, so the duplicate finds its own place and starts its own sounds on its first
// Apply.
MDF* SNF::po_Duplicate(OBJ* owner, u32 flags, MDF* reuse) {
  SNF* copy = static_cast<SNF*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, flags);
  if (mpo_Zon) {
    ZON_Zon* zones = mpo_Zon->po_Duplicate(flags, owner, nullptr);
    copy->mpo_Zon.reset(zones);
  }
  copy->mu32_Listener = mu32_Listener;
  copy->mf32_HeightOffset = mf32_HeightOffset;
  copy->mu32_Flags = mu32_Flags;
  copy->mt_RayVector = mt_RayVector;
  copy->mt_RayDirection = mt_RayDirection;
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    const SNF_tt_Face& from = mat_Faces[face];
    SNF_tt_Face& to = copy->mat_Faces[face];
    to.h_TableKey = from.h_TableKey;
    to.pt_SoundTable = from.pt_SoundTable;
    // Both modifiers point to the same table, so one more reference is taken. Each of them gives
    // its own back in ReleaseAll.
    if (from.pt_SoundTable != nullptr) LOA_AddRefToAddress(from.pt_SoundTable, 1);
    const u32 binds = mpo_Zon ? mpo_Zon->mat_Faces[face].u32_BindCount : 0;
    // The order has one entry per bind, so its length comes from the zone set. A face without an
    // order is left without one, and pt_FirstBindHolding then uses the stored sequence.
    if (from.pu32_BindOrder && binds != 0) {
      to.pu32_BindOrder = MEM_Owned<u32>::Alloc(binds);
      if (to.pu32_BindOrder) std::copy(from.pu32_BindOrder.Get(), from.pu32_BindOrder.Get() + binds, to.pu32_BindOrder.Get());
    }
  }
  return copy;
}

u32 SNF::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  if (!mpo_Zon || mpo_Zon->mpo_Mesh == nullptr) return 0;
  ++mu32_RayCasts;
  // A miss must leave -1 in the record. The mesh therefore writes to local variables, which are
  // copied over after a hit.
  record->i32_Element = -1;
  record->i32_Triangle = -1;
  i32 element = -1, triangle = -1;
  const u32 hit = mpo_Zon->mpo_Mesh->b_RayCast(&mpo_Zon->mt_Matrix, origin, direction, record, &element, &triangle,
                                               &record->i32_CachedElement, &record->i32_CachedTriangle, nullptr,
                                               nullptr);
  if (hit) {
    record->i32_Element = element;
    record->i32_Triangle = triangle;
  }
  return hit;
}

u32 SNF::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, &SNF::p_Callback_LoadSNF, sys::ToU32(owner), 0);
  return 1;
}

void SNF::AfterLoading() {
  if (mpo_Zon) mpo_Zon->AfterLoading();
  // Main actor numbers and microphone slots are used as they are and need no resolving. An object
  // key that cannot be resolved turns into no source, and the listener then falls back to the
  // origin.
  if (mu32_Listener >= snfmod::kSourceObject && mu32_Listener != snfmod::kSourceNone) {
    u32 slot = mu32_Listener;
    if (ViD_gpo_Engine != nullptr)
      ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Sound area listener");
    else
      slot = 0;
    mu32_Listener = slot != 0 ? slot : snfmod::kSourceNone;
  }
  // The occluder set needs the zone mesh, so joining it waits until the zone set has finished its
  // own loading.
  if ((mu32_Flags & (SNF_kOccluderFace0 | SNF_kOccluderFace1)) && mpo_Zon && mpo_Zon->mpo_Mesh != nullptr)
    AddOccluder();
}

// ---- Stored record

void* SNF::p_Callback_LoadSNF(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  // Deleting alone would leave sounds, tables and registrations behind, since the destructor does
  // no work of its own. ReleaseAll has to come first on each refused path.
  auto drop = [](SNF* s) {
    s->ReleaseAll();
    delete s;
  };
  std::unique_ptr<SNF, decltype(drop)> snf(spo_GetNewSNFInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr), drop);
  char* body = snf->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr) {
    CFG_Report("[SNF]ERR0010: Sound area with key $k%x is refused: its header is refused\n", ref->h_Key);
    return nullptr;
  }
  // Marks how many file references were waiting before the record was read, so that a refusal can
  // withdraw those queued since then.
  const u32 pending = LOA_u32_PendingCount();
  const char* fault = snf->pz_LoadRecord(&body, end, snf->mu16_Version);
  if (fault != nullptr) {
    CFG_Report("[SNF]ERR0010: Sound area with key $k%x is refused: %s\n", ref->h_Key, fault);
    // The tables queued into the refused modifier are taken back.
    LOA_DropPending(pending);
    // The withdrawn references leave no table to give back, so the pointers are cleared before the
    // deleter runs ReleaseAll.
    for (SNF_tt_Face& f : snf->mat_Faces) f.pt_SoundTable = nullptr;
    return nullptr;
  }
  snf->EndLoad(ref->h_Key);
  return snf.release();
}

const char* SNF::pz_LoadRecord(char** cursor, const char* end, u32 version) {
  // Gives the bytes that remain, and 0 rather than a huge unsigned number when the cursor has
  // passed the end.
  auto left = [&]() -> u64 { return *cursor < end ? static_cast<u64>(end - *cursor) : 0; };
  if (version == 0) version = LOA_u32_Read(cursor, snfmod::kMode, "Version");
  if (LOA_b_ReadFailed()) return "the record is cut short";
  if (!mpo_Zon) mpo_Zon.reset(new ZON_Zon(2, 0, po_GetOwnerObject(), nullptr));
  char* next = mpo_Zon->p_LoadFromBuffer(*cursor);
  if (next == nullptr) {
    mpo_Zon.reset();
    return "its zone set is refused";
  }
  *cursor = next;
  mu32_Listener = LOA_u32_Read(cursor, snfmod::kMode, "Listener");
  // The keys wait in a local array until the whole record has been accepted, so a refused record
  // queues no sound table.
  u32 keys[ZON_kFaces] = {};
  keys[0] = LOA_u32_Read(cursor, snfmod::kMode, "Table key");
  if (version >= 2) keys[1] = LOA_u32_Read(cursor, snfmod::kMode, "Table key");
  // A record of version 0 keeps the default offset of 1.
  if (version >= 1) mf32_HeightOffset = LOA_f32_Read(cursor, snfmod::kMode, "Height offset");
  if (LOA_b_ReadFailed()) return "the record is cut short";
  if (version >= 3) {
    for (u32 face = 0; face < ZON_kFaces; ++face) {
      const u32 binds = mpo_Zon->mat_Faces[face].u32_BindCount;
      if (binds == 0) continue;
      // The size is checked before memory is requested, and in 64 bits: a count of 0x40000000
      // times 4 would wrap to 0 in 32 bits and pass.
      if (static_cast<u64>(binds) * 4 > left()) return "its bind order runs past the end";
      MEM_Owned<u32> order = MEM_Owned<u32>::Alloc(binds);
      MEM_Owned<u8> seen = MEM_Owned<u8>::Alloc(binds);
      if (!order || !seen) return "no memory for its bind order";
      std::fill(seen.Get(), seen.Get() + binds, u8{0});
      for (u32 i = 0; i < binds; ++i) {
        const u32 index = LOA_u32_Read(cursor, snfmod::kMode, "Bind order");
        // Together with the test for repeats this makes the order a permutation: n distinct
        // indices below n name each bind exactly once.
        if (index >= binds) return "its bind order names a bind it does not have";
        if (seen[index]) return "its bind order names a bind twice";
        seen[index] = 1;
        order[i] = index;
      }
      mat_Faces[face].pu32_BindOrder = std::move(order);
    }
  }
  if (version >= 4) mu32_Flags = LOA_u32_Read(cursor, snfmod::kMode, "Flags");
  if (LOA_b_ReadFailed()) return "the record is cut short";
  // Records older than version 3 store no order, so it is derived from the bind boxes, which needs
  // the zone set read above.
  if (version < 3 && !b_ComputeBindOrders()) return "no memory for its bind order";
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    mat_Faces[face].h_TableKey = keys[face];
    if (keys[face] != 0) LOA_MakeFileRef(keys[face], &mat_Faces[face].pt_SoundTable, &SLib_FileTable_p_Load, 0, 0);
  }
  return nullptr;
}

u32 SNF::b_ComputeBindOrders() {
  if (!mpo_Zon) return 1;
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    const ZON_tt_Face& zf = mpo_Zon->mat_Faces[face];
    if (zf.u32_BindCount == 0) continue;
    MEM_Owned<u32> order = MEM_Owned<u32>::Alloc(zf.u32_BindCount);
    if (!order) return 0;
    for (u32 i = 0; i < zf.u32_BindCount; ++i) order[i] = i;
    // A bind without a usable first slot has no box. It gets -1e30 for both heights and so sorts
    // behind the binds that have one.
    auto box = [&](u32 i) -> const MTH_tt_Box* {
      const ZON_ASlot_SNDFxBind* slot = zf.pt_Binds[i].po_BindSlot();
      return slot != nullptr ? &slot->mt_Box : nullptr;
    };
    // Higher box top first; within 1e-7, higher box bottom first.
    std::sort(order.Get(), order.Get() + zf.u32_BindCount, [&](u32 a, u32 b) {
      const MTH_tt_Box* ba = box(a);
      const MTH_tt_Box* bb = box(b);
      const f32 maxA = ba ? ba->t_Max.z : -1e30f, maxB = bb ? bb->t_Max.z : -1e30f;
      // pt_FirstBindHolding takes the first match, so this order decides which of several
      // overlapping binds wins. Tops of 3 and 2 put the 3 first; with equal tops, a bottom at 1.5
      // goes before one at 0, which favours the shallower box.
      if (std::fabs(maxA - maxB) > 1e-7f) return maxA > maxB;
      const f32 minA = ba ? ba->t_Min.z : -1e30f, minB = bb ? bb->t_Min.z : -1e30f;
      if (std::fabs(minA - minB) > 1e-7f) return minA > minB;
      return false;
    });
    mat_Faces[face].pu32_BindOrder = std::move(order);
  }
  return 1;
}

// ---- Frame evaluation

void SNF::Apply() {
  if (!mpo_Zon || mpo_Zon->mpo_Mesh == nullptr) return;
  // A global modifier just enters itself for the frame here; none of the steps below run for it in
  // this call.
  if (mu32_Flags & SNF_kGlobal) {
    RegisterGlobal();
    return;
  }
  // The bind shape methods use the scratch arrays, so they are sized before the listener is
  // located.
  SizeScratch();
  UpdateListener();
  const u32 changed = b_LocateListener();
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    mu32_CurrentFace = face;
    // Areas and sounds are exchanged when the place changes, while UpdateFace runs each time so
    // that volumes and positions follow the listener. The switch comes first because the update
    // reads the current area and bind it sets.
    if (changed & (1u << face)) SwitchFace(face);
    UpdateFace(face);
  }
}

void SNF::UpdateListener() {
  MTH_tt_Vector3 p{0.0f, 0.0f, 0.0f};
  MTH_Matrix44SetIdentity(&mt_ListenerMatrix);
  if (!snfmod::b_Source(mu32_Listener, &p, &mt_ListenerMatrix)) {
    // A failed source puts the listener at the world origin with an identity matrix, so the rest
    // of the evaluation still has defined input.
    p = MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
    MTH_Matrix44SetIdentity(&mt_ListenerMatrix);
  }
  // Both sounds start the frame at the listener. In a plain area they stay there; in a bind the
  // progression may move them.
  for (SNF_tt_Face& f : mat_Faces) f.t_FirstPosition = f.t_SecondPosition = p;
  mf32_ListenerHeight = p.z;
  // The offset lifts just the point used for the cast and the bind tests. With an offset of 1, a
  // listener standing exactly on the mesh casts from 1 above it, while the sounds keep the
  // unraised height.
  const MTH_tt_Vector3 raised{p.x, p.y, p.z + mf32_HeightOffset};
  if (mpo_Zon)
    mpo_Zon->GlobalToLocal(&mt_ListenerLocal, &raised);
  else
    mt_ListenerLocal = raised;
}

u32 SNF::b_CastDown(const MTH_tt_Vector3& world, ViD_tt_RayCast* record) {
  ViD::InitRayCast(record, 0, &mt_RayVector, 1);
  MTH_tt_Vector3 origin = world;
  MTH_tt_Vector3 direction = mt_RayDirection;
  const u32 hit = b_RayCast(&origin, &direction, record);
  // The record setup leaves a filter in the engine, which must not carry over into later casts.
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
  return hit;
}

const ZON_tt_Area* SNF::pt_FirstBindHolding(u32 face, f32* top) {
  // b_InsideBind works on the current face, so the face has to be set before the loop.
  mu32_CurrentFace = face;
  const ZON_tt_Face& zf = mpo_Zon->mat_Faces[face];
  const SNF_tt_Face& f = mat_Faces[face];
  for (u32 i = 0; i < zf.u32_BindCount; ++i) {
    const u32 index = f.pu32_BindOrder ? f.pu32_BindOrder[i] : i;
    if (index >= zf.u32_BindCount) continue;
    const ZON_tt_Area& bind = zf.pt_Binds[index];
    const ZON_ASlot_SNDFxBind* slot = bind.po_BindSlot();
    if (slot == nullptr || !b_InsideBind(slot)) continue;
    MTH_tt_Vector3 corner;
    // The box is stored in zone coordinates, whereas the caller compares the height with a world
    // hit point. When no bind matches, the caller's value is left alone.
    mpo_Zon->LocalToGlobal(&corner, &slot->mt_Box.t_Max);
    *top = corner.z;
    return &bind;
  }
  return nullptr;
}

void SNF::TakeArea(u32 face, ZON_tt_Area* area, u32 second) {
  SNF_tt_Face& f = mat_Faces[face];
  ZON_tt_Area*& mine = second ? f.pt_SecondArea : f.pt_FirstArea;
  ZON_tt_Area* other = second ? f.pt_FirstArea : f.pt_SecondArea;
  SLib_instance*& sound = second ? f.po_SecondSound : f.po_FirstSound;
  SLib_instance*& otherSound = second ? f.po_FirstSound : f.po_SecondSound;
  mine = area;
  ReleaseSound(sound);
  sound = nullptr;
  // Moving the running instance avoids a restart when the listener passes from one side of a bind
  // into the area on the other.
  if (area != nullptr && area == other) {
    // The other side's sound already plays this area: it moves over.
    sound = otherSound;
    // The instance may belong to one side only. Otherwise releasing the other side, as UpdateFace
    // does next in state 1, would stop the sound that was just moved. The other side's area
    // pointer is left for the caller to settle.
    otherSound = nullptr;
  } else {
    sound = po_StartAreaSound(area, face);
  }
}

u32 SNF::b_CastFromListener(ViD_tt_RayCast* record) {
  MTH_tt_Vector3 world;
  mpo_Zon->LocalToGlobal(&world, &mt_ListenerLocal);
  return b_CastDown(world, record);
}

u32 SNF::b_LocateListener() {
  ViD_tt_RayCast record{};
  // One cast serves both faces, because they are two sets of area numbers on the same mesh.
  const u32 hit = b_CastFromListener(&record);
  u32 changed = 0;
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    mu32_CurrentFace = face;
    SNF_tt_Face& f = mat_Faces[face];
    f32 top = 0.0f;
    u32 found = 0;
    // A bind counts while its box top lies above the surface under the listener. With a top at 2
    // and a hit at 3, the listener stands on a floor above the bind, so the area of that floor is
    // used. Without a hit the bind alone decides.
    if (const ZON_tt_Area* bind = pt_FirstBindHolding(face, &top); bind != nullptr && !(hit && top <= record.st_HitPosition.z)) {
      found = 1;
      if (static_cast<u16>(bind->u32_UID) != f.u16_UID) {
        f.u16_UID = static_cast<u16>(bind->u32_UID);
        f.u16_State = 2;
        changed |= 1u << face;
      }
    }
    if (found) continue;
    if (hit) {
      const u16 id = mpo_Zon->mpo_Mesh->GMatID(face, static_cast<u32>(record.i32_Element),
                                                static_cast<u32>(record.i32_Triangle));
      if (id != f.u16_UID) {
        f.u16_UID = id;
        f.u16_State = 1;
        changed |= 1u << face;
      }
    } else if (f.u16_State != 0) {
      // Leaving the mesh is reported once: the state is 0 afterwards, so later misses change
      // nothing.
      f.u16_State = 0;
      f.u16_UID = 0xFFFF;
      changed |= 1u << face;
    }
  }
  return changed;
}

SLib_instance* SNF::po_StartAreaSound(const ZON_tt_Area* area, u32 face) {
  if (area == nullptr || face >= ZON_kFaces || SLib_gpo_Main == nullptr) return nullptr;
  const SLib_tt_FileTable* table = mat_Faces[face].pt_SoundTable;
  // The area's UID is the index into the face's sound table. A missing table, a UID past its end
  // or an empty entry simply means that the area has no sound.
  if (table == nullptr || area->u32_UID >= table->u32_Count || !table->ppo_Files) return nullptr;
  SLib_file* file = table->ppo_Files[area->u32_UID];
  if (file == nullptr) return nullptr;
  // The play context stays null: the modifier is no play-context record.
  SLib_instance* sound = SLib_gpo_Main->po_CreateInstance(file, snfmod::kCreateFlags, &SNF_SoundEnded, this, nullptr);
  if (sound == nullptr) return nullptr;
  sound->mu32_Flags &= ~SLib_kInstReleaseWhenFinished;
  // UpdateFace adds at most 600 in the same pass, so the new sound enters the frame far down
  // instead of at full level.
  sound->mi32_FrameVolume = SLib_i32_AddSaturated(sound->mi32_FrameVolume, snfmod::kSilence);
  return sound;
}

// Pushes the level down in both the frame volume and the lasting offset before the stop. The
// pointer comes in by value, so the caller must clear or replace its own.
void SNF::ReleaseSound(SLib_instance* sound) {
  if (sound == nullptr || SLib_gpo_Main == nullptr) return;
  sound->mi32_FrameVolume = SLib_i32_AddSaturated(sound->mi32_FrameVolume, snfmod::kSilence);
  sound->mi32_VolumeOffset = SLib_i32_AddSaturated(sound->mi32_VolumeOffset, snfmod::kSilence);
  SLib_gpo_Main->StopInstance(sound, 1);
}

ZON_Zon* SNF::po_BindZones(u32 face) const {
  // In state 3 the UID belongs to the holder's zone set, and looking it up in this modifier's
  // zones would find an unrelated bind.
  if (mat_Faces[face].u16_State == 3) {
    SNF* holder = SNF_po_GlobalBindHolder(face);
    return holder != nullptr ? holder->mpo_Zon.get() : nullptr;
  }
  return mpo_Zon.get();
}

void SNF::GetSideAreas(u32 face, ZON_tt_Area** a, ZON_tt_Area** b) {
  *a = *b = nullptr;
  if (!mpo_Zon) return;
  if (mu32_Flags & SNF_kGlobal) {
    for (u32 side = 0; side < 2; ++side) {
      const SNF_tt_GlobalHit* target = SNF_pt_GlobalTarget(face, side);
      // A target in another modifier is that modifier's to play, so the side stays null here.
      if (target != nullptr && target->po_Modifier == this && target->u16_Kind != 0)
        (side == 0 ? *a : *b) = mpo_Zon->pt_GetArea(target->u16_UID, face);
    }
    return;
  }
  const ZON_tt_Area* bind = mat_Faces[face].pt_CurrentBind;
  const ZON_ASlot_SNDFxBind* slot = bind != nullptr ? bind->po_BindSlot() : nullptr;
  MTH_tt_Vector3 sides[2];
  // Each side point is cast down on its own to find the area below it. A side whose cast misses
  // stays null and gets no sound.
  if (!b_GetSidePoints(slot, &sides[0], &sides[1])) return;
  for (u32 side = 0; side < 2; ++side) {
    MTH_tt_Vector3 world;
    mpo_Zon->LocalToGlobal(&world, &sides[side]);
    ViD_tt_RayCast record{};
    if (!b_CastDown(world, &record)) continue;
    const u16 id = mpo_Zon->mpo_Mesh->GMatID(face, static_cast<u32>(record.i32_Element),
                                              static_cast<u32>(record.i32_Triangle));
    (side == 0 ? *a : *b) = mpo_Zon->pt_GetArea(id, face);
  }
}

void SNF::SwitchFace(u32 face) {
  SNF_tt_Face& f = mat_Faces[face];
  ZON_tt_Area* first = nullptr;
  switch (f.u16_State) {
    case 0:
      // Without the silence flag nothing changes on leaving, so the last areas keep sounding with
      // their last volumes.
      if (mu32_Flags & SNF_kSilenceOutside) f.pt_CurrentArea = f.pt_CurrentBind = nullptr;
      return;
    case 1:
      f.pt_CurrentArea = mpo_Zon ? mpo_Zon->pt_GetArea(f.u16_UID, face) : nullptr;
      f.pt_CurrentBind = nullptr;
      first = f.pt_CurrentArea;
      break;
    case 2:
    case 3: {
      f.pt_CurrentArea = nullptr;
      ZON_Zon* zones = po_BindZones(face);
      f.pt_CurrentBind = zones != nullptr ? zones->pt_GetBind(f.u16_UID, face) : nullptr;
      ZON_tt_Area* a = nullptr;
      ZON_tt_Area* b = nullptr;
      GetSideAreas(face, &a, &b);
      // The second side is settled first so that a running sound can change sides. If area X plays
      // as first and the new bind has Y on side A and X on side B, the instance of X moves to
      // second, and Y then starts as first.
      if (b != f.pt_SecondArea) TakeArea(face, b, 1);
      first = a;
      break;
    }
    default: return;
  }
  if (first != f.pt_FirstArea) {
    f.pt_FirstArea = first;
    ReleaseSound(f.po_FirstSound);
    f.po_FirstSound = po_StartAreaSound(first, face);
  }
}

void SNF::UpdateFace(u32 face) {
  SNF_tt_Face& f = mat_Faces[face];
  mu32_CurrentFace = face;
  // These pick which groups of values are recomputed below. A group whose slot stays null keeps
  // the values already in the face.
  const ZON_ASlot_SNDFxBind* volumeSlot = nullptr;
  const ZON_ASlot_SNDFxBind* cutOffSlot = nullptr;
  const ZON_ASlot_SNDFxBind* panSlot = nullptr;
  switch (f.u16_State) {
    case 0:
      if (mu32_Flags & SNF_kSilenceOutside) {
        snfmod::ResetValues(f);
        f.pt_FirstArea = f.pt_SecondArea = nullptr;
        ReleaseSound(f.po_FirstSound);
        ReleaseSound(f.po_SecondSound);
        f.po_FirstSound = f.po_SecondSound = nullptr;
      }
      break;
    case 1:
      snfmod::ResetValues(f);
      if (f.pt_FirstArea != f.pt_CurrentArea) TakeArea(face, f.pt_CurrentArea, 0);
      // Inside an area one sound remains at full level, so the second side is dropped along with
      // its area.
      ReleaseSound(f.po_SecondSound);
      f.po_SecondSound = nullptr;
      f.pt_SecondArea = nullptr;
      break;
    case 2:
    case 3: {
      const ZON_tt_Area* bind = f.pt_CurrentBind;
      if (bind != nullptr && bind->u16_SlotCount != 0 && bind->ppo_Slots[0] != nullptr &&
          bind->ppo_Slots[0]->mu32_Type != ZON_ASlot::ASlot_e_SNDFxBind)
        CFG_Report("[SNF]ERR1000: Bad bind slot type. It will be \"ASlot_e_SNDFxBind\" bind type.\n");
      const ZON_ASlot_SNDFxBind* slot = bind != nullptr ? bind->po_BindSlot() : nullptr;
      if (f.u16_State == 2) {
        // For the five known kinds the progression method stores its result, the positions and any
        // pan angle in the current face, so its return value is not needed. Other kinds fall back
        // to neutral values.
        const u32 kind = slot != nullptr ? slot->mu32_Kind : ZON_kBindNone;
        if (kind == ZON_kBindRails || kind == ZON_kBindDoorway || kind == ZON_kBindEmitter ||
            kind == ZON_kBindPolygonBand || kind == ZON_kBindSegment) {
          (void)f32_Progression(slot);
          volumeSlot = slot;
          if (kind == ZON_kBindEmitter) cutOffSlot = slot;
          if (slot->mu32_Flags & ZON_kBindPanning) panSlot = slot;
        } else {
          snfmod::ResetValues(f);
        }
      } else {
        // The bind's geometry belongs to the holder, so this modifier copies the progression,
        // positions and pan angle found there and then applies the bind's curves to its own
        // sounds.
        SNF* holder = SNF_po_GlobalBindHolder(face);
        if (slot != nullptr && holder != nullptr) {
          const SNF_tt_Face& h = holder->mat_Faces[face];
          f.f32_Progression = h.f32_Progression;
          f.t_FirstPosition = h.t_FirstPosition;
          f.t_SecondPosition = h.t_SecondPosition;
          volumeSlot = slot;
          if (slot->mu32_Kind == ZON_kBindEmitter) cutOffSlot = slot;
          if (slot->mu32_Flags & ZON_kBindPanning) {
            panSlot = slot;
            f.f32_PanAngle = h.f32_PanAngle;
          }
        } else {
          snfmod::ResetValues(f);
        }
      }
      break;
    }
    default: break;
  }
  // The two sides read their curves from opposite ends. At a progression of 0.3 the first sound is
  // read at 0.7 and the second at 0.3, so one fades out as the other comes in.
  const f32 p = snfmod::Clamp01(f.f32_Progression);
  if (volumeSlot != nullptr) {
    f.i32_FirstVolume = SNF_i32_Volume(volumeSlot->mapt_Curves[ZON_kCurveVolumeFirst], 1.0f - p);
    f.i32_SecondVolume = SNF_i32_Volume(volumeSlot->mapt_Curves[ZON_kCurveVolumeSecond], p);
  }
  if (cutOffSlot != nullptr) {
    // With default curves and a progression of 0.75, the first sound is read at 0.25 and gets
    // 10025 Hz, while the second is read at 0.75 and is fully open at 20000.
    f.i32_FirstCutOff = SNF_i32_CutOff(cutOffSlot->mapt_Curves[ZON_kCurveCutOffFirst], 1.0f - p);
    f.i32_SecondCutOff = SNF_i32_CutOff(cutOffSlot->mapt_Curves[ZON_kCurveCutOffSecond], p);
  }
  if (panSlot != nullptr) {
    // Side B lies opposite side A, hence the half turn for the second sound. The scales also run
    // in opposite directions: a sound is spread evenly deep inside its own area and becomes
    // directional as the listener moves away from it.
    const MTH_tt_Curve* levels = panSlot->mapt_Curves[ZON_kCurveLevelByAngle];
    if (f.po_FirstSound != nullptr)
      SNF_Levels(levels, f.f32_PanAngle, panSlot->mapt_Curves[ZON_kCurvePanFirst], p, f.ai32_FirstLevels);
    if (f.po_SecondSound != nullptr)
      SNF_Levels(levels, f.f32_PanAngle + 180.0f, panSlot->mapt_Curves[ZON_kCurvePanSecond], 1.0f - p,
                 f.ai32_SecondLevels);
  }
  // The cut-off and panning flags follow this frame's slots, so an old cut-off or level left in
  // the face is not applied once the listener is out of such a bind.
  snfmod::ApplySound(f.po_FirstSound, f.i32_FirstVolume, f.ai32_FirstLevels, f.t_FirstPosition, mf32_ListenerHeight,
                     panSlot != nullptr, cutOffSlot != nullptr, f.i32_FirstCutOff);
  snfmod::ApplySound(f.po_SecondSound, f.i32_SecondVolume, f.ai32_SecondLevels, f.t_SecondPosition,
                     mf32_ListenerHeight, panSlot != nullptr, cutOffSlot != nullptr, f.i32_SecondCutOff);
}
