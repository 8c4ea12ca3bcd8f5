// The area kinds: pages (areas with input), buttons, check boxes and
// cursors. Here: the classes with their parents and the cursor's hot spot;
// their behaviour comes with pages and widgets.
#pragma once

#include "velum/area.h"

namespace velum {

#define VELUM_AREA_KIND(Name, Base)                                                                        \
  class Name : public Base {                                                                               \
   public:                                                                                                 \
    VELUM_DECLARE_TYPE()                                                                                   \
    VELUM_ACCEPT_AS(Name)                                                                                  \
    static MemoryPool<Name> ms_pool;                                                                       \
    VELUM_POOLED_CLASS(ms_pool)                                                                            \
    static GenericPropertiesBinding ms_binding;                                                            \
    ObjectTypeInfo* GetType() const override { return &Type; }                                             \
    const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; } \
  };
VELUM_AREA_KIND(Page, Area)
VELUM_AREA_KIND(Button, Area)
VELUM_AREA_KIND(CheckBox, Button)
#undef VELUM_AREA_KIND

class Cursor : public Area {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Cursor)
  static MemoryPool<Cursor> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  Point GetHotSpot() const { return m_hotSpot; }
  void SetHotSpot(Point hotSpot) { m_hotSpot = hotSpot; }

 private:
  Point m_hotSpot{0, 0};
};

}  // namespace velum
