// The debug text overlay: short lines printed over the frame with the
// built-in font, a dynamic vertex buffer and the system effect's text
// technique, without any game resource. Texts are queued during the frame
// (AddText) and drawn at the end of the scene (Draw); two queues alternate.
#pragma once

#include <string>
#include <vector>

#include "base/memory/memory_arena.h"
#include "driver/grd_shader.h"
#include "platform/sys/types.h"

class GRD_BaseTexture;
struct GRD_BlendState;
struct GRD_DepthStencilState;
class GRD_StreamDecl;
class GRD_VertexBuffer;

class GRD_DebugText : public MEM_Allocator_S {
 public:
  static constexpr u32 kMaxTextLength = 1009;
  static constexpr u32 kVertexCount = 16384;
  static constexpr u32 kVertexBytes = 32;
  // The most characters one batch of the buffer can draw (6 vertices each).
  static constexpr u32 kMaxBatchCharacters = 2730;

  // A queued text: colours as given (A8R8G8B8), position in pixels (y from
  // the bottom), the text (its first character set to 0 once converted).
  struct Entry {
    u32 u32_Color0 = 0;
    u32 u32_Color1 = 0;
    u16 u16_Length = 0;
    u16 u16_X = 0;
    u16 u16_Y = 0;
    std::string o_Text;
  };
  // One vertex: position (z 0, w 1), the two colours as red, green, blue,
  // alpha bytes, texture coordinates.
  struct Vertex {
    f32 af32_Position[4];
    u8 au8_Color0[4];
    u8 au8_Color1[4];
    f32 af32_UV[2];
  };
  static_assert(sizeof(Vertex) == kVertexBytes);

  GRD_DebugText() = default;
  ~GRD_DebugText();
  GRD_DebugText(const GRD_DebugText&) = delete;
  GRD_DebugText& operator=(const GRD_DebugText&) = delete;

  // Makes the font texture, the vertex buffer, the declaration, the shader
  // pair, the states and the constant buffer: 1 when all were made.
  u32 b_Create();
  // Queues a text at (x, y), fractions of the last viewport (y from the
  // top); ignored when null, empty or disabled. Cut at 1009 characters.
  void AddText(f32 x, f32 y, u32 color0, u32 color1, const char* text);
  // Draws the current queue (at the end of the scene) and switches queues.
  void Draw();
  // Converts unconverted entries of the current queue into triangles in the
  // buffer: the triangle count, or -1 when an entry can never fit.
  i32 i32_FillVertexBuffer();

  u32 u16_GetCellWidth() const { return mu16_CellWidth; }
  u32 u16_GetCellHeight() const { return mu16_CellHeight; }
  const std::vector<Entry>& o_GetQueue() const { return mo_Queues[mu32_Current]; }
  u32 u32_GetCurrentQueue() const { return mu32_Current; }
  u32 b_IsEnabled() const { return mu32_Enabled; }
  void SetEnabled(u32 enabled) { mu32_Enabled = enabled; }
  GRD_BaseTexture* po_GetFontTexture() const { return mpo_Font; }
  GRD_VertexBuffer* po_GetVertexBuffer() const { return mpo_Buffer; }
  // The vertices written by the last fill (tests).
  const std::vector<Vertex>& o_GetLastVertices() const { return mo_LastVertices; }

 private:
  u16 mu16_CellWidth = 8;
  u16 mu16_CellHeight = 19;
  f32 mf32_Divisor = 1.0f;
  u32 mu32_Enabled = 1;
  f32 maf32_Glyphs[96][4] = {};
  GRD_BaseTexture* mpo_Font = nullptr;
  GRD_VertexBuffer* mpo_Buffer = nullptr;
  u32 mu32_Current = 0;
  GRD_StreamDecl* mpo_Decl = nullptr;
  GRD_Shader mo_Shader;
  GRD_ConstantFBuffer* mpo_Projection = nullptr;
  std::vector<Entry> mo_Queues[2];
  u32 mu32_Converted = 0;
  GRD_BlendState* mpo_Blend = nullptr;
  GRD_DepthStencilState* mpo_DepthStencil = nullptr;
  std::vector<Vertex> mo_LastVertices;
};
