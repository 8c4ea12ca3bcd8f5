// The UI, menu cursor, video and display functions: what reaches the UI
// manager, the video textures and the display, and the colour pick.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "natives_test_support.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_bink.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"

namespace {

using nativestest::Key;
using nativestest::NativeCall;

// Position argument of native 504. The colour pick test gives x and y as fractions of the screen,
// so an x of 0.5 on a 640 wide display means column 320. z stays 0 in those calls.
struct V3 {
  f32 x, y, z;
};

// Texts a script hands over live in static data (their address enters a slot).
char gaz_Page[] = "pause";
char gaz_Cursor[] = "arrow";
char16_t gaw_Label[] = u"score";

// The last operation a native gave the manager and its arguments, in the
// caller's order (integers first, then the float and the texts).
struct RecordedCall {
  const char* pz_Op = "";
  // Five places match the longest recorded call, SetIntProperty. Only the first u32_ArgCount of
  // them count; the rest stay 0.
  i32 ai32_Args[5] = {};
  u32 u32_ArgCount = 0;
  f32 f32_Value = 0.0f;
  f32 f32_Value2 = 0.0f;
  // The text pointers are kept as they came, with no copy. The tests compare them by address with
  // EXPECT_EQ, which proves that a native passes on the very text the script named. The text must
  // therefore outlive the record.
  const char* pz_Text = nullptr;
  const char* pz_Text2 = nullptr;
  const char16_t* pw_Text = nullptr;
};

// A manager that records what the natives hand it and answers with
// mi32_Answer / mf32_Answer.
class RecordingUi : public VLM_Interface {
 public:
  RecordedCall mst_Last;
  i32 mi32_Answer = 0;
  f32 mf32_Answer = 0.0f;
  // The setters store the value they receive, so a test sees a flag after the native has turned it
  // into 0 or 1, and natives that query the manager can read it back.
  u32 mb_Active = 0, mb_Visible = 1, mb_30fps = 0;

  // Starting from an empty record keeps values of an earlier call from satisfying a later check.
  // The returned reference lets the caller add the float or the texts, which the list of integers
  // can't hold. Integers beyond the fifth are dropped.
  RecordedCall& Record(const char* op, std::initializer_list<i32> args) {
    mst_Last = RecordedCall{};
    mst_Last.pz_Op = op;
    for (i32 a : args)
      if (mst_Last.u32_ArgCount < 5) mst_Last.ai32_Args[mst_Last.u32_ArgCount++] = a;
    return mst_Last;
  }
  // The empty overrides and those that return a fixed value record nothing. A native that reached
  // one of them would leave the previous record in place, so a test that checks such a native
  // needs a Record call here first.
  void Update(f32) override {}
  void Render() override {}
  void Reset() override {}
  void Init() override {}
  // The comma joins two steps in one statement: the call is recorded, then the value is kept for
  // IsVisible.
  void SetVisibility(u32 v) override { Record("SetVisibility", {static_cast<i32>(v)}), mb_Visible = v; }
  void SetActive(u32 v) override { Record("SetActive", {static_cast<i32>(v)}), mb_Active = v; }
  u32 IsLoading() override { return 0; }
  u32 IsVisible() override { return mb_Visible; }
  u32 IsActive() override { return mb_Active; }
  void SetKeyInput(u32) override {}
  u32 IsKeyInput() override { return 1; }
  u32 IsAt30fps() override { return mb_30fps; }
  void SetTo30fps(u32 on) override { Record("SetTo30fps", {static_cast<i32>(on)}), mb_30fps = on; }
  bool LoadPackage(u32) override { return false; }
  bool RegisterPackage(u32, VLB*) override { return false; }
  void SetPackageName(u32, const char*) override {}
  void UnloadPackage(u32) override {}
  K3D_texture** RegisterTexture(u32) override { return nullptr; }
  u32 UnloadTexture(u32) override { return 0; }
  void SetTextureName(u32, const char*) override {}
  K3D_texture** GetAlphaTextureSlot(u32) override { return nullptr; }
  bool RegisterFont(u32, VLB*) override { return false; }
  void UnloadFont(u32) override {}
  void SetFontName(u32, const char*) override {}
  void PushPageFromID(i32 page, u32 flags, i32 layer) override {
    Record("PushPageFromID", {page, static_cast<i32>(flags), layer});
  }
  // The name goes into pz_Text, so the integer list holds just the flags and the layer, although
  // the name comes first in the call.
  void PushPageFromName(const char* name, u32 flags, i32 layer) override {
    Record("PushPageFromName", {static_cast<i32>(flags), layer}).pz_Text = name;
  }
  void PopPage(u32 all, i32 layer, u32 quiet) override {
    Record("PopPage", {static_cast<i32>(all), layer, static_cast<i32>(quiet)});
  }
  void PopAllPages() override {}
  void FindAndSetAreaVisibility(i32 area, i32 visible) override { Record("FindAndSetAreaVisibility", {area, visible}); }
  void SetActiveController(i32 c, u32 on) override { Record("SetActiveController", {c, static_cast<i32>(on)}); }
  void BindButtonToJoystick(i32 b, i32 j) override { Record("BindButtonToJoystick", {b, j}); }
  void PushMouseCursor(const char* page, const char* cursor) override {
    RecordedCall& call = Record("PushMouseCursor", {});
    call.pz_Text = page;
    call.pz_Text2 = cursor;
  }
  void PopMouseCursor(const char* page) override { Record("PopMouseCursor", {}).pz_Text = page; }
  void MouseMove(i32 c, f32 x, f32 y) override {
    RecordedCall& call = Record("MouseMove", {c});
    call.f32_Value = x;
    call.f32_Value2 = y;
  }
  void MouseDown(i32 c, i32 b) override { Record("MouseDown", {c, b}); }
  void MouseUp(i32 c, i32 b) override { Record("MouseUp", {c, b}); }
  // Record runs first and the value after the comma is returned. A query thus leaves a trace and
  // still gives the answer the test has set.
  i32 GetViewportWidth() override { return Record("GetViewportWidth", {}), mi32_Answer; }
  i32 GetViewportHeight() override { return Record("GetViewportHeight", {}), mi32_Answer; }
  void SetIntProperty(i32 o, i32 p, i32 f, i32 v, i32 m) override { Record("SetIntProperty", {o, p, f, v, m}); }
  // The float sits between the field and the last integer in the call but is stored apart, so the
  // integer list reads object, property, field, m.
  void SetFloatProperty(i32 o, i32 p, i32 f, f32 v, i32 m) override {
    Record("SetFloatProperty", {o, p, f, m}).f32_Value = v;
  }
  void SetStringProperty(i32 o, i32 p, i32 f, const char* t, i32 m) override {
    Record("SetStringProperty", {o, p, f, m}).pz_Text = t;
  }
  void SetWStringProperty(i32 o, i32 p, i32 f, const char16_t* t, i32 m) override {
    Record("SetWStringProperty", {o, p, f, m}).pw_Text = t;
  }
  i32 GetIntProperty(i32 o, i32 p, i32 f) override { return Record("GetIntProperty", {o, p, f}), mi32_Answer; }
  f32 GetFloatProperty(i32 o, i32 p, i32 f) override { return Record("GetFloatProperty", {o, p, f}), mf32_Answer; }
  i32 GetGenericObjectIDFromString(const char* name) override {
    Record("GetGenericObjectIDFromString", {}).pz_Text = name;
    return mi32_Answer;
  }
  i32 GetObjectIDFromString(const char* name) override {
    Record("GetObjectIDFromString", {}).pz_Text = name;
    return mi32_Answer;
  }
  i32 GetTopLevelPageID() override { return Record("GetTopLevelPageID", {}), mi32_Answer; }
  void SetPlatforms(const char*) override {}
  void SetLanguages(const char*) override {}
  const TOOvector<u32>* GetPlatforms() override { return nullptr; }
  const TOOvector<u32>* GetLanguages() override { return nullptr; }
};

// Puts a recording manager and a 640 by 480 display in place of the global ones for each test and
// restores both afterwards. The video texture is built only by tests that call Video(), and
// TearDown tells by mpo_Video whether there is one to take down.
class UiNatives : public nativestest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // The display pointer is global, so the old one has to be kept before it is overwritten.
    // TearDown puts it back.
    mpo_SavedDisplay = K3D_gpo_Display;
    K3D_gpo_Display = mpo_Display = new K3D_S;
    // Natives 502 and 503 report this size and the colour pick scales by it, so the expected
    // columns and rows below depend on these two numbers.
    mpo_Display->SetScreenWidth(640);
    mpo_Display->SetScreenHeight(480);
    mpo_SavedUi = VLM_Interface::po_SwapManager(&mo_Ui);
  }
  void TearDown() override {
    // The texture is a member of the fixture and dies with it. The loader and the list of loaded
    // textures must let go of its address first, and only then is the procedural part dropped.
    if (mpo_Video != nullptr) {
      LOA_b_DeleteAddress(&mo_VideoTexture);
      K3D_texture::RegisterLoaded(&mo_VideoTexture, 0);
      mo_VideoTexture.DropProcedural();
      // The video test points this global at the generator, which belongs to the texture. Left
      // set, it would reach into the next test.
      K3D_gpo_BgVideo = nullptr;
      K3D_texpro_bink().Init(nullptr, nullptr);  // no generator bigfile
    }
    // The recording manager is a member too, so the former one goes back before the fixture is
    // destroyed.
    VLM_Interface::po_SwapManager(mpo_SavedUi);
    delete mpo_Display;
    K3D_gpo_Display = mpo_SavedDisplay;
    NativesTest::TearDown();
  }
  // A video texture under key 0x1234 whose generator holds three video keys
  // (no video is opened: the calls below change only the play state).
  K3D_texpro_bink& Video() {
    mo_VideoTexture.mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
    // The prototype only serves to create the generator for this texture and ends with this
    // function. The created object lives on through mp_Procedural, and the ownership flag makes
    // the texture responsible for it, so the fixture never deletes mpo_Video.
    K3D_texpro_bink prototype;
    mpo_Video = static_cast<K3D_texpro_bink*>(prototype.po_Create(&mo_Big, &mo_VideoTexture));
    mo_VideoTexture.mp_Procedural = mpo_Video;
    mo_VideoTexture.mb_OwnsProcedural = 1;
    // Entry 0 is the current key and entry 1 is 0, so choosing entry 1 closes the video. Valid
    // entries run from 0 to 2.
    mpo_Video->mau32_Keys = {0x5678, 0, 0x9ABC};
    mpo_Video->mu32_Key = 0x5678;
    // The video natives are given 0x1234 and find the texture through the loader, so without this
    // entry they would treat the key as unknown.
    LOA_AddAddress(0x1234, &mo_VideoTexture);
    K3D_texture::RegisterLoaded(&mo_VideoTexture, 1);
    return *mpo_Video;
  }
  RecordingUi& Ui() { return mo_Ui; }
  const RecordedCall& Last() { return mo_Ui.mst_Last; }
  // Copies just the recorded integers, so a comparison with an expected vector checks their number
  // as well as their values.
  std::vector<i32> Args() {
    const RecordedCall& c = Last();
    return std::vector<i32>(c.ai32_Args, c.ai32_Args + c.u32_ArgCount);
  }

  RecordingUi mo_Ui;
  VLM_Interface* mpo_SavedUi = nullptr;
  K3D_S* mpo_Display = nullptr;
  K3D_S* mpo_SavedDisplay = nullptr;
  BIG_S_P4 mo_Big;
  K3D_texture mo_VideoTexture;
  K3D_texpro_bink* mpo_Video = nullptr;
};

// A script slot carries a text as a 32-bit address, so the pointer is converted before it is
// passed as an argument.
u32 Text(const void* p) { return sys::ToU32(p); }

// Integer arguments arrive in order; flags as 0 or 1, other values unchanged.
TEST_F(UiNatives, IntegerArgumentsReachTheManagerInOrderWithFlagsAsZeroOrOne) {
  // in holds what the script passes and out what the manager must receive. They differ where an
  // argument is a flag.
  struct Case {
    u32 id;
    std::vector<i32> in;
    const char* op;
    std::vector<i32> out;
  };
  // In the PushPageFromID row the flag 7 arrives as 1 while page 12 and layer 3 are unchanged. In
  // the PopPage row -1 becomes 1, so a negative value counts as set, yet the layer 2 beside it
  // stays 2.
  const Case cases[] = {
      {2056, {1, 2, 3, -4, 5}, "SetIntProperty", {1, 2, 3, -4, 5}},
      {2064, {12, 7, 3}, "PushPageFromID", {12, 1, 3}},
      {2066, {-1, 2, 0}, "PopPage", {1, 2, 0}},
      {2067, {9, 5}, "FindAndSetAreaVisibility", {9, 5}},
      {2054, {4, 11}, "BindButtonToJoystick", {4, 11}},
      {2055, {2, 3}, "SetActiveController", {2, 1}},
      {2068, {8}, "SetActive", {1}},
      {2069, {0}, "SetVisibility", {0}},
      {2073, {2}, "SetTo30fps", {1}},
      {2051, {1, 2}, "MouseDown", {1, 2}},
      {2052, {3, 4}, "MouseUp", {3, 4}},
  };
  for (const Case& c : cases) {
    // The number of arguments is fixed where the call is written, so the row's length picks the
    // call. The default branch reads five values, so a row must hold one, two, three or five.
    switch (c.in.size()) {
      case 1: NativeCall(Key(c.id), c.in[0]); break;
      case 2: NativeCall(Key(c.id), c.in[0], c.in[1]); break;
      case 3: NativeCall(Key(c.id), c.in[0], c.in[1], c.in[2]); break;
      default: NativeCall(Key(c.id), c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]); break;
    }
    EXPECT_STREQ(Last().pz_Op, c.op) << c.id;
    EXPECT_EQ(Args(), c.out) << c.id;
  }
  // These states are left over from the table: SetActive received 8 as 1, SetVisibility received
  // 0, and SetTo30fps received 2 as 1, which native 2074 reads back.
  EXPECT_EQ(Ui().IsActive(), 1u);
  EXPECT_EQ(Ui().IsVisible(), 0u);
  EXPECT_EQ(NativeCall<i32>(Key(2074)), 1);
  NativeCall(Key(2073), i32{0});
  EXPECT_EQ(NativeCall<i32>(Key(2074)), 0);
}

TEST_F(UiNatives, FloatsTextsAndAnswersPassThrough) {
  // The float is the fourth of five arguments. A native that mixed up the slots would show it in
  // the integers 1, 2, 3, 4 or in the value. 0.25 has an exact binary form, so plain equality is
  // enough.
  NativeCall(Key(2057), i32{1}, i32{2}, i32{3}, 0.25f, i32{4});
  EXPECT_STREQ(Last().pz_Op, "SetFloatProperty");
  EXPECT_EQ(Args(), (std::vector<i32>{1, 2, 3, 4}));
  EXPECT_EQ(Last().f32_Value, 0.25f);

  NativeCall(Key(2058), i32{1}, i32{2}, i32{3}, Text(gaz_Page), i32{6});
  EXPECT_EQ(Last().pz_Text, gaz_Page);
  EXPECT_EQ(Args(), (std::vector<i32>{1, 2, 3, 6}));
  NativeCall(Key(2059), i32{1}, i32{2}, i32{3}, Text(gaw_Label), i32{6});
  EXPECT_EQ(Last().pw_Text, gaw_Label);

  // The flag -3 arrives as 1, as in the call by page id, and layer 2 is unchanged.
  NativeCall(Key(2065), Text(gaz_Page), i32{-3}, i32{2});
  EXPECT_EQ(Last().pz_Text, gaz_Page);
  EXPECT_EQ(Args(), (std::vector<i32>{1, 2}));
  NativeCall(Key(2053), Text(gaz_Page), Text(gaz_Cursor));
  EXPECT_EQ(Last().pz_Text, gaz_Page);
  EXPECT_EQ(Last().pz_Text2, gaz_Cursor);
  NativeCall(Key(2072), Text(gaz_Page));
  EXPECT_STREQ(Last().pz_Op, "PopMouseCursor");

  NativeCall(Key(2050), i32{2}, 0.5f, 0.75f);
  EXPECT_STREQ(Last().pz_Op, "MouseMove");
  EXPECT_EQ(Args(), (std::vector<i32>{2}));
  EXPECT_EQ(Last().f32_Value, 0.5f);
  EXPECT_EQ(Last().f32_Value2, 0.75f);

  // The integer and float answers differ, so a query that returned the wrong kind of value would
  // not match.
  Ui().mi32_Answer = 77;
  Ui().mf32_Answer = 1.5f;
  EXPECT_EQ(NativeCall<i32>(Key(2060), i32{5}, i32{6}, i32{7}), 77);
  EXPECT_EQ(Args(), (std::vector<i32>{5, 6, 7}));
  EXPECT_EQ(NativeCall<f32>(Key(2061), i32{5}, i32{6}, i32{7}), 1.5f);
  EXPECT_EQ(NativeCall<i32>(Key(2062), Text(gaz_Page)), 77);
  EXPECT_STREQ(Last().pz_Op, "GetGenericObjectIDFromString");
  EXPECT_EQ(NativeCall<i32>(Key(2063), Text(gaz_Page)), 77);
  EXPECT_EQ(Last().pz_Text, gaz_Page);
  // These three take no arguments, and only the answer is compared, not which query the manager
  // received.
  for (u32 id : {2070u, 2071u, 2075u}) EXPECT_EQ(NativeCall<i32>(Key(id)), 77) << id;
}

// ---- Video textures.

TEST_F(UiNatives, VideoNativesActOnTheTextureOfTheirKeyAndIgnoreOtherKeys) {
  K3D_texpro_bink& v = Video();
  constexpr u32 kOther = 0x9999;
  // Both bits are set so that a change by a call with the wrong key would show in the state
  // afterwards.
  v.mu8_State = K3D_kVideoState_Playing | K3D_kVideoState_Paused;

  // For a key without a video texture, 302 changes nothing and the two queries answer zero. The
  // state check after them proves that the known video was not used instead.
  NativeCall(Key(302), kOther);
  EXPECT_EQ(NativeCall<i32>(Key(318), kOther), 0);
  EXPECT_EQ(NativeCall<f32>(Key(303), kOther), 0.0f);
  EXPECT_EQ(v.mu8_State, K3D_kVideoState_Playing | K3D_kVideoState_Paused);

  EXPECT_EQ(NativeCall<i32>(Key(318), u32{0x1234}), 1);
  NativeCall(Key(302), u32{0x1234});  // resumes
  EXPECT_EQ(NativeCall<i32>(Key(318), u32{0x1234}), 0);
  // 300 pauses again, so that the effect of 314 can be seen: 318 goes from 1 back to 0.
  NativeCall(Key(300), u32{0x1234});
  EXPECT_EQ(NativeCall<i32>(Key(318), u32{0x1234}), 1);
  NativeCall(Key(314), u32{0x1234});
  EXPECT_EQ(NativeCall<i32>(Key(318), u32{0x1234}), 0);
  // A goto of a video that is not playing asks for a new conversion only.
  v.mu8_State = 0;
  // Set to 1 beforehand, since a field that was already 0 could not show that the goto cleared it.
  v.mu32_Converted = 1;
  NativeCall(Key(301), u32{0x1234}, i32{42});
  EXPECT_EQ(v.mu32_Converted, 0u);
  EXPECT_EQ(NativeCall<f32>(Key(303), u32{0x1234}), 0.0f) << "closed: no frames";
  // The current key switches nothing; key 0 closes.
  NativeCall(Key(315), u32{0x1234}, u32{0x5678});
  EXPECT_EQ(v.mu32_Key, 0x5678u);
  // An entry outside the texture's key list switches nothing.
  for (i32 entry : {3, -1}) NativeCall(Key(317), u32{0x1234}, entry);
  EXPECT_EQ(v.mu32_Key, 0x5678u);
  // Entry 1 of the list holds key 0, so this choice closes the video and the current key becomes
  // 0.
  NativeCall(Key(317), u32{0x1234}, i32{1});
  EXPECT_EQ(v.mu32_Key, 0u);

  // Only the running background video stops.
  v.mu8_State = K3D_kVideoState_Playing;
  // The video is playing but is not yet the background video, so the stop is refused with 0.
  EXPECT_EQ(NativeCall<i32>(Key(316), u32{0x1234}), 0);
  K3D_gpo_BgVideo = &v;
  EXPECT_EQ(NativeCall<i32>(Key(316), u32{0x1234}), 1);
  EXPECT_EQ(v.mu8_State, 0u);
  // The first stop left nothing running, so a repeat answers 0.
  EXPECT_EQ(NativeCall<i32>(Key(316), u32{0x1234}), 0);

  // None of these takes a texture key, and each gives a fixed answer here: 0 for this group and
  // the next, 0.0 for 306 and 1 for 311. For 309 it is enough that the call returns.
  for (u32 id : {304u, 307u, 308u, 312u, 313u}) EXPECT_EQ(NativeCall<i32>(Key(id)), 0) << id;
  for (u32 id : {305u, 310u}) EXPECT_EQ(NativeCall<i32>(Key(id), i32{5}), 0) << id;
  EXPECT_EQ(NativeCall<f32>(Key(306)), 0.0f);
  NativeCall(Key(309));
  EXPECT_EQ(NativeCall<i32>(Key(311)), 1);
}

// ---- Display.

TEST_F(UiNatives, DisplayWordsKeepWhatTheScriptsSet) {
  NativeCall(Key(500), u32{3});
  EXPECT_EQ(NativeCall<u32>(Key(501)), 3u);
  EXPECT_EQ(NativeCall<u32>(Key(502)), 640u);
  EXPECT_EQ(NativeCall<u32>(Key(503)), 480u);
  // This word is kept as given, 9 and not 1, unlike the 3D switch below, where 5 is stored as 1.
  NativeCall(Key(506), u32{9});
  EXPECT_EQ(mpo_Display->mu32_ForceNoLod, 9u);
  NativeCall(Key(508), i32{0});
  EXPECT_EQ(NativeCall<u32>(Key(507)), 0u);
  NativeCall(Key(508), i32{5});
  EXPECT_EQ(mpo_Display->mu32_Render3D, 1u);
  EXPECT_EQ(NativeCall<u32>(Key(507)), 1u);
  // The argument picks between two coefficients: 0 gives 2.0, and -7 gives 1.0, so a negative
  // value falls on the nonzero side.
  NativeCall(Key(509), i32{0});
  EXPECT_EQ(mpo_Display->mf32_PortalDistCoeff, 2.0f);
  NativeCall(Key(509), i32{-7});
  EXPECT_EQ(mpo_Display->mf32_PortalDistCoeff, 1.0f);
}

TEST_F(UiNatives, OneColourPickAtATimeAndItsColourStays) {
  // 0.5 * 640 is 320, and 0.999 * 480 is 479.52, which becomes row 479. Rounding would give 480,
  // one past the last row.
  NativeCall(Key(504), V3{0.5f, 0.999f, 0.0f});
  ASSERT_NE(mpo_Display->mpfn_ColorPick, nullptr);
  EXPECT_EQ(mpo_Display->mu32_PickX, 320u);
  EXPECT_EQ(mpo_Display->mu32_PickY, 479u);  // truncated, not rounded
  // A second request while the first is pending is dropped.
  NativeCall(Key(504), V3{0.1f, 0.1f, 0.0f});
  EXPECT_EQ(mpo_Display->mu32_PickX, 320u);
  // Serving stores the colour and clears the callback. The callback being set is what marks a
  // request as pending.
  mpo_Display->ColorPick_Serve(0xFF102030u);
  EXPECT_EQ(NativeCall<u32>(Key(505)), 0xFF102030u);
  EXPECT_EQ(mpo_Display->mpfn_ColorPick, nullptr);
  // Served: the next request goes through; positions off the left or top
  // edge pick column or row 0.
  NativeCall(Key(504), V3{-0.5f, 0.25f, 0.0f});
  // -0.5 * 640 would be column -320, which is held at 0, while 0.25 * 480 gives row 120 as usual.
  EXPECT_EQ(mpo_Display->mu32_PickX, 0u);
  EXPECT_EQ(mpo_Display->mu32_PickY, 120u);
  // The new request is still waiting, so the colour served last stays readable until the next one
  // replaces it.
  EXPECT_EQ(NativeCall<u32>(Key(505)), 0xFF102030u);
  mpo_Display->ColorPick_Serve(0x01020304u);
  EXPECT_EQ(NativeCall<u32>(Key(505)), 0x01020304u);
}

}  // namespace
