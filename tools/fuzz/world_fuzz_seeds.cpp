// Writes the world-entry fuzz target's seed inputs into a folder:
//   world_fuzz_seeds <folder>

#include <cstdio>
#include <string>

#include "fuzz/world_fuzz_driver.h"

// Writes the seeds as seed0, seed1 and so on into a folder that must already exist. The first
// failure stops the run and leaves earlier files in place; fclose is checked too, as buffered
// bytes may fail only then.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: world_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const auto seeds = worldfuzz::SeedInputs();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = folder + "/seed" + std::to_string(i);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "world_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
