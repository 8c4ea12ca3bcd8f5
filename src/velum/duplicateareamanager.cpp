/*
 * Walks areas by visitor and gives marked links private copies of what they show. For each
 * registered link, DuplicateAreas builds a cloning process and a recursive visitor; Duplicate
 * begins the copy, fills it from the source, searches the filled copy for further links and
 * recurses, then finishes it. The callback holds the state that nested visitors share: the chain,
 * the copy budget and the stack of copies under construction. Begin and end calls must therefore
 * nest strictly. The manager keeps the finished copies in keyed lists until ReleasePackage deletes
 * them.
 */
#include "velum/duplicateareamanager.h"

#include <cstdio>

#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/cloningvisitor.h"
#include "velum/factory.h"
#include "velum/page.h"
#include "velum/package.h"
#include "velum/pageinstance.h"
#include "velum/util.h"

namespace velum {

// ---------------------------------------------------------------------------
// The chain of areas being copied

bool DuplicationCallback::IsOnChain(const Area* area) const {
  // Both lists are searched because CloneArea retargets links: a link met further down may name
  // the copy instead of the source, and either one closes a cycle. Duplicate checks the depth
  // before entering, so each list holds at most kMaxDepth entries.
  for (const Area* source : m_sources)
    if (source == area) return true;
  for (const Area* copy : m_copies)
    if (copy == area) return true;
  return false;
}

// The two lists grow and shrink together, which lets GetDepth read the sources alone. When only
// counting, source and copy are the same area.
void DuplicationCallback::Enter(const Area* source, const Area* copy) {
  m_sources.push_back(source);
  m_copies.push_back(copy);
}

// Must match an earlier Enter, as nothing here tests for empty lists.
void DuplicationCallback::Leave() {
  m_sources.pop_back();
  m_copies.pop_back();
}

// ---------------------------------------------------------------------------
// Making the copies

AreaCloningProcess::~AreaCloningProcess() {
  // EndArea takes its record off the list, so only records of copies that were begun and not ended
  // are left here. Their areas are not deleted with them.
  for (NewArea* record : m_newAreas) Delete(record);
  m_newAreas.release();
}

// Begins a copy: the area itself, its executer and its parameters. Elements come later, through
// ShareElement and CloneElement, which find the new area in the record pushed last.
Area* AreaCloningProcess::CloneArea(Package* package, Area* area, const AreaLinkList& links) {
  if (!VELUM_CHECK(area != 0)) return nullptr;
  if (!VELUM_CHECK_AS(!links.empty(), "!linksToUpdate->empty()")) return nullptr;
  Area* newArea = Factory::S().CreateArea(area->GetType());
  if (!VELUM_CHECK(newArea != 0)) return nullptr;
  newArea->CopyFrom(*area);
  char name[24];
  // The source's id makes the name: id 57 gives "57_copy". A ten-digit id needs 16 characters with
  // the terminator, so 24 are enough.
  std::snprintf(name, sizeof(name), "%u_copy", static_cast<unsigned>(area->GetId().GetValue()));
  Util::SetName(newArea, package, name);
  for (AreaLink* areaLink : links) {
    if (!VELUM_CHECK(areaLink->GetArea() == area)) continue;
    // The link keeps its package and changes only its area. From here on GetArea answers the copy,
    // which DuplicateAreas relies on when it chooses a key.
    areaLink->SetTargets(areaLink->GetPackage(), newArea);
  }
  CloningVisitor cloner(newArea, area);
  cloner.CloneAreaExecuter();
  cloner.CloneAreaParameters();
  NewArea* record = New<NewArea>();
  if (record == nullptr || !m_newAreas.push_back(record)) {
    Delete(record);
    VELUM_ASSERT_TEXT("no memory for a copy under construction");
    delete newArea;
    return nullptr;
  }
  record->m_package = package;
  record->m_newArea = newArea;
  record->m_sourceArea = area;
  for (AreaLink* areaLink : links) record->m_links.push_back(areaLink);
  return newArea;
}

// Finishes the copy begun last. If A shows B, the calls run CloneArea(A), CloneArea(B), EndArea,
// EndArea, so B's copy is listed before A's.
void AreaCloningProcess::EndArea() {
  if (!VELUM_CHECK_AS(!m_newAreas.empty(), "m_newAreas.rbegin() != m_newAreas.rend()")) return;
  NewArea* record = m_newAreas.back();
  m_newAreas.pop_back();
  // Runs only now because the copy's elements are all in place and the copies nested in it are
  // finished.
  ElementCloningLinkVisitor links(record->m_newArea, record->m_sourceArea);
  links.Run();
  if (record->m_package != nullptr) record->m_package->AddArea(record->m_newArea);
  // The mark tells both visitors that this link already has its copy, so neither makes another one
  // for it alone. The other flags are kept.
  for (AreaLink* areaLink : record->m_links)
    areaLink->SetFlags(static_cast<UInt8>(areaLink->GetFlags() | AreaLink::kDuplicated));
  if (m_copies != nullptr) m_copies->push_back(DuplicatedArea{record->m_package, record->m_newArea});
  Delete(record);
}

// Adds the same element object to the copy, without cloning. Its parent remains another area,
// which is how DeleteCopy recognises it later.
void AreaCloningProcess::ShareElement(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  Area* area = m_newAreas.empty() ? nullptr : m_newAreas.back()->m_newArea;
  if (!VELUM_CHECK(area != 0)) return;
  area->AddElement(element);
}

// The last record is the right one because elements are cloned in the first pass, when no nested
// copy has been begun. An element that yields no clone is simply absent from the copy.
void AreaCloningProcess::CloneElement(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  if (!VELUM_CHECK(!m_newAreas.empty())) return;
  NewArea* record = m_newAreas.back();
  CloningVisitor cloner(record->m_newArea, record->m_sourceArea);
  if (Element* clone = cloner.CloneElement(element)) record->m_newArea->AddElement(clone);
}

void AreaCloningProcess::RefuseLinks(const AreaLinkList& links) {
  // The copy's links that would close the cycle show nothing.
  for (AreaLink* areaLink : links) {
    areaLink->SetTargets(nullptr, nullptr);
    ++m_refused;
  }
}

// ---------------------------------------------------------------------------
// Counting what the copies will need

AreaCloningCountProcess::AreaCloningCountProcess(ObjectCountVisitor* countVisitor) : m_countVisitor(countVisitor) {
  VELUM_CHECK(countVisitor != 0);
}

// Counts the area, then what cloning it adds, and answers the source so that Duplicate carries on
// with both passes. No link is retargeted, so the chain stops cycles by finding the source itself.
Area* AreaCloningCountProcess::CloneArea(Package*, Area* area, const AreaLinkList&) {
  if (!VELUM_CHECK(area != 0) || m_countVisitor == nullptr) return nullptr;
  area->Accept(*static_cast<ConstVisitor*>(m_countVisitor));
  CloningCountVisitor counter(m_countVisitor);
  area->Accept(counter);
  return area;
}

void AreaCloningCountProcess::CloneElement(Element* element) {
  if (!VELUM_CHECK(element != 0) || m_countVisitor == nullptr) return;
  CloningCountVisitor counter(m_countVisitor);
  element->Accept(counter);
}

// Counts the links but leaves their targets alone, since here they belong to the source areas and
// not to copies.
void AreaCloningCountProcess::RefuseLinks(const AreaLinkList& links) { m_refused += static_cast<UInt32>(links.size()); }

// ---------------------------------------------------------------------------
// The recursive visitor

DuplicateRecursiveVisitor::DuplicateRecursiveVisitor(DuplicationCallback* callback) : m_callback(callback) {
  VELUM_CHECK(callback != 0);
}

// Frees the groups, not the areas or links they name. Duplicate calls it before and after its work
// and the destructor once more; a repeated call finds an empty list.
void DuplicateRecursiveVisitor::ClearTargets() {
  for (Target* target : m_targets) Delete(target);
  m_targets.release();
}

// Copies one area for a group of links that will all show the same copy. Links that are refused
// are handed to the callback, and no copy is begun for them.
void DuplicateRecursiveVisitor::Duplicate(Package* package, Area* area, const AreaLinkList& links) {
  if (!VELUM_CHECK(area != 0) || m_callback == nullptr) return;
  // Tested before TakeCopy, so a refused link uses up none of the budget. If A shows B and B shows
  // A, the link to A inside B's copy is refused; with 16 areas on the chain, a 17th level is
  // refused too.
  if (m_callback->IsOnChain(area) || m_callback->GetDepth() >= DuplicationCallback::kMaxDepth) {
    VELUM_ASSERT_TEXT("duplication cycle: an area is shown inside its own copy");
    m_callback->RefuseLinks(links);
    return;
  }
  // The budget belongs to the callback, and DuplicateAreas makes a new one for each registered
  // link, so the 1024 copies apply per link. Links refused here also enter the refused count.
  if (!m_callback->TakeCopy()) {
    VELUM_ASSERT_TEXT("duplication stopped: too many copies");
    m_callback->RefuseLinks(links);
    return;
  }
  ClearTargets();
  Area* copy = m_callback->CloneArea(package, area, links);
  // Nothing was entered or begun, so returning without Leave and EndArea keeps the calls paired.
  if (copy == nullptr) return;
  m_callback->Enter(area, copy);
  m_isInCollectionPass = false;
  // The first pass walks the source and fills the copy with shared or cloned elements.
  area->Accept(*this);
  m_isInCollectionPass = true;
  // The second pass walks the copy, so the links it collects and retargets are those of the clones
  // and the source's own links keep their targets.
  copy->Accept(*this);
  m_isInCollectionPass = false;
  // Unmarked links were grouped by area: two of them showing B get one copy of B between them.
  // Each group gets a fresh visitor, whose focusable setting starts as false. EndArea follows this
  // loop so that the nested records are gone from the stack first.
  for (Target* target : m_targets) {
    if (target->m_links.empty()) continue;
    DuplicateRecursiveVisitor next(m_callback);
    next.Duplicate(target->m_links[0]->GetPackage(), target->m_area, target->m_links);
  }
  ClearTargets();
  m_callback->Leave();
  m_callback->EndArea();
}

void DuplicateRecursiveVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  // A copy made while walking (an element added) is not walked twice.
  const UInt32 count = area->GetElementCount();
  // The live count is tested as well, so the walk also ends in time if the list shrinks.
  for (UInt32 i = 0; i < count && i < area->GetElementCount(); ++i)
    if (Element* element = area->GetElement(static_cast<Int32>(i))) element->Accept(*this);
}
// Kinds of area are walked alike. The cast selects the Area overload; without it the call would
// resolve to this method again and never end.
void DuplicateRecursiveVisitor::Visit(Page* page) { Visit(static_cast<Area*>(page)); }
void DuplicateRecursiveVisitor::Visit(Button* button) { Visit(static_cast<Area*>(button)); }
void DuplicateRecursiveVisitor::Visit(CheckBox* checkBox) { Visit(static_cast<Area*>(checkBox)); }
void DuplicateRecursiveVisitor::Visit(Cursor* cursor) { Visit(static_cast<Area*>(cursor)); }

// The first pass clones or shares the element. The second goes down only into elements flagged for
// cloning, because a shared element's widget also serves the source and its links must stay as
// they are.
void DuplicateRecursiveVisitor::Visit(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  if (element->GetCloneOnDuplication()) {
    if (!m_isInCollectionPass) m_callback->CloneElement(element);
    if (Widget* widget = element->GetWidget()) widget->Accept(*this);
  } else if (!m_isInCollectionPass) {
    m_callback->ShareElement(element);
  }
}

void DuplicateRecursiveVisitor::Visit(Focusable* element) {
  if (!VELUM_CHECK(element != 0)) return;
  // Set before the Element overload reads it, so that the focusable is cloned instead of shared.
  // The second pass sets it on the clone too, which lets the walk go down into its widget. The
  // flag stays on the element afterwards.
  if (m_cloneFocusables) element->SetCloneOnDuplication(true);
  Visit(static_cast<Element*>(element));
}
// These go through the Focusable overload, not straight to Element, so that the flag is set for
// them too.
void DuplicateRecursiveVisitor::Visit(PageFocusable* element) { Visit(static_cast<Focusable*>(element)); }
void DuplicateRecursiveVisitor::Visit(Checkable* element) { Visit(static_cast<Focusable*>(element)); }
void DuplicateRecursiveVisitor::Visit(Radioable* element) { Visit(static_cast<Checkable*>(element)); }

void DuplicateRecursiveVisitor::Visit(AreaInstance* instance) {
  if (!VELUM_CHECK(instance != 0)) return;
  // In the first pass the instance still belongs to the source, so its link is left alone.
  if (m_isInCollectionPass) instance->GetLink()->Accept(*this);
}
void DuplicateRecursiveVisitor::Visit(AutonomousAreaInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateRecursiveVisitor::Visit(ButtonInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateRecursiveVisitor::Visit(CheckBoxInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateRecursiveVisitor::Visit(RadioButtonInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateRecursiveVisitor::Visit(PageInstance* i) { Visit(static_cast<AreaInstance*>(i)); }

void DuplicateRecursiveVisitor::Visit(AreaLink* areaLink) {
  if (!VELUM_CHECK(areaLink != 0)) return;
  VELUM_ASSERT(m_isInCollectionPass);
  Area* area = areaLink->GetArea();
  if (area == nullptr) return;
  const UInt8 flags = areaLink->GetFlags();
  // A link that is unmarked, or marked and already given its copy, joins the group of its area and
  // waits for Duplicate's last loop. A marked link without a copy skips this block and is copied
  // at once.
  if ((flags & AreaLink::kDuplicate) == 0 || (flags & AreaLink::kDuplicated) != 0) {
    for (Target* target : m_targets)
      if (target->m_area == area) {
        target->m_links.push_back(areaLink);
        return;
      }
    Target* target = New<Target>();
    if (!VELUM_CHECK(target != 0)) return;
    target->m_area = area;
    // If either list cannot grow, the group is dropped and the link goes on showing the area it
    // has.
    if (!target->m_links.push_back(areaLink) || !m_targets.push_back(target)) Delete(target);
    return;
  }
  // A visitor of its own is needed because Duplicate clears the targets and changes the pass flag,
  // while this visitor is still in the middle of its walk. The shared callback carries the chain
  // and the budget across.
  DuplicateRecursiveVisitor next(m_callback);
  next.SetCloneFocusables((flags & AreaLink::kCloneFocusables) != 0);
  AreaLinkList one;
  one.push_back(areaLink);
  next.Duplicate(areaLink->GetPackage(), area, one);
}

// ---------------------------------------------------------------------------
// The package walk

DuplicateAreaVisitor::DuplicateAreaVisitor(DuplicateRecursiveVisitor* recursiveVisitor)
    : m_recursiveVisitor(recursiveVisitor) {
  VELUM_CHECK(recursiveVisitor != 0);
}

void DuplicateAreaVisitor::Visit(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  // Finished copies can be added to this package during the walk; fixing the count keeps the loop
  // from growing with them.
  const UInt32 count = package->GetAreaCount();
  for (UInt32 i = 0; i < count; ++i)
    if (Area* area = package->GetArea(i)) area->Accept(*this);
}

void DuplicateAreaVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  for (UInt32 i = 0; i < area->GetElementCount(); ++i)
    if (Element* element = area->GetElement(static_cast<Int32>(i))) element->Accept(*this);
}
void DuplicateAreaVisitor::Visit(Page* page) { Visit(static_cast<Area*>(page)); }
void DuplicateAreaVisitor::Visit(Button* button) { Visit(static_cast<Area*>(button)); }
void DuplicateAreaVisitor::Visit(CheckBox* checkBox) { Visit(static_cast<Area*>(checkBox)); }
void DuplicateAreaVisitor::Visit(Cursor* cursor) { Visit(static_cast<Area*>(cursor)); }

void DuplicateAreaVisitor::Visit(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  if (Widget* widget = element->GetWidget()) widget->Accept(*this);
}
// Focusables get no special treatment in this walk; whether they are cloned is decided by the
// recursive visitor.
void DuplicateAreaVisitor::Visit(Focusable* element) { Visit(static_cast<Element*>(element)); }
void DuplicateAreaVisitor::Visit(PageFocusable* element) { Visit(static_cast<Element*>(element)); }
void DuplicateAreaVisitor::Visit(Checkable* element) { Visit(static_cast<Element*>(element)); }
void DuplicateAreaVisitor::Visit(Radioable* element) { Visit(static_cast<Element*>(element)); }

void DuplicateAreaVisitor::Visit(AreaInstance* instance) {
  if (!VELUM_CHECK(instance != 0)) return;
  instance->GetLink()->Accept(*this);
}
void DuplicateAreaVisitor::Visit(AutonomousAreaInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateAreaVisitor::Visit(ButtonInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateAreaVisitor::Visit(CheckBoxInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateAreaVisitor::Visit(RadioButtonInstance* i) { Visit(static_cast<AreaInstance*>(i)); }
void DuplicateAreaVisitor::Visit(PageInstance* i) { Visit(static_cast<AreaInstance*>(i)); }

// Acts on marked links that have no copy yet. Unmarked links are not followed, so this walk does
// not go down into the areas they show.
void DuplicateAreaVisitor::Visit(AreaLink* areaLink) {
  if (!VELUM_CHECK(areaLink != 0)) return;
  const UInt8 flags = areaLink->GetFlags();
  if ((flags & AreaLink::kDuplicate) == 0 || (flags & AreaLink::kDuplicated) != 0) return;
  if (!VELUM_CHECK(m_recursiveVisitor != 0)) return;
  if (areaLink->GetPackage() == nullptr || areaLink->GetArea() == nullptr) return;
  // The recursive visitor is shared by the whole walk, so the link's own setting holds for this
  // one copy and the earlier value is put back after it.
  const bool keep = m_recursiveVisitor->GetCloneFocusables();
  m_recursiveVisitor->SetCloneFocusables((flags & AreaLink::kCloneFocusables) != 0);
  AreaLinkList one;
  one.push_back(areaLink);
  m_recursiveVisitor->Duplicate(areaLink->GetPackage(), areaLink->GetArea(), one);
  m_recursiveVisitor->SetCloneFocusables(keep);
}

// ---------------------------------------------------------------------------
// The manager

DuplicateAreaManager::~DuplicateAreaManager() {
  VELUM_CHECK(m_duplicatedAreas.empty());
  VELUM_CHECK(m_duplicatedAreasDynamic.empty());
  // What is left was never released: the lists go, the copies stay with their packages.
  for (Copies* copies : m_duplicatedAreas) Delete(copies);
  for (Copies* copies : m_duplicatedAreasDynamic) Delete(copies);
  m_duplicatedAreas.release();
  m_duplicatedAreasDynamic.release();
  m_areasToDuplicate.release();
}

void DuplicateAreaManager::AddAreaToDuplicate(AreaLink* areaLink) {
  if (!VELUM_CHECK(areaLink != 0)) return;
  // The list holds plain pointers, so the link must stay alive until DuplicateAreas or
  // ForgetAreasToDuplicate empties the list.
  m_areasToDuplicate.push_back(areaLink);
}

// Runs the registered links in order, collecting their copies in one list, and then files that
// list under a key. The registrations are used up whatever the outcome.
UInt32 DuplicateAreaManager::DuplicateAreas(Package* package, bool dynamic) {
  Copies* copies = New<Copies>();
  if (!VELUM_CHECK(copies != 0)) {
    m_areasToDuplicate.release();
    return 0;
  }
  UInt32 refused = 0;
  for (AreaLink* currentAreaLink : m_areasToDuplicate) {
    if (!VELUM_CHECK(currentAreaLink != 0)) continue;
    Package* duplicationPackage = currentAreaLink->GetPackage();
    Area* duplicationArea = currentAreaLink->GetArea();
    if (!VELUM_CHECK(duplicationPackage != 0) || !VELUM_CHECK(duplicationArea != 0)) continue;
    AreaCloningProcess process(&copies->m_list);
    DuplicateRecursiveVisitor visitor(&process);
    visitor.SetCloneFocusables((currentAreaLink->GetFlags() & AreaLink::kCloneFocusables) != 0);
    AreaLinkList one;
    one.push_back(currentAreaLink);
    visitor.Duplicate(duplicationPackage, duplicationArea, one);
    refused += process.GetRefusedCount();
  }
  // Cleared only after the whole loop, so that walks for later links still see which registered
  // links have their copies. Links inside the copies are not in this list and keep the mark.
  for (AreaLink* areaLink : m_areasToDuplicate)
    if (areaLink != nullptr)
      areaLink->SetFlags(static_cast<UInt8>(areaLink->GetFlags() & ~AreaLink::kDuplicated));

  Vector<Copies*>* table = &m_duplicatedAreas;
  const void* key = package;
  if (dynamic) {
    const bool single = VELUM_CHECK(m_areasToDuplicate.size() == 1);
    // The link was retargeted during the run, so GetArea answers the copy here, not the original
    // area. A refused link has no area left, and the list then goes under the package.
    Area* area = single && m_areasToDuplicate[0] != nullptr ? m_areasToDuplicate[0]->GetArea() : nullptr;
    if (!single || !VELUM_CHECK(area != 0)) {
      // Nothing to key the copies by: they are listed under the package.
      key = package;
    } else {
      key = area;
      table = &m_duplicatedAreasDynamic;
    }
  }
  copies->m_key = key;
  // A second run for the same key keeps the earlier copies listed too, so
  // that releasing the key deletes them all.
  for (Copies* existing : *table) {
    if (existing->m_key != key) continue;
    for (const DuplicatedArea& copy : copies->m_list) existing->m_list.push_back(copy);
    Delete(copies);
    // Null says the list was merged, so it is not added to the table below. Only the emptied
    // holder was freed; the areas live on in the existing list.
    copies = nullptr;
    break;
  }
  if (copies != nullptr && !table->push_back(copies)) {
    // Without room in the table the copies go at once.
    DeleteCopies(copies);
  }
  m_areasToDuplicate.release();
  return refused;
}

// Searches the lists kept by package, not the dynamic ones keyed by an area. A run that made no
// copies still files its list, so the answer can be an empty list as well as null. The pointer
// holds until the package is released.
const DuplicatedAreaList* DuplicateAreaManager::FindDuplicatedAreas(const Package* package) const {
  for (const Copies* copies : m_duplicatedAreas)
    if (copies->m_key == package) return &copies->m_list;
  return nullptr;
}

void DuplicateAreaManager::DeleteCopies(Copies* copies) {
  // List order deletes nested copies before the copies that show them.
  for (const DuplicatedArea& copy : copies->m_list) DeleteCopy(copy.m_package, copy.m_area);
  Delete(copies);
}

void DuplicateAreaManager::ReleasePackage(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  // Copies that other packages made inside this one go with it (each list
  // keeps the rest).
  for (Vector<Copies*>* table : {&m_duplicatedAreas, &m_duplicatedAreasDynamic}) {
    for (Copies* copies : *table) {
      // The package's own list is skipped here because the next loop deletes it whole, including
      // copies that were placed in other packages.
      if (copies->m_key == package) continue;
      for (std::size_t i = 0; i < copies->m_list.size();) {
        if (copies->m_list[i].m_package == package) {
          DeleteCopy(package, copies->m_list[i].m_area);
          // Erasing moves the next entry into slot i, so i advances only when nothing was removed.
          // With entries 0, 1 and 2, erasing 1 leaves the old 2 to be tested at 1.
          copies->m_list.erase(i);
        } else {
          ++i;
        }
      }
    }
  }
  for (std::size_t i = 0; i < m_duplicatedAreas.size();) {
    if (m_duplicatedAreas[i]->m_key == package) {
      Copies* copies = m_duplicatedAreas[i];
      // Taken out of the table first, so that the table never holds a list that has been freed.
      m_duplicatedAreas.erase(i);
      DeleteCopies(copies);
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i < m_duplicatedAreasDynamic.size();) {
    const Area* area = static_cast<const Area*>(m_duplicatedAreasDynamic[i]->m_key);
    if (VELUM_CHECK(area != 0) && area->GetParent() == package) {
      Copies* copies = m_duplicatedAreasDynamic[i];
      m_duplicatedAreasDynamic.erase(i);
      DeleteCopies(copies);
    } else {
      ++i;
    }
  }
}

void DuplicateAreaManager::DeleteCopy(Package* package, Area* area) {
  if (!VELUM_CHECK(package != 0) || !VELUM_CHECK(area != 0)) return;
  // Shared elements belong to the area they were listed from: they are
  // taken out first so that deleting the copy leaves them alone.
  for (UInt32 i = area->GetElementCount(); i > 0; --i) {
    Element* element = area->GetElement(static_cast<Int32>(i - 1));
    if (element != nullptr && element->GetParent() != area) area->RemoveElement(element);
  }
  package->RemoveArea(area);
  // Comes after RemoveArea, so that the package no longer lists the area when it is freed.
  delete area;
}

}  // namespace velum
