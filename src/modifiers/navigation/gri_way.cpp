// Way finding over grid cells: clearance, the A* search over a window with
// its shared open and closed lists (no allocation during a search), the
// search across two grids through level links, way shortening, destination,
// position correction, the surround test and capacity groups.

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "math/math_matrix44.h"
#include "modifiers/navigation/gri_grid.h"
#include "world/obj_object.h"

namespace {

// Window coordinates of a cell in 16 bits. The cost, the parent and the state live in the cell's
// search record, not here.
struct GriListCell {
  i16 x, y;
};

// Slot i here and slot i of gaf32_GriOpenCost describe the same cell, and that cell's record holds
// i in u16_OpenIndex. The three must change together.
GriListCell gast_GriOpen[GRI_kMaxOpen];
// The open cells' costs beside them: the cheapest is found by scanning this
// array rather than each cell's search record (bench/grid_way_bench: 0.19 ->
// 0.48 of the peer's rate on short ways).
f32 gaf32_GriOpenCost[GRI_kMaxOpen];
// The counts are not cleared after a search, so they can be read afterwards. A call that returns
// before the search begins leaves the previous figures.
u32 gu32_GriOpenCount = 0;
GriListCell gast_GriClosed[GRI_kMaxClosed];
u32 gu32_GriClosedCount = 0;

// Search neighbour order; the diagonals (4 to 7) pass between two side cells.
constexpr i32 kGriSearchOrder[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// Indexed by the search direction less 4: direction 5, (1, -1), takes row 1 and so passes between
// (0, -1) and (1, 0).
constexpr i32 kGriDiagonalSides[4][2][2] = {
    {{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}};
constexpr i32 kGriRingOrder[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
constexpr i32 kGriFreeOrder[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
// Serves both as half the diagonal of a cell of side 1 and as the cosine of 45 degrees.
constexpr f32 kGriHalfRoot2 = 0.70710677f;
constexpr u32 kGriMaxLinks = 10;

i32 i32_GriAbs(i32 v) { return v < 0 ? -v : v; }

// (x, y) scaled to unit length; zero stays zero.
void GriUnit(f32* x, f32* y) {
  const f32 d = std::sqrt(*x * *x + *y * *y);
  // Without this return a zero vector would be divided by zero and put NaN into the costs.
  if (d <= 0.0f) return;
  *x /= d;
  *y /= d;
}

}  // namespace

namespace {

// The first open cell of the lowest cost (0 when none is below the largest
// float). Four lanes find the lowest cost, then its first place: the scan is
// the search's main cost (bench/grid_way_bench: a short way takes about 15%
// less time than with a scalar scan of the same array).
u32 u32_GriCheapestOpen(u32 count) {
  const f32* cost = gaf32_GriOpenCost;
  __m128 low = _mm_set1_ps(3.40282e38f);
  u32 i = 0;
  // Whole groups of four only; up to three costs are left over for the scalar loop, which goes on
  // from the same i.
  for (; i + 4 <= count; i += 4) low = _mm_min_ps(low, _mm_loadu_ps(cost + i));
  // Two shuffles fold the four lanes into one: the first compares neighbours within each half, the
  // second compares the halves, after which lane 0 holds the lowest.
  low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
  low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
  f32 lowest = _mm_cvtss_f32(low);
  for (; i < count; ++i) lowest = cost[i] < lowest ? cost[i] : lowest;
  // Written as a negation so that a NaN also ends here. Slot 0 is a valid answer because the
  // search calls this with at least one open cell.
  if (!(lowest < 3.40282e38f)) return 0;
  const __m128 want = _mm_set1_ps(lowest);
  for (i = 0; i + 4 <= count; i += 4) {
    const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(cost + i), want));
    // The lowest set bit is the first matching lane: at i = 8 a mask of 0110 gives slot 9. Equal
    // costs therefore go to the lower slot.
    if (hit != 0) return i + static_cast<u32>(__builtin_ctz(static_cast<unsigned>(hit)));
  }
  for (; i < count; ++i)
    if (cost[i] == lowest) return i;
  return 0;
}

}  // namespace

u32 GRI_u32_LastSearchClosed() { return gu32_GriClosedCount; }
u32 GRI_u32_LastSearchOpen() { return gu32_GriOpenCount; }

u32 GRI::b_IsClear(f32 radius, i32 x, i32 y) {
  const f32 h = 0.5f * mf32_CellSize;
  // A body no wider than a cell needs just the cell itself. Wider bodies go through the
  // neighbourhood scan below.
  if (!(radius > h)) return b_Blocked(x, y) == 0 ? 1 : 0;
  // How many cells to look out on each side. With cells of 1 and a radius of 1.6, (1.6 - 0.5) / 1
  // truncates to 1, plus 1 gives 2. The loops are clamped to the grid, so places beyond its edge
  // do not block.
  const i32 n = GRI_i32_Trunc((radius - h) / mf32_CellSize) + 1;
  for (i32 j = std::max(0, y - n); j <= y + n && j < i32_Rows(); ++j)
    for (i32 i = std::max(0, x - n); i <= x + n && i < i32_RowCells(); ++i) {
      const f32 di = static_cast<f32>(i - x), dj = static_cast<f32>(j - y);
      // The distance between centres less half a cell diagonal, which is the least distance at
      // which the blocked cell's corner could lie. With cells of 1 and a radius of 1.6, cell (2,
      // 0) gives 1.29 and counts, while (2, 2) gives 2.12 and does not.
      const f32 d = std::sqrt(di * di + dj * dj) * mf32_CellSize - kGriHalfRoot2 * mf32_CellSize;
      if (d <= radius && b_Blocked(i, j) != 0) return 0;
    }
  return 1;
}

u32 GRI::u32_SearchIn(OBJ* object, const MTH_tt_Vector3* from, const MTH_tt_Vector3* to, MTH_tt_Vector3* way,
                      u32 biasOff, f32 maxDistance, u32 reach, u32 maxPoints, f32 radius) {
  i32 sx, sy;
  // A start outside the window gives no way. The result is the number of points written, so 0 is
  // the failure value throughout.
  if (b_GetWindowCell(from, &sx, &sy) == 0) return 0;
  MTH_tt_Vector3 sight{0, 0, 0};
  // With no object the sight stays zero, and the sight part of the bias then adds the same 20 to
  // each cell and favours none.
  if (object != nullptr) sight = MTH_Matrix44Row(object->pt_GetRotation(1), 1);
  MTH_tt_Vector3 target = *to;
  const f32 vx = to->x - from->x, vy = to->y - from->y, vz = to->z - from->z;
  const f32 distance = std::sqrt(vx * vx + vy * vy + vz * vz);
  // A far target is pulled back along the straight line to maxDistance: 50 away with a limit of 20
  // gives k = 0.4. The way then leads towards the target, not to it.
  if (distance > maxDistance) {
    const f32 k = maxDistance / distance;
    target = {from->x + vx * k, from->y + vy * k, from->z + vz * k};
  }
  i32 tx, ty;
  b_GetWindowCell(&target, &tx, &ty);
  // Start and target share a cell: the way is that cell's centre, with no search run.
  if (tx == sx && ty == sy) {
    if (maxPoints == 0) return 0;
    way[0] = st_CellCentre(sx, sy);
    return 1;
  }
  const f32 h = 0.5f * mf32_CellSize;
  const bool wide = radius > h;
  // Wide bodies need clearance around the target, narrow ones just an unblocked cell. The same
  // test is repeated once the target has been moved.
  auto blockedTarget = [&](i32 x, i32 y) { return wide ? b_IsClear(radius, x, y) == 0 : b_Blocked(x, y) != 0; };
  if (blockedTarget(tx, ty)) {
    if (!wide) {
      i32 bx = tx, by = ty;
      // The narrow case takes the first unblocked neighbour in search order. If none is free, the
      // last neighbour inside the window remains and the repeated test rejects it.
      for (const auto& o : kGriSearchOrder) {
        if (b_InWindow(tx + o[0], ty + o[1]) == 0) continue;
        bx = tx + o[0];
        by = ty + o[1];
        if (b_Blocked(bx, by) == 0) break;
      }
      tx = bx;
      ty = by;
    } else {
      const i32 k = GRI_i32_Trunc((radius - h) / mf32_CellSize) + 1, m = 2 * k + 1;
      // Squared distance from the start in cells, in 64 bits so that large differences cannot
      // overflow.
      auto d2 = [&](i32 x, i32 y) { return static_cast<i64>(x - sx) * (x - sx) + static_cast<i64>(y - sy) * (y - sy); };
      i64 best = d2(tx, ty);
      bool taken = false;
      i32 bx = tx, by = ty;
      // Two columns, then two rows, each scanned to its first clear cell.
      const i32 lines[4][3] = {{tx - m, 0, 1}, {tx + m, 0, 1}, {ty + m, 1, 0}, {ty - m, 1, 0}};
      for (u32 l = 0; l < 4; ++l) {
        const bool row = lines[l][1] != 0;
        const i32 fixed = lines[l][0], mid = row ? tx : ty;
        for (i32 v = mid - k; v <= mid + k; ++v) {
          const i32 x = row ? v : fixed, y = row ? fixed : v;
          // Cells outside the window or without clearance are passed over; the first one that
          // passes settles this line, whether it is taken or not.
          if (b_InWindow(x, y) == 0 || b_IsClear(radius, x, y) == 0) continue;
          const i64 d = d2(x, y);
          if (l == 0) {
            if (d < best) best = d;
          } else if (taken && d >= best) {
            break;
          }
          taken = true;
          bx = x;
          by = y;
          break;
        }
      }
      tx = bx;
      ty = by;
    }
    // No usable replacement was found, or the replacement is the start cell itself: both end with
    // no way.
    if (blockedTarget(tx, ty)) return 0;
    if (tx == sx && ty == sy) return 0;
  }

  // The search.
  gu32_GriOpenCount = 0;
  gu32_GriClosedCount = 0;
  // The parent of -1 marks the end of the path; the walks back from the target stop on it.
  GRI_tt_SearchCell* start = pt_GetSearchCell(sx, sy);
  *start = {0.0f, -1, -1, GRI_kSearchOpen, 0};
  gaf32_GriOpenCost[gu32_GriOpenCount] = 0.0f;
  gast_GriOpen[gu32_GriOpenCount++] = {static_cast<i16>(sx), static_cast<i16>(sy)};
  f32 dirX = static_cast<f32>(tx - sx), dirY = static_cast<f32>(ty - sy);
  GriUnit(&dirX, &dirY);
  // Only the low byte of biasOff is looked at, so 1 turns the bias off and 256 leaves it on.
  const bool bias = (biasOff & 0xFF) == 0;
  bool found = false;
  bool full = false;
  while (gu32_GriOpenCount != 0 && !full) {
    const u32 pick = u32_GriCheapestOpen(gu32_GriOpenCount);
    // Tested before the picked cell leaves the open list, so that the clean-up after the loop
    // still finds it there.
    if (gu32_GriClosedCount == GRI_kMaxClosed) break;
    const GriListCell cur = gast_GriOpen[pick];
    GRI_tt_SearchCell* curRecord = pt_GetSearchCell(cur.x, cur.y);
    curRecord->u8_State = GRI_kSearchClosed;
    gast_GriClosed[gu32_GriClosedCount++] = cur;
    // Removal without shifting: the last open cell fills the gap. With 5 open and pick 1, slot 4
    // moves to slot 1 and its record must learn the new index, or a later cost change would be
    // written to the wrong slot.
    if (pick != --gu32_GriOpenCount) {
      gast_GriOpen[pick] = gast_GriOpen[gu32_GriOpenCount];
      gaf32_GriOpenCost[pick] = gaf32_GriOpenCost[gu32_GriOpenCount];
      pt_GetSearchCell(gast_GriOpen[pick].x, gast_GriOpen[pick].y)->u16_OpenIndex = static_cast<u16>(pick);
    }
    if (cur.x == tx && cur.y == ty) {
      found = true;
      break;
    }
    // Blocked neighbours are refused below, so this can hold for the start cell alone. It lets a
    // body standing on a blocked cell walk off it, at 3 a step instead of 2.
    const bool curBlocked = b_Blocked(cur.x, cur.y) != 0;
    for (u32 k = 0; k < 8; ++k) {
      const i32 nx = cur.x + kGriSearchOrder[k][0], ny = cur.y + kGriSearchOrder[k][1];
      if (b_InWindow(nx, ny) == 0) continue;
      // Keeps the search within a square of reach cells around the start, whatever the size of the
      // window.
      if (static_cast<u32>(i32_GriAbs(nx - sx)) > reach || static_cast<u32>(i32_GriAbs(ny - sy)) > reach) continue;
      if (k >= 4) {
        const auto& sides = kGriDiagonalSides[k - 4];
        // A diagonal step needs both side cells unblocked, otherwise the way would cut across the
        // corner of a blocked cell.
        if (b_Blocked(cur.x + sides[0][0], cur.y + sides[0][1]) != 0 ||
            b_Blocked(cur.x + sides[1][0], cur.y + sides[1][1]) != 0)
          continue;
      }
      if (b_Blocked(nx, ny) != 0 || b_IsClear(radius, nx, ny) == 0) continue;
      GRI_tt_SearchCell* n = pt_GetSearchCell(nx, ny);
      // A closed cell is final here; it is not reopened even if a cheaper route to it turns up.
      if (n->u8_State == GRI_kSearchClosed) continue;
      f32 estimate = static_cast<f32>(i32_GriAbs(nx - tx) + i32_GriAbs(ny - ty));
      if (bias && (nx != sx || ny != sy)) {
        f32 ux = static_cast<f32>(nx - sx), uy = static_cast<f32>(ny - sy);
        GriUnit(&ux, &uy);
        // Both terms are zero for a cell straight ahead. A cell at right angles to a level sight
        // and to the target direction gets 20 + 30 = 50, one directly behind 40 + 60 = 100.
        estimate += 20.0f * std::fabs(1.0f - (ux * sight.x + uy * sight.y)) +
                    30.0f * std::fabs(1.0f - (ux * dirX + uy * dirY));
      }
      // The parent's whole cost is carried on, its estimate included. With no bias and a target 3
      // cells to the east, the cells on the way cost 0 + 2 + 2 = 4, then 4 + 2 + 1 = 7, then 7 + 2
      // + 0 = 9. A diagonal step costs as much as a straight one.
      const f32 cost = curRecord->f32_Cost + (curBlocked ? 3.0f : 2.0f) + estimate;
      if (n->u8_State == GRI_kSearchOpen) {
        // A cheaper route to a cell already open: the record gets the new parent and keeps its
        // slot, and the cost beside the list must follow because the scan reads that array.
        if (n->f32_Cost > cost) {
          *n = {cost, cur.x, cur.y, GRI_kSearchOpen, n->u16_OpenIndex};
          gaf32_GriOpenCost[n->u16_OpenIndex] = cost;
        }
        continue;
      }
      if (gu32_GriOpenCount == GRI_kMaxOpen) {
        // A full open list ends the whole search, and the call then reports no way.
        full = true;
        break;
      }
      *n = {cost, cur.x, cur.y, GRI_kSearchOpen, static_cast<u16>(gu32_GriOpenCount)};
      gaf32_GriOpenCost[gu32_GriOpenCount] = cost;
      gast_GriOpen[gu32_GriOpenCount++] = {static_cast<i16>(nx), static_cast<i16>(ny)};
    }
  }
  // The next search expects clean states, so both lists are walked to reset them. Costs and
  // parents are left alone because the path is read from them below.
  for (u32 i = 0; i < gu32_GriOpenCount; ++i) pt_GetSearchCell(gast_GriOpen[i].x, gast_GriOpen[i].y)->u8_State = 0;
  for (u32 i = 0; i < gu32_GriClosedCount; ++i)
    pt_GetSearchCell(gast_GriClosed[i].x, gast_GriClosed[i].y)->u8_State = 0;
  if (!found) return 0;

  // The path from T back to S: its first maxPoints cells, T side skipped.
  u32 count = 0;
  // Counts the cells of the path, start included. The limit by the closed count keeps a broken
  // parent chain from looping for ever.
  for (i32 x = tx, y = ty; x >= 0 && count <= gu32_GriClosedCount; ++count) {
    const GRI_tt_SearchCell* c = pt_GetSearchCell(x, y);
    x = c->i16_ParentX;
    y = c->i16_ParentY;
  }
  u32 written = 0;
  // The cells nearest the start are the ones kept: a path of 12 cells with room for 8 skips the 4
  // at the target. The points run from the target side to the start, so the start cell comes last.
  u32 skip = count > maxPoints ? count - maxPoints : 0;
  for (i32 x = tx, y = ty; x >= 0 && written < maxPoints;) {
    if (skip != 0)
      --skip;
    else
      way[written++] = st_CellCentre(x, y);
    const GRI_tt_SearchCell* c = pt_GetSearchCell(x, y);
    x = c->i16_ParentX;
    y = c->i16_ParentY;
  }
  return written;
}

u32 GRI::u32_ShortWay(OBJ* object, GRI* start, GRI* target, const MTH_tt_Vector3* from, const MTH_tt_Vector3* to,
                      MTH_tt_Vector3* way, u32 biasOff, u32 ignored, f32 maxDistance, u32 reach, u32 maxPoints,
                      f32 radius, u32 mode) {
  if (start == nullptr || target == nullptr || way == nullptr) return 0;
  i32 x, y;
  if (start->b_GetWindowCell(from, &x, &y) == 0) return 0;
  // Runs again in the nested calls made by u32_ShortWayLevels, so each part of a two-grid way is
  // searched with the filters its mode asks for.
  GRI_DefaultFilters();
  if (mode == 0) GRI_u8_AddCapacityFilter(4);
  if (mode == 4) GRI_RemoveCapacityFilter(4);
  GRI* other = nullptr;
  if (start != target) {
    if ((mode & 4) != 0) {
      const u32 r = u32_ShortWayLevels(object, start, target, from, to, way, biasOff, ignored, maxDistance, reach,
                                       maxPoints, radius, mode);
      // 0xFFFFFFFF means that no pair of links gave a way. Both grids are then searched on their
      // own, start first and target as the other candidate.
      if (r != 0xFFFFFFFF) return r;
      other = target;
      target = start;
    } else if (std::fabs(start->st_Origin().z - target->st_Origin().z) < 0.5f) {
      // Grids less than 0.5 apart in height: one grid must hold both ends, so the start grid is
      // tried with the end point and then the target grid with the starting point.
      if (start->b_GetWindowCell(to, &x, &y) != 0)
        target = start;
      else if (target->b_GetWindowCell(from, &x, &y) != 0)
        start = target;
      else
        return 0;
    } else {
      // The two grids share no height: their cells cannot be compared.
      return 0;
    }
  }
  u32 r = start->u32_SearchIn(object, from, to, way, biasOff, maxDistance, reach, maxPoints, radius);
  if (other != nullptr) {
    const u32 again = other->u32_SearchIn(object, from, to, way, biasOff, maxDistance, reach, maxPoints, radius);
    if (again > r) return again;
    // The search in the other grid wrote over the way, so the start grid's result has to be
    // produced again unless the other one was longer.
    r = start->u32_SearchIn(object, from, to, way, biasOff, maxDistance, reach, maxPoints, radius);
  }
  return r;
}

u32 GRI::u32_ShortWayLevels(OBJ* object, GRI* start, GRI* target, const MTH_tt_Vector3* from,
                            const MTH_tt_Vector3* to, MTH_tt_Vector3* way, u32 biasOff, u32 ignored, f32 maxDistance,
                            u32 reach, u32 maxPoints, f32 radius, u32 mode) {
  GRI* const grids[2] = {start, target};
  // The higher grid is searched for cells marked 4 and the lower for cells marked 2. At equal
  // heights the target counts as the lower.
  const bool targetLower = target->st_Origin().z <= start->st_Origin().z;
  const u8 marks[2] = {static_cast<u8>(targetLower ? 4 : 2), static_cast<u8>(targetLower ? 2 : 4)};
  GriListCell links[2][kGriMaxLinks];
  u32 linkCount[2] = {0, 0};
  for (u32 g = 0; g < 2; ++g)
    for (i32 y = 0; y < grids[g]->i32_Rows() && linkCount[g] < kGriMaxLinks; ++y)
      for (i32 x = 0; x < grids[g]->i32_RowCells() && linkCount[g] < kGriMaxLinks; ++x) {
        const u8 v = *grids[g]->pu8_GetCell(x, y);
        // The whole mark field must match, on a static cell. Row by row from the first, at most
        // ten cells are kept in each grid.
        if ((v & GRI_kCellStatic) != 0 && (v & GRI_kCellMark) == marks[g])
          links[g][linkCount[g]++] = {static_cast<i16>(x), static_cast<i16>(y)};
      }
  struct Pair {
    MTH_tt_Vector3 a, b;
    i32 ax, ay, bx, by;
  } pairs[kGriMaxLinks];
  u32 pairCount = 0;
  for (u32 i = 0; i < linkCount[0]; ++i)
    for (u32 j = 0; j < linkCount[1] && pairCount < kGriMaxLinks; ++j) {
      const MTH_tt_Vector3 a = start->st_CellCentre(links[0][i].x, links[0][i].y);
      const MTH_tt_Vector3 b = target->st_CellCentre(links[1][j].x, links[1][j].y);
      const f32 dx = a.x - b.x, dy = a.y - b.y;
      // Two link cells pair up when their centres lie less than 3 apart seen from above: offsets
      // of 2 and 2 give 8 and pass, 3 and 0 give 9 and do not. Height is left out, since the grids
      // lie at different levels.
      if (dx * dx + dy * dy < 9.0f) pairs[pairCount++] = {a, b, links[0][i].x, links[0][i].y, links[1][j].x, links[1][j].y};
    }
  i32 fromX, fromY, toX, toY;
  start->b_GetWindowCell(from, &fromX, &fromY);
  target->b_GetWindowCell(to, &toX, &toY);
  // Writes both parts of a pair into the way; false when the pair is dropped.
  auto run = [&](const Pair& p, u32* total) {
    // The part in the target grid goes first because ways are stored from the target back. The
    // nested call gets the same grid twice and so cannot come back into this method.
    const u32 r1 =
        u32_ShortWay(object, target, target, &p.b, to, way, biasOff, ignored, maxDistance, reach, maxPoints, radius, mode);
    if (r1 == 0 && !(p.bx == toX && p.by == toY)) return false;
    // Each point of the first part takes 1 off the distance, the reach and the room in the way:
    // with a limit of 40 and 12 points written, 28 is left for the second part.
    const f32 distance = std::max(0.0f, maxDistance - static_cast<f32>(r1));
    const u32 r2 = u32_ShortWay(object, start, start, from, &p.a, way + r1, biasOff, ignored, distance,
                                reach > r1 ? reach - r1 : 0, maxPoints - r1, radius, mode);
    if (r2 == 0 && !(p.ax == fromX && p.ay == fromY)) return false;
    *total = r1 + r2;
    return true;
  };
  u32 bestTotal = 0;
  i32 best = -1;
  for (u32 i = 0; i < pairCount; ++i) {
    u32 total = 0;
    if (!run(pairs[i], &total)) continue;
    // The fewest points win, and of equal totals the later pair.
    if (best < 0 || total <= bestTotal) {
      best = static_cast<i32>(i);
      bestTotal = total;
    }
  }
  if (best < 0) return 0xFFFFFFFF;
  // Each run writes into the same way, dropped pairs included, so unless the best pair ran last it
  // must run once more to restore its points.
  if (static_cast<u32>(best) + 1 != pairCount) run(pairs[best], &bestTotal);
  return bestTotal;
}

u32 GRI::u32_SmoothWay(const MTH_tt_Vector3* way, u32 count) {
  // Goes from the start side of the way towards the target and stops at the first point with a
  // blocked cell or the window's edge beside it. Of 6 points, if 5 and 4 stand in the open and 3
  // is beside a wall, 4 points remain. An entirely open way gives 0.
  for (u32 i = count; i-- > 0;) {
    i32 x, y;
    if (b_GetWindowCell(&way[i], &x, &y) == 0) return i + 1;
    for (const auto& o : kGriRingOrder)
      if (b_InWindow(x + o[0], y + o[1]) == 0 || b_Blocked(x + o[0], y + o[1]) != 0) return i + 1;
  }
  return 0;
}

u32 GRI::b_ComputeDest(MTH_tt_Vector3* p) {
  i32 x, y;
  if (b_GetWindowCell(p, &x, &y) == 0) return 0;
  // Tests the occupied bit directly rather than b_Blocked, so the filters play no part in the
  // choice of destination.
  if ((*pu8_GetCell(x, y) & GRI_kCellOccupied) != 0) {
    bool freeFound = false;
    for (const auto& o : kGriFreeOrder) {
      if (b_InWindow(x + o[0], y + o[1]) == 0 || (*pu8_GetCell(x + o[0], y + o[1]) & GRI_kCellOccupied) != 0) continue;
      x += o[0];
      y += o[1];
      freeFound = true;
      break;
    }
    // No free neighbour: the point is left as it came in.
    if (!freeFound) return 0;
  }
  const MTH_tt_Vector3 c = st_CellCentre(x, y);
  // Only x and y move to the cell's centre; the height stays the caller's.
  p->x = c.x;
  p->y = c.y;
  return 1;
}

void GRI::ValidatePosition(f32 radius, const MTH_tt_Vector3* p, MTH_tt_Vector3* out) {
  GRI_DefaultFilters();
  *out = {0, 0, 0};
  const f32 c = mf32_CellSize, h = 0.5f * c, R = radius;
  // The push gathered so far. Zero in both parts means that no cell has pushed yet.
  f32 kx = 0.0f, ky = 0.0f;
  i32 x, y;
  b_GetWindowCell(p, &x, &y);
  const MTH_tt_Vector3 centre = st_CellCentre(x, y);
  const f32 dx = p->x - centre.x, dy = p->y - centre.y;
  // The columns whose cells the body may touch, allowing for where p lies in its own cell. With
  // cells of 1, a radius of 0.4 and p 0.3 right of centre, 0.6 truncates to 0 on the left and 1.2
  // to 1 on the right.
  const i32 i0 = x - GRI_i32_Trunc((R + h - dx) / c), i1 = x + GRI_i32_Trunc((R + h + dx) / c);
  const i32 j0 = y - GRI_i32_Trunc((R + h - dy) / c), j1 = y + GRI_i32_Trunc((R + h + dy) / c);
  for (i32 i = std::max(i0, 0); i <= i1 && i < i32_RowCells(); ++i)
    for (i32 j = std::max(j0, 0); j <= j1 && j < i32_Rows(); ++j) {
      if (b_Blocked(i, j) == 0) continue;
      const MTH_tt_Vector3 cc = st_CellCentre(i, j);
      f32 vx = p->x - cc.x, vy = p->y - cc.y;
      f32 d = std::sqrt(vx * vx + vy * vy);
      // On the exact centre of a blocked cell there is no direction to push in, and the division
      // below would fail.
      if (d <= 0.0f) continue;
      const f32 ux = vx / d, uy = vy / d;
      // The normal of the side of the cell that p faces, split at 45 degrees.
      f32 nx = 0.0f, ny = 0.0f;
      if (uy < -kGriHalfRoot2)
        ny = -1.0f;
      else if (uy >= kGriHalfRoot2)
        ny = 1.0f;
      else
        nx = ux > 0.0f ? 1.0f : -1.0f;
      const f32 k = std::max(nx * ux + ny * uy, kGriHalfRoot2);
      // How far from the cell's centre p must be: the side moved out by R, capped at the corner's
      // distance plus R. With cells of 1 and R = 0.4 this is 0.9 straight on, and at 45 degrees
      // min(1.27, 1.11) = 1.11.
      const f32 reach = std::min((R + h) / k, R + kGriHalfRoot2 * c);
      // Beyond the reach the push becomes zero rather than a pull towards the cell.
      d = std::min(d, reach);
      const f32 px = (reach - d) * ux, py = (reach - d) * uy;
      if (kx == 0.0f && ky == 0.0f) {
        kx = px;
        ky = py;
        continue;
      }
      if (px * kx + py * ky >= 0.0f) {
        if (px == 0.0f && py == 0.0f) continue;
        // Pushes the same way along an axis take the larger one, so a row of wall cells does not
        // push several times over. For example (0.2, 0) and (0.1, 0.3) merge into (0.2, 0.3).
        auto merge = [](f32 a, f32 b) {
          if (a > 0.0f && b > 0.0f) return std::max(a, b);
          if (a <= 0.0f && b <= 0.0f) return std::min(a, b);
          return a + b;
        };
        kx = merge(kx, px);
        ky = merge(ky, py);
        continue;
      }
      // Opposite pushes: the discs the two pushes leave room for.
      const f32 kl = std::sqrt(kx * kx + ky * ky), pl = std::sqrt(px * px + py * py);
      const f32 c1x = p->x - R * kx / kl, c1y = p->y - R * ky / kl, r1 = kl + R;
      const f32 c2x = p->x - R * px / pl, c2y = p->y - R * py / pl, r2 = pl + R;
      const f32 ex = c2x - c1x, ey = c2y - c1y, e = std::sqrt(ex * ex + ey * ey);
      // The discs do not meet, so no position satisfies both pushes and the result stays the zero
      // vector.
      if (e > r1 + r2) return;
      // One disc lies inside the other and their edges do not cross; the push with the larger
      // radius is kept.
      if (e < std::fabs(r1 - r2) || e <= 0.0f) {
        if (r1 < r2) {
          kx = px;
          ky = py;
        }
        continue;
      }
      // The crossing points of two circles: a is the distance from the first centre to their
      // common chord, hh half the chord's length. The crossing nearer to p becomes the new push.
      const f32 a = (r1 * r1 - r2 * r2 + e * e) / (2.0f * e);
      const f32 hh = std::sqrt(std::max(r1 * r1 - a * a, 0.0f));
      const f32 mx = c1x + a * ex / e, my = c1y + a * ey / e;
      const f32 qx = -ey / e * hh, qy = ex / e * hh;
      const f32 ax = mx + qx - p->x, ay = my + qy - p->y, bx = mx - qx - p->x, by = my - qy - p->y;
      const bool first = ax * ax + ay * ay <= bx * bx + by * by;
      kx = first ? ax : bx;
      ky = first ? ay : by;
    }
  const MTH_tt_Vector3 moved{p->x + kx, p->y + ky, p->z};
  i32 ox, oy;
  b_GetWindowCell(&moved, &ox, &oy);
  // The moved point is given out only if its cell has clearance for the radius; otherwise the
  // caller gets the zero vector.
  if (b_IsClear(R, ox, oy) != 0) *out = moved;
}

u32 GRI::b_Surround(const MTH_tt_Vector3* p, const MTH_tt_Vector3* sight) {
  const f32 c = mf32_CellSize;
  auto marked = [&](f32 dx, f32 dy) {
    const MTH_tt_Vector3 q{p->x + dx, p->y + dy, p->z};
    return (u32_CapaGet(&q) & GRI_kCellOccupied) != 0;
  };
  // The larger part of the sight picks the grid axis to look along. A sight of (0.2, 0.9) looks
  // along y, so the sides are one cell to either side in x and the diagonals ahead lie one cell up
  // in y.
  const bool alongY = std::fabs(sight->x) < std::fabs(sight->y);
  // Side offsets (a, b) and the forward step.
  const f32 sx = alongY ? c : 0.0f, sy = alongY ? 0.0f : c;
  bool a = marked(-sx, -sy), b = marked(sx, sy);
  if (a && b) return 1;
  const f32 ahead = alongY ? sight->y : sight->x;
  // Zero here means that the sight has neither x nor y, so there is no cell ahead and the two
  // sides alone decide.
  if (ahead != 0.0f) {
    const f32 f = ahead > 0.0f ? c : -c;
    const f32 fx = alongY ? 0.0f : f, fy = alongY ? f : 0.0f;
    a = a || marked(fx - sx, fy - sy);
    b = b || marked(fx + sx, fy + sy);
  }
  return a && b ? 1 : 0;
}

u32 GRI::u32_GetCapaGroup(f32 radius, const MTH_tt_Vector3* p, const MTH_tt_Vector3* offset, i32* out, u32 size) {
  GRI_DefaultFilters();
  const MTH_tt_Vector3 q{p->x + offset->x, p->y + offset->y, p->z + offset->z};
  GRI* g = this;
  i32 x, y;
  // A point outside this grid is looked up in the best grid for it, and the rest of the method
  // works on that grid.
  if (b_GetWindowCell(&q, &x, &y) == 0) {
    g = GRI_po_GetBestGrid(&q);
    if (g == nullptr || g->b_GetWindowCell(&q, &x, &y) == 0) return 0;
  }
  if (size == 0) return 0;
  const f32 h = 0.5f * g->mf32_CellSize;
  if (!(radius > h)) {
    out[0] = *g->pu8_GetCell(x, y) & GRI_kCellCapacity;
    return 1;
  }
  // Gives (2n + 1) squared values, row by row: with cells of 1 and a radius of 1.2, n is 1 and
  // there are 9, the cell of the point at index 4. A smaller buffer cuts the list short.
  const i32 n = GRI_i32_Trunc((radius - h) / g->mf32_CellSize) + 1;
  u32 written = 0;
  for (i32 j = y - n; j <= y + n; ++j)
    for (i32 i = x - n; i <= x + n; ++i) {
      if (written == size) return written;
      if (g->b_InWindow(i, j) != 0) {
        out[written++] = *g->pu8_GetCell(i, j) & GRI_kCellCapacity;
        continue;
      }
      // A cell beyond the window: read where it lies in the world.
      MTH_tt_Vector3 c = g->st_CellCentre(i, j);
      c.z = q.z;
      GRI* other = GRI_po_GetBestGrid(&c);
      // Where no grid is found 32 is written, so that each place in the square keeps its position
      // in the list.
      out[written++] = other != nullptr ? static_cast<i32>(other->u32_CapaGet(&c)) : 32;
    }
  return written;
}
