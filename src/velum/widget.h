// Widgets: what an element shows (images, texts, shapes, windows, sliders,
// placeholders, area and page instances). A widget owns its current state,
// which the element recomputes from the keyframes as time moves; all it
// shows comes from that state. The base gives size, corners, hit test and
// bounding box from the state's rectangle, and keeps the override mask: the
// interpolation bits of values the host has taken over at run time, which
// interpolation leaves alone. `Image` draws a textured quad, `RectShape` an
// untextured rectangle with outline and shadow; a `Placeholder` draws
// nothing.
#pragma once

#include "velum/arealink.h"
#include "velum/state.h"

namespace velum {

class Element;
class Input;
class InputData;
class Material;

class Widget : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Widget)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;
  // "Input State" and "Bounding Box"; everything else through the state.
  static void InitBinding();

  Widget() = default;
  ~Widget() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }
  // The current state copies the other widget's current state (the
  // override mask and the flags are not copied).
  void CopyFrom(const EngineObject& other) override;

  State* GetState() const { return m_state; }
  // The current state, reported when there is none.
  State* GetCurrentState() const;
  // Takes the state (owned from then on); the widget becomes its parent.
  void SetState(State* state);
  UInt32 GetOverrideFlags() const { return m_overrideMask; }
  void SetOverrideFlags(UInt32 mask) { m_overrideMask = mask; }
  bool GetInputState() const { return (m_flags & 1) != 0; }
  void SetInputState(bool enabled) { m_flags = static_cast<UInt8>(enabled ? m_flags | 1 : m_flags & ~1); }

  // Widgets whose drawing is not built yet draw nothing.
  virtual void Draw();
  // Width and height of the state's rectangle (a scale state: of the
  // bounding box); left as the caller set them for other states.
  virtual void GetSize(Int16* width, Int16* height) const;
  // (0, 0), (w, 0), (0, h), (w, h) through the state's transform.
  virtual void GetCorners(Point corners[4]) const;
  // Whether the point, turned back through the state, lies inside the size
  // (edges included, whichever way the size runs).
  virtual bool HitTest(Point point) const;
  // The state's rectangle.
  virtual void GetBoundingBox(Rect* box) const;
  // Play or stop (what the second argument means belongs to each widget).
  virtual void SetPlaying(bool playing, UInt8 extra);
  virtual bool Advance(UInt32 time, UInt32 elapsed, bool changed);
  virtual bool SetTime(UInt32 time, bool changed, UInt8 force);
  // Copies the override mask into the record and interpolates the state.
  virtual void Interpolate(InterpolationInfo& ii);
  virtual UInt32 GetLinkCount() const { return 0; }
  virtual AreaLink* GetLink(UInt32 index);
  virtual const AreaLink* GetLink(UInt32 index) const;
  virtual bool OnKeyPress(Element* element, const Input& input, InputData& data);
  virtual bool OnKeyRelease(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerPress(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerRelease(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerAction(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerMove(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerEnter(Element* element, const Input& input, InputData& data);
  virtual bool OnPointerLeave(Element* element, const Input& input, InputData& data);
  // The first focusable-state notification, without animation.
  virtual void SyncFocusableState(Element* element);
  virtual void OnFocusableStateChanged(Element* element);
  // The horizontal centre of the corners' box, a quarter of its height
  // above the bottom.
  virtual void GetAnchorPoint(Point* point) const;
  virtual bool AcceptsFocus(UInt8 controller, Element* element);

  // The widget's box in its element's area, which its area's bounding box
  // grows over: the current state's rectangle (all zero without one).
  virtual Rect GetBounds() const;

 private:
  EngineObject* m_parent = nullptr;
  State* m_state = nullptr;
  UInt32 m_overrideMask = 0;
  UInt8 m_flags = 1;
};

// A quad as the textured and untextured widgets hand it to the render.
struct QuadColors {
  ScreenColor corners[4];
  bool AnyVisible() const {
    return corners[0].alpha != 0 || corners[1].alpha != 0 || corners[2].alpha != 0 || corners[3].alpha != 0;
  }
};

#define VELUM_WIDGET_CLASS(Name, Base, VisitAs)                  \
  class Name : public Base {                                     \
   public:                                                       \
    VELUM_DECLARE_TYPE()                                         \
    VELUM_ACCEPT_AS(VisitAs)                                     \
    static MemoryPool<Name> ms_pool;                             \
    VELUM_POOLED_CLASS(ms_pool)                                  \
    ObjectTypeInfo* GetType() const override { return &Type; }   \
  };
#define VELUM_BOUND_WIDGET_CLASS(Name, Base, VisitAs)      \
  class Name : public Base {                \
   public:                                  \
    VELUM_POOLED_BOUND_CLASS(Name, VisitAs) \
  };

// A textured quad: the state's rectangle, region, flips, corner colours
// and shadow, with the image's material (or the one an area instance
// substitutes through the display stack).
class Image : public Widget, public BaseObject {
 public:
  VELUM_POOLED_BOUND_CLASS(Image, Image)
  static void InitBinding();

  void CopyFrom(const EngineObject& other) override;
  void Draw() override;
  // The texture's own size when the state asks for it, else the rectangle's.
  void GetSize(Int16* width, Int16* height) const override;
  // (0, texture width x scale U, 0, texture height x scale V) with a
  // material, all zero without.
  void GetBoundingBox(Rect* box) const override;
  // A state that asks for the texture's own size is interpolated with its
  // rectangle set to that size at its own left and top.
  void Interpolate(InterpolationInfo& ii) override;

  Material* GetMaterial() const { return m_material; }
  void SetMaterial(Material* material) { m_material = material; }
  BlendingMode GetBlendingMode() const { return static_cast<BlendingMode>(m_modes & 0xFF); }
  void SetBlendingMode(BlendingMode mode) { m_modes = (m_modes & ~0xFFu) | (static_cast<UInt32>(mode) & 0xFF); }
  AddressingMode GetAddressingModeU() const { return static_cast<AddressingMode>((m_modes >> 8) & 0xF); }
  AddressingMode GetAddressingModeV() const { return static_cast<AddressingMode>((m_modes >> 12) & 0xF); }
  void SetAddressingModeU(AddressingMode mode) { m_modes = (m_modes & ~0xF00u) | ((mode & 0xFu) << 8); }
  void SetAddressingModeV(AddressingMode mode) { m_modes = (m_modes & ~0xF000u) | ((mode & 0xFu) << 12); }
  bool GetAlphaBlendFirst() const { return (m_alphaFirst & 1) != 0; }
  void SetAlphaBlendFirst(bool first) { m_alphaFirst = first ? 1 : 0; }

 private:
  void DrawQuad(Material* material, BlendingMode mode, bool alphaFirst, const Rect& rect, const QuadColors& colors);

  // Blending mode in bits 0-7, addressing U in bits 8-11, V in bits 12-15.
  UInt32 m_modes = ADDRESSING_CLAMP << 8 | ADDRESSING_CLAMP << 12;
  UInt8 m_alphaFirst = 0;
  Material* m_material = nullptr;
};

// An untextured rectangle: filled with a colour per corner, outlined with a
// band of the state's weight, or both, with an optional shadow.
class RectShape : public Widget, public BaseObject {
 public:
  VELUM_POOLED_BOUND_CLASS(RectShape, RectShape)
  static void InitBinding();
  static constexpr UInt8 kOutline = 1;
  static constexpr UInt8 kFilled = 2;

  void CopyFrom(const EngineObject& other) override;
  void Draw() override;

  BlendingMode GetBlendingMode() const { return static_cast<BlendingMode>(m_blendingMode); }
  void SetBlendingMode(BlendingMode mode) { m_blendingMode = static_cast<Int8>(mode); }
  bool IsOutlined() const { return (m_flags & kOutline) != 0; }
  bool IsFilled() const { return (m_flags & kFilled) != 0; }
  void SetOutlined(bool on) { m_flags = static_cast<UInt8>(on ? m_flags | kOutline : m_flags & ~kOutline); }
  void SetFilled(bool on) { m_flags = static_cast<UInt8>(on ? m_flags | kFilled : m_flags & ~kFilled); }

 private:
  void DrawColorQuad(BlendingMode mode, Float32 left, Float32 right, Float32 top, Float32 bottom,
                     const QuadColors& colors);
  void DrawOutline(ScreenColor color, Float32 w, Float32 left, Float32 right, Float32 top, Float32 bottom);

  Int8 m_blendingMode = BLENDING_NORMAL;
  UInt8 m_flags = kFilled;
};

// Holds a rectangle and draws nothing.
class Placeholder : public Widget {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Placeholder)
  static MemoryPool<Placeholder> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
  void Draw() override {}
};

class StringResource;

// Area instances: an area shown inside another area through an area link,
// at the instance's own frame position, its time moved by the link's timing
// strategy. Per element of the shown area an instance can override the
// label (a text, or a string of a string table) and the material; the
// others get the instance's defaults.
class AreaInstance : public Widget {
 public:
  VELUM_POOLED_BOUND_CLASS(AreaInstance, AreaInstance)
  // "String", "String Resource", "Material Object", "Instance Object" and
  // "Instance Timing".
  static void InitBinding();

  struct TextOverride {
    Id m_elementId;
    WString m_text;
    Int16 m_parameters[3] = {-1, -1, -1};
  };
  struct StringOverride {
    Id m_elementId;
    StringResource* m_resource = nullptr;
    ExternalStringId m_externalId;
    Int16 m_parameters[3] = {-1, -1, -1};
  };
  struct MaterialOverride {
    Id m_elementId;
    Material* m_material = nullptr;
  };
  // A label found for an element: its text and parameters.
  struct Label {
    const WChar* m_text = nullptr;
    const Int16* m_parameters = nullptr;
  };

  AreaInstance();
  ~AreaInstance() override;
  // The widget part, the own label, the default material and the current frame.
  void CopyFrom(const EngineObject& other) override;
  void Draw() override;
  void GetBoundingBox(Rect* box) const override;
  void SetPlaying(bool playing, UInt8 extra) override;
  bool Advance(UInt32 time, UInt32 elapsed, bool changed) override;
  bool SetTime(UInt32 time, bool changed, UInt8 force) override;
  UInt32 GetLinkCount() const override { return 1; }
  AreaLink* GetLink(UInt32 index) override;
  const AreaLink* GetLink(UInt32 index) const override;
  AreaLink* GetLink() { return &m_areaLink; }
  const AreaLink* GetLink() const { return &m_areaLink; }

  // Current frame = time / the area's frame duration; answers the frame.
  UInt32 SetInstanceTime(UInt32 milliseconds);
  UInt32 GetInstanceTime() const;
  void SetInstanceFrame(UInt32 frame) { m_currentFrame = frame; }
  UInt32 GetInstanceFrame() const { return m_currentFrame; }

  const WString& GetOwnLabel() const { return m_label; }
  // Replaces the own label, clears the default resource and the parameters.
  void SetOwnLabel(const WString& text);
  void SetDefaultLabel(const ExternalStringId& externalId);
  StringResource* GetDefaultLabelStringResource() const { return m_defaultLabelStringResource; }
  void SetElementLabelText(Id elementId, const WString& text);
  void SetElementLabelString(Id elementId, const ExternalStringId& externalId);
  void RemoveElementLabelText(Id elementId);
  void RemoveElementLabelString(Id elementId);
  // The element's string override first, then its text override; none: false.
  bool FindElementLabel(Id elementId, Label& label) const;
  // The string-table resource of the element's string override, or null.
  StringResource* FindElementLabelString(Id elementId) const;
  Material* GetDefaultMaterial() const { return m_defaultMaterial; }
  void SetDefaultMaterial(Material* material) { m_defaultMaterial = material; }
  void SetElementMaterial(Id elementId, Material* material);
  Material* FindElementMaterial(Id elementId) const;
  const Int16* GetLabelParameters() const { return m_labelParameters; }
  // A time with the instance's own offset added (an offset back before the
  // time's start leaves it as it is).
  UInt32 ApplyInstanceOffset(UInt32 time) const { return OffsetTime(time); }

  // The label and material levels of one element of the shown area.
  void PushElementContext(Element* element);
  void PopElementContext();

  // The shown area (read by the visitors as property 85).
  AreaLink m_areaLink;
  // The external id the default label was resolved from.
  ExternalStringId m_stringId;

 private:
  StringOverride* FindStringOverride(Id elementId) const;
  TextOverride* FindTextOverride(Id elementId) const;
  // The time with the instance's own offset added.
  UInt32 OffsetTime(UInt32 time) const;

  WString m_label;
  Material* m_defaultMaterial = nullptr;
  Int16 m_labelParameters[3] = {-1, -1, -1};
  Vector<TextOverride*>* m_textOverrides = nullptr;
  Vector<StringOverride*>* m_stringOverrides = nullptr;
  StringResource* m_defaultLabelStringResource = nullptr;
  Vector<MaterialOverride*>* m_materialOverrides = nullptr;
  UInt32 m_currentFrame = 0;
};


#undef VELUM_WIDGET_CLASS
#undef VELUM_BOUND_WIDGET_CLASS

}  // namespace velum

#include "velum/text.h"  // IWYU pragma: export
