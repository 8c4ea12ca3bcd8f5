#include "world/demo_world.h"

#include "world/demo_act.h"
#include "world/demo_camera.h"
#include "world/demo_cube.h"
#include "world/demo_dyn.h"
#include "world/demo_grid.h"
#include "world/demo_particles.h"
#include "world/demo_rep.h"
#include "world/demo_rooms.h"
#include "world/demo_shadow.h"
#include "world/demo_sound.h"
#include "world/demo_texts.h"
#include "world/world_writers.h"

namespace wtool {

bool AddDemoWorld(bfw::Writer& writer, std::string* error, uint32_t rootModifierKey, uint32_t rootModifierType,
                  uint32_t moverModifierKey, uint32_t moverModifierType, bool visuals, uint32_t repScript) {
  std::vector<bfw::Ref> objects;
  for (size_t i = 0; i < 3; ++i) {
    ObjectValues o;
    o.translation = {static_cast<float>(i), 0.0f, 0.0f};
    o.control = kDemoObjectControl;
    o.hierarchy = i != 0;
    o.fatherKey = i != 0 ? kDemoObjects[i - 1] : 0;
    std::vector<bfw::Ref> modifiers;
    if (i == 0 && rootModifierKey != 0) modifiers.push_back({rootModifierKey, 0, rootModifierType});
    o.modifierCount = static_cast<uint32_t>(modifiers.size());
    rec::Writer w;
    WriteObject(w, o);
    static const char* const kNames[3] = {"root.gao", "child.gao", "grandchild.gao"};
    if (!writer.Add(MakeEntry(kNames[i], kDemoObjects[i], w.take(), modifiers), error)) return false;
    objects.push_back({kDemoObjects[i], 0, 0});
  }
  if (moverModifierKey != 0) {
    ObjectValues o;
    o.translation = {-3.0f, 0.0f, 0.0f};
    o.control = kDemoObjectControl;
    o.modifierCount = 1;
    rec::Writer w;
    WriteObject(w, o);
    if (!writer.Add(MakeEntry("mover.gao", kDemoMover, w.take(), {{moverModifierKey, 0, moverModifierType}}), error))
      return false;
    objects.push_back({kDemoMover, 0, 0});
  }
  WorldValues values;
  if (visuals) {
    ObjectValues o;
    o.translation = {kDemoCubePosition[0], kDemoCubePosition[1], kDemoCubePosition[2]};
    o.control = kDemoObjectControl;
    o.modifierCount = 1;
    rec::Writer w;
    WriteObject(w, o);
    constexpr uint32_t kVisualType = 3;
    if (!AddDemoCube(writer, error) ||
        !writer.Add(MakeEntry("cube.gao", kDemoCube, w.take(), {{kDemoCubeVisual, 0, kVisualType}}), error))
      return false;
    objects.push_back({kDemoCube, 0, 0});
    if (!AddDemoRooms(writer, error, &objects, &values.sectorisation)) return false;
  }
  // Further demo objects join `objects` here, one call each.
  if (visuals && !AddDemoSound(writer, error, &objects)) return false;  // the full demo has sound too
  if (visuals && !AddDemoDyn(writer, error, &objects)) return false;  // and a ball falling onto a plate
  if (visuals && !AddDemoAct(writer, error, &objects)) return false;  // and a character playing actions
  if (visuals && !AddDemoShadow(writer, error, &objects)) return false;  // a cast shadow and a glow
  if (visuals && !AddDemoRep(writer, error, &objects, repScript)) return false;  // a replicated cube going round
  // A walker finding its way round a crate over a world-level grid.
  std::vector<bfw::Ref> worldModifiers;
  if (visuals && !AddDemoGrid(writer, error, &objects, &worldModifiers)) return false;
  // The texts of the dialogue the root's script shows (world/demo_texts.h).
  if (visuals && !AddDemoTexts(writer, error, &worldModifiers)) return false;
  if (!worldModifiers.empty()) {
    values.modifierListKey = kDemoWorldModifiers;
    if (!writer.Add(MakeEntry("demo.wmd", kDemoWorldModifiers, {}, worldModifiers), error)) return false;
  }
  // A fountain of particles in front of the first camera.
  if (visuals && !AddDemoParticles(writer, error, &objects)) return false;
  // The camera object the views follow along its path (world/demo_camera.h).
  if (visuals && !AddDemoCamera(writer, error, &objects)) return false;
  // The views' camera at the origin, looking along +y with z up (camera
  // space: x right, y down the screen, z the sight).
  values.view.matrix = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  rec::Writer world;
  WriteWorld(world, values);
  return writer.Add(MakeEntry("demo.wow", kDemoWorld, world.take(), objects), error) &&
         writer.Add(MakeEntry("demo.wol", kDemoWorldList, {}, {{kDemoWorld, 0, 0}}), error);
}

}  // namespace wtool
