// The page stack: the pages on screen, ordered by layer. It decides which
// pages are active (updated and drawn) and which are covered, tells pages
// when they become active, covered, uncovered or inactive, keeps which
// controllers and which of their pointers are active, routes pointer input
// down the stack and advances the active pages in bounded steps.
#pragma once

#include "velum/page.h"

namespace velum {

class PageStack {
 public:
  struct Entry {
    Page* m_page = nullptr;
    UInt8 m_blocking = 0;
    Int8 m_layer = 0;
  };

  PageStack(bool restart, bool suspend);
  ~PageStack();
  PageStack(const PageStack&) = delete;
  PageStack& operator=(const PageStack&) = delete;

  void Push(Page* page, bool exclusive, Int8 layer);
  void Pop(bool all, Int8 layer, bool quiet);
  Page* FindTopPage(bool activeOnly, Int8 layer) const;
  Int32 GetPageCount() const { return static_cast<Int32>(m_pages.size()); }
  // The entry at an index (null past the end).
  const Entry* GetEntry(Int32 index) const;
  Int32 GetFirstActiveIndex() const { return m_firstActive; }

  void SetControllerActive(UInt8 controller, bool active);
  void SetControllerState(UInt8 controller, bool pointerActive);
  bool IsControllerActive(UInt8 controller) const;
  bool IsPointerActive(UInt8 controller) const;
  UInt8 GetActiveControllers() const { return m_activeControllers; }
  UInt8 GetActivePointers() const { return m_activePointers; }
  Point GetPointerPosition(UInt8 controller) const;
  // The page a controller's pointer is over (null: none).
  Page* GetPointerPage(UInt8 controller) const { return controller < 8 ? m_pointers[controller].m_page : nullptr; }

  bool PointerMove(const PointerInput& input);
  bool PointerPress(const PointerInput& input);
  bool PointerRelease(const PointerInput& input);
  void Update(Int32 elapsed);
  // Draws the active pages, one layer each, then the pointers' cursors of
  // the top page (through the published render and display stack).
  void Render();

  // The stack of the running engine (null before one is published).
  static PageStack* GetCurrent() { return ms_current; }
  static void SetCurrent(PageStack* stack) { ms_current = stack; }

 private:
  enum class Kind { Move, Press, Release };
  struct PointerRecord {
    Point m_position{-1, -1};
    Page* m_page = nullptr;
  };
  struct LastInput {
    UInt8 m_controller = 0;
    PointerInput m_input;
  };
  bool Dispatch(const PointerInput& input, Kind kind, bool notify);
  bool BothActive(UInt8 controller) const;
  void MoveTopPagePointers();
  void Reactivate(Int32 from, Int32 to, bool quiet);

  Vector<Entry> m_pages;
  Int32 m_firstActive = 0;
  UInt8 m_suspend = 0;
  UInt8 m_restart = 0;
  Vector<LastInput> m_lastInputs;
  UInt8 m_activeControllers = 1;
  UInt8 m_activePointers = 0;
  PointerRecord m_pointers[InputType::MAX_CONTROLLERS];
  Vector<Entry> m_updateList;
  static inline PageStack* ms_current = nullptr;
};

}  // namespace velum
