// Named parameters: a `UserDataItem` pairs a name id with a `Variant`; a
// `VariantContainer` keeps items in insertion order and owns them. Also the
// small text utilities of the same sources.
#pragma once

#include "velum/engineobject.h"
#include "velum/variant.h"

namespace velum {

class UserDataItem : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<UserDataItem> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  UserDataItem() = default;
  // Deletes an owned link (codes 17, 18 and 21) first, then clears the value.
  ~UserDataItem() override;
  VELUM_ACCEPT_AS(UserDataItem)
  // STRING_RESOURCE: a parameter of code 19 read and written as the string
  // resource it names.
  static GenericPropertiesBinding ms_binding;
  static void InitBinding();
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }

  Id m_nameId;
  Variant m_variant;
};

class VariantContainer {
 public:
  static MemoryPool<VariantContainer> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  VariantContainer() = default;
  VariantContainer(const VariantContainer&) = delete;
  VariantContainer& operator=(const VariantContainer&) = delete;
  virtual ~VariantContainer();

  // Replaces the value of an existing name, else appends a new item; a name
  // id of 0 does nothing.
  void Set(Id nameId, const Variant& variant);
  Variant* Find(Id nameId);
  const Variant* Find(Id nameId) const;
  bool Contains(Id nameId) const { return Find(nameId) != nullptr; }
  UserDataItem* GetParameter(UInt32 index) const;
  UInt32 GetParameterCount() const { return static_cast<UInt32>(m_data.size()); }
  bool Reserve(UInt32 count) { return m_data.reserve(count); }
  // Visited by the const visitors' parameter-container operation.
  void Accept(ConstVisitor& visitor) const { visitor.Visit(this); }

 private:
  Vector<UserDataItem*> m_data;
};

// Formats into one shared buffer of 8192 characters (the result is cut at
// 8191; the next call overwrites it).
const char* FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The part after the last "." (empty without one).
const char* GetFileExtension(const String& name);
void WidenString(WString& out, const char* text);
void CopyWideString(WString& out, const WChar* text);

}  // namespace velum
