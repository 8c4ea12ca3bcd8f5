// Render passes. Not built yet: the display only keeps which pass is
// current (world-matrix changes upload their shader constants while one is).
#pragma once

class K3D_renderer {
 public:
  K3D_renderer() = default;
  virtual ~K3D_renderer() = default;
  K3D_renderer(const K3D_renderer&) = delete;
  K3D_renderer& operator=(const K3D_renderer&) = delete;
};
