/*
 * Runs a world entry through the shared entry driver, recording in the callback what was loaded,
 * and writes the seed entries that fuzzing starts from. An entry that never reaches the callback
 * leaves both Outcome flags false.
 */
#include "fuzz/world_fuzz_driver.h"

#include "fuzz/entry_fuzz_driver.h"
#include "world/wor_world.h"
#include "world/world_writers.h"

namespace worldfuzz {

Outcome ExerciseWorldEntry(const uint8_t* data, size_t size, const std::string& folder) {
  Outcome outcome;
  entryfuzz::LoadEntryIn(folder, kWorldKey, data, size, WOR::p_Callback_LoadWorld, [&outcome](void* loaded) {
    WOR* world = static_cast<WOR*>(loaded);
    outcome.loaded = true;
    outcome.sectorised = world->mpst_Secto != nullptr || world->mpst_Portals != nullptr;
    world->Destroy(0);
  });
  return outcome;
}

std::vector<std::vector<uint8_t>> SeedInputs() {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint32_t header = 0; header <= 3; ++header) {
    for (uint32_t secto = 1; secto <= 13; ++secto) {
      wtool::WorldValues v;
      // Headers 0 to 2 are written with the magic and that version; 3 stands for a world without
      // the magic.
      v.magic = header < 3;
      v.version = header < 3 ? header : 0;
      v.sectorisation.version = secto;
      wtool::SectorValues sector;
      sector.number = 1;
      sector.name = "s";
      sector.visible = {2};
      wtool::PortalValues portal;
      portal.name = "p";
      portal.sectorA = 1;
      portal.sectorB = 2;
      // The portal's place depends on the block version: 6 to 11 keep it in the sector, 12 and 13
      // in the block itself, and 1 to 5 get none.
      if (secto >= 6 && secto < 12) sector.portals = {portal};
      if (secto >= 12) v.sectorisation.portals = {portal};
      v.sectorisation.sectors = {sector};
      rec::Writer w;
      wtool::WriteWorld(w, v);
      seeds.push_back(w.take());
    }
  }
  for (uint32_t legacy : {0u, 9u}) {
    wtool::WorldValues v;
    v.renderParamsMain = 0;
    v.legacyVersion = legacy;
    rec::Writer w;
    wtool::WriteWorld(w, v);
    seeds.push_back(w.take());
  }
  return seeds;
}

}  // namespace worldfuzz
