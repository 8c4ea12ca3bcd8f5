// Writers of the UI package descriptor entry and of the UI modifier record,
// for fixtures and content tools (the blobs they name come from the package
// writer and tools/uifont). Little-endian, field by field:
//
// Descriptor: u16 version, u32 P, u32 L, [v > 1] char[64] name,
//   P x {u32 row, u32 platform id}, L x {u32 column, u32 language},
//   P x L u32 blob keys (row by row), u32 T + T x {u32 key, char[64] name},
//   then fonts and dependent descriptors alike, [v > 2] alpha textures
//   alike, [v > 3] u32 language dependent.
// UI modifier: the short modifier header (u32 control, u16 version, u16
//   type 48), [version >= 1] u32 n, n x {u32 descriptor key, u32 unused}.
//
// The counts written can be set apart from the lists (negative fixtures:
// more alpha textures than textures, counts past the entry); a name of 64
// characters or more is stored without a terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uidesc {

constexpr uint16_t kVlmEngineType = 48;

struct Dependence {
  uint32_t key = 0;
  std::string name;
};

struct IndexEntry {
  uint32_t index = 0;  // table row or column
  uint32_t id = 0;     // platform id or language index
};

struct DescriptorValues {
  uint16_t version = 4;
  std::string name = "menu.vlb";
  std::vector<IndexEntry> platforms;
  std::vector<IndexEntry> languages;
  std::vector<uint32_t> table;  // row by row; missing cells are written 0
  std::vector<Dependence> textures, fonts, packages, alphaTextures;
  uint32_t languageDependent = 1;
  // Counts written in place of the lists' sizes (the lists are written as
  // they are).
  std::optional<uint32_t> platformCount, languageCount, textureCount, fontCount, packageCount, alphaCount;
};

std::vector<uint8_t> WriteDescriptor(const DescriptorValues& d);

struct VlmValues {
  uint32_t control = 0;
  uint16_t version = 1;
  std::vector<uint32_t> keys;
  uint32_t unused = 0;                 // the second word of each entry
  std::optional<uint32_t> count;       // written in place of keys.size()
};

std::vector<uint8_t> WriteVlmRecord(const VlmValues& v);

}  // namespace uidesc
