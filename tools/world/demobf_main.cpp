// demobf: packs the demo project: the entries of the demo folder's manifest
// (see bfw::AddManifest) and the demo world (world/demo_world.h).
//
//   demobf <folder> <manifest> <output.bf>

#include <cstdio>
#include <string>

#include "bigfile/bigfile_writer.h"
#include "world/demo_world.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: demobf <folder> <manifest> <output.bf>\n");
    return 2;
  }
  bfw::Writer writer;
  std::string error;
  if (!bfw::AddManifest(writer, argv[1], argv[2], &error) || !wtool::AddDemoWorld(writer, &error) ||
      !writer.Write(argv[3], &error)) {
    std::fprintf(stderr, "demobf: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
