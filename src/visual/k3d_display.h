// The display: the renderer's front object. Here only what the engine core
// needs of it today: its construction and shutdown, the per-frame hook the
// apply-always walk calls, the engine view being drawn, the bigfile it reads
// from, its pause flag and the list of local render-parameter records. The
// renderer subsystem gives the display everything else.
#pragma once

#include "base/memory_arena.h"
#include "base/too_vector.h"
#include "platform/sys/types.h"

class BIG;
struct K3D_tt_RenderParams;

// The local render-parameter records registered by render-parameter
// modifiers, in registration order.
class K3D_RenderParamsManager {
 public:
  // The record registered at `index`, or null past the end.
  K3D_tt_RenderParams* pt_GetRenderParams(u32 index) const {
    return index < mo_Records.u32_GetCount() ? mo_Records[index] : nullptr;
  }
  u32 x_Add(K3D_tt_RenderParams* record) { return mo_Records.x_Add(record); }
  u32 u32_GetCount() const { return mo_Records.u32_GetCount(); }

 private:
  TOOvector<K3D_tt_RenderParams*> mo_Records;
};

class K3D {
 public:
  K3D() = default;
  virtual ~K3D() = default;
  K3D(const K3D&) = delete;
  K3D& operator=(const K3D&) = delete;

  // Called just before the engine's apply-always walk.
  void BeforeApplyAlways() { ++mu32_BeforeApplyAlwaysCount; }
  // Releases the display's device objects and the device (none yet).
  void Destroy() {}

  void SetBigFile(BIG* bigfile) { mpo_BigFile = bigfile; }
  BIG* po_GetBigFile() const { return mpo_BigFile; }
  // Number of the engine view being rendered.
  u32 u32_GetEngineViewNum() const { return mu32_EngineViewNum; }
  void SetEngineViewNum(u32 number) { mu32_EngineViewNum = number; }

  K3D_RenderParamsManager mo_RenderParamsManager;
  u32 mu32_Pause = 0;                    // 1 while apply is paused
  u32 mu32_BeforeApplyAlwaysCount = 0;   // how often the hook ran (diagnostics)

 private:
  BIG* mpo_BigFile = nullptr;
  u32 mu32_EngineViewNum = 0;
};

// The PC display; allocated from the engine arena.
class K3D_S : public K3D, public MEM_Allocator_S {
 public:
  // Constructs the display with empty tables.
  K3D_S() = default;
};

// The one display; null before the engine is created and after it is
// destroyed.
extern K3D_S* K3D_gpo_Display;
