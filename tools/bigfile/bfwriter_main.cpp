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
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bigfile/bigfile_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bfwriter pack <folder> <manifest> <output.bf>\n"
               "       bfwriter list <bigfile>\n");
  return 2;
}

bool b_ReadFile(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Pack(const std::string& folder, const std::string& manifest, const std::string& output) {
  std::ifstream list(manifest);
  if (!list) {
    std::fprintf(stderr, "bfwriter: cannot read %s\n", manifest.c_str());
    return 1;
  }
  bfw::Writer writer;
  std::string line;
  for (int number = 1; std::getline(list, line); ++number) {
    std::istringstream words(line);
    std::string keyText, file, word;
    if (!(words >> keyText) || keyText[0] == '#') continue;
    if (!(words >> file)) {
      std::fprintf(stderr, "bfwriter: %s:%d: no file named\n", manifest.c_str(), number);
      return 1;
    }
    char* end = nullptr;
    const unsigned long key = std::strtoul(keyText.c_str(), &end, 16);
    if (*end || key == 0 || key > 0xFFFFFFFFul) {
      std::fprintf(stderr, "bfwriter: %s:%d: bad key %s\n", manifest.c_str(), number, keyText.c_str());
      return 1;
    }
    bfw::Entry entry;
    entry.key = static_cast<uint32_t>(key);
    entry.name = file.substr(file.find_last_of('/') + 1);
    bool config = false;
    while (words >> word) {
      if (word == "plain") {
        entry.form = bfw::Form::Plain;
      } else if (word == "lzo") {
        entry.form = bfw::Form::Lzo;
      } else if (word == "chunked") {
        entry.form = bfw::Form::Chunked;
      } else if (word == "config") {
        config = true;
      } else {
        std::fprintf(stderr, "bfwriter: %s:%d: unknown word %s\n", manifest.c_str(), number, word.c_str());
        return 1;
      }
    }
    if (!b_ReadFile(folder + "/" + file, &entry.data)) {
      std::fprintf(stderr, "bfwriter: cannot read %s/%s\n", folder.c_str(), file.c_str());
      return 1;
    }
    std::string error;
    if (!writer.Add(std::move(entry), &error)) {
      std::fprintf(stderr, "bfwriter: %s:%d: %s\n", manifest.c_str(), number, error.c_str());
      return 1;
    }
    if (config) writer.layout().configKey = static_cast<uint32_t>(key);
  }
  std::string error;
  if (!writer.Write(output, &error)) {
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
