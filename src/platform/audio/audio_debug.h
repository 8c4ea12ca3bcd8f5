// The test surface of the sound device: the ordered log of property writes,
// the sink, and the voice count. Engine code never includes this header;
// tests, tools and benchmarks do.
#pragma once

#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/sinks.h"

namespace audio {

// One accepted PropertySet::Set, in the order the device accepted them.
struct PropertyWrite {
  u32 object;  // u32_ObjectId of the buffer whose property set took the write
  Guid set;
  u32 id;
  std::vector<u8> data;
};

std::vector<PropertyWrite> GetPropertyLog(Device* device);
void ClearPropertyLog(Device* device);

// A number naming the buffer within its device (duplicates have their own).
u32 u32_ObjectId(Buffer* buffer);

// Voices held now (see audio.h).
u32 u32_VoicesHeld(Device* device);

// The device's sink; the manual sink of a Manual device (else null).
Sink* po_Sink(Device* device);
ManualSink* po_ManualSink(Device* device);

// The device's mixer, for a test that pulls blocks on threads of its own.
RenderSource* po_RenderSource(Device* device);

}  // namespace audio
