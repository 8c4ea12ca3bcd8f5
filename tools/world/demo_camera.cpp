/*
 * Builds the moving camera: its record, a track list with a movement track and a camera track, the
 * events record that names the list, and the object carrying both modifiers. CameraTrackList takes
 * its timing from the tables in demo_camera.h, so the path can be edited there without touching
 * this code. AddDemoCamera adds the object last, after the entries it refers to.
 */
#include "world/demo_camera.h"

#include "anim/cam_order_writer.h"
#include "anim/demo_events.h"
#include "anim/trl_builder.h"
#include "world/cam_writer.h"
#include "world/demo_cube.h"
#include "world/demo_mesh.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint16_t kDemoCameraLoop = 0x100 | 0x200;  // run at reinit, loop
constexpr uint8_t kTranslationKind = 2, kCameraKind = 12;
constexpr uint16_t kCameraOrderKey = 2;
constexpr uint32_t kOrientOrder = 1;

// A camera key holding an order of that type (0: none) for view 0.
std::vector<uint8_t> OrderKey(uint32_t type, const std::vector<uint8_t>& order) {
  rec::Writer w;
  w.U16(kCameraOrderKey).U8(0).U8(0).U32(type).Bytes(order);
  return w.take();
}

std::vector<uint8_t> CameraTrackList() {
  trlb::List list;
  list.version = 25;
  list.fps = kDemoCameraFps;
  trlb::Track move;
  move.kind = kTranslationKind;
  move.flags = kDemoCameraLoop;
  // The path's frames add up to 30 + 24 + 18 + 30 + 30 = 132, or 4.4 s at 30 frames a second.
  for (const DemoCameraKey& k : kDemoCameraPath) {
    rec::Writer at;
    at.F32(k.at[0]).F32(k.at[1]).F32(k.at[2]);
    move.events.push_back({0, k.frames, at.take()});
  }
  list.tracks.push_back(move);
  // The camera track: a key without order for the first second, then the
  // orient-to order on the track's object, then the track's end.
  trlb::Track turn;
  turn.kind = kCameraKind;
  turn.flags = kDemoCameraLoop;
  animtool::OrientOrderValues orient;
  orient.aimKey = kDemoCube;
  // A percentage of the order's length: 10 percent of 120 frames turns the camera in 12 frames,
  // 0.4 s.
  orient.blend = kDemoCameraBlend;
  orient.flags = 1;
  rec::Writer order;
  animtool::WriteOrientOrder(order, orient);
  // Shares the path's first duration, so the order starts just as the opening hold ends, even if
  // that hold is changed.
  turn.events.push_back({0, kDemoCameraPath[0].frames, OrderKey(0, {})});
  turn.events.push_back({0, kDemoCameraOrderFrames, OrderKey(kOrientOrder, order.take())});
  turn.events.push_back({0, 0, OrderKey(0, {})});
  list.tracks.push_back(turn);
  return trlb::Bytes(list);
}

}  // namespace

bool AddDemoCamera(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects) {
  rec::Writer cam;
  WriteCam(cam, CamValues{});
  animtool::EveValues eve;
  eve.listKey = kDemoCameraTrackList;
  rec::Writer events;
  animtool::WriteEve(events, eve);
  // The object is placed on the path's first point, so it already stands where the track begins.
  const float at[3] = {kDemoCameraPath[0].at[0], kDemoCameraPath[0].at[1], kDemoCameraPath[0].at[2]};
  return writer.Add(MakeEntry("camera.cam", kDemoCameraRecord, cam.take()), error) &&
         writer.Add(MakeEntry("camera.trl", kDemoCameraTrackList, CameraTrackList()), error) &&
         writer.Add(MakeEntry("camera.eve", kDemoCameraEvents, events.take()), error) &&
         AddDemoObject(writer, error, "camera.gao", kDemoCamera, at,
                       {{kDemoCameraRecord, 0, kCamEngineType}, {kDemoCameraEvents, 0, animtool::kEveEngineType}},
                       objects);
}

}  // namespace wtool
