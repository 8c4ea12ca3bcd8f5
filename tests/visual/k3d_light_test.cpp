// Lights: the stored chunk of every version read field by field, the chunks
// refused, saved values through Reinit and Duplicate, and the light
// instance's volume transforms and render mask.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/math_all.h"
#include "records/light_chunk_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_light.h"

namespace {

// Key used by Load when a test gives none; the refusal tests pass 0xABCD instead, so the reports
// can be matched against a fixed text.
constexpr u32 kKey = 0x4C000021;

// First word of a versioned chunk: 0x56 in the top byte, the version below it, so Versioned(17) is
// 0x56000011 and the kind follows as a byte of its own. A first word without that mark holds the
// kind in its low byte instead: 0x00AB0001 is kind 1, 0x000000C8 is kind 200.
u32 Versioned(u32 v) { return 0x56000000u | v; }

// The common part after the header: role, channels, the two bytes, flags,
// colour, intensity.
rec::Writer& Common(rec::Writer& w, u8 role, u8 channels, u32 flags, u32 colour, f32 intensity) {
  // Writes 16 bytes and returns the writer, so the calls can be nested in field order. The fixed 7
  // comes back as mu8_Byte4; being non-zero, it shows that the byte was really read.
  return w.U8(role).U8(channels).U8(0).U8(7).U32(flags).U32(colour).F32(intensity);
}

// Fields between the common part and the kind's parameters of a chunk of
// version 3 or more (old flags, ignored bytes, render mask, two ignored
// words) as each version stores them.
rec::Writer& Middle(rec::Writer& w, u32 v, u16 oldFlags, u32 renderMask) {
  // The size depends on the version alone: version 5 gets 2 + 4 = 6 bytes, version 8 just the 4
  // ignored ones, version 17 gets 3 + 4 + 8 = 15. A wrong limit here shifts every parameter behind
  // it. oldFlags and renderMask are dropped silently for versions that do not store them.
  if (v <= 7) w.U16(oldFlags);
  for (u32 i = 0; i < (v < 16 ? 4u : 3u); ++i) w.U8(0xEE);
  if (v >= 11) w.U32(renderMask);
  if (v >= 9) w.U32(0xDEAD).U32(0xBEEF);
  return w;
}

// A sun's values from version 13 up to its single value: two values, the
// two bytes, the box, the value 42.
rec::Writer& SunFrom4(rec::Writer& w) { return w.F32(1).F32(2).U8(9).U8(10).Vector3({-1, -2, -3}).Vector3({1, 2, 3}).F32(42); }

// Result of one load. A null end means the chunk was refused, and used is then 0. Compare end with
// null only: it points into Load's own copy of the bytes, which is gone once Load returns.
struct Loaded {
  K3D_light light;
  u32* end = nullptr;
  size_t used = 0;
};

// Loads from a private copy, since the loader takes a non-const pointer. The scope gives the
// readers the buffer's bounds, which is how a cut chunk is noticed, so it has to stay open during
// the load. The result is filled in place, and the light keeps its address while a curve reference
// to it may be queued.
void Load(Loaded& out, const std::vector<u8>& bytes, u32 key = kKey) {
  std::vector<u8> copy = bytes;
  LOA_ReadBufferScope scope(copy.data(), static_cast<u32>(copy.size()));
  out.end = out.light.pu32_LoadFromBuffer(reinterpret_cast<u32*>(copy.data()), key);
  // Worked out here because the copy must still be alive for the pointer difference to mean
  // anything.
  out.used = out.end != nullptr ? static_cast<size_t>(reinterpret_cast<u8*>(out.end) - copy.data()) : 0;
}

// Captures reports and keeps the loader running around each test, so that a test can check both
// what was reported and how many references are pending.
class Light : public k3dtest::ReportCapture {
 protected:
  void SetUp() override {
    ReportCapture::SetUp();
    // A fatal failure here makes gtest skip the test body, so no test runs without the loader.
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
  void TearDown() override {
    // Reverse order of SetUp: the loader goes down while reports are still being captured.
    LOA_Destroy();
    ReportCapture::TearDown();
  }
};

}  // namespace

// Each case writes one chunk, a marker word is put behind it, and the loader must stop exactly at
// the marker. The check then looks at fields whose values are either stored or must be filled in
// because that version lacks them.
TEST_F(Light, ChunksOfEveryVersionLoadFieldByField) {
  struct Case {
    const char* what;
    std::function<void(rec::Writer&)> write;
    std::function<void(const K3D_light&)> check;
  };
  const Case cases[] = {
      {"unversioned 0x00000004: a spot read by the version-0 rules",
       [](rec::Writer& w) { Common(w.U32(0x00000004), 0, 1, 0x21, 0x00FF8040, 2.0f); },
       [](const K3D_light& l) {
         // The low byte of 0x00000004 is the kind, 4.
         EXPECT_EQ(l.mu8_Kind, K3D_kLightSpot);
         EXPECT_EQ(l.mu32_Color, 0x00FF8040u);
         EXPECT_EQ(l.mf32_Intensity, 2.0f);
         EXPECT_EQ(l.mu8_Byte4, 7u);
         EXPECT_EQ(l.mu8_NoSectorRegistration, 0u);
         // This chunk ends after the common part, so the record must stay zero; a reader that went
         // on would take the marker word for the first parameter.
         EXPECT_EQ(l.pt_GetSpot()->f32_Range, 0.0f);
         EXPECT_EQ(l.pt_GetSpot()->af32_Values[0], 0.0f);
       }},
      {"unversioned kind 1 is an omni with near and range",
       [](rec::Writer& w) { Common(w.U32(0x00AB0001), 2, 3, 0x20, 1, 1.0f).F32(1.5f).F32(9.0f); },
       [](const K3D_light& l) {
         // Only the low byte of 0x00AB0001 counts as the kind; the 0xAB above it has no effect.
         EXPECT_EQ(l.mu8_Kind, K3D_kLightOmni);
         EXPECT_EQ(l.mu8_Role, 2u);
         EXPECT_EQ(l.mu8_Channels, 3u);
         EXPECT_EQ(l.pt_GetOmni()->f32_Near, 1.5f);
         EXPECT_EQ(l.pt_GetOmni()->f32_Range, 9.0f);
       }},
      {"version 1 kind 8 is an omni",
       [](rec::Writer& w) { Common(w.U32(Versioned(1)).U8(8), 0, 1, 0x21, 1, 1.0f).F32(0.5f).F32(4.0f); },
       [](const K3D_light& l) {
         EXPECT_EQ(l.mu8_Kind, K3D_kLightOmni);
         EXPECT_EQ(l.pt_GetOmni()->f32_Range, 4.0f);
       }},
      {"version 2: two ignored words, then the spot's four values",
       [](rec::Writer& w) {
         // The two words take 4 bytes. Without skipping them the near value would be read from
         // 0x1111 and 0x2222, and each later value would be off by one place.
         Common(w.U32(Versioned(2)).U8(4), 0, 1, 0x21, 1, 1.0f).U16(0x1111).U16(0x2222).F32(1).F32(10).F32(0.25f).F32(0.5f);
       },
       [](const K3D_light& l) {
         const K3D_tt_LightSpot_& s = *l.pt_GetSpot();
         EXPECT_EQ(s.f32_Near, 1.0f);
         EXPECT_EQ(s.f32_Range, 10.0f);
         EXPECT_EQ(s.f32_InnerAngle, 0.25f);
         EXPECT_EQ(s.f32_OuterAngle, 0.5f);
       }},
      {"version 5 box directional: old flags, flag 0x80 as mask 0x8000, trailing values 1.0",
       [](rec::Writer& w) {
         Middle(Common(w.U32(Versioned(5)).U8(5), 3, 1, 0xA1, 1, 1.0f), 5, 0x3, 0)
             .Vector3({1, 2, 3})
             .Vector3({4, 5, 6});
       },
       [](const K3D_light& l) {
         // 0xA1 is 0x80 + 0x21. The 0x80 leaves the flags and turns up as render mask 0x8000,
         // while the two bits of the old flags 0x3 become the two Old flags.
         EXPECT_EQ(l.mu32_Flags, 0x21u | K3D_kLightFlagOld40 | K3D_kLightFlagOld100);
         EXPECT_EQ(l.mu32_RenderMask, 0x8000u);
         EXPECT_TRUE(l.b_IsSHSLight());
         const K3D_tt_LightBoxDir_& b = *l.pt_GetBoxDir();
         EXPECT_EQ(b.t_Vector.z, 3.0f);
         EXPECT_EQ(b.t_HalfExtents.y, 5.0f);
         for (f32 v : b.af32_Values) EXPECT_EQ(v, 1.0f);
       }},
      {"version 17 spot with curve key 0: no curve, render mask and the three values read",
       [](rec::Writer& w) {
         // In version 17 the curve key sits between the common part and the middle fields, hence
         // the extra word outside Common.
         Middle(Common(w.U32(Versioned(17)).U8(4), 0, 1, 0x21, 1, 1.0f).U32(0), 17, 0, 0x40)
             .F32(2)
             .F32(20)
             .F32(0.1f)
             .F32(0.7f)
             .F32(3)
             .F32(4)
             .F32(5);
       },
       [](const K3D_light& l) {
         // Key 0 means no curve and queues nothing; CurveKeyQueuesAReferenceIntoTheCurveField
         // covers a non-zero key.
         EXPECT_EQ(l.mpt_Curve, nullptr);
         EXPECT_EQ(l.mu32_RenderMask, 0x40u);
         const K3D_tt_LightSpot_& s = *l.pt_GetSpot();
         EXPECT_EQ(s.f32_OuterAngle, 0.7f);
         EXPECT_EQ(s.af32_Values[2], 5.0f);
       }},
      {"version 8 spot: no render mask, the three values 1.0",
       [](rec::Writer& w) { Middle(Common(w.U32(Versioned(8)).U8(4), 0, 1, 0x21, 1, 1.0f), 8, 0, 0).F32(2).F32(20).F32(0).F32(1); },
       [](const K3D_light& l) {
         EXPECT_EQ(l.mu32_RenderMask, 0u);
         // Here the missing values are filled with 1.0, whereas the unversioned spot above leaves
         // them at 0.
         for (f32 v : l.pt_GetSpot()->af32_Values) EXPECT_EQ(v, 1.0f);
       }},
      {"version 5 box environment: no four values; map and state cleared",
       [](rec::Writer& w) {
         Middle(Common(w.U32(Versioned(5)).U8(6), 0, 1, 0x21, 1, 1.0f), 5, 0, 0)
             .Vector3({1, 1, 1})
             .Vector3({2, 3, 4})
             .F32(0.5f)
             .Vector3({7, 8, 9})
             .F32(0.75f)
             .U32(99);
       },
       [](const K3D_light& l) {
         const K3D_tt_LightBoxEnv_& b = *l.pt_GetBoxEnv();
         EXPECT_EQ(b.t_HalfExtents.z, 4.0f);
         EXPECT_EQ(b.f32_Value1, 0.5f);
         EXPECT_EQ(b.t_Vector2.y, 8.0f);
         EXPECT_EQ(b.u32_Word, 99u);
         EXPECT_EQ(b.af32_Values[0], 0.0f);
         // Starts at 0 so that the 1 below proves the call set it, even though the map it returns
         // is null.
         u32 isBox = 0;
         EXPECT_EQ(l.po_GetEnvMap(isBox), nullptr);
         EXPECT_EQ(isBox, 1u);
       }},
      {"version 6 sphere environment: the four values last",
       [](rec::Writer& w) {
         Middle(Common(w.U32(Versioned(6)).U8(7), 0, 1, 0x21, 1, 1.0f), 6, 0, 0)
             .F32(1)
             .F32(8)
             .F32(0.5f)
             .Vector3({0, 1, 0})
             .F32(0.25f)
             .U32(3)
             .F32(11)
             .F32(12)
             .F32(13)
             .F32(14);
       },
       [](const K3D_light& l) {
         const K3D_tt_LightSphereEnv_& s = *l.pt_GetSphereEnv();
         EXPECT_EQ(s.f32_Range, 8.0f);
         EXPECT_EQ(s.t_Vector.y, 1.0f);
         EXPECT_EQ(s.u32_Word, 3u);
         // 11 to 14 follow the word directly, so the first and the last of them pin the whole
         // group.
         EXPECT_EQ(s.af32_Values[0], 11.0f);
         EXPECT_EQ(s.af32_Values[3], 14.0f);
       }},
      {"version 3 sun: bytes 255 and 4, box -10..10, value 7, groups 1.0",
       [](rec::Writer& w) { Middle(Common(w.U32(Versioned(3)).U8(9), 0, 1, 0x21, 1, 1.0f), 3, 0, 0).F32(1).F32(2); },
       [](const K3D_light& l) {
         const K3D_tt_LightSun_& s = *l.pt_GetSun();
         EXPECT_EQ(s.af32_Values[1], 2.0f);
         EXPECT_EQ(s.u8_Byte1, 255u);
         EXPECT_EQ(s.u8_Byte2, 4u);
         EXPECT_EQ(s.t_BoxMin.x, -10.0f);
         EXPECT_EQ(s.t_BoxMax.z, 10.0f);
         EXPECT_EQ(s.f32_Value, 7.0f);
         // Last of the thirty group values, at index 4 x 6 + 5 = 29.
         EXPECT_EQ(s.aaf32_Groups[4][5], 1.0f);
       }},
      {"version 12 sun: the stored value is read and replaced by 7",
       [](rec::Writer& w) {
         // SunFrom4 stores 42, which version 12 must still consume for the used count to match,
         // though the light ends up with 7.
         SunFrom4(Middle(Common(w.U32(Versioned(12)).U8(9), 0, 1, 0x21, 1, 1.0f), 12, 0, 0));
       },
       [](const K3D_light& l) {
         const K3D_tt_LightSun_& s = *l.pt_GetSun();
         EXPECT_EQ(s.u8_Byte2, 10u);
         EXPECT_EQ(s.t_BoxMin.y, -2.0f);
         EXPECT_EQ(s.f32_Value, 7.0f);
       }},
      {"version 15 sun: the value and the thirty group values read",
       [](rec::Writer& w) {
         SunFrom4(Middle(Common(w.U32(Versioned(15)).U8(9), 0, 1, 0x21, 1, 1.0f), 15, 0, 0));
         // Each value equals its position, so [g][n] must read back as 6 g + n: [0][1] gives 1 and
         // [4][5] gives 29.
         for (u32 i = 0; i < 30; ++i) w.F32(static_cast<f32>(i));
       },
       [](const K3D_light& l) {
         const K3D_tt_LightSun_& s = *l.pt_GetSun();
         EXPECT_EQ(s.f32_Value, 42.0f);
         EXPECT_EQ(s.aaf32_Groups[0][1], 1.0f);
         EXPECT_EQ(s.aaf32_Groups[4][5], 29.0f);
       }},
      {"version 13 depth darkening: radius then the two offsets",
       [](rec::Writer& w) { Middle(Common(w.U32(Versioned(13)).U8(10), 0, 1, 0x21, 1, 1.0f), 13, 0, 0).F32(3).F32(0.5f).F32(-0.5f); },
       [](const K3D_light& l) {
         const K3D_tt_LightDepthDark_& d = *l.pt_GetDepthDark();
         EXPECT_EQ(d.u32_Mode, 0u);
         EXPECT_EQ(d.f32_Radius, 3.0f);
         // Version 13 stores no box, so the default one is in place and the mode is 0.
         EXPECT_EQ(d.t_Box.t_Max.x, 0.866f);
         EXPECT_EQ(d.f32_BottomOffset, -0.5f);
       }},
      {"version 14 depth darkening in box mode",
       [](rec::Writer& w) {
         // From version 14 a mode word comes first. Mode 1 stores the box in place of the radius,
         // so the radius keeps its default of 1.0.
         Middle(Common(w.U32(Versioned(14)).U8(10), 0, 1, 0x21, 1, 1.0f), 14, 0, 0)
             .U32(1)
             .Vector3({-1, -2, -3})
             .Vector3({1, 2, 3})
             .F32(0.5f)
             .F32(-0.5f);
       },
       [](const K3D_light& l) {
         const K3D_tt_LightDepthDark_& d = *l.pt_GetDepthDark();
         EXPECT_EQ(d.u32_Mode, 1u);
         EXPECT_EQ(d.f32_Radius, 1.0f);
         EXPECT_EQ(d.t_Box.t_Min.z, -3.0f);
         EXPECT_EQ(d.f32_TopOffset, 0.5f);
       }},
      {"modifier with inner shapes (boxes)",
       [](rec::Writer& w) {
         // The first word says that inner shapes follow, the second is the mode. In mode 2 each
         // shape is a box, the outer one before the inner, and the radii stay at their defaults.
         Middle(Common(w.U32(Versioned(16)).U8(11), 0, 1, 0x21, 1, 1.0f), 16, 0, 0)
             .U32(1)
             .U32(2)
             .Vector3({-4, -4, -4})
             .Vector3({4, 4, 4})
             .Vector3({-1, -1, -1})
             .Vector3({1, 1, 1})
             .U8(6)
             .U8(0x5);
       },
       [](const K3D_light& l) {
         const K3D_tt_LightModifier_& m = *l.pt_GetModifier();
         EXPECT_EQ(m.u32_Mode, 2u);
         EXPECT_EQ(m.t_OuterBox.t_Max.x, 4.0f);
         EXPECT_EQ(m.t_InnerBox.t_Min.y, -1.0f);
         EXPECT_EQ(m.u8_Channels, 6u);
         EXPECT_EQ(m.u8_Flags, 0x5u);
         EXPECT_EQ(m.f32_OuterRadius, 1.0f);
       }},
      {"modifier without inner shapes: inner copied from outer, flags 15",
       [](rec::Writer& w) { Middle(Common(w.U32(Versioned(16)).U8(11), 0, 1, 0x21, 1, 1.0f), 16, 0, 0).U32(0).U32(0).F32(5).U8(2); },
       [](const K3D_light& l) {
         const K3D_tt_LightModifier_& m = *l.pt_GetModifier();
         EXPECT_EQ(m.f32_OuterRadius, 5.0f);
         EXPECT_EQ(m.f32_InnerRadius, 5.0f);
         EXPECT_EQ(m.u8_Channels, 2u);
         EXPECT_EQ(m.u8_Flags, 15u);
       }},
      {"six-direction with attenuation",
       [](rec::Writer& w) {
         Middle(Common(w.U32(Versioned(10)).U8(12), 0, 1, 0x21, 1, 1.0f), 10, 0, 0).F32(1).F32(6).U32Array({1, 2, 3, 4, 5, 6});
       },
       [](const K3D_light& l) {
         EXPECT_EQ(l.pt_GetMultiDirectAttenuate()->f32_Range, 6.0f);
         EXPECT_EQ(l.pt_GetMultiDirectAttenuate()->au32_Colors[5], 6u);
       }},
      {"six-direction; direct has no record",
       [](rec::Writer& w) { Middle(Common(w.U32(Versioned(10)).U8(13), 0, 1, 0x21, 1, 1.0f), 10, 0, 0).U32Array({6, 5, 4, 3, 2, 1}); },
       [](const K3D_light& l) {
         EXPECT_EQ(l.pt_GetMultiDirect()->au32_Colors[0], 6u);
         // A kind without parameters has size 0, so there is no record to read for it.
         EXPECT_EQ(K3D_u32_LightParamsSize(K3D_kLightDirect), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec::Writer w;
    c.write(w);
    w.U32(0xCAFEF00D);  // what follows the chunk is not read
    Loaded loaded;
    Load(loaded, w.bytes());
    ASSERT_NE(loaded.end, nullptr);
    // The 4 bytes taken off are the marker word. Reading too little fails here just as reading too
    // much does.
    EXPECT_EQ(loaded.used, w.size() - 4);
    c.check(loaded.light);
    // Reports are not cleared between cases, so an unexpected one also fails the cases after it;
    // look at the first failure.
    EXPECT_TRUE(k3dtest::gCapturedReports.empty());
  }
}

// A non-zero key cannot be resolved during the load, so it waits in the loader's queue.
TEST_F(Light, CurveKeyQueuesAReferenceIntoTheCurveField) {
  rec::Writer w;
  Middle(Common(w.U32(Versioned(17)).U8(0), 1, 1, 0x21, 1, 1.0f).U32(0x1234), 17, 0, 0).F32(1).F32(2);
  Loaded loaded;
  Load(loaded, w.bytes());
  ASSERT_NE(loaded.end, nullptr);
  EXPECT_EQ(LOA_u32_PendingCount(), 1u);
  // Called while the light is still in scope, so the pending reference does not outlive it.
  LOA_Reset();
}

// Two kinds of refusal: every proper prefix of a valid chunk, then complete headers with a kind or
// version out of range. Each must return null and name the key in its report.
TEST_F(Light, BadChunksAreRefusedNamingTheKeyAndTheFault) {
  rec::Writer good;
  // 68 bytes: 5 for header and kind, 16 common, 4 curve key, 15 middle, 28 for the seven values.
  // From a cut at 25 on the key is whole, so those cuts exercise the removal of the queued
  // reference.
  Middle(Common(good.U32(Versioned(17)).U8(4), 0, 1, 0x21, 1, 1.0f).U32(0x77), 17, 0, 0).F32(2).F32(20).F32(0).F32(1).F32(1).F32(1).F32(1);
  // Every cut of a whole chunk (the curve key read before the cut takes its
  // queued reference back).
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    k3dtest::gCapturedReports.clear();
    std::vector<u8> cut(good.bytes().begin(), good.bytes().begin() + static_cast<long>(n));
    Loaded loaded;
    Load(loaded, cut, 0xABCD);
    EXPECT_EQ(loaded.end, nullptr);
    ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"light 0000ABCD", "cut short"}));
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
  }
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    const char* report;
  };
  // These chunks stop after the common part, yet the last report must name the kind or the version
  // and not a short chunk.
  rec::Writer kind14, kind200, v18;
  Common(kind14.U32(Versioned(3)).U8(14), 0, 1, 0x21, 1, 1.0f);
  Common(kind200.U32(0x000000C8), 0, 1, 0x21, 1, 1.0f);
  Common(v18.U32(Versioned(18)).U8(0), 0, 1, 0x21, 1, 1.0f);
  // Version 18 has to stay last: the checks after the loop read the captured reports, which are
  // cleared at the start of each case.
  const Case cases[] = {{"kind 14", kind14.take(), "kind is above 13"},
                        {"unversioned kind 200", kind200.take(), "kind is above 13"},
                        {"version 18", v18.take(), "chunk version is too recent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    k3dtest::gCapturedReports.clear();
    Loaded loaded;
    Load(loaded, c.bytes, 0xABCD);
    EXPECT_EQ(loaded.end, nullptr);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(k3dtest::gCapturedReports.empty());
    const std::string& last = k3dtest::gCapturedReports.back();
    EXPECT_NE(last.find("light 0000ABCD"), std::string::npos) << last;
    EXPECT_NE(last.find(c.report), std::string::npos) << last;
  }
  // The too-recent chunk also says the system's own message.
  EXPECT_NE(k3dtest::gCapturedReports[0].find("FAT0014: Can't load Light info, too recent"), std::string::npos);
  EXPECT_NE(k3dtest::gCapturedReports[0].find("max supported : 17"), std::string::npos);
}

// Flag 0x10000 makes a light keep a second copy of its values. The test changes the current
// values, then follows them through Duplicate and Reinit, with the flag and without it.
TEST_F(Light, SavedValuesThroughReinitAndDuplicate) {
  // A box environment light with flag 0x10000 keeps its loaded values.
  rec::Writer w;
  // 0x10021 is 0x10000 plus the usual 0x21.
  Middle(Common(w.U32(Versioned(6)).U8(6), 0, 1, 0x10021, 0x112233, 2.0f), 6, 0, 0)
      .Vector3({0, 0, 0})
      .Vector3({1, 2, 3})
      .F32(0)
      .Vector3({0, 0, 0})
      .F32(0)
      .U32(0)
      .F32(0)
      .F32(0)
      .F32(0)
      .F32(0);
  Loaded loaded;
  Load(loaded, w.bytes());
  ASSERT_NE(loaded.end, nullptr);
  K3D_light& l = loaded.light;
  // Fatal, since the saved record is dereferenced below.
  ASSERT_NE(l.mpt_Saved, nullptr);
  auto* map = reinterpret_cast<K3D_EnvLightMap*>(&l);  // any non-null map
  l.mu32_Color = 0xFF;
  l.mf32_Intensity = 5.0f;
  l.pt_GetBoxEnv()->t_HalfExtents.x = 9.0f;
  l.pt_GetBoxEnv()->po_EnvMap = map;

  // Duplicate: the copy's saved values are the source's current values, its
  // records its own, its map cleared.
  K3D_light copy;
  // The destination comes first, the source second.
  K3D_light::Duplicate(&copy, &l);
  ASSERT_NE(copy.mpt_Saved, nullptr);
  // Both the current and the saved record must be separate allocations, or a change to one light
  // would show in the other.
  EXPECT_NE(copy.pt_GetParams(), l.pt_GetParams());
  EXPECT_NE(copy.mpt_Saved->pt_Params.get(), l.mpt_Saved->pt_Params.get());
  // 0xFF is the changed colour; the loaded 0x112233 would mean that the source's saved record had
  // been copied instead.
  EXPECT_EQ(copy.mpt_Saved->u32_Color, 0xFFu);
  EXPECT_EQ(copy.mpt_Saved->f32_Intensity, 5.0f);
  EXPECT_EQ(copy.mpt_Saved->pt_Params->t_BoxEnv.t_HalfExtents.x, 9.0f);
  EXPECT_EQ(copy.pt_GetBoxEnv()->po_EnvMap, nullptr);

  // Reinit restores the loaded values, map included.
  l.Reinit();
  EXPECT_EQ(l.mu32_Color, 0x112233u);
  EXPECT_EQ(l.mf32_Intensity, 2.0f);
  EXPECT_EQ(l.pt_GetBoxEnv()->t_HalfExtents.x, 1.0f);
  EXPECT_EQ(l.pt_GetBoxEnv()->po_EnvMap, nullptr);

  // Without 0x10000: no saved copy; Reinit only clears the map.
  l.mu32_Flags = 0x21;
  // The flag was taken off after loading, so this shows that Duplicate and Reinit go by the flag
  // at the time of the call. The colour must therefore stay 0xFF.
  l.mu32_Color = 0xFF;
  l.pt_GetBoxEnv()->po_EnvMap = map;
  K3D_light plain;
  K3D_light::Duplicate(&plain, &l);
  EXPECT_EQ(plain.mpt_Saved, nullptr);
  l.Reinit();
  EXPECT_EQ(l.mu32_Color, 0xFFu);
  EXPECT_EQ(l.pt_GetBoxEnv()->po_EnvMap, nullptr);
}

// Uses no fixture, so it starts the maths library itself.
TEST(LightInstance, VolumeTransformsAndRenderMask) {
  MTH_Init();
  K3D_LightInstance light;
  EXPECT_EQ(light.u32_GetRenderMask(), K3D_kRM_Light);
  // Rotated a quarter turn about Z: the Y axis points along -X.
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  const MTH_tt_Vector3 z{0, 0, 1};
  MTH_TrMatrixRotate(&m, static_cast<f32>(M_PI / 2), &z);
  m.setTranslation(MTH_tt_Vector3{1, 2, 3});
  light.SetMatrix(m);

  light.mo_Light.mu8_Kind = K3D_kLightSpot;
  // The kind must be set first: it decides which parameter record is allocated.
  light.mo_Light.u32_AllocateSpecificData(0);
  light.mo_Light.pt_GetSpot()->f32_Range = 10.0f;
  light.mo_Light.pt_GetSpot()->f32_OuterAngle = 0.5f;
  MTH_tt_TrMatrix out{};
  light.SetSpotMatrix(&out);
  // Both angle and range are widened by 1.05: the length is 10 x 1.05 = 10.5, and the half width
  // there is tan(0.525) x 10.5, about 6.08.
  const f32 r = 10.5f, w = std::tan(1.05f * 0.5f) * r;
  const MTH_tt_Matrix44& R = m.t_Rotation;
  // The X row is scaled by the half width and the Y row, the spot's axis, by the length. After the
  // quarter turn R.m10 is about -1, so m10 comes to about -10.5.
  EXPECT_NEAR(out.t_Scaled.m00, w * R.m00, 1e-4);
  EXPECT_NEAR(out.t_Scaled.m11, r * R.m11, 1e-4);
  EXPECT_NEAR(out.t_Scaled.m10, r * R.m10, 1e-4);
  EXPECT_EQ(out.t_Translation.x, 1.0f);

  light.mo_Light.mu8_Kind = K3D_kLightBoxDir;
  // Allocated again because the kind has changed and the spot record does not fit a box light.
  light.mo_Light.u32_AllocateSpecificData(0);
  light.mo_Light.pt_GetBoxDir()->t_HalfExtents = MTH_tt_Vector3{1, 2, 3};
  // The box reaches forward from the light: its centre lies one Y half extent along the Y axis.
  // Here that is 1 + 2 x (-1) = -1 in x, with y staying at 2.
  light.SetBoxDirMatrix(&out);
  // Moved 2 along the rotated Y axis.
  EXPECT_NEAR(out.t_Translation.x, 1.0f + 2.0f * R.m10, 1e-5);
  EXPECT_NEAR(out.t_Translation.y, 2.0f + 2.0f * R.m11, 1e-5);
  // The half extents get the same 1.05 margin, here 3 x 1.05 = 3.15.
  EXPECT_NEAR(out.t_Scaled.m22, 1.05f * 3.0f * R.m22, 1e-5);

  // The matrix is reused from the box call, so this also shows that no scale is left over from it.
  light.SetSunMatrix(&out);
  EXPECT_EQ(out.u32_Flags & MTH_kTrMatrixHasScale, 0u);
  EXPECT_EQ(out.t_Scaled.m01, R.m01);

  // Pre-processing adds the light's own render bits.
  light.mo_Light.mu32_RenderMask = 0x8000;
  // The argument is the frame number, which the instance records.
  light.CheckPreprocess(5);
  EXPECT_EQ(light.u32_GetRenderMask(), 0x8000u | K3D_kRM_Light);
  EXPECT_EQ(light.mu32_LastPreprocessFrame, 5u);
}

// Runs 18 versions by 14 kinds, 252 chunks, from the test writer through the loader, so the two
// must agree on every layout. The record's values differ from the loader's defaults, so a skipped
// field shows.
TEST_F(Light, WrittenChunksOfEveryVersionAndKindReadBack) {
  for (u32 v = 0; v <= 17; ++v)
    for (u8 kind = 0; kind < 14; ++kind) {
      SCOPED_TRACE(testing::Message() << "version " << v << " kind " << static_cast<int>(kind));
      rec::LightRecord r;
      r.version = v;
      r.kind = kind;
      r.colour = 0x00123456;
      r.range = 12.0f;
      r.outerAngle = 0.75f;
      r.halfExtents = {1, 2, 3};
      r.mode = 1;
      r.withInner = 1;
      r.boxMin = {-2, -3, -4};
      r.innerMax = {0.5f, 0.5f, 0.5f};
      r.colours = {1, 2, 3, 4, 5, 6};
      r.sunValue = 9.0f;
      std::vector<u8> bytes = rec::LightChunkWriter::Write(r);
      Loaded loaded;
      Load(loaded, bytes);
      ASSERT_NE(loaded.end, nullptr);
      // No marker word is added here, so the loader must use up the whole chunk.
      EXPECT_EQ(loaded.used, bytes.size());
      const K3D_light& l = loaded.light;
      // Stored kinds 1 and 8 both load as kind 0, the omni.
      EXPECT_EQ(l.mu8_Kind, kind == 1 || kind == 8 ? 0 : kind);
      EXPECT_EQ(l.mu32_Color, 0x00123456u);
      // Older chunks may lack parameters, as the unversioned spot does, so only the common fields
      // and the size are checked for them.
      if (v < 3) continue;
      switch (l.mu8_Kind) {
        case K3D_kLightOmni: EXPECT_EQ(l.pt_GetOmni()->f32_Range, 12.0f); break;
        case K3D_kLightSpot: EXPECT_EQ(l.pt_GetSpot()->f32_OuterAngle, 0.75f); break;
        case K3D_kLightBoxDir: EXPECT_EQ(l.pt_GetBoxDir()->t_HalfExtents.z, 3.0f); break;
        // Versions before 13 load 7 whatever was stored.
        case K3D_kLightSun: EXPECT_EQ(l.pt_GetSun()->f32_Value, v >= 13 ? 9.0f : 7.0f); break;
        // The box is stored from version 14 on; older chunks get the default of 0.866 to either
        // side.
        case K3D_kLightDepthDark: EXPECT_EQ(l.pt_GetDepthDark()->t_Box.t_Min.z, v >= 14 ? -4.0f : -0.866f); break;
        case K3D_kLightModifier: EXPECT_EQ(l.pt_GetModifier()->t_InnerBox.t_Max.y, 0.5f); break;
        case K3D_kLightMultiDirect: EXPECT_EQ(l.pt_GetMultiDirect()->au32_Colors[5], 6u); break;
        // Kinds not listed, such as the direct light with no record, are covered by the size and
        // colour checks alone.
        default: break;
      }
    }
  // The writer refuses a version above 17 with an empty result, in step with the loader's own
  // limit.
  EXPECT_TRUE(rec::LightChunkWriter::Write(rec::LightRecord{.version = 18}).empty());
}
