// MSSG: the message-queue modifier, which holds the script messages sent to
// its object and ages them every frame. Here only what the engine-type
// registry needs of it: the class, its type id and able flags (applied every
// frame). Its lists, loading and script functions come with the message-
// queue work.
#pragma once

#include <cstddef>

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"

class OBJ;

class MSSG : public MDF_StandIn<2, 0x10> {};

// A script message: 156 bytes, fields at fixed byte offsets (compiled scripts
// and message literals address them so). Object and modifier fields are
// 32-bit slots.
struct MSSG_tt_Struct_ {
  i32 Id;
  f32 Lifetime;  // seconds left; 0: never expires
  sys::Ptr32<OBJ> Sender;
  i32 IdStationSource;
  i32 Int[5];
  f32 Float[5];
  sys::Ptr32<OBJ> Obj[5];
  sys::Ptr32<MDF> Mdf[5];
  MTH_tt_Vector3 Vec[5];
};
static_assert(sizeof(MSSG_tt_Struct_) == 156);
static_assert(offsetof(MSSG_tt_Struct_, Sender) == 8);
static_assert(offsetof(MSSG_tt_Struct_, Obj) == 56);
static_assert(offsetof(MSSG_tt_Struct_, Mdf) == 76);
static_assert(offsetof(MSSG_tt_Struct_, Vec) == 96);
