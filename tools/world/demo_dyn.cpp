#include "world/demo_dyn.h"

#include "collision/coi_writer.h"
#include "collision/dyn_writer.h"
#include "world/demo_mesh.h"
#include "world/demo_world.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kCollisionMapType = 20, kDynamicsType = 21;

// The plate: one square facing +z (two triangles wound counter-clockwise
// seen from above), in its object's space.
DemoMesh PlateMesh() {
  const float h = kDemoFloorPlateHalf;
  DemoMesh m;
  m.points = {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0};
  m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

bool AddObject(bfw::Writer& writer, std::string* error, const char* name, uint32_t key, const float* at,
               uint32_t modifierKey, uint32_t modifierType, std::vector<bfw::Ref>* objects) {
  ObjectValues o;
  o.translation = {at[0], at[1], at[2]};
  o.control = kDemoObjectControl;
  o.modifierCount = 1;
  rec::Writer w;
  WriteObject(w, o);
  if (!writer.Add(MakeEntry(name, key, w.take(), {{modifierKey, 0, modifierType}}), error)) return false;
  objects->push_back({key, 0, 0});
  return true;
}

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
  return writer.Add(MakeEntry("plate.gro", kDemoPlateMesh, DemoMeshEntry(PlateMesh())), error) &&
         writer.Add(MakeEntry("plate.coi", kDemoPlateMap, coi.take()), error) &&
         writer.Add(MakeEntry("ball.dyn", kDemoBallDynamics, d.take()), error) &&
         AddObject(writer, error, "plate.gao", kDemoFloorPlate, kDemoFloorPlatePosition, kDemoPlateMap,
                   kCollisionMapType, objects) &&
         AddObject(writer, error, "ball.gao", kDemoBall, kDemoBallStart, kDemoBallDynamics, kDynamicsType, objects);
}

}  // namespace wtool
