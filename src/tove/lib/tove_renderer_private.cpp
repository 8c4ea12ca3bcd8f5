/*
 * Builds the 4 by 4 matrices and runs the matrix stacks that a movie draws with. Every change to a
 * stack's top goes through Load, which pushes when the stack is empty. The vertex sizes by format
 * stand apart from this.
 */
#include "tove/lib/tove_renderer_private.h"

namespace tove {

Matrix44 Matrix44::Identity() { return Scale(1.0f, 1.0f, 1.0f); }

Matrix44 Matrix44::Translation(f32 x, f32 y, f32 z) {
  Matrix44 m = Identity();
  m.af32_Values[3] = x;
  m.af32_Values[7] = y;
  m.af32_Values[11] = z;
  return m;
}

Matrix44 Matrix44::Scale(f32 x, f32 y, f32 z) {
  Matrix44 m{};
  m.af32_Values[0] = x;
  m.af32_Values[5] = y;
  m.af32_Values[10] = z;
  m.af32_Values[15] = 1.0f;
  return m;
}

// The point (1, 0) goes to (a + tx, b + ty).
Matrix44 Matrix44::Affine(f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty) {
  Matrix44 m = Identity();
  m.af32_Values[0] = a;
  m.af32_Values[1] = c;
  m.af32_Values[3] = tx;
  m.af32_Values[4] = b;
  m.af32_Values[5] = d;
  m.af32_Values[7] = ty;
  return m;
}

// Translation(10, 0, 0) * Scale(2, 2, 2) takes x = 3 to 16: the right operand acts first.
Matrix44 Matrix44::operator*(const Matrix44& other) const {
  Matrix44 out{};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      f32 sum = 0.0f;
      for (u32 k = 0; k < 4; ++k) sum += At(r, k) * other.At(k, c);
      out.af32_Values[r * 4 + c] = sum;
    }
  }
  return out;
}

Matrix44 MatrixStack::GetTop() const {
  return m_Matrices.IsEmpty() ? Matrix44::Identity() : m_Matrices[m_Matrices.Size() - 1];
}

// A translation moves from elements 3, 7 and 11 to 12, 13 and 14.
Matrix44 MatrixStack::GetTopTransposed() const {
  const Matrix44 top = GetTop();
  Matrix44 out{};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) out.af32_Values[c * 4 + r] = top.At(r, c);
  }
  return out;
}

void MatrixStack::Multiply(const Matrix44& matrix) { Load(GetTop() * matrix); }

void MatrixStack::Load(const Matrix44& matrix) {
  Matrix44* top = p_Top();
  if (top != nullptr) {
    *top = matrix;
  } else {
    Push(matrix);
  }
}

// Both stacks start one deep, and mp_Current points into this object.
RendererPrivate::RendererPrivate(Player* player)
    : mp_Player(player), m_ShapeStack(player), m_FillStack(player), mp_Current(&m_ShapeStack) {
  m_ShapeStack.Push(Matrix44::Identity());
  m_FillStack.Push(Matrix44::Identity());
}

// Texture coordinates add 8 bytes and colour adds 4, so 8 + 8 + 4 = 20.
u32 u32_VertexSize(VertexFormat format) {
  switch (format) {
    case VERTEX_XY32: return 8;
    case VERTEX_XY32UV32: return 16;
    case VERTEX_XY32C32: return 12;
    case VERTEX_XY32UV32C32: return 20;
  }
  return 0;
}

}  // namespace tove
