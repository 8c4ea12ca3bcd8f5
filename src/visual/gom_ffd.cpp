/*
 * Moves points through a Bezier lattice laid over an axis-aligned box. The lattice is spread
 * evenly over the box or read from a stored record; Apply then passes each current display point
 * through st_Deform, which sums the control points under Bernstein weights computed per axis. The
 * sizes, the box and the point array belong together: changing a size means rebuilding or
 * refilling the array, since its indexing is derived from the sizes.
 */
#include "visual/gom_ffd.h"

#include <cstdio>

#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {
constexpr u32 kNewestFfdVersion = 1;

f32 FfdAxis(const MTH_tt_Vector3& v, u32 a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
}  // namespace

void GOM_FfdBernstein(f64* out, u32 n, f64 t) {
  out[0] = 1.0;
  for (u32 k = 1; k < n; ++k) {
    out[k] = t * out[k - 1];
    // Runs downwards so that out[j - 1] still holds the previous degree's weight. With n = 3 and t
    // = 0.5, the first pass gives 0.5, 0.5 and the second 0.25, 0.5, 0.25.
    for (u32 j = k - 1; j > 0; --j) out[j] = (1.0 - t) * out[j] + t * out[j - 1];
    out[0] *= 1.0 - t;
  }
}

GOM* GOM_ffd::po_GetNewInstance(K3D_geometric* owner) const {
  auto* ffd = new GOM_ffd;
  ffd->mpo_Owner = owner;
  // Without an owner or a bounding volume the box keeps its default of 0 to 5 on each axis.
  if (owner != nullptr && owner->mpo_BoundingVolume != nullptr) {
    MTH_tt_Box box;
    owner->mpo_BoundingVolume->ToOOBox(box);
    ffd->mst_Min = box.t_Min;
    ffd->mst_Max = box.t_Max;
  }
  // The constructor spread its points over the default box, so they are laid out again over the
  // new one.
  ffd->BuildRegularLattice();
  return ffd;
}

GOM* GOM_ffd::po_Duplicate() const {
  auto* copy = new GOM_ffd;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  copy->mst_Min = mst_Min;
  copy->mst_Max = mst_Max;
  for (u32 a = 0; a < 3; ++a) copy->mau8_Size[a] = mau8_Size[a];
  copy->mast_Points = mast_Points;
  return copy;
}

void GOM_ffd::BuildRegularLattice() {
  // The lower limit of 2 also keeps the divisors nx - 1, ny - 1 and nz - 1 from being zero.
  for (u8& n : mau8_Size) n = n < kMinSize ? kMinSize : n > kMaxSize ? kMaxSize : n;
  const u32 nx = mau8_Size[0], ny = mau8_Size[1], nz = mau8_Size[2];
  mast_Points.resize(static_cast<size_t>(nx) * ny * nz);
  const MTH_tt_Vector3 span = {mst_Max.x - mst_Min.x, mst_Max.y - mst_Min.y, mst_Max.z - mst_Min.z};
  for (u32 i = 0; i < nx; ++i)
    for (u32 j = 0; j < ny; ++j)
      for (u32 k = 0; k < nz; ++k)
        mast_Points[(i * ny + j) * nz + k] = {mst_Min.x + static_cast<f32>(i) / static_cast<f32>(nx - 1) * span.x,
                                              mst_Min.y + static_cast<f32>(j) / static_cast<f32>(ny - 1) * span.y,
                                              mst_Min.z + static_cast<f32>(k) / static_cast<f32>(nz - 1) * span.z};
}

MTH_tt_Vector3* GOM_ffd::pst_GetPoint(u32 i, u32 j, u32 k) {
  if (i >= mau8_Size[0] || j >= mau8_Size[1] || k >= mau8_Size[2]) return nullptr;
  return &mast_Points[(i * mau8_Size[1] + j) * mau8_Size[2] + k];
}

u32 GOM_ffd::b_Read(GOM_Reader& r) {
  const u32 version = r.u32_Version("lattice version", kNewestFfdVersion);
  mu32_Flags = r.U32("lattice flags");
  if (!r.b_Ok()) return 0;
  // A version 0 record ends after the flags; the lattice is rebuilt from the size and box already
  // held.
  if (version == 0) {
    BuildRegularLattice();
    return 1;
  }
  for (u32 a = 0; a < 3; ++a) {
    const u32 n = r.U32("lattice size");
    if (!r.b_Ok()) return 0;
    if (n < kMinSize || n > kMaxSize) {
      char fault[64];
      std::snprintf(fault, sizeof(fault), "%u is outside %u to %u", n, kMinSize, kMaxSize);
      return r.b_Fail("lattice size", fault);
    }
    mau8_Size[a] = static_cast<u8>(n);
  }
  mst_Max.x = r.F32("lattice box maximum");
  mst_Max.y = r.F32("lattice box maximum");
  mst_Max.z = r.F32("lattice box maximum");
  mst_Min.x = r.F32("lattice box minimum");
  mst_Min.y = r.F32("lattice box minimum");
  mst_Min.z = r.F32("lattice box minimum");
  const u64 count = static_cast<u64>(mau8_Size[0]) * mau8_Size[1] * mau8_Size[2];
  // Tested before the resize, so a count the reader rejects allocates nothing; 12 is the three
  // floats of one point.
  if (!r.b_Fits(count, 12, "lattice control points")) return 0;
  mast_Points.resize(count);
  for (MTH_tt_Vector3& p : mast_Points) {
    p.x = r.F32("lattice control points");
    p.y = r.F32("lattice control points");
    p.z = r.F32("lattice control points");
  }
  return r.b_Ok();
}

MTH_tt_Vector3 GOM_ffd::st_Deform(const MTH_tt_Vector3& p) const {
  f64 t[3];
  for (u32 a = 0; a < 3; ++a) {
    const f64 lo = FfdAxis(mst_Min, a), hi = FfdAxis(mst_Max, a);
    t[a] = (FfdAxis(p, a) - lo) / (hi - lo);
    // A flat axis divides by zero and gives infinity or NaN; the negated test rejects NaN as well,
    // which t < 0 || t > 1 would let through.
    if (!(t[a] >= 0.0 && t[a] <= 1.0)) return p;  // outside (or a flat box)
  }
  const u32 nx = mau8_Size[0], ny = mau8_Size[1], nz = mau8_Size[2];
  f64 bx[kMaxSize], by[kMaxSize], bz[kMaxSize];
  GOM_FfdBernstein(bx, nx, t[0]);
  GOM_FfdBernstein(by, ny, t[1]);
  GOM_FfdBernstein(bz, nz, t[2]);
  f64 sum[3] = {0.0, 0.0, 0.0};
  for (u32 i = 0; i < nx; ++i)
    for (u32 j = 0; j < ny; ++j) {
      const f64 wij = bx[i] * by[j];
      const MTH_tt_Vector3* row = &mast_Points[(i * ny + j) * nz];
      for (u32 k = 0; k < nz; ++k) {
        const f64 w = wij * bz[k];
        sum[0] += w * row[k].x;
        sum[1] += w * row[k].y;
        sum[2] += w * row[k].z;
      }
    }
  return {static_cast<f32>(sum[0]), static_cast<f32>(sum[1]), static_cast<f32>(sum[2])};
}

void GOM_ffd::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || d->mpt_CurrentPoints == nullptr ||
      mast_Points.size() != static_cast<size_t>(mau8_Size[0]) * mau8_Size[1] * mau8_Size[2])
    return;
  UseCBVertex();
  // Fetched after UseCBVertex, so a pointer replaced by that call is picked up. Points can be
  // overwritten in place because each result depends on its own point and the lattice alone.
  auto* points = const_cast<MTH_tt_Vector3*>(d->mpt_CurrentPoints);
  for (u32 i = 0; i < d->mu32_CurrentPointCount; ++i) points[i] = st_Deform(points[i]);
}
