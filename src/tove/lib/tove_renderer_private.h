// The drawing state of one movie (RendererPrivate): the shape and fill
// matrix stacks the kit changes while it draws, the applied texture and
// gradient flags, the colour and the bitmap list; and the record a vertex
// cache of the kit is (VertexCacheHandler).
//
// A matrix is 16 floats in rows; a point is a column (x, y, z, 1)
// multiplied on the right, so a translation sits in the fourth column.
// Multiplying by M replaces the top by top x M: M acts on points first.
#pragma once

#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_memory.h"

namespace tove {

struct Matrix44 {
  f32 af32_Values[16];
  static Matrix44 Identity();
  static Matrix44 Translation(f32 x, f32 y, f32 z);
  static Matrix44 Scale(f32 x, f32 y, f32 z);
  // Rows (a, c, 0, tx), (b, d, 0, ty), (0, 0, 1, 0), (0, 0, 0, 1).
  static Matrix44 Affine(f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty);
  Matrix44 operator*(const Matrix44& other) const;
  f32 At(u32 row, u32 column) const { return af32_Values[row * 4 + column]; }
};

// A stack of 4 by 4 matrices; one with no storage reads as the identity.
class MatrixStack {
 public:
  explicit MatrixStack(Player* player = nullptr) : m_Matrices(DefaultContainerInterface(player)) {}
  void Push(const Matrix44& matrix) { m_Matrices.PushBack(matrix); }
  // Removes the top; an empty stack stays as it is.
  void Pop() {
    if (!m_Matrices.IsEmpty()) m_Matrices.PopBack();
  }
  u32 u32_GetDepth() const { return m_Matrices.Size(); }
  Matrix44 GetTop() const;
  Matrix44 GetTopTransposed() const;
  Matrix44* p_Top() { return m_Matrices.IsEmpty() ? nullptr : &m_Matrices.Back(); }
  // The top becomes top x matrix (an empty stack first takes the identity).
  void Multiply(const Matrix44& matrix);
  // The top becomes the matrix (an empty stack takes it).
  void Load(const Matrix44& matrix);

 private:
  Array<Matrix44> m_Matrices;
};

struct RendererPrivate {
  static constexpr u32 kBitmapListVertices = 180;
  static constexpr u32 kBitmapVertexBytes = 20;

  explicit RendererPrivate(Player* player);
  RendererPrivate(const RendererPrivate&) = delete;
  RendererPrivate& operator=(const RendererPrivate&) = delete;

  // Quads waiting in the bitmap list (always 0 here: nothing fills it).
  u32 GetBatchBufferUsedCount() const { return mu32_BitmapCount; }
  // The tops the renderer reads while a movie renders.
  Matrix44 GetShapeMatrix() const { return m_ShapeStack.GetTop(); }
  Matrix44 GetFillMatrix() const { return m_FillStack.GetTop(); }

  Player* mp_Player;
  MatrixStack m_ShapeStack;
  MatrixStack m_FillStack;
  MatrixStack* mp_Current;
  u8 mu8_TextureApplied = 0;
  u8 mu8_GradientApplied = 0;
  u8 au8_Colour[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  u32 mu32_BitmapCount = 0;
  u8 au8_BitmapList[kBitmapListVertices * kBitmapVertexBytes] = {};
};

// What SI_CreateVertexCache hands the kit.
struct VertexCacheHandler {
  StubBlock m_Vertices;  // the layer's own copy in the cache's format, or none
  u32 u32_VertexBytes = 0;
  u32 u32_Handle = 0;  // the renderer's cache, 0 for none
  u32 u32_HandleBytes = 0;
  u8 u8_Direct = 0;  // no renderer cache: the copy is drawn with RenderDirect
  VertexFormat e_Format = VERTEX_XY32;
  u32 u32_VertexCount = 0;  // what the cache was made for
};

// Bytes of one vertex of the format (20, 16, 12 or 8; 0 for no format).
u32 u32_VertexSize(VertexFormat format);
inline bool b_HasTextureCoordinates(VertexFormat format) {
  return format == VERTEX_XY32UV32 || format == VERTEX_XY32UV32C32;
}
inline bool b_HasColour(VertexFormat format) { return format == VERTEX_XY32C32 || format == VERTEX_XY32UV32C32; }

}  // namespace tove
