#include "visual/k3d_render_list.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>

#include "base/memory/mem_owned.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Ranges this short are finished by insertion.
constexpr std::ptrdiff_t kInsertionSortRange = 16;

f32 PlaneDot(const MTH_tt_Vector3& n, const MTH_tt_Vector3& p, f32 d) { return n.x * p.x + n.y * p.y + n.z * p.z + d; }

// The display camera's world position (the origin without a display).
MTH_tt_Vector3 CameraPosition() {
  if (K3D_gpo_Display == nullptr) return MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  const MTH_tt_Matrix44& inv = K3D_gpo_Display->mst_ViewInv;
  return MTH_tt_Vector3{inv.m30, inv.m31, inv.m32};
}

}  // namespace

// ---- K3D_RenderList ----

u32 K3D_RenderList::b_Create(u32 capacity) {
  mo_Instances.SetMaxSize(capacity);
  return 1;
}

// ---- K3D_RenderList_Sorted ----

f32 K3D_RenderList_Sorted::f32_KeyOf(const K3D_GraphicInstance* instance, MTH_tt_Vector3* position) const {
  MTH_tt_Vector3 centre;
  f32 depth = 0.0f;
  K3D_geometric_tt_SortingPlane_* plane = nullptr;
  instance->GetSortInfo(centre, depth, plane);
  if (position != nullptr) *position = centre;
  const f32 key = depth * mf32_Direction;
  // A key that is not a number would break the order the sort relies on.
  return key == key ? key : FLT_MAX;
}

void K3D_RenderList_Sorted::Sort() {
  mu16_Root = kNoNode;
  const u32 count = mo_Instances.u32_GetCount();
  if (count == 0) return;
  mu16_PlaneCount = 0;
  mppo_OutputBase = mo_Instances.p_GetArray();

  MEM_TmpScope scope;
  ObjectInfo* records = scope.p_Alloc<ObjectInfo>(count);
  if (records == nullptr) return;  // no working room: the list keeps its order

  const MTH_tt_Vector3 camera = CameraPosition();
  u32 m = 0;
  for (u32 i = 0; i < count; ++i) {
    K3D_GraphicInstance* instance = mo_Instances[i];
    MTH_tt_Vector3 centre;
    f32 depth = 0.0f;
    K3D_geometric_tt_SortingPlane_* plane = nullptr;
    instance->GetSortInfo(centre, depth, plane);
    f32 key = depth * mf32_Direction;
    if (key != key) key = FLT_MAX;
    if (mb_UseSortingPlanes != 0 && plane != nullptr && mu16_PlaneCount < kMaxPlanes) {
      const u16 n = mu16_PlaneCount++;
      PlaneInfo& node = mast_Planes[n];
      node.st_Position = centre;
      node.po_Instance = instance;
      node.u16_FirstChild = node.u16_SecondChild = kNoNode;
      node.u8_Priority = plane->u8_Flag;
      node.u32_OutputIndex = 0;
      MTH_tt_Vector3 point;
      MTH_TrMatrixVertex3Transform(&point, &instance->mst_Matrix, &plane->st_Point);
      MTH_TrMatrixVec3Transform(&node.st_Normal, &instance->mst_Matrix, &plane->st_Normal);
      node.f32_D = -(node.st_Normal.x * point.x + node.st_Normal.y * point.y + node.st_Normal.z * point.z);
      node.f32_CameraSide = PlaneDot(node.st_Normal, camera, node.f32_D) * mf32_Direction;
      InsertNode(n);
      continue;
    }
    records[m++] = ObjectInfo{centre, key, instance};
  }

  mppo_Out = mppo_OutputBase;
  SortInfosFromPlane(mu16_Root, records, records + m);
}

void K3D_RenderList_Sorted::InsertNode(u16 x) {
  PlaneInfo& X = mast_Planes[x];
  u16* link = &mu16_Root;
  while (*link != kNoNode) {
    PlaneInfo& N = mast_Planes[*link];
    if (X.u8_Priority > N.u8_Priority) {
      // X takes N's place; N's subtree goes to the side of X it lies on.
      const f32 s = PlaneDot(X.st_Normal, N.st_Position, X.f32_D);
      if (s * X.f32_CameraSide >= 0.0f)
        X.u16_FirstChild = *link;
      else
        X.u16_SecondChild = *link;
      *link = x;
      return;
    }
    const f32 s = PlaneDot(N.st_Normal, X.st_Position, N.f32_D);
    link = s * N.f32_CameraSide >= 0.0f ? &N.u16_FirstChild : &N.u16_SecondChild;
  }
  *link = x;
}

void K3D_RenderList_Sorted::SortInfosFromPlane(u16 node, ObjectInfo* first, ObjectInfo* last) {
  while (node != kNoNode) {
    PlaneInfo& P = mast_Planes[node];
    // Records on the half drawn before the node come first.
    ObjectInfo* split = first;
    for (ObjectInfo* r = first; r != last; ++r)
      if (P.f32_CameraSide * PlaneDot(P.st_Normal, r->st_Position, P.f32_D) >= 0.0f) std::swap(*r, *split++);
    const std::ptrdiff_t front = split - first;
    if (front >= 2 || (front == 1 && P.u16_FirstChild != kNoNode))
      SortInfosFromPlane(P.u16_FirstChild, first, split);
    else if (front == 1)
      Emit(first->po_Instance);
    else if (P.u16_FirstChild != kNoNode)
      AddSortingPlanes(P.u16_FirstChild);

    P.u32_OutputIndex = static_cast<u32>(mppo_Out - mppo_OutputBase);
    Emit(P.po_Instance);

    node = P.u16_SecondChild;
    const std::ptrdiff_t back = last - split;
    if (back == 0) {
      if (node != kNoNode) AddSortingPlanes(node);
      return;
    }
    if (back == 1 && node == kNoNode) {
      Emit(split->po_Instance);
      return;
    }
    first = split;
  }
  if (last - first >= 2) QuickSortInfos(first, last - 1);
  for (ObjectInfo* r = first; r != last; ++r) Emit(r->po_Instance);
}

void K3D_RenderList_Sorted::AddSortingPlanes(u16 node) {
  // Pre-order: no ordinary instance fell into this subtree.
  while (node != kNoNode) {
    PlaneInfo& P = mast_Planes[node];
    P.u32_OutputIndex = static_cast<u32>(mppo_Out - mppo_OutputBase);
    Emit(P.po_Instance);
    AddSortingPlanes(P.u16_FirstChild);
    node = P.u16_SecondChild;
  }
}

// Ascending by key. The pivot is the median of the range's first, middle
// and last keys, so that ranges already in order (a list filled nearly
// sorted) and runs of equal keys split evenly; the smaller part recurses,
// the larger one iterates.
void K3D_RenderList_Sorted::QuickSortInfos(ObjectInfo* first, ObjectInfo* last) {
  while (last - first >= kInsertionSortRange) {
    ObjectInfo* pivot = po_PartitionInfos(first, last);
    if (pivot - first < last - pivot) {
      if (pivot - first >= 2) QuickSortInfos(first, pivot - 1);
      first = pivot + 1;
    } else {
      if (last - pivot >= 2) QuickSortInfos(pivot + 1, last);
      last = pivot - 1;
    }
  }
  if (last - first < 1) return;
  for (ObjectInfo* i = first + 1; i <= last; ++i) {
    const ObjectInfo v = *i;
    ObjectInfo* j = i;
    for (; j != first && v.f32_Key < (j - 1)->f32_Key; --j) *j = *(j - 1);
    *j = v;
  }
}

// Splits [first, last] (at least three records) around a pivot and returns
// its place: keys before it are <= its key, keys after it >= its key.
K3D_RenderList_Sorted::ObjectInfo* K3D_RenderList_Sorted::po_PartitionInfos(ObjectInfo* first, ObjectInfo* last) {
  ObjectInfo* mid = first + (last - first) / 2;
  if (mid->f32_Key < first->f32_Key) std::swap(*mid, *first);
  if (last->f32_Key < mid->f32_Key) {
    std::swap(*last, *mid);
    if (mid->f32_Key < first->f32_Key) std::swap(*mid, *first);
  }
  // first <= mid <= last: the pivot waits at last - 1, first and last bound
  // the scans.
  std::swap(*mid, *(last - 1));
  const f32 pivot = (last - 1)->f32_Key;
  ObjectInfo* i = first;
  ObjectInfo* j = last - 1;
  for (;;) {
    while ((++i)->f32_Key < pivot) {
    }
    while (pivot < (--j)->f32_Key) {
    }
    if (i >= j) break;
    std::swap(*i, *j);
  }
  std::swap(*i, *(last - 1));
  return i;
}

void K3D_RenderList_Sorted::AddSorted(K3D_GraphicInstance* instance) {
  const u32 count = mo_Instances.u32_GetCount();
  u32 low = 0, high = count;
  MTH_tt_Vector3 position;
  const f32 key = f32_KeyOf(instance, &position);
  if (mb_UseSortingPlanes != 0 && mu16_Root != kNoNode) {
    const MTH_tt_Vector3 camera = CameraPosition();
    u16 node = mu16_Root;
    while (node != kNoNode) {
      const PlaneInfo& N = mast_Planes[node];
      const f32 side = PlaneDot(N.st_Normal, camera, N.f32_D) * mf32_Direction;
      const f32 s = PlaneDot(N.st_Normal, position, N.f32_D);
      // A list changed since the last Sort may be shorter than its nodes
      // remember: the range stays inside the list.
      const u32 at = std::min(N.u32_OutputIndex, count);
      if (side * s >= 0.0f) {
        high = std::min(high, at);
        node = N.u16_FirstChild;
      } else {
        low = std::max(low, std::min(at + 1, count));
        node = N.u16_SecondChild;
      }
      if (low > high) low = high;
    }
  }
  const u32 index = u_FindInstancePlace(low, high, key);
  if (mo_Instances.x_InsertBefore(index, instance) == kTOO_BadIndex) return;
  // The nodes at or after the insertion moved up with their instances.
  for (u32 n = 0; n < mu16_PlaneCount; ++n)
    if (mast_Planes[n].u32_OutputIndex >= index) ++mast_Planes[n].u32_OutputIndex;
}

u32 K3D_RenderList_Sorted::u_FindInstancePlace(u32 low, u32 high, f32 key) const {
  if (low == high) return low;
  if (f32_KeyOf(mo_Instances[low], nullptr) >= key) return low;
  if (f32_KeyOf(mo_Instances[high - 1], nullptr) <= key) return high;
  // key(lo) < key < key(hi).
  u32 lo = low, hi = high - 1;
  while (hi - lo > 1) {
    const u32 mid = lo + (hi - lo) / 2;
    const f32 k = f32_KeyOf(mo_Instances[mid], nullptr);
    if (k > key)
      hi = mid;
    else if (k < key)
      lo = mid;
    else
      return mid;
  }
  return lo + 1;
}

// ---- K3D_RenderList_Material ----

const K3D_material* K3D_RenderList_Material::po_GetMaterial(const K3D_GraphicInstance* instance) {
  const auto* visual = dynamic_cast<const K3D_VisualInstance*>(instance);
  return visual != nullptr ? visual->mpo_Material : nullptr;
}

int K3D_RenderList_Material::Sort(const void* a, const void* b) {
  const auto ma = reinterpret_cast<std::uintptr_t>(po_GetMaterial(*static_cast<K3D_GraphicInstance* const*>(a)));
  const auto mb = reinterpret_cast<std::uintptr_t>(po_GetMaterial(*static_cast<K3D_GraphicInstance* const*>(b)));
  return ma > mb ? -1 : (ma < mb ? 1 : 0);
}

void K3D_RenderList_Material::Sort() {
  const u32 count = mo_Instances.u32_GetCount();
  if (count < 2) return;
  struct Keyed {
    std::uintptr_t material;
    K3D_GraphicInstance* instance;
  };
  MEM_TmpScope scope;
  Keyed* keyed = scope.p_Alloc<Keyed>(count);
  if (keyed == nullptr) {
    // Without working room the materials are looked up at each comparison.
    mo_Instances.Sort(&K3D_RenderList_Material::Sort);
    return;
  }
  for (u32 i = 0; i < count; ++i)
    keyed[i] = Keyed{reinterpret_cast<std::uintptr_t>(po_GetMaterial(mo_Instances[i])), mo_Instances[i]};
  std::sort(keyed, keyed + count, [](const Keyed& x, const Keyed& y) { return x.material > y.material; });
  for (u32 i = 0; i < count; ++i) mo_Instances[i] = keyed[i].instance;
}
