// The closed list of generic properties (ids 1 to 115; 0 is NONE): each
// descriptor names the value type the property carries and the parameters
// it accepts. Property references (`GenericProperty`) carry an adapted
// parameter, the id, a component (one field of a compound value, or the
// whole value) and a silent flag. Components are read and written through
// mappers keyed by the value's type.
#pragma once

#include "velum/objecttypemapper.h"
#include "velum/typetraits.h"

namespace velum {

namespace genericproperty {

enum Type : UInt32 {
  NONE = 0, NAME, ID, ADDRESSING_MODE_U, ADDRESSING_MODE_V, ALPHA_BLEND_FIRST, BLENDING_MODE, OUTLINE_FLAG,
  FILLED_FLAG, TEXTURE_FLIP_X, TEXTURE_FLIP_Y, TEXTURE_ROTATE_90DEG, TEXTURE_REGION, TEXTURE_ACTUAL_SIZE,
  UNIFORM_COLOR, COLOR_0, COLOR_1, COLOR_2, COLOR_3, SHADOW_COLOR, SHADOW_OFFSET, STRING, STRING_RESOURCE,
  STRING_LIMIT, PASSWORD_CHARACTER, ORDER, ORIENTATION, SLIDER_MARGIN, SLIDER_SNAPPING, RANGE_MIN, RANGE_MAX,
  CURRENT_VALUE, POSITION, SIZE, SCALE, ROTATION, ORIGIN, OUTLINE_WEIGHT, OUTLINE_COLOR, INTERPOLATION_TYPE,
  FRAME_INDEX, TEXT_BOLD, TEXT_ITALIC, TEXT_UNDERLINE, TEXT_WRAP, TEXT_CLIP, TEXT_ELLIPSIS, TEXT_FIT_BBOX,
  ALIGNMENT_VERTICAL, ALIGNMENT_HORIZONTAL, FONT_SIZE, TEXT_LEADING, TEXT_TRACKING, TEXT_RELATIVE_OFFSET_Y,
  TEXT_ABSOLUTE_OFFSET_Y, CONTROLLER_INPUT, NEIGHBOR, ENABLED, PRESSED, SELECTED, MOUSE_OVER, CHECKED,
  MAX_ITEMS_COUNT, VISIBLE_ITEMS_COUNT, FIRST_VISIBLE_ITEM, SPACING, HEADER_FOOTER_POSITION, WRAP_SELECTION,
  SLIDE_SELECTION, AUTO_CENTER_SELECTION, CURRENT_ITEM_INDEX, ITEMS_COUNT, FRAME_RATE, STATIC_BOUNDING_BOX,
  BOUNDING_BOX, BOUNDING_BOX_TYPE, CURRENT_TIME, CURRENT_FRAME_INDEX, PLAYING, SINGLE_GLOBAL_SELECTION,
  DEFAULT_ELEMENT, TEXTURE_OBJECT, MATERIAL_OBJECT, FONTFAMILY_OBJECT, FONT_OBJECT, INSTANCE_OBJECT,
  INSTANCE_OBJECT_TIMING, ITEMS_OBJECT, ITEMS_OBJECT_TIMING, HEADER_OBJECT, HEADER_OBJECT_TIMING, FOOTER_OBJECT,
  FOOTER_OBJECT_TIMING, KNOB_OBJECT, KNOB_OBJECT_TIMING, TRACK_OBJECT, TRACK_OBJECT_TIMING, ENTRYFIELD_OBJECT,
  ENTRYFIELD_OBJECT_TIMING, CURSOR_OBJECT, CURSOR_OBJECT_TIMING, INPUT_STATE, HOTSPOT, OBJECTS_COUNT, OBJECT,
  HAS_OBJECT, DEFAULT_MATERIAL, FOCUSABLE_FRAME_INDEX, CHECKABLE_FRAME_INDEX, DEFAULT_FOCUS_ELEMENT, MASKMODE,
  IS_VALID, SINGLE_EDGE, SINGLE_CORNER, STRETCH_MODE, VISIBLE,
  COUNT  // 116
};

constexpr bool IsValid(UInt32 id) { return id >= 1 && id <= 115; }

}  // namespace genericproperty

// Component types: one field of a compound value.
enum ComponentType : Int32 {
  COMPONENT_NONE = -1,
  COMPONENT_LEFT = 0, COMPONENT_TOP, COMPONENT_RIGHT, COMPONENT_BOTTOM, COMPONENT_WIDTH, COMPONENT_HEIGHT,
  COMPONENT_RED, COMPONENT_GREEN, COMPONENT_BLUE, COMPONENT_ALPHA, COMPONENT_RGB, COMPONENT_X, COMPONENT_Y,
  COMPONENT_REGION_LEFT, COMPONENT_REGION_TOP, COMPONENT_REGION_RIGHT, COMPONENT_REGION_BOTTOM,
  COMPONENT_COUNT  // 17
};

// A property reference: what every property get and set receives.
struct GenericProperty {
  RefPtr<AnonymousType> m_parameter;
  UInt32 m_propertyId = 0;
  Int32 m_component = COMPONENT_NONE;
  UInt32 m_silent = 0;  // not 0: a property no binding serves is not reported

  GenericProperty() = default;
  // The reference with the parameter adapted to the property (AdaptValue).
  GenericProperty(UInt32 propertyId, const AnonymousType* parameter, Int32 component = COMPONENT_NONE,
                  UInt32 silent = 0);
};

class GenericPropertyDefinition {
 public:
  UInt32 id = 0;
  const char* name = "";
  const char* displayName = "";
  UInt8 m_nameLength = 0;
  UInt8 flag = 0;
  AnonymousType::ObjectTypeInfo* valueType = nullptr;
  RefPtr<AnonymousType> prototypes[2];

  bool HasPrototype() const { return prototypes[0] || prototypes[1]; }
};

// The descriptor of a property (null after a report for an invalid id; id 0
// still answers the NONE descriptor after its report).
const GenericPropertyDefinition* GetPropertyDefinition(UInt32 propertyId);
bool IsValidParameter(UInt32 propertyId, const AnonymousType* parameter);
RefPtr<AnonymousType> AdaptValue(UInt32 propertyId, const AnonymousType* parameter);
AnonymousType::ObjectTypeInfo* GetComponentType(UInt32 propertyId, Int32 component);
// Replaces a component of the value in place (the value object is changed).
void SetComponent(AnonymousType& value, Int32 component, const AnonymousType& componentValue);
RefPtr<AnonymousType> GetComponent(const AnonymousType& value, Int32 component);
void CreateDefinitions();
void DestroyDefinitions();
bool HasDefinitions();

// The component mappers (for the benchmark's uncached comparison).
using ComponentSetter = void (*)(AnonymousType& value, Int32 component, const AnonymousType& componentValue);
const ObjectTypeMapper<ComponentSetter>& GetComponentSetterMapper();

}  // namespace velum
