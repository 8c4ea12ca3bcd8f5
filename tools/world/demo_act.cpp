#include "world/demo_act.h"

#include "anim/act_writers.h"
#include "anim/anim_writers.h"
#include "anim/trl_builder.h"
#include "world/demo_world.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kSkeletonType = 6, kActionsType = 15;
constexpr uint8_t kTranslationKind = 2;
constexpr uint8_t kFps = 30;
constexpr uint16_t kKeyFrames = 15;
// Track flag: the keys are in the bone's father's space.
constexpr uint16_t kHierarchyTrack = 0x800;
// Action fields: a loop item that ends the action, and the flag that calls
// the owner's end-of-action callbacks.
constexpr uint8_t kEndsAction = 0xFF;
constexpr uint8_t kEndCallback = 0x01;

// A list of translation tracks: the root's, still, and the arm's from `a`
// to `b`, then to `c` (the last key only ends a track).
std::vector<uint8_t> ArmList(rec::Vec3 a, rec::Vec3 b, rec::Vec3 c) {
  const auto floats = [](rec::Vec3 v) {
    rec::Writer w;
    w.Vector3(v);
    return w.take();
  };
  trlb::List list;
  list.fps = kFps;
  // The root's track comes first and holds the root where it stands: the
  // step that crosses the end of the list plays the root's track alone and
  // its leftover time is what lets the action go on.
  trlb::Track root;
  root.kind = kTranslationKind;
  root.channel = 0;
  root.flags = kHierarchyTrack;
  root.events = {{0, kKeyFrames, floats({0, 0, 0})}, {0, kKeyFrames, floats({0, 0, 0})}, {0, 0, floats({0, 0, 0})}};
  list.tracks.push_back(root);
  trlb::Track arm;
  arm.kind = kTranslationKind;
  arm.channel = 1;
  arm.flags = kHierarchyTrack;
  arm.events = {{0, kKeyFrames, floats(a)}, {0, kKeyFrames, floats(b)}, {0, 0, floats(c)}};
  list.tracks.push_back(arm);
  return trlb::Bytes(list);
}

std::vector<uint8_t> Bone(uint32_t father, rec::Vec3 at) {
  ObjectValues o;
  o.translation = at;
  o.control = kDemoObjectControl;
  o.hierarchy = father != 0;
  o.fatherKey = father;
  rec::Writer w;
  WriteObject(w, o);
  return w.take();
}

}  // namespace

bool AddDemoAct(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  animtool::ModelValues model;
  model.bones = {{}, {}};
  rec::Writer modelData;
  animtool::WriteModelData(modelData, model);
  animtool::SklValues skl;
  skl.modelKey = kDemoActorModel;
  rec::Writer sklData;
  animtool::WriteSkl(sklData, skl);
  animtool::AciValues aci;
  aci.kitKey = kDemoActorKit;
  rec::Writer aciData;
  animtool::WriteAci(aciData, aci);
  // Action 0 plays its item once and ends holding the last pose; its end
  // asks the owner's callbacks for the next action (the demo's script
  // answers 1), which its item reaches through a transition with a blend.
  // Action 1 raises the arm and ends holding it raised.
  animtool::ActionValues sway;
  sway.loopItem = kEndsAction;
  sway.flags = kEndCallback;
  sway.items = {{kDemoActorLists[0], {{1, -1, kDemoActorBlend, 0, 0}}, 0, 1, 0, 0, 1.0f}};
  animtool::ActionValues raise;
  raise.loopItem = kEndsAction;
  raise.items = {{kDemoActorLists[1], {}, 0, 1, 0, 0, 1.0f}};
  rec::Writer swayData, raiseData;
  animtool::WriteAction(swayData, sway);
  animtool::WriteAction(raiseData, raise);

  ObjectValues actor;
  actor.translation = {kDemoActorPosition[0], kDemoActorPosition[1], kDemoActorPosition[2]};
  actor.control = kDemoObjectControl;
  actor.modifierCount = 2;
  rec::Writer actorData;
  WriteObject(actorData, actor);
  if (!writer.Add(MakeEntry("actor_root.gao", kDemoActorRoot, Bone(0, {0, 0, 0})), error) ||
      !writer.Add(MakeEntry("actor_arm.gao", kDemoActorArm, Bone(kDemoActorRoot, {0, 0, 1})), error) ||
      !writer.Add(MakeEntry("actor.skn", kDemoActorModel, modelData.take(),
                            animtool::ModelRefs({kDemoActorRoot, kDemoActorArm}, {0, 1})),
                  error) ||
      !writer.Add(MakeEntry("actor.skl", kDemoActorSkl, sklData.take()), error) ||
      !writer.Add(MakeEntry("sway.trl", kDemoActorLists[0], ArmList({0, 0, 1}, {0.5f, 0, 1}, {0, 0, 1})), error) ||
      !writer.Add(MakeEntry("raise.trl", kDemoActorLists[1], ArmList({0, 0, 1}, {0, 0, 2}, {0, 0, 2})), error) ||
      !writer.Add(MakeEntry("sway.act", kDemoActorActions[0], swayData.take()), error) ||
      !writer.Add(MakeEntry("raise.act", kDemoActorActions[1], raiseData.take()), error) ||
      !writer.Add(MakeEntry("actor.ack", kDemoActorKit, {},
                            animtool::KitRefs({kDemoActorActions[0], kDemoActorActions[1]})),
                  error) ||
      !writer.Add(MakeEntry("actor.aci", kDemoActorAci, aciData.take()), error) ||
      !writer.Add(MakeEntry("actor.gao", kDemoActor, actorData.take(),
                            {{kDemoActorSkl, 0, kSkeletonType}, {kDemoActorAci, 0, kActionsType}}),
                  error))
    return false;
  objects->push_back({kDemoActor, 0, 0});
  return true;
}

}  // namespace wtool
