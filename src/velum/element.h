// Elements and keyframes. An element of an area holds one widget and its
// keyframes, sorted by frame index; a keyframe holds the widget's state at
// one frame. As the area's time moves, the element finds the keyframe in
// effect (the last one that starts at or before the time), hands the
// widget the blend towards the next keyframe, runs the actions of the
// keyframes it passes and draws the widget between its draw handlers.
#pragma once

#include "velum/actioncaller.h"
#include "velum/handler.h"
#include "velum/widget.h"

namespace velum {

class AreaInstance;

class Keyframe : public ActionCaller {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Keyframe)
  static MemoryPool<Keyframe> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  // "Frame Index" and "Interpolation Type".
  static void InitBinding();

  // Interpolation types (how the state is reached from the previous keyframe).
  enum InterpolationType : Int32 { NONE = 0, LINEAR, SQUARE, ROOT, SIN, CIRCLE, CIRCLE_DECEL };

  // Takes the state (owned); the keyframe becomes its parent.
  explicit Keyframe(State* state);
  ~Keyframe() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  State* GetState() const { return m_state; }

  UInt16 GetFrameIdx() const { return m_frameIndex; }
  // Stores the index; a keyframe of an element moves to its place in order.
  void SetFrameIdx(Int32 frameIdx);
  Int32 GetInterpolationType() const { return m_interpolationType; }
  void SetInterpolationType(Int32 type) { m_interpolationType = type; }

 private:
  State* m_state = nullptr;
  UInt16 m_frameIndex = 0;
  Int32 m_interpolationType = NONE;
};

class Element : public ActionCaller {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Element)
  static MemoryPool<Element> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  // "Visible" and "Mask Mode".
  static void InitBinding();

  // The current keyframe index is a 12-bit field: at most 2047 keyframes.
  static constexpr UInt32 kMaxKeyframes = 2047;
  static constexpr UInt8 kVisible = 1;
  static constexpr UInt8 kCloneOnDuplication = 2;

  Element() = default;
  ~Element() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  // The id, the current keyframe index, the clone flag, visibility and mask mode.
  void CopyFrom(const EngineObject& other) override;

  // Takes the widget (owned); the element becomes its parent.
  void SetWidget(Widget* widget);
  Widget* GetWidget() const { return m_widget; }
  // Inserts the keyframe (owned) in frame order; false when it was refused
  // (no memory, or already 2047 keyframes) and the caller keeps it.
  bool AddKeyframe(Keyframe* keyframe);
  // The keyframe when it was listed (the caller owns it again), else null.
  Keyframe* RemoveKeyframe(Keyframe* keyframe);
  void ReserveKeyframes(Int32 count);
  Int32 GetNbKeyframe() const { return static_cast<Int32>(m_keyframes.size()); }
  Keyframe* GetKeyframe(Int32 frame) const;
  Keyframe* FindKeyframe(Id keyframeId) const;
  Keyframe* FindKeyframe(const char* name) const { return FindKeyframe(Id(name)); }
  // The keyframe in effect (-1: none).
  Int32 GetCurrentKeyframeIndex() const { return m_currentKeyframe; }
  Keyframe* GetCurrentKeyframe() const;

  bool IsVisible() const { return (m_flags & kVisible) != 0; }
  // Returns whether it changed.
  bool SetVisible(bool visible);
  bool GetCloneOnDuplication() const { return (m_flags & kCloneOnDuplication) != 0; }
  void SetCloneOnDuplication(bool clone);
  MaskMode GetMaskMode() const { return m_maskMode; }
  void SetMaskMode(MaskMode mode) { m_maskMode = mode; }

  // Takes one reference to the handler.
  void AttachDrawHandler(DrawHandler* handler) { m_drawHandlers.Attach(handler); }
  const HandlerList<DrawHandler>& GetDrawHandlers() const { return m_drawHandlers; }

  // The area's time reaches the element (force goes on to the widget).
  virtual bool SetTime(UInt32 time, UInt16 frameDuration, bool changed, UInt8 force);
  // The area advanced by elapsed milliseconds to time.
  virtual bool Advance(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool changed);
  virtual void Draw();

  // The index of the last keyframe that starts at or before the time; -1 before the first.
  Int32 FindKeyframeIndex(UInt32 time, UInt16 frameDuration) const;

 protected:
  bool UpdateState(UInt32 time, UInt16 frameDuration, bool& changed);
  bool Update(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool execute);
  void RunKeyframeActions(UInt32 time, UInt32 elapsed, UInt16 frameDuration);

 private:
  Widget* m_widget = nullptr;
  Vector<Keyframe*> m_keyframes;
  HandlerList<DrawHandler> m_drawHandlers;
  UInt32 m_lastTime = 0xFFFFFFFFu;
  Int16 m_currentKeyframe = 0;
  MaskMode m_maskMode = MaskMode(0);
  UInt8 m_flags = kVisible | kCloneOnDuplication;
};

}  // namespace velum

#include "velum/focusable.h"  // IWYU pragma: export
