// demobf: packs the demo project: the entries of the demo folder's manifest
// (see bfw::AddManifest), the demo's script package (the folder's script.txt,
// assembled with the engine's own rows), the demo's events modifier and its
// track list (anim/demo_events.h) and the demo world (world/demo_world.h),
// whose root carries the package's instance (key wtool::kDemoScriptInstance),
// whose mover carries the events modifier, whose cube its visual modifier
// (world/demo_cube.h) and whose replicated cube (world/demo_rep.h) the
// package's instance of key wtool::kDemoRepScriptInstance when it has one.
//
//   demobf <folder> <manifest> <output.bf>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/demo_events.h"
#include "bigfile/bigfile_writer.h"
#include "scriptasm/script_asm.h"
#include "scriptpkg/script_pkg.h"
#include "world/demo_rep.h"
#include "world/demo_world.h"

namespace {

// The script package's entries. *instanceKey becomes the key of the root's
// instance (wtool::kDemoScriptInstance), 0 when the folder has no script;
// *repKey the replicated cube's (wtool::kDemoRepScriptInstance), 0 when the
// package has none.
bool AddScript(bfw::Writer& writer, const std::string& folder, uint32_t* instanceKey, uint32_t* repKey,
               std::string* error) {
  *instanceKey = 0;
  *repKey = 0;
  std::ifstream in(folder + "/script.txt", std::ios::binary);
  if (!in) return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!scrasm::StartRegistration()) {
    *error = "the engine's registration failed";
    return false;
  }
  std::vector<bfw::Entry> entries;
  const bool built = scrpkg::BuildPackage(text, &entries, error);
  scrasm::StopRegistration();
  if (!built) {
    *error = "script.txt:" + *error;
    return false;
  }
  for (bfw::Entry& e : entries) {
    if (e.key == wtool::kDemoScriptInstance) *instanceKey = e.key;
    if (e.key == wtool::kDemoRepScriptInstance) *repKey = e.key;
    if (!writer.Add(std::move(e), error)) return false;
  }
  if (*instanceKey == 0) {
    *error = "script.txt has no instance with the root's key";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: demobf <folder> <manifest> <output.bf>\n");
    return 2;
  }
  bfw::Writer writer;
  std::string error;
  uint32_t instance = 0, repInstance = 0;
  if (!bfw::AddManifest(writer, argv[1], argv[2], &error) ||
      !AddScript(writer, argv[1], &instance, &repInstance, &error) || !animtool::AddDemoEvents(writer, &error) ||
      !wtool::AddDemoWorld(writer, &error, instance, 0, animtool::kDemoEvents, animtool::kEveEngineType, true,
                           repInstance) ||
      !writer.Write(argv[3], &error)) {
    std::fprintf(stderr, "demobf: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
