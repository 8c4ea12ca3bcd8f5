// The script sound layer: the SND_ natives, the parameter codes they share
// with the sound bank's IFV operations, and their registration.
//
// Parameter codes (float get / float set / vector get and set):
//   10 volume offset (hundredths of a decibel) x 0.01;
//   20, 30, 40 the base pitch, base pan X and base pan Y factors;
//   45 length of the sound in seconds, -1 looping, 0 without data;
//   50 position; 60, 61, 62 horizon, sight and banking (orientation rows);
//   70 to 100 instance words x 0.01 through kWordCodes below;
//   110 to 125 user parameters; 150 to 181 the global sound variables.

#include <cmath>
#include <iterator>
#include <vector>

#include "base/loader/loa_loader.h"
#include "math/math_transforms.h"
#include "modifiers/anim/skl_skeleton.h"
#include "script/scr_adapter.h"
#include "script/scr_nodes.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// ---- Codes 70 to 100: which instance word each code reads.
enum class Word : u8 { Extra, Send, BaseExtra, FrameVolume, FrameExtra, FrameSend, Gain, Frequency };
// A selector and an index into the array it names. The index is not read for FrameVolume and
// Frequency, which are single words.
struct WordCode {
  Word e_Word;
  u8 u8_Index;
};
// Indexed by code minus 70, so the order of the rows is what ties a script's code to an instance
// word. Code 84, for example, takes row 14, the frame volume. Inserting or moving a row shifts the
// meaning of the codes after it.
constexpr WordCode kWordCodes[31] = {
    {Word::Extra, 0},     {Word::Extra, 1},      {Word::Extra, 2},      {Word::Extra, 3},          // 70-73 levels
    {Word::Extra, 4},     {Word::Send, 0},       {Word::Send, 1},       {Word::Send, 2},           // 74-77
    {Word::Send, 3},      {Word::BaseExtra, 0},  {Word::BaseExtra, 1},  {Word::BaseExtra, 2},      // 78-81
    {Word::BaseExtra, 3}, {Word::BaseExtra, 4},                                                    // 82-83
    {Word::FrameVolume, 0}, {Word::FrameExtra, 0}, {Word::FrameExtra, 1}, {Word::FrameExtra, 2},   // 84-87 per frame
    {Word::FrameExtra, 3}, {Word::FrameExtra, 4}, {Word::FrameSend, 0}, {Word::FrameSend, 1},      // 88-91
    {Word::FrameSend, 2},                                                                          // 92
    {Word::Gain, 0},      {Word::Gain, 1},       {Word::Gain, 2},       {Word::Gain, 3},           // 93-96 gains
    {Word::Gain, 4},      {Word::Gain, 5},       {Word::Gain, 6},                                  // 97-99
    {Word::Frequency, 0},                                                                          // 100
};

// The code must lie in 70 to 100: there is no range test here, SND_f32_GetfOn makes it before the
// call. Code 75 takes row 5, which is Send with index 0, so a stored send of -250 comes back as
// -2.5.
f32 f32_WordValue(const SLib_instance* s, u32 code) {
  const WordCode& c = kWordCodes[code - 70];
  i64 v = 0;
  switch (c.e_Word) {
    case Word::Extra: v = s->mai32_Extra[c.u8_Index]; break;
    case Word::Send: v = s->mai32_Sends[c.u8_Index]; break;
    case Word::BaseExtra: v = s->mai32_BaseExtra[c.u8_Index]; break;
    case Word::FrameVolume: v = s->mi32_FrameVolume; break;
    case Word::FrameExtra: v = s->mai32_FrameExtra[c.u8_Index]; break;
    case Word::FrameSend: v = s->mai32_FrameSends[c.u8_Index]; break;
    case Word::Gain: v = s->mai32_Gains[c.u8_Index]; break;
    // The frequency is scaled by 0.01 like the other words, so a stored 44100 reads as 441.
    case Word::Frequency: v = static_cast<i32>(s->mu32_Frequency); break;
  }
  return static_cast<f32>(v) * 0.01f;
}

// Both ends count, which gives 32 variables: callers subtract 150 and get an index from 0 to 31. A
// negative script code becomes a huge u32 in the caller's cast and fails this test.
bool b_Global(u32 code) { return code >= 150 && code <= 181; }
// Sixteen parameters: code 110 is index 0 and code 125 is index 15.
bool b_User(u32 code) { return code >= 110 && code <= 125; }

// Turns the script's signed handle into an instance. A null result is an ordinary case that the
// natives must handle, since a script can keep a handle longer than its sound lasts.
SLib_instance* Instance(i32 handle) { return SLib_po_GetInstance(static_cast<SLib_Handle>(handle)); }

// Looked up again on each call, never kept, and null as long as there is no library or it has no
// mix.
SLib_mix* SceneMix() { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Mix : nullptr; }

// Seconds are the sample count divided by the sample rate: 22050 samples at 44100 per second give
// 0.5. The loop test comes first, so a looping sound answers -1 even when it has no data, and the
// zero rate test guards the division.
f32 f32_Length(SLib_instance* s) {
  if (s->mu32_Loop != 0) return -1.0f;
  const SLib_wave_data* data = s->pt_GetSampleData();
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  return static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(data->mu32_SamplesPerSecond);
}

// A followed object takes precedence over the fixed position, so this gives the place the instance
// has now and not the one last set by hand.
MTH_tt_Vector3 t_Position(const SLib_instance* s) {
  if (s->mpo_PositionObject != nullptr) return *s->mpo_PositionObject->pt_GetTranslation(1);
  return s->mt_FixedPosition;
}

// Same precedence as t_Position. The matrix is returned as a copy, so callers can change it and
// must pass it to SetMatrix for the change to reach the instance.
MTH_tt_TrMatrix t_Orientation(const SLib_instance* s) {
  if (s->mpo_MatrixObject != nullptr) return *s->mpo_MatrixObject->pt_GetMatrix(0, 1);
  return s->mt_FixedMatrix;
}

// Rows 0, 1 and 2 are horizon, sight and banking. Any value other than 0 and 1 gives row 2, and
// the fourth element of the row is left out.
MTH_tt_Vector3 t_Row(const MTH_tt_Matrix44& m, u32 row) {
  if (row == 0) return {m.m00, m.m01, m.m02};
  if (row == 1) return {m.m10, m.m11, m.m12};
  return {m.m20, m.m21, m.m22};
}

// Writes through a pointer to the first element of the row, so it depends on the three floats of a
// row lying next to each other in the matrix record. The fourth element stays as it was.
void SetRow(MTH_tt_Matrix44* m, u32 row, const MTH_tt_Vector3& v) {
  f32* r = row == 0 ? &m->m00 : row == 1 ? &m->m10 : &m->m20;
  r[0] = v.x;
  r[1] = v.y;
  r[2] = v.z;
}

using RotUsing = void (*)(MTH_tt_TrMatrix*, const MTH_tt_Vector3*, const MTH_tt_Vector3*);

// Shared body of the three instance orientation sets, which differ only in the rotation builder
// they pass. It starts from the current orientation, lets the builder change it and writes matrix
// and position back. A missing instance or vector changes nothing.
void OrientInstance(i32 handle, const MTH_tt_Vector3* axis, const MTH_tt_Vector3* reference, RotUsing rot) {
  SLib_instance* s = Instance(handle);
  if (s == nullptr || axis == nullptr || reference == nullptr) return;
  MTH_tt_TrMatrix m = t_Orientation(s);
  // Read before SetMatrix and SetPosition, so the matrix translation and the position both receive
  // the place the instance had on entry.
  const MTH_tt_Vector3 at = t_Position(s);
  m.t_Translation = at;
  rot(&m, axis, reference);
  s->SetMatrix(&m);
  s->SetPosition(&at);
}

// Without an instance the output is not written, unlike MicrophoneRow, which falls back to the
// identity.
void InstanceRow(i32 handle, u32 row, MTH_tt_Vector3* out) {
  if (SLib_instance* s = Instance(handle)) *out = t_Row(t_Orientation(s).t_Rotation, row);
}

// There are 16 microphone slots, 0 to 15. The test is made on the signed value, before callers
// cast it to u32, so negative slots are refused too.
bool b_Microphone(i32 mic) { return mic >= 0 && mic < 16; }

// Works on a copy, because the published matrix is read-only here, and hands the result back
// through SetMicrophoneMatrix. A slot that has no matrix yet starts from the identity, so the
// builder gets a defined input either way.
void OrientMicrophone(i32 mic, const MTH_tt_Vector3* axis, const MTH_tt_Vector3* reference, RotUsing rot) {
  SLib_mix* mix = SceneMix();
  if (!b_Microphone(mic) || mix == nullptr || axis == nullptr || reference == nullptr) return;
  MTH_tt_TrMatrix m;
  if (const MTH_tt_TrMatrix* published = mix->pt_GetMicrophoneMatrix(static_cast<u32>(mic)))
    m = *published;
  else
    MTH_TrMatrixSetIdentity(&m);
  rot(&m, axis, reference);
  mix->SetMicrophoneMatrix(static_cast<u32>(mic), m);
}

// Writes the output in every case. With a bad slot, no mix or no published matrix, the row of the
// identity is used: sight, row 1, then reads as (0, 1, 0).
void MicrophoneRow(i32 mic, u32 row, MTH_tt_Vector3* out) {
  MTH_tt_Matrix44 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SLib_mix* mix = SceneMix();
  const MTH_tt_TrMatrix* m =
      b_Microphone(mic) && mix != nullptr ? mix->pt_GetMicrophoneMatrix(static_cast<u32>(mic)) : nullptr;
  *out = t_Row(m != nullptr ? m->t_Rotation : identity, row);
}

// 0 is the script's "no sound" answer, so a failed creation can be passed straight in.
i32 h_Handle(SLib_instance* s) { return s != nullptr ? static_cast<i32>(SLib_h_AllocHandle(s)) : 0; }

// The root of the object's hierarchy, null when a link has no father.
OBJ* po_Root(OBJ* object) {
  while (object != nullptr && object->mpst_Hierarchy != nullptr) object = object->po_HieGetFather();
  // Null here ends quietly in the bone natives: po_Bank accepts a null carrier and they then
  // answer 0.
  return object;
}

// The cast relies on the search by engine type, which asks for modifiers of the sound bank type
// only.
SNK* po_Bank(OBJ* carrier, u32 rank) {
  return carrier != nullptr ? static_cast<SNK*>(carrier->po_ModifierFindByRank(SNK::kEngineType, rank)) : nullptr;
}

// A non-null file also proves that the library exists. The natives below use SLib_gpo_Main without
// a further test once they have a file.
SLib_file* po_File(u32 key) { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->po_FindFile(key) : nullptr; }

// Calls f for the instances of the three library lists: sounds, scene mixes and microphones. The
// walk goes by index over the live lists, so f must not add or remove instances. SND_Stop_C only
// posts a command, and SND_StopAll_C collects first and acts after the walk.
template <class F>
void ForEachInstance(F&& f) {
  if (SLib_gpo_Main == nullptr) return;
  SLib::InstanceList_API* lists[3] = {&SLib_gpo_Main->mo_Sounds, &SLib_gpo_Main->mo_SceneMixes,
                                      &SLib_gpo_Main->mo_Microphones};
  for (SLib::InstanceList_API* list : lists)
    for (u32 i = 0; i < list->u32_GetCount(); ++i)
      if (SLib_instance* s = list->po_Get(i)) f(s);
}

}  // namespace

// ---- Shared sets and gets.

i32 SND_i32_SetfOn(SLib_instance* instance, u32 code, f32 value) {
  // Globals belong to no instance, so they are handled before the null test; callers pass null for
  // them.
  if (b_Global(code)) {
    SLib_gaf32_GlobalSoundVariables[code - 150] = value;
    return 0;
  }
  if (instance == nullptr) return SND_kNoInstance;
  // A code outside 110 to 125 changes nothing on the instance and still answers 0.
  if (b_User(code)) instance->SetParameter(code - 110, value);
  return 0;
}

// Globals come first for the same reason as in the set. SND_kNoValue stands both for a missing
// instance and for a code without a float value, so a caller cannot tell the two apart.
f32 SND_f32_GetfOn(SLib_instance* s, u32 code) {
  if (b_Global(code)) return SLib_gaf32_GlobalSoundVariables[code - 150];
  if (s == nullptr) return SND_kNoValue;
  // Stored in hundredths of a decibel: -600 reads as -6.
  if (code == 10) return static_cast<f32>(s->mi32_VolumeOffset) * 0.01f;
  if (code == 20) return s->mf32_BasePitch;
  if (code == 30) return s->mf32_BasePanX;
  if (code == 40) return s->mf32_BasePanY;
  if (code == 45) return f32_Length(s);
  if (code >= 70 && code <= 100) return f32_WordValue(s, code);
  if (b_User(code)) return s->maf32_Parameters[code - 110];
  return SND_kNoValue;
}

i32 SND_i32_SetvOn(SLib_instance* s, u32 code, const MTH_tt_Vector3* value) {
  if (s == nullptr) return SND_kNoInstance;
  // The library must confirm that the pointer still names one of its instances before anything is
  // written. Failure gives -1, distinct from the answer for a null instance.
  if (SLib_gpo_Main == nullptr || !SLib_gpo_Main->b_IsInstanceValid(s)) return -1;
  if (code == 50) {
    s->SetPosition(value);
    return 0;
  }
  // Code minus 60 is the row: 60 horizon, 61 sight, 62 banking. The row goes into both the
  // rotation and the scaled part so that they agree. The other two rows are not adjusted, so a
  // caller who wants an orthogonal basis must set matching rows itself.
  if (code >= 60 && code <= 62) {
    MTH_tt_TrMatrix m = t_Orientation(s);
    SetRow(&m.t_Rotation, code - 60, *value);
    SetRow(&m.t_Scaled, code - 60, *value);
    s->SetMatrix(&m);
    return 0;
  }
  return SND_kNoVectorCode;
}

u32 SND_b_GetvOn(SLib_instance* s, u32 code, MTH_tt_Vector3* out) {
  if (s == nullptr) return 0;
  // For a code that is neither 50 nor 60 to 62, the output stays unwritten and the answer is 0.
  if (code == 50) {
    *out = t_Position(s);
    return 1;
  }
  if (code >= 60 && code <= 62) {
    *out = t_Row(t_Orientation(s).t_Rotation, code - 60);
    return 1;
  }
  return 0;
}

// ---- Playing and stopping.

i32 SND_Play_C(SNK* snk, i32 index, OBJ* object, u32 flags) {
  // A bank whose apply control is off starts nothing here. SND_InstanceRqPlay_C does not make this
  // test.
  if (snk == nullptr || SLib_gpo_Main == nullptr || !(snk->mu32_Control & MDF_kControlApply)) return 0;
  SLib_file* sound = snk->po_GetSound(static_cast<u32>(index));
  if (sound == nullptr) return 0;
  // The deferred start is added whatever the script's flags are, which leaves time to attach the
  // objects below before the sound begins.
  SLib_instance* instance = SLib_gpo_Main->po_CreateInstance(sound, flags | SLib_kCreateDeferStart, nullptr, snk, nullptr);
  if (instance == nullptr) return 0;
  // The top byte of the flags holds a bone channel plus one, and 0 there means no bone. 0x05000000
  // gives channel 4. If the object has no skeleton, the channel is out of range or it has no bone
  // object, the sound stays on the object passed in.
  if (flags > 0xFFFFFFu && object != nullptr) {
    const u32 channel = (flags >> 24) - 1;
    if (auto* skl = static_cast<SKL*>(object->po_ModifierFindByRank(SKL::kEngineType, 0)))
      if (channel < skl->u16_GetNumChannels())
        if (OBJ* bone = skl->po_GetBoneObjByChannel(channel)) object = bone;
  }
  // The same object serves as owner, position and matrix. If a bone replaced it above, the bone is
  // the owner, and SND_Stop_C compares owners.
  instance->SetObjects(object, object, object);
  return h_Handle(instance);
}

// Answers 0 once the lists have been searched, even if nothing matched, 1 when the file table has
// no sound at the index, and -1 without a bank or single sound. The index counts only when there
// is a file table; the flags are not used.
i32 SND_Stop_C(SNK* snk, i32 index, OBJ* object, u32) {
  if (snk == nullptr) return -1;
  SLib_file* sound = nullptr;
  if (snk->mpt_FileTable != nullptr) {
    sound = snk->po_GetSound(static_cast<u32>(index));
    if (sound == nullptr) return 1;
  } else {
    sound = snk->mpo_Sound;
    if (sound == nullptr) return -1;
  }
  // Instances are matched by sound key and owner, not by the bank that started them. The same
  // sound started on the same object through another bank is stopped as well.
  const u32 key = sound->mu32_Key;
  ForEachInstance([&](SLib_instance* s) {
    if (s->mpo_File != nullptr && s->mpo_File->mu32_Key == key && s->mpo_Owner == object) s->SetCommand(SLib_kCmdStop);
  });
  return 0;
}

// The bank comes from the root of the hierarchy, but the sound is attached to the object passed
// in. Masking off the top byte keeps SND_Play_C from choosing another bone.
i32 SND_PlayOnBone_C(OBJ* object, i32 index, u32 flags) {
  SNK* snk = po_Bank(po_Root(object), 0);
  return snk != nullptr ? SND_Play_C(snk, index, object, flags & 0xFFFFFFu) : 0;
}

i32 SND_StopOnBone_C(OBJ* object, i32 index, u32 flags) {
  SNK* snk = po_Bank(po_Root(object), 0);
  return snk != nullptr ? SND_Stop_C(snk, index, object, flags & 0xFFFFFFu) : 0;
}

// Here the carrier is the skeleton's owner if there is one, else the object itself, and the script
// picks the bank by rank. The object passed in remains the one the sound follows.
i32 SND_PlayOnBoneWithSnk_C(OBJ* object, i32 bank, i32 index, u32 flags) {
  if (object == nullptr) return 0;
  OBJ* carrier = object->po_GetSklOwner() != nullptr ? object->po_GetSklOwner() : object;
  SNK* snk = po_Bank(carrier, static_cast<u32>(bank));
  return snk != nullptr ? SND_Play_C(snk, index, object, flags & 0xFFFFFFu) : 0;
}

// Finds the carrier and bank exactly as the play side does, so the same rank leads to the same
// bank, and passes the same object as owner to match.
i32 SND_StopOnBoneWithSnk_C(OBJ* object, i32 bank, i32 index, u32 flags) {
  if (object == nullptr) return 0;
  OBJ* carrier = object->po_GetSklOwner() != nullptr ? object->po_GetSklOwner() : object;
  SNK* snk = po_Bank(carrier, static_cast<u32>(bank));
  return snk != nullptr ? SND_Stop_C(snk, index, object, flags & 0xFFFFFFu) : 0;
}

// Works from the file alone, so it gives the plain length even for a sound that is played looping,
// where code 45 on an instance answers -1. An unknown key, missing data or a zero rate gives 0.
f32 SND_FileDurationGet_C(u32 key) {
  SLib_file* file = po_File(key);
  const SLib_wave_data* data = file != nullptr ? file->pt_GetData() : nullptr;
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  return static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(data->mu32_SamplesPerSecond);
}

i32 SND_FileRqPlay_C(u32 key) {
  SLib_file* file = po_File(key);
  if (file == nullptr) return 0;
  // The instance gets no modifier and no objects; a script can attach one through the returned
  // handle with SND_InstanceOwnerSet_C.
  return h_Handle(SLib_gpo_Main->po_CreateInstance(file, SLib_kCreateDeferStart, nullptr, nullptr, nullptr));
}

i32 SND_InstanceRqPlay_C(SNK* snk, i32 index) {
  if (snk == nullptr || SLib_gpo_Main == nullptr) return 0;
  // The single sound is tried before the file table, so the index matters only for a bank without
  // one. No object is attached either.
  SLib_file* sound = snk->mpo_Sound;
  if (sound == nullptr && snk->mpt_FileTable != nullptr) sound = snk->po_GetSound(static_cast<u32>(index));
  if (sound == nullptr) return 0;
  return h_Handle(SLib_gpo_Main->po_CreateInstance(sound, SLib_kCreateDeferStart, nullptr, snk, nullptr));
}

// ---- Parameters by handle.

i32 SND_Seti_C(i32, i32, i32) { return 0; }
// No code has an integer value: the set above accepts and ignores everything, and this get answers
// the same constant for every code and handle.
i32 SND_Geti_C(i32, i32) { return SND_kNoVectorCode; }
i32 SND_Setf_C(i32 code, i32 handle, f32 value) {
  // For a global code the handle is not looked up at all, so scripts may pass any value for it.
  return SND_i32_SetfOn(b_Global(static_cast<u32>(code)) ? nullptr : Instance(handle), static_cast<u32>(code), value);
}
f32 SND_Getf_C(i32 code, i32 handle) {
  return SND_f32_GetfOn(b_Global(static_cast<u32>(code)) ? nullptr : Instance(handle), static_cast<u32>(code));
}
i32 SND_Setv_C(i32 code, i32 handle, MTH_tt_Vector3* value) {
  return SND_i32_SetvOn(Instance(handle), static_cast<u32>(code), value);
}
void SND_Getv_C(i32 code, i32 handle, MTH_tt_Vector3* out) {
  // The success flag is dropped: without an instance or a vector code, this call leaves the output
  // as it was.
  SND_b_GetvOn(Instance(handle), static_cast<u32>(code), out);
}

void SND_InstanceStop_C(i32 handle) {
  if (SLib_instance* s = Instance(handle)) s->SetCommand(SLib_kCmdStop);
}
i32 SND_InstanceIsPlaying_C(i32 handle) {
  SLib_instance* s = Instance(handle);
  // The state number is passed on as it is, not reduced to 0 or 1. A handle without an instance
  // gives 0.
  return s != nullptr ? static_cast<i32>(s->u32_GetState()) : 0;
}
i32 SND_InstanceIsAlive_C(i32 handle) { return Instance(handle) != nullptr ? 1 : 0; }

// Narrower than SND_Setf_C and without an answer: only globals and user parameters are written,
// other codes are dropped silently.
void SND_InstanceParamSet_C(i32 handle, i32 code, f32 value) {
  const u32 c = static_cast<u32>(code);
  if (b_Global(c)) {
    SND_i32_SetfOn(nullptr, c, value);
  } else if (b_User(c)) {
    if (SLib_instance* s = Instance(handle)) s->SetParameter(c - 110, value);
  }
}

f32 SND_InstanceParamGet_C(i32 handle, i32 code) {
  const u32 c = static_cast<u32>(code);
  if (b_Global(c)) return SND_f32_GetfOn(nullptr, c);
  SLib_instance* s = Instance(handle);
  // Only the length and the user parameters can be read here. Everything else, including a dead
  // handle, gives 0 where SND_Getf_C would give SND_kNoValue.
  if (s == nullptr || !(c == 45 || b_User(c))) return 0.0f;
  return SND_f32_GetfOn(s, c);
}

void SND_InstanceOwnerSet_C(i32 handle, OBJ* object, i32 followMatrix, i32 followPosition) {
  SLib_instance* s = Instance(handle);
  if (s == nullptr) return;
  // SetObjects takes owner, position object, matrix object, while the native takes the matrix
  // switch before the position switch. With followMatrix 0 and followPosition 1, the sound moves
  // with the object but does not turn with it.
  s->SetObjects(object, followPosition != 0 ? object : nullptr, followMatrix != 0 ? object : nullptr);
  // An object already being destroyed is reported to the library at once, because the instance was
  // tied to it only now and must not go on relying on it.
  if (object != nullptr && (object->mu32_Status & OBJ_kStatusDying)) SLib_gpo_Main->OwnerDestroyed(object);
}
OBJ* SND_InstanceOwnerGet_C(i32 handle) {
  SLib_instance* s = Instance(handle);
  // Null means either that the instance is gone or that it has no owner.
  return s != nullptr ? s->mpo_Owner : nullptr;
}
void SND_InstancePosGet_C(i32 handle, MTH_tt_Vector3* out) {
  if (SLib_instance* s = Instance(handle)) *out = t_Position(s);
}
void SND_InstancePosSet_C(i32 handle, MTH_tt_Vector3* position) {
  if (SLib_instance* s = Instance(handle)) s->SetPosition(position);
}
// Sight is built around Y, banking around Z and horizon around X, which matches rows 1, 2 and 0
// read by the three gets. The microphone natives use the same pairing.
void SND_InstanceSightSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientInstance(handle, axis, reference, &MTH_TrMatrixMakeRotUsingY);
}
void SND_InstanceBankingSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientInstance(handle, axis, reference, &MTH_TrMatrixMakeRotUsingZ);
}
void SND_InstanceHorizonSet_C(i32 handle, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientInstance(handle, axis, reference, &MTH_TrMatrixMakeRotUsingX);
}
void SND_InstanceSightGet_C(i32 handle, MTH_tt_Vector3* out) { InstanceRow(handle, 1, out); }
void SND_InstanceBankingGet_C(i32 handle, MTH_tt_Vector3* out) { InstanceRow(handle, 2, out); }
void SND_InstanceHorizonGet_C(i32 handle, MTH_tt_Vector3* out) { InstanceRow(handle, 0, out); }

void SND_InstanceInsertActivate_C(i32 handle, i32 id, i32 state) {
  if (SLib_instance* s = Instance(handle)) s->NoOperation(static_cast<u32>(id), state != 0 ? 1 : 0);
}

void SND_InstanceFlagSet_C(i32 handle, u32 mask, u32 value) {
  constexpr u32 kMarkers = 0x40000001u;
  SLib_instance* s = Instance(handle);
  // The two marker bits act as one switch: the mask must hold at least one of them, then the value
  // decides. Mask 1 with value 0 turns tracking off; mask 2 leaves it alone.
  if (s == nullptr || !(mask & kMarkers)) return;
  s->SetMarkerTracking(nullptr, (value & kMarkers) != 0 ? 1 : 0);
}

i32 SND_InstanceMarkerGet_C(i32 handle, u32* first, u32* second) {
  SLib_instance* s = Instance(handle);
  // -1 marks a missing instance, in which case neither output is written here.
  return s != nullptr ? static_cast<i32>(s->u32_GetMarkerHits(first, second)) : -1;
}

// ---- Banks.

void SND_BankMerge_C(SNK* snk, MDF* other, u32 flags) {
  // The type test must come before the cast below, since a script can pass a modifier of another
  // type.
  if (snk == nullptr || other == nullptr || other->u16_GetType() != SNK::kEngineType) return;
  SLib_tt_FileTable* theirs = static_cast<SNK*>(other)->mpt_FileTable;
  // Both banks need a file table, and the other one may not be longer than this one: 8 entries can
  // go over 10, but 10 over 8 is refused without an answer to the script.
  if (snk->mpt_FileTable == nullptr || theirs == nullptr || theirs->u32_Count > snk->mpt_FileTable->u32_Count) return;
  SLib_FileTable_b_Override(snk->mpt_FileTable, theirs, flags);
}

void SND_BankUnmerge_C(SNK* snk) {
  if (snk != nullptr && snk->mpt_FileTable != nullptr) SLib_FileTable_Restore(snk->mpt_FileTable);
}

void SND_StopAll_C() {
  // Instances with this flag survive a stop-all.
  constexpr u32 kSurviveStopAll = 0x4000000u;
  // The instances are gathered first and stopped afterwards, so a list that changes while one of
  // them stops cannot make the walk miss its neighbour.
  std::vector<SLib_instance*> stopping;
  ForEachInstance([&](SLib_instance* s) {
    if (!(s->mu32_Flags & kSurviveStopAll)) stopping.push_back(s);
  });
  for (SLib_instance* s : stopping) s->Stop();
}

// ---- Microphones.

void SND_MicroMatrixSet_C(i32 mic, OBJ* object) {
  SLib_mix* mix = SceneMix();
  if (object == nullptr || mix == nullptr || !b_Microphone(mic)) return;
  MTH_tt_TrMatrix* m = object->pt_GetMatrix(0, 1);
  // Position and matrix come from one matrix of the object, so the microphone's place and
  // orientation belong together.
  mix->BindMicrophone(static_cast<u32>(mic), object, &m->t_Translation, m);
}
void SND_MicroPosSet_C(i32 mic, MTH_tt_Vector3* position) {
  if (SLib_mix* mix = SceneMix(); mix != nullptr && b_Microphone(mic))
    mix->SetMicrophonePosition(static_cast<u32>(mic), *position);
}
// Always writes the output: a bad slot, no mix or no known position gives the origin.
void SND_MicroPosGet_C(i32 mic, MTH_tt_Vector3* out) {
  SLib_mix* mix = SceneMix();
  const MTH_tt_Vector3* at =
      mix != nullptr && b_Microphone(mic) ? mix->pt_GetMicrophonePosition(static_cast<u32>(mic)) : nullptr;
  *out = at != nullptr ? *at : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}
void SND_MicroHorizonSet_C(i32 mic, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientMicrophone(mic, axis, reference, &MTH_TrMatrixMakeRotUsingX);
}
void SND_MicroHorizonGet_C(i32 mic, MTH_tt_Vector3* out) { MicrophoneRow(mic, 0, out); }
void SND_MicroSightSet_C(i32 mic, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientMicrophone(mic, axis, reference, &MTH_TrMatrixMakeRotUsingY);
}
void SND_MicroSightGet_C(i32 mic, MTH_tt_Vector3* out) { MicrophoneRow(mic, 1, out); }
void SND_MicroBankingSet_C(i32 mic, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference) {
  OrientMicrophone(mic, axis, reference, &MTH_TrMatrixMakeRotUsingZ);
}
void SND_MicroBankingGet_C(i32 mic, MTH_tt_Vector3* out) { MicrophoneRow(mic, 2, out); }

// ---- Prefetch.

i32 SND_PrefetchRequest_C(u32 key) {
  SLib_file* file = po_File(key);
  if (file == nullptr) return -1;
  // Without a prefetcher the request is skipped and the answer is still 0; -1 is kept for a key
  // that names no file.
  if (SLib_gpo_Main->mpo_Prefetcher != nullptr) SLib_gpo_Main->mpo_Prefetcher->Request(file, 128, 0, 0);
  return 0;
}
i32 SND_PrefetchIsDone_C(u32 key) {
  SLib_file* file = po_File(key);
  // An unknown key and a missing prefetcher both read as not done, so a script that waits for 1
  // would wait forever in those cases.
  return file != nullptr && SLib_gpo_Main->mpo_Prefetcher != nullptr && SLib_gpo_Main->mpo_Prefetcher->b_IsDone(file);
}
i32 SND_PrefetchDestroy_C(u32 key) {
  SLib_file* file = po_File(key);
  if (file == nullptr) return -1;
  if (SLib_gpo_Main->mpo_Prefetcher != nullptr) SLib_gpo_Main->mpo_Prefetcher->Drop(file);
  return 0;
}

// ---- Switches and category offsets.

void SND_SwitchSetValue_C(MDF* modifier, i32 variable, i32 value) {
  // The variable is cut to 16 bits and the value to 8, so values must stay within 0 to 255: 256
  // would arrive as 0.
  if (SLib_gpo_Main != nullptr && SLib_gpo_Main->mpo_Variables != nullptr)
    SLib_gpo_Main->mpo_Variables->SetValue(modifier, static_cast<u16>(variable), static_cast<u8>(value));
}
i32 SND_SwitchGetValue_C(MDF* modifier, i32 variable) {
  if (SLib_gpo_Main == nullptr || SLib_gpo_Main->mpo_Variables == nullptr) return 0;
  return SLib_gpo_Main->mpo_Variables->u8_GetValue(modifier, static_cast<u16>(variable));
}

void SND_GroupOffsetSet_C(i32 category, f32 decibels) {
  SLib_mix* mix = SceneMix();
  if (mix == nullptr || category < 0 || category > 63) return;
  // Decibels become hundredths, saturated to the i32 range before the clamp so that an extreme
  // input cannot overflow. The clamp allows -100 to +6 decibels: 12 becomes 1200, is cut to 600
  // and reads back as 6.
  i32 level = SLib_i32_Saturate(static_cast<f64>(decibels) * 100.0 + 0.5);
  if (level < -10000) level = -10000;
  if (level > 600) level = 600;
  mix->SetUserVolume(static_cast<u32>(category), level);
}
f32 SND_GroupOffsetGet_C(i32 category) {
  SLib_mix* mix = SceneMix();
  // A refused category or a missing mix reads as 0, the same as a category whose offset is 0.
  if (mix == nullptr || category < 0 || category > 63) return 0.0f;
  return static_cast<f32>(mix->i32_GetUserVolume(static_cast<u32>(category))) * 0.01f;
}

// ---- Registration.

namespace {
// clang-format off
const SCR_tt_NodeRow kSoundRows[] = {
    SCR_NATIVE(1,   22, Mdf,  SND_Play_C,                   I32,  I32, Ref<OBJ>, U32),
    SCR_NATIVE(2,   22, Mdf,  SND_Stop_C,                   I32,  I32, Ref<OBJ>, U32),
    SCR_NATIVE(3,   22, Obj,  SND_PlayOnBone_C,             I32,  I32, U32),
    SCR_NATIVE(4,   22, Obj,  SND_StopOnBone_C,             I32,  I32, U32),
    SCR_NATIVE(5,   22, None, SND_FileDurationGet_C,        F32,  U32),
    SCR_NATIVE(6,   22, None, SND_FileRqPlay_C,             I32,  U32),
    SCR_NATIVE(7,   22, Obj,  SND_PlayOnBoneWithSnk_C,      I32,  I32, I32, U32),
    SCR_NATIVE(8,   22, Obj,  SND_StopOnBoneWithSnk_C,      I32,  I32, I32, U32),
    SCR_NATIVE(10,  22, None, SND_Seti_C,                   I32,  I32, I32, I32),
    SCR_NATIVE(20,  22, None, SND_Geti_C,                   I32,  I32, I32),
    SCR_NATIVE(30,  22, None, SND_Setf_C,                   I32,  I32, I32, F32),
    SCR_NATIVE(40,  22, None, SND_Getf_C,                   F32,  I32, I32),
    SCR_NATIVE(50,  22, None, SND_Setv_C,                   I32,  I32, I32, Vec),
    SCR_NATIVE(60,  22, None, SND_Getv_C,                   Vec,  I32, I32),
    SCR_NATIVE(61,  22, Mdf,  SND_InstanceRqPlay_C,         I32,  I32),
    SCR_NATIVE(62,  22, None, SND_InstanceStop_C,           None, I32),
    SCR_NATIVE(63,  22, None, SND_InstanceIsPlaying_C,      I32,  I32),
    SCR_NATIVE(64,  22, None, SND_InstanceIsAlive_C,        I32,  I32),
    SCR_NATIVE(65,  22, None, SND_InstanceParamSet_C,       None, I32, I32, F32),
    SCR_NATIVE(66,  22, None, SND_InstanceParamGet_C,       F32,  I32, I32),
    SCR_NATIVE(67,  22, None, SND_InstanceOwnerSet_C,       None, I32, Ref<OBJ>, I32, I32),
    SCR_NATIVE(68,  22, None, SND_InstanceOwnerGet_C,       Ref,  I32),
    SCR_NATIVE(69,  22, None, SND_InstancePosGet_C,         Vec,  I32),
    SCR_NATIVE(70,  22, None, SND_InstancePosSet_C,         None, I32, Vec),
    SCR_NATIVE(71,  22, None, SND_InstanceSightSet_C,       None, I32, Vec, Vec),
    SCR_NATIVE(72,  22, None, SND_InstanceBankingSet_C,     None, I32, Vec, Vec),
    SCR_NATIVE(73,  22, None, SND_InstanceHorizonSet_C,     None, I32, Vec, Vec),
    SCR_NATIVE(74,  22, None, SND_InstanceSightGet_C,       Vec,  I32),
    SCR_NATIVE(75,  22, None, SND_InstanceBankingGet_C,     Vec,  I32),
    SCR_NATIVE(76,  22, None, SND_InstanceHorizonGet_C,     Vec,  I32),
    SCR_NATIVE(77,  22, None, SND_InstanceInsertActivate_C, None, I32, I32, I32),
    SCR_NATIVE(78,  22, None, SND_InstanceFlagSet_C,        None, I32, U32, U32),
    SCR_NATIVE(79,  22, Mdf,  SND_BankMerge_C,              None, Mdf, U32),
    SCR_NATIVE(80,  22, None, SND_InstanceMarkerGet_C,      I32,  I32, Out<u32>, Out<u32>),
    SCR_NATIVE(85,  22, Mdf,  SND_BankUnmerge_C,            None),
    SCR_NATIVE(90,  22, None, SND_StopAll_C,                None),
    SCR_NATIVE(100, 22, None, SND_MicroMatrixSet_C,         None, I32, Ref<OBJ>),
    SCR_NATIVE(101, 22, None, SND_MicroPosSet_C,            None, I32, Vec),
    SCR_NATIVE(102, 22, None, SND_MicroPosGet_C,            Vec,  I32),
    SCR_NATIVE(103, 22, None, SND_MicroHorizonSet_C,        None, I32, Vec, Vec),
    SCR_NATIVE(104, 22, None, SND_MicroHorizonGet_C,        Vec,  I32),
    SCR_NATIVE(105, 22, None, SND_MicroSightSet_C,          None, I32, Vec, Vec),
    SCR_NATIVE(106, 22, None, SND_MicroSightGet_C,          Vec,  I32),
    SCR_NATIVE(107, 22, None, SND_MicroBankingSet_C,        None, I32, Vec, Vec),
    SCR_NATIVE(108, 22, None, SND_MicroBankingGet_C,        Vec,  I32),
    SCR_NATIVE(150, 22, None, SND_PrefetchRequest_C,        I32,  U32),
    SCR_NATIVE(151, 22, None, SND_PrefetchIsDone_C,         I32,  U32),
    SCR_NATIVE(152, 22, None, SND_PrefetchDestroy_C,        I32,  U32),
    SCR_NATIVE(160, 22, None, SND_SwitchSetValue_C,         None, Mdf, I32, I32),
    SCR_NATIVE(161, 22, None, SND_SwitchGetValue_C,         I32,  Mdf, I32),
    SCR_NATIVE(180, 22, None, SND_GroupOffsetSet_C,         None, I32, F32),
    SCR_NATIVE(181, 22, None, SND_GroupOffsetGet_C,         F32,  I32),
};
// clang-format on
static_assert(std::size(kSoundRows) == 52);
}  // namespace

const SCR_tt_NodeRow* SND_pst_ScriptRows(u32* count) {
  *count = static_cast<u32>(std::size(kSoundRows));
  // The array is static, so the pointer stays valid for the whole run and the caller does not own
  // it.
  return kSoundRows;
}

// Registers the same array that SND_pst_ScriptRows hands out. A new native needs a row there and a
// higher count in the static_assert, or the build fails.
void SNK::RegisterScript() { SCR_RegisterRows(kSoundRows); }
