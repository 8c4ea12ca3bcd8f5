// Full links: the id path of a linked object. Only the class and its
// ownership are here; resolution comes with the links of areas.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class FullLink : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  static MemoryPool<FullLink> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

}  // namespace velum
