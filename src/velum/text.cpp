/*
 * Measures, fits and draws text widgets. The text comes from the display stack's label, a string
 * resource or the widget's own string, in that order; the rectangle, offsets and spacing come from
 * the current TextState. TextBase sets up the matrices and the vertical offset and leaves
 * measuring and drawing to Text, which turns state and font into metrics and hands them to a
 * TextLayout. Changes to text, flags or font drop the layout cache before any refit, because the
 * measuring is handed that cache. With TEXT_FIT_BBOX a refit resizes the state rectangles to the
 * text.
 */
#include "velum/text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "velum/drawing.h"
#include "velum/element.h"
#include "velum/stringtable.h"

namespace velum {

ObjectTypeInfo IScrollable::Type("IScrollable", {&Widget::GetStaticType});
ObjectTypeInfo TextBase::Type("TextBase", {&IScrollable::GetStaticType});
GenericPropertiesBinding TextBase::ms_binding;
VELUM_DEFINE_POOLED_BOUND_CLASS(Text, TextBase)

namespace {

constexpr Float32 kTextDegreesToRadians = 0.017453292f;
constexpr WChar kTextLineFeed = 10;

TextBase* AsTextBase(EngineObject* o) { return static_cast<TextBase*>(o); }
Text* AsText(EngineObject* o) { return static_cast<Text*>(o); }

// A float as an integer, truncated towards zero; 0 for NaN, clamped to the
// 32-bit range.
Int32 TruncateToInt(Float32 v) {
  if (std::isnan(v)) return 0;
  // 2147483520 is the largest float below 2^31. The next one, 2147483648, does not fit an Int32,
  // and casting it would be undefined behaviour.
  if (v >= 2147483520.0f) return std::numeric_limits<Int32>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(v);
}

Int16 ClampToInt16(Int32 v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<Int16>(v);
}

// Rounds half away from zero.
Int32 RoundHalfAway(Float32 v) { return TruncateToInt(v > 0.0f ? v + 0.5f : v - 0.5f); }

// The length is passed along, so a zero character inside the text does not cut it short.
std::u16string ToLayoutString(const WString& s) { return std::u16string(s.c_str(), s.size()); }

// An id of 0 in either half means no resource. Without a string server the answer is null as well,
// so callers need no test of their own.
StringResource* FindStringResource(const ExternalStringId& ids) {
  if (ids.m_tableId == 0 || ids.m_stringId == 0 || !StringServer::IsAvailable()) return nullptr;
  return StringServer::S().FindString(ids);
}

Int32 ReferenceHeight() { return DisplayStack::IsAvailable() ? DisplayStack::S().GetReferenceHeight() : 480; }

// The offset of a block of height h in a box: top, centred or bottom.
Int32 AlignY(Int32 alignment, Int32 h, Int32 box) {
  // With h = 40 and box = 100 the three offsets are 0, 30 and 60. A block taller than its box gets
  // a negative offset when centred or at the bottom, so it starts above the box. An unknown
  // alignment is reported and treated as bottom.
  switch (alignment) {
    case text::E_TOP: return 0;
    case text::E_CENTER_VERT: return (box - h) / 2;
    case text::E_BOTTOM: return box - h;
    default: VELUM_ASSERT_TEXT("alignmentY == text::E_CENTER_VERT || alignmentY == text::E_BOTTOM"); return box - h;
  }
}

// Turns p about the pivot by the angle (radians), as states turn points.
void TurnAbout(Float32& x, Float32& y, Float32 px, Float32 py, Float32 angle) {
  // As y grows downwards, a positive angle turns clockwise on the screen: (1, 0) turned by 90
  // degrees about (0, 0) becomes (0, 1).
  const Float32 c = std::cos(angle);
  const Float32 s = std::sin(angle);
  const Float32 dx = x - px;
  const Float32 dy = y - py;
  x = px + c * dx - s * dy;
  y = py + s * dx + c * dy;
}

// ---- Properties.

template <class T>
T TextValueOr(const AnonymousType& value) {
  // A value of another type yields the type's default, so a setter fed with one resets the
  // property instead of leaving it as it was.
  const T* held = value.As<T>();
  return held != nullptr ? *held : ValueTraits<T>::Default();
}

// A value of another type, a null pointer and a null object all come out as null, which leaves the
// setters one case to test.
EngineObject* TextObjectOf(const AnonymousType& value) {
  EngineObject* const* object = value.As<EngineObject*>();
  return object != nullptr && !IsNullObject(*object) ? *object : nullptr;
}

RefPtr<AnonymousType> TextObjectValue(EngineObject* object) {
  return MakeValue(object != nullptr ? object : kInvalidObject);
}

// The flag is a template argument because the record table takes plain functions without room for
// extra data; one template thus serves each flag.
template <UInt8 flag>
RefPtr<AnonymousType> GetTextFlag(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsTextBase(o)->HasFlag(flag));
}
template <UInt8 flag>
void SetTextFlag(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsTextBase(o)->SetFlag(flag, TextValueOr<bool>(v));
}
template <UInt8 bit>
RefPtr<AnonymousType> GetTextStyle(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsText(o)->HasStyle(bit));
}
template <UInt8 bit>
void SetTextStyle(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsText(o)->SetStyle(bit, TextValueOr<bool>(v));
}

RefPtr<AnonymousType> GetTextString(EngineObject* o, const AnonymousType*) {
  const TextBase* text = AsTextBase(o);
  // The display stack's label is left out here, unlike in GetSourceString: the property reports
  // what the widget itself holds.
  const StringResource* resource = text->GetStringResource();
  return MakeValue(resource != nullptr ? resource->GetString() : text->GetOwnString());
}
void SetTextString(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const WString* text = v.As<WString>();
  // SetString also drops the string resource, so writing this property detaches the text from its
  // table.
  AsTextBase(o)->SetString(text != nullptr ? *text : WString());
}

RefPtr<AnonymousType> GetTextStringResource(EngineObject* o, const AnonymousType*) {
  // Looks the ids up afresh instead of returning the resource the widget holds, so a table
  // registered after the ids were stored is found too.
  return TextObjectValue(FindStringResource(AsTextBase(o)->GetStringResourceIds()));
}
// A string resource gives its table's id and its own id; anything else (0, 0).
void SetTextStringResource(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  EngineObject* object = TextObjectOf(v);
  const StringResource* resource = object != nullptr ? object->As<StringResource>() : nullptr;
  ExternalStringId ids;
  if (resource != nullptr) {
    const EngineObject* parent = resource->GetParent();
    const StringTable* table = parent != nullptr ? parent->As<StringTable>() : nullptr;
    // A resource outside a table gets table id 0, which FindStringResource takes as no resource;
    // the widget then ends up with an empty text.
    ids.m_tableId = table != nullptr ? table->GetId().GetValue() : 0;
    ids.m_stringId = resource->GetId().GetValue();
  }
  AsTextBase(o)->SetStringResourceIds(ids, true);
}

RefPtr<AnonymousType> GetTextAlignmentX(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<text::AlignmentX>(AsTextBase(o)->GetAlignmentX()));
}
void SetTextAlignmentX(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsTextBase(o)->SetAlignmentX(TextValueOr<text::AlignmentX>(v));
}
RefPtr<AnonymousType> GetTextAlignmentY(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<text::AlignmentY>(AsTextBase(o)->GetAlignmentY()));
}
void SetTextAlignmentY(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsTextBase(o)->SetAlignmentY(TextValueOr<text::AlignmentY>(v));
}

// The first record is empty, and the count given to the binding in InitBinding includes it: 9
// here, 7 for the Text records below. A record added to either table must raise its count.
const Property kTextBaseWidgetRecords[] = {
    {},
    {genericproperty::STRING, Property::MARKED, GetTextString, SetTextString},
    {genericproperty::STRING_RESOURCE, 0, GetTextStringResource, SetTextStringResource},
    {genericproperty::ALIGNMENT_HORIZONTAL, Property::MARKED, GetTextAlignmentX, SetTextAlignmentX},
    {genericproperty::ALIGNMENT_VERTICAL, Property::MARKED, GetTextAlignmentY, SetTextAlignmentY},
    {genericproperty::TEXT_WRAP, 0, GetTextFlag<TEXT_WRAP>, SetTextFlag<TEXT_WRAP>},
    {genericproperty::TEXT_CLIP, 0, GetTextFlag<TEXT_CLIP>, SetTextFlag<TEXT_CLIP>},
    {genericproperty::TEXT_ELLIPSIS, 0, GetTextFlag<TEXT_ELLIPSIS>, SetTextFlag<TEXT_ELLIPSIS>},
    {genericproperty::TEXT_FIT_BBOX, 0, GetTextFlag<TEXT_FIT_BBOX>, SetTextFlag<TEXT_FIT_BBOX>},
};

const Property kTextWidgetRecords[] = {
    {},
    {genericproperty::FONTFAMILY_OBJECT, 0,
     [](EngineObject* o, const AnonymousType*) { return TextObjectValue(AsText(o)->GetFontFamily()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       // A value without an object means no font family.
       EngineObject* object = TextObjectOf(v);
       AsText(o)->SetFontFamily(object != nullptr ? object->As<FontFamily>() : nullptr);
     }},
    {genericproperty::BLENDING_MODE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsText(o)->GetBlendingMode()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsText(o)->SetBlendingMode(TextValueOr<BlendingMode>(v));
     }},
    {genericproperty::ALPHA_BLEND_FIRST, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsText(o)->GetAlphaBlendFirst()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsText(o)->SetAlphaBlendFirst(TextValueOr<bool>(v));
     }},
    {genericproperty::TEXT_BOLD, 0, GetTextStyle<Text::kBold>, SetTextStyle<Text::kBold>},
    {genericproperty::TEXT_UNDERLINE, 0, GetTextStyle<Text::kUnderline>, SetTextStyle<Text::kUnderline>},
    {genericproperty::TEXT_ITALIC, 0, GetTextStyle<Text::kItalic>, SetTextStyle<Text::kItalic>},
};

}  // namespace

// ---- TextBase

void TextBase::InitBinding() { ms_binding = GenericPropertiesBinding(kTextBaseWidgetRecords, 9); }

void TextBase::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const TextBase* from = other.As<TextBase>();
  if (from == nullptr) return;
  m_string = from->m_string;
  m_alignmentX = from->m_alignmentX;
  m_alignmentY = from->m_alignmentY;
  constexpr UInt8 kLayoutFlags = TEXT_WRAP | TEXT_CLIP | TEXT_ELLIPSIS | TEXT_FIT_BBOX;
  // Replaces just the four layout flags; the other bits of m_flags describe this widget and keep
  // their values.
  m_flags = static_cast<UInt8>((m_flags & ~kLayoutFlags) | (from->m_flags & kLayoutFlags));
  m_stringResource = from->m_stringResource;
  m_stringId = from->m_stringId;
  ResetLayoutCache();
}

TextState* TextBase::GetTextState() const {
  State* state = GetState();
  // A state of another class counts as missing. It is reported and null is returned, so callers
  // have to test the result.
  TextState* text = state != nullptr ? state->As<TextState>() : nullptr;
  static_cast<void>(VELUM_CHECK_AS(text != nullptr, "currentState != 0"));
  return text;
}

WString TextBase::GetSourceString() const {
  if (DisplayStack::IsAvailable() && DisplayStack::S().GetLabel() != nullptr)
    return WString(DisplayStack::S().GetLabel());
  // A resource wins over the widget's own string, which is why SetString has to clear the resource
  // for its text to show.
  if (m_stringResource != nullptr) return m_stringResource->GetString();
  return m_string;
}

void TextBase::SetString(const WString& text) {
  m_string = text;
  ResetLayoutCache();
  // Has to come last: it ends in UpdateBounds, which measures the text and so needs the new string
  // in place and the old cache gone.
  ClearStringResource();
}

void TextBase::SetAlignmentX(Int32 alignment) {
  m_alignmentX = alignment;
  ResetLayoutCache();
}

void TextBase::SetFlag(UInt8 flag, bool on) {
  m_flags = static_cast<UInt8>(on ? m_flags | flag : m_flags & ~flag);
  ResetLayoutCache();
  // Turning the flag on fits the rectangles at once. Turning it off makes UpdateBounds return at
  // its first test, so they keep the size they were last fitted to.
  if (flag == TEXT_FIT_BBOX) UpdateBounds();
}

void TextBase::SetStringResourceIds(const ExternalStringId& ids, bool apply) {
  m_stringId = ids;
  // Without apply only the ids are stored, and the text stays as it is until ApplyStringResource
  // looks them up.
  if (apply) ApplyStringResource(ids);
}

void TextBase::ApplyStringResource(const ExternalStringId& ids) {
  m_stringId = ids;
  m_stringResource = FindStringResource(ids);
  // The own string is emptied so that ids without a resource show no text instead of the previous
  // one.
  m_string.Clear();
  ResetLayoutCache();
  UpdateBounds();
}

void TextBase::ClearStringResource() {
  m_stringId = ExternalStringId{};
  // Cleared before the bounds are updated, as GetSourceString would otherwise still measure the
  // resource's text.
  m_stringResource = nullptr;
  UpdateBounds();
}

void TextBase::GetCurrentTextExtent(Rect* rect, const TextState* state) {
  if (!VELUM_CHECK_AS(rect != nullptr, "rect != 0") || !VELUM_CHECK_AS(state != nullptr, "currentState != 0")) return;
  // With the display stack's label as the source, its parameters stand in
  // for the layout cache.
  if (DisplayStack::IsAvailable() && DisplayStack::S().GetLabel() != nullptr) {
    GetExtent(GetSourceString(), rect, DisplayStack::S().GetLabelParameters(), state);
    return;
  }
  GetExtent(GetSourceString(), rect, m_layoutCache, state);
}

void TextBase::Draw() {
  if (!HasFont()) return;
  const TextState* state = GetTextState();
  const DrawingObjects drawing;
  if (state == nullptr || !drawing.Ready()) return;
  const Rect& r = state->GetRect();
  const RotationState::Properties& turn = state->RotationState::m_properties;
  const bool move = r.left != 0 || r.top != 0;
  const bool rotate = std::fabs(turn.m_rotation) > FLT_EPSILON;
  // The translation comes first because the origin is relative to the rectangle's corner, so the
  // turn must act in the moved frame. The Pop at the end tests the same condition, which keeps the
  // matrix stack balanced.
  if (move || rotate) {
    drawing.matrices->Push();
    if (move) drawing.matrices->Translate(r.left, r.top, 0.0f);
    if (rotate) drawing.matrices->Rotate(turn.m_origin.x, turn.m_origin.y, 0.0f, turn.m_rotation);
  }
  drawing.render->LoadMatrix();
  const WString source = GetSourceString();
  const TextBaseState::Properties& offsets = state->TextBaseState::m_properties;
  // Text at the top without a relative offset needs no height, so the measuring is skipped and
  // DrawString applies the absolute offset itself.
  if (m_alignmentY != text::E_TOP || std::fabs(offsets.m_relativeOffsetY) > FLT_EPSILON) {
    // Wrapping and the ellipsis make the number of lines depend on the box, so the layout has to
    // count them. With TEXT_FIT_BBOX the box follows the text, and counting line feeds is enough.
    const bool plainHeight = HasFlag(TEXT_FIT_BBOX) || (!HasFlag(TEXT_WRAP) && !HasFlag(TEXT_ELLIPSIS));
    const Int32 h = plainHeight ? GetTextHeight(source) : GetWrappedHeight(source);
    // The relative offset is a fraction of the text height: 0.5 with h = 40 and an absolute offset
    // of 3 gives 23. The shift is subtracted below, so positive offsets move the text up; at the
    // bottom of a box 100 high it starts at 60 - 23 = 37.
    const Int32 shift = TruncateToInt(offsets.m_relativeOffsetY * static_cast<Float32>(h) +
                                      static_cast<Float32>(offsets.m_absoluteOffsetY));
    DrawAtOffset(source, AlignY(m_alignmentY, h, r.bottom - r.top) - shift);
  } else {
    DrawString(source);
  }
  drawing.render->ResetMatrix();
  if (move || rotate) drawing.matrices->Pop();
}

Rect TextBase::GetAlignedTextRect(const TextState* state) {
  if (state == nullptr) state = GetTextState();
  if (state == nullptr) return Rect{};
  const Rect& own = state->GetRect();
  const Int32 boxW = own.right - own.left;
  const Int32 boxH = own.bottom - own.top;
  // The extent starts as the box moved to (0, 0), in the order left, right, top, bottom.
  // Text::GetExtent only ever widens the right edge, so the box width is a minimum, while the
  // bottom is replaced by the text's height.
  Rect extent{0, ClampToInt16(boxW), 0, ClampToInt16(boxH)};
  GetCurrentTextExtent(&extent, state);
  const Int32 extentW = extent.right - extent.left;
  const Int32 extentH = extent.bottom - extent.top;
  // One axis: the box at x of size box, for a text of size size.
  const auto place = [](Int32 x, Int32 box, Int32 size, bool centred, bool far, Int16& low, Int16& high) {
    // For x = 10, box = 100 and size = 140, centring gives d = 20 and the range -10 to 130, far
    // gives -30 to 110, and otherwise it is 10 to 150. The aligned edge or the middle stays put
    // while the rest grows. A size below the box makes d negative and the range shrinks inwards.
    if (centred) {
      const Int32 d = (size - box) / 2;
      low = ClampToInt16(x - d);
      high = ClampToInt16(x + box + d);
    } else if (far) {
      high = ClampToInt16(x + box);
      low = ClampToInt16(x + box - size);
    } else {
      low = ClampToInt16(x);
      high = ClampToInt16(x + size);
    }
  };
  Rect result;
  place(own.left, boxW, extentW, m_alignmentX == text::E_CENTER, m_alignmentX == text::E_RIGHT, result.left,
        result.right);
  place(own.top, boxH, extentH, m_alignmentY == text::E_CENTER_VERT, m_alignmentY == text::E_BOTTOM, result.top,
        result.bottom);
  return result;
}

// Fits the given state, or else the states of all keyframes, or the current state when the element
// has none. Nothing happens until the widget sits in an element that has a parent itself.
void TextBase::UpdateBounds(TextState* only) {
  if (!HasFlag(TEXT_FIT_BBOX)) return;
  EngineObject* parent = GetParent();
  Element* element = parent != nullptr ? parent->As<Element>() : nullptr;
  if (element == nullptr || element->GetParent() == nullptr) return;
  const auto fit = [this](TextState* state) {
    if (state == nullptr) return;
    const Rect old = state->GetRect();
    const Rect fitted = GetAlignedTextRect(state);
    const Int32 oldW = old.right - old.left;
    const Int32 oldH = old.bottom - old.top;
    const Int32 newW = fitted.right - fitted.left;
    const Int32 newH = fitted.bottom - fitted.top;
    RotationState::Properties& turn = state->RotationState::m_properties;
    const Point origin = turn.m_origin;
    // The origin keeps its relative place in the rectangle: 10 in a width of 20 becomes 20 in a
    // width of 40. An old size of 0 has no such proportion, so the origin goes to 0 instead of
    // dividing by zero.
    const Int32 ox = oldW != 0 ? RoundHalfAway(static_cast<Float32>(origin.x) * newW / static_cast<Float32>(oldW)) : 0;
    const Int32 oy = oldH != 0 ? RoundHalfAway(static_cast<Float32>(origin.y) * newH / static_cast<Float32>(oldH)) : 0;
    // The corner turned about the old pivot, then back about the new
    // pivot's turned place: the text keeps its place on the screen.
    const Float32 angle = turn.m_rotation * kTextDegreesToRadians;
    const Float32 px = static_cast<Float32>(old.left + origin.x);
    const Float32 py = static_cast<Float32>(old.top + origin.y);
    Float32 cx = fitted.left;
    Float32 cy = fitted.top;
    Float32 nx = static_cast<Float32>(fitted.left + ox);
    Float32 ny = static_cast<Float32>(fitted.top + oy);
    // Example: a right-aligned text 20 wide at (0, 0), origin (0, 0), turned by 90 degrees, grows
    // to 40. The fitted corner (-20, 0) and the new pivot, the same point, both turn to (0, -20),
    // and turning back leaves the corner there. The text now runs down the screen from y = -20 to
    // 20, so its aligned end stays at 20. The corner must turn before the new pivot is used, as
    // the last call needs both in turned form.
    TurnAbout(cx, cy, px, py, angle);
    TurnAbout(nx, ny, px, py, angle);
    TurnAbout(cx, cy, nx, ny, -angle);
    const Int32 left = RoundHalfAway(cx);
    const Int32 top = RoundHalfAway(cy);
    // Right and bottom are built from the rounded corner plus the whole size, so rounding the
    // corner cannot change the width or height.
    state->SetRect(Rect{ClampToInt16(left), ClampToInt16(left + newW), ClampToInt16(top), ClampToInt16(top + newH)});
    turn.m_origin = Point{ClampToInt16(ox), ClampToInt16(oy)};
  };
  if (only != nullptr) {
    fit(only);
  } else if (element->GetNbKeyframe() == 0) {
    fit(GetTextState());
  } else {
    for (Int32 i = 0; i < element->GetNbKeyframe(); ++i) {
      State* state = element->GetKeyframe(i)->GetState();
      // A keyframe without a state, or with one of another class, is passed as null and skipped by
      // fit.
      fit(state != nullptr ? state->As<TextState>() : nullptr);
    }
  }
}

// ---- Text

void Text::InitBinding() { ms_binding = GenericPropertiesBinding(kTextWidgetRecords, 7); }

void Text::CopyFrom(const EngineObject& other) {
  // The base call resets the layout cache, and nothing measures the text before the font and style
  // below are copied.
  TextBase::CopyFrom(other);
  const Text* from = other.As<Text>();
  if (from == nullptr) return;
  m_fontFamily = from->m_fontFamily;
  m_blendingMode = from->m_blendingMode;
  m_alphaFirst = from->m_alphaFirst;
  m_style = from->m_style;
}

Font* Text::GetFont() const { return m_fontFamily != nullptr ? m_fontFamily->GetFont() : nullptr; }

bool Text::HasFont() const { return GetFont() != nullptr; }

void Text::SetFontFamily(FontFamily* family) {
  m_fontFamily = family;
  ResetLayoutCache();
  // Another font gives other character widths, so fitted rectangles must be measured again, after
  // the cache is reset.
  UpdateBounds();
}

// A pixmap font is drawn scaled to the state's size; another font at its
// own size.
Float32 Text::GetFontScale(const TextState& state) const {
  const Font* font = GetFont();
  if (font == nullptr || !font->IsPixmapFont()) return 1.0f;
  // A font of native size 0 is drawn unscaled rather than divided by zero.
  const Float32 scale = font->GetSize() != 0 ? state.TextState::m_properties.m_fontSize / font->GetSize() : 1.0f;
  // For example, a state size of 24 on a pixmap font of native size 12 gives 2. A NaN size would
  // otherwise spread into the widths computed with the scale.
  return std::isnan(scale) ? 1.0f : scale;
}

Float32 Text::ThousandthsToPixels(Int16 tracking, const TextState& state) const {
  const Font* font = GetFont();
  if (font == nullptr) return 0.0f;
  const Float32 size = font->IsPixmapFont() ? state.TextState::m_properties.m_fontSize : font->GetSize();
  // Tracking is given in thousandths of the font size: 50 at size 20 is 50 * 20 / 1000 = 1 pixel.
  // The size is the one the font is really drawn at, matching GetFontScale.
  const Float32 pixels = static_cast<Float32>(tracking) * size / 1000.0f;
  return std::isnan(pixels) ? 0.0f : pixels;
}

UInt16 Text::GetFontSize(const TextState& state) const {
  const Font* font = GetFont();
  // A font that is not a pixmap font is drawn unscaled, so its native size counts. Otherwise, also
  // without a font, the state's size is used with its fraction cut off: 10.8 gives 10.
  if (font != nullptr && !font->IsPixmapFont()) return font->GetSize();
  return static_cast<UInt16>(TruncateToInt(state.TextState::m_properties.m_fontSize));
}

TextMetrics Text::GetMetrics(const TextState& state) const {
  const TextState::Properties& p = state.TextState::m_properties;
  TextMetrics m;
  m.scale = GetFontScale(state);
  m.tracking = ThousandthsToPixels(p.m_tracking, state);
  m.lineHeight = GetFontSize(state);
  // The gap is the extra space between two lines: leading 15 at size 12 gives 3. It is negative
  // when the leading is smaller than the font size.
  m.gap = p.m_leading - TruncateToInt(p.m_fontSize);
  return m;
}

void Text::GetFormats(const TextState& state, FontStyle& text, FontStyle& shadow) const {
  const TextMetrics m = GetMetrics(state);
  text.scale = m.scale;
  text.tracking = m.tracking;
  text.color = state.State::m_properties.m_color;
  text.flags = (HasStyle(kBold) ? FontStyle::BOLD : 0u) | (HasStyle(kItalic) ? FontStyle::ITALIC : 0u) |
               (HasStyle(kUnderline) ? FontStyle::UNDERLINE : 0u);
  // The shadow copies scale, tracking and style so that its glyphs match the text's; just the
  // colour differs.
  shadow = text;
  shadow.color = state.TextState::m_properties.m_shadowColor;
}

void Text::GetExtent(const WString& string, Rect* rect, const Int16*, const TextState* state) {
  if (!VELUM_CHECK_AS(rect != nullptr, "rect != 0") || !VELUM_CHECK_AS(state != nullptr, "currentState != 0")) return;
  const Font* font = GetFont();
  // Without a font the rectangle collapses to its top left corner, so callers get a size of 0
  // instead of the values they passed in.
  if (font == nullptr) {
    rect->right = rect->left;
    rect->bottom = rect->top;
    return;
  }
  const TextMetrics m = GetMetrics(*state);
  // The incoming right edge is the minimum: endLine moves it only for a line that reaches further,
  // so the widest line decides.
  Int32 right = rect->right;
  Int32 lines = 1;
  UInt32 count = 0;
  std::int64_t advances = 0;
  const auto endLine = [&] {
    // Tracking is already in pixels and is added once per counted character, while the advances
    // are in font units and need the scale: 4 characters with tracking 0.5, advances of 100 and
    // scale 2 give 2 + 200 = 202.
    const Int32 width =
        TruncateToInt(static_cast<Float32>(count) * m.tracking + static_cast<Float32>(advances) * m.scale);
    if (rect->left + width > right) right = rect->left + width;
  };
  for (UInt32 i = 0; i < string.size(); ++i) {
    if (string[i] == kTextLineFeed) {
      endLine();
      advances = 0;
      count = 0;
      ++lines;
    } else {
      advances += font->GetCharWidth(string, static_cast<Int32>(i));
    }
    ++count;
  }
  // The last line has no line feed to end it, so it is closed here; an empty string still counts
  // as one line.
  endLine();
  rect->right = ClampToInt16(right);
  // Each line takes a full leading, the last one included: 3 lines with leading 15 are 45 high.
  // GetTextHeight leaves out the space after the last line.
  rect->bottom = ClampToInt16(rect->top + lines * state->TextState::m_properties.m_leading);
}

bool Text::OverflowsHeight(const WString& string) {
  const TextState* state = GetTextState();
  if (state == nullptr) return false;
  Int32 lines = 1;  // the end of the string ends the last line
  for (UInt32 i = 0; i < string.size(); ++i)
    if (string[i] < 32) ++lines;
  const Rect& r = state->GetRect();
  // A text that fills the box exactly does not overflow: with leading 10 in a box 25 high, two
  // lines (20) fit and three (30) do not.
  return lines * state->TextState::m_properties.m_leading > r.bottom - r.top;
}

Int32 Text::GetTextHeight(const WString& string) {
  const TextState* state = GetTextState();
  if (state == nullptr) return 0;
  const TextMetrics m = GetMetrics(*state);
  Int32 lines = 1;
  for (UInt32 i = 0; i < string.size(); ++i)
    if (string[i] == kTextLineFeed) ++lines;
  // The gap stands only between lines: 3 lines of height 12 with gap 3 are 36 + 6 = 42 high.
  return lines * m.lineHeight + (lines - 1) * m.gap;
}

bool Text::MakeLayout(const TextState& state, const GlyphFont*& font, TextMetrics& metrics) const {
  const Font* any = GetFont();
  font = any != nullptr ? any->As<GlyphFont>() : nullptr;
  // The metrics are filled in even when the font has no glyph tables; the result tells whether a
  // layout can be built.
  metrics = GetMetrics(state);
  return font != nullptr;
}

Int32 Text::GetWrappedHeight(const WString& string) {
  if (!VELUM_CHECK_AS(HasFont(), "m_fontFamily != 0 && m_fontFamily->GetFont() != 0")) return 0;
  const TextState* state = GetTextState();
  const GlyphFont* font = nullptr;
  TextMetrics metrics;
  if (state == nullptr || !MakeLayout(*state, font, metrics)) return 0;
  const Rect& r = state->GetRect();
  // The layout gets the box as width and height, not as a position, because Draw has already moved
  // the matrix to the rectangle's corner.
  const TextLayout layout(*font, metrics, r.right - r.left, r.bottom - r.top, ReferenceHeight(), GetAlignmentX(),
                          GetFlags());
  return layout.GetWrappedHeight(ToLayoutString(string));
}

// Common path of both drawing methods: it gathers formats and shadow, tells the draw handler, then
// lays the text out into a sink that carries the font and blending. The offset is the vertical
// start within the box, and plain picks the layout's DrawPlain instead of its Draw.
void Text::Lay(const WString& string, Int32 offset, bool plain) {
  Font* font = GetFont();
  if (!VELUM_CHECK_AS(font != nullptr, "font != 0")) return;
  const TextState* state = GetTextState();
  if (state == nullptr) return;
  FontStyle format;
  FontStyle shadow;
  GetFormats(*state, format, shadow);
  TextFormat run;
  run.Reset();
  run.m_fontFamily = m_fontFamily;
  run.m_style = m_style;
  run.m_color = format.color;
  run.m_shadowColor = shadow.color;
  run.m_shadowX = state->TextState::m_properties.m_shadowX;
  run.m_shadowY = state->TextState::m_properties.m_shadowY;
  run.m_tracking = state->TextState::m_properties.m_tracking;
  run.m_fontSize = state->TextState::m_properties.m_fontSize;
  // A shadow at offset (0, 0) would lie exactly under the text, so it counts as none and the
  // handler gets null.
  const bool hasShadow = run.m_shadowX != 0 || run.m_shadowY != 0;
  // The handler is told before the glyph check, so it also hears of text whose font cannot be laid
  // out below.
  if (m_drawHandler != nullptr) m_drawHandler->OnDrawText(*this, format, hasShadow ? &shadow : nullptr);
  const GlyphFont* glyphs = nullptr;
  TextMetrics metrics;
  // Only a font with glyph tables can be laid out.
  if (!MakeLayout(*state, glyphs, metrics)) return;
  const Rect& r = state->GetRect();
  TextLayout layout(*glyphs, metrics, r.right - r.left, r.bottom - r.top, ReferenceHeight(), GetAlignmentX(),
                    GetFlags());
  FontRunSink sink(*font, format, m_blendingMode, m_alphaFirst);
  if (hasShadow) sink.SetShadow(shadow, run.m_shadowX, run.m_shadowY);
  const std::u16string text = ToLayoutString(string);
  if (plain)
    layout.DrawPlain(text, offset, sink);
  else
    layout.Draw(text, offset, sink);
  // Taken from the layout after the drawing call, so the flag describes the text just drawn.
  SetOverflow(layout.IsOverflow());
}

void Text::DrawAtOffset(const WString& string, Int32 offset) { Lay(string, offset, true); }

void Text::DrawString(const WString& string) {
  const TextState* state = GetTextState();
  if (state == nullptr) return;
  // Negated for the same direction as in TextBase::Draw, where the shift is subtracted: an
  // absolute offset of 3 starts the text at -3, three pixels higher.
  Lay(string, -state->TextBaseState::m_properties.m_absoluteOffsetY, false);
}

}  // namespace velum
