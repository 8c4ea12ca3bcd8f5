// Bounding volumes: the space a mesh, an object, a light, a sector, a shadow
// or a scene modifier occupies. Five kinds share BV_BoundingVolume: a sphere,
// an oriented box, an axis-aligned box, a pyramid (named "Cone") and an
// infinite volume.
//
// Frames. Queries take the owner's transform M. A local point p is the world
// point p S + t, S the 3x3 part of M's scaled matrix (rows 0-2: scale times
// rotation) and t its translation. Lengths a kind keeps as scalars (the
// sphere's radius, some pyramid extents) are used as stored, without M's
// scale, where the kind says so. The axis-aligned box lives in world
// coordinates and ignores every transform; the infinite volume has no
// geometry.
//
// Extent of a box on a plane normal n, for world half-axis vectors a, b, c:
// |n.a| + |n.b| + |n.c|.
//
// Distance ranges. The Dist queries write two signed bounds, the upper
// (max) first and the lower (min) second: to a plane, the range of
// n.p + d over the volume; to a box, the range of the box distance
// max_i(|q_i - k_i| - h_i) (q the point in the box's axes, k, h the box's
// centre and half extents; negative inside); to a convex set of outward
// planes, the range of the largest plane distance (each plane's bounds
// maximised separately).
//
// Lifetime. Volumes are reference counted (1 after construction) and live in
// one class pool per kind (BV_InitPools); the last Release returns the item
// to its pool. Used on the main thread only.
//
// Stored record (u32_Load), little-endian, read with the typed readers in
// read mode 2:
//   0 u32 skipped, 4 u32 flags (kept as they are), 8 u32 kind version,
//   12 kind body (sphere 16 bytes, boxes 24, pyramid 12 from version 2 on or
//   64 before, infinite none).
// The caller reads the kind selector before the record and constructs the
// matching kind.
#pragma once

#include "math/bv/bv_generation.h"
#include "math/math_records.h"

class BV_Sphere;
class BV_OOBox;
class BV_AABox;

// One convex region of the view: the outside of a plane is n.p + d > 0.
struct BV_GraphicRegion {
  u8 u8_PlaneCount;
  u8 u8_PointCount;  // corner points; not read by the volumes
  MTH_tt_Plane* pt_Planes;
  MTH_tt_Vector3* pt_Points;  // not read by the volumes
};

// What the renderer's visibility manager builds for the visibility tests:
// the view volume and the regions hidden behind occluders. In-memory only
// (native pointers).
struct BV_VisibilityRegion {
  BV_GraphicRegion* pt_ViewRegion;
  BV_GraphicRegion* pt_OccluderRegions;
  u8 u8_OccluderRegionCount;
};

// Largest single-precision value the infinite volume reports: 7 units in the
// last place below the largest finite f32.
constexpr f32 BV_kf32_Big = 3.402822e38f;

class BV_BoundingVolume {
 public:
  static constexpr u32 C_type_Sphere = 0;
  static constexpr u32 C_type_OOBox = 1;
  static constexpr u32 C_type_AABox = 2;
  static constexpr u32 C_type_Cone = 3;
  static constexpr u32 C_type_Infinite = 4;

  // Set when b_ComputeAlmostSphere held at the last AfterBuild.
  static constexpr u32 F_AlmostSphere = 0x1;
  // Carried and loaded for the volumes' users; not interpreted here.
  static constexpr u32 F_Touched = 0x10000;
  static constexpr u32 F_DrawSolid = 0x20000;
  static constexpr u32 F_DrawTransparent = 0x40000;

  // Bytes of the common header of a stored record.
  static constexpr u32 C_HeaderBytes = 8;

  explicit BV_BoundingVolume(u32 type) : mu32_Type(type), mu32_Flags(0), mu32_RefCount(1) {}
  BV_BoundingVolume(const BV_BoundingVolume&) = delete;
  BV_BoundingVolume& operator=(const BV_BoundingVolume&) = delete;

  // ---- The operations every kind provides, in this order.

  // A new pooled volume of the same kind and geometry, reference count 1;
  // null when the pool has no item.
  virtual BV_BoundingVolume* po_Duplicate() = 0;
  // Pooled kinds return their item to their pool when deleted.
  virtual ~BV_BoundingVolume() = default;
  // Geometry from a box (centre, min, max), then AfterBuild.
  virtual void Build(const MTH_tt_Box& box) = 0;
  // F_AlmostSphere from b_ComputeAlmostSphere.
  virtual void AfterBuild();
  virtual void GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) = 0;
  virtual void GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) = 0;
  // Against the world-aligned box of that centre and half extents.
  virtual void GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half,
                                f32& max, f32& min) = 0;
  // Against the oriented box centred on the matrix's row 3, with its rows 0
  // to 2 as axes (orthonormal).
  virtual void GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half,
                                f32& max, f32& min) = 0;
  // Against the convex set of the outward planes; the points are passed
  // along and not read. Without planes both bounds are -BV_kf32_Big.
  virtual void GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32 pointCount,
                                 const MTH_tt_Vector3* points, f32& max, f32& min) = 0;
  // 0 when the volume is outside a plane of the view region (by more than
  // factor times its extent), wholly behind the extra plane moved by offset,
  // or wholly inside one occluder region; else 1. The base answers 1.
  virtual u32 b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                             const MTH_tt_Plane& extraPlane, f32 factor);
  // The volume as a box of its own frame.
  virtual void ToOOBox(MTH_tt_HVecBox& out) = 0;
  virtual void ToOOBox(MTH_tt_Box& out) = 0;
  // Into an existing oriented box: its type, flags and count stay. The base
  // copies the centre and half extents of the box form above.
  virtual void ToOOBox(BV_OOBox& out);
  // The world axis-aligned box that encloses the volume.
  virtual void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) = 0;
  virtual void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) = 0;
  // Into an existing axis-aligned box: its type, flags and count stay
  // (except from the infinite volume, which rebuilds it). The base copies
  // the centre and half extents of the box form above.
  virtual void ToAABox(const MTH_tt_TrMatrix& m, BV_AABox& out);
  // A world sphere that encloses the volume.
  virtual void ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) = 0;
  // Into an existing sphere: the base copies the sphere form above.
  virtual void ToAASphere(const MTH_tt_TrMatrix& m, BV_Sphere& out);
  // Overlap with a world sphere / a world box (its min and max). The base
  // tests the world axis-aligned box that encloses the volume (ToAABox).
  virtual u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Sphere& sphere);
  virtual u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Box& box);
  virtual u32 b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) = 0;
  virtual const char* str_GetName() = 0;
  // Of the stored geometry, unscaled.
  virtual f32 f32_GetVolume() = 0;
  virtual u32 b_ComputeAlmostSphere() = 0;
  // Fits the volume to points of its own frame.
  virtual void ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) = 0;
  // Reads the stored record at the cursor (or from the open load stream);
  // returns the bytes it consumed. A record cut short is refused: the result
  // is 0, the volume is unchanged and the readers' failure mark is set. Does
  // not run AfterBuild. The base reads the common header.
  virtual u32 u32_Load(const char* cursor);

  // ---- Shared operations

  BV_BoundingVolume* po_IncRefCount() {
    ++mu32_RefCount;
    return this;
  }
  // Drops a reference; the last one destroys the volume (back to its pool).
  void Release() {
    if (--mu32_RefCount == 0) delete this;
  }
  u32 b_IsAlmostSphere() const { return mu32_Flags & F_AlmostSphere; }
  // Widens the volume's own box to include the box's min and max and
  // rebuilds the volume from the result.
  void AddBox(const MTH_tt_Box& box);

  u32 u32_GetType() const { return mu32_Type; }
  u32 u32_GetFlags() const { return mu32_Flags; }
  void SetFlags(u32 flags) { mu32_Flags = flags; }
  u32 u32_GetRefCount() const { return mu32_RefCount; }

  // A user keeps data derived from the volume (bv_generation.h): from now
  // on every change of its geometry advances the volume generation.
  void Watch() { mb_Watched = 1; }
  // Called by every operation that changes the geometry.
  void NoteChange() {
    if (mb_Watched != 0) BV_NoteGeometryChange();
  }

 protected:
  // The common header at the cursor: the skipped word, then the flags.
  // Advances the cursor.
  static u32 u32_ReadHeader(char** cursor);

  // The visibility test of the kinds with a centre and an extent per plane
  // normal. `needsOutside`: the box kinds reject a view plane only with the
  // centre outside (s > 0), and behind the extra plane only with s' < 0,
  // computing the extent only then.
  template <class Extent>
  static u32 b_InVisiRegionScheme(const MTH_tt_Vector3& center, const Extent& extent, const BV_VisibilityRegion& region,
                                  f32 offset, const MTH_tt_Plane& extraPlane, f32 factor, bool needsOutside);

  u32 mu32_Type;
  u32 mu32_Flags;
  u32 mu32_RefCount;
  u32 mb_Watched = 0;
};

// Creates the five class pools (sphere 8 items per block, oriented box 32,
// axis-aligned box 32, pyramid 8, infinite 8); 1 when all exist.
u32 BV_b_InitPools();
// Destroys the live volumes and frees the five pools.
void BV_ReleasePools();
