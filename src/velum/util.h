// Shared routines of the package reader, the link solvers and the copying
// code: enumeration values read by name, mask-mode support, objects found
// by id under their parent, unique names for copies, the loaded package
// that owns a material, font family or font, and walks over areas.
#pragma once

#include <string>

#include "velum/id.h"
#include "velum/typetraits.h"

namespace velum {

class Area;
class Element;
class EngineObject;
class NamedObject;
class Package;
class Material;
class FontFamily;
class Font;

namespace Util {

// The enumerations whose values can be read by name.
enum TagType : Int32 {
  TAG_INTERPOLATION = 0,
  TAG_ALIGNMENT_X,
  TAG_ALIGNMENT_Y,
  TAG_DIRECTION,
  TAG_FOCUSABLE_STATE,
  TAG_CHECKABLE_STATE,
  TAG_HEADER_FOOTER_POSITION,
  TAG_ORIENTATION,
  TAG_ORDER,
  TAG_BLENDING_MODE,
  TAG_ADDRESSING_MODE,
  TAG_MASK_MODE,
  TAG_TEXTURE_FORMAT,
  TAG_CONTROLLER_INPUT,
  TAG_FOCUSABLE_STATE_NAME,
  TAG_CHECKABLE_STATE_NAME,
  TAG_PARAMETER_TYPE,
  TAG_LOAD_RESULT,
  TAG_STRETCH_MODE,
  NB_TAG_TYPES
};

// The value of the first name of the enumeration equal to the text without
// regard to case; -1 when none is (or for a bad type or an empty text,
// after a report).
Int32 GetTagValue(Int32 eTagType, const char* szTag);
// The name of a value (the first entry with it); null when none has it.
const char* GetTagName(Int32 eTagType, Int32 value);

// SETMASK and USEMASK_INVERTED only for an element whose widget is exactly
// an image, a text, a rectangle shape or a window; the other modes always.
bool SupportsMaskMode(const Element& element, MaskMode mode);

// The object of the same kind as the object with that id under the parent
// (the object's own parent, else the given one): areas and materials of a
// package, elements of an area, keyframes of an element, font families of
// a package, strings of a string table. Null when none, or for a kind
// without a row (reported).
NamedObject* FindSibling(const NamedObject* object, Id id, EngineObject* parent);

// The desired name when no other object has its id, else its prefix (the
// name less its trailing digits) followed by n + 1, n + 2, ... (n the
// trailing number, 0 without one) until a free one: free of the object's
// siblings (FindSibling) and of the extra objects. Empty after a report for
// an empty name or a null object.
std::string MakeUniqueName(const NamedObject* object, const std::string& desiredName, EngineObject* parent,
                           NamedObject* const* extraObjects = nullptr, UInt32 extraCount = 0);
// MakeUniqueName, then the object's id becomes the id of the name.
void SetName(NamedObject* objectToSet, EngineObject* parent, const std::string& desiredName,
             NamedObject* const* extraObjects = nullptr, UInt32 extraCount = 0);

// The preferred package when it owns the material (font family, font),
// else the first other loaded package that does; null when none.
Package* FindMaterialPackage(Package* preferred, const Material* material);
Package* FindFontFamilyPackage(Package* preferred, const FontFamily* fontFamily);
Package* FindFontPackage(Package* preferred, const Font* font);

// The first area with that id linked from the element's widget; null when none.
Area* FindLinkedArea(const Element* element, Id areaId);
// Resolves the neighbours of every focusable element of the area, in order.
void ResolveAllNeighbors(Area* area);
// Gives every empty chunk of every pool back.
void ReleaseEmptyMemory();

}  // namespace Util
}  // namespace velum
