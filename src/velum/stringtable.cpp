/*
 * Finds display texts by table id and string id. A lookup walks the server's registered tables in
 * order, then the strings of the first table whose id matches. A table owns its strings and is
 * their parent, while the server only points to tables, so a table must be removed from the server
 * before it is deleted.
 */
#include "velum/stringtable.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(StringResource, NamedObject)
ObjectTypeInfo StringTable::Type("StringTable", {&NamedObject::GetStaticType});

namespace {

RefPtr<AnonymousType> GetResourceString(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<StringResource*>(o)->GetString());
}
void SetResourceString(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  if (!VELUM_CHECK_AS(v.GetDataType() == &SpecificType<WString>::Type,
                      "GetDataType() == SpecificType<ClassType>::Type"))
    return;
  const WString* text = v.As<WString>();
  static_cast<StringResource*>(o)->SetString(text != nullptr ? *text : WString());
}

const Property kStringResourceRecords[] = {
    {},
    {genericproperty::STRING, Property::MARKED, GetResourceString, SetResourceString},
};

}  // namespace

void StringResource::InitBinding() { ms_binding = GenericPropertiesBinding(kStringResourceRecords, 2); }

StringTable::~StringTable() {
  for (StringResource* string : m_strings) delete string;
  m_strings.release();
}

void StringTable::AddString(StringResource* string) {
  if (!VELUM_CHECK(string != 0)) return;
  // GetString takes a signed 32-bit index, so the count must stay within that range.
  if (!VELUM_CHECK(m_strings.size() < UInt32(0x7FFFFFFF))) return;
  VELUM_ASSERT(string->GetParent() == 0 || string->GetParent() == this);
  // The string belongs to the table even when the append fails, so the caller must not use it
  // afterwards.
  if (!m_strings.push_back(string)) {
    delete string;
    return;
  }
  string->SetParent(this);
}

StringResource* StringTable::GetString(Int32 index) const {
  if (!VELUM_CHECK(index >= 0 && index < Int32(m_strings.size()))) return nullptr;
  return m_strings[static_cast<std::size_t>(index)];
}

StringResource* StringTable::FindString(Id stringId) const {
  for (StringResource* string : m_strings)
    if (string->GetId() == stringId) return string;
  return nullptr;
}

void StringServer::AddTable(StringTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  m_tables.push_back(table);
}

void StringServer::RemoveTable(StringTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  for (std::size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i] == table) {
      m_tables.erase(i);
      return;
    }
  }
  VELUM_ASSERT(false);
}

StringResource* StringServer::FindString(const ExternalStringId& externalId) const {
  // The first table with the id settles the answer: if it lacks the string the result is null,
  // even when a later table shares the id.
  for (const StringTable* table : m_tables)
    if (table->GetId().GetValue() == externalId.m_tableId) return table->FindString(Id(externalId.m_stringId));
  return nullptr;
}

}  // namespace velum
