// uifont out.vft out.tga [--big-endian]: writes the built-in ASCII font
// (codes 32-126, 8 x 8 cells) and its atlas; the font names the atlas by
// its file name, relative to the font file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "uifont/uifont_writer.h"

namespace {

bool Save(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--big-endian") != 0)) {
    std::fprintf(stderr, "usage: uifont out.vft out.tga [--big-endian]\n");
    return 2;
  }
  std::string atlas = argv[2];
  const std::size_t slash = atlas.find_last_of("/\\");
  if (slash != std::string::npos) atlas = atlas.substr(slash + 1);
  const uifont::Font font = uifont::AsciiFont("Ascii", atlas);
  if (!Save(argv[1], uifont::Write(font, argc == 4)) || !Save(argv[2], tga::Write(uifont::AsciiAtlas()))) {
    std::fprintf(stderr, "uifont: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
