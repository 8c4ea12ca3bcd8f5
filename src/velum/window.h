// Windows: a frame of any size drawn from nine textured sections. Corners
// sit at their texture size in the four corners of the state's rectangle,
// edges run between them and the centre fills what is left, each either
// stretched or tiled. With "Single Corner" the top-left corner's artwork
// serves all four (mirrored), with "Single Edge" the left edge's serves
// all four (mirrored and turned).
#pragma once

#include "velum/widget.h"
#include "velum/windowsection.h"

namespace velum {

// What one draw of a window computes: the insets and the effective flags of
// the section being drawn.
struct WindowDrawInfo {
  Int16 left = 0, right = 0, top = 0, bottom = 0;
  bool flipX = false, flipY = false, rotate = false;
};

class Window : public Widget {
 public:
  VELUM_POOLED_BOUND_CLASS(Window, Window)
  // "Single Corner" and "Single Edge".
  static void InitBinding();

  enum SectionType : Int32 {
    CENTRE = 0, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, TOP, LEFT, RIGHT, BOTTOM, NB_SECTIONS
  };

  Window();
  ~Window() override;
  // The widget's parent, which each section takes too.
  void SetParent(EngineObject* parent) override;
  // The state, the sections' ids and both flags (not the sections' materials).
  void CopyFrom(const EngineObject& other) override;
  void Draw() override;

  // Null (reported) above 8.
  WindowSection* GetSection(UInt32 index);
  const WindowSection* GetSection(UInt32 index) const;
  bool GetSingleCorner() const { return m_singleCorner; }
  void SetSingleCorner(bool on) { m_singleCorner = on; }
  bool GetSingleEdge() const { return m_singleEdge; }
  void SetSingleEdge(bool on) { m_singleEdge = on; }

  // The section's own flips and turn, overridden by the single corner and
  // single edge flags.
  void GetSectionTransform(const WindowSection& section, WindowDrawInfo& info) const;
  // The material's pixel size, exchanged when turned; (0, 0) without material.
  static Point GetSectionSize(const WindowSection& section, const WindowDrawInfo& info);
  void ComputeInsets(WindowDrawInfo& info) const;

 private:
  void DrawCorner(const WindowSection& section, const WindowDrawInfo& info, Int16 w, Int16 h);
  void DrawEdge(const WindowSection& section, const WindowDrawInfo& info, Int16 w, Int16 h);
  void DrawCentre(const WindowSection& section, const WindowDrawInfo& info, Int16 w, Int16 h);
  void DrawStretchable(const WindowSection& section, const WindowDrawInfo& info, const Rect& rect);
  void DrawTiled(const WindowSection& section, const WindowDrawInfo& info, const Rect& rect);
  void DrawSectionQuad(const WindowSection& section, const Rect& rect, bool stretched, const WindowDrawInfo& info);

  StretchableWindowSection m_centre;
  WindowSection m_corners[4];
  StretchableWindowSection m_edges[4];
  bool m_singleCorner = false;
  bool m_singleEdge = false;
};

}  // namespace velum
