// Types of the shader language: bool, int and float scalars, vectors and
// matrices of them, structs, one-dimensional arrays, samplers, textures and
// strings. `half` is float. Ints and bools are computed as floats.
#pragma once

#include <string>

#include "platform/sys/types.h"

namespace gfx::hlsl {

struct StructDecl;

enum class TypeKind : u8 { Error, Void, Numeric, Struct, Sampler, Texture, String };
enum class ScalarKind : u8 { Bool, Int, Float };
enum class Shape : u8 { Scalar, Vector, Matrix };
// `sampler` takes any texture kind; the others only their own.
enum class SamplerDim : u8 { Any, Tex2D, Tex3D, Cube };

struct Type {
  TypeKind kind = TypeKind::Error;
  ScalarKind scalar = ScalarKind::Float;
  Shape shape = Shape::Scalar;
  u8 rows = 1;  // a vector has 1 row of `cols` components
  u8 cols = 1;
  SamplerDim sampler = SamplerDim::Any;
  bool rowMajor = false;  // matrix packing in registers (by rows instead of columns)
  u32 arraySize = 0;      // 0: not an array
  const StructDecl* structDecl = nullptr;

  static Type Error() { return Type{}; }
  static Type Void() { return Make(TypeKind::Void); }
  static Type String() { return Make(TypeKind::String); }
  static Type Texture() { return Make(TypeKind::Texture); }
  static Type Sampler(SamplerDim dim) {
    Type t = Make(TypeKind::Sampler);
    t.sampler = dim;
    return t;
  }
  static Type Struct(const StructDecl* decl) {
    Type t = Make(TypeKind::Struct);
    t.structDecl = decl;
    return t;
  }
  static Type Scalar(ScalarKind s) { return Numeric(s, Shape::Scalar, 1, 1); }
  static Type Vector(ScalarKind s, u32 n) { return Numeric(s, Shape::Vector, 1, n); }
  static Type Matrix(ScalarKind s, u32 r, u32 c) { return Numeric(s, Shape::Matrix, r, c); }
  static Type Numeric(ScalarKind s, Shape shape, u32 rows, u32 cols) {
    Type t = Make(TypeKind::Numeric);
    t.scalar = s;
    t.shape = shape;
    t.rows = static_cast<u8>(rows);
    t.cols = static_cast<u8>(cols);
    return t;
  }

  bool IsError() const { return kind == TypeKind::Error; }
  bool IsArray() const { return arraySize != 0; }
  // A numeric value that is not an array.
  bool IsNumeric() const { return kind == TypeKind::Numeric && arraySize == 0; }
  bool IsScalar() const { return IsNumeric() && shape == Shape::Scalar; }
  bool IsVector() const { return IsNumeric() && shape == Shape::Vector; }
  bool IsMatrix() const { return IsNumeric() && shape == Shape::Matrix; }
  bool IsStruct() const { return kind == TypeKind::Struct && arraySize == 0; }
  bool IsSampler() const { return kind == TypeKind::Sampler && arraySize == 0; }
  u32 Components() const { return static_cast<u32>(rows) * cols; }
  // The element of an array, or the type itself.
  Type Element() const {
    Type t = *this;
    t.arraySize = 0;
    return t;
  }
  Type WithScalar(ScalarKind s) const {
    Type t = *this;
    t.scalar = s;
    return t;
  }

  // Equal as types (packing does not count).
  bool SameAs(const Type& o) const;
  std::string Name() const;

 private:
  static Type Make(TypeKind k) {
    Type t;
    t.kind = k;
    return t;
  }
};

// The number of registers a value of this type takes in constant registers:
// every array element and struct member starts a register; a column-major
// RxC matrix takes C registers, a row-major one R.
u32 RegisterCount(const Type& t);

}  // namespace gfx::hlsl
