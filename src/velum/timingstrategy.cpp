/*
 * Turns a parent's time into calls on an Area, with one strategy class for each way of doing it.
 * Advance drives an area directly, while UpdateInstance serves one instance of a shared area and
 * ends by saving the area's state into that instance's InstanceTiming. The strategies hold no
 * data, so whatever they change lies in the area or the record. GetShared finds the object of a
 * kind by the address of its class descriptor.
 */
#include "velum/timingstrategy.h"

#include "velum/area.h"

namespace velum {

ObjectTypeInfo TimingStrategy::Type("TimingStrategy", {});
ObjectTypeInfo NoTimingStrategy::Type("NoTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo TickTimingStrategy::Type("TickTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo SyncTimingStrategy::Type("SyncTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo EventTriggeredTimingStrategy::Type("EventTriggeredTimingStrategy", {&TimingStrategy::GetStaticType});

namespace {

// Has no null test, so callers check the area first. It must run after the update, or the record
// would keep the values from before it.
void StoreTiming(InstanceTiming& record, const Area* area) {
  record.m_time = area->GetCurrentTime();
  record.m_frameIndex = area->GetCurrentFrameIndex();
  record.m_playing = area->IsPlaying() ? 1 : 0;
}

}  // namespace

bool NoTimingStrategy::SetTime(Area* area, UInt32 time, bool changed, UInt8 force) {
  // Tested before the area, so an unforced call returns false without reporting a null area.
  if (force == 0) return false;
  if (!VELUM_CHECK(area != 0)) return false;
  return area->SetCurrentFrame(time, changed, force);
}

bool TickTimingStrategy::UpdateInstance(InstanceTiming& record, Area* area, UInt32, UInt32 elapsed, bool changed) {
  if (!VELUM_CHECK(area != 0)) return false;
  area->SetPlaying(record.m_playing != 0, 0);
  area->SetCurrentFrame(record.m_time, changed, 0);
  // Set after the time, so Update starts from the recorded index whatever SetCurrentFrame did to
  // it. With m_time 300 and elapsed 16, the area is put at 300 and then updated by 16.
  area->SetCurrentFrameIndex(record.m_frameIndex);
  const bool result = area->Update(elapsed);
  StoreTiming(record, area);
  return result;
}

bool TickTimingStrategy::Advance(Area* area, UInt32, UInt32 elapsed, bool) {
  if (!VELUM_CHECK(area != 0)) return false;
  return area->Update(elapsed);
}

void SyncTimingStrategy::SetPlaying(Area* area, bool playing) {
  if (!VELUM_CHECK_AS(area != 0, "area")) return;
  area->SetPlaying(playing, 0);
}

bool SyncTimingStrategy::UpdateInstance(InstanceTiming& record, Area* area, UInt32 time, UInt32, bool changed) {
  if (!VELUM_CHECK_AS(area != 0, "area")) return false;
  area->SetPlaying(record.m_playing != 0, 0);
  // Restored before the time is applied, so SetCurrentFrame starts from this instance's index and
  // not from one left by another instance. The record's m_time is not read, as the parent's time
  // replaces it.
  area->SetCurrentFrameIndex(record.m_frameIndex);
  const bool result = area->SetCurrentFrame(time, changed, 0);
  StoreTiming(record, area);
  return result;
}

bool SyncTimingStrategy::Advance(Area* area, UInt32 time, UInt32, bool changed) {
  if (!VELUM_CHECK_AS(area != 0, "area")) return false;
  return area->SetCurrentFrame(time, changed, 0);
}

bool SyncTimingStrategy::SetTime(Area* area, UInt32 time, bool changed, UInt8 force) {
  if (!VELUM_CHECK_AS(area != 0, "area")) return false;
  return area->SetCurrentFrame(time, changed, force);
}

void EventTriggeredTimingStrategy::SetPlaying(Area* area, bool playing) {
  // Used without a test by the library; a null area is still refused here.
  if (area == nullptr) return;
  area->SetPlaying(playing, 0);
}

bool EventTriggeredTimingStrategy::UpdateInstance(InstanceTiming& record, Area* area, UInt32, UInt32 elapsed, bool) {
  if (!VELUM_CHECK(area != 0)) return false;
  const bool result = area->IsPlaying() ? area->Update(elapsed) : false;
  StoreTiming(record, area);
  return result;
}

bool EventTriggeredTimingStrategy::Advance(Area* area, UInt32, UInt32 elapsed, bool) {
  if (!VELUM_CHECK(area != 0)) return false;
  return area->Update(elapsed);
}

bool EventTriggeredTimingStrategy::SetTime(Area* area, UInt32 time, bool changed, UInt8 force) {
  if (force == 0) return false;
  if (!VELUM_CHECK(area != 0)) return false;
  return area->SetCurrentFrame(time, changed, force);
}

// The first call makes all four objects, whichever is asked for, and callers must not delete them.
// Addresses are compared, so a derived class or null matches nothing and gets null after the
// assertion.
TimingStrategy* TimingStrategyManager::GetShared(const ObjectTypeInfo* strategyClass) {
  static NoTimingStrategy s_none;
  static TickTimingStrategy s_tick;
  static SyncTimingStrategy s_sync;
  static EventTriggeredTimingStrategy s_event;
  if (strategyClass == &NoTimingStrategy::Type) return &s_none;
  if (strategyClass == &TickTimingStrategy::Type) return &s_tick;
  if (strategyClass == &SyncTimingStrategy::Type) return &s_sync;
  if (strategyClass == &EventTriggeredTimingStrategy::Type) return &s_event;
  VELUM_ASSERT(false);
  return nullptr;
}

}  // namespace velum
