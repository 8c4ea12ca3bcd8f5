// ztex: packs images (PNG, TGA, JPEG) into texture entries of a bigfile.
//
//   ztex <output.bf> <first key> [options] <image> [<image> ...]
//
// Image i becomes the texture entry at key + 2i and its texture-data entry
// at key + 2i + 1 (keys in hexadecimal, "0x" optional). Options, for the
// images after them: --format argb|dxt1|dxt3|dxt5|a8|l8 (argb by default),
// --levels N (0, the default: the full chain), --class N (budget class, 2
// by default), --cube (six square faces, one under the other).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bigfile/bigfile_writer.h"
#include "textures/texture_pack.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ztex <output.bf> <first key> [--format argb|dxt1|dxt3|dxt5|a8|l8] [--levels N] [--class N]\n"
               "            [--cube] <image> [<image> ...]\n");
  return 2;
}

bool FormatId(const std::string& name, uint8_t* id) {
  static const struct {
    const char* name;
    uint8_t id;
  } kFormats[] = {{"argb", 0}, {"dxt1", 9}, {"dxt3", 10}, {"dxt5", 11}, {"a8", 17}, {"l8", 18}};
  for (const auto& f : kFormats)
    if (name == f.name) return *id = f.id, true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  char* end = nullptr;
  uint32_t key = static_cast<uint32_t>(std::strtoul(argv[2], &end, 16));
  if (end == argv[2] || *end != '\0' || key == 0) return Usage();
  ztex::PackOptions options;
  bfw::Writer writer;
  std::string error;
  int images = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cube") {
      options.cube = true;
    } else if (arg == "--format" || arg == "--levels" || arg == "--class") {
      if (i + 1 >= argc) return Usage();
      const std::string value = argv[++i];
      if (arg == "--format") {
        if (!FormatId(value, &options.format)) return Usage();
      } else {
        const unsigned long n = std::strtoul(value.c_str(), &end, 10);
        if (*end != '\0' || n > (arg == "--levels" ? 16ul : 4ul)) return Usage();
        if (arg == "--levels")
          options.levels = static_cast<uint32_t>(n);
        else
          options.budgetClass = static_cast<uint8_t>(n);
      }
    } else {
      ztex::Image image;
      ztex::Packed packed;
      if (!ztex::ReadImage(arg, &image, &error) || !ztex::Pack(image, options, key + 1, &packed, &error)) {
        std::fprintf(stderr, "ztex: %s: %s\n", arg.c_str(), error.c_str());
        return 1;
      }
      const std::string name = arg.substr(arg.find_last_of('/') + 1);
      bfw::Entry texture;
      texture.name = name;
      texture.key = key;
      texture.data = std::move(packed.texture);
      bfw::Entry data;
      data.name = name + ".data";
      data.key = key + 1;
      data.data = std::move(packed.data);
      if (!writer.Add(std::move(texture)) || !writer.Add(std::move(data))) {
        std::fprintf(stderr, "ztex: %s: key %08x taken\n", arg.c_str(), key);
        return 1;
      }
      key += 2;
      ++images;
    }
  }
  if (images == 0) return Usage();
  if (!writer.Write(argv[1], &error)) {
    std::fprintf(stderr, "ztex: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
