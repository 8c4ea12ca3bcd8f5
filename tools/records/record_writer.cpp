// Record writer (see record_writer.h).

#include "records/record_writer.h"

#include <cstring>
#include <stdexcept>

namespace rec {

// Unknown modes fall through to true, and variants 0 and 1 keep every field, so only variants 2
// and 3 lose any.
bool Present(uint8_t mode, uint32_t variant) {
  if (mode == kModeNotIn23) return variant != 2 && variant != 3;
  if (mode == kModeNotIn3) return variant != 3;
  return true;
}

// Shifting gives the same byte order on any host: 0x11223344 is stored as 44 33 22 11.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendF32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  // Copying the bits avoids a numeric conversion: 1.0f becomes 0x3F800000, stored as 00 00 80 3F.
  std::memcpy(&bits, &f, 4);
  AppendU32(out, bits);
}

uint32_t ReadU32(const std::vector<uint8_t>& in, size_t offset) {
  // All four bytes must exist: in an 8-byte vector, offset 4 is read and offset 5 throws.
  if (offset + 4 > in.size()) throw std::out_of_range("rec::ReadU32 past the end");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[offset + i]) << (8 * i);
  return v;
}

void Writer::PutU32(uint32_t v) { AppendU32(m_Bytes, v); }

void Writer::PutF32(float v) {
  uint32_t bits;
  static_assert(sizeof(bits) == sizeof(v));
  std::memcpy(&bits, &v, 4);
  PutU32(bits);
}

Writer& Writer::U8(uint8_t v, uint8_t mode) {
  // A skipped field leaves no gap, and the writer is still returned so that chained calls go on.
  if (!Skip(mode)) m_Bytes.push_back(v);
  return *this;
}

Writer& Writer::U16(uint16_t v, uint8_t mode) {
  if (!Skip(mode)) {
    m_Bytes.push_back(static_cast<uint8_t>(v));
    m_Bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return *this;
}

Writer& Writer::U32(uint32_t v, uint8_t mode) {
  if (!Skip(mode)) PutU32(v);
  return *this;
}

// The cast keeps the two's complement bits, so -1 is stored as FF FF FF FF.
Writer& Writer::I32(int32_t v, uint8_t mode) { return U32(static_cast<uint32_t>(v), mode); }

Writer& Writer::F32(float v, uint8_t mode) {
  if (!Skip(mode)) PutF32(v);
  return *this;
}

Writer& Writer::Vector3(const Vec3& v, uint8_t mode) {
  if (!Skip(mode))
    for (float f : v) PutF32(f);
  return *this;
}

Writer& Writer::Quaternion(float x, float y, float z, float w, uint8_t mode) {
  if (!Skip(mode))
    for (float f : {x, y, z, w}) PutF32(f);
  return *this;
}

Writer& Writer::Matrix33(const Mat33& m, uint8_t mode) {
  if (!Skip(mode))
    for (float f : m) PutF32(f);
  return *this;
}

Writer& Writer::Matrix44(const Mat44& m, uint8_t mode) {
  if (!Skip(mode))
    for (float f : m) PutF32(f);
  return *this;
}

Writer& Writer::TrMatrix(const Mat44& scaled, const Mat44& rotation, const Vec3& translation, uint32_t flags,
                         uint8_t mode) {
  // The mode is tested once for the whole field; the parts then use kModeAlways, so either all 144
  // bytes are written or none.
  if (Skip(mode)) return *this;
  Matrix44(scaled, kModeAlways);
  Matrix44(rotation, kModeAlways);
  Vector3(translation, kModeAlways);
  PutU32(flags);
  return *this;
}

Writer& Writer::Ref(uint32_t key, uint32_t second, uint32_t kind, uint8_t mode) {
  if (!Skip(mode)) {
    PutU32(key);
    PutU32(second);
    PutU32(kind);
  }
  return *this;
}

Writer& Writer::Chars(const std::string& text, size_t n, uint8_t mode) {
  if (Skip(mode)) return *this;
  // With n = 4, "ab" gives 61 62 00 00 and "abcdef" is cut to its first four characters, without a
  // terminator.
  if (n == 0) n = text.size();
  for (size_t i = 0; i < n; ++i) m_Bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  return *this;
}

Writer& Writer::Bytes(const void* data, size_t n, uint8_t mode) {
  // The test of n keeps a null pointer, which an empty vector's data() may return, out of the
  // pointer arithmetic.
  if (!Skip(mode) && n) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + n);
  }
  return *this;
}

// No length is stored with the array; a caller whose format needs a count writes it first.
Writer& Writer::U16Array(const std::vector<uint16_t>& v, uint8_t mode) {
  if (!Skip(mode))
    for (uint16_t x : v) U16(x, kModeAlways);
  return *this;
}

Writer& Writer::U32Array(const std::vector<uint32_t>& v, uint8_t mode) {
  if (!Skip(mode))
    for (uint32_t x : v) PutU32(x);
  return *this;
}

Writer& Writer::Vector3Array(const std::vector<Vec3>& v, uint8_t mode) {
  if (!Skip(mode))
    for (const Vec3& x : v) Vector3(x, kModeAlways);
  return *this;
}

// The result is an offset rather than a pointer because later appends may move the vector's
// storage. The placeholder has no mode, so it is written in every variant.
size_t Writer::ReserveU32() {
  const size_t at = m_Bytes.size();
  PutU32(0);
  return at;
}

void Writer::PatchU32(size_t offset, uint32_t v) {
  // Patching overwrites bytes already written and never extends the record, so the four bytes must
  // exist, as they do after ReserveU32.
  if (offset + 4 > m_Bytes.size()) throw std::out_of_range("rec::Writer::PatchU32 past the end");
  for (int i = 0; i < 4; ++i) m_Bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace rec
