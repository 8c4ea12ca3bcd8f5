/*
 * Shows an area inside another one through a widget, with labels and materials that can be
 * replaced for the whole instance or for single elements. The link names the area and the strategy
 * that plays it; time calls are shifted by the instance's own start offset and handed to that
 * strategy. Draw sets up the matrix, mask and colour state and lets the area draw with this
 * instance as its argument. PushElementContext and PopElementContext put the label and material
 * for one element on the display stack and belong in pairs. Element overrides live in three lists
 * keyed by element id, made on first use and deleted with the instance.
 */
#include <cmath>

#include "velum/displaystack.h"
#include "velum/element.h"
#include "velum/material.h"
#include "velum/package.h"
#include "velum/render.h"
#include "velum/stringtable.h"
#include "velum/timingstrategy.h"

namespace velum {

namespace {

// Differences up to this size count as none when Draw decides which matrix steps it can leave out.
constexpr Float32 kFloatEpsilon = 1.192092896e-07f;

// An unchecked cast: the property functions below must be bound to area instances only, as a wrong
// object is not noticed here.
AreaInstance* AsInstance(EngineObject* o) { return static_cast<AreaInstance*>(o); }

// The element id a property was given, or an invalid id for none.
Id ElementIdOf(const AnonymousType* parameter) {
  // A parameter that holds no Id is treated like a missing one, so the property then acts on the
  // instance's default and not on an element.
  const Id* id = parameter != nullptr ? parameter->As<Id>() : nullptr;
  return id != nullptr ? *id : Id();
}

// Folds a value of another type, a null pointer and the null object into nullptr, so the setters
// need one test only.
EngineObject* ObjectOf(const AnonymousType& value) {
  EngineObject* const* object = value.As<EngineObject*>();
  return object != nullptr && !IsNullObject(*object) ? *object : nullptr;
}

// The way back from a pointer to a property value: null goes out as kInvalidObject, so the value
// still holds an object pointer.
RefPtr<AnonymousType> ObjectValue(EngineObject* object) {
  return MakeValue(object != nullptr ? object : kInvalidObject);
}

// Null has several causes here: an id of 0, no string server yet, or a string the server does not
// find. Callers cannot tell them apart.
StringResource* Resolve(const ExternalStringId& externalId) {
  if (externalId.m_tableId == 0 || externalId.m_stringId == 0 || !StringServer::IsAvailable()) return nullptr;
  return StringServer::S().FindString(externalId);
}

// The external id a string resource is found by: its table's id and its own.
ExternalStringId ExternalIdOf(const StringResource* resource) {
  ExternalStringId id;
  if (resource == nullptr) return id;
  const EngineObject* parent = resource->GetParent();
  const StringTable* table = parent != nullptr ? parent->As<StringTable>() : nullptr;
  // A resource outside a string table gets table id 0, which Resolve treats as naming no string.
  id.m_tableId = table != nullptr ? table->GetId().GetValue() : 0;
  id.m_stringId = resource->GetId().GetValue();
  return id;
}

// With an element id the answer is that element's override or an empty text; it does not fall back
// to the instance's label. Without one the table string wins over the own label, the same order
// PushElementContext uses.
RefPtr<AnonymousType> GetString(EngineObject* o, const AnonymousType* parameter) {
  AreaInstance* instance = AsInstance(o);
  const Id elementId = ElementIdOf(parameter);
  if (elementId.IsValid()) {
    AreaInstance::Label label;
    // The text is null when the override's string was not found; WString makes an empty string of
    // it.
    return MakeValue(instance->FindElementLabel(elementId, label) ? WString(label.m_text) : WString());
  }
  if (const StringResource* resource = instance->GetDefaultLabelStringResource())
    return MakeValue(resource->GetString());
  return MakeValue(instance->GetOwnLabel());
}
// The last text set wins: both branches also drop the string resource that would otherwise hide
// the new text. A value that is no WString is ignored.
void SetString(EngineObject* o, const AnonymousType& value, const AnonymousType* parameter) {
  const WString* text = value.As<WString>();
  if (text == nullptr) return;
  const Id elementId = ElementIdOf(parameter);
  if (elementId.IsValid())
    AsInstance(o)->SetElementLabelText(elementId, *text);
  else
    AsInstance(o)->SetOwnLabel(*text);
}

// Looks the stored ids up again instead of using the cached pointers, so a string whose table was
// registered later is found as well.
RefPtr<AnonymousType> GetStringResource(EngineObject* o, const AnonymousType* parameter) {
  AreaInstance* instance = AsInstance(o);
  const Id elementId = ElementIdOf(parameter);
  if (!elementId.IsValid()) return ObjectValue(Resolve(instance->m_stringId));
  return ObjectValue(instance->FindElementLabelString(elementId));
}
void SetStringResource(EngineObject* o, const AnonymousType& value, const AnonymousType* parameter) {
  EngineObject* object = ObjectOf(value);
  const StringResource* resource = object != nullptr ? object->As<StringResource>() : nullptr;
  const Id elementId = ElementIdOf(parameter);
  if (!elementId.IsValid()) {
    AsInstance(o)->SetDefaultLabel(ExternalIdOf(resource));
  } else if (resource == nullptr) {
    // A null resource takes the element's string override away; a text override set before it then
    // shows again.
    AsInstance(o)->RemoveElementLabelString(elementId);
  } else {
    AsInstance(o)->SetElementLabelString(elementId, ExternalIdOf(resource));
  }
}

// An element without its own material answers with the invalid object, not with the instance's
// default material.
RefPtr<AnonymousType> GetMaterialObject(EngineObject* o, const AnonymousType* parameter) {
  const Id elementId = ElementIdOf(parameter);
  Material* material =
      elementId.IsValid() ? AsInstance(o)->FindElementMaterial(elementId) : AsInstance(o)->GetDefaultMaterial();
  return ObjectValue(material);
}
void SetMaterialObject(EngineObject* o, const AnonymousType& value, const AnonymousType* parameter) {
  EngineObject* object = ObjectOf(value);
  Material* material = object != nullptr ? object->As<Material>() : nullptr;
  const Id elementId = ElementIdOf(parameter);
  if (elementId.IsValid())
    AsInstance(o)->SetElementMaterial(elementId, material);
  else
    AsInstance(o)->SetDefaultMaterial(material);
}

RefPtr<AnonymousType> GetInstanceObject(EngineObject* o, const AnonymousType*) {
  return ObjectValue(AsInstance(o)->GetLink()->GetArea());
}
void SetInstanceObject(EngineObject* o, const AnonymousType& value, const AnonymousType*) {
  EngineObject* object = ObjectOf(value);
  Area* area = object != nullptr ? object->As<Area>() : nullptr;
  // The package is taken from the area's parent, so package and area cannot disagree. A null value
  // clears both targets and their ids in the tags.
  EngineObject* parent = area != nullptr ? area->GetParent() : nullptr;
  Package* package = parent != nullptr ? parent->As<Package>() : nullptr;
  AsInstance(o)->GetLink()->SetTargets(package, area);
}

RefPtr<AnonymousType> GetInstanceTiming(EngineObject* o, const AnonymousType*) {
  const TimingStrategy* strategy = AsInstance(o)->GetLink()->GetTimingStrategy();
  return MakeValue(TimingStrategyType{strategy != nullptr ? strategy->GetType() : nullptr});
}
// A null type is ignored, so the link keeps the strategy it has, even though the getter above can
// answer with a null type.
void SetInstanceTiming(EngineObject* o, const AnonymousType& value, const AnonymousType*) {
  const TimingStrategyType* type = value.As<TimingStrategyType>();
  if (type != nullptr && *type != nullptr) AsInstance(o)->GetLink()->SetTimingStrategy(*type);
}

// InitBinding passes the number of records, 6, with the blank first one counted in: a new record
// needs a new number there.
const Property kInstanceRecords[] = {
    {},
    {genericproperty::STRING, Property::MARKED, GetString, SetString},
    {genericproperty::STRING_RESOURCE, Property::MARKED, GetStringResource, SetStringResource},
    {genericproperty::MATERIAL_OBJECT, Property::MARKED, GetMaterialObject, SetMaterialObject},
    {genericproperty::INSTANCE_OBJECT, Property::MARKED, GetInstanceObject, SetInstanceObject},
    {genericproperty::INSTANCE_OBJECT_TIMING, Property::MARKED, GetInstanceTiming, SetInstanceTiming},
};

// Takes the pointer by reference and leaves it null, so a second call does nothing. The entries go
// before the list that points to them.
template <class T>
void DeleteEntries(Vector<T*>*& list) {
  if (list == nullptr) return;
  for (T* entry : *list) Delete(entry);
  Delete(list);
  list = nullptr;
}

// A linear search; a null list means no override was set yet. The setters look here before they
// append, which keeps each element id to one entry per list.
template <class T>
T* FindEntry(Vector<T*>* list, Id elementId) {
  if (list == nullptr) return nullptr;
  for (T* entry : *list)
    if (entry->m_elementId == elementId) return entry;
  return nullptr;
}

template <class T>
void RemoveEntry(Vector<T*>* list, Id elementId) {
  if (list == nullptr) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i]->m_elementId != elementId) continue;
    Delete((*list)[i]);
    list->erase(i);
    // Stopping here is enough because an id occurs once at most, and it ends the loop before the
    // shifted indexes matter.
    return;
  }
}

// A new entry appended to the list (made on first use); null without memory.
template <class T>
T* AppendEntry(Vector<T*>*& list, Id elementId) {
  if (list == nullptr) list = New<Vector<T*>>();
  if (list == nullptr) return nullptr;
  T* entry = New<T>();
  if (entry == nullptr) return nullptr;
  // The list did not take the entry, so nobody else would delete it.
  if (!list->push_back(entry)) {
    Delete(entry);
    return nullptr;
  }
  entry->m_elementId = elementId;
  return entry;
}

// Called at each change of a label, so that parameters stored for the former text are not handed
// to the display with the new one.
void ResetParameters(Int16 (&parameters)[3]) { parameters[0] = parameters[1] = parameters[2] = -1; }

}  // namespace

void AreaInstance::InitBinding() { ms_binding = GenericPropertiesBinding(kInstanceRecords, 6); }

// Gives the embedded link its parent, so code that holds only the link can reach the instance.
AreaInstance::AreaInstance() { m_areaLink.SetParent(this); }

AreaInstance::~AreaInstance() {
  DeleteEntries(m_textOverrides);
  DeleteEntries(m_stringOverrides);
  DeleteEntries(m_materialOverrides);
}

// Takes over the own label, the default material and the start frame. The link, the default string
// and the element overrides are not copied here.
void AreaInstance::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const AreaInstance* from = other.As<AreaInstance>();
  if (from == nullptr) return;
  m_label = from->m_label;
  m_defaultMaterial = from->m_defaultMaterial;
  m_currentFrame = from->m_currentFrame;
}

// There is one link, at index 0. Callers must be ready for null at another index where asserts do
// not stop the program.
AreaLink* AreaInstance::GetLink(UInt32 index) {
  if (index != 0) {
    VELUM_ASSERT(0);
    return nullptr;
  }
  return &m_areaLink;
}

const AreaLink* AreaInstance::GetLink(UInt32 index) const {
  if (index != 0) {
    VELUM_ASSERT(0);
    return nullptr;
  }
  return &m_areaLink;
}

// Does nothing while the link has no area, as is the case until the link is solved.
void AreaInstance::SetPlaying(bool playing, UInt8) {
  if (m_areaLink.GetArea() != nullptr && m_areaLink.GetTimingStrategy() != nullptr)
    m_areaLink.GetTimingStrategy()->SetPlaying(m_areaLink.GetArea(), playing);
}

UInt32 AreaInstance::OffsetTime(UInt32 time) const {
  // The offset is read as signed. Frame 10 at 33 ms gives 330, so time 100 becomes 430. With an
  // offset of -200, time 500 becomes 300, while time 100 stays 100 because the sum would wrap
  // below zero.
  const Int32 t = static_cast<Int32>(GetInstanceTime());
  if (t != 0 && (t > 0 || static_cast<Int32>(time) >= -t)) return time + static_cast<UInt32>(t);
  return time;
}

bool AreaInstance::Advance(UInt32 time, UInt32 elapsed, bool changed) {
  Area* area = m_areaLink.GetArea();
  if (area == nullptr || m_areaLink.GetTimingStrategy() == nullptr) return false;
  // Only the time is shifted; the elapsed time is a difference, which the offset does not change.
  return m_areaLink.GetTimingStrategy()->Advance(area, OffsetTime(time), elapsed, changed);
}

bool AreaInstance::SetTime(UInt32 time, bool changed, UInt8 force) {
  Area* area = m_areaLink.GetArea();
  if (area == nullptr || m_areaLink.GetTimingStrategy() == nullptr) return false;
  return m_areaLink.GetTimingStrategy()->SetTime(area, OffsetTime(time), changed, force);
}

UInt32 AreaInstance::SetInstanceTime(UInt32 milliseconds) {
  const Area* area = m_areaLink.GetArea();
  if (!VELUM_CHECK_AS(area != nullptr, "GetLink()->GetArea() != 0")) return m_currentFrame;
  const UInt32 timePerFrame = area->GetFrameDuration();
  // A frame duration of 0 would divide by zero: the frame stays.
  if (!VELUM_CHECK(timePerFrame != 0)) return m_currentFrame;
  // The division drops the rest: 100 ms at 33 ms per frame gives frame 3, which GetInstanceTime
  // reads back as 99 ms.
  m_currentFrame = milliseconds / timePerFrame;
  return m_currentFrame;
}

// Computed anew from the area's frame duration, so the same stored frame means another time once
// the link shows an area with another rate.
UInt32 AreaInstance::GetInstanceTime() const {
  const Area* area = m_areaLink.GetArea();
  if (!VELUM_CHECK_AS(area != nullptr, "GetLink()->GetArea() != 0")) return 0;
  return UInt32{area->GetFrameDuration()} * m_currentFrame;
}

void AreaInstance::SetOwnLabel(const WString& text) {
  m_label = text;
  // The table string has to go, since PushElementContext prefers it to the own label.
  m_defaultLabelStringResource = nullptr;
  m_stringId = ExternalStringId{};
  ResetParameters(m_labelParameters);
}

// The ids are kept even if the string is not found now, so a later Resolve can still succeed. The
// own label stays stored and shows again once no table string is set.
void AreaInstance::SetDefaultLabel(const ExternalStringId& externalId) {
  m_stringId = externalId;
  if (externalId.m_tableId != 0 && externalId.m_stringId != 0) {
    m_defaultLabelStringResource = Resolve(externalId);
    VELUM_ASSERT(m_defaultLabelStringResource != 0);
  } else {
    m_defaultLabelStringResource = nullptr;
  }
  ResetParameters(m_labelParameters);
}

AreaInstance::StringOverride* AreaInstance::FindStringOverride(Id elementId) const {
  return FindEntry(m_stringOverrides, elementId);
}

AreaInstance::TextOverride* AreaInstance::FindTextOverride(Id elementId) const {
  return FindEntry(m_textOverrides, elementId);
}

void AreaInstance::SetElementLabelText(Id elementId, const WString& text) {
  if (!VELUM_CHECK(elementId.IsValid())) return;
  TextOverride* entry = FindTextOverride(elementId);
  if (entry == nullptr) entry = AppendEntry(m_textOverrides, elementId);
  if (entry != nullptr) {
    entry->m_text = text;
    ResetParameters(entry->m_parameters);
  }
  // FindElementLabel looks at strings first, so a string left here would hide the new text. It
  // also goes when there was no memory for the text; the element then shows the instance's
  // default.
  RemoveElementLabelString(elementId);
}

// Leaves a text override of the element in place, hidden until RemoveElementLabelString is called.
void AreaInstance::SetElementLabelString(Id elementId, const ExternalStringId& externalId) {
  if (!VELUM_CHECK(elementId.IsValid())) return;
  StringOverride* entry = FindStringOverride(elementId);
  if (entry == nullptr) entry = AppendEntry(m_stringOverrides, elementId);
  if (entry == nullptr) return;
  entry->m_externalId = externalId;
  entry->m_resource = Resolve(externalId);
  // A missing string is only reported. The entry stays with a null resource, and FindElementLabel
  // then answers true with a null text, so the element shows no label instead of the default one.
  static_cast<void>(VELUM_CHECK_AS(entry->m_resource != nullptr, "m_stringResource != 0"));
  ResetParameters(entry->m_parameters);
}

StringResource* AreaInstance::FindElementLabelString(Id elementId) const {
  if (!VELUM_CHECK(elementId.IsValid())) return nullptr;
  const StringOverride* entry = FindStringOverride(elementId);
  return entry != nullptr ? Resolve(entry->m_externalId) : nullptr;
}

void AreaInstance::RemoveElementLabelText(Id elementId) { RemoveEntry(m_textOverrides, elementId); }
void AreaInstance::RemoveElementLabelString(Id elementId) { RemoveEntry(m_stringOverrides, elementId); }

// The label points into the override's own storage and is valid only until that override is
// changed or removed. On false the label is left untouched.
bool AreaInstance::FindElementLabel(Id elementId, Label& label) const {
  if (!VELUM_CHECK(elementId.IsValid())) return false;
  if (const StringOverride* entry = FindStringOverride(elementId)) {
    label.m_text = entry->m_resource != nullptr ? entry->m_resource->GetString().c_str() : nullptr;
    label.m_parameters = entry->m_parameters;
    return true;
  }
  if (const TextOverride* entry = FindTextOverride(elementId)) {
    label.m_text = entry->m_text.c_str();
    label.m_parameters = entry->m_parameters;
    return true;
  }
  return false;
}

void AreaInstance::SetElementMaterial(Id elementId, Material* material) {
  if (!VELUM_CHECK(elementId.IsValid())) return;
  MaterialOverride* entry = FindEntry(m_materialOverrides, elementId);
  if (entry == nullptr) entry = AppendEntry(m_materialOverrides, elementId);
  // A null material keeps its entry, but PushElementContext treats it like no override and takes
  // the default.
  if (entry != nullptr) entry->m_material = material;
}

Material* AreaInstance::FindElementMaterial(Id elementId) const {
  if (!VELUM_CHECK(elementId.IsValid())) return nullptr;
  const MaterialOverride* entry = FindEntry(m_materialOverrides, elementId);
  return entry != nullptr ? entry->m_material : nullptr;
}

void AreaInstance::PushElementContext(Element* element) {
  // A null element pushes nothing, while PopElementContext tests only the display stack: pop only
  // after a push with a real element.
  if (!VELUM_CHECK(element) || !DisplayStack::IsAvailable()) return;
  DisplayStack& display = DisplayStack::S();
  display.PushLabel();
  display.PushMaterial();
  Label label;
  const Id elementId = element->GetId();
  // The first that applies wins: the element's override, the instance's table string, its own
  // label, then none.
  if (elementId.IsValid() && FindElementLabel(elementId, label)) {
    display.SetLabel(label.m_text, label.m_parameters);
  } else if (m_defaultLabelStringResource != nullptr) {
    display.SetLabel(m_defaultLabelStringResource->GetString().c_str(), m_labelParameters);
  } else if (m_label.size() > 0) {
    display.SetLabel(m_label.c_str(), m_labelParameters);
  } else {
    // Set to null explicitly, so that a label from an enclosing context is not taken for this
    // instance's.
    display.SetLabel(nullptr, nullptr);
  }
  Material* material = elementId.IsValid() ? FindElementMaterial(elementId) : nullptr;
  display.SetMaterial(material != nullptr ? material : m_defaultMaterial);
}

void AreaInstance::PopElementContext() {
  if (!DisplayStack::IsAvailable()) return;
  DisplayStack::S().PopLabel();
  DisplayStack::S().PopMaterial();
}

void AreaInstance::Draw() {
  Area* area = m_areaLink.GetArea();
  const State* state = GetState();
  if (!DisplayStack::IsAvailable() || state == nullptr) return;
  DisplayStack& display = DisplayStack::S();
  const ScreenColor color = state->m_properties.m_color;
  // A transparent instance still draws if the display asks for it; without an area the next line
  // ends the call in either case.
  if ((area == nullptr || color.alpha == 0) && !display.GetDrawEvenWhenTransparent()) return;
  if (area == nullptr) return;

  Float32 x = 0.0f, y = 0.0f, angle = 0.0f, sx = 1.0f, sy = 1.0f;
  Point origin;
  if (const RotationState* rotation = state->As<RotationState>()) {
    // Each state class has its own m_properties; the qualified name picks the one of that level.
    angle = rotation->RotationState::m_properties.m_rotation;
    origin = rotation->RotationState::m_properties.m_origin;
    const Point position = rotation->GetPosition();
    x = position.x;
    y = position.y;
  }
  if (const ScaleState* scale = state->As<ScaleState>()) {
    sx = scale->ScaleState::m_properties.m_scaleX;
    sy = scale->ScaleState::m_properties.m_scaleY;
  }
  const bool translate = std::fabs(x) > kFloatEpsilon || std::fabs(y) > kFloatEpsilon;
  const bool rotate = std::fabs(angle) > kFloatEpsilon;
  const bool scaled = std::fabs(sx - 1.0f) > kFloatEpsilon || std::fabs(sy - 1.0f) > kFloatEpsilon;
  // Remembered for the end of the method, so that Pop runs exactly when Push did.
  const bool matrix = (translate || rotate || scaled) && MatrixStack::IsAvailable();
  if (matrix) {
    MatrixStack& stack = MatrixStack::S();
    stack.Push();
    // These three do not commute, so their order is part of the result.
    if (translate) stack.Translate(x, y, 0.0f);
    if (rotate) stack.Rotate(origin.x, origin.y, 0.0f, angle);
    if (scaled) stack.Scale(sx, sy, 1.0f);
  }
  display.PushMaskMode();
  // Opaque white would change nothing when multiplied in, so the push and the modulation are left
  // out.
  const bool tinted = color.ToWord() != 0xFFFFFFFFu;
  if (tinted) {
    display.PushColor();
    display.ModulateColor(color);
  }
  area->DrawThrough(this);
  // The states are popped in the reverse order of their pushes.
  if (tinted) display.PopColor();
  display.PopMaskMode();
  if (matrix) MatrixStack::S().Pop();
}

void AreaInstance::GetBoundingBox(Rect* box) const {
  if (!VELUM_CHECK(box)) return;
  const Area* area = m_areaLink.GetArea();
  // Without an area the caller's box keeps its former contents.
  if (area == nullptr) return;
  if (area->HasStaticBoundingBox()) {
    // The fixed box is moved to the origin: left 10 and right 110 become 0 and 100.
    const Rect& fixed = area->GetStaticBoundingBox();
    *box = Rect{0, static_cast<Int16>(fixed.right - fixed.left), 0, static_cast<Int16>(fixed.bottom - fixed.top)};
    return;
  }
  Rect result{};
  bool first = true;
  // PushElementContext is not const, though it changes the display stack and not the instance.
  AreaInstance* self = const_cast<AreaInstance*>(this);
  for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
    Element* element = area->GetElement(static_cast<Int32>(i));
    if (element == nullptr || !element->IsVisible() || element->GetWidget() == nullptr) continue;
    // In force before measuring, so an element is measured with the label and material this
    // instance gives it.
    self->PushElementContext(element);
    Point corners[4];
    element->GetWidget()->GetCorners(corners);
    // A text answering "Fit Bounding Box To Text" with true counts with the
    // box around its text instead of its corners.
    const GenericProperty fitProperty(genericproperty::TEXT_FIT_BBOX, nullptr, COMPONENT_NONE, 1);
    RefPtr<AnonymousType> fit = element->GetWidget()->GetProperty(fitProperty);
    TextBase* text = element->GetWidget()->As<TextBase>();
    if (text != nullptr && fit && fit->As<bool>() != nullptr && *fit->As<bool>()) {
      const Rect fitted = text->GetAlignedTextRect(nullptr);
      corners[0] = Point{fitted.left, fitted.top};
      corners[1] = Point{fitted.right, fitted.top};
      corners[2] = Point{fitted.left, fitted.bottom};
      corners[3] = Point{fitted.right, fitted.bottom};
    }
    for (const Point& corner : corners) {
      // The first corner sets all four sides. Starting from zeros would stretch a box from 50 to
      // 80 into one from 0 to 80.
      if (first) {
        result = Rect{corner.x, corner.x, corner.y, corner.y};
        first = false;
        continue;
      }
      if (corner.x < result.left) result.left = corner.x;
      if (corner.x > result.right) result.right = corner.x;
      if (corner.y < result.top) result.top = corner.y;
      if (corner.y > result.bottom) result.bottom = corner.y;
    }
    self->PopElementContext();
  }
  // Only a negative start is moved: -20 to 80 becomes 0 to 100, while 20 to 80 stays as it is.
  if (result.left < 0) {
    result.right = static_cast<Int16>(result.right - result.left);
    result.left = 0;
  }
  if (result.top < 0) {
    result.bottom = static_cast<Int16>(result.bottom - result.top);
    result.top = 0;
  }
  *box = result;
}

}  // namespace velum
