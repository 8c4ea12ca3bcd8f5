// Writers of the driver's two shader cache files, field by field from their
// stored layout, for fixtures and fuzz seeds: the effect description
// (FxDescription_PC.fxd, version 6) and the compiled-shader cache
// (fxlist_PC.fxl, version 8). Both write little-endian, or big-endian for the
// other targets; every field can be set to a wrong value to make damaged
// files.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace fxcache {

// Little- or big-endian bytes.
class Bytes {
 public:
  explicit Bytes(bool bigEndian = false) : big_(bigEndian) {}
  void U8(u32 v) { out.push_back(static_cast<u8>(v)); }
  void U16(u32 v) { Put(v, 2); }
  void U32(u32 v) { Put(v, 4); }
  void Raw(const void* data, size_t n) {
    const u8* p = static_cast<const u8*>(data);
    out.insert(out.end(), p, p + n);
  }
  // u32 length, then the bytes without terminator.
  void Name(const std::string& s) {
    U32(static_cast<u32>(s.size()));
    Raw(s.data(), s.size());
  }
  std::vector<u8> out;

 private:
  void Put(u32 v, int n) {
    for (int i = 0; i < n; ++i) U8(v >> (8 * (big_ ? n - 1 - i : i)));
  }
  bool big_;
};

struct Technique {
  std::string name, vertexEntry, pixelEntry;
  std::vector<u16> flags = {0, 0, 0, 0};  // written after a byte count
  u8 age = 0;
};
struct Define {
  std::string name;
  u8 age = 0;
};
struct BoolConstant {
  std::string name;
  u8 firstRegister = 0, count = 1;
  u32 offset = 0;
};
struct Effect {
  std::string name;
  u32 stamp = 0;
  u16 boolMask = 0;
  u8 age = 0;
  std::vector<Technique> techniques;
  std::vector<Define> defines;
  std::vector<BoolConstant> bools;
};

class FxDescriptionWriter {
 public:
  bool bigEndian = false;
  u32 version = 6;
  u32 vertexStamp = 0xDEADBEEFu, pixelStamp = 0xBAADC0DEu;
  std::vector<Effect> effects;
  // Written in place of the real body length when set.
  bool overrideBodyLength = false;
  u32 bodyLength = 0;

  std::vector<u8> Build() const;
};

// The 16-byte permutation key.
struct Key {
  u8 effect = 0, technique = 0;
  u16 flags = 0;
  u32 vertexMask = 0, pixelMask = 0;
  u16 bools0 = 0, bools1 = 0;
};

class FxListWriter {
 public:
  explicit FxListWriter(bool bigEndian = false) : bytes_(bigEndian), bigEndian_(bigEndian) { bytes_.U16(version); }
  u16 version = 8;
  // A record with code; the hash is the code's CRC-32 unless given.
  void Code(const Key& key, u32 stamp, const std::vector<u8>& code, const u32* hash = nullptr);
  // A record of a permutation without code.
  void NoCode(const Key& key, u32 stamp);
  // A record sharing the code of another permutation.
  void Shared(const Key& key, u32 stamp, const Key& shared);
  // The file: the version (as set now) and the records so far.
  std::vector<u8> Build() const;
  size_t Size() const { return bytes_.out.size(); }

 private:
  void WriteKey(const Key& key);
  Bytes bytes_;
  bool bigEndian_;
};

}  // namespace fxcache
