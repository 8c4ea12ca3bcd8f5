/*
 * Keeps user parameters as separately allocated items, each pairing a name id with a Variant, and
 * exposes a string-resource parameter as a property. VariantContainer::Set looks a name up first
 * and appends an item only when it is new, so names stay unique and lookups can stop at the first
 * match. Deleting the container deletes its items, and each item deletes its link. The remaining
 * functions format, split and widen text.
 */
#include "velum/variantcontainer.h"

#include <cstdarg>
#include <cstdio>

#include "velum/fulllink.h"
#include "velum/stringtable.h"

namespace velum {

ObjectTypeInfo UserDataItem::Type("UserDataItem", {&EngineObject::GetStaticType});
MemoryPool<UserDataItem> UserDataItem::ms_pool(1, 0, nullptr);
GenericPropertiesBinding UserDataItem::ms_binding;
MemoryPool<VariantContainer> VariantContainer::ms_pool(1, 0, nullptr);

namespace {

// Looks the stored pair up in the string server on each read. The result holds a null object when
// the type is wrong, no id is stored or the server is not available.
RefPtr<AnonymousType> GetItemStringResource(EngineObject* o, const AnonymousType*) {
  const Variant& variant = static_cast<UserDataItem*>(o)->m_variant;
  EngineObject* resource = nullptr;
  const UInt32* id = variant.GetStringResourceExternalId();
  if (VELUM_CHECK_AS(variant.GetVariableType() == Variant::TYPE_STRINGRESOURCE_EXTERNALID,
                     "m_variableType == TYPE_STRINGRESOURCE_EXTERNALID") &&
      id != nullptr && StringServer::IsAvailable())
    resource = StringServer::S().FindString({id[0], id[1]});
  return MakeValue(resource);
}

void SetItemStringResource(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  if (!VELUM_CHECK_AS(v.GetDataType() == &SpecificType<EngineObject*>::Type,
                      "GetDataType() == SpecificType<ClassType>::Type"))
    return;
  EngineObject* object = *v.As<EngineObject*>();
  const StringResource* resource = IsNullObject(object) ? nullptr : object->As<StringResource>();
  if (!VELUM_CHECK(resource != 0)) return;
  // Only ids are stored, table first: a string 12 in table 7 becomes {7, 12}, the order the getter
  // passes to FindString. Without a named parent the table part is 0.
  const EngineObject* table = resource->GetParent();
  const NamedObject* named = table != nullptr ? table->As<NamedObject>() : nullptr;
  static_cast<UserDataItem*>(o)->m_variant.SetStringResourceExternalId(
      named != nullptr ? named->GetId().GetValue() : 0, resource->GetId().GetValue());
}

const Property kUserDataItemRecords[] = {
    {},
    {genericproperty::STRING_RESOURCE, 0, GetItemStringResource, SetItemStringResource},
};

}  // namespace

// The count of 2 includes the empty first record. ms_binding holds these records only after this
// has run.
void UserDataItem::InitBinding() { ms_binding = GenericPropertiesBinding(kUserDataItemRecords, 2); }

// Variant::Clear does not free links, so the item does it here. A link stored in an item therefore
// has to come from new and belong to that item alone.
UserDataItem::~UserDataItem() {
  // The variant keeps its code with a null link.
  switch (m_variant.GetVariableType()) {
    case Variant::TYPE_AREA_FULL_LINK:
      delete m_variant.GetAreaFullLink();
      m_variant.SetAreaFullLink(nullptr);
      break;
    case Variant::TYPE_ELEMENT_FULL_LINK:
      delete m_variant.GetElementFullLink();
      m_variant.SetElementFullLink(nullptr);
      break;
    case Variant::TYPE_KEYFRAME_FULL_LINK:
      delete m_variant.GetKeyframeFullLink();
      m_variant.SetKeyframeFullLink(nullptr);
      break;
    default: break;
  }
  m_variant.Clear();
}

VariantContainer::~VariantContainer() {
  for (UserDataItem* item : m_data) delete item;
  m_data.release();
}

// Replacing a value keeps the item, so its position and the address Find returned stay the same.
// Growing the array moves only item pointers, never the Variants.
void VariantContainer::Set(Id nameId, const Variant& variant) {
  if (!nameId.IsValid()) return;
  if (Variant* existing = Find(nameId)) {
    existing->Set(variant);
    return;
  }
  UserDataItem* newData = new UserDataItem();
  if (!VELUM_CHECK(newData != 0)) return;
  newData->m_nameId = nameId;
  newData->m_variant.Set(variant);
  // The array did not take the item, so nothing else would free it.
  if (!m_data.push_back(newData)) delete newData;
}

Variant* VariantContainer::Find(Id nameId) {
  for (UserDataItem* item : m_data)
    if (item->m_nameId.GetValue() == nameId.GetValue()) return &item->m_variant;
  return nullptr;
}

const Variant* VariantContainer::Find(Id nameId) const {
  for (const UserDataItem* item : m_data)
    if (item->m_nameId.GetValue() == nameId.GetValue()) return &item->m_variant;
  return nullptr;
}

UserDataItem* VariantContainer::GetParameter(UInt32 index) const {
  if (!VELUM_CHECK(index < m_data.size())) return nullptr;
  return m_data[index];
}

// Copy the result if it must outlive the next call, and do not pass one result as an argument to
// another call, since both use the same buffer.
const char* FormatString(const char* format, ...) {
  static char buffer[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  buffer[sizeof(buffer) - 1] = 0;
  return buffer;
}

// The result points into the name and lasts only as long as its text: "a.tar.gz" gives "gz", and
// without a dot it points at the terminator.
const char* GetFileExtension(const String& name) {
  const char* text = name.c_str();
  const char* dot = nullptr;
  for (const char* p = text; *p != 0; ++p)
    if (*p == '.') dot = p;
  return dot != nullptr ? dot + 1 : text + name.size();
}

void WidenString(WString& out, const char* text) {
  const std::size_t n = String::Length(text);
  WChar* wide = static_cast<WChar*>(Alloc((n + 1) * sizeof(WChar)));
  if (wide == nullptr) {
    out.Clear();
    return;
  }
  // Each byte becomes one wide character without decoding. The unsigned cast keeps byte 0xE9 at
  // 233 where char is signed.
  for (std::size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[n] = 0;
  out.Assign(wide, n);
  velum::Free(wide);
}

void CopyWideString(WString& out, const WChar* text) { out.Assign(text); }

}  // namespace velum
