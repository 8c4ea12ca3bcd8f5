// The timing strategy classes' descriptors (the classes' behaviour comes
// with the areas' timing). A value of the timing-strategy value type is the
// descriptor of one of the four strategies.
#pragma once

#include "velum/objecttype.h"

namespace velum {

class TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
};
class NoTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
};
class TickTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
};
class SyncTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
};
class EventTriggeredTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
};

}  // namespace velum
