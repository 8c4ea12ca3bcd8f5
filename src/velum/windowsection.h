// The sections of windows: a centre, four corners and four edges, each a
// material drawn with its own blending mode, flips and quarter turn. The
// centre and the edges are stretchable: stretched over their place or
// tiled across it. The window sets each section's type (its place), which
// also tells whether it is a corner or an edge.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class Material;

class WindowSection : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;
  // "Material Object", "Blending Mode", "Alpha Blend First", "Flip X",
  // "Flip Y" and "Rotate 90 degrees Clockwise".
  static void InitBinding();
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  // Sections take part in no visit.
  void Accept(ConstVisitor&) const override {}
  void Accept(Visitor&) override {}

  static constexpr UInt8 kAlphaFirst = 1;
  static constexpr UInt8 kFlipX = 2;
  static constexpr UInt8 kFlipY = 4;
  static constexpr UInt8 kRotate = 8;
  static constexpr UInt8 kCorner = 16;
  static constexpr UInt8 kEdge = 32;

  Material* GetMaterial() const { return m_material; }
  void SetMaterial(Material* material) { m_material = material; }
  Int8 GetBlendingMode() const { return m_blendingMode; }
  void SetBlendingMode(Int32 mode) { m_blendingMode = static_cast<Int8>(mode); }
  bool HasFlag(UInt8 flag) const { return (m_flags & flag) != 0; }
  void SetFlag(UInt8 flag, bool on) { m_flags = static_cast<UInt8>(on ? m_flags | flag : m_flags & ~flag); }
  bool IsCorner() const { return HasFlag(kCorner); }
  bool IsEdge() const { return HasFlag(kEdge); }
  Int32 GetSectionType() const { return m_sectionType; }
  // Stores the type; types 1 to 4 are corners, 5 to 8 edges.
  void SetSectionType(Int32 type);

 private:
  Material* m_material = nullptr;
  Int8 m_blendingMode = 0;
  UInt8 m_flags = 0;
  Int32 m_sectionType = 9;
};

class StretchableWindowSection : public WindowSection {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;
  // "Stretch Mode".
  static void InitBinding();
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }

  // 0 stretches; any other mode tiles.
  Int32 GetStretchMode() const { return m_stretchMode; }
  void SetStretchMode(Int32 mode) { m_stretchMode = mode; }

 private:
  Int32 m_stretchMode = 0;
};

}  // namespace velum
