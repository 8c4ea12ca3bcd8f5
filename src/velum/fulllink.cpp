#include "velum/fulllink.h"

namespace velum {

ObjectTypeInfo FullLink::Type("FullLink", {&EngineObject::GetStaticType});
MemoryPool<FullLink> FullLink::ms_pool(1, 0, nullptr);

}  // namespace velum
