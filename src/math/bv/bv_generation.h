// The volume generation: a process-wide count of changes to the geometry of
// watched bounding volumes. A user that keeps data derived from volumes
// without being told when they change (the renderer's boxes around the
// instances of a sector cell) watches them (BV_BoundingVolume::Watch),
// keeps the generation it derived the data at, and trusts the data only
// while the generation is unchanged. Every operation that changes a
// watched volume in place advances it: the kinds' Build forms (and AddBox
// and ComputeFromPoints through them), the sphere's ComputeFromPoints,
// u32_Load, and the forms that write into an existing volume (ToOOBox,
// ToAABox, ToAASphere into a volume). The geometry fields of the kinds are
// public for reading; code that changes a volume goes through those
// operations (or calls NoteChange after writing a field).
#pragma once

#include <atomic>

#include "platform/sys/types.h"

// 64 bits: it never wraps back to a value someone kept.
extern std::atomic<u64> BV_gu64_Generation;

inline void BV_NoteGeometryChange() { BV_gu64_Generation.fetch_add(1, std::memory_order_relaxed); }
inline u64 BV_u64_GetGeneration() { return BV_gu64_Generation.load(std::memory_order_relaxed); }
