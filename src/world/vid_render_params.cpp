// Render parameters: the record's defaults, its stored form and the choice
// of the record in force.
//
// Stored form (little-endian, read mode 2). The main block starts with its
// version V:
//   - 0, or 100 and above: the legacy layout, read and dropped; the record
//     gets every default. The version word is the first of the layout's
//     eight leading words, and the layout's own version L comes back;
//   - 10 to 99: reported as too recent, then read as the newest layout;
//   - else: kind, priority, view mask, fourth byte; colours 1 to 3; word 5
//     (V > 5, but not V = 7, nor V = 6 from a product bigfile); bytes A and B
//     (V >= 5, but not V = 6 from a product bigfile); 8 factors (V >= 9); the
//     AO block (V < 5); culling; fog; the HDR, AA and Deferred blocks
//     (V < 5); glow; cartoon (V > 1); Wii (V > 2); the post-process block
//     (V = 4).
// Each block starts with its own version; a version above the block's
// maximum fails the whole record. The newest form (main 9, culling 5, fog 1,
// glow 2, cartoon 2, Wii 1) takes 246 bytes.

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_read_mark.h"
#include "visual/k3d_display.h"
#include "world/wor_world.h"

namespace {

constexpr u8 kMode = LOA_kModeAlways;

// Newest versions this engine reads.
constexpr u32 kMainMax = 9;
constexpr u32 kCullingMax = 5;
constexpr u32 kFogMax = 1;
constexpr u32 kGlowMax = 2;
constexpr u32 kCartoonMax = 2;
constexpr u32 kWiiMax = 1;
constexpr u32 kAOMax = 1;
constexpr u32 kHdrMax = 6;
constexpr u32 kAAMax = 2;
constexpr u32 kDeferredMax = 1;
constexpr u32 kPostProcessMax = 6;
// Main versions from here on are the legacy layout.
constexpr u32 kMainLegacy = 100;
// Words that open the legacy layout, the main version word included.
constexpr u32 kLegacyLeadingWords = 8;
constexpr f32 kGlowFloat2Max = 0.25f;

u32 Word(char** c) { return LOA_u32_Read(c, kMode); }
f32 Float(char** c) { return LOA_f32_Read(c, kMode); }
u8 ReadByte(char** c) { return LOA_u8_Read(c, kMode); }
void SkipWords(char** c, u32 n) {
  for (u32 i = 0; i < n; ++i) LOA_u32_Read(c, kMode);
}
void SkipFloats(char** c, u32 n) {
  for (u32 i = 0; i < n; ++i) LOA_f32_Read(c, kMode);
}

// Reports a block newer than its loader knows.
void ReportTooRecent(const char* block, u32 version, u32 max) {
  CFG_Report("[ViD]FAT4022: Can't load render params (%s), too recent for this ZeM version (data version: %d, max "
             "supported: %d). \n",
             block, static_cast<i32>(version), static_cast<i32>(max));
}

// Reads a block's version; 0 (and a report) when it is above the maximum.
u32 b_BlockVersion(char** c, const char* block, u32 max, u32* version) {
  *version = Word(c);
  if (*version <= max) return 1;
  ReportTooRecent(block, *version, max);
  return 0;
}

// 1 when the open bigfile is a product bigfile.
u32 b_ProductBigFile() {
  return ViD_gpo_Project != nullptr && (ViD_gpo_Project->u32_GetFlags() & BIG::kFlagProduct) != 0;
}

}  // namespace

// ---- Defaults.

void ViD::ResetRenderParams(K3D_tt_RenderParams* record) {
  record->u8_Kind = 0;
  record->u8_Priority = 0;
  record->u8_ViewMask = 0xFF;
  record->u8_Fourth = 0xFF;
  record->u32_Color1 = 0x56595E;
  record->u32_Color2 = 0xA3A3A3;
  record->u32_Color3 = 0xFFFFFF;
  record->u32_Word5 = 0x40000000;
  ResetRenderParams_Culling(&record->st_Culling);
  ResetRenderParams_WiiGlow(&record->st_Glow);
  ResetRenderParams_Cartoon(&record->st_Cartoon);
  ResetRenderParams_Wii(&record->st_Wii);
  for (f32& factor : record->af32_Factors) factor = 1.0f;
  record->u8_A = 0;
  record->u8_B = 0;
}

void ViD::ResetRenderParams_Culling(K3D_tt_CullingParams* culling) {
  culling->af32_Values1to4[0] = 10000.0f;
  culling->af32_Values1to4[1] = 0.05f;
  culling->af32_Values1to4[2] = 100.0f;
  culling->af32_Values1to4[3] = 100000.0f;
  for (u8& b : culling->au8_Bytes) b = 0;
  for (f32& v : culling->af32_Values5to8) v = 0.0f;
}

void ViD::ResetRenderParams_WiiGlow(K3D_tt_WiiGlow* glow) {
  glow->u32_Word1 = 0;
  glow->u32_Word2 = 1;
  glow->f32_Float1 = 1.0f;
  glow->f32_Float2 = 0.0f;
}

void ViD::ResetRenderParams_Cartoon(K3D_tt_CartoonParams* cartoon) {
  cartoon->af32_Floats1to5[0] = 0.02f;
  cartoon->af32_Floats1to5[1] = 0.5f;
  cartoon->af32_Floats1to5[2] = 0.0f;
  cartoon->af32_Floats1to5[3] = 0.0f;
  cartoon->af32_Floats1to5[4] = 0.0f;
  cartoon->f32_Float6 = 0.3f;
  cartoon->au32_Colors[0] = 0xFF000000;
  cartoon->au32_Colors[1] = 0xFF7F7F7F;
  cartoon->au32_Colors[2] = 0xFFFFFFFF;
  for (u32& w : cartoon->au32_Words) w = 0;
  cartoon->u32_Mode = 3;
}

void ViD::ResetRenderParams_Wii(K3D_tt_WiiParams* wii) { wii->u32_Word = 0; }

void ViD::ResetRenderParams_All(K3D_tt_RenderParams* record) {
  ResetRenderParams(record);
  ResetRenderParams_Culling(&record->st_Culling);
  ResetRenderParams_WiiGlow(&record->st_Glow);
  ResetRenderParams_Cartoon(&record->st_Cartoon);
  ResetRenderParams_Wii(&record->st_Wii);
}

// ---- Sub-blocks.

char* ViD::pu32_LoadRenderParams_Culling(K3D_tt_CullingParams* culling, char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "Culling", kCullingMax, &version)) return nullptr;
  K3D_tt_CullingParams read = *culling;
  read.af32_Values1to4[0] = Float(&cursor);
  if (version >= 3) read.af32_Values1to4[1] = Float(&cursor);
  read.af32_Values1to4[2] = Float(&cursor);
  read.af32_Values1to4[3] = Float(&cursor);
  for (u8& b : read.au8_Bytes) b = ReadByte(&cursor);
  read.af32_Values5to8[0] = Float(&cursor);
  read.af32_Values5to8[1] = Float(&cursor);
  if (version >= 2) {
    read.af32_Values5to8[2] = Float(&cursor);
    read.af32_Values5to8[3] = Float(&cursor);
  } else {
    read.af32_Values5to8[2] = 0.0f;
    read.af32_Values5to8[3] = 0.0f;
  }
  if (version == 4) SkipFloats(&cursor, 2);
  if (LOA_b_ReadFailed()) return nullptr;
  *culling = read;
  return cursor;
}

char* ViD::pu32_LoadRenderParams_Fog(K3D_tt_Fog_* fog, char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "Fog", kFogMax, &version)) return nullptr;
  K3D_tt_Fog_ read;
  read.u32_Word1 = Word(&cursor);
  read.u32_Word2 = Word(&cursor);
  read.f32_Float1 = Float(&cursor);
  read.f32_Float2 = Float(&cursor);
  for (f32& f : read.af32_Floats3to7) f = Float(&cursor);
  for (u32& w : read.au32_Words3to6) w = Word(&cursor);
  read.f32_Float8 = Float(&cursor);
  read.f32_Float9 = Float(&cursor);
  if (LOA_b_ReadFailed()) return nullptr;
  *fog = read;
  return cursor;
}

char* ViD::pu32_LoadRenderParams_WiiGlow(K3D_tt_WiiGlow* glow, char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "WiiGlow", kGlowMax, &version)) return nullptr;
  K3D_tt_WiiGlow read;
  read.u32_Word1 = Word(&cursor);
  read.u32_Word2 = version >= 2 ? Word(&cursor) : 0;
  read.f32_Float2 = Float(&cursor);
  read.f32_Float1 = Float(&cursor);
  if (read.f32_Float2 > kGlowFloat2Max) read.f32_Float2 = kGlowFloat2Max;
  if (LOA_b_ReadFailed()) return nullptr;
  *glow = read;
  return cursor;
}

char* ViD::pu32_LoadRenderParams_Cartoon(K3D_tt_CartoonParams* cartoon, char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "Cartoon", kCartoonMax, &version)) return nullptr;
  K3D_tt_CartoonParams read = *cartoon;
  read.u32_Mode = Word(&cursor);
  for (u32& c : read.au32_Colors) c = Word(&cursor);
  for (u32& w : read.au32_Words) w = Word(&cursor);
  for (f32& f : read.af32_Floats1to5) f = Float(&cursor);
  if (version > 1) read.f32_Float6 = Float(&cursor);
  if (LOA_b_ReadFailed()) return nullptr;
  *cartoon = read;
  return cursor;
}

char* ViD::pu32_LoadRenderParams_Wii(K3D_tt_WiiParams* wii, char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "Wii", kWiiMax, &version)) return nullptr;
  const u32 word = Word(&cursor);
  if (LOA_b_ReadFailed()) return nullptr;
  wii->u32_Word = word;
  return cursor;
}

char* ViD::pu32_LoadRenderParams_AO_Dummy(char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "AO", kAOMax, &version)) return nullptr;
  Word(&cursor);
  Float(&cursor);
  Word(&cursor);
  return ViD_ReadMarkScope::p_Result(cursor);
}

char* ViD::pu32_LoadRenderParams_Hdr_Dummy(char* cursor) {
  constexpr u32 kRecord = 16;
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "HDR", kHdrMax, &version)) return nullptr;
  Word(&cursor);
  SkipFloats(&cursor, 5);
  if (version >= 6) SkipFloats(&cursor, 3);
  Float(&cursor);
  LOA_SkipEntryOnly(&cursor, 3 * kRecord);  // not carried by load streams
  Word(&cursor);
  SkipFloats(&cursor, 6);
  LOA_SkipEntryOnly(&cursor, kRecord);
  return ViD_ReadMarkScope::p_Result(cursor);
}

char* ViD::pu32_LoadRenderParams_AA_Dummy(char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "AA", kAAMax, &version)) return nullptr;
  SkipWords(&cursor, 2);
  if (version > 1) SkipFloats(&cursor, 6);
  return ViD_ReadMarkScope::p_Result(cursor);
}

char* ViD::pu32_LoadRenderParams_Deferred_Dummy(char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "Deferred", kDeferredMax, &version)) return nullptr;
  SkipWords(&cursor, 2);
  Float(&cursor);
  return ViD_ReadMarkScope::p_Result(cursor);
}

char* ViD::pu32_LoadRenderParams_PostProprocessRenderer_Dummy(char* cursor) {
  ViD_ReadMarkScope scope;
  u32 version;
  if (!b_BlockVersion(&cursor, "PostProcess", kPostProcessMax, &version)) return nullptr;
  Word(&cursor);
  if (version >= 5) Word(&cursor);
  SkipWords(&cursor, 2);
  SkipFloats(&cursor, 4 + 4 + 1);
  if (version >= 1) SkipFloats(&cursor, 2);
  if (version >= 4) {
    SkipWords(&cursor, 3);
    SkipFloats(&cursor, 5);
  }
  if (version >= 2) {
    Word(&cursor);
    SkipFloats(&cursor, 8);
  }
  if (version >= 3) SkipWords(&cursor, 1 + 4);
  if (version >= 6) Float(&cursor);
  return ViD_ReadMarkScope::p_Result(cursor);
}

// ---- The legacy layout.

// The cursor stands past the main version word, which is the first of the
// layout's eight leading words: seven remain before the legacy version.
char* ViD::pu32_SkipOldRenderParams(K3D_tt_RenderParams*, char* cursor, u32* version) {
  ViD_ReadMarkScope scope;
  SkipWords(&cursor, kLegacyLeadingWords - 1);
  const u32 legacy = Word(&cursor);
  if (version != nullptr) *version = legacy;
  if (legacy >= 2) {
    SkipWords(&cursor, 2);
    for (u32 threshold : {3u, 6u, 7u, 5u, 12u, 15u})
      if (legacy >= threshold) Word(&cursor);
    if (legacy >= 10) {
      SkipWords(&cursor, 7);
      if (legacy < 11) SkipWords(&cursor, 3);
      SkipWords(&cursor, 3);
    }
  }
  if (legacy >= 4) {
    const u32 marker = Word(&cursor);
    u32 sub = 0;
    if (marker == 0xC0DEC0DE) {
      sub = Word(&cursor);
      Word(&cursor);
    }
    if (sub < 2) Word(&cursor);
    if (sub > 0) {
      ReadByte(&cursor);
      ReadByte(&cursor);
      SkipWords(&cursor, 2);
      if (sub >= 3) SkipWords(&cursor, 2);
    }
  }
  if (legacy >= 8) {
    if (legacy >= 9) Word(&cursor);
    SkipWords(&cursor, 6 + 9);
  }
  if (legacy >= 13) SkipWords(&cursor, 3);
  if (legacy >= 14) SkipWords(&cursor, 4);
  return ViD_ReadMarkScope::p_Result(cursor);
}

// ---- The main block.

char* ViD::pu32_LoadRenderParam(K3D_tt_RenderParams* record, char* cursor, u32* version) {
  ViD_ReadMarkScope scope;
  u32 v = Word(&cursor);
  if (LOA_b_ReadFailed()) return nullptr;
  if (v == 0 || v >= kMainLegacy) {
    // The skip writes the legacy layout's own version.
    v = 0;
    cursor = pu32_SkipOldRenderParams(record, cursor, &v);
    if (cursor == nullptr) return nullptr;
    if (version != nullptr) *version = v;
    ResetRenderParams_All(record);
    return cursor;
  }
  if (version != nullptr) *version = v;
  // Versions this engine does not know yet are read as its newest layout:
  // every minimum below holds for them, and the cases of 6 and 7 do not
  // apply.
  if (v > kMainMax) ReportTooRecent("Main version", v, kMainMax);
  const u32 product = v == 6 && b_ProductBigFile();

  // Read into a copy: a record whose data fails keeps what it held.
  K3D_tt_RenderParams read;
  K3D_tt_RenderParams::Copy(&read, record);
  read.u8_Kind = ReadByte(&cursor);
  read.u8_Priority = ReadByte(&cursor);
  read.u8_ViewMask = ReadByte(&cursor);
  read.u8_Fourth = ReadByte(&cursor);
  read.u32_Color1 = Word(&cursor);
  read.u32_Color2 = Word(&cursor);
  read.u32_Color3 = Word(&cursor);
  if (v > 5 && v != 7 && !product) read.u32_Word5 = Word(&cursor);
  if (v >= 5 && !product) {
    read.u8_A = ReadByte(&cursor);
    read.u8_B = ReadByte(&cursor);
  }
  if (v >= 9)
    for (f32& factor : read.af32_Factors) factor = Float(&cursor);
  if (v < 5 && cursor) cursor = pu32_LoadRenderParams_AO_Dummy(cursor);
  if (cursor) cursor = pu32_LoadRenderParams_Culling(&read.st_Culling, cursor);
  if (cursor) cursor = pu32_LoadRenderParams_Fog(&read.st_Fog, cursor);
  if (v < 5) {
    if (cursor) cursor = pu32_LoadRenderParams_Hdr_Dummy(cursor);
    if (cursor) cursor = pu32_LoadRenderParams_AA_Dummy(cursor);
    if (cursor) cursor = pu32_LoadRenderParams_Deferred_Dummy(cursor);
  }
  if (cursor) cursor = pu32_LoadRenderParams_WiiGlow(&read.st_Glow, cursor);
  if (v > 1 && cursor) cursor = pu32_LoadRenderParams_Cartoon(&read.st_Cartoon, cursor);
  if (v > 2 && cursor) cursor = pu32_LoadRenderParams_Wii(&read.st_Wii, cursor);
  if (v == 4 && cursor) cursor = pu32_LoadRenderParams_PostProprocessRenderer_Dummy(cursor);
  if (cursor == nullptr || LOA_b_ReadFailed()) return nullptr;
  K3D_tt_RenderParams::Copy(record, &read);
  return cursor;
}

// ---- The record in force.

K3D_tt_RenderParams* ViD::pt_GetActiverRenderParams(u32) {
  if (mb_EngineRenderParamsOnly) return mpst_DefaultRenderParams;
  K3D_tt_RenderParams* base = mpst_CurRenderParams;
  if (base == nullptr && mpo_CurrentWorld != nullptr) base = &mpo_CurrentWorld->mst_RenderParams;
  if (base == nullptr) base = mpst_DefaultRenderParams;
  if (K3D_gpo_Display == nullptr) return base;
  // A local record matching the view with at least the priority taken so
  // far replaces it; the last one taken wins.
  u32 priority = 0;
  const u32 view = K3D_gpo_Display->u32_GetEngineViewNum();
  const u32 viewBit = view < 8 ? 1u << view : 0u;
  const K3D_RenderParamsManager& locals = K3D_gpo_Display->mo_RenderParamsManager;
  for (u32 i = 0; K3D_tt_RenderParams* local = locals.pt_GetRenderParams(i); ++i)
    if (local->u8_Priority >= priority && (local->u8_ViewMask & viewBit) != 0) {
      base = local;
      priority = local->u8_Priority;
    }
  return base;
}
