// Buttons, check boxes and cursors: areas with a little more behaviour.
// A button's timeline is cut into one segment per focusable state (its
// artwork for enabled, pressed, disabled, ... at fixed frame indices); the
// button instance that shows it jumps to the segment of its element's state
// and plays that segment alone. A check box has twelve segments, six
// unchecked and six checked. A cursor is an area drawn shifted by its hot
// spot.
#pragma once

#include "velum/area.h"

namespace velum {

class Button : public Area {
 public:
  VELUM_POOLED_BOUND_CLASS(Button, Button)
  // "Focusable Frame Index" (parameter: a focusable state).
  static void InitBinding();

  // Timings 0, 10, 20, 30, 40, 50.
  Button();
  // The area copy, then the timings.
  void CopyFrom(const EngineObject& other) override;
  // Playing starts only the widgets whose animation begins inside the
  // current state's segment; stopping with `extra` set stops every widget.
  void SetPlaying(bool playing, UInt8 extra) override;

  UInt32 GetTimingCount() const { return static_cast<UInt32>(m_timings.size()); }
  // The frame index where a state's segment starts.
  UInt32 GetTiming(UInt32 index) const;
  void SetTiming(UInt32 index, UInt32 frameIndex);
  // Jumps to the start of a state's segment (and, forced, restarts playing
  // there); answers the area's frame change.
  bool GotoState(Int32 stateIndex, bool notify, bool force);
  // The smallest state start time after the time; the time itself when
  // there is none.
  UInt32 GetNextStateTime(UInt32 time) const;

 protected:
  Vector<UInt32> m_timings;
};

class CheckBox : public Button {
 public:
  VELUM_POOLED_BOUND_CLASS(CheckBox, CheckBox)
  // "Checked Frame Index" (parameter: a checked state).
  static void InitBinding();

  // Adds the timings 60 to 110 of the checked states.
  CheckBox();
};

class Cursor : public Area {
 public:
  VELUM_POOLED_BOUND_CLASS(Cursor, Cursor)
  // "Hot Spot".
  static void InitBinding();

  // The area copy, then the hot spot.
  void CopyFrom(const EngineObject& other) override;
  // The area moved so that its hot spot lies at the origin.
  void Draw() override;
  Point GetHotSpot() const { return Point{static_cast<Int16>(-m_offset.x), static_cast<Int16>(-m_offset.y)}; }
  void SetHotSpot(Point hotSpot) { m_offset = Point{static_cast<Int16>(-hotSpot.x), static_cast<Int16>(-hotSpot.y)}; }

 private:
  Point m_offset{0, 0};  // the hot spot negated
};

}  // namespace velum
