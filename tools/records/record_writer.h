// Record writer: builds the little-endian stored records that the engine's
// typed readers read, for fixtures and content tools.
//
// Stored fields, all little-endian:
//   u8, u16, u32, i32       1, 2, 4, 4 bytes
//   f32                     4 bytes, IEEE single
//   Vector3                 x, y, z (3 f32, 12 bytes)
//   Quaternion              x, y, z, w (4 f32, 16 bytes)
//   Matrix33                9 f32 row by row (m00 m01 m02 m10 ...), 36 bytes
//   Matrix44                16 f32 row by row, 64 bytes
//   TrMatrix                scaled Matrix44, rotation Matrix44, translation
//                           Vector3, u32 flags: 144 bytes
//   Ref                     u32 key, u32 second word, u32 kind: 12 bytes
//   arrays                  the elements one after the other
//
// Every field carries a read mode. A writer made for the entry form
// (variant 0) writes every field; a writer made for a load stream of
// variant 1, 2 or 3 leaves out what such a stream does not carry: fields of
// mode 1 in variants 2 and 3, fields of mode 3 in variant 3 (mode 2 and all
// other modes are always written).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

constexpr uint8_t kModeNotIn23 = 1;
constexpr uint8_t kModeAlways = 2;
constexpr uint8_t kModeNotIn3 = 3;

// Whether a field of a mode is stored in the form of a variant (0: entries).
bool Present(uint8_t mode, uint32_t variant);

using Vec3 = std::array<float, 3>;
using Mat33 = std::array<float, 9>;
using Mat44 = std::array<float, 16>;

class Writer {
 public:
  explicit Writer(uint32_t variant = 0) : m_Variant(variant) {}

  uint32_t variant() const { return m_Variant; }
  const std::vector<uint8_t>& bytes() const { return m_Bytes; }
  std::vector<uint8_t> take() { return std::move(m_Bytes); }
  size_t size() const { return m_Bytes.size(); }

  Writer& U8(uint8_t v, uint8_t mode = kModeAlways);
  Writer& U16(uint16_t v, uint8_t mode = kModeAlways);
  Writer& U32(uint32_t v, uint8_t mode = kModeAlways);
  Writer& I32(int32_t v, uint8_t mode = kModeAlways);
  Writer& F32(float v, uint8_t mode = kModeAlways);
  Writer& Vector3(const Vec3& v, uint8_t mode = kModeAlways);
  Writer& Quaternion(float x, float y, float z, float w, uint8_t mode = kModeAlways);
  Writer& Matrix33(const Mat33& m, uint8_t mode = kModeAlways);
  Writer& Matrix44(const Mat44& m, uint8_t mode = kModeAlways);
  Writer& TrMatrix(const Mat44& scaled, const Mat44& rotation, const Vec3& translation, uint32_t flags,
                   uint8_t mode = kModeAlways);
  Writer& Ref(uint32_t key, uint32_t second, uint32_t kind, uint8_t mode = kModeAlways);
  // The characters of text without a terminator, then zeros up to n bytes
  // (n = 0: the text's length).
  Writer& Chars(const std::string& text, size_t n = 0, uint8_t mode = kModeAlways);
  Writer& Bytes(const void* data, size_t n, uint8_t mode = kModeAlways);
  Writer& Bytes(const std::vector<uint8_t>& data, uint8_t mode = kModeAlways) {
    return Bytes(data.data(), data.size(), mode);
  }
  Writer& U16Array(const std::vector<uint16_t>& v, uint8_t mode = kModeAlways);
  Writer& U32Array(const std::vector<uint32_t>& v, uint8_t mode = kModeAlways);
  Writer& Vector3Array(const std::vector<Vec3>& v, uint8_t mode = kModeAlways);

  // A u32 of 0 to be patched later; returns its offset.
  size_t ReserveU32();
  void PatchU32(size_t offset, uint32_t v);

 private:
  bool Skip(uint8_t mode) const { return !Present(mode, m_Variant); }
  void PutU32(uint32_t v);
  void PutF32(float v);

  uint32_t m_Variant;
  std::vector<uint8_t> m_Bytes;
};

// Little-endian helpers over byte vectors.
void AppendU32(std::vector<uint8_t>& out, uint32_t v);
void AppendU16(std::vector<uint8_t>& out, uint16_t v);
void AppendF32(std::vector<uint8_t>& out, float f);
uint32_t ReadU32(const std::vector<uint8_t>& in, size_t offset);

}  // namespace rec
