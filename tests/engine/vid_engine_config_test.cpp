// The engine configuration keys: each key reaches its receiver with its own
// value kind, missing keys give their built-in value or leave the receiver
// alone, and the command line's directives act before any key is read.

#include "engine/vid_engine_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"
#include "engine/core/command_line.h"
#include "engine_test_support.h"
#include "modifiers/collision/cob_collision.h"
#include "online/onl_session.h"
#include "script/scr_module.h"
#include "tove/tov_player.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Runs the configuration reader against receivers that are mostly globals. SetUp saves the display
// and language and installs known ones, Read drives one pass from command line to keys, and
// TearDown puts back what was saved, so tests do not influence each other.
class EngineConfigTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    mpo_SavedDisplay = K3D_gpo_Display;
    // The keys write through this global pointer, so it is aimed at the fixture's own display.
    // TearDown restores it before that member is destroyed.
    K3D_gpo_Display = &mo_Display;
    mu32_SavedLang = TXT::mu32_CurrentLang;
    mu32_SavedNextLang = TXT::mu32_NextCurrentLang;
    // The directives test relies on French being in force here: its FR section must be read.
    TXT::SetCurrentLang("fr");
    TXT::ValidateLastLangSetting();
    ResetReceivers();
  }
  void TearDown() override {
    // Leave no configuration, swap table or module setting behind.
    CFG_Reset(0);
    CFG_LoadText(nullptr, 0, "");
    // The swap table is filled from the configuration text, so reading the list again from an
    // empty text is what empties it.
    CFG_ReadSwapRefList();
    CFG_Reset(0);
    ResetReceivers();
    ViD_gt_CommandLine = ViD_tt_CommandLine{};
    TXT::mu32_CurrentLang = mu32_SavedLang;
    TXT::mu32_NextCurrentLang = mu32_SavedNextLang;
    K3D_gpo_Display = mpo_SavedDisplay;
    VLM_Interface::DestroyManager();
    EngineTest::TearDown();
  }

  // Gives the global receivers their starting values. Where a missing key has a built-in value,
  // this is the same one, for example 500000 nodes or 0x20000 for the texture memory. Display
  // fields are not touched here.
  static void ResetReceivers() {
    ONL_gst_Settings = ONL_tt_Settings{};
    TOV::s_LogVerbosityLevel = 1;
    K3D_texture::mf32_GlobalMipmapBias = 0.0f;
    DYN_SetRotUpdate(1);
    ViD_gu32_TextureMemorySize = 0x20000;
    ViD_gh_SwapKey = 0;
    SCR_gu32_AISeemsToLoopNodeNb = 500000;
    SCR_gu32_ExportPrepass = 0;
  }

  // Parses the command line, loads the configuration text, reads the keys.
  void Read(const std::string& config, const char* commandLine = "") {
    // Starts from a blank command line so that switches of an earlier Read do not linger. Parsing
    // has to precede ReadEngineConfig, which takes the directives and the /res overrides from it.
    ViD_gt_CommandLine = ViD_tt_CommandLine{};
    ParseCommandLine(commandLine);
    CFG_Reset(0);
    // A fatal assertion leaves only this function, so after a failed load the calling test goes on
    // with no keys read.
    ASSERT_EQ(CFG_LoadText(config.c_str(), static_cast<u32>(config.size()), "project.bf"), 1u);
    ReadEngineConfig();
  }

  K3D_S mo_Display;
  K3D_S* mpo_SavedDisplay = nullptr;
  u32 mu32_SavedLang = 0;
  u32 mu32_SavedNextLang = 0;
};

using Getter = double (*)();
// These accessors look the globals up at call time. The case table is built before any fixture
// exists, so it could not hold the pointers themselves.
ViD* Engine() { return ViD_gpo_Engine; }
K3D_S* Display() { return K3D_gpo_Display; }
ONL_tt_Settings& Onl() { return ONL_gst_Settings; }

// One row of the key table: a text to load, a command line, where to look and what to find there.
struct KeyCase {
  const char* config;
  // A /res switch beats the matching key, but only for the parts it gives: /res1280 overrides a
  // width of 800 and leaves the height key at 600, while /res1x1@50 also replaces a refresh rate
  // of 75.
  const char* commandLine;
  Getter get;
  // A double holds both 32-bit integers and floats exactly, so one column serves every kind of
  // receiver.
  double expected;
};

// Every key once with a value that shows its kind (8-bit and 16-bit stores
// wrap, flags become 1, decimals take no sign), then the edge cases.
const KeyCase kKeyCases[] = {
    {"SCR_AISeemsToLoopNodeNb = 1234", "", [] { return double(SCR_gu32_AISeemsToLoopNodeNb); }, 1234},
    {"SCR_ExportPrepass = 0", "", [] { return double(SCR_gu32_ExportPrepass); }, 1},
    {"SCR_ApplyPassDT = 0.025", "", [] { return double(Engine()->mf32_ApplyPassDT); }, 0.025f},
    {"SCR_ApplyPassMaxSteps = 0", "", [] { return double(Engine()->mu32_ApplyPassMaxSteps); }, 0},
    {"SCR_ApplyPassMaxSteps = 9", "", [] { return double(Engine()->mu32_ApplyPassMaxSteps); }, 9},
    {"K3D_TextureMemorySize = 100", "", [] { return double(ViD_gu32_TextureMemorySize); }, 100},
    {"K3D_LightDistAttModel = 258", "", [] { return double(Display()->mu8_LightDistAttModel); }, 2},
    {"K3D_LightMaxRealTime = 3", "", [] { return double(Display()->mu32_LightMaxRealTime); }, 3},
    {"K3D_SortRealTimeLights = 7", "", [] { return double(Display()->mb_SortRealTimeLights); }, 1},
    {"K3D_SupportCartoon = 2", "", [] { return double(Display()->mb_SupportCartoon); }, 1},
    {"K3D_TextureLodBias = -0.5", "", [] { return double(K3D_texture::mf32_GlobalMipmapBias); }, -0.5},
    {"K3D_AutoConvertTextureDefault = 0", "", [] { return double(Display()->mu8_AutoConvertTextureDefault); }, 0},
    {"K3D_AutoConvertTextureDisable = 3", "", [] { return double(Display()->mu8_AutoConvertTextureDisable); }, 3},
    {"K3D_ScreenRatio = 2", "", [] { return double(Display()->mu32_ScreenRatio); }, 2},
    {"K3D_ScreenRatio = 3", "", [] { return double(Display()->f32_GetScreenRatio()); }, double(16.0f / 9.0f)},
    {"K3D_ScreenRatio = 8", "", [] { return double(Display()->f32_GetScreenRatio()); }, 0},
    {"K3D_ScreenRatio = 0", "", [] { return double(Display()->f32_GetScreenRatio()); }, 0},
    {"K3D_ScreenVSize = 480", "", [] { return double(Display()->mu32_ScreenVSize); }, 480},
    {"K3D_ScreenWidth = 800", "", [] { return double(Display()->u32_GetScreenWidth()); }, 800},
    {"K3D_ScreenWidth = 800", "/res1280", [] { return double(Display()->u32_GetScreenWidth()); }, 1280},
    {"K3D_ScreenHeight = 600", "/res1280", [] { return double(Display()->u32_GetScreenHeight()); }, 600},
    {"K3D_ScreenHeight = 600", "/res1280x720", [] { return double(Display()->u32_GetScreenHeight()); }, 720},
    {"K3D_ScreenRefreshRate = 75", "", [] { return double(Display()->mu32_RefreshRate); }, 75},
    {"K3D_ScreenRefreshRate = 75", "/res1x1@50", [] { return double(Display()->mu32_RefreshRate); }, 50},
    {"", "/res640x480@85", [] { return double(Display()->mu32_RefreshRate); }, 85},
    {"K3D_VerticalCentering = 1", "", [] { return double(Display()->mb_VerticalCentering); }, 1},
    {"K3D_FrameBufferAlpha = 5", "", [] { return double(Display()->mb_FrameBufferAlpha); }, 1},
    {"K3D_core_AnisotropopyLevel = 2", "", [] { return double(Display()->mu32_AnisotropyLevel); }, 2},
    {"K3D_NbRenderListsOrder = 3", "", [] { return double(Display()->u8_GetRenderListOrders()); }, 3},
    {"K3D_NbRenderListsOrder = 0", "", [] { return double(Display()->u8_GetRenderListOrders()); }, 1},
    {"K3D_NbRenderListsOrder = 300", "", [] { return double(Display()->u8_GetRenderListOrders()); }, 255},
    {"RLI_InVII_Allowed = 4", "", [] { return double(Engine()->mu32_RLIInVIIAllowed); }, 1},
    {"RLI_InVII_Allowed = 4", "", [] { return double(Display()->mb_RLIInVIIAllowed); }, 1},
    {"RLI_PerPointNormal = 1", "", [] { return double(Display()->mb_RLIPerPointNormal); }, 1},
    {"BIG_SwapKey = 0x1a2B", "", [] { return double(ViD_gh_SwapKey); }, 0x1A2B},
    {"BIG_SwapKey = 1234", "", [] { return double(ViD_gh_SwapKey); }, 0},
    {"ONL_ModemEmulation = 3", "", [] { return double(Onl().b_ModemEmulation); }, 1},
    {"ONL_Maxbps = 56000", "", [] { return double(Onl().u32_Maxbps); }, 56000},
    {"ONL_Maxbps = -5", "", [] { return double(Onl().u32_Maxbps); }, 0},
    {"ONL_Ping = 80", "", [] { return double(Onl().u32_Ping); }, 80},
    {"ONL_Jitter = 9", "", [] { return double(Onl().u32_Jitter); }, 9},
    {"ONL_PacketDrop = 25", "", [] { return double(Onl().f32_PacketDrop); }, 0.25f},
    {"REP_GlobalExtrapolationDelay = 11", "", [] { return double(Onl().u32_GlobalExtrapolationDelay); }, 11},
    {"ONL_ConnectionTimeout = 12", "", [] { return double(Onl().u32_ConnectionTimeout); }, 12},
    {"ONL_KeepAliveTimeout = 13", "", [] { return double(Onl().u32_KeepAliveTimeout); }, 13},
    {"ONL_SessionPort = 40000", "", [] { return double(Onl().u32_SessionPort); }, 40000},
    {"ONL_Topology = 2", "", [] { return double(Onl().u32_Topology); }, 2},
    {"ONL_Compression = 1", "", [] { return double(Onl().u32_Compression); }, 1},
    {"ONL_BundlingTime = 33", "", [] { return double(Onl().u32_BundlingTime); }, 33},
    {"ONL_MaxWaitingMessages = 20000", "", [] { return double(Onl().u32_MaxWaitingMessages); }, 20000},
    {"REP_MinimumPosUpdateDelay = 14", "", [] { return double(Onl().u32_MinimumPosUpdateDelay); }, 14},
    {"REP_MinimumRotUpdateDelay = 15", "", [] { return double(Onl().u32_MinimumRotUpdateDelay); }, 15},
    {"REP_ConstPosTolerance = 0.5", "", [] { return double(Onl().f32_ConstPosTolerance); }, 0.5},
    {"REP_LinearPosTolerance = 0.25", "", [] { return double(Onl().f32_LinearPosTolerance); }, 0.25},
    {"REP_QuadraticPosTolerance = 0.125", "", [] { return double(Onl().f32_QuadraticPosTolerance); }, 0.125},
    {"REP_MaxPosTolerance = -2.5", "", [] { return double(Onl().f32_MaxPosTolerance); }, -2.5},
    {"REP_ConstRotTolerance = 1.5", "", [] { return double(Onl().f32_ConstRotTolerance); }, 1.5},
    {"REP_LinearRotTolerance = 2.5", "", [] { return double(Onl().f32_LinearRotTolerance); }, 2.5},
    {"REP_QuadraticRotTolerance = 3.5", "", [] { return double(Onl().f32_QuadraticRotTolerance); }, 3.5},
    {"REP_MaxRotTolerance = 4.5", "", [] { return double(Onl().f32_MaxRotTolerance); }, 4.5},
    {"REP_PosConvergence = 0", "", [] { return double(Onl().u32_PosConvergence); }, 0},
    {"REP_PosConvergenceAngleThreshold = 5.5", "", [] { return double(Onl().f32_PosConvergenceAngleThreshold); }, 5.5},
    {"REP_PosMinConvergenceDelay = 16", "", [] { return double(Onl().u32_PosMinConvergenceDelay); }, 16},
    {"REP_PosMaxConvergenceDelay = 17", "", [] { return double(Onl().u32_PosMaxConvergenceDelay); }, 17},
    {"REP_PosTrackingAngleThreshold = 6.5", "", [] { return double(Onl().f32_PosTrackingAngleThreshold); }, 6.5},
    {"REP_RotConvergence = 2", "", [] { return double(Onl().u32_RotConvergence); }, 2},
    {"REP_RotConvergenceAngleThreshold = 7.5", "", [] { return double(Onl().f32_RotConvergenceAngleThreshold); }, 7.5},
    {"REP_RotMinConvergenceDelay = 18", "", [] { return double(Onl().u32_RotMinConvergenceDelay); }, 18},
    {"REP_RotMaxConvergenceDelay = 19", "", [] { return double(Onl().u32_RotMaxConvergenceDelay); }, 19},
    {"REP_RotTrackingAngleThreshold = 8.5", "", [] { return double(Onl().f32_RotTrackingAngleThreshold); }, 8.5},
    {"TOV_LogVerbosityLevel = 4", "", [] { return double(TOV::s_LogVerbosityLevel); }, 4},
    {"SDW_RT_TextureSize = 65792", "", [] { return double(Display()->mu16_SdwRTTextureSize); }, 256},
    {"DYN_RotUpdate = 3", "", [] { return double(DYN_u32_GetRotUpdate()); }, 3},
};

// Some rows show how values are converted. 258 stored in 8 bits becomes 2, and 65792 in 16 bits
// becomes 256. The render list orders are limited instead, with 0 giving 1 and 300 giving 255. A
// packet drop of 25 is a percentage and becomes 0.25, a swap key without 0x reads as 0, and
// SCR_ExportPrepass gives 1 even when set to 0, as its presence is what counts.
TEST_F(EngineConfigTest, EachKeyReachesItsReceiverWithItsKind) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(std::string(c.config) + " | " + c.commandLine);
    Read(c.config, c.commandLine);
    // Both sides are narrowed to float, so rows such as 0.025 compare at the receiver's own
    // precision. Integers stay exact up to 2^24, which covers the values in the table.
    EXPECT_FLOAT_EQ(static_cast<float>(c.get()), static_cast<float>(c.expected));
    // Renews the engine and the globals between rows. The display is a member and lives for the
    // whole test, so its fields keep what the previous row left until a key writes them.
    TearDown();
    SetUp();
  }
}

// Keys with a built-in value reset their receiver when missing; the others
// leave whatever the receiver held.
TEST_F(EngineConfigTest, MissingKeysGiveTheirBuiltInValueOrKeepTheReceivers) {
  ViD* engine = ViD_gpo_Engine;
  // Every value set here differs from the built-in one, so a reset can be told from a receiver
  // that was never touched.
  engine->mf32_ApplyPassDT = 9.0f;
  engine->mu32_ApplyPassMaxSteps = 99;
  engine->mu32_RLIInVIIAllowed = 1;
  SCR_gu32_AISeemsToLoopNodeNb = 1;
  SCR_gu32_ExportPrepass = 1;
  ViD_gu32_TextureMemorySize = 1;
  ViD_gh_SwapKey = 77;
  K3D_texture::mf32_GlobalMipmapBias = 3.0f;
  DYN_SetRotUpdate(9);
  mo_Display.mb_SortRealTimeLights = 1;
  mo_Display.mb_SupportCartoon = 1;
  mo_Display.mu8_AutoConvertTextureDefault = 9;
  mo_Display.mu8_AutoConvertTextureDisable = 9;
  mo_Display.mb_VerticalCentering = 1;
  mo_Display.mu32_AnisotropyLevel = 99;
  // The number of render list orders is set by allocating them, and u8_GetRenderListOrders reads
  // it back.
  mo_Display.RLS_Alloc(9);
  mo_Display.mb_RLIPerPointNormal = 1;
  // Receivers that keep their own value.
  mo_Display.mu8_LightDistAttModel = 5;
  mo_Display.mu32_LightMaxRealTime = 55;
  mo_Display.mu32_ScreenRatio = 3;
  mo_Display.mu32_ScreenVSize = 333;
  mo_Display.SetScreenWidth(321);
  mo_Display.SetScreenHeight(123);
  mo_Display.mu32_RefreshRate = 99;
  mo_Display.mb_FrameBufferAlpha = 1;
  mo_Display.mu16_SdwRTTextureSize = 64;
  ONL_gst_Settings.u32_Maxbps = 1000;
  ONL_gst_Settings.f32_MaxRotTolerance = 2.0f;
  TOV::s_LogVerbosityLevel = 3;

  // The text must load successfully and still hold no key; the command line is empty too, so no
  // /res override can reach the screen fields.
  Read("// nothing but a comment\n");

  // First the receivers whose missing key writes a built-in value.
  EXPECT_EQ(engine->mf32_ApplyPassDT, 0.0f);
  // The built-in limit is 4 steps. An explicit 0 is kept as 0, as the key table shows, so missing
  // and zero are different cases.
  EXPECT_EQ(engine->mu32_ApplyPassMaxSteps, 4u);
  EXPECT_EQ(engine->mu32_RLIInVIIAllowed, 0u);
  EXPECT_EQ(SCR_gu32_AISeemsToLoopNodeNb, 500000u);
  EXPECT_EQ(SCR_gu32_ExportPrepass, 0u);
  EXPECT_EQ(ViD_gu32_TextureMemorySize, 0x20000u);
  EXPECT_EQ(ViD_gh_SwapKey, 0u);
  EXPECT_EQ(K3D_texture::mf32_GlobalMipmapBias, 0.0f);
  EXPECT_EQ(DYN_u32_GetRotUpdate(), 1u);
  EXPECT_EQ(mo_Display.mb_SortRealTimeLights, 0u);
  EXPECT_EQ(mo_Display.mb_SupportCartoon, 0u);
  EXPECT_EQ(mo_Display.mu8_AutoConvertTextureDefault, 1);
  EXPECT_EQ(mo_Display.mu8_AutoConvertTextureDisable, 0);
  EXPECT_EQ(mo_Display.mb_VerticalCentering, 0u);
  EXPECT_EQ(mo_Display.mu32_AnisotropyLevel, 7u);
  // A missing key brings the 9 orders allocated above back to 1, the same count that an explicit 0
  // gives.
  EXPECT_EQ(mo_Display.u8_GetRenderListOrders(), 1);
  EXPECT_EQ(mo_Display.mb_RLIInVIIAllowed, 0u);
  EXPECT_EQ(mo_Display.mb_RLIPerPointNormal, 0u);

  // From here on a missing key must not write at all, so the values set before the read have to
  // come back unchanged.
  EXPECT_EQ(mo_Display.mu8_LightDistAttModel, 5);
  EXPECT_EQ(mo_Display.mu32_LightMaxRealTime, 55u);
  EXPECT_EQ(mo_Display.mu32_ScreenRatio, 3u);
  EXPECT_EQ(mo_Display.mu32_ScreenVSize, 333u);
  EXPECT_EQ(mo_Display.u32_GetScreenWidth(), 321u);
  EXPECT_EQ(mo_Display.u32_GetScreenHeight(), 123u);
  EXPECT_EQ(mo_Display.mu32_RefreshRate, 99u);
  EXPECT_EQ(mo_Display.mb_FrameBufferAlpha, 1u);
  EXPECT_EQ(mo_Display.mu16_SdwRTTextureSize, 64);
  EXPECT_EQ(ONL_gst_Settings.u32_Maxbps, 1000u);
  EXPECT_EQ(ONL_gst_Settings.f32_MaxRotTolerance, 2.0f);
  EXPECT_EQ(TOV::s_LogVerbosityLevel, 3u);
}

// A BIG_SwapKey that is present, even unreadable, leaves the swap list of the
// configuration unused; without it the list is the swap table.
TEST_F(EngineConfigTest, SwapKeyPresentLeavesTheSwapListUnused) {
  // The numbers in the list are hexadecimal without a prefix: entry 10 maps key 0x10 to 0x11.
  const std::string list = "BIG_SwapRefList = 10\nBIG_SwapRef[10] = 0x11\n";
  Read("BIG_SwapKey = 1234\n" + list);
  // Without the 0x prefix the key is unreadable and gives 0, the same value as a missing key. Only
  // its presence in the text tells the two apart.
  EXPECT_EQ(ViD_gh_SwapKey, 0u);
  // A key without an entry in the swap table comes back unchanged, which shows that the list was
  // not taken over.
  EXPECT_EQ(LOA_h_SwapRef(0x10), 0x10u);

  // The same list without BIG_SwapKey now fills the table.
  Read(list);
  EXPECT_EQ(LOA_h_SwapRef(0x10), 0x11u);
}

// The language code (upper case) and the command line's defines, undefines
// and targets are in force for every conditional section the keys meet.
TEST_F(EngineConfigTest, LanguageAndCommandLineDirectivesActBeforeTheKeys) {
  // Each section sets a different receiver, so the checks below show section by section which ones
  // were read. The two language sections differ only in case.
  const std::string config =
      "#ifdef FR\nSCR_ApplyPassMaxSteps = 1\n#endif\n"
      "#ifdef fr\nSCR_AISeemsToLoopNodeNb = 1\n#endif\n"
      "#ifdef ALPHA\nK3D_ScreenVSize = 11\n#endif\n"
      "#ifdef BETA\nK3D_ScreenRatio = 12\n#endif\n"
      "#ifdef PC\nK3D_LightMaxRealTime = 13\n#else\nK3D_LightMaxRealTime = 14\n#endif\n"
      "#begintarget Demo\nONL_Ping = 15\n#endtarget\n";

  // Defines are separated by semicolons. Undefining PC selects the #else branch, so the light
  // value is 14, and naming the target opens the Demo section.
  Read(config, "/cfg-defineALPHA;BETA /cfg-undefPC /cfg-targetDemo");
  EXPECT_EQ(ViD_gpo_Engine->mu32_ApplyPassMaxSteps, 1u);
  EXPECT_EQ(SCR_gu32_AISeemsToLoopNodeNb, 500000u);  // symbols are case-sensitive
  EXPECT_EQ(mo_Display.mu32_ScreenVSize, 11u);
  EXPECT_EQ(mo_Display.mu32_ScreenRatio, 12u);
  EXPECT_EQ(mo_Display.mu32_LightMaxRealTime, 14u);
  EXPECT_EQ(ONL_gst_Settings.u32_Ping, 15u);

  // A fresh start removes the results of the first read, so the values below can only come from
  // the second one.
  TearDown();
  SetUp();
  // Has to follow SetUp, which puts French back.
  TXT::SetCurrentLang("de");
  TXT::ValidateLastLangSetting();
  Read(config);
  // With German in force the FR section is skipped, so the missing key gives its built-in 4.
  EXPECT_EQ(ViD_gpo_Engine->mu32_ApplyPassMaxSteps, 4u);
  // PC is defined unless the command line undefines it, so the first branch is read this time.
  EXPECT_EQ(mo_Display.mu32_LightMaxRealTime, 13u);
  // No target was named, so the Demo section is skipped and the ping keeps its reset value.
  EXPECT_EQ(ONL_gst_Settings.u32_Ping, 0u);
}

TEST_F(EngineConfigTest, UiImportsAreHandedOverTrimmedAndOnlyWhenNotEmpty) {
  Read("VLM_LANGUAGES_IMPORT = en;fr   \nVLM_PLATFORMS_IMPORT = PC\n");
  VLM_Interface* manager = VLM_Interface::GetManager();
  ASSERT_NE(manager, nullptr);
  // Copies the manager's array into a standard vector, so that length and order are compared
  // together.
  const auto list = [](const TOOvector<u32>* l) { return std::vector<u32>(l->p_GetArray(), l->p_GetArray() + l->size()); };
  // The expected numbers follow the order of the text: en is 1 and fr is 0. The blanks after fr
  // have to be trimmed for it to be recognised.
  EXPECT_EQ(list(manager->GetLanguages()), (std::vector<u32>{1, 0}));
  EXPECT_EQ(list(manager->GetPlatforms()), (std::vector<u32>{0}));

  // A value of blanks alone trims to nothing and is not handed over, and the platform key is
  // missing altogether. The manager is kept between reads, so both lists must still hold what the
  // first read gave them.
  Read("VLM_LANGUAGES_IMPORT =   \n");
  EXPECT_EQ(list(manager->GetLanguages()), (std::vector<u32>{1, 0}));
  EXPECT_EQ(list(manager->GetPlatforms()), (std::vector<u32>{0}));
}

}  // namespace
