/*
 * Defines the type descriptors of the untyped value base and the no-type value, and the latter's
 * pool.
 */
#include "velum/anonymoustype.h"

namespace velum {

AnonymousType::ObjectTypeInfo AnonymousType::Type("AnonymousType", {});

SpecificType<void>::ObjectTypeInfo SpecificType<void>::Type;
MemoryPool<SpecificType<void>> SpecificType<void>::ms_pool(0, 32, "SpecificType<void> recurrent AllocateChunk");

}  // namespace velum
