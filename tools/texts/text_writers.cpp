/*
 * Writes the text module's records from value structs, and builds the reference tables that belong
 * beside two of them. Each Write appends fields in stored order, with the version choosing which
 * ones exist; Bytes runs it on a fresh writer for the wanted variant. Keys returned by Refs are
 * not part of those bytes, so a caller needs both results from the same values.
 */
#include "texts/text_writers.h"

#include "anim/anim_writers.h"

namespace txttool {

namespace {

// An override replaces only the stored count; the elements written stay the same, so the two can
// disagree.
uint32_t Count(const std::optional<uint32_t>& override, size_t size) {
  return override ? *override : static_cast<uint32_t>(size);
}

template <class Values, class WriteFn>
std::vector<uint8_t> Take(const Values& v, uint32_t variant, WriteFn write) {
  rec::Writer w(variant);
  write(w, v);
  return w.take();
}

}  // namespace

// ---- Text modifier record.

void TxtRecordWriter::Write(rec::Writer& w, const TxtRecordValues& v) {
  animtool::WriteModifierHeader(w, v.control, v.version, 8);
  if (v.version == 0) w.U32(0);
  w.U32(Count(v.groupCount, v.groups.size())).U32(Count(v.descriptorCount, v.descriptors.size()));
}
std::vector<uint8_t> TxtRecordWriter::Bytes(const TxtRecordValues& v, uint32_t variant) {
  return Take(v, variant, &TxtRecordWriter::Write);
}
// The order matters: groups come first, and the two stored counts mark where descriptors begin.
// With 2 groups and 3 descriptors, entries 0 and 1 are groups and 2 to 4 descriptors.
std::vector<bfw::Ref> TxtRecordWriter::Refs(const TxtRecordValues& v) {
  std::vector<bfw::Ref> refs;
  for (uint32_t key : v.groups) refs.push_back({key, 0, 0});
  for (uint32_t key : v.descriptors) refs.push_back({key, 0, 0});
  return refs;
}

// ---- Text group.

void TextGroupWriter::Write(rec::Writer& w, const TextGroupValues& v) {
  w.U32(v.version).U32(Count(v.countOverride, v.records.size())).U16(v.word0).U16(v.word1);
  for (const TextRecordValues& r : v.records) {
    w.U32(r.id).U32(r.owner).U32(r.target).U8(r.priority).U8(r.facial).U8(r.anim).U8(r.spare);
    w.Chars("", 64, rec::kModeNotIn3);
    for (int i = 0; i < 4; ++i) w.U32(0, rec::kModeNotIn3);
    // Exactly 20 strings are stored per record. Missing ones become a zero length, and those past
    // the twentieth are dropped.
    for (size_t s = 0; s < 20; ++s) {
      const std::string text = s < r.strings.size() ? r.strings[s] : std::string();
      w.U32(static_cast<uint32_t>(text.size()), rec::kModeNotIn3).Chars(text, 0, rec::kModeNotIn3);
    }
    if (v.version >= 3) w.U32(0, rec::kModeNotIn3).U32(0, rec::kModeNotIn3).Chars("", 64, rec::kModeNotIn3);
    if (v.version >= 4) w.U32(0, rec::kModeNotIn23);
    if (v.version >= 5) w.U32(0, rec::kModeNotIn23);
  }
}
std::vector<uint8_t> TextGroupWriter::Bytes(const TextGroupValues& v, uint32_t variant) {
  return Take(v, variant, &TextGroupWriter::Write);
}
std::vector<bfw::Ref> TextGroupWriter::Refs(const TextGroupValues& v) {
  std::vector<bfw::Ref> refs;
  for (const LangEntry& e : v.languages) refs.push_back({e.key, e.flags, e.language});
  return refs;
}

// ---- Text list.

void TextListWriter::Write(rec::Writer& w, const TextListValues& v) {
  w.U32(v.version).U32(Count(v.countOverride, v.lines.size()));
  for (const TextLineValues& l : v.lines) {
    w.U32(l.id).U32(l.offset);
    if (v.version >= 2) w.F32(l.delay);
    if (v.version >= 3) w.U32(l.soundKind);
    w.U32(l.soundKey).U32(l.tracks1).U32(l.tracks2).U32(0, rec::kModeNotIn3).U32(0, rec::kModeNotIn3);
  }
  // The length counts characters, not bytes: 5 characters take 10 bytes from version 4 on and 5
  // bytes before.
  w.U32(Count(v.poolLengthOverride, v.pool.size()));
  for (uint16_t c : v.pool) {
    if (v.version >= 4)
      w.U16(c);
    else
      w.U8(static_cast<uint8_t>(c & 0xFF));
  }
}
std::vector<uint8_t> TextListWriter::Bytes(const TextListValues& v, uint32_t variant) {
  return Take(v, variant, &TextListWriter::Write);
}
// The offset counts pool elements and is what a line's offset field refers to. On an empty pool
// "Hi" returns 0 and fills three elements, so the next text returns 3. An empty text still adds
// its terminator.
uint32_t TextListWriter::AddText(TextListValues& v, const std::u16string& text) {
  const uint32_t offset = static_cast<uint32_t>(v.pool.size());
  for (char16_t c : text) v.pool.push_back(static_cast<uint16_t>(c));
  v.pool.push_back(0);
  return offset;
}

// ---- Dialogue descriptor.

void DialogueWriter::WriteItem(rec::Writer& w, const DialogItemValues& item, uint32_t version) {
  w.U32(item.id).U32(item.flags).U8(item.category);
  // The list sizes are stored together ahead of the lists, one byte each, so a list must not
  // exceed 255 entries for its count to hold.
  w.U8(static_cast<uint8_t>(item.enable.size())).U8(static_cast<uint8_t>(item.disable.size()));
  w.U8(static_cast<uint8_t>(item.links.size()));
  if (version >= 6) w.U8(static_cast<uint8_t>(item.variants.size()));
  w.F32(item.delay);
  for (const auto& text : item.texts) w.U32(text[0]).U32(text[1]);
  for (const auto* list : {&item.enable, &item.disable, &item.links})
    for (uint32_t id : *list) w.U32(id);
  if (version >= 6) {
    for (uint32_t id : item.variants) w.U32(id);
    // The flags word written at the start of the item tells whether this id is present, so the two
    // must agree.
    if (item.flags & 0x2000) w.U32(item.referencedId);
  }
  w.Chars("", 64, rec::kModeNotIn3);
  if (version >= 6) w.U32(0, rec::kModeNotIn3).U32(0, rec::kModeNotIn3);
  w.U32(item.forbidding).U32(item.required);
  const size_t flags = version <= 4 ? 1 : 8;
  // The lists have a fixed length and no count. In version 8, setFlags {5} gives 5 and then seven
  // kNone words; entries past the limit are dropped.
  for (const auto* list : {&item.resetFlags, &item.setFlags})
    for (size_t i = 0; i < flags; ++i) w.U32(i < list->size() ? (*list)[i] : kNone);
  w.U32(item.spare);
  // Entry-only bytes (no load stream carries them).
  if (version == 2 || version == 3) {
    const size_t skipped = version == 2 ? 68 : 136;
    if (w.variant() == 0) w.Chars("", skipped);
  }
  // Bit 1 stands for the condition and bit 2 for the action. From version 8 the byte is stored;
  // versions 4 to 7 write both triggers without it, and earlier versions write neither.
  uint8_t presence = 0;
  if (version >= 8) {
    presence = item.presence;
    w.U8(presence);
  } else if (version >= 4) {
    presence = 3;
  }
  if (presence & 1) scrasm::WriteTrigger(w, item.condition);
  if (presence & 2) scrasm::WriteTrigger(w, item.action);
  if (version >= 5) w.U16(item.user0).U16(item.user1);
}

void DialogueWriter::Write(rec::Writer& w, const DialogueValues& v) {
  w.U32(v.version).U32(Count(v.itemCountOverride, v.items.size())).U32(Count(v.groupCountOverride, v.groups.size()));
  for (const DialogItemValues& item : v.items) WriteItem(w, item, v.version);
  // These two versions have one more word between the items and the group keys.
  if (v.version == 2 || v.version == 3) w.U32(0);
  for (uint32_t key : v.groups) w.U32(key);
}
std::vector<uint8_t> DialogueWriter::Bytes(const DialogueValues& v, uint32_t variant) {
  return Take(v, variant, &DialogueWriter::Write);
}

}  // namespace txttool
