// String tables: display texts that change with the language. An element
// names a text by an external string id (table id, string id); a package
// may carry one table, a named list of string resources (named 16-bit
// strings); the string server is the registry of every loaded table.
#pragma once

#include "velum/namedobject.h"
#include "velum/singleton.h"

namespace velum {

class StringResource : public NamedObject {
 public:
  VELUM_POOLED_BOUND_CLASS(StringResource, StringResource)
  static void InitBinding();

  const WString& GetString() const { return m_string; }
  void SetString(const WString& text) { m_string = text; }

 private:
  WString m_string;
};

class StringTable : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(StringTable)
  VELUM_HEAP_CLASS()
  ObjectTypeInfo* GetType() const override { return &Type; }

  StringTable() = default;
  ~StringTable() override;
  // Appends the resource (owned from then on); the table becomes its parent.
  void AddString(StringResource* string);
  UInt32 GetCount() const { return static_cast<UInt32>(m_strings.size()); }
  StringResource* GetString(Int32 index) const;
  StringResource* FindString(Id stringId) const;
  StringResource* FindString(const char* name) const { return FindString(Id(name)); }

 private:
  Vector<StringResource*> m_strings;
};

class StringServer : public Singleton<StringServer> {
 public:
  StringServer() = default;
  ~StringServer() override { m_tables.release(); }
  VELUM_HEAP_CLASS()

  // Registers a table (not owned; a table added twice is held twice).
  void AddTable(StringTable* table);
  // Removes the first entry of the table; a table not held is reported.
  void RemoveTable(StringTable* table);
  UInt32 GetTableCount() const { return static_cast<UInt32>(m_tables.size()); }
  // The resource of the first registered table with the id, or null.
  StringResource* FindString(const ExternalStringId& externalId) const;

 private:
  Vector<StringTable*> m_tables;
};

}  // namespace velum
