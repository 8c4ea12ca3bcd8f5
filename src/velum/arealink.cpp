#include "velum/arealink.h"

namespace velum {

ObjectTypeInfo AreaLink::Type("AreaLink", {&EngineObject::GetStaticType});

}  // namespace velum
