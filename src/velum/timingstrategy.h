// Timing strategies: how a parent's time reaches an area shown through an
// area link. "No time change" never moves it unless forced, "Independent
// time" runs it by the parent's elapsed milliseconds, "Synchronized with
// page" gives it the parent's time, "Event triggered" runs it by elapsed
// time only while it plays. Strategies hold no state: one shared object per
// kind, handed out by the timing strategy manager; instances that play a
// shared area by themselves keep an `InstanceTiming` record.
#pragma once

#include "velum/objecttype.h"
#include "velum/singleton.h"
#include "velum/visitor.h"

namespace velum {

class Area;

// The timing of one instance playing a shared area by itself.
struct InstanceTiming {
  UInt32 m_time = 0;
  Int32 m_frameIndex = -1;
  UInt8 m_playing = 1;
};

class TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
  TimingStrategy() = default;
  TimingStrategy(const TimingStrategy&) = delete;
  TimingStrategy& operator=(const TimingStrategy&) = delete;
  virtual ~TimingStrategy() = default;
  virtual ObjectTypeInfo* GetType() const { return &Type; }
  bool IsKindOf(const ObjectTypeInfo* type) const { return GetType()->IsKindOf(type); }

  virtual void SetPlaying(Area*, bool) {}
  // Plays the area for one instance from its record and stores the area's
  // time, frame index and playing flag back into it.
  virtual bool UpdateInstance(InstanceTiming&, Area*, UInt32, UInt32, bool) { return false; }
  virtual bool Advance(Area*, UInt32, UInt32, bool) { return false; }
  virtual bool SetTime(Area*, UInt32, bool, UInt8) { return false; }
  virtual bool RunsByItself() const = 0;
  virtual void Accept(ConstVisitor&) const {}
  virtual void Accept(Visitor&) {}
};

class NoTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  bool SetTime(Area* area, UInt32 time, bool changed, UInt8 force) override;
  bool RunsByItself() const override { return false; }
  void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }
  void Accept(Visitor& visitor) override { visitor.Visit(this); }
};

class TickTimingStrategy : public TimingStrategy {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  bool UpdateInstance(InstanceTiming& record, Area* area, UInt32 time, UInt32 elapsed, bool changed) override;
  bool Advance(Area* area, UInt32 time, UInt32 elapsed, bool changed) override;
  bool RunsByItself() const override { return true; }
  void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }
  void Accept(Visitor& visitor) override { visitor.Visit(this); }
};

// The two kinds that pass play and stop on to the area and serve every operation.
#define VELUM_PLAYING_TIMING_STRATEGY(Name, runsByItself)                                                        \
  class Name : public TimingStrategy {                                                                           \
   public:                                                                                                       \
    VELUM_DECLARE_TYPE()                                                                                         \
    ObjectTypeInfo* GetType() const override { return &Type; }                                                   \
    void SetPlaying(Area* area, bool playing) override;                                                          \
    bool UpdateInstance(InstanceTiming& record, Area* area, UInt32 time, UInt32 elapsed, bool changed) override; \
    bool Advance(Area* area, UInt32 time, UInt32 elapsed, bool changed) override;                                \
    bool SetTime(Area* area, UInt32 time, bool changed, UInt8 force) override;                                   \
    bool RunsByItself() const override { return runsByItself; }                                                  \
    void Accept(ConstVisitor& visitor) const override { visitor.Visit(this); }                                   \
    void Accept(Visitor& visitor) override { visitor.Visit(this); }                                              \
  };
VELUM_PLAYING_TIMING_STRATEGY(SyncTimingStrategy, false)
VELUM_PLAYING_TIMING_STRATEGY(EventTriggeredTimingStrategy, true)
#undef VELUM_PLAYING_TIMING_STRATEGY

// Hands out the shared strategy of each kind (made on first request, alive
// until the program ends).
class TimingStrategyManager : public Singleton<TimingStrategyManager> {
 public:
  VELUM_HEAP_CLASS()
  // The shared strategy of exactly that class; another class is reported (null).
  TimingStrategy* GetStrategy(const ObjectTypeInfo* strategyClass) const { return GetShared(strategyClass); }
  // The same lookup without the manager (area links start on "No time change").
  static TimingStrategy* GetShared(const ObjectTypeInfo* strategyClass);
};

}  // namespace velum
