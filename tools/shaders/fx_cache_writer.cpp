/*
 * Turns effect descriptions and shader cache records into the byte layouts of the two cache files.
 * The description is built in one go from the writer's public fields, body first, because the
 * length word in front of it is known only then. The list grows in call order, each record
 * starting with a permutation key, and Build patches the version into a copy.
 */
#include "shaders/fx_cache_writer.h"

#include "platform/sys/crc32.h"

namespace fxcache {

std::vector<u8> FxDescriptionWriter::Build() const {
  Bytes body(bigEndian);
  body.U32(version);
  body.U32(vertexStamp);
  body.U32(pixelStamp);
  body.U32(static_cast<u32>(effects.size()));
  for (const Effect& e : effects) {
    body.Name(e.name);
    body.U32(e.stamp);
    body.U16(e.boolMask);
    body.U8(e.age);
    body.U32(static_cast<u32>(e.techniques.size()));
    // The bool count stands here, ahead of the techniques, although the bool records come last,
    // after the defines.
    body.U32(static_cast<u32>(e.bools.size()));
    for (const Technique& t : e.techniques) {
      body.Name(t.name);
      body.Name(t.vertexEntry);
      body.Name(t.pixelEntry);
      body.U8(static_cast<u32>(t.flags.size()));
      for (u16 f : t.flags) body.U16(f);
      body.U8(t.age);
    }
    body.U32(static_cast<u32>(e.defines.size()));
    for (const Define& d : e.defines) {
      body.Name(d.name);
      body.U8(d.age);
    }
    for (const BoolConstant& b : e.bools) {
      body.Name(b.name);
      body.U8(b.firstRegister);
      body.U8(b.count);
      body.U32(b.offset);
    }
  }
  Bytes file(bigEndian);
  file.U32(overrideBodyLength ? bodyLength : static_cast<u32>(body.out.size()));
  file.Raw(body.out.data(), body.out.size());
  return file.out;
}

void FxListWriter::WriteKey(const Key& key) {
  bytes_.U8(key.effect);
  bytes_.U8(key.technique);
  bytes_.U16(key.flags);
  bytes_.U32(key.vertexMask);
  bytes_.U32(key.pixelMask);
  bytes_.U16(key.bools0);
  bytes_.U16(key.bools1);
}

void FxListWriter::Code(const Key& key, u32 stamp, const std::vector<u8>& code, const u32* hash) {
  WriteKey(key);
  bytes_.U32(stamp);
  bytes_.U32(static_cast<u32>(code.size()));
  bytes_.Raw(code.data(), code.size());
  bytes_.U32(hash != nullptr ? *hash : sys::u32_Crc32(code.data(), code.size()));
}

void FxListWriter::NoCode(const Key& key, u32 stamp) {
  WriteKey(key);
  bytes_.U32(stamp);
  // This marker takes the place of the code length; no bytes and no hash follow it.
  bytes_.U32(0xFFFFFFFFu);
}

void FxListWriter::Shared(const Key& key, u32 stamp, const Key& shared) {
  WriteKey(key);
  bytes_.U32(stamp);
  bytes_.U32(0xFFFFFFFEu);
  WriteKey(shared);
  bytes_.U32(0);
}

std::vector<u8> FxListWriter::Build() const {
  std::vector<u8> out = bytes_.out;
  Bytes head(bigEndian_);
  head.U16(version);
  // The constructor already wrote two version bytes at the front; taking the new ones from head
  // keeps the byte order.
  out[0] = head.out[0];
  out[1] = head.out[1];
  return out;
}

}  // namespace fxcache
