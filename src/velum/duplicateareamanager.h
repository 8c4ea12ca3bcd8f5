// Area duplication. An area link marked for duplication shows a copy of
// its target of its own instead of the shared area, so that the copy can
// play, be selected and change by itself. Duplication is deep: a cloned
// element that shows a further area through a link makes that area be
// copied too. The manager collects a package's marked links while it is
// read, makes the copies once it is read (listing them under the package)
// and deletes them when the package goes. The two visitors drive the walk;
// a duplication callback either makes the copies (`AreaCloningProcess`) or
// only counts what they will need (`AreaCloningCountProcess`).
//
// A chain of the areas being copied guards the walk: a link whose target
// is already on the chain (areas showing each other) or that would go
// deeper than `kMaxDepth` is not copied; the copy's link is cleared and the
// cycle counted, so a load ends whatever the package holds. One run makes
// at most `kMaxCopies` copies (marked links inside copies could otherwise
// double the copies at every level).
#pragma once

#include "velum/singleton.h"
#include "velum/vector.h"
#include "velum/visitor.h"

namespace velum {

class ObjectCountVisitor;

// A copy and the package it was added to.
struct DuplicatedArea {
  Package* m_package = nullptr;
  Area* m_area = nullptr;
};
// Copies in the order they were finished (a copy's sub-copies first).
using DuplicatedAreaList = Vector<DuplicatedArea>;
// The links one copy is made for.
using AreaLinkList = Vector<AreaLink*>;

class DuplicationCallback {
 public:
  static constexpr UInt32 kMaxDepth = 16;
  static constexpr UInt32 kMaxCopies = 1024;
  virtual ~DuplicationCallback() = default;
  // Makes the copy of the area for the links; the copy (null: none made).
  virtual Area* CloneArea(Package* package, Area* area, const AreaLinkList& links) = 0;
  // The copy begun by the last CloneArea is finished.
  virtual void EndArea() = 0;
  virtual void ShareElement(Element* element) = 0;
  virtual void CloneElement(Element* element) = 0;
  // The links would close a cycle (or go too deep): they are not copied.
  virtual void RefuseLinks(const AreaLinkList& links) = 0;

  // The chain of areas being copied (sources and their copies).
  bool IsOnChain(const Area* area) const;
  UInt32 GetDepth() const { return static_cast<UInt32>(m_sources.size()); }
  void Enter(const Area* source, const Area* copy);
  void Leave();
  // One more copy begun; false once the run has made kMaxCopies.
  bool TakeCopy() { return m_copiesBegun < kMaxCopies ? (++m_copiesBegun, true) : false; }
  // Links refused for a cycle or the depth cap.
  UInt32 GetRefusedCount() const { return m_refused; }

 protected:
  UInt32 m_refused = 0;

 private:
  UInt32 m_copiesBegun = 0;
  Vector<const Area*> m_sources;
  Vector<const Area*> m_copies;
};

class AreaCloningProcess : public DuplicationCallback {
 public:
  explicit AreaCloningProcess(DuplicatedAreaList* copies) : m_copies(copies) {}
  ~AreaCloningProcess() override;
  Area* CloneArea(Package* package, Area* area, const AreaLinkList& links) override;
  void EndArea() override;
  void ShareElement(Element* element) override;
  void CloneElement(Element* element) override;
  void RefuseLinks(const AreaLinkList& links) override;

 private:
  struct NewArea {
    Package* m_package = nullptr;
    Area* m_newArea = nullptr;
    Area* m_sourceArea = nullptr;
    AreaLinkList m_links;
  };
  Vector<NewArea*> m_newAreas;
  DuplicatedAreaList* m_copies;
};

class AreaCloningCountProcess : public DuplicationCallback {
 public:
  explicit AreaCloningCountProcess(ObjectCountVisitor* countVisitor);
  // The source area itself: the second pass walks it for further copies.
  Area* CloneArea(Package* package, Area* area, const AreaLinkList& links) override;
  void EndArea() override {}
  void ShareElement(Element*) override {}
  void CloneElement(Element* element) override;
  void RefuseLinks(const AreaLinkList& links) override;

 private:
  ObjectCountVisitor* m_countVisitor;
};

class DuplicateRecursiveVisitor : public Visitor {
 public:
  explicit DuplicateRecursiveVisitor(DuplicationCallback* callback);
  ~DuplicateRecursiveVisitor() override { ClearTargets(); }
  using Visitor::Visit;
  void Visit(Area* area) override;
  void Visit(Page* page) override;
  void Visit(Button* button) override;
  void Visit(CheckBox* checkBox) override;
  void Visit(Cursor* cursor) override;
  void Visit(Element* element) override;
  void Visit(Focusable* element) override;
  void Visit(PageFocusable* element) override;
  void Visit(Checkable* element) override;
  void Visit(Radioable* element) override;
  void Visit(AreaInstance* instance) override;
  void Visit(AutonomousAreaInstance* instance) override;
  void Visit(ButtonInstance* instance) override;
  void Visit(CheckBoxInstance* instance) override;
  void Visit(RadioButtonInstance* instance) override;
  void Visit(PageInstance* instance) override;
  void Visit(AreaLink* areaLink) override;

  void Duplicate(Package* package, Area* area, const AreaLinkList& links);
  void SetCloneFocusables(bool clone) { m_cloneFocusables = clone; }
  bool GetCloneFocusables() const { return m_cloneFocusables; }

 private:
  struct Target {
    Area* m_area = nullptr;
    AreaLinkList m_links;
  };
  void ClearTargets();
  Vector<Target*> m_targets;
  DuplicationCallback* m_callback;
  bool m_isInCollectionPass = false;
  bool m_cloneFocusables = false;
};

class DuplicateAreaVisitor : public Visitor {
 public:
  explicit DuplicateAreaVisitor(DuplicateRecursiveVisitor* recursiveVisitor);
  using Visitor::Visit;
  void Visit(Package* package) override;
  void Visit(Area* area) override;
  void Visit(Page* page) override;
  void Visit(Button* button) override;
  void Visit(CheckBox* checkBox) override;
  void Visit(Cursor* cursor) override;
  void Visit(Element* element) override;
  void Visit(Focusable* element) override;
  void Visit(PageFocusable* element) override;
  void Visit(Checkable* element) override;
  void Visit(Radioable* element) override;
  void Visit(AreaInstance* instance) override;
  void Visit(AutonomousAreaInstance* instance) override;
  void Visit(ButtonInstance* instance) override;
  void Visit(CheckBoxInstance* instance) override;
  void Visit(RadioButtonInstance* instance) override;
  void Visit(PageInstance* instance) override;
  void Visit(AreaLink* areaLink) override;

 private:
  DuplicateRecursiveVisitor* m_recursiveVisitor;
};

class DuplicateAreaManager : public Singleton<DuplicateAreaManager> {
 public:
  DuplicateAreaManager() = default;
  ~DuplicateAreaManager() override;

  void AddAreaToDuplicate(AreaLink* areaLink);
  // Copies what the registered links name and lists the copies under the
  // package (dynamic: under the top copy). Answers the links refused for
  // a cycle or the depth cap.
  UInt32 DuplicateAreas(Package* package, bool dynamic);
  // Forgets the registered links without copying (a package that failed).
  void ForgetAreasToDuplicate() { m_areasToDuplicate.release(); }
  // Deletes the package's copies and the dynamic lists of its areas.
  void ReleasePackage(Package* package);
  // Takes the copy's shared elements back out, removes it from the package
  // and deletes it (with its cloned elements).
  static void DeleteCopy(Package* package, Area* area);

  UInt32 GetAreasToDuplicateCount() const { return static_cast<UInt32>(m_areasToDuplicate.size()); }
  // The package's copies (null when none were listed).
  const DuplicatedAreaList* FindDuplicatedAreas(const Package* package) const;

 private:
  // A list of copies under its key (a package, or the top copy of a
  // dynamic duplication).
  struct Copies {
    const void* m_key = nullptr;
    DuplicatedAreaList m_list;
  };
  static void DeleteCopies(Copies* copies);

  AreaLinkList m_areasToDuplicate;
  Vector<Copies*> m_duplicatedAreas;
  Vector<Copies*> m_duplicatedAreasDynamic;
};

}  // namespace velum
