/*
 * Builds the table of property descriptors and uses it to tell what type a property carries, which
 * parameter it takes and what type one field of its value has. CreateDefinitions turns the static
 * rows into one heap block; until it has run, descriptor lookups fail and parameters are merely
 * cloned. A property reference passes its parameter through AdaptValue, which can fill in a
 * default from the descriptor's prototypes. Reading and writing a field does not need that block:
 * SetComponent and GetComponent pick a function by the value's own type, from mappers that are
 * rebuilt when the class generation changes.
 */
#include "velum/genericpropertieslist.h"

#include <cstring>

namespace velum {
namespace {

using TypeFunction = AnonymousType::ObjectTypeInfo* (*)();
template <class T>
AnonymousType::ObjectTypeInfo* VT() {
  // The rows store this function rather than its result; CreateDefinitions calls it once per row
  // to get the type's address.
  return &SpecificType<T>::Type;
}

// Names the parameter shapes a row can ask for; FillPrototypes turns each into real values. P_NONE
// leaves both prototype slots empty, which means that any parameter is accepted, not that none is.
enum Prototype : UInt8 { P_NONE, P_NONE_OR_ID, P_INPUT_KEY, P_INPUT_TYPE, P_INT, P_OBJECT, P_FOCUSABLE, P_CHECKABLE };

// A row carries no id of its own: its position becomes the id, so rows must keep the exact order
// of genericproperty::Type. A table with too few rows would still compile, with zeroed rows at the
// end whose null name would reach strlen. IsValid holds the literal 115, so a new property has to
// raise that bound too.
struct DefinitionRow {
  const char* name;
  const char* displayName;
  UInt8 flag;
  TypeFunction valueType;
  Prototype prototype;
};

using Str = String;
using WStr = WString;
using Obj = EngineObject*;
using Timing = TimingStrategyType;

// Indexed by property id.
const DefinitionRow kDefinitions[genericproperty::COUNT] = {
    {"NONE", "", 0, VT<void>, P_NONE},
    {"NAME", "Name", 0, VT<Str>, P_NONE},
    {"ID", "Id", 0, VT<Id>, P_NONE},
    {"ADDRESSING_MODE_U", "Addressing Mode U", 1, VT<AddressingMode>, P_NONE},
    {"ADDRESSING_MODE_V", "Addressing Mode V", 1, VT<AddressingMode>, P_NONE},
    {"ALPHA_BLEND_FIRST", "Alpha Blend First", 1, VT<bool>, P_NONE},
    {"BLENDING_MODE", "Blending Mode", 1, VT<BlendingMode>, P_NONE},
    {"OUTLINE_FLAG", "Outline Flag", 1, VT<bool>, P_NONE},
    {"FILLED_FLAG", "Filled Flag", 1, VT<bool>, P_NONE},
    {"TEXTURE_FLIP_X", "Flip X", 1, VT<bool>, P_NONE},
    {"TEXTURE_FLIP_Y", "Flip Y", 1, VT<bool>, P_NONE},
    {"TEXTURE_ROTATE_90DEG", "Rotate 90 degrees Clockwise", 1, VT<bool>, P_NONE},
    {"TEXTURE_REGION", "Region", 1, VT<Region>, P_NONE},
    {"TEXTURE_ACTUAL_SIZE", "Actual Size", 1, VT<bool>, P_NONE},
    {"UNIFORM_COLOR", "Uniform Color", 1, VT<ScreenColor>, P_NONE},
    {"COLOR_0", "Top Left Color", 1, VT<ScreenColor>, P_NONE},
    {"COLOR_1", "Top Right Color", 1, VT<ScreenColor>, P_NONE},
    {"COLOR_2", "Bottom Right Color", 1, VT<ScreenColor>, P_NONE},
    {"COLOR_3", "Bottom Left Color", 1, VT<ScreenColor>, P_NONE},
    {"SHADOW_COLOR", "Shadow Color", 1, VT<ScreenColor>, P_NONE},
    {"SHADOW_OFFSET", "Shadow Offset", 1, VT<Point>, P_NONE},
    {"STRING", "String", 1, VT<WStr>, P_NONE_OR_ID},
    {"STRING_RESOURCE", "String Resource", 1, VT<Obj>, P_NONE_OR_ID},
    {"STRING_LIMIT", "Limit", 1, VT<Int32>, P_NONE},
    {"PASSWORD_CHARACTER", "Password Character", 1, VT<WChar>, P_NONE},
    {"ORDER", "Order", 1, VT<Order::Type>, P_NONE},
    {"ORIENTATION", "Orientation", 1, VT<Orientation::Type>, P_NONE},
    {"SLIDER_MARGIN", "Margin", 1, VT<Int32>, P_NONE},
    {"SLIDER_SNAPPING", "Snapping", 1, VT<bool>, P_NONE},
    {"RANGE_MIN", "Min", 1, VT<Int32>, P_NONE},
    {"RANGE_MAX", "Max", 1, VT<Int32>, P_NONE},
    {"CURRENT_VALUE", "Current Value", 1, VT<Float32>, P_NONE},
    {"POSITION", "Position", 1, VT<Point>, P_NONE},
    {"SIZE", "Size", 1, VT<Point>, P_NONE},
    {"SCALE", "Scale", 1, VT<Vector2D<Float32>>, P_NONE},
    {"ROTATION", "Rotation", 1, VT<Float32>, P_NONE},
    {"ORIGIN", "Origin", 1, VT<Point>, P_NONE},
    {"OUTLINE_WEIGHT", "Outline Weight", 1, VT<Int32>, P_NONE},
    {"OUTLINE_COLOR", "Outline Color", 1, VT<ScreenColor>, P_NONE},
    {"INTERPOLATION_TYPE", "Interpolation Type", 1, VT<Interpolation::TType>, P_NONE},
    {"FRAME_INDEX", "Frame Index", 1, VT<Int32>, P_NONE},
    {"TEXT_BOLD", "Bold", 1, VT<bool>, P_NONE},
    {"TEXT_ITALIC", "Italic", 1, VT<bool>, P_NONE},
    {"TEXT_UNDERLINE", "Underline", 1, VT<bool>, P_NONE},
    {"TEXT_WRAP", "Wrap", 1, VT<bool>, P_NONE},
    {"TEXT_CLIP", "Clip", 1, VT<bool>, P_NONE},
    {"TEXT_ELLIPSIS", "Ellipsis", 1, VT<bool>, P_NONE},
    {"TEXT_FIT_BBOX", "Fit Bounding Box To Text", 1, VT<bool>, P_NONE},
    {"ALIGNMENT_VERTICAL", "Vertical Alignement", 1, VT<text::AlignmentY>, P_NONE},
    {"ALIGNMENT_HORIZONTAL", "Horizontal Alignement", 1, VT<text::AlignmentX>, P_NONE},
    {"FONT_SIZE", "Size", 1, VT<Float32>, P_NONE},
    {"TEXT_LEADING", "Leading", 1, VT<Int32>, P_NONE},
    {"TEXT_TRACKING", "Tracking", 1, VT<Int32>, P_NONE},
    {"TEXT_RELATIVE_OFFSET_Y", "Relative Offset Y", 1, VT<Float32>, P_NONE},
    {"TEXT_ABSOLUTE_OFFSET_Y", "Absolute Offset Y", 1, VT<Int32>, P_NONE},
    {"CONTROLLER_INPUT", "Controller Input", 1, VT<InputType>, P_NONE},
    {"NEIGHBOR", "Neighbor", 0, VT<Obj>, P_INPUT_KEY},
    {"ENABLED", "Enabled", 1, VT<bool>, P_NONE},
    {"PRESSED", "Pressed", 1, VT<bool>, P_INPUT_TYPE},
    {"SELECTED", "Selected", 1, VT<bool>, P_INPUT_TYPE},
    {"MOUSE_OVER", "Mouse Over", 1, VT<bool>, P_INPUT_TYPE},
    {"CHECKED", "Checked", 1, VT<bool>, P_NONE},
    {"MAX_ITEMS_COUNT", "Max Items Count", 1, VT<Int32>, P_NONE},
    {"VISIBLE_ITEMS_COUNT", "Visible Items Count", 1, VT<Int32>, P_NONE},
    {"FIRST_VISIBLE_ITEM", "First Visible Item", 1, VT<Int32>, P_NONE},
    {"SPACING", "Spacing", 1, VT<Int32>, P_NONE},
    {"HEADER_FOOTER_POSITION", "Header/Footer Position", 1, VT<HeaderFooterPosition::Type>, P_NONE},
    {"WRAP_SELECTION", "Wrap Selection", 1, VT<bool>, P_NONE},
    {"SLIDE_SELECTION", "Slide Selection", 1, VT<bool>, P_NONE},
    {"AUTO_CENTER_SELECTION", "Auto Center Selection", 1, VT<bool>, P_NONE},
    {"CURRENT_ITEM_INDEX", "Current Item Index", 1, VT<Int32>, P_NONE},
    {"ITEMS_COUNT", "Items Count", 0, VT<Int32>, P_NONE},
    {"FRAME_RATE", "Frame Rate", 1, VT<Int32>, P_NONE},
    {"STATIC_BOUNDING_BOX", "Static Bounding Box", 1, VT<Rect>, P_NONE},
    {"BOUNDING_BOX", "Bounding Box", 1, VT<Rect>, P_NONE},
    {"BOUNDING_BOX_TYPE", "Bounding Box Type", 1, VT<bool>, P_NONE},
    {"CURRENT_TIME", "Current Time", 1, VT<Int32>, P_NONE},
    {"CURRENT_FRAME_INDEX", "Current Frame Index", 1, VT<Int32>, P_NONE},
    {"PLAYING", "Playing", 0, VT<bool>, P_NONE},
    {"SINGLE_GLOBAL_SELECTION", "Single Global Selection", 1, VT<bool>, P_NONE},
    {"DEFAULT_ELEMENT", "Default Element", 0, VT<Obj>, P_INPUT_TYPE},
    {"TEXTURE_OBJECT", "Texture Object", 1, VT<TextureHandle>, P_NONE},
    {"MATERIAL_OBJECT", "Material Object", 1, VT<Obj>, P_NONE_OR_ID},
    {"FONTFAMILY_OBJECT", "FontFamily Object", 1, VT<Obj>, P_NONE},
    {"FONT_OBJECT", "Font Object", 1, VT<Obj>, P_NONE},
    {"INSTANCE_OBJECT", "Instance Object", 1, VT<Obj>, P_NONE},
    {"INSTANCE_OBJECT_TIMING", "Instance Timing", 1, VT<Timing>, P_NONE},
    {"ITEMS_OBJECT", "Items Object", 1, VT<Obj>, P_NONE},
    {"ITEMS_OBJECT_TIMING", "Items Timing", 1, VT<Timing>, P_NONE},
    {"HEADER_OBJECT", "Header Object", 1, VT<Obj>, P_NONE},
    {"HEADER_OBJECT_TIMING", "Header Timing", 1, VT<Timing>, P_NONE},
    {"FOOTER_OBJECT", "Footer Object", 1, VT<Obj>, P_NONE},
    {"FOOTER_OBJECT_TIMING", "Footer Timing", 1, VT<Timing>, P_NONE},
    {"KNOB_OBJECT", "Knob Object", 1, VT<Obj>, P_NONE},
    {"KNOB_OBJECT_TIMING", "Knob Timing", 1, VT<Timing>, P_NONE},
    {"TRACK_OBJECT", "Track Object", 1, VT<Obj>, P_NONE},
    {"TRACK_OBJECT_TIMING", "Track Timing", 1, VT<Timing>, P_NONE},
    {"ENTRYFIELD_OBJECT", "Entry Field Object", 1, VT<Obj>, P_NONE},
    {"ENTRYFIELD_OBJECT_TIMING", "Entry Field Timing", 1, VT<Timing>, P_NONE},
    {"CURSOR_OBJECT", "Cursor Object", 1, VT<Obj>, P_NONE},
    {"CURSOR_OBJECT_TIMING", "Cursor Timing", 1, VT<Timing>, P_NONE},
    {"INPUT_STATE", "Input State", 1, VT<bool>, P_NONE},
    {"HOTSPOT", "Hot Spot", 1, VT<Point>, P_NONE},
    {"OBJECTS_COUNT", "Objects Count", 1, VT<Int32>, P_NONE},
    {"OBJECT", "Object", 1, VT<Obj>, P_INT},
    {"HAS_OBJECT", "Has Object", 1, VT<bool>, P_OBJECT},
    {"DEFAULT_MATERIAL", "Default Material", 1, VT<Obj>, P_NONE},
    {"FOCUSABLE_FRAME_INDEX", "Focusable Frame Index", 1, VT<Int32>, P_FOCUSABLE},
    {"CHECKABLE_FRAME_INDEX", "Checked Frame Index", 1, VT<Int32>, P_CHECKABLE},
    {"DEFAULT_FOCUS_ELEMENT", "Default Focus Element", 0, VT<Obj>, P_INPUT_KEY},
    {"MASKMODE", "Mask Mode", 0, VT<MaskMode>, P_NONE},
    {"IS_VALID", "Is Valid", 0, VT<bool>, P_NONE},
    {"SINGLE_EDGE", "Single Edge", 0, VT<bool>, P_NONE},
    {"SINGLE_CORNER", "Single Corner", 0, VT<bool>, P_NONE},
    {"STRETCH_MODE", "Stretch Mode", 0, VT<StretchMode::Type>, P_NONE},
    {"VISIBLE", "Visible", 0, VT<bool>, P_NONE},
};

// The list, one block of 116 descriptors with the count in front.
struct DefinitionBlock {
  std::size_t count;
  GenericPropertyDefinition entries[genericproperty::COUNT];
};
// Null means that the definitions do not exist yet or were destroyed. Descriptor pointers given
// out by GetPropertyDefinition point into this block, so they must not be used after
// DestroyDefinitions.
DefinitionBlock* propertyDefinition = nullptr;

// Each prototype has two uses. IsValidParameter compares only its type, while AdaptValue clones
// its value as the default for a missing parameter, so changing a value here changes what callers
// get when they pass nothing.
void FillPrototypes(GenericPropertyDefinition& d, Prototype prototype) {
  switch (prototype) {
    case P_NONE: break;
    case P_NONE_OR_ID:
      // The None prototype makes a missing parameter legal for these properties, so AdaptValue
      // keeps None instead of replacing it with the Id in the second slot.
      d.prototypes[0] = MakeNone();
      d.prototypes[1] = MakeValue(Id(0u));
      break;
    case P_INPUT_KEY: d.prototypes[0] = MakeValue(InputKey{44}); break;
    case P_INPUT_TYPE: d.prototypes[0] = MakeValue(InputType{InputType::ANY_CONTROLLER}); break;
    case P_INT: d.prototypes[0] = MakeValue(Int32{INT32_MIN}); break;
    case P_OBJECT: d.prototypes[0] = MakeValue(kInvalidObject); break;
    case P_FOCUSABLE: d.prototypes[0] = MakeValue(static_cast<focusableState::Type>(0)); break;
    case P_CHECKABLE: d.prototypes[0] = MakeValue(static_cast<checkableState::Type>(6)); break;
  }
}

// ---- Components.

using ComponentTypeFunction = AnonymousType::ObjectTypeInfo* (*)(Int32 component);
using ComponentGetter = RefPtr<AnonymousType> (*)(const AnonymousType& value, Int32 component);

AnonymousType::ObjectTypeInfo* IntType() { return &SpecificType<Int32>::Type; }
AnonymousType::ObjectTypeInfo* FloatType() { return &SpecificType<Float32>::Type; }

// Shared answer for a component that the type does not have: it reports and gives null, which
// GetComponentType hands on to its caller.
AnonymousType::ObjectTypeInfo* NotServed() {
  VELUM_ASSERT(false);
  return nullptr;
}

// The range test relies on the enum order: COMPONENT_X is 11, COMPONENT_Y 12 and the four region
// edges 13 to 16. A component inserted between them would be accepted here by accident.
AnonymousType::ObjectTypeInfo* RegionComponentType(Int32 c) {
  return c >= COMPONENT_X && c <= COMPONENT_REGION_BOTTOM ? FloatType() : NotServed();
}
// Covers COMPONENT_RED (6) to COMPONENT_RGB (10). The channels are stored in 8 bits but exchanged
// as Int32, as the color getter and setter do.
AnonymousType::ObjectTypeInfo* ColorComponentType(Int32 c) {
  return c >= COMPONENT_RED && c <= COMPONENT_RGB ? IntType() : NotServed();
}
// Width and height (4 and 5) are not next to X and Y (11 and 12) in the enum, so the four are
// tested one by one. They name the same two fields, which lets one type serve as a position or a
// size.
AnonymousType::ObjectTypeInfo* PointComponentType(Int32 c) {
  return c == COMPONENT_WIDTH || c == COMPONENT_HEIGHT || c == COMPONENT_X || c == COMPONENT_Y ? IntType()
                                                                                              : NotServed();
}
AnonymousType::ObjectTypeInfo* Vector2DFloatComponentType(Int32 c) {
  return c == COMPONENT_X || c == COMPONENT_Y ? FloatType() : NotServed();
}
AnonymousType::ObjectTypeInfo* Vector2DIntComponentType(Int32 c) {
  return c == COMPONENT_X || c == COMPONENT_Y ? IntType() : NotServed();
}
// Edges and sizes form one run from 0 to 5; X and Y lie further on and need their own tests.
AnonymousType::ObjectTypeInfo* RectComponentType(Int32 c) {
  return (c >= COMPONENT_LEFT && c <= COMPONENT_HEIGHT) || c == COMPONENT_X || c == COMPONENT_Y ? IntType()
                                                                                                : NotServed();
}

// The component value as an int (false after a report when it is none).
bool ReadInt(const AnonymousType& v, Int32& out) {
  // There is no conversion between number types: a Float32 value fails here even if it holds a
  // whole number. On failure the output is left as it was.
  const Int32* i = v.As<Int32>();
  if (!VELUM_CHECK_AS(i != nullptr, "false")) return false;
  out = *i;
  return true;
}
bool ReadFloat(const AnonymousType& v, Float32& out) {
  const Float32* f = v.As<Float32>();
  if (!VELUM_CHECK_AS(f != nullptr, "false")) return false;
  out = *f;
  return true;
}

// Reports a value outside 16 bits; the value is stored truncated.
Int16 Checked16(Int32 componentData) {
  VELUM_ASSERT(componentData >= VELUM_MIN_INT16 && componentData <= VELUM_MAX_INT16);
  return static_cast<Int16>(componentData);
}
// The 8-bit counterpart of Checked16. After the report, 300 is stored as 44 (300 - 256) and -1 as
// 255.
UInt8 Checked8(Int32 componentData) {
  VELUM_ASSERT(componentData >= VELUM_MIN_UINT8 && componentData <= VELUM_MAX_UINT8);
  return static_cast<UInt8>(componentData);
}

// The setters share one pattern: check both types, copy the data, change the copy and write it
// back at the end. A wrong type or an unknown component returns before SetData, so the value is
// never left half changed.
void SetPointComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  SpecificType<Point>* v = SpecificType<Point>::Cast(&value);
  Int32 componentData = 0;
  if (v == nullptr || !ReadInt(componentValue, componentData)) return;
  Point data = v->GetData();
  switch (component) {
    case COMPONENT_X:
    case COMPONENT_WIDTH: data.x = Checked16(componentData); break;
    case COMPONENT_Y:
    case COMPONENT_HEIGHT: data.y = Checked16(componentData); break;
    default: VELUM_ASSERT(false); return;
  }
  v->SetData(data);
}

void SetColorComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  SpecificType<ScreenColor>* v = SpecificType<ScreenColor>::Cast(&value);
  Int32 componentData = 0;
  if (v == nullptr || !ReadInt(componentValue, componentData)) return;
  ScreenColor data = v->GetData();
  switch (component) {
    case COMPONENT_RED: data.red = Checked8(componentData); break;
    case COMPONENT_GREEN: data.green = Checked8(componentData); break;
    case COMPONENT_BLUE: data.blue = Checked8(componentData); break;
    case COMPONENT_ALPHA: data.alpha = Checked8(componentData); break;
    // Red is the lowest byte and blue the highest: 0x332211 gives red 0x11, green 0x22 and blue
    // 0x33. Alpha keeps its old value. The casts drop the higher bits, so each channel needs no
    // mask.
    case COMPONENT_RGB:
      VELUM_ASSERT(componentData >= 0 && componentData <= 0xffffff);
      data.red = static_cast<UInt8>(componentData);
      data.green = static_cast<UInt8>(componentData >> 8);
      data.blue = static_cast<UInt8>(componentData >> 16);
      break;
    default: VELUM_ASSERT(false); return;
  }
  v->SetData(data);
}

// Coordinates are floats and are stored without a range check. X and Y are other names for the
// left and top edges and leave the opposite edge in place, unlike in SetRectComponent, where they
// move the whole rectangle.
void SetRegionComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  SpecificType<Region>* v = SpecificType<Region>::Cast(&value);
  Float32 componentData = 0;
  if (v == nullptr || !ReadFloat(componentValue, componentData)) return;
  Region data = v->GetData();
  switch (component) {
    case COMPONENT_X:
    case COMPONENT_REGION_LEFT: data.left = componentData; break;
    case COMPONENT_Y:
    case COMPONENT_REGION_TOP: data.top = componentData; break;
    case COMPONENT_REGION_RIGHT: data.right = componentData; break;
    case COMPONENT_REGION_BOTTOM: data.bottom = componentData; break;
    default: VELUM_ASSERT(false); return;
  }
  v->SetData(data);
}

void SetRectComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  SpecificType<Rect>* v = SpecificType<Rect>::Cast(&value);
  Int32 componentData = 0;
  if (v == nullptr || !ReadInt(componentValue, componentData)) return;
  Rect data = v->GetData();
  switch (component) {
    case COMPONENT_LEFT: data.left = Checked16(componentData); break;
    case COMPONENT_TOP: data.top = Checked16(componentData); break;
    case COMPONENT_RIGHT: data.right = Checked16(componentData); break;
    case COMPONENT_BOTTOM: data.bottom = Checked16(componentData); break;
    // Width is not stored, so setting it moves the right edge and keeps the left: with left 10, a
    // width of 30 gives right 40. The sum is made in Int32, so a result beyond 16 bits is still
    // seen by Checked16.
    case COMPONENT_WIDTH: data.right = Checked16(data.left + componentData); break;
    case COMPONENT_HEIGHT: data.bottom = Checked16(data.top + componentData); break;
    case COMPONENT_X: {
      // The width has to be taken before left is overwritten, or the move would change the size.
      // With left 10 and right 40, setting X to 25 gives width 30, left 25 and right 55.
      const Int32 width = data.right - data.left;
      data.left = Checked16(componentData);
      data.right = Checked16(componentData + width);
      break;
    }
    case COMPONENT_Y: {
      // Same order as for X: the height is saved first, then both edges move by the same amount.
      const Int32 height = data.bottom - data.top;
      data.top = Checked16(componentData);
      data.bottom = Checked16(componentData + height);
      break;
    }
    default: VELUM_ASSERT(false); return;
  }
  v->SetData(data);
}

void SetVector2DFloatComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  SpecificType<Vector2D<Float32>>* v = SpecificType<Vector2D<Float32>>::Cast(&value);
  Float32 componentData = 0;
  if (v == nullptr || !ReadFloat(componentValue, componentData)) return;
  Vector2D<Float32> data = v->GetData();
  switch (component) {
    case COMPONENT_X: data.x = componentData; break;
    case COMPONENT_Y: data.y = componentData; break;
    default: VELUM_ASSERT(false); return;
  }
  v->SetData(data);
}

// Shared answer of the getters for a component they do not know: a report and an empty reference,
// so callers of GetComponent must test the result.
RefPtr<AnonymousType> NoComponent() {
  VELUM_ASSERT(false);
  return {};
}

// If the value does not hold the expected type, the getters read from that type's default instead
// of failing. The result must have the type that the matching ComponentType function announces,
// hence the widening of the 16-bit fields to Int32.
RefPtr<AnonymousType> GetPointComponent(const AnonymousType& value, Int32 component) {
  const Point* p = value.As<Point>();
  const Point data = p != nullptr ? *p : ValueTraits<Point>::Default();
  switch (component) {
    case COMPONENT_X:
    case COMPONENT_WIDTH: return MakeValue(Int32{data.x});
    case COMPONENT_Y:
    case COMPONENT_HEIGHT: return MakeValue(Int32{data.y});
    default: return NoComponent();
  }
}

RefPtr<AnonymousType> GetColorComponent(const AnonymousType& value, Int32 component) {
  const ScreenColor* c = value.As<ScreenColor>();
  const ScreenColor data = c != nullptr ? *c : ValueTraits<ScreenColor>::Default();
  switch (component) {
    case COMPONENT_RED: return MakeValue(Int32{data.red});
    case COMPONENT_GREEN: return MakeValue(Int32{data.green});
    case COMPONENT_BLUE: return MakeValue(Int32{data.blue});
    case COMPONENT_ALPHA: return MakeValue(Int32{data.alpha});
    // The mask keeps the low 24 bits, so the result lies between 0 and 0xFFFFFF and cannot turn
    // negative in the cast.
    case COMPONENT_RGB: return MakeValue(static_cast<Int32>(data.ToWord() & 0xFFFFFFu));
    default: return NoComponent();
  }
}

RefPtr<AnonymousType> GetRegionComponent(const AnonymousType& value, Int32 component) {
  const Region* r = value.As<Region>();
  const Region data = r != nullptr ? *r : ValueTraits<Region>::Default();
  switch (component) {
    case COMPONENT_X:
    case COMPONENT_REGION_LEFT: return MakeValue(data.left);
    case COMPONENT_Y:
    case COMPONENT_REGION_TOP: return MakeValue(data.top);
    case COMPONENT_REGION_RIGHT: return MakeValue(data.right);
    case COMPONENT_REGION_BOTTOM: return MakeValue(data.bottom);
    default: return NoComponent();
  }
}

// X and Y answer the left and top edges, while width and height are worked out from the edges:
// left 25 and right 55 give 30.
RefPtr<AnonymousType> GetRectComponent(const AnonymousType& value, Int32 component) {
  const Rect* r = value.As<Rect>();
  const Rect data = r != nullptr ? *r : ValueTraits<Rect>::Default();
  switch (component) {
    case COMPONENT_LEFT:
    case COMPONENT_X: return MakeValue(Int32{data.left});
    case COMPONENT_TOP:
    case COMPONENT_Y: return MakeValue(Int32{data.top});
    case COMPONENT_RIGHT: return MakeValue(Int32{data.right});
    case COMPONENT_BOTTOM: return MakeValue(Int32{data.bottom});
    // The difference is narrowed to 16 bits before it is widened again, so edges of -20000 and
    // 20000, which are 40000 apart, answer -25536.
    case COMPONENT_WIDTH: return MakeValue(Int32{static_cast<Int16>(data.right - data.left)});
    case COMPONENT_HEIGHT: return MakeValue(Int32{static_cast<Int16>(data.bottom - data.top)});
    default: return NoComponent();
  }
}

RefPtr<AnonymousType> GetVector2DFloatComponent(const AnonymousType& value, Int32 component) {
  const Vector2D<Float32>* v = value.As<Vector2D<Float32>>();
  const Vector2D<Float32> data = v != nullptr ? *v : ValueTraits<Vector2D<Float32>>::Default();
  switch (component) {
    case COMPONENT_X: return MakeValue(data.x);
    case COMPONENT_Y: return MakeValue(data.y);
    default: return NoComponent();
  }
}

// The three mappers, built on first use (again after a new class resolution,
// since they are keyed by class id).
struct ComponentMappers {
  ObjectTypeMapper<ComponentTypeFunction> types;
  ObjectTypeMapper<ComponentSetter> setters;
  ObjectTypeMapper<ComponentGetter> getters;
  // Has meaning only once built is true; the starting 0 is no proof that the mappers were filled.
  UInt32 generation = 0;
  bool built = false;
};

// Every component lookup goes through here, so a changed generation is noticed at the next use and
// all three mappers are filled again together.
ComponentMappers& Mappers() {
  static ComponentMappers mappers;
  const UInt32 generation = objecttypemanager::GetGeneration();
  if (!mappers.built || mappers.generation != generation) {
    // A type listed here can tell its component types; reading and writing need their own entries
    // in the two tables below. A new compound type therefore has to be added to each table whose
    // operation it supports.
    const ObjectTypeMapper<ComponentTypeFunction>::DataMap types[] = {
        {&SpecificType<Region>::Type, RegionComponentType},
        {&SpecificType<ScreenColor>::Type, ColorComponentType},
        {&SpecificType<Point>::Type, PointComponentType},
        {&SpecificType<Vector2D<Float32>>::Type, Vector2DFloatComponentType},
        {&SpecificType<Vector2D<Int32>>::Type, Vector2DIntComponentType},
        {&SpecificType<Rect>::Type, RectComponentType},
    };
    const ObjectTypeMapper<ComponentSetter>::DataMap setters[] = {
        {&SpecificType<Point>::Type, SetPointComponent},
        {&SpecificType<ScreenColor>::Type, SetColorComponent},
        {&SpecificType<Region>::Type, SetRegionComponent},
        {&SpecificType<Rect>::Type, SetRectComponent},
        {&SpecificType<Vector2D<Float32>>::Type, SetVector2DFloatComponent},
    };
    const ObjectTypeMapper<ComponentGetter>::DataMap getters[] = {
        {&SpecificType<Point>::Type, GetPointComponent},
        {&SpecificType<ScreenColor>::Type, GetColorComponent},
        {&SpecificType<Region>::Type, GetRegionComponent},
        {&SpecificType<Rect>::Type, GetRectComponent},
        {&SpecificType<Vector2D<Float32>>::Type, GetVector2DFloatComponent},
    };
    // The counts are written by hand and must match the array lengths above: too small a number
    // would drop the last entries, too large a one would name entries past the end.
    mappers.types.Init(types, 6, nullptr);
    mappers.setters.Init(setters, 5, nullptr);
    mappers.getters.Init(getters, 5, nullptr);
    // The generation is asked for again rather than reusing the value read above, so a change
    // during the Init calls would not by itself cause a rebuild at the next use.
    mappers.generation = objecttypemanager::GetGeneration();
    mappers.built = true;
  }
  return mappers;
}

}  // namespace

// m_parameter is declared first in the struct and so is initialized first, before m_propertyId.
// AdaptValue must therefore be given the constructor argument and not the member.
GenericProperty::GenericProperty(UInt32 propertyId, const AnonymousType* parameter, Int32 component, UInt32 silent)
    : m_parameter(AdaptValue(propertyId, parameter)), m_propertyId(propertyId), m_component(component),
      m_silent(silent) {}

bool HasDefinitions() { return propertyDefinition != nullptr; }

const GenericPropertyDefinition* GetPropertyDefinition(UInt32 propertyId) {
  if (!VELUM_CHECK(propertyDefinition != 0)) return nullptr;
  // The check runs first so that id 0 is reported too, but the second condition lets it through to
  // entry 0. Any other invalid id, such as 116, ends here with null and never indexes the array.
  if (!VELUM_CHECK_AS(genericproperty::IsValid(propertyId), "IsValid(propertyId)") && propertyId != 0) return nullptr;
  return &propertyDefinition->entries[propertyId];
}

// Compares types only: for PRESSED any InputType passes, whatever its value. A property without
// prototypes accepts everything, even null.
bool IsValidParameter(UInt32 propertyId, const AnonymousType* parameter) {
  const GenericPropertyDefinition* d = GetPropertyDefinition(propertyId);
  if (d == nullptr) return false;
  if (!d->HasPrototype()) return true;
  // Null is refused here even where a None value is allowed. AdaptValue is the step that turns
  // null into None, so parameters should be adapted before they are tested.
  if (parameter == nullptr) return false;
  for (const RefPtr<AnonymousType>& prototype : d->prototypes)
    if (prototype && prototype->GetDataType() == parameter->GetDataType()) return true;
  return false;
}

// Gives a reference to a fresh clone and never to the caller's object or to a prototype, so later
// changes to either do not reach the property reference. It replaces only a missing parameter: one
// of the wrong type is cloned as it is, and finding that out is left to IsValidParameter.
RefPtr<AnonymousType> AdaptValue(UInt32 propertyId, const AnonymousType* parameter) {
  // Owns the None value made below; the raw parameter pointer refers to it until the function
  // returns, so this must stay in the outer scope.
  RefPtr<AnonymousType> none;
  if (parameter == nullptr) {
    none = MakeNone();
    parameter = none.GetPtr();
    if (parameter == nullptr) return {};
  }
  // Id 0 is handled before the table is checked, so a reference to no property can be made before
  // CreateDefinitions without a report.
  if (propertyId == 0) return parameter->Clone();
  if (!VELUM_CHECK(propertyDefinition != 0)) return parameter->Clone();
  // Tested directly instead of through GetPropertyDefinition, which would report the id; here an
  // unknown id just gets its parameter cloned.
  if (!genericproperty::IsValid(propertyId)) return parameter->Clone();
  const GenericPropertyDefinition& d = propertyDefinition->entries[propertyId];
  if (!d.HasPrototype()) return parameter->Clone();
  if (IsNone(parameter)) {
    // This search must come before the next one. For STRING, None is itself a prototype, so a null
    // parameter stays None; in the other order it would become Id 0.
    for (const RefPtr<AnonymousType>& prototype : d.prototypes)
      if (prototype && IsNone(prototype.GetPtr())) return parameter->Clone();
    // None is not accepted, so the first real prototype serves as the default: PRESSED with a null
    // parameter gets InputType::ANY_CONTROLLER.
    for (const RefPtr<AnonymousType>& prototype : d.prototypes)
      if (prototype && !IsNone(prototype.GetPtr())) return prototype->Clone();
    // Not expected to be reached: HasPrototype has shown that a slot is filled, and a filled slot
    // is either None or not, so one of the loops has returned.
    VELUM_ASSERT(false);
    return parameter->Clone();
  }
  return parameter->Clone();
}

// The whole value answers the property's own type without a mapper. A component is looked up by
// that type: POSITION holds a Point, so its COMPONENT_X is an Int32, while COMPONENT_X of
// TEXTURE_REGION is a Float32.
AnonymousType::ObjectTypeInfo* GetComponentType(UInt32 propertyId, Int32 component) {
  const GenericPropertyDefinition* d = GetPropertyDefinition(propertyId);
  if (d == nullptr) return nullptr;
  if (component == COMPONENT_NONE) return d->valueType;
  ComponentTypeFunction function = Mappers().types.Lookup(d->valueType);
  if (!VELUM_CHECK(function != 0)) return nullptr;
  return function(component);
}

// The setter is chosen by the type the value has now, not by a property. COMPONENT_NONE is not
// treated as the whole value here: it ends in the setter's default case and changes nothing.
void SetComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue) {
  ComponentSetter function = Mappers().setters.Lookup(value.GetDataType());
  if (!VELUM_CHECK(function != 0)) return;
  function(value, component, componentValue);
}

// As in SetComponent, the value's own type decides. The result is a new value, so changing it does
// not change the compound it was read from.
RefPtr<AnonymousType> GetComponent(const AnonymousType& value, Int32 component) {
  ComponentGetter function = Mappers().getters.Lookup(value.GetDataType());
  if (!VELUM_CHECK(function != 0)) return {};
  return function(value, component);
}

// Going through Mappers makes sure the setters are current at the time of the call. A caller that
// keeps the reference gets later classes only after another call has caused the rebuild.
const ObjectTypeMapper<ComponentSetter>& GetComponentSetterMapper() { return Mappers().setters; }

void CreateDefinitions() {
  // A second call keeps the existing block, so descriptor pointers already given out stay valid.
  if (propertyDefinition != nullptr) return;
  propertyDefinition = New<DefinitionBlock>();
  // After a failed allocation the pointer stays null, HasDefinitions answers false and a later
  // call tries again.
  if (propertyDefinition == nullptr) return;
  propertyDefinition->count = genericproperty::COUNT;
  // Starts at 0 because the NONE row needs a descriptor as well; GetPropertyDefinition answers it
  // for id 0.
  for (UInt32 id = 0; id < genericproperty::COUNT; ++id) {
    const DefinitionRow& row = kDefinitions[id];
    GenericPropertyDefinition& d = propertyDefinition->entries[id];
    d.id = id;
    // The names are not copied: the descriptors point to the string literals of the static table,
    // which outlive the block.
    d.name = row.name;
    d.displayName = row.displayName;
    // The length is kept in 8 bits, so a property name must not be longer than 255 characters.
    d.m_nameLength = static_cast<UInt8>(std::strlen(row.name));
    d.flag = row.flag;
    d.valueType = row.valueType();
    FillPrototypes(d, row.prototype);
  }
}

void DestroyDefinitions() {
  Delete(propertyDefinition);
  // The reset lets HasDefinitions answer correctly and allows CreateDefinitions to build a new
  // block later.
  propertyDefinition = nullptr;
}

}  // namespace velum
