// DST: the data-store modifier, a stock of parameters that scripts read and
// write. Here only what the engine-type registry needs of it: the class, its
// type id and able flags. Its loading, duplication and script functions come
// with the data-store work.
#pragma once

#include "world/mdf_modifier.h"

class DST : public MDF_StandIn<1, 0> {};
