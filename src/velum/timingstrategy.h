// The timing strategy classes (the classes' behaviour comes with the areas'
// timing). A value of the timing-strategy value type is the descriptor of
// one of the four strategies. Strategies are visitable like engine objects.
#pragma once

#include "velum/objecttype.h"
#include "velum/visitor.h"

namespace velum {

class TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
  TimingStrategy() = default;
  TimingStrategy(const TimingStrategy&) = delete;
  TimingStrategy& operator=(const TimingStrategy&) = delete;
  virtual ~TimingStrategy() = default;
  virtual ObjectTypeInfo* GetType() const { return &Type; }
  virtual void Accept(ConstVisitor&) const {}
  virtual void Accept(Visitor&) {}
};

#define VELUM_TIMING_STRATEGY(Name)                                               \
  class Name : public TimingStrategy {                                            \
   public:                                                                        \
    VELUM_DECLARE_TYPE()                                                          \
    ObjectTypeInfo* GetType() const override { return &Type; }                    \
    void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }    \
    void Accept(Visitor& visitor) override { visitor.Visit(this); }               \
  };
VELUM_TIMING_STRATEGY(NoTimingStrategy)
VELUM_TIMING_STRATEGY(TickTimingStrategy)
VELUM_TIMING_STRATEGY(SyncTimingStrategy)
VELUM_TIMING_STRATEGY(EventTriggeredTimingStrategy)
#undef VELUM_TIMING_STRATEGY

}  // namespace velum
