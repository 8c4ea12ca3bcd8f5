// Object, world, sectorisation and world-collection records, for fixtures and
// the demo: the stored forms the engine's object and world loaders read,
// written from the field tables of those formats (not from the loaders).
//
// Object entry (versions 0 to 9; modes as noted, 2 otherwise):
//   u32 version; u32 0; u32 control; u32 custom bits; u32 0 (mode 3);
//   u8 0 (mode 3); V >= 6: u8 visual, else u32 0; V >= 7: u8 sector mask;
//   V >= 8: u8 n, n u16 exceptions; V >= 9: u16 script-list mask;
//   2 u32 0 (mode 1); V >= 1: u32 0 (mode 1); u8 apply rank; u8 apply-always
//   rank; u8 spare; u8 blend; V >= 3: 2 u32 0 (mode 1); V >= 4: f32 0
//   (mode 1); V >= 2: 8 u16 sectors; 64 zero bytes (mode 3); TrMatrix;
//   hierarchy: u32 0, or u32 1, u32 father key, u32 link flags;
//   u32 modifier count.
//
// World entry: header (nothing or 0xC0DEC0DE, version, 0; without the magic
// the first word is any other value); four views; render parameters; the
// sectorisation block right after them unless the render-parameter reader
// hands back version 0 (a legacy block of legacy version 0); versions 1 and
// 2: u32 n and n skipped records of 28/32 bytes (mode 1); u32 world-modifier
// list key.
//
// Sectorisation block: see WriteSecto.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"
#include "records/view_writer.h"

namespace wtool {

// Reference flag: the loaders skip the entry.
constexpr uint32_t kRefSkipped = 0x10000000;
constexpr uint32_t kWorldMagic = 0xC0DEC0DE;

struct ObjectValues {
  uint32_t version = 9;
  uint32_t control = 0;
  uint32_t customBits = 0;
  uint8_t visual = 3;
  uint8_t sectorMask = 0xFF;
  std::vector<uint16_t> exceptions;
  uint16_t scriptLists = 0;
  uint8_t applyRank = 32;
  uint8_t applyAlwaysRank = 32;
  uint8_t spare = 0;
  uint8_t blend = 0;
  uint16_t sectors[8] = {};
  rec::Vec3 translation = {0, 0, 0};
  bool hierarchy = false;
  uint32_t fatherKey = 0;
  uint32_t linkFlags = 0;
  uint32_t modifierCount = 0;
};

void WriteObject(rec::Writer& w, const ObjectValues& o);

struct PortalValues {
  std::string name;
  uint32_t nameId = 0;  // version 13 only
  uint32_t sectorA = 0;  // stored whole (32 bits)
  uint32_t sectorB = 0;
  uint32_t flags = 0;
  rec::Vec3 corners[4] = {};
};

struct SectorValues {
  uint32_t number = 0;  // versions 12 and 13
  std::string name;
  uint32_t flags = 1;
  uint8_t layer = 0;
  uint8_t type = 0;       // 1 grid, 2 kd-tree
  uint8_t shapeKind = 0;  // 0 box, 1 convex points, 2 oriented box
  float distance = 10.0f;
  float grid[2] = {1.0f, 2.0f};
  uint32_t gridWord = 3;
  float kd = 4.0f;
  std::vector<uint32_t> visible;
  std::vector<uint32_t> linked;
  rec::Vec3 min = {0, 0, 0};
  rec::Vec3 max = {1, 1, 1};
  std::vector<PortalValues> portals;  // versions 6 to 11: the sector's portal list
};

struct SectoValues {
  uint32_t version = 12;
  std::vector<SectorValues> sectors;
  std::vector<PortalValues> portals;  // versions 12 and 13
  // When non-zero, the stored sector (or portal, for 12 and 13) count.
  uint32_t countOverride = 0;
  uint32_t portalCountOverride = 0;
};

// Versions 1 to 13 (and any other number as a version 12 layout).
void WriteSecto(rec::Writer& w, const SectoValues& s);

struct WorldValues {
  bool magic = true;
  uint32_t version = 2;
  uint32_t firstWord = 0x12345678;  // the header word without the magic
  uint32_t viewVersion = 5;
  rec::ViewValues view;  // each of the four views
  // The render-parameter block: main version 1 to 99 as written by
  // rec::WriteRenderParams, 0 or 100 and above a legacy block of
  // `legacyVersion`. A sectorisation block follows unless that is a legacy
  // block of version 0.
  uint32_t renderParamsMain = 9;
  uint32_t legacyVersion = 0;
  SectoValues sectorisation;  // by default version 12 without sectors or portals
  uint32_t skippedRecords = 1;  // versions 1 and 2
  uint32_t modifierListKey = 0;
};

void WriteWorld(rec::Writer& w, const WorldValues& v);

// A bigfile entry of stored data and references {key, flags, kind}.
bfw::Entry MakeEntry(const std::string& name, uint32_t key, std::vector<uint8_t> data,
                     std::vector<bfw::Ref> refs = {});

}  // namespace wtool
