#include "velum/timingstrategy.h"

namespace velum {

ObjectTypeInfo TimingStrategy::Type("TimingStrategy", {});
ObjectTypeInfo NoTimingStrategy::Type("NoTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo TickTimingStrategy::Type("TickTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo SyncTimingStrategy::Type("SyncTimingStrategy", {&TimingStrategy::GetStaticType});
ObjectTypeInfo EventTriggeredTimingStrategy::Type("EventTriggeredTimingStrategy", {&TimingStrategy::GetStaticType});

}  // namespace velum
