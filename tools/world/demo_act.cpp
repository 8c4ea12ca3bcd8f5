/*
 * Builds the entries of a small animated character and adds them to the big file. AddDemoAct first
 * serialises the records that only need keys, then adds bones, model, skeleton, track lists,
 * actions, kit and finally the actor. The entries find each other by the keys in demo_act.h, so a
 * key changed in one place has to change wherever it is referenced. Only the actor joins the
 * world's objects; the bones are reached through the model's references.
 */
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

// A list of one translation track on the arm's channel: from `a` to `b`
// and back (the last key only ends the track).
std::vector<uint8_t> ArmList(rec::Vec3 a, rec::Vec3 b) {
  const auto floats = [](rec::Vec3 v) {
    rec::Writer w;
    w.Vector3(v);
    return w.take();
  };
  trlb::List list;
  list.fps = kFps;
  trlb::Track arm;
  arm.kind = kTranslationKind;
  arm.channel = 1;
  arm.flags = kHierarchyTrack;
  // Each key lasts 15 frames, so at 30 frames a second the arm takes 0.5 s to reach `b` and 0.5 s
  // to return. Ending on `a` lets the list loop without a jump.
  arm.events = {{0, kKeyFrames, floats(a)}, {0, kKeyFrames, floats(b)}, {0, 0, floats(a)}};
  list.tracks.push_back(arm);
  return trlb::Bytes(list);
}

std::vector<uint8_t> Bone(uint32_t father, rec::Vec3 at) {
  ObjectValues o;
  o.translation = at;
  o.control = kDemoObjectControl;
  // Father key 0 means no father, which makes the root bone a plain object without a hierarchy
  // part.
  o.hierarchy = father != 0;
  o.fatherKey = father;
  rec::Writer w;
  WriteObject(w, o);
  return w.take();
}

}  // namespace

bool AddDemoAct(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  animtool::ModelValues model;
  // Two default bones, one for each key given to ModelRefs below; the counts have to agree.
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
  // Action 0 loops on its item, which leaves for action 1 with a blend;
  // action 1 loops too.
  animtool::ActionValues sway;
  sway.loopItem = 0;
  // The transition's first value, 1, is the target action: the place of raise in the KitRefs list
  // below. Reordering that list would redirect it.
  sway.items = {{kDemoActorLists[0], {{1, -1, kDemoActorBlend, 0, 0}}, 0, 1, 0, 0, 1.0f}};
  animtool::ActionValues raise;
  raise.loopItem = 0;
  raise.items = {{kDemoActorLists[1], {}, 0, 1, 0, 0, 1.0f}};
  rec::Writer swayData, raiseData;
  animtool::WriteAction(swayData, sway);
  animtool::WriteAction(raiseData, raise);

  ObjectValues actor;
  actor.translation = {kDemoActorPosition[0], kDemoActorPosition[1], kDemoActorPosition[2]};
  actor.control = kDemoObjectControl;
  // Has to equal the number of references in the actor.gao entry below, the skeleton and the
  // actions.
  actor.modifierCount = 2;
  rec::Writer actorData;
  WriteObject(actorData, actor);
  // The first Add that fails ends the chain; entries added before it stay in the writer, but the
  // actor is not listed in `objects`. Both track lists start at (0, 0, 1), the arm's own place
  // relative to the root, so the arm does not jump when sway starts.
  if (!writer.Add(MakeEntry("actor_root.gao", kDemoActorRoot, Bone(0, {0, 0, 0})), error) ||
      !writer.Add(MakeEntry("actor_arm.gao", kDemoActorArm, Bone(kDemoActorRoot, {0, 0, 1})), error) ||
      !writer.Add(MakeEntry("actor.skn", kDemoActorModel, modelData.take(),
                            animtool::ModelRefs({kDemoActorRoot, kDemoActorArm}, {0, 1})),
                  error) ||
      !writer.Add(MakeEntry("actor.skl", kDemoActorSkl, sklData.take()), error) ||
      !writer.Add(MakeEntry("sway.trl", kDemoActorLists[0], ArmList({0, 0, 1}, {0.5f, 0, 1})), error) ||
      !writer.Add(MakeEntry("raise.trl", kDemoActorLists[1], ArmList({0, 0, 1}, {0, 0, 2})), error) ||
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
