// Areas: timelines of elements. An area owns an ordered list of elements,
// keeps a current time in milliseconds, turns it into frame indices with its
// frame duration, plays or stops, and draws its elements in order. Pages,
// buttons, check boxes and cursors are areas.
#pragma once

#include "velum/element.h"

namespace velum {

class AreaInstance;

class Area : public ActionCaller, public BaseObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Area)
  static MemoryPool<Area> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  static void InitBinding();

  static constexpr UInt16 kDefaultFrameDuration = 100;

  Area();
  ~Area() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  // The id, playing, frame duration, time, static box, visibility and source area id.
  void CopyFrom(const EngineObject& other) override;

  virtual void SetPlaying(bool playing, UInt8 extra);
  virtual bool Update(UInt32 elapsed);
  virtual void Draw();
  // Draws the area shown by an instance, which sets each element's context.
  void DrawThrough(AreaInstance* instance);
  virtual void AddElement(Element* element);
  virtual void InsertElement(Element* element, Int32 index);
  virtual bool RemoveElement(Element* element);

  // Sets the current time; true when an element reported a change.
  bool SetCurrentFrame(UInt32 time, bool notify, UInt8 force = 0);
  // Stores the duration; a package parent recomputes its smallest duration.
  void SetFrameDuration(UInt16 ms);
  // Stores the duration only (the "Frame Rate" property's way).
  void SetFrameDurationDirect(UInt16 ms);
  UInt16 GetFrameDuration() const { return m_frameDuration; }
  UInt32 GetCurrentTime() const { return m_currentTime; }
  Int32 GetCurrentFrameIndex() const { return m_currentFrameIndex; }
  // Sets the frame index only (an instance's own timing record).
  void SetCurrentFrameIndex(Int32 frameIndex) { m_currentFrameIndex = frameIndex; }
  // Takes one reference to the handler.
  void AttachHandler(AreaHandler* handler) { m_handlers.Attach(handler); }
  const HandlerList<AreaHandler>& GetHandlers() const { return m_handlers; }
  bool IsPlaying() const { return m_playing != 0; }
  bool SetVisibility(bool visible, bool elements);
  bool IsVisible() const { return (m_flags & 1u) != 0; }

  UInt32 GetElementCount() const { return static_cast<UInt32>(m_elements.size()); }
  Element* GetElement(Int32 iElementIdx) const;
  Int32 GetElementIndex(const Element* element) const;
  Element* FindElement(Id elementId) const;
  Element* FindElement(const char* name) const { return FindElement(Id(name)); }
  Keyframe* FindKeyframe(Id keyframeId) const;
  Keyframe* FindKeyframe(const char* name) const { return FindKeyframe(Id(name)); }
  void ReserveElements(Int32 n);
  const TypeSet& GetElementTypeSet() const { return m_elementTypes; }

  // The static box when there is one, else the union of the widgets' bounds.
  Rect GetBoundingBox(bool startEmpty) const;
  const Rect& GetStaticBoundingBox() const { return m_staticBoundingBox; }
  void SetStaticBoundingBox(const Rect& box) { m_staticBoundingBox = box; }
  bool HasStaticBoundingBox() const;
  Id GetSourceAreaId() const { return m_sourceAreaId; }
  void SetSourceAreaId(Id id) { m_sourceAreaId = id; }

 protected:
  // The frame index step: false when the frame did not change.
  bool StepFrameIndex(bool notify);
  // The playing flag and the current time alone (the elements are not told).
  void SetPlayingFlag(bool playing) { m_playing = playing ? 1 : 0; }
  void SetCurrentTimeDirect(UInt32 time) { m_currentTime = time; }

 private:
  void Attach(Element* element);
  void Detach(Element* element);

  UInt16 m_frameDuration = kDefaultFrameDuration;
  Rect m_staticBoundingBox{0, 100, 0, 100};
  Vector<Element*> m_elements;
  Id m_sourceAreaId;
  TypeSet m_elementTypes;
  UInt8 m_flags = 1;
  UInt32 m_currentTime = 0;
  Int32 m_currentFrameIndex = -1;
  UInt8 m_playing = 1;
  HandlerList<AreaHandler> m_handlers;
};

}  // namespace velum
