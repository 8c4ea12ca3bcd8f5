// Stored records of the scene mix and the inserts, each fixture written here
// word by word from the record's layout (not by the tools' writers): a
// category record with global inserts and sends, microphone configuration
// entries, and the record of every insert kind at the versions whose layout
// differs.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_insert.h"
#include "sound/slib_mix.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// Little-endian words appended in order.
struct Words {
  Words& U32(u32 v) {
    for (u32 i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(v >> (8 * i)));
    return *this;
  }
  Words& I32(i32 v) { return U32(static_cast<u32>(v)); }
  Words& F32(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  Words& U16(u16 v) {
    bytes.push_back(static_cast<u8>(v));
    bytes.push_back(static_cast<u8>(v >> 8));
    return *this;
  }
  Bytes bytes;
};

class StoredRecords : public LoaderTest {
 protected:
  // The definition the type word makes, loaded from the words; null when
  // refused. The whole record must be consumed.
  template <class T>
  std::unique_ptr<T> Insert(u32 type, u32 version, Words w) {
    std::unique_ptr<SLib_insert> insert(SLib_insert_pt_Create(type | version << 16));
    if (insert == nullptr) return nullptr;
    LOA_ReadBufferScope scope(w.bytes.data(), static_cast<u32>(w.bytes.size()));
    char* begin = reinterpret_cast<char*>(w.bytes.data());
    char* end = insert->pc_Load(begin, version);
    if (end == nullptr) return nullptr;
    EXPECT_EQ(end - begin, static_cast<long>(w.bytes.size())) << type << " v" << version;
    EXPECT_EQ(insert->mu16_Version, version);
    EXPECT_NE(dynamic_cast<T*>(insert.get()), nullptr);
    return std::unique_ptr<T>(static_cast<T*>(insert.release()));
  }
  // Every cut of the record is refused and reported with the kind.
  void Cuts(u32 type, u32 version, const Words& w, const char* kind) {
    for (size_t cut = 0; cut < w.bytes.size(); cut += 2) {
      Words part;
      part.bytes.assign(w.bytes.begin(), w.bytes.begin() + static_cast<long>(cut));
      mo_Reports.Clear();
      std::unique_ptr<SLib_insert> insert(SLib_insert_pt_Create(type));
      LOA_ReadBufferScope scope(part.bytes.data(), static_cast<u32>(part.bytes.size()));
      EXPECT_EQ(insert->pc_Load(reinterpret_cast<char*>(part.bytes.data()), version), nullptr) << kind << cut;
      EXPECT_TRUE(b_Reported(kind)) << kind << " cut at " << cut;
      EXPECT_TRUE(b_Reported("cut short")) << kind << " cut at " << cut;
    }
  }
};

}  // namespace

TEST_F(StoredRecords, CategoryRecordWithGlobalInsertsAndSends) {
  Words w;
  w.U32(1)        // a flags word ends the record
      .U32(5)     // id
      .U32(2)     // parent
      .I32(-700)  // volume
      .U32(3)     // three global inserts
      .U32(1)     // filter: version 1, cut-off 1200 Hz
      .U32(1)
      .U32(1200)
      .U32(7)  // outside the table: nothing read for it
      .U32(0)  // pan: has values, gains, minima, maxima
      .U32(1)
      .F32(0.5f)
      .F32(0.25f)
      .F32(-0.75f)
      .F32(-0.5f)
      .F32(0.75f)
      .F32(0.5f);
  w.U32(1).U32(2).U32(0x3).I32(-300).U32(0);                           // send 0: version 2
  w.U32(0);                                                            // send 1 absent
  w.U32(1).U32(0).U32(0x22).I32(-150).U32(0xAAAA).U32(0).U32(0xBBBB);  // send 2: version 0, two skipped words
  w.U32(0);                                                            // send 3 absent
  w.U32(SLib_kCategoryOverride);                                       // flags
  LOA_ReadBufferScope scope(w.bytes.data(), static_cast<u32>(w.bytes.size()));
  SLib_tt_Category c;
  char* begin = reinterpret_cast<char*>(w.bytes.data());
  char* end = c.pc_Load(begin);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end - begin, static_cast<long>(w.bytes.size()));
  EXPECT_EQ(c.u32_Id, 5u);
  EXPECT_EQ(c.u32_Parent, 2u);
  EXPECT_EQ(c.i32_Volume, -700);
  EXPECT_EQ(c.u32_Flags, SLib_kCategoryOverride);
  const auto* filter = dynamic_cast<const SLib_ginsert_filter*>(c.pt_GetInsert(SLib_kGInsertFilter));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->mu32_Cutoff, 1200u);
  const auto* pan = dynamic_cast<const SLib_ginsert_pan*>(c.pt_GetInsert(SLib_kGInsertPan));
  ASSERT_NE(pan, nullptr);
  EXPECT_EQ(pan->mf32_GainLR, 0.5f);
  EXPECT_EQ(pan->mf32_GainFB, 0.25f);
  EXPECT_EQ(pan->mf32_MinLR, -0.75f);
  EXPECT_EQ(pan->mf32_MinFB, -0.5f);
  EXPECT_EQ(pan->mf32_MaxLR, 0.75f);
  EXPECT_EQ(pan->mf32_MaxFB, 0.5f);
  EXPECT_EQ(c.pt_GetInsert(SLib_kGInsert3DVolume), nullptr);
  ASSERT_NE(c.apt_Sends[0], nullptr);
  EXPECT_EQ(c.apt_Sends[0]->u32_Flags, 0x3u);
  EXPECT_EQ(c.apt_Sends[0]->i32_Level, -300);
  EXPECT_EQ(c.apt_Sends[1], nullptr);
  ASSERT_NE(c.apt_Sends[2], nullptr);
  EXPECT_EQ(c.apt_Sends[2]->u32_Flags, 0x3u);  // version 0: bits 1 and 5 moved to 0 and 1
  EXPECT_EQ(c.apt_Sends[2]->i32_Level, -150);
  EXPECT_EQ(c.apt_Sends[3], nullptr);

  // Without the indicator no flags word is read: the record ends after the
  // sends.
  Words plain;
  plain.U32(0).U32(63).U32(63).I32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  LOA_ReadBufferScope scope2(plain.bytes.data(), static_cast<u32>(plain.bytes.size()));
  SLib_tt_Category root;
  begin = reinterpret_cast<char*>(plain.bytes.data());
  end = root.pc_Load(begin);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end - begin, static_cast<long>(plain.bytes.size()));
  EXPECT_EQ(root.u32_Flags, 0u);
}

TEST_F(StoredRecords, MicrophoneConfigurationEntries) {
  Words w;
  w.U32(3).I32(-600).F32(0.1f).F32(0.2f).F32(0.8f).F32(0.9f).U32(11).U32(22);
  w.U32(0).I32(0).F32(0.0436194f).F32(0.0436194f).F32(0.9961947f).F32(0.9961947f).U32(0).U32(0);
  SLib_tt_MicroConfig config;
  ASSERT_EQ(config.b_Load(reinterpret_cast<const char*>(w.bytes.data()), static_cast<u32>(w.bytes.size())), 1u);
  ASSERT_EQ(config.at_Entries.size(), 2u);
  const SLib_tt_MicroEntry& e = config.at_Entries[0];
  EXPECT_EQ(e.u32_Slot, 3u);
  EXPECT_EQ(e.i32_Volume, -600);
  EXPECT_EQ(e.af32_Values[0], 0.1f);
  EXPECT_EQ(e.af32_Values[3], 0.9f);
  EXPECT_EQ(e.au32_Values[0], 11u);
  EXPECT_EQ(e.au32_Values[1], 22u);
  EXPECT_EQ(config.at_Entries[1].u32_Slot, 0u);

  // A slot outside 0-15, a size that is not whole entries, more than 16.
  Words badSlot;
  badSlot.U32(16).I32(0).F32(0).F32(0).F32(0).F32(0).U32(0).U32(0);
  Words tooMany;
  for (u32 i = 0; i < 17; ++i) tooMany.U32(i % 16).I32(0).F32(0).F32(0).F32(0).F32(0).U32(0).U32(0);
  struct Case {
    Bytes data;
    const char* fault;
  } cases[] = {
      {badSlot.bytes, "slot 16 is not below 16"},
      {Bytes(w.bytes.begin(), w.bytes.end() - 1), "63 bytes"},
      {tooMany.bytes, "544 bytes"},
  };
  for (const Case& k : cases) {
    mo_Reports.Clear();
    SLib_tt_MicroConfig refused;
    EXPECT_EQ(refused.b_Load(reinterpret_cast<const char*>(k.data.data()), static_cast<u32>(k.data.size())), 0u);
    EXPECT_TRUE(refused.at_Entries.empty());
    EXPECT_TRUE(b_Reported(k.fault)) << k.fault;
    EXPECT_TRUE(b_Reported("Microphone configuration in $k")) << k.fault;
  }
}

TEST_F(StoredRecords, PitchGainDopplerFilterAndLowFrequencySend) {
  auto pitch = Insert<SLib_insert_pitch>(1, 0, Words().F32(1.5f).F32(1.1f).F32(0.9f));
  ASSERT_NE(pitch, nullptr);
  EXPECT_EQ(pitch->mf32_Base, 1.5f);
  EXPECT_EQ(pitch->mf32_Maximum, 1.1f);
  EXPECT_EQ(pitch->mf32_Minimum, 0.9f);

  auto gain = Insert<SLib_insert_gain>(7, 0, Words().I32(-1234));
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->mi32_Gain, -1234);

  // Doppler: version 0 stops after the maximum; 1 adds the minimum and two
  // curve keys.
  auto doppler0 = Insert<SLib_insert_doppler>(2, 0, Words().F32(2.0f).F32(3.0f));
  ASSERT_NE(doppler0, nullptr);
  EXPECT_EQ(doppler0->mf32_Scale, 2.0f);
  EXPECT_EQ(doppler0->mf32_Maximum, 3.0f);
  EXPECT_EQ(doppler0->mf32_Minimum, 1.0f);
  auto doppler1 = Insert<SLib_insert_doppler>(2, 1, Words().F32(2.0f).F32(3.0f).F32(0.5f).U32(0).U32(0));
  ASSERT_NE(doppler1, nullptr);
  EXPECT_EQ(doppler1->mf32_Minimum, 0.5f);

  // Filter: version 0 stores a level (0 and more: 20000 Hz); 2 adds flags and
  // the minimum occlusion cut-off.
  auto filter0 = Insert<SLib_insert_filter>(24, 0, Words().I32(0).U32(0));
  ASSERT_NE(filter0, nullptr);
  EXPECT_EQ(filter0->mu32_Cutoff, 20000u);
  auto filter2 = Insert<SLib_insert_filter>(24, 2, Words().U32(3000).U32(0).U32(0x80000000u).U32(700));
  ASSERT_NE(filter2, nullptr);
  EXPECT_EQ(filter2->mu32_Cutoff, 3000u);
  EXPECT_EQ(filter2->mu32_Flags, 0x80000000u);
  EXPECT_EQ(filter2->mu32_MinOcclusion, 700u);

  // Low-frequency send: version 0 the level alone; 1 flags and a curve key.
  auto lfe0 = Insert<SLib_insert_lfe>(25, 0, Words().I32(-450));
  ASSERT_NE(lfe0, nullptr);
  EXPECT_EQ(lfe0->mi32_Level, -450);
  EXPECT_EQ(lfe0->mu32_Flags, 0u);
  auto lfe1 = Insert<SLib_insert_lfe>(25, 1, Words().I32(-450).U32(1).U32(0x0C0000F2));
  ASSERT_NE(lfe1, nullptr);
  EXPECT_EQ(lfe1->mu32_Flags, 1u);
  EXPECT_EQ(LOA_u32_PendingCount(), 1u);  // the curve is referenced by its key
  LOA_Reset();
  Cuts(25, 1, Words().I32(-450).U32(1).U32(0), "Low-frequency send insert in $k");
}

TEST_F(StoredRecords, FadesDirectionalMicrophoneAndUserInsert) {
  auto in0 = Insert<SLib_insert_fadein>(3, 0, Words().U32(0));
  ASSERT_NE(in0, nullptr);
  EXPECT_EQ(in0->mf32_Duration, 0.0f);
  auto in1 = Insert<SLib_insert_fadein>(3, 1, Words().U32(0).F32(2.5f));
  ASSERT_NE(in1, nullptr);
  EXPECT_EQ(in1->mf32_Duration, 2.5f);
  auto out1 = Insert<SLib_insert_fadeout>(4, 1, Words().U32(0).F32(0.75f));
  ASSERT_NE(out1, nullptr);
  EXPECT_EQ(out1->mu16_Type, SLib_kInsertFadeOut);
  EXPECT_EQ(out1->mf32_Duration, 0.75f);
  Cuts(4, 1, Words().U32(0).F32(0.75f), "Fade-out insert in $k");

  // The directional microphone stores nothing: the cursor stays.
  Words next;
  next.U32(0x1B);
  std::unique_ptr<SLib_insert> dir(SLib_insert_pt_Create(27));
  ASSERT_NE(dir, nullptr);
  {
    LOA_ReadBufferScope scope(next.bytes.data(), 4);
    char* at = reinterpret_cast<char*>(next.bytes.data());
    EXPECT_EQ(dir->pc_Load(at, 0), at);
  }

  // User insert 0x1003: flags, curve key, kept value, ramp end, a skipped
  // float and 512 skipped bytes, the channel mask.
  Words user;
  user.U32(2u | 0x11u << 8 | SLib_kUserWrap).U32(0).F32(7.0f).F32(-3.0f).F32(99.0f);
  for (u32 i = 0; i < 128; ++i) user.U32(0xDEADBEEF);
  user.U32(0x6);
  auto u = Insert<SLib_insert_user>(10, 0x1003, user);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->mu16_Type, 10u);
  EXPECT_EQ(u->mu32_Flags, 2u | 0x11u << 8 | SLib_kUserWrap);
  EXPECT_EQ(u->mf32_Kept, 7.0f);
  EXPECT_EQ(u->mf32_RampEnd, -3.0f);
  EXPECT_EQ(u->mu32_ChannelMask, 0x6u);
  // Before 0x1000: flags and curve key only.
  auto old = Insert<SLib_insert_user>(8, 0x0FFF, Words().U32(1u | 0x01u << 8).U32(0));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->mf32_RampEnd, 0.0f);
}

TEST_F(StoredRecords, VolumeAndConeWithOldChannelWords) {
  // 3D volume version 3: flags, three distance triples, segment, three
  // rolloffs, three slopes, three levels at maximum, the mask, three keys.
  Words v3;
  v3.U32(0xE);
  for (f32 v : {10.0f, 100.0f, 300.0f, 11.0f, 110.0f, 310.0f, 12.0f, 120.0f, 320.0f}) v3.F32(v);
  v3.F32(40.0f);
  for (f32 v : {1.0f, 2.0f, 3.0f, 0.001f, 0.002f, 0.003f, 0.1f, 0.2f, 0.3f}) v3.F32(v);
  v3.U32(0x103).U32(0).U32(0).U32(0);
  auto vol = Insert<SLib_insert_3dVolume>(6, 3, v3);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->mu32_Flags, 0xEu);
  EXPECT_EQ(vol->maf32_Min[1], 11.0f);
  EXPECT_EQ(vol->maf32_Max[2], 120.0f);
  EXPECT_EQ(vol->maf32_Cutoff[0], 300.0f);
  EXPECT_EQ(vol->mf32_Segment, 40.0f);
  EXPECT_EQ(vol->maf32_Rolloff[2], 3.0f);
  EXPECT_EQ(vol->maf32_Slope[0], 0.001f);
  EXPECT_EQ(vol->maf32_LevelAtMax[1], 0.2f);
  EXPECT_EQ(vol->mu32_ChannelMask, 0x103u);
  // Version 1: two 16-bit channel words; flag bit 4 also selects the
  // designated channel, and bits 4-5 are cleared.
  Words v1;
  v1.U32(0x31);
  for (u32 i = 0; i < 19; ++i) v1.F32(1.0f);
  v1.U16(2).U16(0xFFFF);
  auto old = Insert<SLib_insert_3dVolume>(6, 1, v1);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->mu32_Flags, 0x1u);
  EXPECT_EQ(old->mu32_ChannelMask, 0x104u);

  // 3D cone version 2: two skipped floats, inner, outer, two keys, the
  // direction, the mask.
  Words cone;
  cone.F32(5.0f).F32(6.0f).F32(0.9f).F32(0.1f).U32(0).U32(0).F32(0.0f).F32(1.0f).F32(0.0f).U32(0x5);
  auto c2 = Insert<SLib_insert_3dCone>(26, 2, cone);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->mf32_Inner, 0.9f);
  EXPECT_EQ(c2->mf32_Outer, 0.1f);
  EXPECT_EQ(c2->maf32_Direction[1], 1.0f);
  EXPECT_EQ(c2->mu32_ChannelMask, 0x5u);
  // Below version 2: a channel word and a designated flag.
  struct Case {
    u16 channel, designated;
    u32 mask;
  } cases[] = {{1, 0xFFFF, 0x2}, {0xFFFF, 0, 0x100}, {0xFFFF, 0xFFFF, 0}, {7, 1, 0x180}};
  for (const Case& k : cases) {
    Words w;
    w.F32(0).F32(0).F32(0.9f).F32(0.1f).U32(0).U32(0).F32(1.0f).F32(0).F32(0).U16(k.channel).U16(k.designated);
    auto c1 = Insert<SLib_insert_3dCone>(26, 1, w);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->mu32_ChannelMask, k.mask) << k.channel << "/" << k.designated;
  }
  Cuts(26, 2, cone, "3D cone insert in $k");
}

TEST_F(StoredRecords, PanRecordsOfEachLayout) {
  // Below 0x1000: flags, per axis the channel-0 position, gain, maximum
  // (the minimum its negative) and blend; near, far.
  Words v0;
  v0.U32(SLib_kPan3D | SLib_kPanExtra | 0x1);
  v0.F32(0.25f).F32(0.8f).F32(0.6f).F32(0.5f);   // left-right
  v0.F32(-0.25f).F32(0.7f).F32(0.4f).F32(0.3f);  // front-back
  v0.F32(5.0f).F32(50.0f);
  auto p0 = Insert<SLib_insert_pan>(5, 0x0100, v0);
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(p0->mu32_Flags, SLib_kPan3D | 0x1u);  // 0x40000 cleared
  EXPECT_EQ(p0->maf32_Fixed[0][0], 0.25f);
  EXPECT_EQ(p0->maf32_Fixed[0][1], -0.25f);
  EXPECT_EQ(p0->maf32_Gain[1], 0.7f);
  EXPECT_EQ(p0->maf32_Max[0], 0.6f);
  EXPECT_EQ(p0->maf32_Min[0], -0.6f);
  EXPECT_EQ(p0->maf32_Blend[1], 0.3f);
  EXPECT_EQ(p0->mf32_Near, 5.0f);
  EXPECT_EQ(p0->mf32_Far, 50.0f);
  EXPECT_EQ(p0->mau32_ChannelFlags[0], SLib_kPan3D);

  // 0x1002 with two channels: positions per axis, ranges, the skipped word,
  // channel flags, then per channel 7 skipped words and 5 levels.
  Words v2;
  v2.U32(SLib_kPan3D | SLib_kPanFixed | 0x4).U32(2);
  v2.F32(-1.0f).F32(1.0f).F32(1.0f).F32(-0.9f).F32(0.9f).F32(0.0f);  // left-right
  v2.F32(0.5f).F32(0.6f).F32(1.0f).F32(-1.0f).F32(1.0f).F32(0.0f);   // front-back
  v2.F32(1.0f).F32(2.0f);
  v2.U32(0xFFFF).U32(SLib_kPanFixed).U32(SLib_kPan3D | SLib_kPanInvert);
  for (u32 i = 0; i < 7; ++i) v2.U32(0xEEEE);
  v2.I32(-10000).I32(-10000).I32(-10000).I32(-10000).I32(-10000);
  for (u32 i = 0; i < 7; ++i) v2.U32(0xEEEE);
  v2.I32(-200).I32(-10000).I32(-10000).I32(-10000).I32(0);
  auto p2 = Insert<SLib_insert_pan>(5, 0x1002, v2);
  ASSERT_NE(p2, nullptr);
  // The placement bits come from the channels, not the stored flags.
  EXPECT_EQ(p2->mu32_Flags, 0x4u | SLib_kPanFixed | SLib_kPan3D | SLib_kPanInvert | SLib_kPanExtra);
  EXPECT_EQ(p2->maf32_Fixed[1][0], 1.0f);
  EXPECT_EQ(p2->maf32_Fixed[1][1], 0.6f);
  EXPECT_EQ(p2->maf32_Min[0], -0.9f);
  EXPECT_EQ(p2->mau32_ChannelFlags[0], SLib_kPanFixed);
  EXPECT_EQ(p2->mau32_ChannelFlags[1], SLib_kPan3D | SLib_kPanInvert | SLib_kPanExtra);
  EXPECT_EQ(p2->mai32_Levels[0][0], -10000);
  EXPECT_EQ(p2->mai32_Levels[1][0], -200);
  EXPECT_EQ(p2->mai32_Levels[1][4], 0);

  // 0x1003 with ten channels: all read, the first eight kept.
  Words v3;
  v3.U32(0).U32(10);
  for (u32 axis = 0; axis < 2; ++axis) {
    for (u32 i = 0; i < 10; ++i) v3.F32(static_cast<f32>(i) / 10.0f);
    v3.F32(1.0f).F32(-1.0f).F32(1.0f).F32(0.0f);
  }
  v3.F32(0.0f).F32(0.0f).U32(0);
  for (u32 i = 0; i < 10; ++i) v3.U32(i == 9 ? SLib_kPanInvert : SLib_kPanFixed);
  for (u32 i = 0; i < 10; ++i) v3.I32(-10000).I32(-10000).I32(-10000).I32(-10000).I32(i == 9 ? 0 : -10000);
  auto p3 = Insert<SLib_insert_pan>(5, 0x1003, v3);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(p3->maf32_Fixed[7][0], 0.7f);
  EXPECT_EQ(p3->mu32_Flags, SLib_kPanFixed);  // channel 9's flags and level are dropped

  // From 0x1004: eight channels without a count or a skipped word.
  Words v4;
  v4.U32(0x8);
  for (u32 axis = 0; axis < 2; ++axis) {
    for (u32 i = 0; i < 8; ++i) v4.F32(-0.5f);
    v4.F32(1.0f).F32(-1.0f).F32(1.0f).F32(0.0f);
  }
  v4.F32(3.0f).F32(4.0f);
  for (u32 i = 0; i < 8; ++i) v4.U32(SLib_kPan3D);
  for (u32 i = 0; i < 8; ++i) v4.I32(-10000).I32(-10000).I32(-10000).I32(-10000).I32(-10000);
  auto p4 = Insert<SLib_insert_pan>(5, 0x1004, v4);
  ASSERT_NE(p4, nullptr);
  EXPECT_EQ(p4->mu32_Flags, 0x8u | SLib_kPan3D);
  EXPECT_EQ(p4->mf32_Far, 4.0f);
  EXPECT_EQ(p4->mau32_ChannelFlags[7], SLib_kPan3D);
  Cuts(5, 0x1002, v2, "Pan insert in $k");
}
