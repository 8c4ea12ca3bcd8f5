#include "velum/page.h"

namespace velum {

#define VELUM_AREA_KIND_STATICS(Name, Base)                 \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);            \
  GenericPropertiesBinding Name::ms_binding;
VELUM_AREA_KIND_STATICS(Page, Area)
VELUM_AREA_KIND_STATICS(Button, Area)
VELUM_AREA_KIND_STATICS(CheckBox, Button)
VELUM_AREA_KIND_STATICS(Cursor, Area)
#undef VELUM_AREA_KIND_STATICS

}  // namespace velum
