// The draw set-up of the multi-texture family: the per-layer state fill,
// the technique, depth, blend and alpha state, and the constant upload of
// the shared draw-state block. The register numbers are the contract with
// "core/Wii_MaterialsTemplates.fx".

#include "driver/grd_driver.h"
#include "math/math_matrix44.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_visual_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Vertex shader registers.
constexpr u32 kVSUVMatrices = 0;
// The b registers are a separate set from the float c registers, so numbers 0 to 15 here do not
// clash with the UV matrices at c0 to c15. Each group is four registers, one per layer.
constexpr u32 kVSBoolEnabled = 0;
constexpr u32 kVSBoolMode1 = 4;
constexpr u32 kVSBoolMode2 = 8;
constexpr u32 kVSBoolMode3 = 12;
// The float registers resume at c16 because four layers of four-row UV matrices fill c0 to c15.
constexpr u32 kVSMode2Flag2 = 17;
constexpr u32 kVSMode4 = 18;
constexpr u32 kVSSwitch = 19;
constexpr u32 kVSCartoonValue = 16;
// The receiver's camera matrix in the apply-shadow pass.
constexpr u32 kVSReceiverCamera = 94;
// Pixel shader registers.
constexpr u32 kPSColours = 1;
// Unlike the colours, which take one register per layer from c1 to c4, each of these single
// registers packs one value per layer into its four components.
constexpr u32 kPSBit6 = 5;
constexpr u32 kPSBit4 = 6;
constexpr u32 kPSBit5 = 7;
constexpr u32 kPSBit2 = 8;
constexpr u32 kPSBit3 = 9;
constexpr u32 kPSEnabled = 10;
constexpr u32 kPSBlend = 11;
constexpr u32 kPSBit7 = 12;
constexpr u32 kPSLightMap = 13;
constexpr u32 kPSBit8 = 14;
constexpr u32 kPSBit9 = 15;
constexpr u32 kPSGlobals = 16;
constexpr u32 kPSSecondKind = 17;
constexpr u32 kPSCartoonColour = 18;
constexpr u32 kPSIndirect = 19;
constexpr u32 kPSIndirectMode = 20;
constexpr u32 kPSIndirectFirst = 21;
constexpr u32 kPSIndirectSecond = 22;
constexpr u32 kPSIndirectScale = 23;
constexpr u32 kPSBit16 = 24;
constexpr u32 kPSFloat = 25;
constexpr u32 kPSDisplayValues = 216;
constexpr u32 kPSDisplayColour = 217;

// Draw flags of the instance being drawn.
constexpr u32 kDrawTextured = 0x20;
constexpr u32 kDrawLightMap = 0x200;
constexpr u32 kDrawCopyLightMap = 0x400;
// Without this draw bit SetDepthAndBlend uses depth preset 0, whatever layer 0 asks for.
constexpr u32 kDrawDepthState = 0x4000;
constexpr u32 kFormatA8 = 17;
constexpr u32 kFormatTyped = 27;
constexpr u8 kBlendNeutral = 31;

// Any nonzero word counts as on, so masked flag words can be passed without reducing them to 1
// first.
f32 f32_Switch(u32 on) { return on != 0 ? 1.0f : 0.0f; }

// Works from the lowest byte up: 0x80FF0000 gives 0, 0, 1 and about 0.502, the last being alpha.
void ColourToFloats(u32 colour, f32* out) {
  for (u32 c = 0; c < 4; ++c) out[c] = static_cast<f32>((colour >> (8 * c)) & 0xFFu) / 255.0f;
}

void SetVS4(GRD_Driver& d, u32 reg, const u32* s) {
  const f32 v[4] = {f32_Switch(s[0]), f32_Switch(s[1]), f32_Switch(s[2]), f32_Switch(s[3])};
  d.SetVertexShaderConstantF(reg, v, 1);
}
void SetPS4(GRD_Driver& d, u32 reg, const u32* s) {
  const f32 v[4] = {f32_Switch(s[0]), f32_Switch(s[1]), f32_Switch(s[2]), f32_Switch(s[3])};
  d.SetPixelShaderConstantF(reg, v, 1);
}
// Sends the numbers themselves rather than on/off values, so a blend mode of 14 arrives as 14.0.
template <class T>
void SetPSValues(GRD_Driver& d, u32 reg, const T* s) {
  const f32 v[4] = {static_cast<f32>(s[0]), static_cast<f32>(s[1]), static_cast<f32>(s[2]), static_cast<f32>(s[3])};
  d.SetPixelShaderConstantF(reg, v, 1);
}
// The count is 4 here but 1 in the float helpers, because a bool register holds one value and a
// float register holds four.
void SetVSBools(GRD_Driver& d, u32 reg, const u32* s) {
  const i32 v[4] = {s[0] != 0, s[1] != 0, s[2] != 0, s[3] != 0};
  d.SetVertexShaderConstantB(reg, v, 4);
}
// (0, layers 1, 2 and 3).
void SetPSLater(GRD_Driver& d, u32 reg, const u32* s) {
  // Layer 0's word is replaced by zero, so its flag bits 9 and 16 have no effect through these
  // registers, even when set.
  const f32 v[4] = {0.0f, f32_Switch(s[1]), f32_Switch(s[2]), f32_Switch(s[3])};
  d.SetPixelShaderConstantF(reg, v, 1);
}

// The colour with its alpha byte (alphaOnly) or its three colour bytes
// each replaced by the low byte of f(byte).
template <class F>
u32 u32_MapBytes(u32 colour, bool alphaOnly, F f) {
  // The shift runs over 24 alone for alpha, or over 0, 8 and 16 for colour; the bytes outside that
  // range come back unchanged.
  for (u32 shift = alphaOnly ? 24u : 0u; shift < (alphaOnly ? 32u : 24u); shift += 8) {
    const u32 byte = f((colour >> shift) & 0xFFu) & 0xFFu;
    colour = (colour & ~(0xFFu << shift)) | (byte << shift);
  }
  return colour;
}

// When this bit is missing from the draw mask, FillLayerState binds the default texture on all
// three sampler groups, whatever textures the layer has.
bool b_Textured(const K3D_S& display) { return (display.u32_GetDrawCurrentMask() & kDrawTextured) != 0; }

// PS c16: console-parameter word set, shared switch word, shared flag.
void SetPSGlobals(GRD_Driver& d, const K3D_S& display, const K3D_tt_WiiMatDrawState& st) {
  const f32 globals[4] = {f32_Switch(display.mst_Wii.u32_Word), static_cast<f32>(st.u32_Switch), static_cast<f32>(st.u32_Flag),
                          0.0f};
  d.SetPixelShaderConstantF(kPSGlobals, globals, 1);
}

}  // namespace

// Writes layer i's entries in the shared block and binds one texture in each of the three sampler
// groups. State is always indexed by i and samplers by slot, which lets the receiver pass put any
// layer on its own sampler. Callers must clear au32_Enabled first, because a neutral layer does
// not write its entry.
void K3D_material_WiiMultiTex::FillLayerState(K3D_WiiMatTemplate_kind& kind, u32 i, u32 slot) {
  K3D_S& display = *K3D_gpo_Display;
  K3D_tt_WiiMatDrawState& st = kind.mst_State;
  K3D_material_tt_TextureLayer& layer = mast_Layers[i];
  const u32 flags = layer.u32_Flags;
  K3D_material_tt_UVParams& uv = layer.st_UVParams;
  K3D_texture* fallback = display.po_GetDefaultTexture();
  // A layer that is switched off and one flagged 0x2000 are handled alike; the second stays
  // disabled for the shader even though its enabled bit is set.
  const bool neutral = (flags & K3D_kLayerEnabled) == 0 || (flags & K3D_kLayerNeutral) != 0;
  if (neutral) {
    for (f32& c : st.af32_Colors[i]) c = 0.25f;
    st.au32_Bit2[i] = st.au32_Bit3[i] = 1;
    st.au8_Blend[i] = kBlendNeutral;
    st.au32_Not7[i] = 1;
    st.au32_Bit8[i] = st.au32_Bit9[i] = st.au32_Bit16[i] = 0;
    st.au32_LightMap[i] = 0;
    st.au8_SecondKind[i] = 0;
    st.au32_IndirectPresent[i] = 0;
    st.au8_IndirectMode[i] = 0;
    st.au8_IndirectScale[i] = 0;
    st.af32_IndirectRange[0][i] = st.af32_IndirectRange[1][i] = 1.0f;
    // The default texture is bound even for an unused layer, so the slot does not keep the texture
    // of an earlier draw.
    display.SetTextureWithLodBias(st.u16_SamplerBase + slot, fallback);
  } else {
    st.au32_Enabled[i] = 1;
    ColourToFloats(layer.u32_Colour, st.af32_Colors[i]);
    st.au32_Bit2[i] = (flags >> 2) & 1u;
    st.au32_Bit3[i] = (flags >> 3) & 1u;
    st.au32_Bit4[i] = (flags >> 4) & 1u;
    st.au32_Bit5[i] = (flags >> 5) & 1u;
    st.au32_Bit6[i] = (flags >> 6) & 1u;
    // Stored inverted: flag 0x80 set gives 0. UploadConstants inverts it again before sending, so
    // the shader sees the flag as stored in the layer.
    st.au32_Not7[i] = ((flags >> 7) & 1u) ^ 1u;
    st.au32_Bit8[i] = (flags >> 8) & 1u;
    st.au32_Bit9[i] = (flags >> 9) & 1u;
    st.au32_Bit16[i] = (flags >> 16) & 1u;
    st.au8_Blend[i] = layer.u8_BlendMode;
    const u8 scale = static_cast<u8>(uv.mu32_IndirectScale & 0xFFu);
    // The second texture counts as a light map only while the low byte of the indirect scale is
    // zero; flag 0x400 with a scale of 2 gives 0, and the second sampler then gets the default
    // texture.
    st.au32_LightMap[i] = (flags & K3D_kLayerSecondTexture) != 0 && scale == 0 ? 1u : 0u;
    K3D_texture* second = layer.po_SecondTexture;
    // A second texture of format 27 forces kind 1. Otherwise the kind is the two-bit number in
    // flag bits 14 and 15, so 0x8000 gives 2 and 0xC000 gives 3.
    st.au8_SecondKind[i] = second != nullptr && (flags & K3D_kLayerTypedSecond) != 0
                               ? static_cast<u8>(second->mu8_Format == kFormatTyped ? 1u : (flags >> 14) & 3u)
                               : u8{0};
    st.au32_IndirectPresent[i] = uv.mpo_IndirectTexture != nullptr ? 1u : 0u;
    st.au8_IndirectMode[i] = static_cast<u8>(uv.mu32_IndirectMode);
    st.af32_IndirectRange[0][i] = uv.maf32_IndirectRange[0];
    st.af32_IndirectRange[1][i] = uv.maf32_IndirectRange[1];
    // Sent as scale minus one in a byte: 1 becomes 0, 4 becomes 3, and 0 wraps to 255.
    st.au8_IndirectScale[i] = static_cast<u8>(scale - 1u);
    K3D_texture* base = layer.po_BaseTexture;
    if (base != nullptr && (flags & K3D_kLayerBaseTexture) != 0 && b_Textured(display)) {
      // This format reverses the meaning of flag bit 6 for the draw. The entry was rewritten from
      // the flags just above, so the flip does not build up from one draw to the next. It is
      // skipped when the default texture is used.
      if (base->mu8_Format == kFormatA8) st.au32_Bit6[i] ^= 1u;
      display.SetTextureWithLodBias(st.u16_SamplerBase + slot, base);
    } else {
      display.SetTextureWithLodBias(st.u16_SamplerBase + slot, fallback);
    }
  }
  const bool enabled = !neutral;
  // The neutral branch has already zeroed the light-map word, so a neutral layer falls through to
  // the default texture here without a test of its own.
  K3D_texture* second = st.au32_LightMap[i] != 0 && layer.po_SecondTexture != nullptr && b_Textured(display)
                            ? layer.po_SecondTexture
                            : fallback;
  display.SetTextureWithLodBias(st.u16_SamplerSecond + slot, second);
  K3D_texture* third =
      enabled && uv.mpo_IndirectTexture != nullptr && b_Textured(display) ? uv.mpo_IndirectTexture : fallback;
  display.SetTextureWithLodBias(st.u16_SamplerThird + slot, third);
  // UV matrix: the modifiers' matrix, behind the source matrix for
  // generated coordinates.
  MTH_tt_Matrix44 m;
  display.RSUVComputeUVMdfMatrix(&uv, &m);
  // Only source mode 1 needs the generated source matrix. It is built from the display's current
  // world matrices, so those must be set for the element before this runs.
  if (uv.mu8_SourceMode == 1) {
    MTH_tt_Matrix44 source;
    MTH_Matrix44SetIdentity(&source);
    display.RSUVComputeUVSrcMatrix(&uv, &source, &display.mst_World, &display.mst_WorldView, &display.mst_WorldViewProj);
    MTH_tt_Matrix44 product;
    MTH_Matrix44MulSSE(&product, &source, &m);
    m = product;
  }
  // Transposed for the shader's register layout, and kept under the layer index even when the
  // textures went to another slot.
  MTH_Matrix44Transpose(&st.ast_UVMatrices[i], &m);
  const u8 mode = uv.mu8_SourceMode;
  // The mode is spread over four switches of which at most one is set; mode 0 leaves all of them
  // off.
  st.au32_Mode1[i] = mode == 1;
  st.au32_Mode2[i] = mode == 2;
  st.au32_Mode3[i] = mode == 3;
  st.au32_Mode4[i] = mode == 4;
  st.au32_Mode2Flag2[i] = mode == 2 && (uv.mu32_Flags & 0x4u) != 0;
}

// An index above 2 or a missing kind, driver or display returns without touching the technique
// already selected.
void K3D_material_WiiMultiTex::SelectTechnique(u32 index) {
  K3D_WiiMatTemplate_kind* kind = po_GetKind();
  if (index > 2 || kind == nullptr || GRD_gpo_Driver == nullptr || K3D_gpo_Display == nullptr) return;
  u32 macros = K3D_gpo_Display->u32_GetGlobalMacroMask();
  // The macro depends on the number of layers in use, not on how many are enabled, so a two-layer
  // material with one layer off still draws with it.
  if (mu32_LayerCount >= 2) macros |= kind->mu32_MultiTexMacro;
  GRD_gpo_Driver->SetTechnique(kind->mo_Effect, kind->mao_Techniques[index], macros, macros);
}

// Besides returning the blend, this writes the shared float that UploadConstants sends, so it must
// run before the upload. With layer 0 at blend 0 and an override of 0.5 it returns 1 and stores
// 0.5.
u32 K3D_material_WiiMultiTex::u32_BlendValue(K3D_WiiMatTemplate_kind& kind) const {
  const K3D_VisualInstance* instance = K3D_gpo_Display->mpo_CurrentVisualInstance;
  u32 blend = mu32_LayerCount != 0 ? mast_Layers[0].u8_BlendMode : 0u;
  if (instance != nullptr && instance->mf32_BlendOverride != 0.0f) {
    kind.mst_State.f32_Float = instance->mf32_BlendOverride;
    blend = 1;
  } else {
    // The block is shared by the materials of the kind, so the value left by an earlier instance
    // has to be cleared.
    kind.mst_State.f32_Float = 0.0f;
  }
  return blend;
}

// Depth, alpha test, blend and fog all follow layer 0 alone; the other layers' modes reach only
// the shader. With no layers, the flags and alpha values fall back to zero.
void K3D_material_WiiMultiTex::SetDepthAndBlend(u32 blend, u32 needLayerFlag) {
  K3D_S& display = *K3D_gpo_Display;
  const u32 flags0 = mu32_LayerCount != 0 ? mast_Layers[0].u32_Flags : 0u;
  u32 depth = 0;
  const bool layerAsks = needLayerFlag == 0 || (flags0 & K3D_kLayerDepthState) != 0;
  if (layerAsks && (display.u32_GetDrawCurrentMask() & kDrawDepthState) != 0) {
    // The preset 4 flag wins when both preset flags are set. With neither, the blend decides: 0,
    // 21, 22, 26 and 28 give preset 4 and other values preset 1. The blend passed in may be the
    // instance's override, so an opaque layer 0 with an override gets preset 1.
    if (flags0 & K3D_kLayerDepthPreset4)
      depth = 4;
    else if (flags0 & K3D_kLayerDepthPreset1)
      depth = 1;
    else
      depth = blend == 0 || blend == 21 || blend == 22 || blend == 26 || blend == 28 ? 4u : 1u;
  }
  display.SetDepthStencilPreset(depth, 0);
  const u8 alphaMode = mu32_LayerCount != 0 ? mast_Layers[0].u8_AlphaMode : u8{0};
  const u8 alphaRef = mu32_LayerCount != 0 ? mast_Layers[0].u8_AlphaRef : u8{0};
  display.SetAlphaTestEnable(alphaMode != 0 ? 1u : 0u);
  display.SetAlphaFunc(alphaMode, alphaRef);
  display.SetBlendPreset(blend);
  display.SetFogForBlendMode(blend);
}

// Sends the block as it stands, so the layer fill, u32_BlendValue and the switch word must all be
// done first. Matrices and colours go up only for the layers in use, while the packed registers
// cover all four; unused layers are told apart by their cleared enabled entry.
void K3D_material_WiiMultiTex::UploadConstants(K3D_WiiMatTemplate_kind& kind) {
  GRD_Driver& d = *GRD_gpo_Driver;
  K3D_S& display = *K3D_gpo_Display;
  const K3D_tt_WiiMatDrawState& st = kind.mst_State;
  const u32 n = mu32_LayerCount;
  // Each matrix takes four registers, so two layers fill c0 to c7 and four fill c0 to c15.
  if (n != 0) d.SetVertexShaderConstantF(kVSUVMatrices, &st.ast_UVMatrices[0].m00, 4 * n);
  SetVSBools(d, kVSBoolEnabled, st.au32_Enabled);
  SetVSBools(d, kVSBoolMode1, st.au32_Mode1);
  SetVSBools(d, kVSBoolMode2, st.au32_Mode2);
  SetVSBools(d, kVSBoolMode3, st.au32_Mode3);
  SetVS4(d, kVSMode2Flag2, st.au32_Mode2Flag2);
  SetVS4(d, kVSMode4, st.au32_Mode4);
  const f32 sw = static_cast<f32>(st.u32_Switch);
  const f32 switchWord[4] = {sw, sw, sw, sw};
  d.SetVertexShaderConstantF(kVSSwitch, switchWord, 1);
  const f32 a = display.mu8_A;
  const f32 b = display.mu8_B;
  // The third value is the reciprocal of the difference, with 1 used when both are equal to avoid
  // dividing by zero: 200 and 100 give 0.01. The fourth tests layer 0's stored blend mode, not an
  // override.
  const f32 values[4] = {a, b, a == b ? 1.0f : 1.0f / (a - b), f32_Switch(n != 0 && mast_Layers[0].u8_BlendMode == 2)};
  d.SetPixelShaderConstantF(kPSDisplayValues, values, 1);
  // Without a current instance the register is not written and keeps its earlier contents.
  if (display.mpo_CurrentVisualInstance != nullptr) {
    f32 colour[4];
    ColourToFloats(display.mu32_ColorObject, colour);
    d.SetPixelShaderConstantF(kPSDisplayColour, colour, 1);
  }
  if (n != 0) d.SetPixelShaderConstantF(kPSColours, st.af32_Colors[0], n);
  SetPS4(d, kPSBit2, st.au32_Bit2);
  SetPS4(d, kPSBit3, st.au32_Bit3);
  SetPS4(d, kPSEnabled, st.au32_Enabled);
  // Undoes the inversion made by FillLayerState, so each component is 1 when the layer has flag
  // 0x80.
  const u32 bit7[4] = {st.au32_Not7[0] ^ 1u, st.au32_Not7[1] ^ 1u, st.au32_Not7[2] ^ 1u, st.au32_Not7[3] ^ 1u};
  SetPS4(d, kPSBit7, bit7);
  SetPS4(d, kPSBit8, st.au32_Bit8);
  SetPS4(d, kPSLightMap, st.au32_LightMap);
  SetPSLater(d, kPSBit9, st.au32_Bit9);
  SetPSLater(d, kPSBit16, st.au32_Bit16);
  SetPS4(d, kPSBit6, st.au32_Bit6);
  SetPS4(d, kPSBit4, st.au32_Bit4);
  SetPS4(d, kPSBit5, st.au32_Bit5);
  SetPSValues(d, kPSBlend, st.au8_Blend);
  SetPSGlobals(d, display, st);
  SetPSValues(d, kPSSecondKind, st.au8_SecondKind);
  SetPS4(d, kPSIndirect, st.au32_IndirectPresent);
  SetPSValues(d, kPSIndirectMode, st.au8_IndirectMode);
  d.SetPixelShaderConstantF(kPSIndirectFirst, st.af32_IndirectRange[0], 1);
  d.SetPixelShaderConstantF(kPSIndirectSecond, st.af32_IndirectRange[1], 1);
  SetPSValues(d, kPSIndirectScale, st.au8_IndirectScale);
  const f32 shared[4] = {st.f32_Float, 0.0f, 0.0f, 0.0f};
  d.SetPixelShaderConstantF(kPSFloat, shared, 1);
}

// The full set-up of an ordinary draw: fill the shared block layer by layer, pick the technique,
// set the render state, then upload. It returns without changing anything when the display, driver
// or kind is missing.
void K3D_material_WiiMultiTex::SetupDraw() {
  K3D_S* display = K3D_gpo_Display;
  K3D_WiiMatTemplate_kind* kind = po_GetKind();
  if (display == nullptr || GRD_gpo_Driver == nullptr || kind == nullptr) return;
  // Handle 255 marks an effect that is not linked yet, so the first draw links it before its
  // technique handles are needed.
  if (kind->mu8_EffectHandle == 255) kind->Link();
  K3D_tt_WiiMatDrawState& st = kind->mst_State;
  st.u32_Flag = (mu32_ExtraFlags & 0x10u) != 0 ? 1u : 0u;
  // All four entries are cleared, not just those in use, because another material with more layers
  // may have filled the same block before.
  for (u32& e : st.au32_Enabled) e = 0;
  for (u32 i = 0; i < mu32_LayerCount; ++i) FillLayerState(*kind, i, i);
  const K3D_VisualInstance* instance = display->mpo_CurrentVisualInstance;
  const u32 draw = display->u32_GetDrawCurrentMask();
  // The light-map techniques need an instance, its light map and draw bit 0x200 together; bit
  // 0x400 then only chooses between the two techniques.
  if (instance != nullptr && instance->mpo_Lightmap != nullptr && (draw & kDrawLightMap) != 0) {
    SelectTechnique((draw & kDrawCopyLightMap) != 0 ? 2u : 1u);
    display->SetTextureWithLodBias(st.u16_SamplerLightMap, instance->mpo_Lightmap);
  } else {
    SelectTechnique(0);
  }
  const u32 blend = u32_BlendValue(*kind);
  display->CameraLinearDepthBias(mf32_DepthBias);
  SetDepthAndBlend(blend, 1);
  st.u32_Switch = 0;
  UploadConstants(*kind);
}

const K3D_tt_ApplyShadowReceiver* K3D_material_WiiMultiTex::pt_GetShadowReceiverPass() {
  const K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || display->mpt_ApplyShadowReceiver == nullptr) return nullptr;
  const K3D_tt_ApplyShadowReceiver* pass = display->mpt_ApplyShadowReceiver;
  // The null test matters: without it, a receiver record with no pass would match whenever no pass
  // is current.
  return pass->po_Pass != nullptr && pass->po_Pass == display->mpo_CurrentPass ? pass : nullptr;
}

// Reduces the material to one layer for the receiver pass. It selects no technique, blend or depth
// preset, and writes the registers named by the pass record in place of the usual upload.
void K3D_material_WiiMultiTex::SetupShadowReceiverDraw() {
  K3D_S* display = K3D_gpo_Display;
  K3D_WiiMatTemplate_kind* kind = po_GetKind();
  const K3D_tt_ApplyShadowReceiver* pass = pt_GetShadowReceiverPass();
  if (display == nullptr || GRD_gpo_Driver == nullptr || kind == nullptr || pass == nullptr) return;
  GRD_Driver& d = *GRD_gpo_Driver;
  K3D_tt_WiiMatDrawState& st = kind->mst_State;
  st.u32_Flag = (mu32_ExtraFlags & 0x10u) != 0 ? 1u : 0u;
  // The first enabled layer; none (or no shadow texture) draws with alpha
  // testing off.
  u32 first = mu32_LayerCount;
  // Leaving first at the layer count stands for "no layer found", which also covers a material
  // with no layers.
  if (pass->b_ShadowTexture != 0) {
    for (u32 i = 0; i < mu32_LayerCount && first == mu32_LayerCount; ++i)
      if ((mast_Layers[i].u32_Flags & K3D_kLayerEnabled) != 0) first = i;
  }
  if (first == mu32_LayerCount) {
    display->SetAlphaTestEnable(0);
    display->CameraLinearDepthBias(mf32_DepthBias);
    return;
  }
  // The layer's base and second textures go to the pass's sampler and the
  // next one, whichever layer it is.
  const u16 savedBase = st.u16_SamplerBase;
  // The sampler numbers live in the shared block, so they are put back after the fill; otherwise
  // later ordinary draws would bind their textures to this pass's samplers.
  const u16 savedSecond = st.u16_SamplerSecond;
  st.u16_SamplerBase = pass->u16_Sampler;
  st.u16_SamplerSecond = static_cast<u16>(pass->u16_Sampler + 1u);
  for (u32& e : st.au32_Enabled) e = 0;
  // Slot 0 makes the base texture land exactly on the pass's sampler, while the state is still
  // written at index first. That is why the reads below use first.
  FillLayerState(*kind, first, 0);
  st.u16_SamplerBase = savedBase;
  st.u16_SamplerSecond = savedSecond;
  const K3D_material_tt_TextureLayer& layer = mast_Layers[first];
  display->SetAlphaTestEnable(layer.u8_AlphaMode != 0 ? 1u : 0u);
  display->SetAlphaFunc(layer.u8_AlphaMode, layer.u8_AlphaRef);
  // The depth bias goes first: while a pass is current a change of it sends
  // the world constants again, W.V.P over c94-c97 among them.
  display->CameraLinearDepthBias(mf32_DepthBias);
  // The camera's view then projection, as the display holds them now.
  MTH_tt_Matrix44 camera;
  MTH_tt_Matrix44 cameraT;
  MTH_Matrix44RealMul(&camera, &display->mst_View, &display->mst_Proj);
  MTH_Matrix44Transpose(&cameraT, &camera);
  d.SetVertexShaderConstantF(kVSReceiverCamera, &cameraT.m00, 4);
  d.SetVertexShaderConstantF(pass->u16_VSUVMatrix, &st.ast_UVMatrices[first].m00, 4);
  const i32 vsBools[4] = {st.au32_Enabled[first] != 0, st.au32_Mode1[first] != 0, st.au32_Mode2[first] != 0,
                          st.au32_Mode2Flag2[first] != 0};
  d.SetVertexShaderConstantB(pass->u16_VSBools, vsBools, 4);
  d.SetPixelShaderConstantF(pass->u16_PSColour, st.af32_Colors[first], 1);
  const bool lightMap = st.au32_LightMap[first] != 0;
  // The first switch needs flag bit 8 and a light map. The second takes bit 4 without a light map
  // and bit 5 with one: flags 0x11 turn it on, while 0x411 with a zero indirect scale leaves it
  // off.
  const i32 psBools[2] = {st.au32_Bit8[first] != 0 && lightMap,
                          (st.au32_Bit4[first] != 0 && !lightMap) || (st.au32_Bit5[first] != 0 && lightMap)};
  d.SetPixelShaderConstantB(pass->u16_PSBools, psBools, 2);
  SetPSGlobals(d, *display, st);
}

void K3D_material_WiiMultiTex::SetupForCurrentPass() {
  if (pt_GetShadowReceiverPass() != nullptr)
    SetupShadowReceiverDraw();
  else
    SetupDraw();
}

void K3D_material_WiiMultiTex::BeforeDraw() {
  // Must come before the set-up, which reads the layer colours and UV blocks the modifiers act on;
  // AfterDraw runs their closing half.
  ModifiersBeforeDraw();
  SetupForCurrentPass();
}

// ---- Kinds that change the set-up.

void K3D_material_WiiGlow::BeforeDraw() {
  K3D_S* display = K3D_gpo_Display;
  K3D_VisualInstance* instance = display != nullptr ? display->mpo_CurrentVisualInstance : nullptr;
  // All the conditions must hold for the scaled draw; otherwise the element is drawn like a plain
  // multi-texture one.
  if (instance == nullptr || display->mb_GlowPassOn == 0 || display->mst_Glow.u32_Word2 == 0 || mu32_LayerCount == 0) {
    K3D_material_WiiMultiTex::BeforeDraw();
    return;
  }
  // The modifiers swap their colours in first, so that the colour put back
  // after the set-up is the one the modifiers restore after the draw.
  ModifiersBeforeDraw();
  K3D_material_tt_TextureLayer& layer = mast_Layers[0];
  const u32 saved = layer.u32_Colour;
  const f32 intensity = instance->mf32_ShadingFactor3;
  // Blended: the alpha byte alone; else the three colour bytes.
  layer.u32_Colour = u32_MapBytes(layer.u32_Colour, layer.u8_BlendMode != 0, [intensity](u32 byte) {
    return static_cast<u32>(static_cast<i32>(static_cast<f32>(byte) * intensity));
  });
  // Called directly rather than through the base BeforeDraw, which would run the modifiers a
  // second time.
  SetupDraw();
  // The colour can go back at once because SetupDraw has already copied it into the shared block
  // and uploaded it.
  layer.u32_Colour = saved;
}

void K3D_material_WiiSubsurface::SetupDraw() {
  K3D_S* display = K3D_gpo_Display;
  // Layer 2 is used below without further checks, so a material loaded with fewer than three
  // layers takes the ordinary set-up.
  if (display == nullptr || mu32_LayerCount < 3) {
    K3D_material_WiiMultiTex::SetupDraw();
    return;
  }
  // An instance without a volume leaves the strength at 0: layer 2 is not
  // drawn.
  u8 strength = 0;
  if (const K3D_VisualInstance* instance = display->mpo_CurrentVisualInstance)
    instance->CalculateSubsurfaceTexgenMatrix(mf32_FirstScale, mf32_SecondScale, mu32_ProjectionMode == 1 ? 1u : 0u,
                                              &mst_Direction, &strength);
  K3D_material_tt_TextureLayer& projected = mast_Layers[2];
  const bool blend25 = projected.u8_BlendMode == 25;
  // The enabled flag and layer 0's blend mode are changed in the material and stay changed after
  // the draw. Both branches write them, so each draw decides them anew from its own instance.
  if (strength != 0) {
    projected.u32_Flags |= K3D_kLayerEnabled;
    if (blend25) mast_Layers[0].u8_BlendMode = 0;
  } else {
    projected.u32_Flags &= ~K3D_kLayerEnabled;
    if (blend25) mast_Layers[0].u8_BlendMode = 26;
  }
  const u32 saved = projected.u32_Colour;
  // Full strength would leave the bytes as they are and zero strength has switched the layer off,
  // so only values between them need scaling. At strength 128 a colour byte of 200 becomes 200 *
  // 128 / 255 = 100; alpha is kept.
  const bool scaled = strength != 0 && strength != 255;
  if (scaled)
    projected.u32_Colour = u32_MapBytes(projected.u32_Colour, false, [strength](u32 byte) { return byte * strength / 255u; });
  K3D_material_WiiMultiTex::SetupDraw();
  if (scaled) projected.u32_Colour = saved;
  // The matrix rows fill c102 to c105, which UploadConstants does not write. They are sent
  // whatever the strength, as the display holds them.
  if (GRD_gpo_Driver != nullptr)
    GRD_gpo_Driver->SetVertexShaderConstantF(kTexgenRegister, &display->mst_SubsurfaceTexgen.m00, 4);
}

// Follows the same order as the base set-up but ignores instance light maps, binds the ramp and
// adds two constants of its own.
void K3D_material_WiiCartoon::SetupDraw() {
  K3D_S* display = K3D_gpo_Display;
  K3D_WiiMatTemplate_kind* kind = po_GetKind();
  if (display == nullptr || GRD_gpo_Driver == nullptr || kind == nullptr) return;
  if (kind->mu8_EffectHandle == 255) kind->Link();
  K3D_tt_WiiMatDrawState& st = kind->mst_State;
  for (u32& e : st.au32_Enabled) e = 0;
  for (u32 i = 0; i < mu32_LayerCount; ++i) FillLayerState(*kind, i, i);
  SelectTechnique(0);
  // The cast relies on po_GetKind being overridden to return the cartoon kind. Without a ramp the
  // sampler is left as it was.
  if (K3D_texture* ramp = display->po_GetCartoonRamp())
    display->SetTextureWithLodBias(static_cast<K3D_WiiCartoonTemplate_kind*>(kind)->mu8_RampSampler, ramp);
  const u32 blend = u32_BlendValue(*kind);
  display->CameraLinearDepthBias(mf32_DepthBias);
  // The 0 lifts the need for layer 0's depth flag, so here the draw mask alone decides whether a
  // depth preset is chosen.
  SetDepthAndBlend(blend, 0);
  // Set before the upload, which sends it to both the vertex and the pixel shader.
  st.u32_Switch = 1;
  UploadConstants(*kind);
  f32 colour[4];
  ColourToFloats(display->mu32_CartoonLightColor, colour);
  // The alpha byte of the light colour is ignored and replaced by full alpha.
  colour[3] = 1.0f;
  GRD_gpo_Driver->SetPixelShaderConstantF(kPSCartoonColour, colour, 1);
  const f32 value[4] = {display->mf32_CartoonRamp, 0.0f, 0.0f, 0.0f};
  GRD_gpo_Driver->SetVertexShaderConstantF(kVSCartoonValue, value, 1);
}
