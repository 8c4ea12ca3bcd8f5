// The debug text overlay: creation from the built-in font, queueing and
// drawing in batches of the dynamic vertex buffer.
#include "driver/grd_debug_text.h"

#include <cstring>

#include "driver/grd_debug_font.h"
#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_state_cache.h"
#include "driver/grd_texture.h"

namespace {

// Queues short texts during the frame and turns them into textured quads at its end. AddText
// converts positions to pixels and appends to the current queue; Draw sets the states, shader and
// projection, then alternates between i32_FillVertexBuffer and a draw call until the queue is used
// up. The two share mu32_Converted, the index of the next entry to convert, which lets a long
// queue run over several fills of one buffer. b_Create has to come first, after the global driver
// is set, since it takes its states from that driver's cache.
constexpr u32 kFontFormat = 17;  // A8

// Reorders a packed A8R8G8B8 value into the byte order of the vertex: 0x80FF4020 becomes FF, 40,
// 20, 80.
void PutColor(u8* out, u32 color) {
  out[0] = static_cast<u8>(color >> 16);
  out[1] = static_cast<u8>(color >> 8);
  out[2] = static_cast<u8>(color);
  out[3] = static_cast<u8>(color >> 24);
}

}  // namespace

// Each pointer is tested because b_Create carries on after a failure and can leave some of them
// null.
GRD_DebugText::~GRD_DebugText() {
  if (mpo_Font != nullptr) mpo_Font->Release();
  if (mpo_Buffer != nullptr) mpo_Buffer->Release();
  if (mpo_Decl != nullptr) mpo_Decl->Release();
  if (mpo_Projection != nullptr) mpo_Projection->Release();
  if (mpo_Blend != nullptr) mpo_Blend->Release();
  if (mpo_DepthStencil != nullptr) mpo_DepthStencil->Release();
}

// Failures are collected in ok instead of ending the function, and whatever was made stays with
// the object for the destructor. Call it once per object: the pointers are assigned without
// releasing earlier ones.
u32 GRD_DebugText::b_Create() {
  mu16_CellWidth = GRD_gau16_DebugFontHeader[0];
  mu16_CellHeight = GRD_gau16_DebugFontHeader[1];
  std::memcpy(maf32_Glyphs, GRD_gaf32_DebugFontGlyphs, sizeof maf32_Glyphs);
  u32 ok = 1;

  GRD_tt_TextureDesc desc(256, 256, kFontFormat, 1, 1, 1);
  mpo_Font = GRD_po_CreateTexture(&desc, GRD_kTexture_DeviceTexture);
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  if (mpo_Font != nullptr && mpo_Font->b_Lock(&lock)) {
    u8* row = static_cast<u8*>(lock.p_Data);
    // Copied row by row because the pitch of the locked texture may be larger than the 256 bytes
    // of a font row.
    for (u32 y = 0; y < 256; ++y, row += lock.u32_Pitch) std::memcpy(row, GRD_gau8_DebugFontBitmap + y * 256, 256);
    mpo_Font->Unlock(lock);
  } else {
    ok = 0;
  }

  mpo_Buffer = new GRD_VertexBuffer(kVertexCount * kVertexBytes, GRD_kBuffer_Dynamic | GRD_kBuffer_WriteOnly);
  ok &= mpo_Buffer != nullptr && mpo_Buffer->po_GetBuffer() != nullptr;
  mo_Queues[0].reserve(64);
  mo_Queues[1].reserve(64);

  mpo_Decl = new GRD_StreamDecl();
  // The offsets must match the Vertex struct: 16 bytes of position, two colours of 4 bytes and 8
  // bytes of coordinates, 32 in all.
  mpo_Decl->AddAttribute(GRD_StreamAttribute(0, 0, 4, 1, 0));    // position, FLOAT4
  mpo_Decl->AddAttribute(GRD_StreamAttribute(0, 16, 6, 11, 0));  // colour 0, UBYTE4N
  mpo_Decl->AddAttribute(GRD_StreamAttribute(0, 20, 6, 11, 1));  // colour 1, UBYTE4N
  mpo_Decl->AddAttribute(GRD_StreamAttribute(0, 24, 2, 6, 0));   // texture coordinate, FLOAT2
  ok &= mpo_Decl->Build() != nullptr;

  const GRD_FX_HANDLE system("system\\system.fx");
  mo_Shader.Init(system, GRD_TECH_HANDLE(system, "tech_debug_text"), 0, 0);

  GRD_StateCache& states = GRD_gpo_Driver->o_GetStateCache();
  mpo_Blend = states.po_GetBlendState(GRD_tt_BlendStateDesc());
  mpo_DepthStencil = states.po_GetDepthStencilState(GRD_tt_DepthStencilStateDesc(0, 0));
  mpo_Projection = GRD_ConstantFBuffer::po_Create(4);
  return ok && mpo_Blend != nullptr && mpo_DepthStencil != nullptr && mpo_Projection != nullptr;
}

void GRD_DebugText::AddText(f32 x, f32 y, u32 color0, u32 color1, const char* text) {
  if (text == nullptr || text[0] == '\0' || !mu32_Enabled || GRD_gpo_Driver == nullptr) return;
  const GRD_tt_Viewport& viewport = GRD_gpo_Driver->t_GetLastViewport();
  Entry entry;
  entry.u32_Color0 = color0;
  entry.u32_Color1 = color1;
  entry.u16_X = static_cast<u16>(static_cast<i32>(x * static_cast<f32>(viewport.u16_Width)));
  // Turns y from the top into pixels from the bottom, with 0.025 of the height taken off: y 0.1 on
  // a height of 720 gives (1 - 0.125) * 720 = 630.
  entry.u16_Y = static_cast<u16>(static_cast<i32>((1.0f - (y + 0.025f)) * static_cast<f32>(viewport.u16_Height)));
  // strnlen stops at the limit, so a longer text is cut without being read to its end.
  entry.o_Text.assign(text, strnlen(text, kMaxTextLength));
  entry.u16_Length = static_cast<u16>(entry.o_Text.size());
  mo_Queues[mu32_Current].push_back(std::move(entry));
}

// Also returns -1 when there is no buffer or the lock fails. A result of 0 is possible, for
// instance when the texts hold nothing but line breaks.
i32 GRD_DebugText::i32_FillVertexBuffer() {
  void* data = nullptr;
  mo_LastVertices.clear();
  if (mpo_Buffer == nullptr || !mpo_Buffer->b_Lock(&data, 0, kVertexCount * kVertexBytes, GRD_kLock_NoOverwrite) ||
      data == nullptr)
    return -1;
  std::vector<Entry>& queue = mo_Queues[mu32_Current];
  const f32 glyphA = (maf32_Glyphs['A' - 32][3] - maf32_Glyphs['A' - 32][1]) * 256.0f;
  for (; mu32_Converted < queue.size(); ++mu32_Converted) {
    Entry& e = queue[mu32_Converted];
    if (e.o_Text.empty() || e.o_Text[0] == '\0') continue;
    // Counts six vertices for every character, printable or not, so it is an upper bound. Two
    // texts of 1009 characters need 12108 vertices and fit; a third would make 18162 and is left
    // for the next fill.
    if (mo_LastVertices.size() + 6 * e.o_Text.size() > kVertexCount - 1) {
      if (e.o_Text.size() > kMaxBatchCharacters) {
        mpo_Buffer->Unlock();
        return -1;
      }
      break;  // the entry goes into the next batch
    }
    f32 penX = e.u16_X, penY = e.u16_Y;
    for (char ch : e.o_Text) {
      const u32 c = static_cast<u8>(ch);
      if (c == '\n') {
        penX = e.u16_X;
        penY -= glyphA;
        continue;
      }
      if (c == '\t') {
        // Moves to the next multiple of 64 pixels and always forward: 70 goes to 128, and 64 goes
        // to 128 as well.
        penX = 64.0f * static_cast<f32>(static_cast<i32>(penX / 64.0f + 1.0f));
        continue;
      }
      // The table holds 96 glyphs, for codes 32 to 127. Other codes draw nothing and do not move
      // the pen.
      if (c < 32 || c > 127) continue;
      const f32* g = maf32_Glyphs[c - 32];
      const f32 width = (g[2] - g[0]) * 256.0f / mf32_Divisor, height = (g[3] - g[1]) * 256.0f / mf32_Divisor;
      // The half pixel lines texels up with pixel centres, which Direct3D 9 places at whole
      // coordinates.
      const f32 left = penX - 0.5f, right = left + width, bottom = penY - 0.5f, top = bottom + height;
      // Two triangles sharing a diagonal. Positions grow upward while texture rows grow downward,
      // so the top corners take g[1] and the bottom ones g[3].
      const f32 corners[6][4] = {{left, top, g[0], g[1]},  {left, bottom, g[0], g[3]}, {right, top, g[2], g[1]},
                                 {right, bottom, g[2], g[3]}, {right, top, g[2], g[1]}, {left, bottom, g[0], g[3]}};
      for (const auto& k : corners) {
        Vertex v{{k[0], k[1], 0.0f, 1.0f}, {}, {}, {k[2], k[3]}};
        PutColor(v.au8_Color0, e.u32_Color0);
        PutColor(v.au8_Color1, e.u32_Color1);
        mo_LastVertices.push_back(v);
      }
      penX += width;
    }
    e.o_Text[0] = '\0';  // converted
  }
  std::memcpy(data, mo_LastVertices.data(), mo_LastVertices.size() * kVertexBytes);
  mpo_Buffer->Unlock();
  return static_cast<i32>(mo_LastVertices.size() / 3);
}

void GRD_DebugText::Draw() {
  if (!mu32_Enabled) return;
  std::vector<Entry>& queue = mo_Queues[mu32_Current];
  GRD_Driver& driver = *GRD_gpo_Driver;
  // With nothing queued the queues still switch, so they alternate on each enabled call.
  if (queue.empty()) {
    mu32_Current ^= 1;
    return;
  }
  driver.SetDepthStencilState(mpo_DepthStencil);
  driver.SetBlendState(mpo_Blend);
  driver.SetStreamDecl(mpo_Decl, 0);
  driver.SetShader(&mo_Shader);
  driver.SetCullNone();

  // Pixels to clip space for the current viewport, transposed.
  const GRD_tt_Viewport& viewport = driver.t_GetLastViewport();
  // An empty viewport counts as one pixel, which keeps the divisions below finite.
  const f32 w = viewport.u16_Width != 0 ? viewport.u16_Width : 1.0f, h = viewport.u16_Height != 0 ? viewport.u16_Height : 1.0f;
  // On a width of 1280, pixel 0 maps to -1, 640 to 0 and 1280 to 1; the last row holds the shift
  // by -1.
  const f32 m[4][4] = {{2.0f / w, 0, 0, 0}, {0, 2.0f / h, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}};
  f32* data = mpo_Projection->pf32_GetData();
  mpo_Projection->mu16_Flags |= GRD_ConstantFBuffer::kFlag_Changed;
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) data[r * 4 + c] = m[c][r];
  driver.SetVertexShaderConstantF(0, data, 4);
  mpo_Projection->mu16_Flags &= static_cast<u16>(~GRD_ConstantFBuffer::kFlag_Changed);

  driver.SetTexture(0, mpo_Font);
  driver.SetStreamSource(0, mpo_Buffer, kVertexBytes, 0);
  while (mu32_Converted < queue.size()) {
    const i32 triangles = i32_FillVertexBuffer();
    // A failed fill does not advance mu32_Converted, so going on would repeat it forever. The
    // remaining entries are dropped by the clear below.
    if (triangles < 0) break;
    if (triangles > 0) driver.DrawPrimitive(0, 0, static_cast<u32>(triangles));
  }
  // The index refers to the queue just drawn and must restart at 0 before the other queue takes
  // its place. Clearing keeps the vector's capacity, so later frames reuse the storage.
  mu32_Converted = 0;
  queue.clear();
  mu32_Current ^= 1;
}
