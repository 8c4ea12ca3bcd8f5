// Save-slot files, for fixtures: one slot a file ("slt_<slot>_<structure>.sav")
// or every slot of a structure in one merged file ("slt_xx_<structure>.sav").
//
// Slot header, 192 bytes, little-endian:
//   0    u16   magic 103
//   2    2     not interpreted
//   4    u32   in use (1: the slot holds a save)
//   8    48    not interpreted
//   56   128   name: 64 16-bit characters, zero-terminated
//   184  u32   size of the variable data
//   188  u32   ignored in files (written 0)
// Then, when the structure has user data, the 8224-byte user block (a 12-byte
// record header and at most 8212 bytes of user data), then the variable data:
// records {u32 owner, u32 id, u32 size, size bytes}.
// A merged file holds slot s at s * (structure size + 192).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rec {

constexpr uint32_t kSlotHeaderSize = 192;
constexpr uint32_t kSlotUserBlockSize = 8224;
constexpr uint32_t kSlotUserRecordHeader = 12;
constexpr uint16_t kSlotMagic = 103;

struct SlotRecord {
  uint32_t owner = 0;
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

struct Slot {
  uint16_t magic = kSlotMagic;
  uint16_t notInterpreted = 0;  // bytes 2 and 3
  uint32_t inUse = 1;
  std::u16string name;          // at most 63 characters are stored with a terminator...
  bool fullName = false;        // ...or 64 without one
  // The variable-data size written in the header; -1: the records' size.
  int64_t varSize = -1;
  bool userBlock = false;
  std::vector<uint8_t> userData;  // at most 8212 bytes
  std::vector<SlotRecord> records;
};

// The variable data of records.
std::vector<uint8_t> SlotRecords(const std::vector<SlotRecord>& records);
std::vector<uint8_t> SlotHeader(const Slot& slot);
// Header, user block (when the slot has one) and variable data.
std::vector<uint8_t> SlotFile(const Slot& slot);
// Every slot at s * (structureSize + 192); the file ends after the last slot.
std::vector<uint8_t> MergedSlotFile(const std::vector<Slot>& slots, uint32_t structureSize);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace rec
