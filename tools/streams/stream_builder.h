// Load-stream builder: makes the stream entries that let the engine load a
// set of resources in one sequential read.
//
// A load stream is an ordinary bigfile entry, plain or chunked, stored at the
// set's stream key:
//   kinds 1 to 5 (world load list, textures, sounds, texts, UI package),
//   variants 1 to 3: ((0x100 - kind) << 24) | (n << 20) | (key & 0xFFFFF)
//   with n = 0xE, 0xD, 0xF for variants 1, 2, 3; kind 6: the key itself.
// Its content is what the loaders of the set read, in load order:
//   per resolved reference      u32 key, u32 body size, then the body
//   per whole-data load         u32 data size, then the fields
//   per reference-table load    u32 count, count 12-byte references
//   per dynamic access          u32 flags, u32 real size, 32-byte suffix
// with the fields each variant leaves out (record_writer.h) left out.
//
// Two ways to make the content: Record runs the engine's own loaders over the
// ordinary entries with a recorder attached (what they read is what the
// stream holds); StreamWriter writes records by hand (for small fixtures and
// damaged streams).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace lsb {

// 0 for a kind or variant that has no stream.
uint32_t StreamKey(uint32_t key, uint32_t variant, uint32_t kind);

// Runs `load` on the calling thread with a recorder of the variant attached
// to the engine's readers and resolve pass; *content receives what a stream
// of that variant holds. `load` queues and resolves the set's references
// over the ordinary entries (the loader's tables must not already hold the
// set's resources, or their records are empty). False, with a reason, when
// the loaders read past the end of their data or a stream is open.
bool Record(uint32_t variant, const std::function<void()>& load, std::vector<uint8_t>* content,
            std::string* error = nullptr);

// The bigfile entry holding a stream.
bfw::Entry StreamEntry(uint32_t key, uint32_t variant, uint32_t kind, std::vector<uint8_t> content, bool chunked,
                       bfw::ChunkRaw chunkRaw = bfw::ChunkRaw::Auto);

// A set of resources: its key and kind, how to load it (queue and resolve
// its references) and how to let it go again (free what was loaded and empty
// the loader's tables), so that every variant records from the same state.
struct Set {
  uint32_t key = 0;
  uint32_t kind = 1;
  std::function<void()> load;
  std::function<void()> unload;
};

// Records the set for variants 1, 2 and 3 and adds the three stream entries
// to the writer (chunked or plain).
bool AddStreams(bfw::Writer& writer, const Set& set, bool chunked, std::string* error = nullptr);

// Hand-written stream content.
class StreamWriter {
 public:
  explicit StreamWriter(uint32_t variant) : m_Variant(variant) {}
  uint32_t variant() const { return m_Variant; }

  // A reference record whose body is given whole.
  StreamWriter& Reference(uint32_t key, const std::vector<uint8_t>& body);
  // A reference record whose body follows: returns the body's start, to be
  // closed with EndReference.
  size_t BeginReference(uint32_t key);
  void EndReference(size_t begin);
  // u32 data size (the fields follow with Fields()).
  StreamWriter& WholeData(uint32_t size);
  StreamWriter& Table(const std::vector<bfw::Ref>& refs);
  StreamWriter& DynAccess(uint32_t flags, uint32_t realSize, const std::string& suffix);
  // The fields of a variant's form.
  rec::Writer& Fields() { return m_Content; }

  const std::vector<uint8_t>& bytes() const { return m_Content.bytes(); }

 private:
  uint32_t m_Variant;
  rec::Writer m_Content{m_Variant};
};

}  // namespace lsb
