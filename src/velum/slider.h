// Sliders: a value between a minimum and a maximum shown by four parts, a
// header button at the start, a track, a footer button at the end and a
// knob placed on the track at the value's place. Each part is an area
// (normally a `Button`) reached through an area link with its own timing
// strategy and timing record. The slider lays the parts out in a row or a
// column, keeps each part's button in the focusable state that fits
// (disabled at a limit, pressed, pointer over, selected), and changes the
// value from keys, presses on the parts and knob drags; every change of the
// rounded value sends event 15 to the element's executer.
#pragma once

#include "velum/timingstrategy.h"
#include "velum/widget.h"

namespace velum {

struct KeyInput;
struct PointerInput;

class Slider : public Widget {
 public:
  VELUM_POOLED_BOUND_CLASS(Slider, Slider)
  // Orientation, order, margin, range, snapping, value and the four parts
  // with their timings.
  static void InitBinding();

  enum Part : Int32 { PART_NONE = 0, PART_HEADER, PART_FOOTER, PART_KNOB, PART_TRACK };
  enum PressKind : UInt8 { PRESS_KEY = 0, PRESS_POINTER };
  // State flags.
  static constexpr UInt8 kSelected = 1;
  static constexpr UInt8 kActive = 2;
  static constexpr UInt8 kRefreshEnds = 4;
  static constexpr UInt8 kTrackMovesValue = 8;

  // Range 0 to 10, value 0, no parts; the links' parent is the slider.
  Slider();
  ~Slider() override;
  // The widget copy, then margin, order, snapping, range, value and orientation.
  void CopyFrom(const EngineObject& other) override;

  void Draw() override;
  // The union of the laid-out parts, less the state's position.
  void GetBoundingBox(Rect* box) const override;
  // Each part with an area plays on its own timing record.
  bool Advance(UInt32 time, UInt32 elapsed, bool changed) override;
  UInt32 GetLinkCount() const override { return 4; }
  // 0 header, 1 footer, 2 knob, 3 track.
  AreaLink* GetLink(UInt32 index) override;
  const AreaLink* GetLink(UInt32 index) const override;
  bool OnKeyPress(Element* element, const Input& input, InputData& data) override;
  bool OnKeyRelease(Element* element, const Input& input, InputData& data) override;
  bool OnPointerPress(Element* element, const Input& input, InputData& data) override;
  bool OnPointerRelease(Element* element, const Input& input, InputData& data) override;
  bool OnPointerMove(Element* element, const Input& input, InputData& data) override;
  bool OnPointerLeave(Element* element, const Input& input, InputData& data) override;
  // Every part refreshed without animation.
  void SyncFocusableState(Element* element) override;
  void OnFocusableStateChanged(Element* element) override;
  // Under the knob: its horizontal centre, a quarter of its height above its bottom.
  void GetAnchorPoint(Point* point) const override;

  // The value is stored as given (only `SetRange` pulls it into the range);
  // the ends at a limit are refreshed.
  void SetValue(Float32 value);
  Float32 GetValue() const { return m_value; }
  // The value rounded half up (truncating v + 0.5).
  Int32 GetRoundedValue() const { return Nearest(m_value); }
  bool CanIncrease() const;
  bool CanDecrease() const;
  void Increment();
  void Decrement();
  // Reports "min <= max" (and stores the range all the same); the value is
  // pulled into the range.
  void SetRange(Int32 minimum, Int32 maximum);
  Int32 GetMinimum() const { return m_minimum; }
  Int32 GetMaximum() const { return m_maximum; }
  void SetValueFromPoint(Point point) { SetValue(ValueFromPoint(point)); }
  // The value at a point of the slider's reference coordinates (after a
  // layout): the limits beyond the track's ends; the minimum when the
  // track leaves the knob no room.
  Float32 ValueFromPoint(Point point) const;
  // The part at a point of the element's coordinates: 0 when inactive.
  Int32 HitTestPart(Point point) const;
  // Puts the part's button into the focusable state that fits and copies
  // its timing into the part's record.
  void RefreshPart(Int32 part, bool animate);
  // Places the four parts (done before every draw, bounding box, anchor
  // point and value-from-point use by the input handlers).
  void Layout() const;
  // The part's rectangle as last laid out (empty for part 0 or above 4).
  Rect GetPartRect(Int32 part) const;
  const InstanceTiming& GetPartTiming(Int32 part) const;

  Int32 GetOrientation() const { return m_orientation; }
  void SetOrientation(Int32 orientation) { m_orientation = orientation; }
  bool IsVertical() const { return m_orientation != 0; }
  Int32 GetOrder() const { return m_order; }
  void SetOrder(Int32 order) { m_order = order; }
  Int32 GetMargin() const { return m_margin; }
  void SetMargin(Int32 margin) { m_margin = margin; }
  bool IsSnapping() const { return (m_snapping & 1) != 0; }
  void SetSnapping(bool on) { m_snapping = static_cast<UInt8>(on ? m_snapping | 1 : m_snapping & ~1); }
  UInt8 GetStateFlags() const { return m_stateFlags; }
  bool IsActive() const { return (m_stateFlags & kActive) != 0; }
  Int32 GetPressedPart() const { return m_pressedPart; }
  Int32 GetPartUnder(UInt8 controller) const { return m_partUnder[ControllerSlot(controller)]; }
  UInt8 GetPointerDownController() const { return m_mouseDownController; }
  UInt8 GetKeyDownController() const { return m_keyDownController; }
  Point GetKnobGrabOffset() const { return m_grabOffset; }
  // The high end is the header when (vertical, order 0) or (horizontal, order 1).
  Int32 HighEnd() const;
  Int32 LowEnd() const { return HighEnd() == PART_HEADER ? PART_FOOTER : PART_HEADER; }
  // Presses or releases a part (part 0) for a controller by key or pointer.
  void SetPressed(Element* element, UInt8 controller, Int32 part, PressKind kind);

  static Int32 Nearest(Float32 value);

  // The parts' links (read by the visitors as properties 89, 91, 93 and 95).
  AreaLink m_header;
  AreaLink m_footer;
  AreaLink m_knob;
  AreaLink m_track;

 private:
  static UInt32 ControllerSlot(UInt8 controller) { return controller < 8 ? controller : 8; }
  AreaLink* LinkOf(Int32 part);
  // The value the knob is placed and limited by (rounded with snapping).
  Float32 ShownValue() const;
  // The high and low ends refreshed when they reached or left a limit.
  void RefreshEnds(bool couldIncrease, bool couldDecrease, bool animate);
  void SetPartUnder(UInt8 controller, Int32 part);
  // The point in the slider's own space (the state's transform undone, its
  // position kept).
  Point ToSliderSpace(Point point) const;
  // Event 15, the element's validation and the refresh request when the
  // rounded value moved away from the one before.
  void NotifyIfChanged(Element* element, Int32 before, const KeyInput* key, const PointerInput* pointer,
                       InputData& data);

  Int32 m_order = 0;
  UInt8 m_snapping = 0;
  Int32 m_margin = 0;
  InstanceTiming m_timings[4];  // header, footer, knob, track
  Int32 m_minimum = 0;
  Int32 m_maximum = 10;
  Float32 m_value = 0.0f;
  Int32 m_pressedPart = PART_NONE;
  UInt8 m_mouseDownController = 8;
  UInt8 m_keyDownController = 8;
  Int32 m_partUnder[9] = {};
  Point m_grabOffset{0, 0};
  Int32 m_orientation = 0;
  mutable Rect m_rects[4];  // header, footer, knob, track
  UInt8 m_stateFlags = kActive | kRefreshEnds | kTrackMovesValue;
};

}  // namespace velum
