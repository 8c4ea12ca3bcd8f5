// Save-slot files (see slot_file_writer.h).

#include "records/slot_file_writer.h"

#include <algorithm>
#include <fstream>

#include "records/record_writer.h"

namespace rec {

// Records follow each other without padding or a count, each taking 12 bytes plus its data. A
// reader finds the next one only through the stored size.
std::vector<uint8_t> SlotRecords(const std::vector<SlotRecord>& records) {
  std::vector<uint8_t> out;
  for (const SlotRecord& r : records) {
    AppendU32(out, r.owner);
    AppendU32(out, r.id);
    AppendU32(out, static_cast<uint32_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

// The fields must add up to kSlotHeaderSize: 2 + 2 + 4 + 48 + 128 + 4 + 4 = 192, since
// MergedSlotFile spaces slots by that constant.
std::vector<uint8_t> SlotHeader(const Slot& slot) {
  Writer w;
  w.U16(slot.magic).U16(slot.notInterpreted).U32(slot.inUse);
  for (int i = 0; i < 48; ++i) w.U8(0);
  // With 63 the last unit stays zero and terminates the name; with 64 a long name fills the field.
  const size_t room = slot.fullName ? 64 : 63;
  for (size_t i = 0; i < 64; ++i) w.U16(i < room && i < slot.name.size() ? slot.name[i] : u'\0');
  // An explicit size, zero included, may disagree with the records that SlotFile appends.
  const uint32_t var =
      slot.varSize >= 0 ? static_cast<uint32_t>(slot.varSize) : static_cast<uint32_t>(SlotRecords(slot.records).size());
  w.U32(var).U32(0);
  return w.take();
}

std::vector<uint8_t> SlotFile(const Slot& slot) {
  std::vector<uint8_t> out = SlotHeader(slot);
  if (slot.userBlock) {
    std::vector<uint8_t> block(kSlotUserBlockSize, 0);
    // User data beyond 8224 - 12 = 8212 bytes is dropped; shorter data leaves zeros after it, and
    // the 12 header bytes stay zero.
    const size_t n = std::min<size_t>(slot.userData.size(), kSlotUserBlockSize - kSlotUserRecordHeader);
    std::copy_n(slot.userData.begin(), n, block.begin() + kSlotUserRecordHeader);
    out.insert(out.end(), block.begin(), block.end());
  }
  const std::vector<uint8_t> var = SlotRecords(slot.records);
  out.insert(out.end(), var.begin(), var.end());
  return out;
}

std::vector<uint8_t> MergedSlotFile(const std::vector<Slot>& slots, uint32_t structureSize) {
  std::vector<uint8_t> out;
  const size_t stride = static_cast<size_t>(structureSize) + kSlotHeaderSize;
  for (size_t s = 0; s < slots.size(); ++s) {
    const std::vector<uint8_t> one = SlotFile(slots[s]);
    const size_t at = s * stride;
    // The buffer only grows, and gaps up to the next slot are zero. With structure size 100, slot
    // 1 starts at 292; a slot longer than that stride has its overlapping bytes replaced by the
    // next one.
    if (out.size() < at + one.size()) out.resize(at + one.size(), 0);
    std::copy(one.begin(), one.end(), out.begin() + at);
  }
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace rec
