/*
 * Adds the plate's mesh, the collision map over it and the ball's dynamics, then the two objects
 * that use them. The map names its mesh by key and the plate has no visual modifier.
 */
#include "world/demo_dyn.h"

#include "collision/coi_writer.h"
#include "collision/dyn_writer.h"
#include "world/demo_mesh.h"
#include "world/demo_world.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kCollisionMapType = 20, kDynamicsType = 21;

}  // namespace

bool AddDemoDyn(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  // A plain map (type 0) over the plate's mesh, without game materials.
  coltool::CoiValues map;
  map.geometryKey = kDemoPlateMesh;
  rec::Writer coi;
  coltool::WriteCoi(coi, map);
  coltool::DynValues dyn;
  dyn.volumes[0].radius = kDemoBallRadius;
  rec::Writer d;
  coltool::WriteDyn(d, dyn);
  // The square is built in the plane z = 0; the plate's position moves it to -1.5. The ball's
  // lowest point starts at 0.5 - 0.5 = 0, so it falls about 1.5.
  const DemoMesh plate = DemoSquareMesh(kDemoFloorPlateHalf);
  return writer.Add(MakeEntry("plate.gro", kDemoPlateMesh, DemoMeshEntry(plate)), error) &&
         writer.Add(MakeEntry("plate.coi", kDemoPlateMap, coi.take()), error) &&
         writer.Add(MakeEntry("ball.dyn", kDemoBallDynamics, d.take()), error) &&
         AddDemoObject(writer, error, "plate.gao", kDemoFloorPlate, kDemoFloorPlatePosition, kDemoPlateMap,
                       kCollisionMapType, objects) &&
         AddDemoObject(writer, error, "ball.gao", kDemoBall, kDemoBallStart, kDemoBallDynamics, kDynamicsType, objects);
}

}  // namespace wtool
