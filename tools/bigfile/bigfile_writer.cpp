/*
 * Builds bigfiles from entries in memory, reads back their file table, and fills a writer from a
 * text manifest. Entries gather in a Writer through Add, which keeps keys unique; Write then
 * encodes each one and lays out the stored files, the file-table blocks and, last, the header that
 * points to the first block. Link entries store only a path, and their data goes to separate
 * shadow bigfiles written by the same method. The fault values bend single fields on purpose, to
 * produce damaged files. List follows the block chain the way Write laid it down.
 */
#include "bigfile/bigfile_writer.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace bfw {
namespace {

constexpr uint32_t kMagic = 0x00454241;
constexpr uint32_t kHeaderSize = 5336;
constexpr uint32_t kBlockHeaderSize = 12;
// Of an entry's 200 bytes, Write fills the name at 0, a word at 88, the key at 100, the position
// at 104 and a half word at 112; the rest stay zero.
constexpr uint32_t kEntrySize = 200;
constexpr uint32_t kFileHeaderSize = 32;
// The most source bytes one chunk covers. Only the last chunk of an entry may be shorter.
constexpr uint32_t kChunk = 262140;
constexpr uint32_t kLinkLimit = 1024;
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kFlagLink = 1;
constexpr uint32_t kFlagChunked = 4;

// Stores the low byte first whatever the host's byte order, so 0x00454241 becomes 41 42 45 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// A 64-bit position: high word first.
void PutPos(uint8_t* p, uint64_t v) {
  // Each half is still low byte first: position 0x100000002 is stored as 01 00 00 00 02 00 00 00.
  Put32(p, static_cast<uint32_t>(v >> 32));
  Put32(p + 4, static_cast<uint32_t>(v));
}
// Marks both an unused table slot and the end of the block chain.
void PutAbsent(uint8_t* p) {
  Put32(p, kAbsent);
  Put32(p + 4, kAbsent);
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t GetPos(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) << 32 | Get32(p + 4); }

// Accepts a null error and returns false in every case, so a caller can report and leave in one
// statement.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A stored file: its 32-byte header and what follows it.
struct Stored {
  uint32_t stored = 0;
  uint32_t real = 0;
  uint32_t refSize = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> body;  // data, then references

  // The last 16 bytes of the header stay zero. The body is copied as it stands, so the size fields
  // must already agree with it, except where a fault wants otherwise.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(kFileHeaderSize, 0);
    Put32(&out[0], stored);
    Put32(&out[4], real);
    Put32(&out[8], refSize);
    Put32(&out[12], flags);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

// Fills the body with a chunk count, one size word per chunk, then the chunks back to back. A size
// word of 0 marks a chunk kept raw, whose length follows from the real size. Empty data gives a
// count of 0 and a body of four bytes.
void EncodeChunked(const Entry& e, Stored* s) {
  const size_t n = e.data.size();
  // Rounds up: 600000 bytes make 3 chunks, two of 262140 and a last one of 75720.
  const uint32_t count = static_cast<uint32_t>((n + kChunk - 1) / kChunk);
  std::vector<uint32_t> sizes(count, 0);
  std::vector<uint8_t> chunks;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* chunk = e.data.data() + static_cast<size_t>(i) * kChunk;
    const size_t length = std::min<size_t>(kChunk, n - static_cast<size_t>(i) * kChunk);
    bool raw = e.chunkRaw == ChunkRaw::AllRaw || (e.chunkRaw == ChunkRaw::LastRaw && i + 1 == count);
    if (!raw) {
      std::vector<uint8_t> packed = LzoCompress(chunk, length);
      // A chunk that does not shrink is kept raw, and its size word stays 0.
      if (packed.size() < length) {
        sizes[i] = static_cast<uint32_t>(packed.size());
        chunks.insert(chunks.end(), packed.begin(), packed.end());
      } else {
        raw = true;
      }
    }
    if (raw) chunks.insert(chunks.end(), chunk, chunk + length);
  }
  uint32_t writtenCount = count;
  // Only the stored count changes; the size table keeps its true length.
  if (e.fault == EntryFault::ChunkCountTooLarge) writtenCount = 0x10000000u;
  // The first chunk's size is made 100 more than the whole body, so it runs past the data wherever
  // it starts.
  if (e.fault == EntryFault::ChunkSizePastData && count > 0)
    sizes[0] = static_cast<uint32_t>(4 + 4 * count + chunks.size() + 100);
  s->body.resize(4 + 4 * static_cast<size_t>(count));
  Put32(&s->body[0], writtenCount);
  for (uint32_t i = 0; i < count; ++i) Put32(&s->body[4 + 4 * i], sizes[i]);
  s->body.insert(s->body.end(), chunks.begin(), chunks.end());
  s->flags = kFlagChunked;
  s->stored = static_cast<uint32_t>(s->body.size());
  s->real = static_cast<uint32_t>(n);
}

// Expects a fresh Stored, since the plain and LZO forms leave its flags untouched. The form sets
// the data and sizes first, then the size faults are applied, and the references are appended
// last, so the stored size never counts them.
bool Encode(const Entry& e, Stored* s, std::string* error) {
  const uint32_t n = static_cast<uint32_t>(e.data.size());
  switch (e.form) {
    case Form::Plain:
      s->body = e.data;
      s->stored = s->real = n;
      break;
    case Form::Lzo: {
      std::vector<uint8_t> packed = LzoCompress(e.data.data(), e.data.size());
      // Stored below real is the only mark of compression: data that does
      // not shrink is stored plain.
      s->body = packed.size() < e.data.size() ? std::move(packed) : e.data;
      s->stored = static_cast<uint32_t>(s->body.size());
      s->real = n;
      // Body and stored size shrink together, so the header still matches the bytes present and
      // only the LZO stream is cut short.
      if (e.fault == EntryFault::LzoTruncated && s->stored > 8) {
        s->body.resize(s->stored - 8);
        s->stored -= 8;
      }
      break;
    }
    case Form::Chunked:
      EncodeChunked(e, s);
      break;
    case Form::Link: {
      s->flags = kFlagLink;
      // The real size is that of the linked data, while the stored size is that of the compressed
      // path.
      s->real = n;
      if (e.fault == EntryFault::LinkPathTooLong) {
        // 1100 bytes is past the 1024 limit that the normal branch enforces, and the text is left
        // uncompressed.
        s->body.assign(1100, 'a');
      } else {
        std::string path = e.linkText.empty() ? LinkPath(e.key, e.branch, e.extension) : e.linkText;
        // The terminating zero is compressed with the path, hence the extra byte.
        s->body = LzoCompress(reinterpret_cast<const uint8_t*>(path.c_str()), path.size() + 1);
        if (s->body.size() >= kLinkLimit) return Fail(error, "link path of " + e.name + " is too long");
      }
      s->stored = static_cast<uint32_t>(s->body.size());
      if (e.fault == EntryFault::LinkedSizeMismatch) s->real = n + 1;
      break;
    }
  }
  if (e.fault == EntryFault::LzoWrongLength) s->real += 1;
  if (e.fault == EntryFault::RealSizeHuge) s->real = 0xFFFFFFFFu;
  // Plain data of 50 bytes then claims a real size of 49. The guard keeps a real size of 0 from
  // wrapping to the largest value.
  if (e.fault == EntryFault::PlainLargerThanReal && s->real > 0) s->real -= 1;
  s->refSize = static_cast<uint32_t>(12 * e.refs.size());
  for (const Ref& r : e.refs) {
    uint8_t rec[12];
    Put32(rec, r.key);
    Put32(rec + 4, r.second);
    Put32(rec + 8, r.kind);
    s->body.insert(s->body.end(), rec, rec + 12);
  }
  // The five filler bytes are really written, so the size matches the file but no longer divides
  // by 12: two references give 29.
  if (e.fault == EntryFault::RefSizeNotMultiple) {
    s->refSize += 5;
    s->body.insert(s->body.end(), 5, 0xEE);
  }
  return true;
}

// Writes at positions of a file; remembers the first failure.
class Output {
 public:
  explicit Output(const std::string& path) : m_Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (m_Fd < 0) m_Error = "cannot create " + path + ": " + std::strerror(errno);
  }
  ~Output() {
    if (m_Fd >= 0) ::close(m_Fd);
  }
  // Writes may come in any order and may leave gaps, which is how the header can be written last.
  // The loop continues after a partial write. Once an error is recorded, further calls do nothing,
  // so Write checks for it just once, at the end.
  void At(uint64_t position, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (m_Error.empty() && n > 0) {
      const ssize_t done = ::pwrite(m_Fd, p, n, static_cast<off_t>(position));
      if (done <= 0) {
        m_Error = std::string("write failed: ") + std::strerror(errno);
        return;
      }
      p += done;
      n -= static_cast<size_t>(done);
      position += static_cast<uint64_t>(done);
    }
  }
  void Truncate(uint64_t size) {
    if (m_Error.empty() && ::ftruncate(m_Fd, static_cast<off_t>(size)) != 0)
      m_Error = std::string("truncate failed: ") + std::strerror(errno);
  }
  const std::string& Error() const { return m_Error; }

 private:
  int m_Fd;
  std::string m_Error;
};

}  // namespace

// Returns the compressed bytes, which can be longer than the input when the data does not pack
// well. Callers that want the smaller form must compare sizes themselves.
std::vector<uint8_t> LzoCompress(const uint8_t* data, size_t n) {
  static const bool sb_Ready = lzo_init() == LZO_E_OK;
  // LZO1X can expand data that does not compress; n / 16 + 64 + 3 is the usual allowance for its
  // worst case.
  std::vector<uint8_t> out(n + n / 16 + 64 + 3);
  if (!sb_Ready) return out;
  // One work buffer per thread avoids an allocation per chunk and keeps parallel calls apart.
  thread_local std::vector<uint8_t> t_Work(LZO1X_1_MEM_COMPRESS);
  lzo_uint length = out.size();
  lzo1x_1_compress(data, n, out.data(), &length, t_Work.data());
  out.resize(length);
  return out;
}

std::string LinkPath(uint32_t key, const std::string& branch, const std::string& extension) {
  char text[64];
  // The folders are the key's top and bottom bytes: key 0x12345678 gives
  // <$shadow$>/12/78/12345678. and then the branch and extension.
  std::snprintf(text, sizeof(text), "<$shadow$>/%02x/%02x/%08x.", key >> 24, key & 0xFF, key);
  return text + branch + "." + extension;
}

std::string ShadowPath(const std::string& mainPath, const std::string& branch, const std::string& extension) {
  const size_t slash = mainPath.find_last_of("/\\");
  const size_t dot = mainPath.rfind('.');
  // A dot counts only after the last slash, so "a.b/demo" keeps its full name while "out/demo.bf"
  // loses ".bf" before the branch and extension are added.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? mainPath.substr(0, dot) : mainPath) + "." + branch + "." + extension + ".bf";
}

// Refuses an entry before anything is changed, so the writer stays usable after a failure. Entries
// keep the order they were added in, which is also their order in the data and the file table.
bool Writer::Add(Entry entry, std::string* error) {
  if (m_Keys.count(entry.key)) {
    char text[64];
    std::snprintf(text, sizeof(text), "key %08x is used twice", entry.key);
    return Fail(error, text);
  }
  // Sizes are stored in 32 bits, and this bound also leaves room for the faults that add 1 to the
  // real size.
  if (entry.data.size() >= 0xFFFFFFFFull) return Fail(error, "entry " + entry.name + " is too large");
  // Shadow writers therefore never hold links, which ends the recursion in Write after one level.
  if (entry.form == Form::Link && entry.linkedForm == Form::Link)
    return Fail(error, "the data of link entry " + entry.name + " cannot be a link again");
  m_Keys.insert(entry.key);
  m_Entries.push_back(std::move(entry));
  return true;
}

bool Writer::AddConfig(const std::string& name, uint32_t key, const std::string& text, std::string* error) {
  Entry e;
  e.name = name;
  e.key = key;
  e.data.assign(text.begin(), text.end());
  if (!Add(std::move(e), error)) return false;
  // Set only once the entry is accepted, so a refused one cannot become the configuration entry.
  m_Layout.configKey = key;
  return true;
}

// Works in one pass over the entries, noting each position as it goes, because the table after the
// data needs those positions and the header needs the table's. Shadow files are written before the
// main file is opened.
bool Writer::Write(const std::string& path, std::string* error) const {
  // Shadow bigfiles first: one per branch and extension of the links.
  std::map<std::pair<std::string, std::string>, Writer> shadows;
  for (const Entry& e : m_Entries) {
    if (e.form != Form::Link || e.fault == EntryFault::LinkPathTooLong) continue;
    // The shadow copy keeps the key, name, data and references, but takes the linked form and
    // drops the fault and the fixed position, which concern the main file.
    Entry linked = e;
    linked.form = e.linkedForm;
    linked.fault = EntryFault::None;
    linked.position = 0;
    if (!shadows[{e.branch, e.extension}].Add(std::move(linked), error)) return false;
  }
  for (const auto& [which, shadow] : shadows)
    if (!shadow.Write(ShadowPath(path, which.first, which.second), error)) return false;

  const Layout& L = m_Layout;
  const std::set<uint32_t> empty(L.emptySlots.begin(), L.emptySlots.end());
  std::vector<uint32_t> blocks = L.blockSlots;
  const uint64_t needed = m_Entries.size() + empty.size();
  // Without a given layout, one block holds exactly the entries and the empty slots. It exists
  // even with no entries, so the header has a block to point at.
  if (blocks.empty()) blocks.push_back(static_cast<uint32_t>(needed));
  uint64_t capacity = 0;
  for (uint32_t b : blocks) capacity += b;
  // Spare capacity is fine, as leftover slots are marked absent; too little would drop entries
  // from the table.
  if (capacity < needed) return Fail(error, "the file-table blocks hold fewer slots than the entries need");

  // Stored files, in order, from the data base on.
  Output out(path);
  uint64_t cursor = L.dataBase ? L.dataBase : kHeaderSize;
  uint64_t end = cursor;
  std::vector<uint64_t> positions;
  for (const Entry& e : m_Entries) {
    Stored s;
    if (!Encode(e, &s, error)) return false;
    const std::vector<uint8_t> bytes = s.Bytes();
    const uint64_t at = e.position ? e.position : cursor;
    out.At(at, bytes.data(), bytes.size());
    positions.push_back(at);
    end = std::max(end, at + bytes.size());
    if (!e.position) cursor = at + bytes.size();
    // An entry with a fixed position may lie far ahead, so the next unplaced entry goes after the
    // furthest byte written so far. After 100 bytes placed at 9000, it starts at 9100.
    cursor = std::max(cursor, end);
  }

  // File-table blocks after the data, each leading to the next.
  std::vector<uint64_t> blockAt;
  // The positions of the blocks are settled before any is written, since each stores where the
  // next one starts. A block of 2 slots takes 12 + 2 * 200 = 412 bytes.
  for (uint32_t b : blocks) {
    blockAt.push_back(end);
    end += kBlockHeaderSize + static_cast<uint64_t>(b) * kEntrySize;
  }
  size_t entryIndex = 0;
  uint32_t slot = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::vector<uint8_t> block(kBlockHeaderSize + static_cast<size_t>(blocks[b]) * kEntrySize, 0);
    Put32(&block[0], blocks[b]);
    if (b + 1 < blocks.size())
      PutPos(&block[4], blockAt[b + 1]);
    else if (L.fault == FileFault::BlockCycle)
      PutPos(&block[4], blockAt[0]);
    else
      PutAbsent(&block[4]);
    // The slot number runs on across blocks, so the empty slots are numbered over the whole table.
    for (uint32_t i = 0; i < blocks[b]; ++i, ++slot) {
      uint8_t* p = &block[kBlockHeaderSize + static_cast<size_t>(i) * kEntrySize];
      // An empty slot does not use up an entry: with slot 1 empty, two entries land in slots 0 and
      // 2.
      if (empty.count(slot) || entryIndex >= m_Entries.size()) {
        PutAbsent(p + 104);
        continue;
      }
      const Entry& e = m_Entries[entryIndex];
      // Longer names are cut at 64 bytes, and a name of exactly 64 has no terminating zero, which
      // is why List bounds its search.
      std::memcpy(p, e.name.data(), std::min<size_t>(e.name.size(), 64));
      Put32(p + 88, e.extraWord);
      Put32(p + 100, e.key);
      // This position, 2 to the 40th, is not the absent mark, so the slot still counts as used.
      PutPos(p + 104, e.fault == EntryFault::PositionPastEnd ? (1ull << 40) : positions[entryIndex]);
      Put16(p + 112, e.extraHalf);
      ++entryIndex;
    }
    out.At(blockAt[b], block.data(), block.size());
  }

  std::vector<uint8_t> header(kHeaderSize, 0);
  Put32(&header[0x00], L.fault == FileFault::WrongMagic ? 0x00454242u : kMagic);
  uint32_t blockCount = static_cast<uint32_t>(blocks.size());
  // The raised count makes a reader that trusts it follow the last block back to the first.
  if (L.fault == FileFault::BlockCycle) blockCount += 5;
  if (L.fault == FileFault::HugeBlockCount) blockCount = 0x7FFFFFFF;
  Put32(&header[0x0C], blockCount);
  Put32(&header[0x10], L.secondBlockCount);
  PutPos(&header[0x14], blockAt[0]);
  uint32_t headerCapacity = static_cast<uint32_t>(capacity);
  if (L.fault == FileFault::CapacityBelowSlots) headerCapacity -= 1;
  if (L.fault == FileFault::HugeCapacity) headerCapacity = 0xFFFFFFFFu;
  Put32(&header[0x24], headerCapacity);
  // A negative entry count means the full capacity. List stops at this number of slots, so it has
  // to cover empty slots as well as entries.
  Put32(&header[0x2C], L.entryCount < 0 ? static_cast<uint32_t>(capacity) : static_cast<uint32_t>(L.entryCount));
  Put32(&header[0x44], L.configKey);
  out.At(0, header.data(), header.size());

  if (L.fault == FileFault::TruncatedHeader) out.Truncate(100);
  // Cuts the file in the middle of the last slot, as the table blocks are the last thing in it.
  if (L.fault == FileFault::FatPastEnd) out.Truncate(end - kEntrySize / 2);
  if (!out.Error().empty()) return Fail(error, out.Error());
  return true;
}

// Entries found before a failure stay in the output, so a caller can still show them when the
// result is false.
bool List(const std::string& path, std::vector<ListedEntry>* out, uint32_t* configKey, std::string* error) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  // A short read counts as a failure, so no buffer is used half filled.
  auto read = [fd](uint64_t at, void* buffer, size_t n) {
    return ::pread(fd, buffer, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  uint8_t header[kHeaderSize];
  bool ok = read(0, header, sizeof(header)) && Get32(header) == kMagic;
  if (!ok) {
    ::close(fd);
    return Fail(error, path + " is not a bigfile");
  }
  if (configKey) *configKey = Get32(header + 0x44);
  const uint32_t blockCount = Get32(header + 0x0C);
  const uint32_t entryCount = Get32(header + 0x2C);
  uint64_t position = GetPos(header + 0x14);
  uint32_t slot = 0;
  std::set<uint64_t> seen;
  for (uint32_t b = 0; b < blockCount && ok && slot < entryCount; ++b) {
    uint8_t blockHeader[kBlockHeaderSize];
    // A block position met twice means the chain loops, and it is reported like a block that
    // cannot be read. Without this a large block count could keep the walk going round.
    if (!seen.insert(position).second || !read(position, blockHeader, sizeof(blockHeader))) {
      ok = Fail(error, "file-table block " + std::to_string(b) + " cannot be read");
      break;
    }
    const uint32_t slots = Get32(blockHeader);
    for (uint32_t i = 0; i < slots && slot < entryCount; ++i, ++slot) {
      uint8_t e[kEntrySize];
      if (!read(position + kBlockHeaderSize + static_cast<uint64_t>(i) * kEntrySize, e, sizeof(e))) {
        ok = Fail(error, "file-table entry " + std::to_string(slot) + " cannot be read");
        break;
      }
      // Testing the high word is enough, because it comes first and an absent position has all
      // bits set in it.
      if (Get32(e + 104) == kAbsent) continue;
      ListedEntry l;
      l.slot = slot;
      l.name.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 64));
      l.key = Get32(e + 100);
      l.position = GetPos(e + 104);
      uint8_t fh[kFileHeaderSize];
      // A file header that cannot be read is not an error here: the entry is still listed, without
      // sizes taken from the file.
      if (read(l.position, fh, sizeof(fh))) {
        l.storedSize = Get32(fh);
        l.realSize = Get32(fh + 4);
        l.refSize = Get32(fh + 8);
        l.flags = Get32(fh + 12);
      }
      out->push_back(l);
    }
    position = GetPos(blockHeader + 4);
  }
  ::close(fd);
  return ok;
}

}  // namespace bfw

namespace bfw {

namespace {

bool b_ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Reads the manifest line by line and stops at the first bad one; entries from earlier lines stay
// in the writer. Messages carry the manifest's name and the line number, where skipped lines count
// too.
bool AddManifest(Writer& writer, const std::string& folder, const std::string& manifest, std::string* error) {
  auto fail = [&](int number, const std::string& why) {
    if (error != nullptr) *error = manifest + (number > 0 ? ":" + std::to_string(number) : std::string()) + ": " + why;
    return false;
  };
  std::ifstream list(manifest);
  if (!list) return fail(0, "cannot be read");
  std::string line;
  for (int number = 1; std::getline(list, line); ++number) {
    std::istringstream words(line);
    std::string keyText, file, word;
    if (!(words >> keyText) || keyText[0] == '#') continue;
    if (!(words >> file)) return fail(number, "no file named");
    char* end = nullptr;
    const unsigned long key = std::strtoul(keyText.c_str(), &end, 16);
    // The whole word must be hexadecimal and fit 32 bits, which matters where unsigned long is
    // wider. Key 0 is refused.
    if (*end || key == 0 || key > 0xFFFFFFFFul) return fail(number, "bad key " + keyText);
    Entry entry;
    entry.key = static_cast<uint32_t>(key);
    // With no slash the search gives npos, and adding 1 wraps to 0, so the full name is kept.
    entry.name = file.substr(file.find_last_of('/') + 1);
    bool config = false;
    while (words >> word) {
      if (word == "plain") {
        entry.form = Form::Plain;
      } else if (word == "lzo") {
        entry.form = Form::Lzo;
      } else if (word == "chunked") {
        entry.form = Form::Chunked;
      } else if (word == "config") {
        config = true;
      } else if (word.rfind("ref=", 0) == 0) {
        // ref=KEY:KIND (hexadecimal key, decimal kind): a reference of the entry.
        Ref ref;
        char* after = nullptr;
        // Parsing starts after "ref=" and must stop at the colon: "ref=1A:3" gives key 0x1A and
        // kind 3.
        const unsigned long refKey = std::strtoul(word.c_str() + 4, &after, 16);
        if (*after != ':' || refKey == 0 || refKey > 0xFFFFFFFFul) return fail(number, "bad reference " + word);
        const unsigned long kind = std::strtoul(after + 1, &after, 10);
        if (*after || kind > 0xFFFFFFFFul) return fail(number, "bad reference " + word);
        ref.key = static_cast<uint32_t>(refKey);
        ref.kind = static_cast<uint32_t>(kind);
        entry.refs.push_back(ref);
      } else {
        return fail(number, "unknown word " + word);
      }
    }
    if (!b_ReadWholeFile(folder + "/" + file, &entry.data)) return fail(number, "cannot read " + folder + "/" + file);
    std::string why;
    if (!writer.Add(std::move(entry), &why)) return fail(number, why);
    // Done after Add, which has taken the entry, so the key comes from the local value. If several
    // lines say config, the last one wins.
    if (config) writer.layout().configKey = static_cast<uint32_t>(key);
  }
  return true;
}

}  // namespace bfw
