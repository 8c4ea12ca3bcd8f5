// The area kinds: pages (areas with input), buttons, check boxes and
// cursors. Here: the classes with their parents and the cursor's hot spot;
// their behaviour comes with pages and widgets.
#pragma once

#include "velum/area.h"

namespace velum {

#define VELUM_AREA_KIND(Name, Base)      \
  class Name : public Base {             \
   public:                               \
    VELUM_POOLED_BOUND_CLASS(Name, Name) \
  };
VELUM_AREA_KIND(Page, Area)
VELUM_AREA_KIND(Button, Area)
VELUM_AREA_KIND(CheckBox, Button)
#undef VELUM_AREA_KIND

class Cursor : public Area {
 public:
  VELUM_POOLED_BOUND_CLASS(Cursor, Cursor)
  Point GetHotSpot() const { return m_hotSpot; }
  void SetHotSpot(Point hotSpot) { m_hotSpot = hotSpot; }

 private:
  Point m_hotSpot{0, 0};
};

}  // namespace velum
