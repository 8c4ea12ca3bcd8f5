// The dynamics' contact reports.

#include "modifiers/collision/dyn_modifier.h"

#include "world/obj_object.h"

DYN* DYN::po_Find(const OBJ* object) {
  if (object == nullptr) return nullptr;
  return dynamic_cast<DYN*>(object->po_ModifierGetByType(kEngineType, 0));
}

DYN_tt_Report* DYN::pt_AddReport(const DYN_tt_Report& report) {
  mo_Reports.push_back(report);
  return &mo_Reports.back();
}

void DYN::SelectReport(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= mo_Reports.size()) return;
  DYN_tt_Report& report = mo_Reports[static_cast<size_t>(index)];
  if (report.u32_Selected != 0) return;
  report.u32_Selected = 1;
  report.i32_NextSelected = mi32_SelectedHead;
  mi32_SelectedHead = index;
  if (mi32_SelectedTail < 0) mi32_SelectedTail = index;
  ++mi32_SelectedCount;
  mu32_ReportFlags |= report.u32_Flags & (DYN_kReportWall | DYN_kReportGround);
}

DYN_tt_Report* DYN::pt_FindReport(u32 n, u32 mask) {
  // The list is walked at most once around: a link out of the array, or a
  // walk longer than the array, ends it.
  size_t steps = 0;
  for (i32 i = mi32_SelectedHead; i >= 0 && static_cast<size_t>(i) < mo_Reports.size() && steps < mo_Reports.size();
       ++steps) {
    DYN_tt_Report& report = mo_Reports[static_cast<size_t>(i)];
    if ((report.u32_Flags & mask) != 0) {
      if (n == 0) return &report;
      --n;
    }
    i = report.i32_NextSelected;
  }
  return nullptr;
}

void DYN::ClearReports() {
  mo_Reports.clear();
  mu32_ReportFlags = 0;
  mi32_SelectedTail = mi32_SelectedHead = -1;
  mi32_SelectedCount = 0;
}
