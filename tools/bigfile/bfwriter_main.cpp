// bfwriter: packs a folder into a bigfile, or lists a bigfile's entries.
//
//   bfwriter pack <folder> <manifest> <output.bf>
//   bfwriter list <bigfile>
//
// The manifest names one entry a line:
//   <key> <file> [plain|lzo|chunked] [config]
// key in hexadecimal ("0x" optional), file relative to the folder (its name
// becomes the entry's name), the data form (plain by default), and "config"
// for the configuration text entry. Empty lines and lines starting with '#'
// are skipped.

#include <cstdio>
#include <string>

#include "bigfile/bigfile_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bfwriter pack <folder> <manifest> <output.bf>\n"
               "       bfwriter list <bigfile>\n");
  return 2;
}

int Pack(const std::string& folder, const std::string& manifest, const std::string& output) {
  bfw::Writer writer;
  std::string error;
  if (!bfw::AddManifest(writer, folder, manifest, &error) || !writer.Write(output, &error)) {
    std::fprintf(stderr, "bfwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int List(const std::string& path) {
  std::vector<bfw::ListedEntry> entries;
  uint32_t configKey = 0;
  std::string error;
  const bool ok = bfw::List(path, &entries, &configKey, &error);
  std::printf("configuration key %08x, %zu entries\n", configKey, entries.size());
  std::printf("%6s  %-8s  %-16s  %10s  %10s  %6s  %5s  %s\n", "slot", "key", "position", "stored", "real", "refs",
              "flags", "name");
  for (const bfw::ListedEntry& e : entries) {
    std::printf("%6u  %08x  %016llx  %10u  %10u  %6u  %5x  %s\n", e.slot, e.key,
                static_cast<unsigned long long>(e.position), e.storedSize, e.realSize, e.refSize / 12, e.flags,
                e.name.c_str());
  }
  if (!ok) std::fprintf(stderr, "bfwriter: %s\n", error.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "pack") return Pack(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::string(argv[1]) == "list") return List(argv[2]);
  return Usage();
}
