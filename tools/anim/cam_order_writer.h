// Writers of the camera orders' stored parameters, as the camera-order keys
// of track lists carry them after their order type (see
// modifiers/scene/cam_orders.h): orient-to (versions 1 to 3), rumble
// (versions 1 and 2) and shake.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace animtool {

struct OrientOrderValues {
  uint32_t version = 3;
  uint32_t aimKey = 0;
  uint32_t bone = 0;   // version 2 and up
  uint32_t frame = 0;  // 0: no offset stored from version 2 on
  rec::Vec3 offset = {0, 0, 0};
  uint8_t blend = 50;
  std::vector<uint8_t> curve;  // a stored curve; empty: none
  uint32_t flags = 0;          // version 3 and up; bit 0 the event's object
};
void WriteOrientOrder(rec::Writer& w, const OrientOrderValues& v);

struct RumbleOrderValues {
  uint32_t version = 2;
  uint32_t begin = 20, end = 20;
  float frequency[3] = {6.0f, 3.0f, 7.0f};
  float amplitude[3] = {0.15f, 0.2f, 0.25f};
  uint32_t random = 15, noise = 40;
  uint32_t flags = 0;  // version 2 and up
};
void WriteRumbleOrder(rec::Writer& w, const RumbleOrderValues& v);

struct ShakeOrderValues {
  uint32_t flags = 15;
  rec::Vec3 axis = {0, 0, -1};
  float frequency[4] = {3.0f, 2.0f, 2.0f, 2.0f};
  float amplitude[4] = {0.25f, 2.5f, 3.0f, 2.5f};
  uint32_t random = 20;
};
void WriteShakeOrder(rec::Writer& w, const ShakeOrderValues& v);

}  // namespace animtool
