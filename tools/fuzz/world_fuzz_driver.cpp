#include "fuzz/world_fuzz_driver.h"

#include <unistd.h>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "bigfile/bigfile_writer.h"
#include "world/wor_world.h"
#include "world/world_writers.h"

namespace worldfuzz {

Outcome ExerciseWorldEntry(const uint8_t* data, size_t size, const std::string& folder) {
  Outcome outcome;
  bfw::Writer writer;
  if (!writer.Add(wtool::MakeEntry("fuzz.wow", kWorldKey, std::vector<uint8_t>(data, data + size)))) return outcome;
  const std::string path = folder + "/world_fuzz.bf";
  if (!writer.Write(path)) return outcome;
  auto* big = new BIG_S_P4;
  if (big->b_Open(path.c_str(), 0, 1) != 0) {
    WOR* world = nullptr;
    LOA_MakeFileRef(kWorldKey, &world, WOR::p_Callback_LoadWorld, 0, 0);
    LOA_Resolve(big, 0);
    LOA_ClearReadFailed();
    if (world != nullptr) {
      outcome.loaded = true;
      outcome.sectorised = world->mpst_Secto != nullptr || world->mpst_Portals != nullptr;
      world->Destroy(0);
    }
    big->Destroy();
  }
  delete big;
  ::unlink(path.c_str());
  return outcome;
}

std::vector<std::vector<uint8_t>> SeedInputs() {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint32_t header = 0; header <= 3; ++header) {
    for (uint32_t secto = 1; secto <= 13; ++secto) {
      wtool::WorldValues v;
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
