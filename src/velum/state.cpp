/*
 * Stores the visual values of elements (colour, rotation, position, scale, rectangle, text, image
 * and outline) in a chain of state classes, opens them to the property system and blends them
 * between two states. The record tables tie property ids to getters and setters, and the
 * `InitBinding` functions hand those tables to the classes' bindings. Copying, resetting and
 * blending run from the base level down, and each level touches its own property block. A blend
 * asks `RuleFor` about one mask bit per value, so the bits must stay distinct along a class's
 * chain. The transform functions map points through scale, rotation and offset, with the inverse
 * undoing the steps in reverse order.
 */
#include "velum/state.h"

#include "velum/element.h"

#include <cfloat>
#include <cmath>

namespace velum {

ObjectTypeInfo State::Type("State", {&EngineObject::GetStaticType});
// Left default-constructed here and filled by `State::InitBinding`.
GenericPropertiesBinding State::ms_binding;

// The second name is the direct base, and it must agree with the base given to `VELUM_STATE_LEVEL`
// further down. `RectState` branches off at `RotationState`, not `PosState`, because its position
// comes from its rectangle and not from a separate field.
VELUM_DEFINE_POOLED_BOUND_CLASS(RotationState, State)
VELUM_DEFINE_POOLED_BOUND_CLASS(PosState, RotationState)
VELUM_DEFINE_POOLED_BOUND_CLASS(ScaleState, PosState)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectState, RotationState)
VELUM_DEFINE_POOLED_BOUND_CLASS(TextBaseState, RectState)
VELUM_DEFINE_POOLED_BOUND_CLASS(TextState, TextBaseState)
VELUM_DEFINE_POOLED_BOUND_CLASS(ImageState, RectState)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectShapeState, RectState)

namespace {

// Pi divided by 180, rounded to Float32; `Rotate` needs it because rotations are kept in degrees
// while the trigonometric functions take radians.
constexpr Float32 kDegreesToRadians = 0.017453292f;
// Leaves out the interpolable flag, for a value that is kept but not offered for blending.
constexpr UInt32 kStored = Property::MARKED;
constexpr UInt32 kAnimated = Property::MARKED | Property::IS_INTERPOLABLE;

// The value the setter stores: the value's own, or the type's default when
// the value object holds none.
template <class T>
T StateValueOr(const AnonymousType& value) {
  const T* held = value.As<T>();
  return held != nullptr ? *held : ValueTraits<T>::Default();
}

// Rounds half away from zero, then truncates to 16 bits.
Int16 RoundAway(Float32 v) { return FloatToInt16(v > 0.0f ? v + 0.5f : v - 0.5f); }

// Guards the divisions by a box size or a scale. Both limits are exclusive, and a NaN fails both
// comparisons, so it does not count as near zero.
bool NearZero(Float32 v) { return v > -FLT_EPSILON && v < FLT_EPSILON; }

// Getter and setter of one field of a state class: F picks the field.
template <class C, class T, T& (*F)(C&)>
RefPtr<AnonymousType> GetField(EngineObject* o, const AnonymousType*) {
  // The cast is unchecked: a record must only be used on an object of class C or one derived from
  // it. The same holds for `SetField`.
  return MakeValue(F(*static_cast<C*>(o)));
}
template <class C, class T, T& (*F)(C&)>
void SetField(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  F(*static_cast<C*>(o)) = StateValueOr<T>(v);
}
// The captureless lambda turns into a plain function pointer that serves as a template argument,
// so each record gets its own getter and setter without storing an offset. `expr` is pasted after
// `s.` and must name an lvalue of exactly type T, since the lambda returns a reference to it.
#define VELUM_FIELD_PROPERTY(id, flags, C, T, expr)                                     \
  Property(id, flags, GetField<C, T, [](C& s) -> T& { return s.expr; }>,               \
           SetField<C, T, [](C& s) -> T& { return s.expr; }>)

// A point of two 8-bit offsets, each keeping the low 8 bits of the value.
RefPtr<AnonymousType> OffsetValue(Int8 x, Int8 y) { return MakeValue(Point{x, y}); }
// `checked` decides only whether an offset out of range is reported; the narrowing below is the
// same either way. With `checked` false, an x of 130 is stored as -126 without a report.
void StoreOffset(const AnonymousType& v, Int8& x, Int8& y, bool checked) {
  const Point p = StateValueOr<Point>(v);
  if (checked) {
    VELUM_ASSERT(p.x >= -128 && p.x <= 127 && "offset.x >= VELUM_MIN_INT8 && offset.x <= VELUM_MAX_INT8");
    VELUM_ASSERT(p.y >= -128 && p.y <= 127 && "offset.y >= VELUM_MIN_INT8 && offset.y <= VELUM_MAX_INT8");
  }
  x = static_cast<Int8>(p.x);
  y = static_cast<Int8>(p.y);
}

// ---- State

const Property kStateRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::UNIFORM_COLOR, kAnimated, State, ScreenColor, m_properties.m_color),
};

// ---- RotationState, PosState, ScaleState

const Property kRotationRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::ROTATION, kAnimated, RotationState, Float32, m_properties.m_rotation),
    VELUM_FIELD_PROPERTY(genericproperty::ORIGIN, kAnimated, RotationState, Point, m_properties.m_origin),
};

// Lists just what this level adds; rotation and origin stay in the table of `RotationState`, and
// the colour in that of `State`.
const Property kPosRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::POSITION, kAnimated, PosState, Point, m_properties.m_position),
};

// The element's box (width, height) the scale of a scale state applies to.
bool ElementSize(ScaleState* state, Float32& width, Float32& height) {
  // The box is not part of the state, so it has to be looked up through the owning element. Size
  // access on a scale state therefore depends on the state being attached below an element.
  EngineObject* element = state->FindAncestor(&Element::Type);
  // Returns before writing the outputs. Both callers preset them to 0 and ignore the result, so
  // without an element the size reads as (0, 0), and setting a size makes both scales 0.
  if (!VELUM_CHECK(element != 0)) return false;
  GenericProperty boxProperty(genericproperty::BOUNDING_BOX, nullptr, COMPONENT_NONE, 1);
  RefPtr<AnonymousType> box = element->GetProperty(boxProperty);
  // A missing box, or a value that is not a `Rect`, counts as an empty box of 0 by 0.
  const Rect* rect = box ? box->As<Rect>() : nullptr;
  width = rect != nullptr ? static_cast<Float32>(rect->right - rect->left) : 0.0f;
  height = rect != nullptr ? static_cast<Float32>(rect->bottom - rect->top) : 0.0f;
  return true;
}
// The size is computed on each read and not stored: a scale of (0.5, 0.5) on a box of 200 by 80
// reads as (100, 40). It changes whenever the element's box does.
RefPtr<AnonymousType> GetScaleSize(EngineObject* o, const AnonymousType*) {
  ScaleState* s = static_cast<ScaleState*>(o);
  Float32 w = 0.0f, h = 0.0f;
  ElementSize(s, w, h);
  return MakeValue(Point{FloatToInt16(s->m_properties.m_scaleX * w), FloatToInt16(s->m_properties.m_scaleY * h)});
}
// Turns the wanted size into a scale for the box as it is now: a width of 50 on a box 200 wide
// stores 0.25. A later change of the box does not adjust the stored scale.
void SetScaleSize(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  ScaleState* s = static_cast<ScaleState*>(o);
  Float32 w = 0.0f, h = 0.0f;
  ElementSize(s, w, h);
  const Point size = StateValueOr<Point>(v);
  // An empty box has no scale that could give the size, so the axis gets 0 instead of a division
  // by zero. `InverseTransformPoint` has a matching case for such a scale.
  s->m_properties.m_scaleX = NearZero(w) ? 0.0f : static_cast<Float32>(size.x) / w;
  s->m_properties.m_scaleY = NearZero(h) ? 0.0f : static_cast<Float32>(size.y) / h;
  // The scales are already stored when these checks run.
  VELUM_ASSERT(s->m_properties.m_scaleX >= VELUM_MIN_INT16 && s->m_properties.m_scaleX <= VELUM_MAX_INT16);
  VELUM_ASSERT(s->m_properties.m_scaleY >= VELUM_MIN_INT16 && s->m_properties.m_scaleY <= VELUM_MAX_INT16);
}
RefPtr<AnonymousType> GetStateScale(EngineObject* o, const AnonymousType*) {
  const ScaleState* s = static_cast<ScaleState*>(o);
  return MakeValue(Vector2D<Float32>{s->m_properties.m_scaleX, s->m_properties.m_scaleY});
}
// Stores the factors as given, without the range checks made when the scale is set through a size.
void SetStateScale(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const Vector2D<Float32> scale = StateValueOr<Vector2D<Float32>>(v);
  static_cast<ScaleState*>(o)->m_properties.m_scaleX = scale.x;
  static_cast<ScaleState*>(o)->m_properties.m_scaleY = scale.y;
}

// Both records work on the same two factors, so writing one changes what the other reads, and the
// later write wins.
const Property kScaleRecords[] = {
    {},
    {genericproperty::SCALE, kAnimated, GetStateScale, SetStateScale},
    {genericproperty::SIZE, kAnimated, GetScaleSize, SetScaleSize},
};

// ---- RectState

RefPtr<AnonymousType> GetRectPosition(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<RectState*>(o)->GetPosition());
}
void SetRectPosition(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  static_cast<RectState*>(o)->SetPosition(StateValueOr<Point>(v));
}
RefPtr<AnonymousType> GetRectSize(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<RectState*>(o)->GetSize());
}
void SetRectSize(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  static_cast<RectState*>(o)->SetSize(StateValueOr<Point>(v));
}

// Position and size are two views of one rectangle. Setting the position keeps the size and
// setting the size keeps the position, so the two can be applied in either order with the same
// result.
const Property kRectRecords[] = {
    {},
    {genericproperty::POSITION, kAnimated, GetRectPosition, SetRectPosition},
    {genericproperty::SIZE, kAnimated, GetRectSize, SetRectSize},
};

// ---- TextBaseState, TextState

// An Int32 value stored in a 16-bit field after a range check (the field
// keeps the low 16 bits of a value out of range).
template <class C, Int16& (*F)(C&)>
RefPtr<AnonymousType> GetInt16Field(EngineObject* o, const AnonymousType*) {
  // Widened so that the property's value type is Int32, the type the matching setter asks for.
  return MakeValue(Int32{F(*static_cast<C*>(o))});
}
// The check looks at the full Int32 before the cast, because after it an overflow could no longer
// be seen: 40000 would end up as -25536. `text` is the condition as reported and names the
// property rather than the local variable.
#define VELUM_INT16_PROPERTY(id, C, expr, text)                                                  \
  Property(id, kAnimated, GetInt16Field<C, [](C& s) -> Int16& { return s.expr; }>,              \
           [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {                   \
             const Int32 value = StateValueOr<Int32>(v);                                              \
             VELUM_CHECK_AS(value >= VELUM_MIN_INT16 && value <= VELUM_MAX_INT16, text);         \
             static_cast<C*>(o)->expr = static_cast<Int16>(value);                               \
           })

const Property kTextBaseRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::TEXT_RELATIVE_OFFSET_Y, kAnimated, TextBaseState, Float32,
                         m_properties.m_relativeOffsetY),
    VELUM_INT16_PROPERTY(genericproperty::TEXT_ABSOLUTE_OFFSET_Y, TextBaseState, m_properties.m_absoluteOffsetY,
                         "absOffsetY >= VELUM_MIN_INT16 && absOffsetY <= VELUM_MAX_INT16"),
};

// The two shadow bytes share one `Point` property, so a write always replaces both axes, although
// `TextState::Interpolate` blends them under separate bits.
const Property kTextRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::FONT_SIZE, kAnimated, TextState, Float32, m_properties.m_fontSize),
    VELUM_INT16_PROPERTY(genericproperty::TEXT_LEADING, TextState, m_properties.m_leading,
                         "leading >= VELUM_MIN_INT16 && leading <= VELUM_MAX_INT16"),
    VELUM_INT16_PROPERTY(genericproperty::TEXT_TRACKING, TextState, m_properties.m_tracking,
                         "tracking >= VELUM_MIN_INT16 && tracking <= VELUM_MAX_INT16"),
    VELUM_FIELD_PROPERTY(genericproperty::SHADOW_COLOR, kAnimated, TextState, ScreenColor,
                         m_properties.m_shadowColor),
    Property(
        genericproperty::SHADOW_OFFSET, kAnimated,
        [](EngineObject* o, const AnonymousType*) {
          const TextState* s = static_cast<TextState*>(o);
          return OffsetValue(s->m_properties.m_shadowX, s->m_properties.m_shadowY);
        },
        [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
          TextState* s = static_cast<TextState*>(o);
          StoreOffset(v, s->m_properties.m_shadowX, s->m_properties.m_shadowY, true);
        }),
};

// ---- ImageState, RectShapeState

template <class C>
Property ShadowOffsetProperty() {
  // Works for any state class whose properties have `m_shadowX` and `m_shadowY`. Unlike the text
  // version, it passes false to `StoreOffset`, so offsets out of range wrap without a report.
  return Property(
      genericproperty::SHADOW_OFFSET, kAnimated,
      [](EngineObject* o, const AnonymousType*) {
        const C* s = static_cast<C*>(o);
        return OffsetValue(s->m_properties.m_shadowX, s->m_properties.m_shadowY);
      },
      [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
        C* s = static_cast<C*>(o);
        StoreOffset(v, s->m_properties.m_shadowX, s->m_properties.m_shadowY, false);
      });
}

// The actual-size flag is the one record here without the interpolable flag. The flips do carry
// it, yet `ImageState::Interpolate` steps them instead of blending.
const Property kImageRecords[] = {
    {},
    VELUM_FIELD_PROPERTY(genericproperty::TEXTURE_FLIP_X, kAnimated, ImageState, bool, m_properties.m_flipX),
    VELUM_FIELD_PROPERTY(genericproperty::TEXTURE_FLIP_Y, kAnimated, ImageState, bool, m_properties.m_flipY),
    VELUM_FIELD_PROPERTY(genericproperty::TEXTURE_REGION, kAnimated, ImageState, Region, m_properties.m_region),
    VELUM_FIELD_PROPERTY(genericproperty::TEXTURE_ACTUAL_SIZE, kStored, ImageState, bool,
                         m_properties.m_actualSize),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_0, kAnimated, ImageState, ScreenColor, m_properties.m_colors[0]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_1, kAnimated, ImageState, ScreenColor, m_properties.m_colors[1]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_2, kAnimated, ImageState, ScreenColor, m_properties.m_colors[2]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_3, kAnimated, ImageState, ScreenColor, m_properties.m_colors[3]),
    VELUM_FIELD_PROPERTY(genericproperty::SHADOW_COLOR, kAnimated, ImageState, ScreenColor,
                         m_properties.m_shadowColor),
    ShadowOffsetProperty<ImageState>(),
};

const Property kRectShapeRecords[] = {
    {},
    Property(
        genericproperty::OUTLINE_WEIGHT, kAnimated,
        [](EngineObject* o, const AnonymousType*) {
          return MakeValue(Int32{static_cast<RectShapeState*>(o)->m_properties.m_outlineWeight});
        },
        [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
          const Int32 weight = StateValueOr<Int32>(v);
          // The field is one byte, so a weight must lie in 0 to 255; the cast would turn 300 into
          // 44.
          VELUM_ASSERT(weight >= VELUM_MIN_UINT8 && weight <= VELUM_MAX_UINT8);
          static_cast<RectShapeState*>(o)->m_properties.m_outlineWeight = static_cast<UInt8>(weight);
        }),
    VELUM_FIELD_PROPERTY(genericproperty::OUTLINE_COLOR, kAnimated, RectShapeState, ScreenColor,
                         m_properties.m_outlineColor),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_0, kAnimated, RectShapeState, ScreenColor, m_properties.m_colors[0]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_1, kAnimated, RectShapeState, ScreenColor, m_properties.m_colors[1]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_2, kAnimated, RectShapeState, ScreenColor, m_properties.m_colors[2]),
    VELUM_FIELD_PROPERTY(genericproperty::COLOR_3, kAnimated, RectShapeState, ScreenColor, m_properties.m_colors[3]),
    VELUM_FIELD_PROPERTY(genericproperty::SHADOW_COLOR, kAnimated, RectShapeState, ScreenColor,
                         m_properties.m_shadowColor),
    ShadowOffsetProperty<RectShapeState>(),
};

#undef VELUM_FIELD_PROPERTY
#undef VELUM_INT16_PROPERTY

// The array reference lets the compiler supply the count, which includes the empty first record:
// `kRotationRecords` gives 3 for two properties. The tables have static storage, so the pointer
// passed on does not dangle.
template <std::size_t n>
GenericPropertiesBinding BindingOf(const Property (&records)[n]) {
  return GenericPropertiesBinding(records, static_cast<UInt32>(n));
}

// The result can still be null after the failed check has been reported, so callers have to test
// it.
const Interpolator* TheInterpolator() {
  const Interpolator* interpolator = Interpolator::GetSingleton();
  VELUM_CHECK_AS(interpolator != nullptr, "ms_singleton != 0");
  return interpolator;
}

// Whether the value keeps its current value (overridden) or takes the from
// value (not selected by the to-state), or blends (neither).
enum class ValueRule { Keep, From, Blend };
// The order of the tests matters: an override wins over the to-state's selection, and the
// interpolator is not asked for until a blend is really needed. For example, with bit 0x20 set in
// the override mask the rotation stays as it is, whatever the to-state selects.
ValueRule RuleFor(const InterpolationInfo& ii, UInt32 bit) {
  if ((ii.m_overrideMask & bit) != 0) return ValueRule::Keep;
  // The to-state's mask decides, not the one of the from-state or of the state being written.
  if ((ii.m_to->m_properties.m_interpolationMask & bit) == 0) return ValueRule::From;
  // Falling back to the from value keeps the blend case from calling through a null interpolator.
  return TheInterpolator() != nullptr ? ValueRule::Blend : ValueRule::From;
}

}  // namespace

// Has to run before the binding is of use, since the binding starts out without records. A new
// property needs an entry in its class's table; the count follows by itself.
void State::InitBinding() { ms_binding = BindingOf(kStateRecords); }
void RotationState::InitBinding() { ms_binding = BindingOf(kRotationRecords); }
void PosState::InitBinding() { ms_binding = BindingOf(kPosRecords); }
void ScaleState::InitBinding() { ms_binding = BindingOf(kScaleRecords); }
void RectState::InitBinding() { ms_binding = BindingOf(kRectRecords); }
void TextBaseState::InitBinding() { ms_binding = BindingOf(kTextBaseRecords); }
void TextState::InitBinding() { ms_binding = BindingOf(kTextRecords); }
void ImageState::InitBinding() { ms_binding = BindingOf(kImageRecords); }
void RectShapeState::InitBinding() { ms_binding = BindingOf(kRectShapeRecords); }

// ---- Per-value interpolation

#define VELUM_INTERPOLATE_VALUE(Name, T, BlendOperation)                                                       \
  void State::Name(const InterpolationInfo& ii, UInt32 bit, T& value, T from, T to) {                \
    switch (RuleFor(ii, bit)) {                                                                       \
      case ValueRule::Keep: return;                                                                   \
      case ValueRule::From: value = from; return;                                                     \
      case ValueRule::Blend: value = TheInterpolator()->BlendOperation(&ii, from, to); return;                 \
    }                                                                                                 \
  }
// `from` and `to` are passed by value, so the target may be the very field one of them was read
// from. An overridden value is left untouched, which lets whatever set it keep control of it.
VELUM_INTERPOLATE_VALUE(InterpolateFloat, Float32, InterpolateFloat)
VELUM_INTERPOLATE_VALUE(InterpolateInt16, Int16, InterpolateInt16)
VELUM_INTERPOLATE_VALUE(InterpolateInt8, Int8, InterpolateInt8)
VELUM_INTERPOLATE_VALUE(InterpolateUInt8, UInt8, InterpolateUInt8)
VELUM_INTERPOLATE_VALUE(InterpolateColor, ScreenColor, InterpolateColor)
#undef VELUM_INTERPOLATE_VALUE

// ---- State

void State::CopyFrom(const EngineObject& other) {
  // An object that is not a `State` leaves everything unchanged. The interpolation mask lives in
  // this block too, so a copy also takes over which values the source selects for blending.
  if (const State* from = other.As<State>()) m_properties = from->m_properties;
}

// Clears the interpolation mask back to its default together with the colour.
void State::Reset() { m_properties = Properties{}; }

void State::Interpolate(const InterpolationInfo& ii) {
  const State* from = nullptr;
  const State* to = nullptr;
  // The two pointers may be used only after `Ends` has returned true; otherwise this level's
  // values stay as they were. The derived levels follow the same pattern.
  if (!Ends(ii, from, to)) return;
  InterpolateColor(ii, 0x1, m_properties.m_color, from->m_properties.m_color, to->m_properties.m_color);
}

// The base level stores no position, so a class that has one must override this and the setter.
// The zero point is there for the case that execution goes on after the assertion.
Point State::GetPosition() const {
  VELUM_ASSERT_TEXT("!\"You must implement this method\"");
  return Point{};
}

void State::SetPosition(Point) { VELUM_ASSERT_TEXT("!\"You must implement this method\""); }

// Each level: copy, reset and interpolate after the base level.
#define VELUM_STATE_LEVEL(Name, Base)                                                     \
  void Name::CopyFrom(const EngineObject& other) {                                        \
    Base::CopyFrom(other);                                                                \
    if (const Name* from = other.As<Name>()) m_properties = from->m_properties;           \
  }                                                                                       \
  void Name::Reset() {                                                                    \
    Base::Reset();                                                                        \
    ResetLevel();                                                                         \
  }
// Each level tests the source's type for itself, so copying between different classes transfers
// the levels they share. A `PosState` copied from a `RectState` takes the colour and rotation
// levels but keeps its own position.
VELUM_STATE_LEVEL(RotationState, State)
VELUM_STATE_LEVEL(PosState, RotationState)
VELUM_STATE_LEVEL(ScaleState, PosState)
VELUM_STATE_LEVEL(RectState, RotationState)
VELUM_STATE_LEVEL(TextBaseState, RectState)
VELUM_STATE_LEVEL(TextState, TextBaseState)
VELUM_STATE_LEVEL(ImageState, RectState)
VELUM_STATE_LEVEL(RectShapeState, RectState)
#undef VELUM_STATE_LEVEL

// ---- RotationState

void RotationState::Interpolate(const InterpolationInfo& ii) {
  // The base level goes first and makes its own `Ends` test, so its values may already be blended
  // when this level returns early.
  State::Interpolate(ii);
  const RotationState* f = nullptr;
  const RotationState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  InterpolateFloat(ii, 0x20, m_properties.m_rotation, f->m_properties.m_rotation, t->m_properties.m_rotation);
  // The axes have separate bits, so one of them can be overridden while the other goes on
  // blending.
  InterpolateInt16(ii, 0x40, m_properties.m_origin.x, f->m_properties.m_origin.x, t->m_properties.m_origin.x);
  InterpolateInt16(ii, 0x80, m_properties.m_origin.y, f->m_properties.m_origin.y, t->m_properties.m_origin.y);
}

// Turns the point about the origin: at 90 degrees with origin (10, 10), the point (20, 10) has the
// offset (10, 0), which becomes (0, 10), giving (10, 20). Results are whole units, so going back
// need not restore the point: at 45 degrees about (0, 0), (2, 0) becomes (1, 1) and returns as (1,
// 0).
void RotationState::Rotate(Point* pos, bool inverse) const {
  if (!VELUM_CHECK(pos)) return;
  // Skips the trigonometry in the unrotated case and returns the point exactly as it was.
  if (m_properties.m_rotation == 0.0f) return;
  const Float32 a = (inverse ? -m_properties.m_rotation : m_properties.m_rotation) * kDegreesToRadians;
  const Float32 c = std::cos(a);
  const Float32 s = std::sin(a);
  // Both offsets are taken before the point is written, because the new y also depends on the old
  // x.
  const Float32 dx = static_cast<Float32>(pos->x - m_properties.m_origin.x);
  const Float32 dy = static_cast<Float32>(pos->y - m_properties.m_origin.y);
  // Rounds the turned offset and not the sum, so points on opposite sides of the origin round
  // alike: 2.5 becomes 3 and -2.5 becomes -3.
  pos->x = static_cast<Int16>(m_properties.m_origin.x + RoundAway(c * dx - s * dy));
  pos->y = static_cast<Int16>(m_properties.m_origin.y + RoundAway(s * dx + c * dy));
}

// Forward rotates and then moves; the inverse moves back first and then rotates back. With 90
// degrees about (0, 0) and offset (5, 0), (10, 0) goes to (0, 10) and on to (5, 10), and the
// inverse retraces that path. The rotation origin is therefore given in coordinates before the
// offset.
void RotationState::Shift(Point* pos, Point offset, bool inverse) const {
  if (!VELUM_CHECK(pos)) return;
  if (!inverse) Rotate(pos, false);
  const Int32 sign = inverse ? -1 : 1;
  pos->x = static_cast<Int16>(pos->x + sign * offset.x);
  pos->y = static_cast<Int16>(pos->y + sign * offset.y);
  if (inverse) Rotate(pos, true);
}

// This level has no offset, so the transform is the rotation alone.
void RotationState::TransformPoint(Point* pos) const { Rotate(pos, false); }
void RotationState::InverseTransformPoint(Point* pos) const { Rotate(pos, true); }

// ---- PosState

void PosState::Interpolate(const InterpolationInfo& ii) {
  RotationState::Interpolate(ii);
  const PosState* f = nullptr;
  const PosState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  InterpolateInt16(ii, 0x2, m_properties.m_position.x, f->m_properties.m_position.x, t->m_properties.m_position.x);
  InterpolateInt16(ii, 0x4, m_properties.m_position.y, f->m_properties.m_position.y, t->m_properties.m_position.y);
}

void PosState::TransformPoint(Point* pos) const { Shift(pos, m_properties.m_position, false); }
void PosState::InverseTransformPoint(Point* pos) const { Shift(pos, m_properties.m_position, true); }

// ---- ScaleState

void ScaleState::Interpolate(const InterpolationInfo& ii) {
  PosState::Interpolate(ii);
  const ScaleState* f = nullptr;
  const ScaleState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  InterpolateFloat(ii, 0x8, m_properties.m_scaleX, f->m_properties.m_scaleX, t->m_properties.m_scaleX);
  InterpolateFloat(ii, 0x10, m_properties.m_scaleY, f->m_properties.m_scaleY, t->m_properties.m_scaleY);
}

// Scales before the rotation and offset of the base, so origin and position are in scaled units
// and are not scaled themselves. With scale 2, position 5 and no rotation, an x of 10 becomes 20
// and then 25.
void ScaleState::TransformPoint(Point* pos) const {
  if (!VELUM_CHECK(pos)) return;
  pos->x = FloatToInt16(m_properties.m_scaleX * pos->x);
  pos->y = FloatToInt16(m_properties.m_scaleY * pos->y);
  PosState::TransformPoint(pos);
}

void ScaleState::InverseTransformPoint(Point* pos) const {
  if (!VELUM_CHECK(pos)) return;
  // Must come before the division, as the offset was added after scaling: 25 goes back to 20 and
  // then, at scale 2, to 10.
  PosState::InverseTransformPoint(pos);
  // A scale near zero has squeezed the whole axis to one place, so the original coordinate is
  // lost; 0 is returned in place of a quotient too large for 16 bits or undefined.
  pos->x = NearZero(m_properties.m_scaleX) ? 0 : FloatToInt16(pos->x / m_properties.m_scaleX);
  pos->y = NearZero(m_properties.m_scaleY) ? 0 : FloatToInt16(pos->y / m_properties.m_scaleY);
}

// ---- RectState

void RectState::SetPosition(Point position) {
  Rect& r = m_properties.m_rect;
  // The distances must be taken before left and top are overwritten, as they carry the right and
  // bottom edges along. Moving a rectangle from left 10, right 30 to x 15 gives a distance of 5
  // and right 35.
  const Int32 dx = position.x - r.left;
  const Int32 dy = position.y - r.top;
  r.left = position.x;
  r.top = position.y;
  r.right = static_cast<Int16>(r.right + dx);
  r.bottom = static_cast<Int16>(r.bottom + dy);
}

// The right and bottom edges are exclusive, and nothing is clamped: a right edge lower than the
// left gives a negative width.
Point RectState::GetSize() const {
  const Rect& r = m_properties.m_rect;
  return {static_cast<Int16>(r.right - r.left), static_cast<Int16>(r.bottom - r.top)};
}

void RectState::SetSize(Point size) {
  Rect& r = m_properties.m_rect;
  // Left and top stay fixed, so the rectangle grows or shrinks at its right and bottom edges.
  r.right = static_cast<Int16>(r.left + size.x);
  r.bottom = static_cast<Int16>(r.top + size.y);
}

void RectState::Interpolate(const InterpolationInfo& ii) {
  RotationState::Interpolate(ii);
  const RectState* f = nullptr;
  const RectState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  const Rect& a = f->m_properties.m_rect;
  const Rect& b = t->m_properties.m_rect;
  Rect& r = m_properties.m_rect;
  // The edges blend on their own bits, not as position and size. Overriding the left edge alone
  // (0x100) leaves the right edge moving, so the width changes during the animation.
  InterpolateInt16(ii, 0x100, r.left, a.left, b.left);
  InterpolateInt16(ii, 0x200, r.right, a.right, b.right);
  InterpolateInt16(ii, 0x400, r.top, a.top, b.top);
  InterpolateInt16(ii, 0x800, r.bottom, a.bottom, b.bottom);
}

// Uses `GetPosition` as the offset, so the rectangle's size does not scale the point.
void RectState::TransformPoint(Point* pos) const { Shift(pos, GetPosition(), false); }
void RectState::InverseTransformPoint(Point* pos) const { Shift(pos, GetPosition(), true); }

// ---- TextBaseState, TextState

void TextBaseState::Interpolate(const InterpolationInfo& ii) {
  RectState::Interpolate(ii);
  const TextBaseState* f = nullptr;
  const TextBaseState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  // The relative and the absolute offset have separate bits and can be selected or overridden one
  // without the other.
  InterpolateFloat(ii, 0x80000, m_properties.m_relativeOffsetY, f->m_properties.m_relativeOffsetY,
                   t->m_properties.m_relativeOffsetY);
  InterpolateInt16(ii, 0x40000, m_properties.m_absoluteOffsetY, f->m_properties.m_absoluteOffsetY,
                   t->m_properties.m_absoluteOffsetY);
}

void TextState::Interpolate(const InterpolationInfo& ii) {
  TextBaseState::Interpolate(ii);
  const TextState* f = nullptr;
  const TextState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  const Properties& a = f->m_properties;
  const Properties& b = t->m_properties;
  Properties& p = m_properties;
  InterpolateFloat(ii, 0x100000, p.m_fontSize, a.m_fontSize, b.m_fontSize);
  // The three shadow bits are the same ones `InterpolateCorners` uses, so a mask addresses the
  // shadow alike for text, images and shapes.
  InterpolateColor(ii, 0x8000000, p.m_shadowColor, a.m_shadowColor, b.m_shadowColor);
  InterpolateInt8(ii, 0x10000000, p.m_shadowX, a.m_shadowX, b.m_shadowX);
  InterpolateInt8(ii, 0x20000000, p.m_shadowY, a.m_shadowY, b.m_shadowY);
  InterpolateInt16(ii, 0x200000, p.m_leading, a.m_leading, b.m_leading);
  InterpolateInt16(ii, 0x400000, p.m_tracking, a.m_tracking, b.m_tracking);
}

// ---- ImageState, RectShapeState

namespace {
// Indexed like `m_colors`, so the entries must stay in the order of the colour properties 0 to 3.
constexpr UInt32 kCornerBits[4] = {0x800000, 0x1000000, 0x2000000, 0x4000000};
}

void ImageState::Interpolate(const InterpolationInfo& ii) {
  RectState::Interpolate(ii);
  const ImageState* f = nullptr;
  const ImageState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  const Properties& a = f->m_properties;
  const Properties& b = t->m_properties;
  Properties& p = m_properties;
  // The region's edges are floats and blend separately, like those of the rectangle.
  InterpolateFloat(ii, 0x1000, p.m_region.right, a.m_region.right, b.m_region.right);
  InterpolateFloat(ii, 0x2000, p.m_region.bottom, a.m_region.bottom, b.m_region.bottom);
  InterpolateFloat(ii, 0x4000, p.m_region.left, a.m_region.left, b.m_region.left);
  InterpolateFloat(ii, 0x8000, p.m_region.top, a.m_region.top, b.m_region.top);
  // The flips jump at the next keyframe: never blended.
  if ((ii.m_overrideMask & 0x40000000u) == 0) p.m_flipX = a.m_flipX;
  // Only the override mask is consulted: whether or not the to-state selects the flip, the value
  // comes from the from-state. The top bit needs the unsigned suffix to match the unsigned mask.
  if ((ii.m_overrideMask & 0x80000000u) == 0) p.m_flipY = a.m_flipY;
  // Blending is meant for images whose two ends both have the actual-size flag off. The flag has
  // no mask bit, so the line below copies it regardless of overrides.
  VELUM_ASSERT(!f->m_properties.m_actualSize && !t->m_properties.m_actualSize);
  p.m_actualSize = a.m_actualSize;
  InterpolateCorners(ii, p, a, b);
}

void RectShapeState::Interpolate(const InterpolationInfo& ii) {
  RectState::Interpolate(ii);
  const RectShapeState* f = nullptr;
  const RectShapeState* t = nullptr;
  if (!Ends(ii, f, t)) return;
  const Properties& a = f->m_properties;
  const Properties& b = t->m_properties;
  Properties& p = m_properties;
  // The weight is a single byte and goes through the UInt8 blend, while the outline colour has a
  // bit of its own.
  InterpolateUInt8(ii, 0x10000, p.m_outlineWeight, a.m_outlineWeight, b.m_outlineWeight);
  InterpolateColor(ii, 0x20000, p.m_outlineColor, a.m_outlineColor, b.m_outlineColor);
  InterpolateCorners(ii, p, a, b);
}

// Takes the property part common to images and shapes, so both blend their corner colours and
// shadow through the same code and the same bits.
void State::InterpolateCorners(const InterpolationInfo& ii, CornerColorProperties& p,
                               const CornerColorProperties& a, const CornerColorProperties& b) {
  for (int i = 0; i < 4; ++i) InterpolateColor(ii, kCornerBits[i], p.m_colors[i], a.m_colors[i], b.m_colors[i]);
  InterpolateColor(ii, 0x8000000, p.m_shadowColor, a.m_shadowColor, b.m_shadowColor);
  InterpolateInt8(ii, 0x10000000, p.m_shadowX, a.m_shadowX, b.m_shadowX);
  InterpolateInt8(ii, 0x20000000, p.m_shadowY, a.m_shadowY, b.m_shadowY);
}

}  // namespace velum
