// The sections of windows (corners, edges, centre). Here: the classes with
// their parents; their drawing comes with windows.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class WindowSection : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
};

class StretchableWindowSection : public WindowSection {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
};

}  // namespace velum
