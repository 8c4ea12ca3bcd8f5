/*
 * Serialises effect data into byte vectors that are returned by value. A small chained byte
 * builder does the little-endian packing, and each writer fills a fresh one, so no state passes
 * between calls. The resource and shadow layouts are chosen by a version number, while the
 * instance is a run of tagged blocks between a start and an end tag, with optional blocks left out
 * when they are empty.
 */
#include "effects/effect_writers.h"

#include <algorithm>
#include <cstring>

namespace effects {

namespace {

class Out {
 public:
  Out& U8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Out& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  // The low half goes first at both levels, so 0xC0DE0005 is stored as 05 00 DE C0 whatever the
  // host's byte order.
  Out& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Out& F32(float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  Out& Put(const Bytes& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes b;
};

constexpr uint32_t kStart = 0xC0DE0005, kEnd = 0xC0DE0006, kKey = 0xC0DE0007, kSaved = 0xC0DE0009,
                   kName = 0xC0DE0010, kValue = 0xC0DE0016;
// One row per item list; the columns are the tag that opens the list, the tag before each item and
// the tag that closes the list.
constexpr uint32_t kItemTags[2][3] = {{0xC0DE000B, 0xC0DE000D, 0xC0DE000C}, {0xC0DE0012, 0xC0DE0014, 0xC0DE0013}};

}  // namespace

Bytes EffectResourceWriter::Write(const EffectResource& r) {
  Out o;
  // Version 0 goes without its version word, so that resource is exactly the 8 bytes of the two
  // keys.
  if (r.version != 0) o.U16(r.version);
  o.U32(r.sourceKey).U32(r.compiledKey);
  if (r.version >= 1) {
    const int lists = r.version == 3 ? 3 : 1;
    for (int i = 0; i < lists; ++i) o.Put(r.shaderList);
  }
  if (r.version > 1) {
    for (uint8_t v : r.inputs) o.U8(v);
    o.U32(r.texCoordMask);
  }
  return o.b;
}

Bytes EffectInstanceWriter::Write(const EffectInstance& instance) {
  Out o;
  o.U32(kStart);
  if (!instance.name.empty()) {
    // The cut at 259 leaves room for the terminating zero within 260 bytes. The stored length
    // counts that zero: "abc" is written as 4.
    const std::string name = instance.name.substr(0, 259);
    o.U32(kName).U32(0).U32(static_cast<uint32_t>(name.size() + 1));
    for (char c : name) o.U8(static_cast<uint8_t>(c));
    o.U8(0).U32(instance.technique).U32(0);
  } else {
    o.U32(kKey).U32(0).U32(instance.effectKey).U32(instance.technique).U32(0);
  }
  if (!instance.saved.empty()) o.U32(kSaved).U32(static_cast<uint32_t>(instance.saved.size())).Put(instance.saved).U32(0);
  for (int list = 0; list < 2; ++list) {
    // An empty list leaves no trace, neither the opening nor the closing tag.
    if (instance.items[list].empty()) continue;
    o.U32(kItemTags[list][0]).U32(0).U32(static_cast<uint32_t>(instance.items[list].size()));
    for (const SavedItem& item : instance.items[list]) {
      // The length is stored as a u16, so a longer block is cut here. The same n then feeds the
      // size, the length field and the copy, which must agree.
      const size_t n = std::min<size_t>(item.secondBlock.size(), 0xFFFF);
      // The size covers the 8 bytes of item header, both blocks and the closing zero word, but not
      // the tag or itself: blocks of 3 and 5 bytes give 20.
      o.U32(kItemTags[list][1]).U32(static_cast<uint32_t>(1 + 1 + 2 + 4 + n + item.data.size() + 4));
      o.U8(item.second).U8(item.first).U16(static_cast<uint32_t>(n)).U32(static_cast<uint32_t>(item.data.size()));
      o.b.insert(o.b.end(), item.secondBlock.begin(), item.secondBlock.begin() + static_cast<std::ptrdiff_t>(n));
      o.Put(item.data).U32(0);
    }
    o.U32(kItemTags[list][2]);
  }
  if (instance.hasValue) o.U32(kValue).U32(instance.value);
  o.U32(kEnd);
  return o.b;
}

Bytes ShadowChunkWriter::Write(const ShadowChunk& c) {
  Out o;
  o.U32(c.version);
  if (c.version == 0) return o.b;
  for (int i : {0, 1, 4, 2, 3}) o.F32(c.params[i]);
  if (c.version > 4) o.F32(c.params[5]);
  o.U32(c.textureKey).F32(c.vector[0]).F32(c.vector[1]).F32(c.vector[2]);
  // Version 0 has already returned, so this zero u16 appears in version 1 alone.
  if (c.version < 2) o.U16(0);
  o.U32(c.flags);
  if (c.version == 3) o.U32(c.version3Word);
  o.U32(c.value1).U32(c.value2).U8(c.value3);
  return o.b;
}

}  // namespace effects
