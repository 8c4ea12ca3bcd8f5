// The graphics driver's render-target set, embedded in the renderer's render
// contexts. Only its construction is needed today: every member zero.
#pragma once

#include "platform/sys/types.h"

struct GRD_RenderContext {
  GRD_RenderContext() : apv_ColorTargets{}, pv_DepthStencil(nullptr), u32_TargetCount(0) {}

  void* apv_ColorTargets[4];
  void* pv_DepthStencil;
  u32 u32_TargetCount;
};
