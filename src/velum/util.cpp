/*
 * Translates between tag names and numbers, finds and makes names that are unique among an
 * object's siblings, and tells which loaded package holds a material, font family or font. Tag
 * lookups index one table of tables by tag type and then scan it. SetName relies on
 * MakeUniqueName, which asks FindSibling about each candidate until one is free. The package
 * searches share FindOwningPackage and differ only in the test they hand to it. The remaining
 * helpers work on an element's widget, an area's focusable elements or the memory pools.
 */
#include "velum/util.h"

#include <cstdint>
#include <cstdio>

#include "velum/element.h"
#include "velum/engineroot.h"
#include "velum/font.h"
#include "velum/material.h"
#include "velum/memorypoolimpl.h"
#include "velum/stringtable.h"
#include "velum/variant.h"
#include "velum/window.h"

namespace velum {
namespace Util {
namespace {

struct Tag {
  const char* name;
  Int32 value;
};

constexpr Tag kInterpolation[] = {{"None", 0},   {"Linear", 1}, {"Square", 2},     {"Root", 3},
                                  {"Sin", 4},    {"Circle", 5}, {"CircleDecel", 6}};
constexpr Tag kAlignmentX[] = {{"LEFT", 0}, {"CENTER", 1}, {"RIGHT", 2}, {"JUSTIFY", 3}};
constexpr Tag kAlignmentY[] = {{"TOP", 0}, {"CENTER", 1}, {"BOTTOM", 2}};
constexpr Tag kDirection[] = {{"UP", 0}, {"DOWN", 1}, {"LEFT", 2}, {"RIGHT", 3}};
constexpr Tag kFocusableState[] = {{"ENABLED", 0},  {"PRESSED", 1}, {"DISABLED", 2},
                                   {"SELECTED", 3}, {"OVER", 4},    {"OVER_SELECTED", 5}};
// The CHK values are the plain ones plus 6: OVER is 4 and CHKOVER is 10. The display names in
// kCheckableStateName use the same numbering, so the two tables must change together.
constexpr Tag kCheckableState[] = {{"ENABLED", 0},     {"PRESSED", 1},     {"DISABLED", 2},      {"SELECTED", 3},
                                   {"OVER", 4},        {"OVER_SELECTED", 5}, {"CHKENABLED", 6},  {"CHKPRESSED", 7},
                                   {"CHKDISABLED", 8}, {"CHKSELECTED", 9}, {"CHKOVER", 10},      {"CHKOVER_SELECTED", 11}};
constexpr Tag kHeaderFooter[] = {{"Top and Bottom", 0}, {"Left and Right", 1}};
constexpr Tag kOrientation[] = {{"Horizontal", 0}, {"Vertical", 1}};
constexpr Tag kOrder[] = {{"Ascending", 0}, {"Descending", 1}};
constexpr Tag kBlending[] = {
    {"Normal", 0},     {"Negative", 1},   {"Plain Color", 2}, {"Plain Alpha", 3}, {"Silhouette", 4},
    {"Burn", 5},       {"Burn 2X", 6},    {"Burn 4X", 7},     {"Dodge", 8},       {"Dodge 2X", 9},
    {"Dodge 4X", 10},  {"Darken", 11},    {"Darken 2X", 12},  {"Darken 4X", 13},  {"Lighten", 14},
    {"Lighten 2X", 15}, {"Lighten 4X", 16}, {"Add", 17},      {"Ghost", 18},      {"Invert", 19},
    {"Multiply", 20},  {"Modulate", 21},  {"Only Alpha", 22}, {"Custom1", 23},    {"Custom2", 24},
    {"Custom3", 25},   {"Custom4", 26}};
constexpr Tag kAddressing[] = {{"Wrap", 0}, {"Mirror", 1}, {"Clamp", 2}, {"Border", 3}};
constexpr Tag kMask[] = {{"NOMASK", 0}, {"SETMASK", 1}, {"USEMASK", 2}, {"USEMASK_INVERTED", 3}};
constexpr Tag kTextureFormat[] = {{"TGA", 0}, {"TGA32", 1}, {"DXT3", 2}};
// Values need not match positions: the first entry here is 255. This is why lookups compare the
// value field instead of using it as an index.
constexpr Tag kController[] = {{"Any Controller", 255},   {"Controller 0 only", 0}, {"Controller 1 only", 1},
                               {"Controller 2 only", 2},  {"Controller 3 only", 3}, {"Controller 4 only", 4},
                               {"Controller 5 only", 5},  {"Controller 6 only", 6}, {"Controller 7 only", 7}};
constexpr Tag kFocusableStateName[] = {{"Enabled", 0},  {"Pressed", 1}, {"Disabled", 2},
                                       {"Selected", 3}, {"Over", 4},    {"Over && Selected", 5}};
constexpr Tag kCheckableStateName[] = {
    {"Unchecked - Enabled", 0},  {"Unchecked - Pressed", 1}, {"Unchecked - Disabled", 2},
    {"Unchecked - Selected", 3}, {"Unchecked - Over", 4},    {"Unchecked - Over && Selected", 5},
    {"Checked - Enabled", 6},    {"Checked - Pressed", 7},   {"Checked - Disabled", 8},
    {"Checked - Selected", 9},   {"Checked - Over", 10},     {"Checked - Over && Selected", 11}};
constexpr Tag kParameterType[] = {{"Area Link", Variant::TYPE_AREA_FULL_LINK},
                                  {"Element Link", Variant::TYPE_ELEMENT_FULL_LINK},
                                  {"Integer", Variant::TYPE_INT32},
                                  {"Float", Variant::TYPE_FLOAT32},
                                  {"String", Variant::TYPE_STRING},
                                  {"String Resource", Variant::TYPE_STRINGRESOURCE_EXTERNALID},
                                  {"Pointer", Variant::TYPE_POINTER},
                                  {"Keyframe", Variant::TYPE_KEYFRAME_FULL_LINK},
                                  {"Bool", Variant::TYPE_BOOL}};
constexpr Tag kLoadResult[] = {{"Success", 0},          {"Out of memory", 1},        {"Open file failed", 2},
                               {"XML syntax error", 3}, {"Invalid header", 4},       {"Invalid version", 5},
                               {"Invalid binary format", 6}, {"XML support disabled", 7}};
constexpr Tag kStretch[] = {{"Stretch", 0}, {"Tile", 1}};

struct TagTable {
  const Tag* tags;
  UInt32 count;
};

// The count is deduced from the array, so adding a tag to a table needs no second change.
template <std::size_t n>
constexpr TagTable Table(const Tag (&tags)[n]) {
  return {tags, static_cast<UInt32>(n)};
}

// The tag type is the index, so the order here must match the tag type constants. An entry left
// out at the end would be zeroed, with count 0, and each lookup in it would find nothing.
constexpr TagTable kTables[NB_TAG_TYPES] = {
    Table(kInterpolation), Table(kAlignmentX),      Table(kAlignmentY),          Table(kDirection),
    Table(kFocusableState), Table(kCheckableState), Table(kHeaderFooter),        Table(kOrientation),
    Table(kOrder),         Table(kBlending),        Table(kAddressing),          Table(kMask),
    Table(kTextureFormat), Table(kController),      Table(kFocusableStateName),  Table(kCheckableStateName),
    Table(kParameterType), Table(kLoadResult),      Table(kStretch)};

// Folds only the letters a to z and ignores the locale; other bytes compare as they are.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // The loop ends with the shorter string, so equality here means that both ended together. "Add"
  // against "Added" stops at 0 and 'e' and gives false.
  return *a == *b;
}

// The parent an object is looked up under.
EngineObject* ParentOf(const NamedObject* object, EngineObject* parent) {
  // The object's own parent wins over the one passed in, which matters only for an object not yet
  // attached. Such an object needs a non-null parent argument.
  EngineObject* own = object->GetParent();
  if (own != nullptr) return own;
  VELUM_ASSERT(parent != 0);
  return parent;
}

}  // namespace

// The name is matched without regard to case. An invalid type, an empty name and an unknown name
// all give -1, which no table uses as a value.
Int32 GetTagValue(Int32 eTagType, const char* szTag) {
  if (!VELUM_CHECK(eTagType >= 0 && eTagType < NB_TAG_TYPES)) return -1;
  if (!VELUM_CHECK(szTag != 0 && szTag[0] != 0)) return -1;
  const TagTable& table = kTables[eTagType];
  for (UInt32 i = 0; i < table.count; ++i)
    if (EqualIgnoringCase(table.tags[i].name, szTag)) return table.tags[i].value;
  return -1;
}

// The result points to a constant string that the caller must not free. It is null when no tag has
// the value.
const char* GetTagName(Int32 eTagType, Int32 value) {
  if (!VELUM_CHECK(eTagType >= 0 && eTagType < NB_TAG_TYPES)) return nullptr;
  const TagTable& table = kTables[eTagType];
  for (UInt32 i = 0; i < table.count; ++i)
    if (table.tags[i].value == value) return table.tags[i].name;
  return nullptr;
}

bool SupportsMaskMode(const Element& element, MaskMode mode) {
  // Only these two modes depend on the widget. Any other mode is accepted, even for an element
  // that has no widget.
  if (mode != SETMASK && mode != USEMASK_INVERTED) return true;
  const Widget* widget = element.GetWidget();
  if (widget == nullptr) return false;
  const ObjectTypeInfo* type = widget->GetType();
  // Compares type pointers for identity, not with IsKindOf, so a widget reporting a type derived
  // from one of these four is refused.
  return type == &Image::Type || type == &Text::Type || type == &RectShape::Type || type == &Window::Type;
}

// Looks up an id in the collection of the owner that matches the object's kind, for example
// keyframes in an element or strings in a string table. The result can be the object itself, so
// callers must compare. Null means that nothing was found, but also that the owner is missing or
// of the wrong type.
NamedObject* FindSibling(const NamedObject* object, Id id, EngineObject* parent) {
  if (!VELUM_CHECK(object != 0)) return nullptr;
  EngineObject* owner = ParentOf(object, parent);
  if (owner == nullptr) return nullptr;
  const ObjectTypeInfo* type = object->GetType();
  // IsKindOf sends derived types down the same branch as their base, so every kind of area is
  // looked up with FindArea.
  if (type->IsKindOf(&Area::Type)) {
    Package* package = owner->As<Package>();
    return package != nullptr ? package->FindArea(id) : nullptr;
  }
  if (type->IsKindOf(&Element::Type)) {
    Area* area = owner->As<Area>();
    return area != nullptr ? area->FindElement(id) : nullptr;
  }
  if (type->IsKindOf(&Material::Type)) {
    Package* package = owner->As<Package>();
    return package != nullptr ? package->FindMaterial(id) : nullptr;
  }
  if (type->IsKindOf(&Keyframe::Type)) {
    Element* element = owner->As<Element>();
    return element != nullptr ? element->FindKeyframe(id) : nullptr;
  }
  if (type->IsKindOf(&FontFamily::Type)) {
    Package* package = owner->As<Package>();
    return package != nullptr ? package->FindFontFamily(id) : nullptr;
  }
  if (type->IsKindOf(&StringResource::Type)) {
    StringTable* table = owner->As<StringTable>();
    return table != nullptr ? table->FindString(id) : nullptr;
  }
  // Reached by a type that has no branch above. A new kind of named object needs its own lookup
  // here before it can be given a unique name.
  VELUM_ASSERT_TEXT("function != 0");
  return nullptr;
}

// Tries the desired name unchanged first, then its prefix with a rising number. With "Button7" and
// "Button8" taken, "Button7" leads to "Button9"; a taken "Button" has number 0 and leads to
// "Button1". Leading zeros are lost after the first try: "Item007" is followed by "Item8". An
// empty result means that the object was null or the desired name empty.
std::string MakeUniqueName(const NamedObject* object, const std::string& desiredName, EngineObject* parent,
                           NamedObject* const* extraObjects, UInt32 extraCount) {
  if (!VELUM_CHECK(!desiredName.empty())) return std::string();
  if (!VELUM_CHECK(object != 0)) return std::string();
  // The prefix and the trailing number.
  std::size_t digits = desiredName.size();
  while (digits > 0 && desiredName[digits - 1] >= '0' && desiredName[digits - 1] <= '9') --digits;
  const std::string prefix = desiredName.substr(0, digits);
  std::uint64_t number = 0;
  for (std::size_t i = digits; i < desiredName.size(); ++i) {
    number = number * 10 + static_cast<std::uint64_t>(desiredName[i] - '0');
    // Capping after each digit keeps the next multiplication by ten within 64 bits, however long
    // the run of digits is. A name ending in 99999999999 therefore continues at 4294967296.
    if (number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
  }
  std::string candidate = desiredName;
  for (std::uint64_t next = number + 1;; ++next) {
    const Id id(candidate.c_str());
    bool taken = false;
    const NamedObject* sibling = FindSibling(object, id, parent);
    // An object that already bears the candidate name doesn't block itself, so it can keep its
    // name.
    if (sibling != nullptr && sibling != object) taken = true;
    // The extra objects are consulted only while the siblings leave the name free. They allow for
    // objects that the parent's lookup doesn't return, and the first one with this id decides.
    for (UInt32 i = 0; !taken && i < extraCount; ++i) {
      const NamedObject* extra = extraObjects[i];
      if (!VELUM_CHECK(extra != 0)) continue;
      if (extra->GetId() == id) {
        taken = extra != object;
        break;
      }
    }
    if (!taken) return candidate;
    // A 64-bit number has at most 20 digits, so 24 characters hold it with its terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(next));
    candidate = prefix + text;
  }
}

void SetName(NamedObject* objectToSet, EngineObject* parent, const std::string& desiredName,
             NamedObject* const* extraObjects, UInt32 extraCount) {
  if (!VELUM_CHECK(objectToSet != 0)) return;
  const std::string name = MakeUniqueName(objectToSet, desiredName, parent, extraObjects, extraCount);
  // An empty name means that no valid one could be made, and the object then keeps its present id.
  if (!name.empty()) objectToSet->SetId(Id(name.c_str()));
}

namespace {

// The preferred package when the test holds for it, else the first other
// loaded package for which it holds.
template <class Holds>
Package* FindOwningPackage(Package* preferred, Holds&& holds) {
  // The test is called with non-null packages only, so it may use its argument freely. The
  // preferred package is tried first and skipped in the loop, which avoids testing it twice.
  if (preferred != nullptr && holds(preferred)) return preferred;
  EngineRoot* root = EngineRoot::GetCurrent();
  if (root == nullptr) return nullptr;
  for (Int32 i = 0; i < root->GetPackageCount(); ++i) {
    Package* package = root->GetPackage(i);
    if (package != preferred && package != nullptr && holds(package)) return package;
  }
  return nullptr;
}

}  // namespace

Package* FindMaterialPackage(Package* preferred, const Material* material) {
  if (!VELUM_CHECK_AS(material != nullptr, "material")) return nullptr;
  // Ownership is decided by the parent pointer, not by id, so a material of the same name in
  // another package doesn't match.
  return FindOwningPackage(preferred, [material](Package* p) { return material->GetParent() == p; });
}

Package* FindFontFamilyPackage(Package* preferred, const FontFamily* fontFamily) {
  if (!VELUM_CHECK(fontFamily != 0)) return nullptr;
  return FindOwningPackage(preferred, [fontFamily](Package* p) { return fontFamily->GetParent() == p; });
}

Package* FindFontPackage(Package* preferred, const Font* font) {
  if (!VELUM_CHECK(font != 0)) return nullptr;
  return FindOwningPackage(preferred, [font](Package* p) {
    for (Int32 i = 0; i < p->GetFontCount(); ++i) {
      Font* listed = p->GetFont(i);
      // The comparison is stored first so that the reference from GetFont is released on both
      // paths, including the early return. Returning straight from the comparison would leave that
      // reference held.
      const bool same = listed == font;
      if (listed != nullptr) listed->Release();
      if (same) return true;
    }
    // A font substitute belongs to its package as well.
    for (UInt32 i = 0; i < p->GetFontSubstituteCount(); ++i)
      if (p->GetFontSubstitute(i)->m_font == font) return true;
    return false;
  });
}

// Searches only the links of the element's own widget and doesn't descend into the areas they lead
// to. Links without an area are passed over, and the first area with the id is returned.
Area* FindLinkedArea(const Element* element, Id areaId) {
  if (!VELUM_CHECK_AS(element != nullptr, "element")) return nullptr;
  const Widget* widget = element->GetWidget();
  if (widget == nullptr) return nullptr;
  for (UInt32 i = 0; i < widget->GetLinkCount(); ++i) {
    const AreaLink* areaLink = widget->GetLink(i);
    if (!VELUM_CHECK(areaLink != 0)) continue;
    Area* area = areaLink->GetArea();
    if (area != nullptr && area->GetId() == areaId) return area;
  }
  return nullptr;
}

// Elements that aren't focusable are skipped. Only the area's direct elements are handled, so a
// linked area needs a call of its own.
void ResolveAllNeighbors(Area* area) {
  if (area == nullptr) return;
  for (UInt32 i = 0; i < area->GetElementCount(); ++i)
    if (Focusable* focusable = area->GetElement(static_cast<Int32>(i))->As<Focusable>())
      focusable->ResolveNeighbors();
}

void ReleaseEmptyMemory() { MemoryPoolManager::Get().ReleaseAllEmptyChunks(); }

}  // namespace Util
}  // namespace velum
