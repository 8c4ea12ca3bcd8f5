// The display stack: what a drawing walk inherits downwards (the label an
// area instance substitutes for texts, the material it substitutes for
// images, the colour tint and the mask mode), kept in fixed-depth stacks
// that every drawing step pushes and pops, and the depth scheme of masks.
// Content is drawn at the depth GetMaskValue answers: a mask shape nearer
// than the content around it, masked content at the enclosing depth, so
// that the client's depth test keeps or rejects it.
//
// A push on a full stack is reported and counted instead of raising the
// level, and the matching pop takes the count back down first, so nesting
// deeper than the stacks hold never pops a level it did not push.
#pragma once

#include "velum/singleton.h"
#include "velum/typetraits.h"

namespace velum {

class Material;

class DisplayStack : public Singleton<DisplayStack> {
 public:
  static constexpr UInt8 MAX_STACK = 12;

  DisplayStack();
  // Reset.
  bool Init() override;
  // Called at the start of every frame: the current label level's text and
  // parameters and the current material become null, the current colour
  // opaque white; the mask modes reset; the render cache is forgotten. The
  // level indices stay where they are.
  void Reset();

  // ---- Labels (texts area instances substitute).
  void PushLabel();
  void PopLabel();
  const WChar* GetLabel() const { return m_labels[m_currentLabel]; }
  const Int16* GetLabelParameters() const { return m_labelParameters[m_currentLabel]; }
  void SetLabel(const WChar* text, const Int16* parameters);
  UInt8 GetLabelLevel() const { return m_currentLabel; }

  // ---- Materials (what area instances substitute for images).
  void PushMaterial();
  void PopMaterial();
  Material* GetMaterial() const { return m_materials[m_currentMaterial]; }
  void SetMaterial(Material* material) { m_materials[m_currentMaterial] = material; }
  UInt8 GetMaterialLevel() const { return m_currentMaterial; }

  // ---- Colours: a push copies the level below; the caller modulates the top.
  void PushColor();
  void PopColor();
  ScreenColor GetColor() const { return m_colors[m_currentColor]; }
  void SetColor(ScreenColor color) { m_colors[m_currentColor] = color; }
  // Each 8-bit channel of the top colour becomes c x o / 255.
  void ModulateColor(ScreenColor other);
  // The colour modulated by the current tint (pushed, modulated, read and
  // popped).
  ScreenColor Modulated(ScreenColor color);
  UInt8 GetColorLevel() const { return m_currentColor; }

  // ---- Masks.
  // Sets the current level's mode; answers the mode the level has after it.
  MaskMode SetMaskMode(MaskMode mode);
  MaskMode GetMaskMode() const { return m_maskModes[m_currentMaskMode]; }
  MaskMode GetPreviousMaskMode() const { return m_previousModes[m_currentMaskMode]; }
  void PushMaskMode();
  void PopMaskMode();
  void ResetMaskModes();
  // The depth content is drawn at.
  Float32 GetMaskValue() const;
  Float32 GetMaskStep() const { return m_maskStep; }
  UInt8 GetMaskLevel() const { return m_currentMaskMode; }
  bool IsDirty() const { return m_dirty != 0; }
  void ClearDirty() { m_dirty = 0; }
  // A client render whose blending changed asks for its mask to be applied again.
  void MarkDirty() { m_dirty = 1; }

  // ---- The reference size the UI is authored for, and the page origin.
  UInt16 GetReferenceWidth() const { return m_referenceWidth; }
  UInt16 GetReferenceHeight() const { return m_referenceHeight; }
  void SetReferenceSize(UInt16 width, UInt16 height) {
    m_referenceWidth = width;
    m_referenceHeight = height;
  }
  Point GetDisplayOrigin() const { return m_displayOrigin; }
  void SetDisplayOrigin(Point origin) { m_displayOrigin = origin; }

  // ---- The client render's last applied states.
  Int32 m_cachedBlendingMode = -1;
  UInt8 m_cachedAlphaFirst = 0;
  Int32 m_cachedAddressingU = -1;
  Int32 m_cachedAddressingV = -1;

  // When set, area instances and images draw even with zero alpha.
  bool GetDrawEvenWhenTransparent() const { return m_drawEvenWhenTransparent != 0; }
  void SetDrawEvenWhenTransparent(bool draw) { m_drawEvenWhenTransparent = draw ? 1 : 0; }

  // Pushes refused because a stack was full (each stack counts its own; the
  // pops that match them take them back).
  UInt32 GetRefusedPushCount() const { return m_refusedTotal; }

 private:
  // A saturating push: false (reported, counted) when the level is the last.
  bool Push(UInt8& level, UInt32& refused, const char* text);
  // False when the pop takes back a refused push (or finds level 0).
  bool Pop(UInt8& level, UInt32& refused, const char* text);

  UInt8 m_currentLabel = 0;
  const WChar* m_labels[MAX_STACK] = {};
  const Int16* m_labelParameters[MAX_STACK] = {};
  UInt8 m_currentMaterial = 0;
  Material* m_materials[MAX_STACK] = {};
  UInt16 m_referenceWidth = 640;
  UInt16 m_referenceHeight = 480;
  Point m_displayOrigin;
  UInt8 m_currentColor = 0;
  ScreenColor m_colors[MAX_STACK];
  UInt8 m_currentMaskMode = 0;
  MaskMode m_maskModes[MAX_STACK] = {};
  MaskMode m_previousModes[MAX_STACK] = {};
  Float32 m_maskValue = 1.0f;
  Float32 m_savedMaskValue = 1.0f;
  Float32 m_maskStep = 0.01f;
  Float32 m_levelMaskValues[MAX_STACK] = {};
  UInt8 m_dirty = 1;
  UInt8 m_drawEvenWhenTransparent = 0;
  UInt32 m_refusedLabels = 0;
  UInt32 m_refusedMaterials = 0;
  UInt32 m_refusedColors = 0;
  UInt32 m_refusedMasks = 0;
  UInt32 m_refusedTotal = 0;
};

}  // namespace velum
