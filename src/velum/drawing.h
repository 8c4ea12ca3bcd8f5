// What the drawing widgets need of the client and the display stack for
// one quad: the render, the matrix stack and the display stack, each
// reported when it is not published (nothing is drawn then), and the
// colour modulation by the current tint.
#pragma once

#include "velum/displaystack.h"
#include "velum/render.h"

namespace velum {

struct DrawingObjects {
  Render* render = Render::GetSingleton();
  MatrixStack* matrices = MatrixStack::GetSingleton();
  DisplayStack* display = DisplayStack::GetSingleton();

  bool Ready() const {
    return VELUM_CHECK_AS(render != nullptr && matrices != nullptr && display != nullptr, "ms_singleton != 0");
  }
  // The colour modulated by the display stack's current colour.
  ScreenColor Tinted(ScreenColor color) const { return display != nullptr ? display->Modulated(color) : color; }
  bool DrawTransparent() const { return display != nullptr && display->GetDrawEvenWhenTransparent(); }
  // Push, translate to (x, y) and, when the rotation is not about zero,
  // rotate about the origin; then the render takes the matrix.
  void BeginTransform(Float32 x, Float32 y, Float32 rotation, Point origin) const;
  // The render resets its matrix; the matrix stack pops.
  void EndTransform() const;
};

}  // namespace velum
