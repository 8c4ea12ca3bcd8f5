// The engine configuration keys, read in the order below.

#include "engine/vid_engine_config.h"

#include <algorithm>
#include <cstdio>

#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "modifiers/collision/cob_collision.h"
#include "online/onl_session.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "tove/tov_player.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texture.h"

// In kilobytes: 0x20000 is 131072 KB, or 128 MB. ReadEngineConfig uses the same number when the
// key is missing.
u32 ViD_gu32_TextureMemorySize = 0x20000;
u32 ViD_gh_SwapKey = 0;

namespace {

// Readers of one key each. The forms without `absent` keep the receiver's
// value when the key is missing; the others store `absent` then.
template <class T>
void Decimal(const char* key, T* out) {
  u32 found = 0;
  const u32 value = CFG_GetVal(key, &found);
  // The found flag separates a missing key from a value of 0. The cast keeps only the low bits of
  // a narrow receiver: 300 read into a u8 becomes 44.
  if (found) *out = static_cast<T>(value);
}

// T is deduced from both the receiver and the default, so the two types must agree exactly. That
// is why callers write 7u or cast a literal to u8.
template <class T>
void Decimal(const char* key, T* out, T absent) {
  *out = absent;
  Decimal(key, out);
}

void Real(const char* key, f32* out) {
  u32 found = 0;
  const f32 value = CFG_f32_GetFloatVal(key, &found);
  if (found) *out = value;
}

void Real(const char* key, f32* out, f32 absent) {
  *out = absent;
  Real(key, out);
}

void Flag(const char* key, u32* out) {
  u32 found = 0;
  const u32 value = CFG_GetVal(key, &found);
  // Any value other than 0 is stored as 1, so a key set to 5 reads as 1.
  if (found) *out = value != 0 ? 1u : 0u;
}

void Flag(const char* key, u32* out, u32 absent) {
  *out = absent;
  Flag(key, out);
}

// Defines (or undefines) every piece of the list that a ';' ends; a last
// piece without one is left out.
void ApplyNameList(const char* list, void (*apply)(const char* name)) {
  // As large as ViD_kCommandListSize, so a piece of a list within that size is not cut.
  char name[ViD_kCommandListSize];
  u32 length = 0;
  for (const char* c = list; *c != 0; ++c) {
    // An empty piece is passed on too: "A;;B;" calls apply with "A", "" and "B". Resetting the
    // length starts the next piece at the front of the same buffer, so apply must not keep the
    // pointer.
    if (*c == ';') {
      name[length] = 0;
      apply(name);
      length = 0;
    } else if (length + 1 < sizeof name) {
      // Characters beyond the buffer are dropped, which keeps one byte free for the terminator.
      name[length++] = *c;
    }
  }
}

void ReadDisplayKeys(K3D_S* display) {
  Decimal("K3D_LightDistAttModel", &display->mu8_LightDistAttModel);
  Decimal("K3D_LightMaxRealTime", &display->mu32_LightMaxRealTime);
  Flag("K3D_SortRealTimeLights", &display->mb_SortRealTimeLights, 0u);
  Flag("K3D_SupportCartoon", &display->mb_SupportCartoon, 0u);
  Real("K3D_TextureLodBias", &K3D_texture::mf32_GlobalMipmapBias, 0.0f);
  Decimal("K3D_AutoConvertTextureDefault", &display->mu8_AutoConvertTextureDefault, static_cast<u8>(1));
  Decimal("K3D_AutoConvertTextureDisable", &display->mu8_AutoConvertTextureDisable, static_cast<u8>(0));
  u32 found = 0;
  const u32 ratio = CFG_GetVal("K3D_ScreenRatio", &found);
  if (found) display->SetScreenRatio(ratio);
  Decimal("K3D_ScreenVSize", &display->mu32_ScreenVSize);

  const ViD_tt_CommandLine& line = ViD_gt_CommandLine;
  // The same found variable serves ratio, width and height, so this relies on CFG_GetVal writing
  // it on a miss as well.
  const u32 width = CFG_GetVal("K3D_ScreenWidth", &found);
  if (found) display->SetScreenWidth(width);
  // The command line is applied after the configuration and therefore wins; -1 means it gave no
  // value. With 1280 configured and 1920 on the command line, the width is set twice and ends at
  // 1920. Height and refresh rate follow the same rule.
  if (line.i32_ScreenWidth != -1) display->SetScreenWidth(static_cast<u32>(line.i32_ScreenWidth));
  const u32 height = CFG_GetVal("K3D_ScreenHeight", &found);
  if (found) display->SetScreenHeight(height);
  if (line.i32_ScreenHeight != -1) display->SetScreenHeight(static_cast<u32>(line.i32_ScreenHeight));
  Decimal("K3D_ScreenRefreshRate", &display->mu32_RefreshRate);
  if (line.i32_RefreshRate != -1) display->mu32_RefreshRate = static_cast<u32>(line.i32_RefreshRate);

  Flag("K3D_VerticalCentering", &display->mb_VerticalCentering, 0u);
  Flag("K3D_FrameBufferAlpha", &display->mb_FrameBufferAlpha);
  Decimal("K3D_core_AnisotropopyLevel", &display->mu32_AnisotropyLevel, 7u);
  u32 orders = 1;
  Decimal("K3D_NbRenderListsOrder", &orders);
  // The pool counts its orders in a byte: larger values keep 255 orders.
  const u8 count = static_cast<u8>(std::min<u32>(orders, 255));
  // RLS_Alloc receives 1 to 255: a missing key gives 1 and a configured 0 is raised to 1. Without
  // the limit above, 256 would wrap to 0 in the byte and end up as a single order.
  display->RLS_Alloc(count != 0 ? count : 1);
}

// Uses the reader forms without a default throughout, so a missing key leaves the value already
// held in the settings record.
void ReadOnlineKeys(ONL_tt_Settings* s) {
  Flag("ONL_ModemEmulation", &s->b_ModemEmulation);
  Decimal("ONL_Maxbps", &s->u32_Maxbps);
  Decimal("ONL_Ping", &s->u32_Ping);
  Decimal("ONL_Jitter", &s->u32_Jitter);
  u32 found = 0;
  const u32 drop = CFG_GetVal("ONL_PacketDrop", &found);
  // The key is a whole percentage and the setting a fraction: 5 becomes 0.05.
  if (found) s->f32_PacketDrop = static_cast<f32>(drop) / 100.0f;
  Decimal("REP_GlobalExtrapolationDelay", &s->u32_GlobalExtrapolationDelay);
  Decimal("ONL_ConnectionTimeout", &s->u32_ConnectionTimeout);
  Decimal("ONL_KeepAliveTimeout", &s->u32_KeepAliveTimeout);
  Decimal("ONL_Topology", &s->u32_Topology);
  Decimal("ONL_Compression", &s->u32_Compression);
  Decimal("ONL_BundlingTime", &s->u32_BundlingTime);
  Decimal("ONL_MaxWaitingMessages", &s->u32_MaxWaitingMessages);
  Decimal("ONL_SessionPort", &s->u32_SessionPort);
  // A null result means the key is missing, and the address stays as it was. Longer text is cut to
  // the buffer and still terminated.
  if (const char* text = CFG_pz_GetTrimmedStringVal("ONL_ListenAddress"))
    std::snprintf(s->az_ListenAddress, sizeof s->az_ListenAddress, "%s", text);
  if (const char* text = CFG_pz_GetTrimmedStringVal("ONL_DiscoveryAddresses"))
    std::snprintf(s->az_DiscoveryAddresses, sizeof s->az_DiscoveryAddresses, "%s", text);
  Decimal("REP_MinimumPosUpdateDelay", &s->u32_MinimumPosUpdateDelay);
  Decimal("REP_MinimumRotUpdateDelay", &s->u32_MinimumRotUpdateDelay);
  Real("REP_ConstPosTolerance", &s->f32_ConstPosTolerance);
  Real("REP_LinearPosTolerance", &s->f32_LinearPosTolerance);
  Real("REP_QuadraticPosTolerance", &s->f32_QuadraticPosTolerance);
  Real("REP_MaxPosTolerance", &s->f32_MaxPosTolerance);
  Real("REP_ConstRotTolerance", &s->f32_ConstRotTolerance);
  Real("REP_LinearRotTolerance", &s->f32_LinearRotTolerance);
  Real("REP_QuadraticRotTolerance", &s->f32_QuadraticRotTolerance);
  Real("REP_MaxRotTolerance", &s->f32_MaxRotTolerance);
  Decimal("REP_PosConvergence", &s->u32_PosConvergence);
  Real("REP_PosConvergenceAngleThreshold", &s->f32_PosConvergenceAngleThreshold);
  Decimal("REP_PosMinConvergenceDelay", &s->u32_PosMinConvergenceDelay);
  Decimal("REP_PosMaxConvergenceDelay", &s->u32_PosMaxConvergenceDelay);
  Real("REP_PosTrackingAngleThreshold", &s->f32_PosTrackingAngleThreshold);
  Decimal("REP_RotConvergence", &s->u32_RotConvergence);
  Real("REP_RotConvergenceAngleThreshold", &s->f32_RotConvergenceAngleThreshold);
  Decimal("REP_RotMinConvergenceDelay", &s->u32_RotMinConvergenceDelay);
  Decimal("REP_RotMaxConvergenceDelay", &s->u32_RotMaxConvergenceDelay);
  Real("REP_RotTrackingAngleThreshold", &s->f32_RotTrackingAngleThreshold);
}

}  // namespace

// The symbols and targets are settled before the first key is read, so that the reads further down
// see their effect. Engine, display, sound library and interface manager may each be null; their
// keys are then skipped or read into locals and dropped.
void ReadEngineConfig() {
  // The current language as a symbol, e.g. "FR".
  const char* code = TXT::pz_GetLangCode(TXT::mu32_CurrentLang);
  // Three zeroed bytes hold two letters and a terminator, so a code such as "fra" gives "FR" and a
  // shorter one is still terminated.
  char language[3] = {0, 0, 0};
  for (u32 i = 0; i < 2 && code[i] != 0; ++i)
    language[i] = code[i] >= 'a' && code[i] <= 'z' ? static_cast<char>(code[i] - 'a' + 'A') : code[i];
  if (language[0] != 0) CFG_Define(language);
  ApplyNameList(ViD_gt_CommandLine.az_Defines, CFG_Define);
  // Runs after the defines, so a name present in both lists ends up undefined.
  ApplyNameList(ViD_gt_CommandLine.az_Undefines, CFG_Undef);
  if (ViD_gt_CommandLine.az_Targets[0] != 0) CFG_SetTarget(ViD_gt_CommandLine.az_Targets);
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ReadProjectOptions();

  Decimal("SCR_AISeemsToLoopNodeNb", &SCR_gu32_AISeemsToLoopNodeNb, 500000u);
  u32 found = 0;
  // Only the key's presence counts. Its value is discarded, so writing 0 still switches the option
  // on.
  CFG_GetVal("SCR_ExportPrepass", &found);
  SCR_gu32_ExportPrepass = found;

  ViD* engine = ViD_gpo_Engine;
  f32 applyPassDT = 0.0f;
  u32 applyPassMaxSteps = 4;
  // ApplyOnePass takes any step below 0.0001, negative ones included, as the whole frame time.
  // With a step of 0.02, a frame of 0.05 and nothing carried over, it makes two passes and carries
  // 0.01 into the next frame. A step limit of 0 means no limit.
  Real("SCR_ApplyPassDT", &applyPassDT, 0.0f);
  Decimal("SCR_ApplyPassMaxSteps", &applyPassMaxSteps, 4u);
  Decimal("K3D_TextureMemorySize", &ViD_gu32_TextureMemorySize, 0x20000u);
  if (engine != nullptr) {
    engine->mf32_ApplyPassDT = applyPassDT;
    engine->mu32_ApplyPassMaxSteps = applyPassMaxSteps;
  }

  K3D_S* display = K3D_gpo_Display;
  if (display != nullptr) ReadDisplayKeys(display);
  u32 rli = 0;
  // Read once into a local because the engine and the display each keep a copy and either may be
  // missing.
  Flag("RLI_InVII_Allowed", &rli, 0u);
  if (engine != nullptr) engine->mu32_RLIInVIIAllowed = rli;
  if (display != nullptr) {
    display->mb_RLIInVIIAllowed = rli;
    Flag("RLI_PerPointNormal", &display->mb_RLIPerPointNormal, 0u);
  }

  ViD_gh_SwapKey = CFG_GetHexVal("BIG_SwapKey", &found);
  // The fallback depends on the key being absent, not on its value: a key written without "0x"
  // reads 0 yet counts as present, so the reference list is not read.
  if (!found) CFG_ReadSwapRefList();

  ReadOnlineKeys(&ONL_gst_Settings);

  if (VLM_Interface* manager = VLM_Interface::GetManager()) {
    const char* languages = CFG_pz_GetTrimmedStringVal("VLM_LANGUAGES_IMPORT");
    // Missing or empty text leaves the manager's own selection alone; the platforms are treated
    // alike.
    if (languages != nullptr && languages[0] != 0) manager->SetLanguages(languages);
    const char* platforms = CFG_pz_GetTrimmedStringVal("VLM_PLATFORMS_IMPORT");
    if (platforms != nullptr && platforms[0] != 0) manager->SetPlatforms(platforms);
  }
  Decimal("TOV_LogVerbosityLevel", &TOV::s_LogVerbosityLevel);
  // The receiver is 16 bits wide, so 65536 would be stored as 0.
  if (display != nullptr) Decimal("SDW_RT_TextureSize", &display->mu16_SdwRTTextureSize);
  u32 rotUpdate = 1;
  Decimal("DYN_RotUpdate", &rotUpdate, 1u);
  // Called whether or not the key exists, so a missing key actively sets 1.
  DYN_SetRotUpdate(rotUpdate);
}
