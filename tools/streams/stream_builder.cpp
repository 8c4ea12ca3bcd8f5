// Load-stream builder (see stream_builder.h).

#include "streams/stream_builder.h"

#include <cstdio>
#include <cstring>

#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"

namespace lsb {

namespace {

// Keeps everything the loaders report in one growing buffer, which Record moves out once the load
// has succeeded.
class VectorRecorder : public LOA_Recorder {
 public:
  explicit VectorRecorder(uint32_t variant) : m_Variant(variant) {}
  void Append(const void* bytes, u32 n) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_Bytes.insert(m_Bytes.end(), p, p + n);
  }
  void PatchU32(u32 offset, u32 value) override {
    // Stores the value low byte first, whatever the host's byte order; at() throws if the offset
    // lies outside the recorded bytes.
    for (int i = 0; i < 4; ++i) m_Bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  u32 u32_Size() const override { return static_cast<u32>(m_Bytes.size()); }
  u32 u32_Variant() const override { return m_Variant; }
  std::vector<uint8_t>& bytes() { return m_Bytes; }

 private:
  uint32_t m_Variant;
  std::vector<uint8_t> m_Bytes;
};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Kind 6 returns before the variant is looked at. For the others, key 0x12345678 with variant 1
// and kind 1 gives 0xFFE45678: only the low 20 bits of the key survive, so keys that differ above
// them share a stream key.
uint32_t StreamKey(uint32_t key, uint32_t variant, uint32_t kind) {
  if (kind == 6) return key;
  if (kind < 1 || kind > 5 || variant < 1 || variant > 3) return 0;
  const uint32_t nibble = variant == 1 ? 0xE : variant == 2 ? 0xD : 0xF;
  return ((0x100u - kind) << 24) | (nibble << 20) | (key & 0xFFFFFu);
}

// The content is assigned only on success; on failure the caller's vector keeps what it had.
bool Record(uint32_t variant, const std::function<void()>& load, std::vector<uint8_t>* content, std::string* error) {
  if (variant < 1 || variant > 3) return Fail(error, "stream variants are 1, 2 and 3");
  VectorRecorder recorder(variant);
  if (!LOA_b_SetRecorder(&recorder)) return Fail(error, "a load stream is open on this thread");
  // The read-failed flag may already be set from earlier work. It is noted and cleared so that the
  // check after the load sees only failures of this recording, then set again so the earlier
  // failure is not lost.
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  load();
  const u32 failed = LOA_b_ReadFailed();
  // The recorder is local to this function, so it must be detached before returning, on the
  // failing path too.
  LOA_b_SetRecorder(nullptr);
  if (failedBefore) LOA_SetReadFailed();
  if (failed) return Fail(error, "the loaders read past the end of their data while recording");
  *content = std::move(recorder.bytes());
  return true;
}

bfw::Entry StreamEntry(uint32_t key, uint32_t variant, uint32_t kind, std::vector<uint8_t> content, bool chunked,
                       bfw::ChunkRaw chunkRaw) {
  bfw::Entry e;
  char name[64];
  std::snprintf(name, sizeof(name), "stream_%08x_v%u", static_cast<unsigned>(key), static_cast<unsigned>(variant));
  e.name = name;
  e.key = StreamKey(key, variant, kind);
  e.data = std::move(content);
  e.form = chunked ? bfw::Form::Chunked : bfw::Form::Plain;
  e.chunkRaw = chunkRaw;
  return e;
}

bool AddStreams(bfw::Writer& writer, const Set& set, bool chunked, std::string* error) {
  for (uint32_t variant = 1; variant <= 3; ++variant) {
    std::vector<uint8_t> content;
    const bool ok = Record(variant, set.load, &content, error);
    // Runs before the result is checked, so a failed recording also releases what it loaded. A
    // failure at a later variant leaves the entries already added in the writer.
    if (set.unload) set.unload();
    if (!ok) return false;
    if (!writer.Add(StreamEntry(set.key, variant, set.kind, std::move(content), chunked), error)) return false;
  }
  return true;
}

StreamWriter& StreamWriter::Reference(uint32_t key, const std::vector<uint8_t>& body) {
  m_Content.U32(key).U32(static_cast<uint32_t>(body.size())).Bytes(body);
  return *this;
}

// Returns the offset just past the size word, which stays open until EndReference. Each caller
// holds its own offset, so references can be nested.
size_t StreamWriter::BeginReference(uint32_t key) {
  m_Content.U32(key);
  m_Content.ReserveU32();
  return m_Content.size();
}

void StreamWriter::EndReference(size_t begin) {
  // The size word sits in the 4 bytes before the body. For a first record begin is 8, and with 20
  // body bytes the total is 28, so 20 is patched in at offset 4.
  m_Content.PatchU32(begin - 4, static_cast<uint32_t>(m_Content.size() - begin));
}

StreamWriter& StreamWriter::WholeData(uint32_t size) {
  m_Content.U32(size);
  return *this;
}

StreamWriter& StreamWriter::Table(const std::vector<bfw::Ref>& refs) {
  m_Content.U32(static_cast<uint32_t>(refs.size()));
  for (const bfw::Ref& r : refs) m_Content.Ref(r.key, r.second, r.kind);
  return *this;
}

StreamWriter& StreamWriter::DynAccess(uint32_t flags, uint32_t realSize, const std::string& suffix) {
  // Cutting the suffix to 31 characters leaves at least one byte of the 32-byte field free after
  // the text.
  m_Content.U32(flags).U32(realSize).Chars(suffix.substr(0, 31), 32);
  return *this;
}

}  // namespace lsb
