// The dynamics modifier, as far as the collision queries need it: the
// contact reports its step keeps and the wall angle. The motion itself (the
// step, the volumes, the contact solver that fills the reports, loading,
// duplication and the script functions) is not here yet; this class is the
// place-holder the dynamics package grows into, and until then its owner
// (or a test) fills the reports as the solver will.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "world/mdf_modifier.h"

class OBJ;

// Report flags.
constexpr u32 DYN_kReportWall = 0x1;
constexpr u32 DYN_kReportGround = 0x2;

// A contact the step resolved: the fields in the order of the full record,
// those the queries read.
struct DYN_tt_Report {
  MDF* po_Hit = nullptr;             // the collision map hit
  MTH_tt_Vector3 st_ContactPoint{};  // world contact point
  u32 u32_Triangle = 0xFFFFFFFF;     // triangle index within the element; -1 for the capsule
  u32 u32_Element = 0xFFFFFFFF;      // element of the hit triangle in the map's mesh; -1 for the capsule
  u32 u32_Flags = 0;                 // DYN_kReportWall, DYN_kReportGround, ...
  u32 u32_Selected = 0;              // 1 once the step chose this report
  i32 i32_NextSelected = -1;         // index of the next older selected report; -1 at the end
};

// Dynamics: applied and told when its object moves. Scripts that move an
// object through its dynamics set its speed.
class DYN : public MDF_StandIn<21, 0x50> {
 public:
  // The object's dynamics: its first modifier of this type, or null.
  static DYN* po_Find(const OBJ* object);

  // Appends a copy of the report and returns the stored copy (valid until
  // the next report is added or the reports are dropped).
  DYN_tt_Report* pt_AddReport(const DYN_tt_Report& report);
  // Marks report `index` chosen: it goes to the head of the selected list
  // and its wall or ground flag into the report flags. An index outside the
  // array or a report already chosen changes nothing.
  void SelectReport(i32 index);
  // The n-th selected report (from 0, newest first) whose flags share a bit
  // with mask; null when there is no report array or there are fewer.
  DYN_tt_Report* pt_FindReport(u32 n, u32 mask);
  // Drops every report and empties the selected list.
  void ClearReports();

  MTH_tt_Vector3 mst_Speed{};
  // A surface whose normal makes an absolute cosine below this with the up
  // direction is a wall, else ground.
  f32 mf32_WallCosAngle = 0.5f;

  // The reports of the current step in creation order (empty: no array).
  std::vector<DYN_tt_Report> mo_Reports;
  u32 mu32_ReportFlags = 0;    // bit 0 a wall, bit 1 a ground contact was chosen
  i32 mi32_SelectedTail = -1;  // oldest selected report
  i32 mi32_SelectedHead = -1;  // newest selected report; -1 when none
  i32 mi32_SelectedCount = 0;
};
