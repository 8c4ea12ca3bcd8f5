// The effect back end on the device stand-in, checked as the ordered log of
// property writes the device took: the probe that opens it or keeps it
// closed, the slot volume, effect loads and clamped parameters queued until
// timer task 3, and the unlock at close. Then the PC aux slots sending
// through it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_debug.h"
#include "slib_test_support.h"
#include "sound/slib_aux.h"
#include "sound/slib_eax.h"
#include "sound/slib_parts.h"

namespace {

// Index 0 also serves the cases that inject no fault; there the property id of kNever keeps the
// set from mattering.
const audio::Guid& Set(u32 index) { return SLib_gat_EaxIds[index]; }

// Copies the raw bytes of a value, so it suits only trivially copyable types. The size follows the
// argument's type: Bytes(3) gives the 4 bytes of an int, Bytes(0.5f) would not match a double.
// Taking a reference keeps arrays whole, so a pan of three floats gives 12 bytes.
template <class T>
std::vector<u8> Bytes(const T& value) {
  std::vector<u8> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A write shorter than 4 bytes reads as 0, which looks the same as a real zero; tests that care
// about the size check it separately.
i32 i32_Of(const audio::PropertyWrite& write) {
  i32 v = 0;
  if (write.data.size() >= 4) std::memcpy(&v, write.data.data(), 4);
  return v;
}

// A manual device of the kind the configuration names, and a back end on it.
class EaxBackEnd : public ::testing::Test {
 protected:
  // The back end goes first because it works on the device and still writes to it when closing.
  // The device pointer is not cleared here, so whoever calls this by hand must clear it before the
  // fixture runs it again.
  void TearDown() override {
    mo_Eax.reset();
    if (mpo_Device != nullptr) mpo_Device->Release();
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The configuration is
  // taken by value, so setting its kind does not change the caller's copy.
  void Open(audio::DeviceConfig config, u32 flags = SLib_kHw3D | SLib_kHwHardware, u32 sends = 4) {
    config.kind = audio::DeviceKind::Manual;
    ASSERT_EQ(audio::CreateDevice(config, &mpo_Device), audio::Ok);
    mu32_Flags = flags;
    mo_Eax = std::make_unique<SLib_eax_S>();
    // The back end gets the address of the flags, not a copy: opening sets the active bit in
    // mu32_Flags and closing clears it.
    mo_Eax->Open(mpo_Device, &mu32_Flags, sends);
  }
  static audio::DeviceConfig Eax5() {
    audio::DeviceConfig config;
    config.has3D = true;
    config.hasEax5 = true;
    return config;
  }
  std::vector<audio::PropertyWrite> Log() { return audio::GetPropertyLog(mpo_Device); }
  // The writes of one commit, the log cleared first.
  std::vector<audio::PropertyWrite> Committed() {
    audio::ClearPropertyLog(mpo_Device);
    mo_Eax->Commit();
    return Log();
  }

  audio::Device* mpo_Device = nullptr;
  // Must stay alive as long as the back end that was given its address, so it is declared before
  // mo_Eax and destroyed after it.
  u32 mu32_Flags = 0;
  std::unique_ptr<SLib_eax_S> mo_Eax;
};

TEST_F(EaxBackEnd, StaysClosedWithoutTheHardwareOrAnyOfTheSixSupports) {
  // The first four cases take away a flag or a capability and inject no fault. The last four keep
  // everything and make one property of one set unsupported, which alone must keep the back end
  // closed.
  struct Case {
    const char* what;
    bool has3D, hasEax5;
    u32 flags;
    u32 unsupportedSet, unsupportedId;
  };
  const u32 none = audio::DeviceFaults::kNever;
  const Case cases[] = {
      {"no 3D and hardware flags", true, true, 0, 0, none},
      {"3D flag alone", true, true, SLib_kHw3D, 0, none},
      {"no extension", true, false, SLib_kHw3D | SLib_kHwHardware, 0, none},
      {"no 3D hardware", false, false, SLib_kHw3D | SLib_kHwHardware, 0, none},
      {"context", true, true, SLib_kHw3D | SLib_kHwHardware, SLib_kEaxIdContext, SLib_kEaxContextAll},
      {"slot 0", true, true, SLib_kHw3D | SLib_kHwHardware, SLib_kEaxIdSlot0, SLib_kEaxSlotAll},
      {"slot 3", true, true, SLib_kHw3D | SLib_kHwHardware, SLib_kEaxIdSlot0 + 3, SLib_kEaxSlotAll},
      {"source", true, true, SLib_kHw3D | SLib_kHwHardware, SLib_kEaxIdSource, SLib_kEaxSourceAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::DeviceConfig config;
    config.has3D = c.has3D;
    config.hasEax5 = c.hasEax5;
    config.faults.unsupportedSet = Set(c.unsupportedSet);
    config.faults.unsupportedId = c.unsupportedId;
    Open(config, c.flags);
    EXPECT_EQ(mo_Eax->b_IsActive(), 0u);
    EXPECT_EQ(mo_Eax->u32_Level(), 0u);
    EXPECT_EQ(mu32_Flags & SLib_kHwEaxActive, 0u);
    // Closed, the slot calls only change the records.
    EXPECT_EQ(mo_Eax->LoadEffect(0, SLib_kAuxReverb), 0u);
    mo_Eax->SetSlotVolume(0, -500);
    EXPECT_EQ(mo_Eax->t_Slot(0).t_Block.i32_Volume, -500);
    const i32 room = -2000;
    // The answer 0 is also what an accepted parameter gives on an open back end, so it proves
    // nothing alone. The empty queue and the empty log below show that nothing was sent.
    EXPECT_EQ(mo_Eax->SetEffectParameter(0, 5, &room, 4), 0u);
    EXPECT_EQ(mo_Eax->b_SetProperty(Set(SLib_kEaxIdSlot0), SLib_kEaxSlotVolume, &room, 4), 0u);
    EXPECT_EQ(mo_Eax->u32_Queued(), 0u);
    mo_Eax->Commit();
    EXPECT_TRUE(Log().empty());
    TearDown();
    // TearDown has released the device but left the pointer. Without this line the fixture's own
    // TearDown would release the last case's device a second time.
    mpo_Device = nullptr;
  }
}

TEST_F(EaxBackEnd, OpensAtVersion5WithAtMostFourActiveSends) {
  Open(Eax5(), SLib_kHw3D | SLib_kHwHardware, 6);
  EXPECT_EQ(mo_Eax->b_IsActive(), 1u);
  EXPECT_EQ(mo_Eax->u32_Level(), 6u);
  EXPECT_EQ(mu32_Flags, SLib_kHw3D | SLib_kHwHardware | SLib_kHwEaxActive);
  // Six sends were asked for. The limit of 4 applies to the count the back end reports and uses,
  // while the device is still told 6, as the write checked below shows.
  EXPECT_EQ(mo_Eax->u32_ActiveSends(), 4u);
  EXPECT_EQ(mo_Eax->u32_SlotCount(), 4u);
  EXPECT_TRUE(mo_Eax->t_SourceSet() == Set(SLib_kEaxIdSource));
  const std::vector<audio::PropertyWrite> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].set == Set(SLib_kEaxIdContext));
  EXPECT_EQ(log[0].id, SLib_kEaxContextVersion);
  const u32 version[2] = {6, 6};  // the requested sends are written as asked
  EXPECT_EQ(log[0].data, Bytes(version));
}

TEST_F(EaxBackEnd, SlotVolumeIsCappedSilencedBelow7999AndQueuedOnlyWhenChanged) {
  Open(Eax5());
  audio::ClearPropertyLog(mpo_Device);
  struct Step {
    i32 asked;
    // The value 1 can serve as the mark because volumes are capped at 0, so no real write carries
    // it.
    i32 sent;  // 1: nothing queued
  };
  // The comparison with the last volume is made after capping and silencing. So -7999 becomes
  // -10000 and is sent, while -8000 and -20000 also become -10000 and are dropped as unchanged.
  // Five of the eight steps are sent: -7998, 0, -10000, -7998, 0.
  const Step steps[] = {{-7998, -7998}, {300, 0}, {-7999, -10000}, {-8000, 1}, {-20000, 1},
                        {-7998, -7998}, {-7998, 1}, {0, 0}};
  std::vector<i32> expected;
  for (const Step& s : steps) {
    mo_Eax->SetSlotVolume(2, s.asked);
    if (s.sent != 1) expected.push_back(s.sent);
  }
  // Nothing reaches the device before the commit.
  EXPECT_TRUE(Log().empty());
  std::vector<i32> sent;
  for (const audio::PropertyWrite& w : Committed()) {
    EXPECT_TRUE(w.set == Set(SLib_kEaxIdSlot0 + 2));
    EXPECT_EQ(w.id, SLib_kEaxSlotVolume);
    sent.push_back(i32_Of(w));
  }
  // Comparing the whole list also fixes the order, and shows that several volumes queued for one
  // slot are each written and not merged into the last.
  EXPECT_EQ(sent, expected);
}

TEST_F(EaxBackEnd, LoadingAnEffectSendsItsIdentifierThenTheSlotBlock) {
  Open(Eax5());
  mo_Eax->SetSlotVolume(1, -300);
  // Flushes the volume just set, so that the first case's log holds nothing but the two writes of
  // its load.
  Committed();
  struct Case {
    i32 type;
    u32 id;
    i32 volume;
  };
  // Type 3 (no effect) and an unknown type load the null effect at silence.
  const Case cases[] = {{SLib_kAuxReverb, SLib_kEaxIdReverb, -300},
                        {SLib_kAuxNoEffect, SLib_kEaxIdNull, -10000},
                        {SLib_kAuxEcho, SLib_kEaxIdEcho, -10000},
                        {42, SLib_kEaxIdNull, -10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(mo_Eax->LoadEffect(1, c.type), 1u);
    const std::vector<audio::PropertyWrite> log = Committed();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].id, SLib_kEaxSlotLoadEffect);
    EXPECT_EQ(log[0].data, Bytes(Set(c.id)));
    EXPECT_EQ(log[1].id, SLib_kEaxSlotAll);
    const SLib_tt_EaxSlotBlock block{Set(c.id), c.volume, 0, 0, 0, 0.25f};
    // The block is compared byte for byte, so its effect identifier must agree with the one sent
    // just before it, and its volume with the slot's current one.
    EXPECT_EQ(log[1].data, Bytes(block));
    for (const audio::PropertyWrite& w : log) EXPECT_TRUE(w.set == Set(SLib_kEaxIdSlot0 + 1));
  }
  // The reverb's defaults fill its parameter record.
  mo_Eax->LoadEffect(0, SLib_kAuxReverb);
  SLib_tt_AuxReverb reverb{};
  // The slot's parameter record starts at the environment field. It has no room for the 4 bytes
  // that come before that field in the structure, hence the shorter copy.
  std::memcpy(&reverb.u32_Environment, mo_Eax->t_Slot(0).au8_Parameters, sizeof reverb - 4);
  EXPECT_EQ(reverb.u32_Environment, 26u);
  EXPECT_EQ(reverb.i32_Room, -1000);
  EXPECT_EQ(reverb.i32_Reflections, -2602);
  EXPECT_FLOAT_EQ(reverb.f32_DecayTime, 1.49f);
  EXPECT_EQ(reverb.u32_Flags, 0x3Fu);
}

TEST_F(EaxBackEnd, EffectParametersAreClampedOrRefused) {
  Open(Eax5());
  struct Case {
    const char* what;
    i32 type;
    u32 id;
    std::vector<u8> value;
    std::vector<u8> sent;  // empty: refused, nothing queued
  };
  // Each component is clamped by itself to 0 to 1: -0.5 rises to 0, 0.2 passes unchanged and 2
  // falls to 1.
  const f32 pan[3] = {-0.5f, 0.2f, 2.0f};
  const f32 panSent[3] = {0.0f, 0.2f, 1.0f};
  // Limits belong to the loaded effect and not to the id: with id 7, 0.01 is cut to 0.004 on the
  // flanger but passes on the chorus, and on the echo the id is refused. A value out of range is
  // clamped and still accepted; an id the effect does not take is refused.
  const Case cases[] = {
      {"reverb environment", SLib_kAuxReverb, 2, Bytes(3), {}},
      {"reverb pan", SLib_kAuxReverb, 13, Bytes(pan), Bytes(panSent)},
      {"reverb reverb pan", SLib_kAuxReverb, 16, Bytes(pan), Bytes(panSent)},
      {"reverb room", SLib_kAuxReverb, 5, Bytes(-20000), Bytes(-10000)},
      {"reverb decay", SLib_kAuxReverb, 8, Bytes(25.0f), Bytes(20.0f)},
      {"reverb flags", SLib_kAuxReverb, 25, Bytes(0x12345), Bytes(0x12345)},
      {"reverb id 26", SLib_kAuxReverb, 26, Bytes(1), {}},
      {"pitch fine tune", SLib_kAuxPitchShifter, 3, Bytes(40), Bytes(12)},
      {"flanger delay", SLib_kAuxFlanger, 7, Bytes(0.01f), Bytes(0.004f)},
      {"chorus delay", SLib_kAuxChorus, 7, Bytes(0.01f), Bytes(0.01f)},
      {"echo id 7", SLib_kAuxEcho, 7, Bytes(0.5f), {}},
      {"no effect", SLib_kAuxNoEffect, 2, Bytes(1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mo_Eax->LoadEffect(3, c.type);
    // Sends the load and its slot block now, so the next commit holds the parameter alone.
    Committed();
    const u32 result = mo_Eax->SetEffectParameter(3, c.id, c.value.data(), static_cast<u32>(c.value.size()));
    const std::vector<audio::PropertyWrite> log = Committed();
    if (c.sent.empty()) {
      // For this call 0 means accepted and any other answer means refused, the reverse of the
      // calls that answer 1 on success.
      EXPECT_NE(result, 0u);
      EXPECT_TRUE(log.empty());
      continue;
    }
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].set == Set(SLib_kEaxIdSlot0 + 3));
    EXPECT_EQ(log[0].id, c.id);
    EXPECT_EQ(log[0].data, c.sent);
  }
}

TEST_F(EaxBackEnd, CloseUnlocksTheFourSlotsBeforeReleasing) {
  Open(Eax5());
  mo_Eax->SetSlotVolume(0, -100);  // left in the queue: dropped
  // Drops the version write made on opening, so the log counts only what Close writes.
  audio::ClearPropertyLog(mpo_Device);
  // Closing is called directly so its writes can be read while the device is alive. TearDown later
  // destroys a back end that is already closed.
  EXPECT_EQ(mo_Eax->Close(), 1u);
  const std::vector<audio::PropertyWrite> log = Log();
  ASSERT_EQ(log.size(), 4u);
  for (u32 slot = 0; slot < 4; ++slot) {
    EXPECT_TRUE(log[slot].set == Set(SLib_kEaxIdSlot0 + slot));
    EXPECT_EQ(log[slot].id, SLib_kEaxSlotLock);
    EXPECT_EQ(log[slot].data, Bytes(0));
  }
  EXPECT_EQ(mu32_Flags & SLib_kHwEaxActive, 0u);
  EXPECT_EQ(mo_Eax->b_IsActive(), 0u);
  // The carrier buffer went with the back end: its voice is free again.
  EXPECT_EQ(audio::u32_VoicesHeld(mpo_Device), 0u);
  mo_Eax->Commit();
  // Still the four unlocks: a commit after closing writes nothing, so the volume queued at the
  // start is gone for good.
  EXPECT_EQ(Log().size(), 4u);
}

TEST_F(EaxBackEnd, SourcePropertiesGoToTheVoicesOwnSetAtOnce) {
  Open(Eax5());
  // The rates must agree with each other: 1 channel of 16 bits is 2 bytes a frame, and 48000 x 2 =
  // 96000 bytes a second. The descriptor keeps a pointer to this format, so it has to live until
  // the buffer is created.
  const audio::WaveFormat format{audio::kFormatPcm, 1, 48000, 96000, 2, 16, 0};
  audio::BufferDesc desc;
  desc.flags = audio::kBufLocHardware | audio::kBufCtrl3D | audio::kBufCtrlVolume | audio::kBufCtrlFrequency;
  desc.bufferBytes = 256;
  desc.format = &format;
  audio::Buffer* voice = nullptr;
  audio::Buffer3D* voice3D = nullptr;
  audio::PropertySet* set = nullptr;
  ASSERT_EQ(mpo_Device->CreateSoundBuffer(&desc, &voice, nullptr), audio::Ok);
  ASSERT_EQ(voice->Get3DBuffer(&voice3D), audio::Ok);
  ASSERT_EQ(voice3D->GetPropertySet(&set), audio::Ok);
  audio::ClearPropertyLog(mpo_Device);
  EXPECT_EQ(SLib_eax_b_SetSourceProperty(set, SLib_kEaxSourceDirect, Bytes(-600).data(), 4), 1u);
  const std::vector<audio::PropertyWrite> log = Log();
  ASSERT_EQ(log.size(), 1u);
  // The write was made through the property set, reached by way of the 3D interface, yet it is
  // logged under the id of the voice's buffer.
  EXPECT_EQ(log[0].object, audio::u32_ObjectId(voice));
  EXPECT_TRUE(log[0].set == Set(SLib_kEaxIdSource));
  EXPECT_EQ(log[0].id, SLib_kEaxSourceDirect);
  // Source properties bypass the queue: the write was in the log without a commit, and none is
  // left waiting.
  EXPECT_EQ(mo_Eax->u32_Queued(), 0u);
  // Each interface obtained above holds its own reference and is released here, the last obtained
  // first, before TearDown lets go of the device.
  set->Release();
  voice3D->Release();
  voice->Release();
}

// ---- The PC aux slots through the back end and timer task 3.

using slibtest::ManualDevice;

class EaxAuxSlots : public slibtest::SoundLibraryTest {
 protected:
  void Start() {
    audio::DeviceConfig config = ManualDevice();
    config.has3D = true;
    config.hasEax5 = true;
    ASSERT_EQ(b_Start(config), 1u);
    ASSERT_NE(mpo_Lib->po_Eax(), nullptr);
    ASSERT_EQ(mpo_Lib->po_Eax()->b_IsActive(), 1u);
    // The slot belongs to the library; this pointer is only borrowed and is valid while the
    // library is running.
    mpo_Slot = mpo_Lib->mapo_AuxSlots[0];
    ASSERT_NE(mpo_Slot, nullptr);
  }
  // One frame of slot 0 with the offers (priority 10), then one timer cycle:
  // the writes it committed, as ids.
  std::vector<audio::PropertyWrite> Frame(const std::vector<std::pair<const SLib_aux*, f32>>& offers) {
    audio::ClearPropertyLog(mpo_Lib->po_Device());
    // The order is fixed: opening the frame, adding the offers, then Update, which mixes them and
    // queues the changes for the timer to commit.
    mpo_Slot->BeginFrame();
    for (const auto& [effect, weight] : offers) mpo_Slot->AddEffect(10, weight, effect, nullptr);
    mpo_Slot->Update(mpo_Lib.get());
    // Ticks 1-3 serve the voices: nothing is written before the commit task.
    for (u32 i = 0; i < 3; ++i) mo_Clock.u32_Tick();
    EXPECT_TRUE(audio::GetPropertyLog(mpo_Lib->po_Device()).empty());
    mo_Clock.u32_Tick();
    // Three ticks and these two make five, a whole cycle, so the next call starts at the same task
    // and its first three ticks are again free of writes.
    mo_Clock.u32_Tick();
    return audio::GetPropertyLog(mpo_Lib->po_Device());
  }
  // Turns a log into one letter per write, so a test can compare the order and number of writes as
  // a string. Ids other than the three slot properties named here become p.
  static std::string Spell(const std::vector<audio::PropertyWrite>& log) {
    std::string s;
    for (const audio::PropertyWrite& w : log)
      s += w.id == SLib_kEaxSlotVolume ? 'v' : w.id == SLib_kEaxSlotLoadEffect ? 'L' : w.id == SLib_kEaxSlotAll ? 'A' : 'p';
    return s;
  }
  SLib_aux_slot_S* mpo_Slot = nullptr;
};

// The downcast holds because the factory was asked for the reverb type. The caller owns the result
// and must keep it alive while a slot is offered its raw pointer.
std::unique_ptr<SLib_aux_reverb> Reverb(i32 reverb, f32 decay) {
  auto r = std::unique_ptr<SLib_aux_reverb>(static_cast<SLib_aux_reverb*>(SLib_aux_pt_Create(SLib_kAuxReverb)));
  r->mt_Params.i32_Reverb = reverb;
  r->mt_Params.f32_DecayTime = decay;
  r->mt_Params.i32_Level = 0;
  return r;
}

TEST_F(EaxAuxSlots, WeightedReverbsAreCommittedInTheSlotsOrder) {
  Start();
  auto a = Reverb(1000, 1.0f), b = Reverb(2001, 3.0f);
  const std::vector<audio::PropertyWrite> log = Frame({{a.get(), 0.25f}, {b.get(), 0.75f}});
  // Volume, the load and its slot block, then the 22 parameters in order.
  ASSERT_EQ(Spell(log), "vLA" + std::string(22, 'p'));
  EXPECT_EQ(i32_Of(log[0]), mpo_Slot->mi32_FadeLevel);  // the first tenth of the fade-in, about -2000
  EXPECT_NEAR(i32_Of(log[0]), -2000, 2);
  EXPECT_EQ(log[1].data, Bytes(Set(SLib_kEaxIdReverb)));
  // Ids 3 to 24 appear once each. The decay time, id 8, is fourth, so its value is read from log[3
  // + 3]; the reverb pan, id 16, comes last.
  const u32 order[] = {21, 9, 10, 8, 18, 17, 4, 3, 22, 23, 20, 19, 12, 15, 24, 11, 14, 5, 6, 7, 13, 16};
  for (u32 i = 0; i < 22; ++i) {
    EXPECT_EQ(log[3 + i].id, order[i]);
    EXPECT_TRUE(log[3 + i].set == Set(SLib_kEaxIdSlot0));
  }
  // Reverb: 0.25 x 1000 + 0.75 x 2001 = 1750.75: + 0.5, truncated.
  EXPECT_EQ(log[3 + 16].id, 14u);
  EXPECT_EQ(i32_Of(log[3 + 16]), 1751);
  f32 decay = 0.0f;
  std::memcpy(&decay, log[3 + 3].data.data(), 4);
  // The weights are applied to the decay too, without rounding: 0.25 x 1.0 + 0.75 x 3.0 = 2.5.
  EXPECT_FLOAT_EQ(decay, 2.5f);
  EXPECT_EQ(log[3 + 21].data.size(), 12u);  // the reverb pan vector
}

TEST_F(EaxAuxSlots, ReverbToEchoFadesOutSwitchesThenFadesIn) {
  Start();
  auto r = Reverb(1000, 1.0f);
  std::unique_ptr<SLib_aux> echo(SLib_aux_pt_Create(SLib_kAuxEcho));
  // The fade-in advances by a tenth a frame, so twelve frames finish it with two to spare. The
  // assertion below confirms that the slot has settled before the echo is offered.
  for (int n = 0; n < 12; ++n) Frame({{r.get(), 1.0f}});
  ASSERT_EQ(mpo_Slot->me_Step, SLib_aux_slot::kStepNone);
  std::vector<std::string> frames;
  // No volume above 0 is ever sent, so the final check for 0 can pass only if a volume was really
  // written.
  i32 lastVolume = 1;
  for (int n = 0; n < 30; ++n) {
    const std::vector<audio::PropertyWrite> log = Frame({{echo.get(), 1.0f}});
    frames.push_back(Spell(log));
    for (const audio::PropertyWrite& w : log) {
      if (w.id == SLib_kEaxSlotVolume) lastVolume = i32_Of(w);
      if (w.id == SLib_kEaxSlotLoadEffect) {
        EXPECT_EQ(w.data, Bytes(Set(SLib_kEaxIdEcho)));
      }
    }
  }
  // Fade-out frames send the volume alone, the switch loads the echo and its
  // five parameters at silence, the next frame sends nothing, then the
  // fade-in sends the volume alone until it is whole.
  size_t load = 0;
  while (load < frames.size() && frames[load].find('L') == std::string::npos) ++load;
  // Guards the reads of frames[load] and frames[load + 1]; it also fails if no load was found.
  ASSERT_LT(load + 1, frames.size());
  ASSERT_GE(load, 9u);
  for (size_t i = 0; i < load; ++i) EXPECT_EQ(frames[i], "v") << i;
  // No volume letter is expected, since the slot block written after the load carries the silent
  // volume itself.
  EXPECT_EQ(frames[load], "LAppppp");
  EXPECT_EQ(frames[load + 1], "");
  // Empty frames are allowed because an unchanged volume is not queued again once the fade-in has
  // reached its end.
  for (size_t i = load + 2; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == "v" || frames[i].empty()) << i;
  EXPECT_EQ(lastVolume, 0);
  EXPECT_EQ(mpo_Slot->mpt_Current->mi32_Type, SLib_kAuxEcho);
}

}  // namespace
