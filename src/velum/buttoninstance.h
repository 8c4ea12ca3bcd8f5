// Instances that play their shown area at their own time, and the widgets
// of button and check-box elements. An `AutonomousAreaInstance` keeps its
// own timing record, so that several instances of one area each play it at
// their own time. A `ButtonInstance` shows a `Button`: it jumps the button
// to the segment of its element's focusable state, plays that segment
// alone, and turns key and pointer input into presses, releases, selection
// moves and validation. A `CheckBoxInstance` validates (toggles) on a
// release over its element; a `RadioButtonInstance` is a check-box instance
// of its own class.
#pragma once

#include "velum/timingstrategy.h"
#include "velum/widget.h"

namespace velum {

class Focusable;

class AutonomousAreaInstance : public AreaInstance {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(AutonomousAreaInstance)
  static MemoryPool<AutonomousAreaInstance> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  // Own time 0, no frame yet, playing; the link runs on its own time.
  AutonomousAreaInstance();

  // The own time goes into the shown area first.
  void Draw() override;
  void GetSize(Int16* width, Int16* height) const override;
  void GetCorners(Point corners[4]) const override;
  // Through the link's strategy (an event-triggered one only when `extra` is set).
  void SetPlaying(bool playing, UInt8 extra) override;
  // Plays the area from the own timing record and keeps what it ends at.
  bool Advance(UInt32 time, UInt32 elapsed, bool changed) override;

  const InstanceTiming& GetTiming() const { return m_timing; }
  InstanceTiming& Timing() { return m_timing; }

 protected:
  // The own time (offset applied) into the shown area, unless its time is event-triggered.
  void ApplyOwnTime() const;

  // The own time does not include the instance's offset.
  InstanceTiming m_timing;
};

class ButtonInstance : public AutonomousAreaInstance {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(ButtonInstance)
  static MemoryPool<ButtonInstance> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  // Stops at the end of the state's segment rather than pass into the next.
  bool Advance(UInt32 time, UInt32 elapsed, bool changed) override;
  // Moves (semantic keys up, down, left, right), or presses and captures
  // (validate, cancel) when the element is idle.
  bool OnKeyPress(Element* element, const Input& input, InputData& data) override;
  // Validate or cancel: releases the capture and the press, then validates
  // or cancels (not for a made-up release).
  bool OnKeyRelease(Element* element, const Input& input, InputData& data) override;
  bool OnPointerPress(Element* element, const Input& input, InputData& data) override;
  // Releases the press; a release away from the element asks for the
  // pointer positions again.
  bool OnPointerRelease(Element* element, const Input& input, InputData& data) override;
  bool OnPointerEnter(Element* element, const Input& input, InputData& data) override;
  bool OnPointerLeave(Element* element, const Input& input, InputData& data) override;
  // The button jumps to the segment of the element's state.
  void SyncFocusableState(Element* element) override;
  void OnFocusableStateChanged(Element* element) override;

  UInt32 GetSegmentEnd() const { return m_segmentEnd; }

 protected:
  void FollowState(Element* element, bool notify);
  // Releases the main button's press; false when the release is not the main button's.
  static bool ReleaseMainButton(Element* element, const Input& input);

  // The start time of the state after the button's current one.
  UInt32 m_segmentEnd = 0;
};

class CheckBoxInstance : public ButtonInstance {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(CheckBoxInstance)
  static MemoryPool<CheckBoxInstance> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  // Over the element: selects it (when it is not the selection) and validates it.
  bool OnPointerRelease(Element* element, const Input& input, InputData& data) override;
};

class RadioButtonInstance : public CheckBoxInstance {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(RadioButtonInstance)
  static MemoryPool<RadioButtonInstance> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

}  // namespace velum
