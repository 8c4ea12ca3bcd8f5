/*
 * Collects quads in two arrays in main memory, grouped into runs that share their drawing state,
 * and draws each run with one call. Adding a quad finds or opens a pool entry and reserves a place
 * in that entry's buffer; direct quads write their vertices at once, while sprites wait in a list
 * until SendList writes them. SendList therefore has to run before Render, which uploads the
 * filled part of each array and draws the entries of one layer. Render leaves the pool as it is
 * when quads are queued, so both layers can be drawn from it; SetEndOfViewport empties it for the
 * next round.
 */
#include "visual/k3d_2d_renderer.h"

#include <cstring>

#include "driver/grd_driver.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_sprite.h"
#include "visual/k3d_trace.h"

namespace {

constexpr u32 kNoEntry = K3D_k2DNoPoolSlot;
// The sprite record's first vertex index: bit 31 names vertex buffer 1.
constexpr u32 kSpriteBuffer1 = 0x80000000u;
constexpr u32 kVSWorldView2D = 8;
constexpr u32 kVSWorldViewProj2D = 12;
constexpr u32 kMaskIndexOpaque = 4;
constexpr u32 kBlendPresetMask4 = 20;
constexpr u32 kAlphaGreater = 1;

// The result indexes the vertex arrays, the device buffers, the fill counts and the locked marks
// alike.
u32 u32_BufferOf(u16 flags) { return (flags & K3D_k2DEntryBuffer1) != 0 ? 1u : 0u; }

// When either entry has a material, only flags, material and atomic index count:
// GetAvailablePoolMat compares its key before it has looked up the textures. The used mark, first
// quad and quad count are not part of the key.
bool b_SameKey(const K3D_tt_2DPoolEntry& a, const K3D_tt_2DPoolEntry& b) {
  if (a.u16_Flags != b.u16_Flags) return false;
  if (a.po_Material != nullptr || b.po_Material != nullptr)
    return a.po_Material == b.po_Material && a.u16_AtomicIndex == b.u16_AtomicIndex;
  return a.po_Texture == b.po_Texture && a.po_SecondTexture == b.po_SecondTexture && a.u32_Value == b.u32_Value &&
         a.au8_Bytes[0] == b.au8_Bytes[0] && a.au8_Bytes[1] == b.au8_Bytes[1] && a.u16_MaskIndex == b.u16_MaskIndex;
}

}  // namespace

// Both arrays get their full size here and are not resized later, so quads can be written before
// Init has created any device buffer.
K3D_2DRenderer::K3D_2DRenderer() : mpo_SpriteMaterial(std::make_unique<K3D_2DSpriteTemplate>()) {
  MTH_TrMatrixSetIdentity(&mst_Matrix);
  mo_Vertices[0].resize(K3D_k2DMaxQuads * 4);
  mo_Vertices[1].resize(K3D_k2DMaxQuads * 4);
}

K3D_2DRenderer::~K3D_2DRenderer() { Release(); }

// Can be called again: buffers and index set that already exist are kept. Without a vertex-buffer
// manager only the counters and pools are reset, and Render then returns before drawing for lack
// of an index set.
void K3D_2DRenderer::Init() {
  mu32_SpriteCount = 0;
  mpo_SpriteMaterial->mu32_Field = 8;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  if (manager != nullptr) {
    for (K3D_VertexBuffer*& vb : mapo_Buffers)
      if (vb == nullptr) vb = manager->CreateStatic(kBufferBytes, 1);
    if (mpo_IndexSet == nullptr) {
      // One element per pool entry: Render gives element i the index range of entry i and draws it
      // by that number.
      mpo_IndexSet = std::make_unique<K3D_IndexBufferSet>(K3D_k2DMaxPoolEntries, 1, K3D_kTopologyIndexedList);
      mpo_IndexSet->AddIndexBuffer(0, kIndexCount, 2, K3D_kTopologyIndexedList, 0);
      FillIndexBuffer();
    }
  }
  ClearAll();
}

void K3D_2DRenderer::FillIndexBuffer() {
  if (mpo_IndexSet == nullptr) return;
  std::vector<u16> indices(kIndexCount);
  for (u32 q = 0; q < K3D_k2DMaxQuads; ++q) {
    // Quad 2 starts at vertex 8 and gets the indices 8, 9, 10, 10, 11, 8: two triangles sharing
    // the diagonal from its first to its third corner. The highest index, 4 * 2047 + 3 = 8191,
    // fits in 16 bits.
    const u16 v = static_cast<u16>(4 * q);
    const u16 quad[6] = {v, static_cast<u16>(v + 1), static_cast<u16>(v + 2), static_cast<u16>(v + 2),
                         static_cast<u16>(v + 3), v};
    std::memcpy(&indices[6 * q], quad, sizeof quad);
  }
  mpo_IndexSet->FillIndexBuffer(0, indices.data(), K3D_k2DMaxQuads * 4);
}

void K3D_2DRenderer::Clean() {
  if (mpo_VertexFormat != nullptr && K3D_gpo_Display != nullptr && K3D_gpo_Display->mpo_VertexFormats != nullptr)
    K3D_gpo_Display->mpo_VertexFormats->ReleaseVertexFormat(mpo_VertexFormat);
  mpo_VertexFormat = nullptr;
  // Swapping with a temporary gives the memory back, which clear() would not do. AddSpriteToList
  // allocates the table again when it finds it empty, so pointers from GetSpriteTable end here.
  std::vector<K3D_tt_2DSprite>().swap(mo_Sprites);
  mu32_SpriteCount = 0;
}

// Every pointer is null afterwards, so the destructor can follow an explicit call without freeing
// twice, and Init can create everything again.
void K3D_2DRenderer::Release() {
  Clean();
  mpo_IndexSet.reset();
  for (K3D_VertexBuffer*& vb : mapo_Buffers) {
    if (vb != nullptr && K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyVertexBuffer(vb);
    vb = nullptr;
  }
  mau32_Locked[0] = mau32_Locked[1] = 0;
}

// ---- Pools

u16 K3D_2DRenderer::u16_LayerMode() const {
  // The screen bit wins when both are set. K3D_k2DPassWorld is not tested and so falls under
  // K3D_k2DModeOther.
  if (mu32_PassFlags & K3D_k2DPassScreen) return K3D_k2DModeScreen;
  if (mu32_PassFlags & K3D_k2DPassDebugViewport) return K3D_k2DModeDebugViewport;
  return K3D_k2DModeOther;
}

// Only the current entry can be extended, because an entry is drawn as one unbroken index range.
// Keys queued as A, B, A therefore make three entries, which also keeps the drawing in queuing
// order. A full pool returns kNoEntry, and callers must test for it before indexing the pool.
u32 K3D_2DRenderer::u32_OpenEntry(const K3D_tt_2DPoolEntry& key) {
  if (mu32_CurrentEntry != kNoEntry && b_SameKey(mast_Pool[mu32_CurrentEntry], key)) return mu32_CurrentEntry;
  if (mu32_PoolCount >= K3D_k2DMaxPoolEntries) return kNoEntry;
  K3D_tt_2DPoolEntry& e = mast_Pool[mu32_PoolCount];
  e = key;
  e.u32_Used = 1;
  e.u32_QuadCount = 0;
  // The run starts where its buffer is filled up to: with 5 quads already there, the new entry's
  // first quad is 5.
  e.u32_Index = mau32_QuadsPerBuffer[u32_BufferOf(e.u16_Flags)];
  mu32_CurrentEntry = mu32_PoolCount++;
  return mu32_CurrentEntry;
}

u32 K3D_2DRenderer::GetAvailablePoolMat(K3D_material* material, u16 atomicIndex) {
  K3D_tt_2DPoolEntry key{};
  key.po_Material = material;
  key.u16_AtomicIndex = atomicIndex;
  key.u16_Flags = static_cast<u16>(u16_LayerMode() | (mu32_MaterialBuffer != 0 ? K3D_k2DEntryBuffer1 : 0));
  // An early match spares the template lookup below; for a non-null material the fields filled in
  // from here on do not take part in the comparison.
  if (mu32_CurrentEntry != kNoEntry && b_SameKey(mast_Pool[mu32_CurrentEntry], key)) return mu32_CurrentEntry;
  key.u16_MaskIndex = 1;
  key.au8_Bytes[0] = key.au8_Bytes[1] = 1;
  // A missing sub-material or a template of another kind leaves the texture null. The entry is
  // opened all the same; the callers then refuse the quad, and Render skips an entry without
  // quads.
  const K3D_material_atomic* atomic =
      material != nullptr && atomicIndex < material->mu16_SubMaterialCount && material->mapo_SubMaterials != nullptr
          ? material->mapo_SubMaterials[atomicIndex]
          : nullptr;
  if (const auto* sprite = atomic != nullptr ? dynamic_cast<const K3D_material_SimpleSprite*>(atomic->po_GetTemplate(0))
                                             : nullptr) {
    key.po_Texture = sprite->mpo_Texture;
    key.po_SecondTexture = sprite->mb_HasSecondTexture != 0 ? sprite->mpo_SecondTexture : nullptr;
    key.u32_Value = sprite->mu32_Value;
  }
  return u32_OpenEntry(key);
}

u32 K3D_2DRenderer::GetAvailablePoolTex(K3D_texture* texture, K3D_texture* secondTexture, u32 value,
                                        u16 textureModes, u16 maskIndex, u16 flags) {
  K3D_tt_2DPoolEntry key{};
  key.po_Texture = texture;
  key.po_SecondTexture = secondTexture;
  key.u32_Value = value;
  // Modes 0x0203 give byte 0 the value 2 and byte 1 the value 3.
  key.au8_Bytes[0] = static_cast<u8>(textureModes >> 8);
  key.au8_Bytes[1] = static_cast<u8>(textureModes & 0xFF);
  key.u16_MaskIndex = maskIndex;
  // The caller's mode and buffer bits are replaced by the renderer's own. Flags 0x1B, queued
  // outside the screen and debug layers with texture buffer 0, become 0x08 | 0x2 = 0x0A.
  key.u16_Flags = static_cast<u16>((flags & ~(K3D_k2DModeMask | K3D_k2DEntryBuffer1)) | u16_LayerMode() |
                                   (mu32_TextureBuffer != 0 ? K3D_k2DEntryBuffer1 : 0));
  return u32_OpenEntry(key);
}

void K3D_2DRenderer::MarkQueued() {
  // Render tests these bits to skip a layer for which nothing was queued.
  mu32_QueuedFlags |= (mu32_PassFlags & K3D_k2DPassScreen) != 0 ? K3D_k2DQueuedScreen : K3D_k2DQueuedOther;
}

// The entry must be the current one: its quads then stay consecutive, and the returned position
// equals its first quad plus its previous count. An entry starting at quad 5 with 2 quads gets
// position 7, vertices 28 to 31. A refusal changes no counter.
u32 K3D_2DRenderer::u32_ReserveQuad(u32 entry) {
  K3D_tt_2DPoolEntry& e = mast_Pool[entry];
  const u32 buffer = u32_BufferOf(e.u16_Flags);
  // Held frames leave the places of the cleared entries unused: a buffer
  // can fill before the frame's count does.
  if (mau32_QuadsPerBuffer[buffer] >= K3D_k2DMaxQuads) return kNoEntry;
  const u32 position = mau32_QuadsPerBuffer[buffer]++;
  ++e.u32_QuadCount;
  ++mu32_QuadCount;
  // Marks the buffer for upload, although the caller has yet to write the vertices.
  Lock(e.u16_Flags);
  MarkQueued();
  return position;
}

// Texture coordinates and colours must already be in corner order; the callers do the reordering.
void K3D_2DRenderer::WriteQuad(K3D_tt_2DVertex* v, const MTH_tt_Vector3 corners[4], const f32 st[4][2],
                               const u32 colors[4]) {
  for (u32 c = 0; c < 4; ++c) v[c] = {corners[c].x, corners[c].y, corners[c].z, st[c][0], st[c][1], colors[c]};
}

u32 K3D_2DRenderer::AddDirectQuad(const MTH_tt_Vector3 corners[4], f32, f32 s0, f32 t0, f32 s1, f32 t1,
                                  const u32 colors[4], K3D_texture* texture, K3D_texture* secondTexture, u32 value,
                                  u16 textureModes, u16 maskIndex, u16 flags) {
  if (mu32_QuadCount >= K3D_k2DMaxQuads - 1) return 0;
  // The kept quads of the previous round are still in the pool during a hold frame, so queuing
  // them again would draw them twice.
  if (mu32_HoldFrame != 0 && (flags & K3D_k2DEntryKept) != 0) return 0;
  const u32 entry = GetAvailablePoolTex(texture, secondTexture, value, textureModes, maskIndex, flags);
  if (entry == kNoEntry) return 0;
  const u32 position = u32_ReserveQuad(entry);
  if (position == kNoEntry) return 0;
  const f32 st[4][2] = {{s0, t1}, {s0, t0}, {s1, t0}, {s1, t1}};
  const u32 order[4] = {colors[0], colors[3], colors[2], colors[1]};
  WriteQuad(pt_Quad(u32_BufferOf(mast_Pool[entry].u16_Flags), position), corners, st, order);
  return 1;
}

u32 K3D_2DRenderer::AddDirectQuad(const MTH_tt_Vector3 corners[4], f32, f32 s0, f32 t0, f32 s1, f32 t1, u32 color0,
                                  u32 color1, u32 color2, u32 color3, K3D_material* material, u16 atomicIndex) {
  // Unlike the texture overload, this one still accepts a quad at a count of 2047 and so can fill
  // the last place.
  if (mu32_QuadCount > K3D_k2DMaxQuads - 1) return 0;
  const u32 entry = GetAvailablePoolMat(material, atomicIndex);
  // Tested before the reservation, so a refused quad leaves no unwritten place in the buffer.
  if (entry == kNoEntry || mast_Pool[entry].po_Texture == nullptr) return 0;
  const u32 position = u32_ReserveQuad(entry);
  if (position == kNoEntry) return 0;
  const f32 st[4][2] = {{s0, t1}, {s0, t0}, {s1, t0}, {s1, t1}};
  const u32 order[4] = {color3, color0, color1, color2};
  WriteQuad(pt_Quad(u32_BufferOf(mast_Pool[entry].u16_Flags), position), corners, st, order);
  return 1;
}

// ---- Sprites

u32 K3D_2DRenderer::AddSpriteToList(f32 x, f32 y, f32 width, f32 height, u32 color, f32 z, const MTH_tt_Vector4* rect,
                                    K3D_material* material, u16 atomicIndex, u32* poolIndex, u16 callerWord) {
  if (mu32_QuadCount >= K3D_k2DMaxQuads || mu32_SpriteCount >= K3D_k2DMaxSprites || rect == nullptr) return 0;
  // The caller's entry only while it is the current one: quads of an entry
  // must follow each other in its buffer.
  u32 entry = poolIndex != nullptr ? *poolIndex : kNoEntry;
  // The layer mode is compared too, since the pass flags may have changed since the caller
  // obtained its index.
  const bool keep = entry != kNoEntry && entry == mu32_CurrentEntry && mast_Pool[entry].po_Material == material &&
                    mast_Pool[entry].u16_AtomicIndex == atomicIndex &&
                    (mast_Pool[entry].u16_Flags & K3D_k2DModeMask) == u16_LayerMode();
  if (!keep) {
    entry = GetAvailablePoolMat(material, atomicIndex);
    if (entry == kNoEntry) return 0;
    if (poolIndex != nullptr) *poolIndex = entry;
  }
  if (mast_Pool[entry].po_Texture == nullptr) return 0;
  // Sized once for the maximum, so the table does not move while sprites are added and callers may
  // hold a pointer to it.
  if (mo_Sprites.empty()) mo_Sprites.resize(K3D_k2DMaxSprites);
  const u32 buffer = u32_BufferOf(mast_Pool[entry].u16_Flags);
  // The place is taken now and filled by SendList, so sprites keep their order among direct quads.
  const u32 position = u32_ReserveQuad(entry);
  if (position == kNoEntry) return 0;
  K3D_tt_2DSprite& s = mo_Sprites[mu32_SpriteCount++];
  s.f32_X = x;
  s.f32_Y = y;
  s.f32_Marker = z;
  s.u32_Color = color;
  s.u32_Zero = 0;
  s.f32_Width = width;
  s.f32_Height = height;
  s.f32_Left = rect->x;
  s.f32_Top = rect->z;
  s.f32_Right = rect->y;
  s.f32_Bottom = rect->w;
  // Quad 3 of buffer 1 is stored as 0x8000000C. Vertex indices end at 8191, so bit 31 is free for
  // the buffer.
  s.u32_PoolOffset = position * 4 | (buffer != 0 ? kSpriteBuffer1 : 0u);
  s.u16_PassKind = (mu32_PassFlags & K3D_k2DPassScreen) != 0 ? K3D_k2DSpriteScreen : K3D_k2DSpriteOther;
  s.u16_Line = callerWord;
  return 1;
}

// Reads the records as they stand now, including what callers changed in the table after queuing.
// It does not mark the buffers as written: the reservation did that, so no Render may come in
// between, or the upload would miss these vertices.
void K3D_2DRenderer::SendList() {
  const K3D_S* d = K3D_gpo_Display;
  const f32 left = d != nullptr ? static_cast<f32>(d->u32_GetRenderOffsetX()) : 0.0f;
  const f32 top = d != nullptr ? static_cast<f32>(d->u32_GetRenderOffsetY()) : 0.0f;
  const f32 displayWidth =
      d != nullptr && d->u32_GetScreenWidth() != 0 ? static_cast<f32>(d->u32_GetScreenWidth()) : 1.0f;
  // A missing display or a zero size counts as 1, which keeps the divisions below defined.
  const f32 displayHeight =
      d != nullptr && d->u32_GetScreenHeight() != 0 ? static_cast<f32>(d->u32_GetScreenHeight()) : 1.0f;
  for (u32 i = 0; i < mu32_SpriteCount; ++i) {
    const K3D_tt_2DSprite& s = mo_Sprites[i];
    const u32 buffer = (s.u32_PoolOffset & kSpriteBuffer1) != 0 ? 1u : 0u;
    const u32 vertex = s.u32_PoolOffset & ~kSpriteBuffer1;
    // The offset comes from a table callers can write to, so it is checked before use. The last
    // quad, at vertex 8188, ends exactly at the array's 8192 and passes.
    if (vertex + 4 > mo_Vertices[buffer].size()) continue;
    f32 width = s.f32_Width;
    f32 height = s.f32_Height;
    // Corners (x0, y0), (x0, y1), (x1, y1), (x1, y0), as a direct quad's.
    MTH_tt_Vector3 corners[4];
    if (s.u16_PassKind == K3D_k2DSpriteScreen) {
      // In pixels from the viewport's corner and the renderer's origin.
      const f32 x0 = left + mf32_OriginX + s.f32_X, y0 = top + mf32_OriginY + s.f32_Y;
      const f32 x1 = x0 + width, y1 = y0 + height;
      corners[0] = {x0, y0, mf32_Depth};
      corners[1] = {x0, y1, mf32_Depth};
      corners[2] = {x1, y1, mf32_Depth};
      corners[3] = {x1, y0, mf32_Depth};
    } else {
      // Fractions of the display in the plane y = 0 (x across, y down the
      // negative z), placed by the 2D matrix.
      width *= mf32_2DScale;
      height *= mf32_2DScale;
      // The scale has enlarged the size but not the position. On a display 1280 wide, x 320 and a
      // scaled width of 640 give x0 = -0.25 and x1 = -0.75.
      const f32 x0 = -s.f32_X / displayWidth, x1 = -(s.f32_X + width) / displayWidth;
      const f32 z0 = -s.f32_Y / displayHeight, z1 = -(s.f32_Y + height) / displayHeight;
      const MTH_tt_Vector3 local[4] = {{x0, 0.0f, z0}, {x0, 0.0f, z1}, {x1, 0.0f, z1}, {x1, 0.0f, z0}};
      for (u32 c = 0; c < 4; ++c) MTH_TrMatrixVertex3Transform(&corners[c], &mst_Matrix, &local[c]);
    }
    const f32 st[4][2] = {
        {s.f32_Left, s.f32_Bottom}, {s.f32_Left, s.f32_Top}, {s.f32_Right, s.f32_Top}, {s.f32_Right, s.f32_Bottom}};
    // Corners 1 and 2, the y1 edge, take the second colour, so a nonzero one shades the sprite
    // from its y0 edge to its y1 edge. Zero means none was given.
    const u32 second = s.u32_Zero != 0 ? s.u32_Zero : s.u32_Color;
    const u32 colors[4] = {s.u32_Color, second, second, s.u32_Color};
    WriteQuad(&mo_Vertices[buffer][vertex], corners, st, colors);
  }
  // The vertices stay in the arrays; only the list is emptied, so another call does not write
  // these sprites again.
  mu32_SpriteCount = 0;
}

// ---- Drawing

void K3D_2DRenderer::Lock(u16 flags) { mau32_Locked[u32_BufferOf(flags)] = 1; }

void K3D_2DRenderer::Unlock(u16 flags) {
  const u32 b = u32_BufferOf(flags);
  // Nothing reserved since the last upload means nothing to copy.
  if (mau32_Locked[b] == 0) return;
  mau32_Locked[b] = 0;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  // The copy runs from the start of the buffer up to its fill count: 10 quads make 10 * 4 * 24 =
  // 960 bytes. Places left behind by cleared entries are included.
  const u32 bytes = mau32_QuadsPerBuffer[b] * 4 * static_cast<u32>(sizeof(K3D_tt_2DVertex));
  void* out = nullptr;
  if (manager == nullptr || mapo_Buffers[b] == nullptr || bytes == 0) return;
  if (manager->LockStaticWithoutSynchro(mapo_Buffers[b], &out, 0, bytes, 0) == 0 || out == nullptr) return;
  std::memcpy(out, mo_Vertices[b].data(), bytes);
  manager->UnlockStatic(mapo_Buffers[b]);
}

void K3D_2DRenderer::SetMask(u16 maskIndex, u32 value) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  d->SetDepthStencilPreset(maskIndex, 0);
  if (maskIndex == kMaskIndexOpaque) d->SetBlendPreset(kBlendPresetMask4);
  // Set for each value, since the entry drawn before may have left the test on.
  d->SetAlphaTestEnable(value == 1 ? 1u : 0u);
}

// Takes the display's matrices as they are at the call, so Render must have put the layer's own in
// place first.
void K3D_2DRenderer::StartObject() {
  K3D_S* d = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (d == nullptr || driver == nullptr) return;
  MTH_tt_Matrix44 t;
  MTH_Matrix44Transpose(&t, &d->mst_WorldView);
  driver->SetVertexShaderConstantF(kVSWorldView2D, &t.m00, 4);
  MTH_Matrix44Transpose(&t, &d->mst_WorldViewProj);
  driver->SetVertexShaderConstantF(kVSWorldViewProj2D, &t.m00, 4);
  d->SetCullMode(0, 0);
  d->SetAlphaFunc(kAlphaGreater, 0);
}

void K3D_2DRenderer::Render(u32 userInterface, u32 second) {
  mu32_LastDraws = 0;
  // Here the clearing also drops opened entries that never received a quad, so they do not use up
  // the pool.
  if (mu32_QuadCount == 0) {
    ClearAll();
    return;
  }
  // Both buffers are uploaded before the layer is tested, so whichever layer is rendered first
  // uploads for both.
  Unlock(0);
  Unlock(K3D_k2DEntryBuffer1);
  if ((mu32_QueuedFlags & (userInterface != 0 ? K3D_k2DQueuedScreen : K3D_k2DQueuedOther)) == 0) return;
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || mpo_IndexSet == nullptr || d->mpo_VertexFormats == nullptr) return;
  if (mpo_VertexFormat == nullptr) mpo_VertexFormat = d->mpo_VertexFormats->GetVertexFormat(kVertexFormat);
  if (mpo_VertexFormat == nullptr) return;
  K3D_Trace("2d.render(%u,%u)", userInterface, second);
  // All elements are rewritten, so those past the pool count hold an empty range instead of an
  // earlier one. An entry starting at quad 5 with 3 quads gets first index 30 and count 18.
  for (u32 i = 0; i < K3D_k2DMaxPoolEntries; ++i) {
    K3D_IndexBufferElementParam param;
    const K3D_tt_2DPoolEntry& e = mast_Pool[i];
    param.mu16_FirstIndex = static_cast<u16>(i < mu32_PoolCount ? e.u32_Index * 6 : 0u);
    param.mu16_IndexCount = static_cast<u16>(i < mu32_PoolCount && e.u32_Used != 0 ? e.u32_QuadCount * 6 : 0u);
    mpo_IndexSet->SetIBElementParam(i, param);
  }
  // The stream starts on the material buffer; the loop binds again only when an entry lies in the
  // other one.
  K3D_VertexBuffer* stream = mapo_Buffers[mu32_MaterialBuffer];
  u32 bound = mu32_MaterialBuffer;
  d->SetGeometricStreams(mpo_VertexFormat, mpo_IndexSet.get(), &stream, 1);

  // The user-interface layer in pixels: x right, y down, depth as given;
  // half a pixel back so that pixel edges fall on pixel edges.
  const MTH_tt_Matrix44 savedWorldView = d->mst_WorldView, savedWorldViewProj = d->mst_WorldViewProj;
  MTH_tt_Matrix44 identity{};
  MTH_Matrix44SetIdentity(&identity);
  if (userInterface != 0) {
    const f32 w = static_cast<f32>(d->u32_GetScreenWidth() != 0 ? d->u32_GetScreenWidth() : 1u);
    const f32 h = static_cast<f32>(d->u32_GetScreenHeight() != 0 ? d->u32_GetScreenHeight() : 1u);
    MTH_tt_Matrix44 pixels{};
    // With a width of 1280, x = 0.5 maps to 1/1280 - 1 - 1/1280 = -1, the left edge of clip space,
    // and x = 1280.5 maps to +1. The negative y scale turns the downward pixel axis into the
    // upward clip axis.
    pixels.m00 = 2.0f / w;
    pixels.m11 = -2.0f / h;
    pixels.m22 = 1.0f;
    pixels.m30 = -1.0f - 1.0f / w;
    pixels.m31 = 1.0f + 1.0f / h;
    pixels.m33 = 1.0f;
    d->mst_WorldView = identity;
    d->mst_WorldViewProj = pixels;
  } else {
    // These quads are already in world coordinates, so the view matrix alone serves as world x
    // view.
    d->mst_WorldView = d->mst_View;
    // The whole product: the projection's perspective column included.
    MTH_Matrix44RealMul(&d->mst_WorldViewProj, &d->mst_View, &d->mst_Proj);
  }
  StartObject();

  K3D_2DSpriteTemplate& sprite = *mpo_SpriteMaterial;
  for (u32 i = 0; i < mu32_PoolCount; ++i) {
    const K3D_tt_2DPoolEntry& e = mast_Pool[i];
    if (e.u32_Used == 0 || e.u32_QuadCount == 0) continue;
    const u16 mode = e.u16_Flags & K3D_k2DModeMask;
    // The mode's lowest bit decides the layer: 1 is drawn with the user interface, 2 and 6 without
    // it. Of those two, 6 also needs `second`.
    if ((mode & K3D_k2DModeScreen) != 0 && userInterface == 0) continue;
    if ((mode & K3D_k2DModeScreen) == 0 && userInterface != 0) continue;
    if ((mode & 0x6) == 0x6 && second == 0) continue;
    const u32 buffer = u32_BufferOf(e.u16_Flags);
    if (buffer != bound) {
      stream = mapo_Buffers[buffer];
      bound = buffer;
      d->SetGeometricStreams(mpo_VertexFormat, mpo_IndexSet.get(), &stream, 1);
    }
    // One template serves all entries, so each of its per-entry fields is set every time;
    // otherwise the previous entry's second texture could carry over.
    sprite.mpo_Texture = e.po_Texture;
    sprite.mpo_SecondTexture = e.po_SecondTexture;
    sprite.mb_HasSecondTexture = e.po_SecondTexture != nullptr ? 1u : 0u;
    sprite.mu32_Value = e.u32_Value;
    sprite.mu8_AddressU = e.au8_Bytes[0];
    sprite.mu8_AddressV = e.au8_Bytes[1];
    sprite.Apply();
    // Comes after Apply so that the entry's mask settings have the last word before the draw.
    SetMask(e.u16_MaskIndex, e.u32_Value);
    d->mpo_CurrentTemplate = &sprite;
    d->DrawElement(i);
    sprite.Restore();
    ++mu32_LastDraws;
  }
  // The template outlives this draw, so it must not keep pointers to textures that their owners
  // may free.
  sprite.mpo_Texture = sprite.mpo_SecondTexture = nullptr;
  d->mpo_CurrentTemplate = nullptr;
  d->SetAlphaTestEnable(0);
  // The display's matrices were replaced for this layer only; later drawing gets back the ones it
  // had.
  d->mst_WorldView = savedWorldView;
  d->mst_WorldViewProj = savedWorldViewProj;
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->EndDraw();
}

// ---- Frames and clearing

void K3D_2DRenderer::SetEndOfViewport() {
  // Outside 30 fps mode both selectors flip together, so the next quads go to the other buffer
  // than those just drawn.
  if (mu32_30fps == 0) {
    mu32_PassFlags = 0;
    mu32_QueuedFlags = 0;
    mu32_MaterialBuffer ^= 1u;
    mu32_TextureBuffer ^= 1u;
    ClearAll();
    return;
  }
  const u32 frame = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetFrameCounter() : 0u;
  // With several viewports in a frame, only the first call for that frame counter acts; the others
  // must not clear again what was queued since.
  if (frame == mu32_LastFrame) return;
  mu32_LastFrame = frame;
  // An odd counter starts afresh, with kept quads accepted again. An even one leaves the kept
  // entries in the pool and turns the hold on. The texture selector flips only on the odd side, so
  // it still names the kept quads' buffer during the hold.
  if ((frame & 1u) != 0) {
    mu32_MaterialBuffer = 0;
    mu32_HoldFrame = 0;
    ClearAll();
    mu32_PassFlags = 0;
    mu32_QueuedFlags = 0;
    mu32_TextureBuffer ^= 1u;
  } else {
    mu32_MaterialBuffer = 1;
    mu32_HoldFrame = 1;
    ClearOnlyNoVelum();
    // The screen bit stays set, or Render would skip the layer and the kept entries would not be
    // drawn.
    mu32_QueuedFlags &= ~K3D_k2DQueuedOther;
  }
}

// Drops everything queued, even when the mode does not change. The frame value differs from any
// ordinary counter, so the next SetEndOfViewport in 30 fps mode is not taken for a repeat.
void K3D_2DRenderer::SetTo30fps(u32 on) {
  mu32_30fps = on != 0 ? 1u : 0u;
  mu32_HoldFrame = 0;
  mu32_MaterialBuffer = mu32_TextureBuffer = 0;
  mu32_LastFrame = 0xFFFFFFFFu;
  mu32_PassFlags = 0;
  mu32_QueuedFlags = 0;
  ClearAll();
}

void K3D_2DRenderer::ClearAllPools() {
  for (u32 i = 0; i < mu32_PoolCount; ++i) mast_Pool[i] = K3D_tt_2DPoolEntry{};
  mu32_PoolCount = 0;
  // Without this, the next request would be compared with an emptied slot.
  mu32_CurrentEntry = kNoEntry;
}

// Only the counts are reset: old vertices stay in the arrays until overwritten, and sprites not
// yet sent are lost.
void K3D_2DRenderer::ClearAll() {
  ClearAllPools();
  mf32_2DScale = 1.0f;
  mu32_QuadCount = 0;
  mau32_Words[0] = mau32_Words[1] = mau32_Words[2] = 0;
  mau32_QuadsPerBuffer[0] = mau32_QuadsPerBuffer[1] = 0;
  mu32_SpriteCount = 0;
}

// The pool count and the buffers' fill counts are not lowered, because the kept entries must keep
// their slots and first quads. After clearing an entry of 10 quads ahead of a kept one of 4 in the
// same buffer, the total is 4, but the next quad there still goes to position 14.
void K3D_2DRenderer::ClearOnlyNoVelum() {
  for (u32 i = 0; i < mu32_PoolCount; ++i) {
    K3D_tt_2DPoolEntry& e = mast_Pool[i];
    if ((e.u16_Flags & K3D_k2DEntryKept) != 0) continue;
    mu32_QuadCount -= e.u32_QuadCount;
    e = K3D_tt_2DPoolEntry{};
  }
  // A cleared entry must not take new quads behind the kept ones.
  mu32_CurrentEntry = kNoEntry;
  mf32_2DScale = 1.0f;
  mau32_Words[0] = mau32_Words[1] = mau32_Words[2] = 0;
  mu32_SpriteCount = 0;
}

// ---- Reading back

K3D_tt_2DQuad K3D_2DRenderer::GetQuad(u32 index) const {
  K3D_tt_2DQuad q{};
  for (u32 i = 0; i < mu32_PoolCount; ++i) {
    const K3D_tt_2DPoolEntry& e = mast_Pool[i];
    if (e.u32_Used == 0) continue;
    // The index runs through the used entries: with entries of 3 and 5 quads, index 4 is quad 1 of
    // the second. An index past the last quad gives a zeroed result.
    if (index >= e.u32_QuadCount) {
      index -= e.u32_QuadCount;
      continue;
    }
    const K3D_tt_2DVertex* v = &mo_Vertices[u32_BufferOf(e.u16_Flags)][(e.u32_Index + index) * 4];
    // The rectangle starts at corner 0 and grows by minimum and maximum, so a mirrored texture
    // still comes out with left <= right and top <= bottom.
    q.f32_Left = q.f32_Right = v[0].f32_S;
    q.f32_Top = q.f32_Bottom = v[0].f32_T;
    for (u32 c = 0; c < 4; ++c) {
      q.ast_Corners[c] = {v[c].f32_X, v[c].f32_Y, v[c].f32_Z};
      q.au32_Colors[c] = v[c].u32_Color;
      q.af32_TexCoords[c][0] = v[c].f32_S;
      q.af32_TexCoords[c][1] = v[c].f32_T;
      q.f32_Left = v[c].f32_S < q.f32_Left ? v[c].f32_S : q.f32_Left;
      q.f32_Right = v[c].f32_S > q.f32_Right ? v[c].f32_S : q.f32_Right;
      q.f32_Top = v[c].f32_T < q.f32_Top ? v[c].f32_T : q.f32_Top;
      q.f32_Bottom = v[c].f32_T > q.f32_Bottom ? v[c].f32_T : q.f32_Bottom;
    }
    q.po_Material = e.po_Material;
    q.u16_SubMaterial = e.u16_AtomicIndex;
    q.po_Texture = e.po_Texture;
    return q;
  }
  return q;
}

// The argument is ignored: every call returns the same object, built on the first call.
// Construction does not run Init, which must come before Render can draw.
K3D_2DRenderer* K3D_po_Get2DRenderer(const K3D*) {
  static K3D_2DRenderer renderer;
  return &renderer;
}
