/*
 * Keeps the pages in a vector sorted by layer, bottom first, and routes input, time and drawing
 * through it. Push and Pop keep m_firstActive on the topmost blocking page, or on 0 when no
 * blocking page is left; Update and Render start from that index. PointerMove, PointerPress and
 * PointerRelease all go to Dispatch, which walks down from the top and ignores a controller unless
 * its bit is set in both masks. Update also replays the last moves, so a page that moves under a
 * still pointer gets its enter and leave calls.
 */
#include "velum/pagestack.h"

#include <algorithm>

#include "velum/displaystack.h"
#include "velum/engineroot.h"
#include "velum/render.h"

namespace velum {

namespace {
// Reported by GetPointerPosition for a pointer that is not active in both masks and for a
// controller out of range.
constexpr Point kPointerNowhere{-32768, -32768};

PointerInput MakePointer(Point position, UInt8 controller) {
  PointerInput input;
  input.m_position = position;
  input.m_controller = controller;
  return input;
}
}  // namespace

// m_suspend decides whether Push and Pop send Activate, Deactivate, Cover and Uncover at all.
// m_restart sends a page back to frame 0 and plays it when it is pushed or reached by Reactivate.
PageStack::PageStack(bool restart, bool suspend) : m_suspend(suspend ? 1 : 0), m_restart(restart ? 1 : 0) {
  m_pages.reserve(10);
  m_lastInputs.reserve(8);
  m_updateList.reserve(10);
}

// The pages are neither deleted nor deactivated here, only told that they have left the stack.
PageStack::~PageStack() {
  if (ms_current == this) ms_current = nullptr;
  for (Entry& entry : m_pages) entry.m_page->SetOnStack(false);
}

const PageStack::Entry* PageStack::GetEntry(Int32 index) const {
  if (!VELUM_CHECK(index >= 0 && index < GetPageCount())) return nullptr;
  return &m_pages[static_cast<std::size_t>(index)];
}

// Tests one bit in both masks at once: with controllers 3 and pointers 2, controller 1 gives 3 & 2
// & 2 = 2 (true) and controller 0 gives 3 & 2 & 1 = 0 (false).
bool PageStack::BothActive(UInt8 controller) const {
  return (m_activeControllers & m_activePointers & (1u << controller)) != 0;
}

void PageStack::Push(Page* page, bool exclusive, Int8 layer) {
  if (!VELUM_CHECK(page != 0)) return;
  if (!VELUM_CHECK(page->IsKindOf(&Page::Type))) return;
  const bool wasEmpty = m_pages.empty();
  // The slot lies above pages of the same or a lower layer. With layers 0, 0, 5 and a new page on
  // layer 0, n goes from 3 to 2.
  Int32 n = GetPageCount();
  while (n > 0 && m_pages[static_cast<std::size_t>(n - 1)].m_layer > layer) --n;
  // The first page blocks even when it is not exclusive, which gives the active range a page to
  // start on.
  const bool blocking = exclusive || wasEmpty;
  // The active pages below the slot are told before the insertion, while the indexes still
  // describe the old stack.
  if (m_suspend) {
    for (Int32 i = n - 1; i >= m_firstActive && i >= 0; --i) {
      Page* below = m_pages[static_cast<std::size_t>(i)].m_page;
      if (blocking)
        below->Deactivate();
      else
        below->Cover(page);
    }
  }
  // Inserting at or below the active start shifts the active pages up by one, and the index must
  // follow them. With m_firstActive 2 and n 1 it becomes 3, so the new page is not activated.
  if (n <= m_firstActive && !wasEmpty) ++m_firstActive;
  const bool activate = m_suspend && (n > m_firstActive || wasEmpty);
  if (!m_pages.insert(static_cast<std::size_t>(n), Entry{page, static_cast<UInt8>(blocking ? 1 : 0), layer})) return;
  page->SetOnStack(true);
  if (blocking && m_firstActive < n) m_firstActive = n;
  if (activate) page->Activate();
  if (m_restart) {
    page->SetCurrentFrame(0, false, 1);
    page->SetPlaying(true, 0);
  }
  // The new page learns where the pointers are now instead of waiting for their next move. The
  // records are left alone, since enter and leave calls for moves come from Dispatch.
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!BothActive(c)) continue;
    PointerInput input = MakePointer(m_pointers[c].m_position, c);
    page->ToPackageCoordinates(input);
    InputData data;
    page->PointerMove(input, data, true);
  }
}

// Removes the topmost page at or below the layer. With all set it goes on through non-blocking
// pages until it has removed a blocking one or none is left within the layer.
void PageStack::Pop(bool all, Int8 layer, bool quiet) {
  bool removedAny = false;
  for (;;) {
    Int32 index = GetPageCount() - 1;
    while (index >= 0 && m_pages[static_cast<std::size_t>(index)].m_layer > layer) --index;
    if (index < 0) {
      // Out of pages at or below the layer: keep the active range within
      // what is left.
      if (removedAny) {
        m_firstActive = 0;
        for (Int32 i = GetPageCount() - 1; i >= 0; --i)
          if (m_pages[static_cast<std::size_t>(i)].m_blocking) {
            m_firstActive = i;
            break;
          }
        MoveTopPagePointers();
      }
      return;
    }
    // Copied because the erase ends the entry's life in the vector, while its page and blocking
    // flag are still needed below.
    const Entry removed = m_pages[static_cast<std::size_t>(index)];
    m_pages.erase(static_cast<std::size_t>(index));
    removedAny = true;
    removed.m_page->SetOnStack(false);
    // Clearing the record along with the leave call keeps Dispatch from later sending another
    // leave to a page that is off the stack.
    for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
      if (!BothActive(c) || m_pointers[c].m_page != removed.m_page) continue;
      PointerInput input = MakePointer(m_pointers[c].m_position, c);
      removed.m_page->ToPackageCoordinates(input);
      removed.m_page->PointerLeave(input);
      m_pointers[c].m_page = nullptr;
    }
    if (m_suspend && !quiet) removed.m_page->Deactivate();
    // A non-blocking page had only covered the pages under it, so they are uncovered, down to and
    // including the nearest blocking one.
    if (!removed.m_blocking) {
      if (m_suspend && !quiet) {
        for (Int32 i = index - 1; i >= 0; --i) {
          const Entry& below = m_pages[static_cast<std::size_t>(i)];
          below.m_page->Uncover(removed.m_page);
          if (below.m_blocking) break;
        }
      }
      if (all) continue;
    }
    m_firstActive = 0;
    for (Int32 i = GetPageCount() - 1; i >= 0; --i)
      if (m_pages[static_cast<std::size_t>(i)].m_blocking) {
        m_firstActive = i;
        break;
      }
    // Pages between the new start and the removed slot become active again. With blocking flags 1,
    // 0, 1, popping index 2 gives a start of 0 and reactivates pages 0 and 1. If a blocking page
    // on a higher layer remains, the start is not below the slot and the loop does nothing.
    if (removed.m_blocking) Reactivate(m_firstActive, index, quiet);
    MoveTopPagePointers();
    return;
  }
}

void PageStack::Reactivate(Int32 from, Int32 to, bool quiet) {
  for (Int32 i = from; i < to && i < GetPageCount(); ++i) {
    Page* page = m_pages[static_cast<std::size_t>(i)].m_page;
    if (m_restart) {
      page->SetCurrentFrame(0, !quiet, 1);
      page->SetPlaying(true, 0);
    }
    if (m_suspend && !quiet) page->Activate();
  }
}

// Sent after a removal so that the page now on top knows the pointer positions without a new move.
void PageStack::MoveTopPagePointers() {
  if (m_pages.empty()) return;
  Page* top = m_pages.back().m_page;
  for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c) {
    if (!BothActive(c)) continue;
    PointerInput input = MakePointer(m_pointers[c].m_position, c);
    top->ToPackageCoordinates(input);
    InputData data;
    top->PointerMove(input, data, true);
  }
}

// With activeOnly the search starts at m_firstActive and goes down, returning only blocking pages;
// non-blocking pages above the start are never considered, and a low layer limit can yield a page
// below the active range. Otherwise the topmost page within the layer is returned, blocking or
// not.
Page* PageStack::FindTopPage(bool activeOnly, Int8 layer) const {
  if (activeOnly) {
    if (m_pages.empty()) return nullptr;
    if (!VELUM_CHECK_AS(m_firstActive < GetPageCount(), "index < int(m_pages.size())")) return nullptr;
    for (Int32 i = m_firstActive; i >= 0; --i) {
      const Entry& entry = m_pages[static_cast<std::size_t>(i)];
      if (entry.m_layer <= layer && entry.m_blocking) return entry.m_page;
    }
    return nullptr;
  }
  for (Int32 i = GetPageCount() - 1; i >= 0; --i)
    if (m_pages[static_cast<std::size_t>(i)].m_layer <= layer) return m_pages[static_cast<std::size_t>(i)].m_page;
  return nullptr;
}

void PageStack::SetControllerActive(UInt8 controller, bool active) {
  if (!active) {
    if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS")) return;
    // The pointer should be switched off through SetControllerState before its controller. The
    // result is not used, so the controller is deactivated either way.
    VELUM_CHECK_AS(active || !(m_activePointers & (1u << controller)), "active || !m_activePointers.IsActive(controllerId)");
  }
  if (controller >= InputType::MAX_CONTROLLERS) return;
  const UInt8 bit = static_cast<UInt8>(1u << controller);
  m_activeControllers = static_cast<UInt8>(active ? m_activeControllers | bit : m_activeControllers & ~bit);
  if (active) return;
  // Forgetting the last move stops Update from replaying it. One erase is enough because
  // PointerMove keeps at most one entry per controller.
  for (std::size_t i = 0; i < m_lastInputs.size(); ++i)
    if (m_lastInputs[i].m_controller == controller) {
      m_lastInputs.erase(i);
      break;
    }
}

void PageStack::SetControllerState(UInt8 controller, bool pointerActive) {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS")) return;
  VELUM_CHECK_AS(m_activeControllers & (1u << controller), "m_activeControllers.IsActive(controllerId)");
  const UInt8 bit = static_cast<UInt8>(1u << controller);
  if (pointerActive) {
    // Read before the bit is set: a pointer being switched on starts from kPointerNowhere instead
    // of its old recorded position, while one already active keeps its place. The move must come
    // after the bit, or Dispatch would ignore it.
    const Point position = GetPointerPosition(controller);
    m_activePointers = static_cast<UInt8>(m_activePointers | bit);
    PointerMove(MakePointer(position, controller));
    return;
  }
  PointerRecord& record = m_pointers[controller];
  if (record.m_page != nullptr) {
    PointerInput input = MakePointer(record.m_position, controller);
    record.m_page->ToPackageCoordinates(input);
    record.m_page->PointerLeave(input);
    record.m_page = nullptr;
  }
  m_activePointers = static_cast<UInt8>(m_activePointers & ~bit);
}

bool PageStack::IsControllerActive(UInt8 controller) const {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS")) return false;
  return (m_activeControllers & (1u << controller)) != 0;
}

bool PageStack::IsPointerActive(UInt8 controller) const {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS")) return false;
  return (m_activePointers & (1u << controller)) != 0;
}

Point PageStack::GetPointerPosition(UInt8 controller) const {
  if (!VELUM_CHECK_AS(controller < InputType::MAX_CONTROLLERS, "controllerId < InputType::MAX_CONTROLLERS"))
    return kPointerNowhere;
  return BothActive(controller) ? m_pointers[controller].m_position : kPointerNowhere;
}

bool PageStack::PointerMove(const PointerInput& input) {
  const UInt8 c = input.GetInputController();
  if (!VELUM_CHECK_AS(c < InputType::MAX_CONTROLLERS, "input.GetInputController().m_value < InputType::MAX_CONTROLLERS"))
    return false;
  bool found = false;
  // The move is remembered even if Dispatch then rejects it, and replaces the controller's earlier
  // one.
  for (LastInput& last : m_lastInputs)
    if (last.m_controller == c) {
      last.m_input = input;
      found = true;
    }
  if (!found) m_lastInputs.push_back(LastInput{c, input});
  return Dispatch(input, Kind::Move, true);
}

bool PageStack::PointerPress(const PointerInput& input) { return Dispatch(input, Kind::Press, false); }
bool PageStack::PointerRelease(const PointerInput& input) { return Dispatch(input, Kind::Release, false); }

bool PageStack::Dispatch(const PointerInput& input, Kind kind, bool notify) {
  const UInt8 c = input.GetInputController();
  if (m_pages.empty() || c >= InputType::MAX_CONTROLLERS || !BothActive(c)) return false;
  PointerRecord& record = m_pointers[c];
  record.m_position = input.m_position;
  bool result = false;
  for (Int32 i = GetPageCount() - 1; i >= 0; --i) {
    if (i >= GetPageCount()) continue;  // pages popped by what the last page ran
    // A copy, because the page's handlers may change the stack and m_blocking is still read after
    // them.
    const Entry entry = m_pages[static_cast<std::size_t>(i)];
    Page* page = entry.m_page;
    if (page->IsVisible()) {
      PointerInput local = input;
      page->ToPackageCoordinates(local);
      // Only moves change which page the pointer is over. The old page gets its leave, in its own
      // coordinates, before the new page gets its enter.
      if (kind == Kind::Move) {
        const bool inside = page->GetBoundingBox(false).Contains(local.m_position);
        if (!inside && record.m_page == page) {
          page->PointerLeave(local);
          record.m_page = nullptr;
        } else if (inside && record.m_page != page) {
          if (record.m_page != nullptr) {
            PointerInput old = input;
            record.m_page->ToPackageCoordinates(old);
            record.m_page->PointerLeave(old);
          }
          record.m_page = page;
          page->PointerEnter(local);
        }
      }
      InputData data;
      switch (kind) {
        case Kind::Move: result = page->PointerMove(local, data, notify); break;
        case Kind::Press: result = page->PointerPress(local, data); break;
        case Kind::Release: result = page->PointerRelease(local, data); break;
      }
      if (result) break;
    }
    // Reached when the page did not handle the input or is invisible; a blocking page or one with
    // a focusable element still hides the pages below from it.
    if (entry.m_blocking || page->HasFocusableElement()) break;
  }
  return result;
}

void PageStack::Update(Int32 elapsed) {
  // No time still notifies the active pages, updates their cursors and
  // dispatches the pointers again.
  if (elapsed < 0) return;
  // Each step stays shorter than the shortest frame of any package. With 100 elapsed and shortest
  // frames of 40 and 25, step falls to 39 and then 24, giving steps of 24, 24, 24, 24 and 4.
  // Durations of 1 or less are skipped, as a step of 0 would never end the loop.
  Int32 step = elapsed;
  if (EngineRoot* root = EngineRoot::GetCurrent()) {
    for (Int32 i = 0; i < root->GetPackageCount(); ++i) {
      const Int32 d = root->GetPackage(i)->GetSmallestFrameDuration();
      if (d > 1) step = std::min(step, d - 1);
    }
  }
  // The pages run from a snapshot because their updates may push or pop. Pages that have left the
  // stack are skipped, and pages pushed meanwhile wait for the next Update.
  m_updateList.clear();
  for (const Entry& entry : m_pages) m_updateList.push_back(entry);
  const Int32 first = m_firstActive;
  const Int32 end = static_cast<Int32>(m_updateList.size());
  const auto forEach = [&](auto call) {
    for (Int32 i = first; i < end; ++i) {
      Page* page = m_updateList[static_cast<std::size_t>(i)].m_page;
      if (page->IsOnStack()) call(page);
    }
  };
  Int32 remaining = elapsed;
  Int32 current = step;
  while (remaining > 0) {
    forEach([&](Page* page) { page->Update(static_cast<UInt32>(current), false); });
    remaining -= current;
    current = std::min(remaining, step);
  }
  // All steps of all pages finish before the first notification, which gets the whole elapsed time
  // instead of one step.
  forEach([&](Page* page) { page->NotifyUpdate(static_cast<UInt32>(elapsed)); });
  forEach([&](Page* page) { page->UpdateCursor(static_cast<UInt32>(elapsed)); });
  for (std::size_t i = 0; i < m_lastInputs.size(); ++i) {
    const PointerInput input = m_lastInputs[i].m_input;
    Dispatch(input, Kind::Move, false);
  }
}

void PageStack::Render() {
  if (!velum::Render::IsAvailable() || !DisplayStack::IsAvailable()) return;
  velum::Render& render = velum::Render::S();
  DisplayStack& display = DisplayStack::S();
  render.BeginFrame(1);
  display.Reset();
  // If the page's parent is not a DisplayConfiguration, the size and origin set before stay in
  // force.
  const auto usePackageOf = [&](const Page* page, bool origin) {
    EngineObject* parent = page->GetParent();
    const DisplayConfiguration* config = parent != nullptr ? parent->As<DisplayConfiguration>() : nullptr;
    if (!VELUM_CHECK(config != 0)) return;
    display.SetReferenceSize(static_cast<UInt16>(config->GetWidth()), static_cast<UInt16>(config->GetHeight()));
    display.SetDisplayOrigin(origin ? Point{config->GetOriginX(), config->GetOriginY()} : Point{0, 0});
  };
  // Drawn from the active start upwards, so higher pages come later.
  for (Int32 i = m_firstActive; i < GetPageCount(); ++i) {
    Page* page = m_pages[static_cast<std::size_t>(i)].m_page;
    usePackageOf(page, true);
    render.BeginLayer();
    page->Draw();
    render.EndLayer();
  }
  if (!m_pages.empty()) {
    Page* top = m_pages.back().m_page;
    // Cursor positions are not in package coordinates, so the cursors are drawn with a zero
    // origin.
    usePackageOf(top, false);
    render.BeginLayer();
    for (UInt8 c = 0; c < InputType::MAX_CONTROLLERS; ++c)
      if (BothActive(c)) top->DrawCursor(m_pointers[c].m_position);
    render.EndLayer();
  }
  render.EndFrame();
}

}  // namespace velum
