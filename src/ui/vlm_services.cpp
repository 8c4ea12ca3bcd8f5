/*
 * Gathers the UI library's drawing state call by call and turns it into one direct quad when
 * DrawQuad runs. Blending and addressing requests are compared with values cached in the library's
 * display stack, whose dirty flag links SetBlendingMode to the SetMaskMode that follows it. The
 * matrix stack changes on its own; the render sees it only through the copy LoadMatrix takes, so
 * that call must come after the transform operations and before the draw. Textures are tied to the
 * manager's records by name at load time, and the key tables answer which key codes trigger a UI
 * action.
 */
#include "ui/vlm_services.h"

#include <cmath>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "math/math_records.h"
#include "ui/vlm_manager.h"
#include "velum/displaystack.h"
#include "velum/filename.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texture.h"

// ---- Codes.

u32 VLM_u32_BlendCode(i32 mode, bool* known, bool* keeps) {
  *known = true;
  *keeps = false;
  // A mode that sets keeps also returns 0, so the caller must test keeps before storing the
  // result.
  switch (mode) {
    case 0: return 1;
    case 1: return 6;
    case 17: return 5;
    case 20: return 11;
    case 22: return 14;
    case 2:
    case 27: *keeps = true; return 0;
    default: *known = false; *keeps = true; return 0;
  }
}

u32 VLM_u32_TextureModeCode(i32 mode) {
  switch (mode) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    case 3: return 4;
    default: return 1;
  }
}

// ---- Transforms.

VLM_tt_Transform VLM_tt_Transform::Identity() {
  VLM_tt_Transform t{};
  t.af32_M[0] = t.af32_M[4] = t.af32_M[8] = 1.0f;
  t.f32_ScaleX = t.f32_ScaleY = 1.0f;
  return t;
}

namespace {

// m := m x o for the upper 2 x 3 part of two affine matrices.
void vlmsrv_MultiplyRight(f32 (&m)[9], const f32 (&o)[9]) {
  // The four linear terms are saved first because the lines below overwrite them while still
  // needing the old values. The last row of both matrices is taken as 0, 0, 1 and is not computed.
  const f32 a = m[0], b = m[1], c = m[3], d = m[4];
  m[0] = a * o[0] + b * o[3];
  m[1] = a * o[1] + b * o[4];
  m[2] += a * o[2] + b * o[5];
  m[3] = c * o[0] + d * o[3];
  m[4] = c * o[1] + d * o[4];
  m[5] += c * o[2] + d * o[5];
}

velum::DisplayStack* vlmsrv_Display() { return velum::DisplayStack::GetSingleton(); }

const VLM_tt_Transform kVlmIdentity = VLM_tt_Transform::Identity();

}  // namespace

bool VLM_MatrixStack::Init() {
  mu32_Top = 0;
  mast_Records[0] = VLM_tt_Transform::Identity();
  return true;
}

void VLM_MatrixStack::GetMatrix(const void** matrix) {
  // This hands out the address of the live record, which later operations change in place;
  // LoadMatrix therefore copies it at once.
  if (matrix != nullptr) *matrix = &mast_Records[mu32_Top];
}

void VLM_MatrixStack::Push() {
  // The last push accepted moves the top from 14 to 15, the final index of the 16 records.
  if (!VELUM_CHECK(mu32_Top + 1 < kDepth)) return;
  mast_Records[mu32_Top + 1] = mast_Records[mu32_Top];
  ++mu32_Top;
}

void VLM_MatrixStack::Pop() {
  if (!VELUM_CHECK(mu32_Top > 0)) return;
  --mu32_Top;
}

void VLM_MatrixStack::Translate(f32 x, f32 y, f32) {
  f32(&m)[9] = mast_Records[mu32_Top].af32_M;
  // The offset passes through the linear part first: after a scale of 2, a translation by (10, 0)
  // adds 20 to m[2].
  m[2] += m[0] * x + m[1] * y;
  m[5] += m[3] * x + m[4] * y;
}

void VLM_MatrixStack::Scale(f32 sx, f32 sy, f32) {
  VLM_tt_Transform& t = mast_Records[mu32_Top];
  const f32 scale[9] = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
  vlmsrv_MultiplyRight(t.af32_M, scale);
  t.f32_ScaleX *= sx;
  t.f32_ScaleY *= sy;
}

void VLM_MatrixStack::Rotate(f32 x, f32 y, f32, f32 degrees) {
  constexpr f32 kTurn = 6.2831855f;
  // Moving to the pivot, turning and moving back leaves the pivot fixed. Turning 90 degrees about
  // (10, 0) keeps (10, 0) in place and sends (20, 0) to (10, 10).
  Translate(x, y, 0.0f);
  f32 a = degrees * 0.017453292f;
  // Using floor brings negative angles into the range of one turn too: -90 degrees becomes 270.
  a -= std::floor(a / kTurn) * kTurn;
  const f32 c = std::cos(a), s = std::sin(a);
  const f32 rotation[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  vlmsrv_MultiplyRight(mast_Records[mu32_Top].af32_M, rotation);
  Translate(-x, -y, 0.0f);
}

// ---- Render.

velum::Material* const VLM_Render::kNoMaterial = reinterpret_cast<velum::Material*>(~static_cast<uintptr_t>(0));

VLM_Render::VLM_Render() : mt_Transform(VLM_tt_Transform::Identity()) {
  for (Vertex& v : mast_Vertices) v = Vertex{0, 0, 0, 0, 0, 0xFFFFFFFFu};
}

void VLM_Render::SetMaskMode(velum::MaskMode mode) {
  velum::DisplayStack* display = vlmsrv_Display();
  if (display == nullptr || !display->IsDirty()) return;
  switch (mode) {
    case velum::NOMASK:
    case velum::USEMASK: mu32_MaskCode = 1; break;
    case velum::SETMASK: mu32_MaskCode = 4; break;
    case velum::USEMASK_INVERTED: mu32_MaskCode = 2; break;
    default:
      mu32_MaskCode = 0;
      CFG_Report("[VeLUm]ERR1121: VLM_Render: Unsupported mask (%i)\n", static_cast<i32>(mode));
      break;
  }
  // The flag is cleared after an unsupported mode as well, so the error is not reported again
  // until the display stack is marked dirty.
  display->ClearDirty();
}

void VLM_Render::SetBlendingMode(velum::BlendingMode mode, bool alphaFirst) {
  velum::DisplayStack* display = vlmsrv_Display();
  if (display == nullptr) return;
  const u8 flag = alphaFirst ? 1 : 0;
  if (display->m_cachedBlendingMode == static_cast<velum::Int32>(mode) && display->m_cachedAlphaFirst == flag) return;
  bool known = false, keeps = false;
  const u32 code = VLM_u32_BlendCode(static_cast<i32>(mode), &known, &keeps);
  // A mode that keeps the code is still cached below, so repeating an unknown mode returns early
  // instead of reporting each time.
  if (!keeps) mu32_BlendCode = code;
  if (!known) CFG_Report("[VeLUm]ERR1122: VLM_Render: Unsupported blending mode (%i)\n", static_cast<i32>(mode));
  display->m_cachedBlendingMode = static_cast<velum::Int32>(mode);
  display->m_cachedAlphaFirst = flag;
  display->MarkDirty();
}

void VLM_Render::SetAddressingMode(velum::AddressingMode u, velum::AddressingMode v) {
  velum::DisplayStack* display = vlmsrv_Display();
  if (display == nullptr) return;
  if (display->m_cachedAddressingU == static_cast<velum::Int32>(u) && display->m_cachedAddressingV == static_cast<velum::Int32>(v))
    return;
  // The u code fills the high byte and the v code the low one: modes 1 and 0 give 2 x 256 + 1 =
  // 513. The largest value, 1028, fits the 16 bits DrawQuad passes on.
  mu32_TextureModeCode = VLM_u32_TextureModeCode(u) * 256u + VLM_u32_TextureModeCode(v);
  display->m_cachedAddressingU = static_cast<velum::Int32>(u);
  display->m_cachedAddressingV = static_cast<velum::Int32>(v);
}

void VLM_Render::LoadMatrix() {
  const void* top = nullptr;
  if (velum::MatrixStack* stack = velum::MatrixStack::GetSingleton()) stack->GetMatrix(&top);
  mt_Transform = top != nullptr ? *static_cast<const VLM_tt_Transform*>(top) : kVlmIdentity;
}

void VLM_Render::ResetMatrix() { mt_Transform = kVlmIdentity; }

// The marker is an address to compare with, not to follow; DrawQuad treats it like null and draws
// without a texture.
void VLM_Render::BeginFrame(velum::UInt32) { mpo_Material = kNoMaterial; }

void VLM_Render::SetPrimitive(velum::ObjectTypeInfo* primitive) {
  if (primitive == mp_DrawSource) return;
  if (velum::DisplayStack* display = vlmsrv_Display()) {
    // Mode 27 leaves the blend code alone, so skipping a request for this same pair loses nothing.
    // Any other pair misses the cache and sets the dirty flag, which lets the next SetMaskMode
    // act.
    display->m_cachedBlendingMode = 27;
    display->m_cachedAlphaFirst = 0;
  }
  mu32_MaskCode = 1;
  mp_DrawSource = primitive;
}

void VLM_Render::SetVertexPosition(velum::UInt32 index, f32 x, f32 y, f32 z) {
  // The mask keeps the index within the four vertices, so index 5 writes vertex 1.
  Vertex& v = mast_Vertices[index & 3];
  v.f32_X = x;
  v.f32_Y = y;
  v.f32_Z = z;
}

void VLM_Render::SetVertexColor(velum::UInt32 index, velum::UInt32 color) { mast_Vertices[index & 3].u32_Color = color; }

void VLM_Render::SetVertexUV(velum::UInt32 index, f32 u, f32 v) {
  mast_Vertices[index & 3].f32_U = u;
  // The vertical coordinate is flipped for the renderer: 0.25 is stored as 0.75.
  mast_Vertices[index & 3].f32_V = 1.0f - v;
}

// Needs both the display's 2D renderer and the display stack, and draws nothing otherwise. Without
// a manager the scales fall back to 1, so the corners stay in the library's units.
void VLM_Render::DrawQuad() {
  K3D_2DRenderer* renderer = K3D_gpo_Display != nullptr ? K3D_po_Get2DRenderer(K3D_gpo_Display) : nullptr;
  const velum::DisplayStack* display = vlmsrv_Display();
  if (renderer == nullptr || display == nullptr) return;
  const VLM_Manager* manager = VLM_Manager::po_Get();
  const f32 scaleX = manager != nullptr ? manager->f32_GetScaleX() : 1.0f;
  const f32 scaleY = manager != nullptr ? manager->f32_GetScaleY() : 1.0f;
  // All four corners share the display stack's mask value as depth; the z given to
  // SetVertexPosition is not used here.
  const f32 z = display->GetMaskValue();
  const f32* m = mt_Transform.af32_M;
  // Vertex 0 stays first and the others follow in reverse, which turns the winding round: corner 1
  // comes from vertex 3.
  static constexpr u32 kOrder[4] = {0, 3, 2, 1};
  MTH_tt_Vector3 corners[4];
  for (u32 i = 0; i < 4; ++i) {
    const Vertex& v = mast_Vertices[kOrder[i]];
    // The screen scale multiplies the finished sum, so it applies to the translation as well as to
    // the vertex.
    corners[i].x = (v.f32_X * m[0] + v.f32_Y * m[1] + m[2]) * scaleX;
    corners[i].y = (v.f32_X * m[3] + v.f32_Y * m[4] + m[5]) * scaleY;
    corners[i].z = z;
  }
  K3D_texture* texture = nullptr;
  K3D_texture* alpha = nullptr;
  // A material whose texture is not a VLM_Texture, or has no record, leaves both pointers null and
  // the quad is still sent.
  if (mpo_Material != nullptr && mpo_Material != kNoMaterial)
    if (const auto* owned = dynamic_cast<const VLM_Texture*>(mpo_Material->GetTexture()))
      if (const VLM_TextureInfo* info = owned->pt_GetInfo()) {
        texture = info->mpo_Texture;
        alpha = info->mpo_AlphaTexture;
      }
  const u32 colors[4] = {mast_Vertices[0].u32_Color, mast_Vertices[1].u32_Color, mast_Vertices[2].u32_Color,
                         mast_Vertices[3].u32_Color};
  // The texture rectangle is given by two opposite vertices, 3 and 1; the coordinates of vertices
  // 0 and 2 have no effect.
  renderer->AddDirectQuad(corners, 0.0f, mast_Vertices[3].f32_U, mast_Vertices[3].f32_V, mast_Vertices[1].f32_U,
                          mast_Vertices[1].f32_V, colors, texture, alpha, mu32_BlendCode,
                          static_cast<u16>(mu32_TextureModeCode), static_cast<u16>(mu32_MaskCode), K3D_k2DEntryKept);
}

// ---- Textures.

velum::MemoryPool<VLM_Texture> VLM_Texture::ms_vlmPool(1, 0, "VLM_Texture, reserved Pool Allocator");

// Reduces the path to a bare name and looks it up: "ui\menu\button.dds" becomes "button". Only the
// last dot is cut, so "a.b.dds" gives "a.b".
bool VLM_Texture::Load(const velum::FileName& fileName, velum::UInt32) {
  const char* path = fileName.GetFullName();
  if (path == nullptr) path = "";
  const char* slash = std::strrchr(path, '\\');
  const char* file = slash != nullptr ? slash + 1 : path;
  char name[VLM_kNameSize + 1] = {};
  STD_strncpy_s(name, sizeof name, file, VLM_kNameSize);
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  const VLM_Manager* manager = VLM_Manager::po_Get();
  // The record belongs to the manager's registry and is only borrowed, so it must outlive this
  // texture's use of it.
  mpt_Info = manager != nullptr ? manager->FindTextureByName(name) : nullptr;
  if (mpt_Info == nullptr) CFG_Report("[VeLUm]ERR1124: VLM_Texture: %s is not referenced in bigfile !\n", name);
  return mpt_Info != nullptr;
}

velum::UInt16 VLM_Texture::GetWidth() const {
  // The size is read through the record at each call, so an engine texture set in the record after
  // Load is still seen.
  return mpt_Info != nullptr && mpt_Info->mpo_Texture != nullptr ? mpt_Info->mpo_Texture->mu16_Width : 0;
}

velum::UInt16 VLM_Texture::GetHeight() const {
  return mpt_Info != nullptr && mpt_Info->mpo_Texture != nullptr ? mpt_Info->mpo_Texture->mu16_Height : 0;
}

// ---- Key mapper.

namespace {

// The count marks the codes in use; the slots after it are zero and must not be compared.
struct VlmKeyCodes {
  u32 au32_Codes[8];
  u32 u32_Count;
};

bool vlmsrv_b_Holds(const VlmKeyCodes& keys, const velum::UInt32* code) {
  if (code == nullptr) return false;
  for (u32 i = 0; i < keys.u32_Count; ++i)
    if (keys.au32_Codes[i] == *code) return true;
  return false;
}

// Windows virtual-key codes below 256; joystick codes 256 x pad + button.
constexpr VlmKeyCodes kVlmValidate = {{13, 256, 512, 768, 1280, 1536}, 6};
// The position in the table is the library's key number, so entries must not be reordered.
constexpr VlmKeyCodes kVlmButtonKeys[6] = {{{38}, 1}, {{40}, 1}, {{37}, 1}, {{39}, 1}, kVlmValidate, {{27}, 1}};
// Unlike the button table, cancel here also takes joystick codes: 266 is 256 x 1 + 10, button 10
// of pad 1.
constexpr VlmKeyCodes kVlmSliderKeys[8] = {{{38}, 1}, {{40}, 1}, {{37}, 1}, {{39}, 1}, {{36}, 1}, {{35}, 1}, kVlmValidate,
                                           {{27, 257, 266, 513, 522, 770, 1281, 1537}, 8}};

}  // namespace

bool VLM_KeyMapper::IsKey(velum::UInt32 key, const velum::UInt32* code) {
  // The bound must match the table's six entries, since the key is used directly as the index.
  if (key >= 6) {
    VELUM_ASSERT_TEXT("false");
    return false;
  }
  return vlmsrv_b_Holds(kVlmButtonKeys[key], code);
}

bool VLM_KeyMapper::IsSliderKey(velum::UInt32 key, const velum::UInt32* code) {
  // Slider keys have their own numbering: validate is 6 here but 4 for buttons, so the two methods
  // are not interchangeable.
  if (key >= 8) {
    VELUM_ASSERT_TEXT("false");
    return false;
  }
  return vlmsrv_b_Holds(kVlmSliderKeys[key], code);
}
