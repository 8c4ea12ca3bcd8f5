// The states: the values a widget shows at one keyframe (colour, rotation,
// position, rectangle, texture region, corner colours, text offsets ...).
// Each class level adds one record of values (`m_properties`), binds them
// to generic properties and interpolates them: a widget's current state
// takes the values of the keyframe before the current time blended towards
// those of the keyframe after it, value by value, as the to-state's
// interpolation mask and the widget's override mask say.
#pragma once

#include "velum/engineobject.h"
#include "velum/interpolator.h"

namespace velum {

// The corner colours (top left, top right, bottom right, bottom left), the
// shadow colour and the shadow offset that images and shapes share.
struct CornerColorProperties {
  ScreenColor m_colors[4];
  ScreenColor m_shadowColor;
  Int8 m_shadowX = 0;
  Int8 m_shadowY = 0;
};

class State : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(State)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;
  static void InitBinding();

  struct Properties {
    UInt32 m_interpolationMask = 0;  // which values move towards this state
    ScreenColor m_color;             // tint
  };

  State() = default;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }
  // Copies the values of every level the other state has in common with
  // this one, the base levels first.
  void CopyFrom(const EngineObject& other) override;

  // Every level's defaults, the base levels first.
  virtual void Reset();
  // Blends the values of every level from ii's from-state towards its
  // to-state, the base levels first (both must be of this state's class).
  virtual void Interpolate(const InterpolationInfo& ii);
  // The state's position (a rectangle's top left corner); states without a
  // position report it and answer (0, 0).
  virtual Point GetPosition() const;
  virtual void SetPosition(Point position);

  UInt32 GetInterpolationMask() const { return m_properties.m_interpolationMask; }
  void SetInterpolationMask(UInt32 mask) { m_properties.m_interpolationMask = mask; }

  Properties m_properties;

 protected:
  // The per-value interpolation: a value whose bit is overridden keeps its
  // current value; one whose bit is not in the to-state's mask takes the
  // from value; otherwise the blend of the two.
  static void InterpolateFloat(const InterpolationInfo& ii, UInt32 bit, Float32& value, Float32 from, Float32 to);
  static void InterpolateInt16(const InterpolationInfo& ii, UInt32 bit, Int16& value, Int16 from, Int16 to);
  static void InterpolateInt8(const InterpolationInfo& ii, UInt32 bit, Int8& value, Int8 from, Int8 to);
  static void InterpolateUInt8(const InterpolationInfo& ii, UInt32 bit, UInt8& value, UInt8 from, UInt8 to);
  static void InterpolateColor(const InterpolationInfo& ii, UInt32 bit, ScreenColor& value, ScreenColor from,
                               ScreenColor to);
  // The corner colours, the shadow colour and the shadow offset.
  static void InterpolateCorners(const InterpolationInfo& ii, CornerColorProperties& value,
                                 const CornerColorProperties& from, const CornerColorProperties& to);
  // The two states of ii as objects of class T; false after a report when
  // either is missing or of another class.
  template <class T>
  static bool Ends(const InterpolationInfo& ii, const T*& from, const T*& to) {
    from = ii.m_from != nullptr ? ii.m_from->template As<T>() : nullptr;
    to = ii.m_to != nullptr ? ii.m_to->template As<T>() : nullptr;
    return VELUM_CHECK_AS(from != nullptr && to != nullptr, "ii->m_fromState && ii->m_toState");
  }

 private:
  EngineObject* m_parent = nullptr;
};

// The members of a pooled state class with its own binding.
#define VELUM_STATE_MEMBERS(Name, VisitAs)      \
  VELUM_POOLED_BOUND_CLASS(Name, VisitAs)       \
  static void InitBinding();                    \
  Name() { Name::ResetLevel(); }                \
  void CopyFrom(const EngineObject& other) override; \
  void Reset() override;                        \
  void Interpolate(const InterpolationInfo& ii) override;

class RotationState : public State {
 public:
  VELUM_STATE_MEMBERS(RotationState, RotationState)
  struct Properties {
    Float32 m_rotation = 0.0f;  // degrees
    Point m_origin;             // the point the rotation turns about
  };
  // Turn a point by the rotation about the origin (the inverse turns back).
  virtual void TransformPoint(Point* pos) const;
  virtual void InverseTransformPoint(Point* pos) const;

  Properties m_properties;

 protected:
  void Rotate(Point* pos, bool inverse) const;
  // Rotate, then add the offset (the inverse subtracts, then turns back).
  void Shift(Point* pos, Point offset, bool inverse) const;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class PosState : public RotationState {
 public:
  VELUM_STATE_MEMBERS(PosState, PosState)
  struct Properties {
    Point m_position;
  };
  Point GetPosition() const override { return m_properties.m_position; }
  void SetPosition(Point position) override { m_properties.m_position = position; }
  // Rotate, then add the position (the inverse subtracts, then turns back).
  void TransformPoint(Point* pos) const override;
  void InverseTransformPoint(Point* pos) const override;

  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class ScaleState : public PosState {
 public:
  VELUM_STATE_MEMBERS(ScaleState, ScaleState)
  struct Properties {
    Float32 m_scaleX = 1.0f;
    Float32 m_scaleY = 1.0f;
  };
  // Scale, then the position state's transform (the inverse the reverse;
  // a scale near 0 gives 0 for its coordinate).
  void TransformPoint(Point* pos) const override;
  void InverseTransformPoint(Point* pos) const override;

  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class RectState : public RotationState {
 public:
  VELUM_STATE_MEMBERS(RectState, RectState)
  struct Properties {
    Rect m_rect{0, 20, 0, 20};
  };
  Point GetPosition() const override { return {m_properties.m_rect.left, m_properties.m_rect.top}; }
  // Moves the rectangle: left and top take the position, right and bottom
  // move with them.
  void SetPosition(Point position) override;
  Point GetSize() const;
  // right = left + width, bottom = top + height.
  void SetSize(Point size);
  const Rect& GetRect() const { return m_properties.m_rect; }
  void SetRect(const Rect& rect) { m_properties.m_rect = rect; }
  // Rotate, then add (left, top) (the inverse the reverse).
  void TransformPoint(Point* pos) const override;
  void InverseTransformPoint(Point* pos) const override;

  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

// Visited with the RectState operation; a visitor reaches the TextBaseState
// operation by forwarding from its TextState operation.
class TextBaseState : public RectState {
 public:
  VELUM_STATE_MEMBERS(TextBaseState, RectState)
  struct Properties {
    Float32 m_relativeOffsetY = 0.0f;  // fraction of the text height
    Int16 m_absoluteOffsetY = 0;       // pixels
  };
  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class TextState : public TextBaseState {
 public:
  VELUM_STATE_MEMBERS(TextState, TextState)
  struct Properties {
    Int16 m_leading = 10;
    Int16 m_tracking = 0;
    Float32 m_fontSize = 10.0f;
    ScreenColor m_shadowColor;
    Int8 m_shadowX = 0;
    Int8 m_shadowY = 0;
  };
  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class ImageState : public RectState {
 public:
  VELUM_STATE_MEMBERS(ImageState, ImageState)
  static constexpr UInt8 kFlipX = 1;
  static constexpr UInt8 kFlipY = 2;
  struct Properties : CornerColorProperties {
    Region m_region{0.0f, 0.0f, 1.0f, 1.0f};  // u, v, width, height
    bool m_flipX = false;
    bool m_flipY = false;
    bool m_actualSize = false;  // shown at the texture's own size
  };
  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

class RectShapeState : public RectState {
 public:
  VELUM_STATE_MEMBERS(RectShapeState, RectShapeState)
  struct Properties : CornerColorProperties {
    UInt8 m_outlineWeight = 1;
    ScreenColor m_outlineColor;
  };
  Properties m_properties;

 private:
  void ResetLevel() { m_properties = Properties{}; }
};

#undef VELUM_STATE_MEMBERS

}  // namespace velum
