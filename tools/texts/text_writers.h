// Writers of the text module's four stored records, field by field in their
// stored order with their read modes (a writer for a load-stream variant
// leaves out what such a stream does not carry).
//
// Text modifier record (type 8): the common modifier header; version 0: one
//   u32 (discarded); u32 group count G; u32 descriptor count D. The entry's
//   reference table: G group keys, then D descriptor keys.
// Text group: u32 version V; u32 record count N; u16; u16; N records {u32 id,
//   u32 owner key, u32 target key, u8 priority, u8 facial, u8 anim, u8 spare,
//   64 bytes (mode 3), 4 u32 (mode 3), 20 strings {u32 length, bytes} (mode
//   3), V >= 3: 2 u32 + 64 bytes (mode 3), V >= 4: u32 (mode 1), V >= 5: u32
//   (mode 1)}. Reference table: the language table {text-list key, flags,
//   language index}.
// Text list: u32 V; u32 N; N entries {u32 id, u32 pool offset (-1 none),
//   V >= 2: f32 delay, V >= 3: u32 sound kind, u32 sound key (-1 none), u32
//   track-list key, u32 track-list key, 2 u32 (mode 3)}; u32 pool length P;
//   the pool: V >= 4 P u16, else P bytes.
// Dialogue descriptor: u32 V; u32 item count; u32 group count G; the items
//   (see WriteDialogItem); V 2 or 3: u32; G u32 group keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"
#include "scriptasm/trigger_writer.h"

namespace txttool {

inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr uint32_t kLangUnused = 0x10000000;

// ---- Text modifier record.
struct TxtRecordValues {
  uint32_t control = 0xF;
  uint16_t version = 1;
  std::vector<uint32_t> groups;
  std::vector<uint32_t> descriptors;
  // When set, the stored counts instead of the table sizes.
  std::optional<uint32_t> groupCount, descriptorCount;
};
class TxtRecordWriter {
 public:
  static void Write(rec::Writer& w, const TxtRecordValues& v);
  static std::vector<uint8_t> Bytes(const TxtRecordValues& v, uint32_t variant = 0);
  static std::vector<bfw::Ref> Refs(const TxtRecordValues& v);
};

// ---- Text group.
struct TextRecordValues {
  uint32_t id = 0;
  uint32_t owner = 0;
  uint32_t target = 0;
  uint8_t priority = 0, facial = 0, anim = 0, spare = 0;
  std::vector<std::string> strings;  // up to 20; the rest are empty
};
struct LangEntry {
  uint32_t key = 0;
  uint32_t flags = 0;
  uint32_t language = 0;
};
struct TextGroupValues {
  uint32_t version = 5;
  uint16_t word0 = 0, word1 = 0;
  std::vector<TextRecordValues> records;
  std::vector<LangEntry> languages;
  std::optional<uint32_t> countOverride;
};
class TextGroupWriter {
 public:
  static void Write(rec::Writer& w, const TextGroupValues& v);
  static std::vector<uint8_t> Bytes(const TextGroupValues& v, uint32_t variant = 0);
  static std::vector<bfw::Ref> Refs(const TextGroupValues& v);
};

// ---- Text list.
struct TextLineValues {
  uint32_t id = 0;
  uint32_t offset = kNone;
  float delay = 0.0f;
  uint32_t soundKind = 2;
  uint32_t soundKey = kNone;
  uint32_t tracks1 = 0, tracks2 = 0;
};
struct TextListValues {
  uint32_t version = 4;
  std::vector<TextLineValues> lines;
  // The pool: 16-bit characters from version 4, bytes before (each value's
  // low byte).
  std::vector<uint16_t> pool;
  std::optional<uint32_t> countOverride, poolLengthOverride;
};
class TextListWriter {
 public:
  static void Write(rec::Writer& w, const TextListValues& v);
  static std::vector<uint8_t> Bytes(const TextListValues& v, uint32_t variant = 0);
  // Appends a zero-terminated text to the pool; its offset.
  static uint32_t AddText(TextListValues& v, const std::u16string& text);
};

// ---- Dialogue descriptor.
struct DialogItemValues {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint8_t category = 0;
  std::vector<uint32_t> enable, disable, links, variants;  // variants: version >= 6
  uint32_t referencedId = 0;  // version >= 6 with flag 0x2000
  float delay = 0.0f;
  uint32_t texts[4][2] = {};  // {group key, text id}
  uint32_t forbidding = kNone, required = kNone;
  std::vector<uint32_t> resetFlags, setFlags;  // 1 before version 5, else 8 (padded with -1)
  uint32_t spare = 0;
  uint8_t presence = 3;  // version >= 8
  scrasm::TriggerValues condition, action;
  uint16_t user0 = 0, user1 = 0;
};
struct DialogueValues {
  uint32_t version = 8;
  std::vector<DialogItemValues> items;
  std::vector<uint32_t> groups;
  std::optional<uint32_t> itemCountOverride, groupCountOverride;
};
class DialogueWriter {
 public:
  static void Write(rec::Writer& w, const DialogueValues& v);
  static std::vector<uint8_t> Bytes(const DialogueValues& v, uint32_t variant = 0);
  static void WriteItem(rec::Writer& w, const DialogItemValues& item, uint32_t version);
};

}  // namespace txttool
