#include "velum/windowsection.h"

namespace velum {

ObjectTypeInfo WindowSection::Type("WindowSection", {&NamedObject::GetStaticType});
GenericPropertiesBinding WindowSection::ms_binding;
ObjectTypeInfo StretchableWindowSection::Type("StretchableWindowSection", {&WindowSection::GetStaticType});
GenericPropertiesBinding StretchableWindowSection::ms_binding;

}  // namespace velum
