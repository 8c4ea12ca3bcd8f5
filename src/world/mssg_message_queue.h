// MSSG: the message-queue modifier, which holds the script messages sent to
// its object and ages them every frame. Here only what the engine-type
// registry needs of it: the class, its type id and able flags (applied every
// frame). Its lists, loading and script functions come with the message-
// queue work.
#pragma once

#include "world/mdf_modifier.h"

class MSSG : public MDF_StandIn<2, 0x10> {};
