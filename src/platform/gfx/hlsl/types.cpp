/*
 * Compares, names and measures shader types by switching on their kind. Each kind uses only some
 * of Type's fields, so the functions read just those and handle arraySize apart from the element.
 * RegisterCount walks into struct members recursively, while SameAs takes a struct to be its
 * declaration.
 */
#include "platform/gfx/hlsl/types.h"

#include "platform/gfx/hlsl/ast.h"

namespace gfx::hlsl {

bool Type::SameAs(const Type& o) const {
  if (kind != o.kind || arraySize != o.arraySize) return false;
  switch (kind) {
    case TypeKind::Numeric:
      return scalar == o.scalar && shape == o.shape && rows == o.rows && cols == o.cols;
    case TypeKind::Struct:
      // Compares the declaration pointers, so two declarations with identical fields are still
      // different types.
      return structDecl == o.structDecl;
    case TypeKind::Sampler:
      return sampler == o.sampler;
    default:
      return true;
  }
}

std::string Type::Name() const {
  std::string name;
  switch (kind) {
    case TypeKind::Error: name = "<error>"; break;
    case TypeKind::Void: name = "void"; break;
    case TypeKind::String: name = "string"; break;
    case TypeKind::Texture: name = "texture"; break;
    case TypeKind::Sampler:
      name = sampler == SamplerDim::Any ? "sampler"
             : sampler == SamplerDim::Tex2D ? "sampler2D"
             : sampler == SamplerDim::Tex3D ? "sampler3D"
                                            : "samplerCUBE";
      break;
    case TypeKind::Struct: name = structDecl ? std::string(structDecl->name) : "struct"; break;
    case TypeKind::Numeric:
      name = scalar == ScalarKind::Bool ? "bool" : scalar == ScalarKind::Int ? "int" : "float";
      if (shape == Shape::Vector) name += std::to_string(cols);
      if (shape == Shape::Matrix) name += std::to_string(rows) + "x" + std::to_string(cols);
      break;
  }
  if (arraySize) name += "[" + std::to_string(arraySize) + "]";
  return name;
}

u32 RegisterCount(const Type& t) {
  u32 one = 1;
  switch (t.kind) {
    case TypeKind::Numeric:
      // A 3x4 matrix takes 4 registers packed by columns and 3 packed by rows; scalars and vectors
      // take one.
      one = t.shape == Shape::Matrix ? (t.rowMajor ? t.rows : t.cols) : 1;
      break;
    case TypeKind::Struct:
      one = 0;
      if (t.structDecl)
        for (const StructField& f : t.structDecl->fields) one += RegisterCount(f.type);
      break;
    default:
      one = 1;
      break;
  }
  // Multiplied in 64 bits and capped, because a huge array size could otherwise wrap round to a
  // small count.
  const u64 total = static_cast<u64>(one) * (t.arraySize ? t.arraySize : 1);
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(total);
}

}  // namespace gfx::hlsl
