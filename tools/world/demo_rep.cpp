/*
 * Adds the cube's mesh entries, then its replication record, then the object that refers to both
 * and, for a nonzero key, to a script instance.
 */
#include "world/demo_rep.h"

#include <iterator>

#include "records/rep_writer.h"
#include "world/demo_cube.h"
#include "world/demo_mesh.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kScriptType = 0, kVisualType = 3;

}  // namespace

bool AddDemoRep(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects, uint32_t scriptInstance) {
  DemoTexture texture;
  // The height keeps its default of 1, so the four texels form one row of 4 x 1.
  texture.width = 4;
  texture.texels.assign(std::begin(kDemoRepTexels), std::end(kDemoRepTexels));
  const DemoMeshKeys keys{kDemoRepCubeKeys, kDemoRepCubeKeys + 1, kDemoRepCubeKeys + 2, kDemoRepCubeKeys + 3,
                          kDemoRepCubeKeys + 4};
  rec::RepValues rep;
  rep.control = 0x15000F;  // position, action and sight loaded; apply and render enabled
  rep.approval = 1;
  rep.copiesOnly = 0;
  rep.updatePeriod = 1;
  rep.sector = -1;
  std::vector<bfw::Ref> modifiers{{keys.visual, 0, kVisualType}, {kDemoRepRecord, 0, rec::kRepEngineType}};
  if (scriptInstance != 0) modifiers.push_back({scriptInstance, 0, kScriptType});
  // The && chain stops at the first failure, so `objects` gains the cube's reference only after
  // its mesh and record are in the writer.
  return AddDemoMesh(writer, error, "rep_cube", keys, DemoCubeMesh(kDemoRepHalf), texture) &&
         writer.Add(MakeEntry("rep_cube.rep", kDemoRepRecord, rec::RepRecord(8, rep)), error) &&
         AddDemoObject(writer, error, "rep_cube.gao", kDemoRepCube, kDemoRepStart, modifiers, objects);
}

}  // namespace wtool
