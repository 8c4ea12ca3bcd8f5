// Bigfile writer: builds packed project data files (".bf") from named
// entries with chosen keys, for the demo and as test fixtures.
//
// The layout it writes (little-endian; 64-bit positions as two u32 words,
// high word first; "absent" is 0xFFFFFFFF twice):
//   header (5336 bytes at 0): magic 0x00454241, block count at 0x0C,
//     second-table block count at 0x10, first block position at 0x14,
//     capacity at 0x24, entry count at 0x2C, configuration key at 0x44
//   stored files: a 32-byte file header {stored size, real size,
//     reference bytes, flags (1 link, 4 chunked)}, the data, the references
//   file-table blocks, after the data: {slot count, next block position}
//     then 200-byte entries {name[64], ..., extra word at 88, key at 100,
//     position at 104, extra half-word at 112}
//
// Data forms: plain; LZO1X (stored as plain when compression does not
// shrink the data); chunked (chunks of 262140 output bytes, each LZO1X or
// raw); link (the entry's data goes to a shadow bigfile beside the main one,
// "<main without .bf>.<branch>.<extension>.bf", under the same key, and the
// main entry holds the LZO1X-compressed link path
// "<$shadow$>/kk/ll/kkkkkkkk.<branch>.<extension>").
//
// On request the writer damages what it writes in the ways a reader must
// survive (FileFault, EntryFault).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace bfw {

enum class Form { Plain, Lzo, Chunked, Link };

// Which chunks of a chunked entry are stored raw.
enum class ChunkRaw {
  Auto,     // those LZO1X does not shrink
  LastRaw,  // the last chunk, whatever LZO1X does with it
  AllRaw,
};

struct Ref {
  uint32_t key = 0;
  uint32_t second = 0;
  uint32_t kind = 0;
};

// Damage to one entry.
enum class EntryFault {
  None,
  LzoWrongLength,       // the LZO1X block expands to one byte less than the real size
  LzoTruncated,         // the LZO1X block loses its last 8 bytes (its end marker)
  ChunkCountTooLarge,   // a chunk count far above what the real size allows
  ChunkSizePastData,    // the first chunk's stored size runs past the stored data
  LinkPathTooLong,      // an uncompressed link path of 1100 bytes
  RefSizeNotMultiple,   // a reference table of 12 * n + 5 bytes
  RealSizeHuge,         // a real size of 0xFFFFFFFF
  PlainLargerThanReal,  // plain data one byte longer than its real size
  PositionPastEnd,      // the file-table entry points past the end of the file
  LinkedSizeMismatch,   // the main link entry's real size differs from the linked data's
};

// Damage to the whole file.
enum class FileFault {
  None,
  WrongMagic,
  TruncatedHeader,     // the file ends inside the header
  FatPastEnd,          // the file ends inside the last file-table block
  BlockCycle,          // the last block leads back to the first; the block count claims more
  CapacityBelowSlots,  // capacity one below the slots the blocks hold
  HugeCapacity,        // capacity 0xFFFFFFFF
  HugeBlockCount,      // block count 0x7FFFFFFF
};

struct Entry {
  std::string name;  // at most 64 characters are stored (64: no terminator)
  uint32_t key = 0;
  std::vector<uint8_t> data;
  Form form = Form::Plain;
  ChunkRaw chunkRaw = ChunkRaw::Auto;
  std::vector<Ref> refs;
  uint32_t extraWord = 0;
  uint16_t extraHalf = 0;
  // Link entries: where the data goes and how it is stored there.
  std::string branch = "$hd$";
  std::string extension;
  Form linkedForm = Form::Plain;
  // When not empty, the link path stored instead of the composed one.
  std::string linkText;
  // 0: placed by the writer; otherwise the exact position of the stored
  // file (positions past 4 GiB make a sparse file).
  uint64_t position = 0;
  EntryFault fault = EntryFault::None;
};

struct Layout {
  // Slot counts of the file-table blocks; empty: one block holding every
  // entry and empty slot.
  std::vector<uint32_t> blockSlots;
  // Slot indices left empty (absent position); entries fill the others in
  // order.
  std::vector<uint32_t> emptySlots;
  // The header's entry count; -1: the capacity (the sum of the slots).
  int64_t entryCount = -1;
  uint32_t secondBlockCount = 0;
  uint32_t configKey = 0;
  // Position of the first stored file; 0: right after the header. Above
  // 4 GiB the file is sparse.
  uint64_t dataBase = 0;
  FileFault fault = FileFault::None;
};

// The link path of a key.
std::string LinkPath(uint32_t key, const std::string& branch, const std::string& extension);
// The shadow bigfile serving a branch and extension of a main bigfile.
std::string ShadowPath(const std::string& mainPath, const std::string& branch, const std::string& extension);

class Writer {
 public:
  // Adds an entry. Refuses (false, with a reason) a key already used or an
  // entry that cannot be stored.
  bool Add(Entry entry, std::string* error = nullptr);
  // Adds a plain entry holding the configuration text and records its key
  // in the header.
  bool AddConfig(const std::string& name, uint32_t key, const std::string& text, std::string* error = nullptr);

  Layout& layout() { return m_Layout; }
  const std::vector<Entry>& entries() const { return m_Entries; }

  // Writes the bigfile and the shadow bigfiles its link entries need.
  bool Write(const std::string& path, std::string* error = nullptr) const;

 private:
  Layout m_Layout;
  std::vector<Entry> m_Entries;
  std::unordered_set<uint32_t> m_Keys;
};

// Adds the entries a manifest names, one a line:
//   <key> <file> [plain|lzo|chunked] [config] [ref=KEY:KIND ...]
// key in hexadecimal ("0x" optional), file relative to the folder (its name
// becomes the entry's name), the data form (plain by default), and "config"
// for the configuration text entry; each ref= adds a reference (hexadecimal
// key, decimal kind) in the order given. Empty lines and lines starting with '#'
// are skipped. False with a reason ("<manifest>:<line>: ...") on the first
// bad line or unreadable file.
bool AddManifest(Writer& writer, const std::string& folder, const std::string& manifest, std::string* error);

// LZO1X compression of one block (lzo1x_1).
std::vector<uint8_t> LzoCompress(const uint8_t* data, size_t n);

// What the command line lists of a bigfile.
struct ListedEntry {
  uint32_t slot = 0;
  std::string name;
  uint32_t key = 0;
  uint64_t position = 0;
  uint32_t storedSize = 0;
  uint32_t realSize = 0;
  uint32_t refSize = 0;
  uint32_t flags = 0;
};
// Reads a bigfile's table and the file header of every used slot.
bool List(const std::string& path, std::vector<ListedEntry>* out, uint32_t* configKey, std::string* error);

}  // namespace bfw
