// The vegetation visual: its chunk, its units' lifecycle, the distance band,
// the fade by sinking and the drawing of its units.

#include "visual/k3d_veg.h"

#include <cmath>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/bv/bv_boxes.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_renderer.h"

namespace {

// The smallest unit record (version 0) and generator record (version 0),
// and the fixed fields after the units (without the generator records).
constexpr u64 kMinUnitBytes = 60;
// Six 32-bit words: version, mode, options, the four selector bytes, mask key and density. The
// colour keys of later versions come on top.
constexpr u64 kMinGeneratorBytes = 24;
// In stored order: sort layer, draw mask, light channels, seven wind floats, three zone words with
// the root key, then six distances with the owner word; 78 bytes. The view index byte that newer
// chunks add is not counted.
constexpr u64 kMinTailBytes = 1 + 4 + 1 + 4 * 7 + 4 * 4 + 4 * 7;
// Chunks older than this hold eight generator records whatever the units.
constexpr u32 kEightGeneratorsBefore = 12;
constexpr u32 kOldGeneratorRecords = 8;
constexpr u32 kViewIndexAfter = 15;
// Unit records older than this draw in every band.
constexpr u32 kBandsFromUnitVersion = 9;
// Display draw-infos bits a vegetation draw clears (as a mesh draw does).
constexpr u32 kInfosDrawClear = 0xF3F9F7E3;
constexpr u32 kVegDefaultDrawMask = 0xC42F1;
// Both the answer for vegetation without units or material and the base that unit masks are ORed
// onto, so these bits are in every result of GetRenderMask.
constexpr u32 kRenderMaskEmpty = 0x2002;
constexpr u32 kRenderMaskOneRLI = 0x40000000;

// Bytes between the cursor and the end of the loader's read bounds. Missing bounds or a cursor
// outside them give 0, so the size checks in LoadVegFromBuffer then refuse the chunk.
u64 u64_Left(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u64>(bounds.pc_End - cursor);
}

f32 F32(char** c) { return LOA_f32_Read(c, LOA_kModeAlways); }
u32 U32(char** c) { return LOA_u32_Read(c, LOA_kModeAlways); }

// Keeps the caller's failure mark apart from the chunk's own.
class FailureScope {
 public:
  // The mark is cleared here so that LOA_b_ReadFailed tells only about reads made during the
  // scope.
  FailureScope() : mb_Before(LOA_b_ReadFailed()) { LOA_ClearReadFailed(); }
  // The mark is only ever set again, never cleared: afterwards it stands if either the caller's
  // earlier reads or the chunk's own reads failed.
  ~FailureScope() {
    if (mb_Before) LOA_SetReadFailed();
  }
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

 private:
  u32 mb_Before;
};

// Reads one unit record in stored order, steered by the record's own version. Nothing is checked
// here, so the caller must test the failure mark after each record. Fields that an old record
// lacks keep the value the unit already has.
void ReadUnit(K3D_VegUnit& u, char** c, u32& geometryKey) {
  const u32 v = U32(c);
  geometryKey = U32(c);
  u.mu32_Flags = U32(c);
  if (v < kBandsFromUnitVersion) u.mu32_Flags |= K3D_kVegBands;
  u.mf32_SizeVariation = F32(c);
  if (v > 4) {
    u.mf32_RotationRange = F32(c);
    u.mf32_RotationRange2 = F32(c);
  }
  u.mf32_Size = F32(c);
  u.mf32_BaseOffset = F32(c);
  // Dropped values must still be stepped over, or every later field of the record would be read
  // from the wrong place.
  if (v < 8) LOA_SkipBytes(4, c, LOA_kModeAlways);
  if (v < 2) LOA_SkipBytes(20, c, LOA_kModeAlways);
  for (K3D_VegUnit::Part& part : u.mast_Parts) {
    part.u16_SubMaterial = LOA_u16_Read(c, LOA_kModeAlways);
    // Quad counts are not stored. They stay 0 until the sprite buffers are sized, and DrawVeg
    // skips a part whose count is 0.
    part.u16_QuadCount = 0;
  }
  u.mu32_Colour = U32(c);
  for (f32& h : u.maf32_PartHeights) h = v >= 1 ? F32(c) : 1.0f;
  if (v > 2) u.mu32_RLIKey = U32(c);
  if (v > 3) {
    // The record stores the shapes kind by kind, while the array groups them by part, so the table
    // maps one order to the other: the second stored float goes to index 4 and the fifth to index
    // 1. Indices 10 to 12 come from later record versions.
    static constexpr u32 kOrder[10] = {K3D_VegUnit::kCrossedOffset0, K3D_VegUnit::kCrossedOffset1,
                                       K3D_VegUnit::kOffset2,        K3D_VegUnit::kOffset3,
                                       K3D_VegUnit::kCrossedScale0,  K3D_VegUnit::kCrossedScale1,
                                       K3D_VegUnit::kSpread0,        K3D_VegUnit::kSpread1,
                                       K3D_VegUnit::kSpread0b,       K3D_VegUnit::kSpread1b};
    for (const u32 i : kOrder) u.maf32_Shape[i] = F32(c);
  }
  if (v > 5) u.maf32_Shape[K3D_VegUnit::kValue2] = F32(c);
  if (v > 6) {
    u.maf32_Shape[K3D_VegUnit::kRotation3] = F32(c);
    u.maf32_Shape[K3D_VegUnit::kValue3] = F32(c);
  }
}

}  // namespace

// ---- K3D_veg

K3D_veg::K3D_veg() {
  mu8_Type = kType;
  MTH_TrMatrixSetIdentity(&mst_SinkMatrix);
  mo_Instance.mpo_Visual = this;
  mo_Instance.mpo_CurrentVisual = this;
  mo_Instance.mu32_DrawMask = kVegDefaultDrawMask;
  mo_Instance.mu8_LightChannelMask = 1;
  // The vegetation owns this volume through its own pointer and Destroy releases it; the instance
  // is only pointed at it.
  mpo_BoundingVolume = new BV_OOBox;
  mo_Instance.SetBV(mpo_BoundingVolume);
}

// Destroy nulls the pointers it releases and empties the unit list, so an explicit Destroy before
// the destructor does not release them twice.
K3D_veg::~K3D_veg() { Destroy(); }

void K3D_veg::CreateUnits(u32 n) {
  // An equal count keeps the existing units with their contents, so a caller that wants other
  // settings must overwrite them itself.
  if (n == mu32_UnitCount && mapo_Units.size() == n) return;
  // ReleaseContent needs the embedded instance, which the unit's destructor has no access to, so
  // it must run before the units are cleared.
  for (auto& unit : mapo_Units) unit->ReleaseContent(&mo_Instance);
  mapo_Units.clear();
  mapo_Units.reserve(n);
  // Each unit has its own allocation, so its address does not depend on the vector's storage.
  // LoadVegFromBuffer relies on this when it hands out the address of a unit's geometry pointer.
  for (u32 i = 0; i < n; ++i) mapo_Units.push_back(std::make_unique<K3D_VegUnit>());
  mu32_UnitCount = n;
}

// Checks the counts against the bytes left, reads the fields straight into the vegetation and its
// units, and queues the referenced resources last. A refusal returns null with the failure mark
// set, but fields read up to then stay overwritten.
u32* K3D_veg::LoadVegFromBuffer(u32* cursor, u32 V, u32 key) {
  FailureScope scope;
  char* c = reinterpret_cast<char*>(cursor);
  char** cp = &c;
  auto refuse = [key](const char* field, const char* fault, u64 value) -> u32* {
    CFG_Report("[K3D]ERR0161: vegetation $k%x refused at its %s: %s (%llu)\n", key, field, fault,
               static_cast<unsigned long long>(value));
    LOA_SetReadFailed();
    return nullptr;
  };

  const u32 n = U32(cp);
  const u32 materialKey = U32(cp);
  if (LOA_b_ReadFailed()) return refuse("unit count", "chunk cut short", u64_Left(c));
  const u64 generators = V < kEightGeneratorsBefore ? kOldGeneratorRecords : n;
  // Done before CreateUnits so that a corrupt count cannot start a huge allocation. Two units at V
  // = 15 need 2 x 60 + 2 x 24 + 78 = 246 bytes. The sum is 64-bit because 0x40000000 x 60 would
  // wrap to 0 in 32 bits and pass.
  if (static_cast<u64>(n) * kMinUnitBytes + generators * kMinGeneratorBytes + kMinTailBytes > u64_Left(c))
    return refuse("unit count", "more units than the bytes left can hold", n);
  CreateUnits(n);
  mo_GeometryKeys.assign(n, 0);

  for (u32 i = 0; i < n; ++i) {
    ReadUnit(*mapo_Units[i], cp, mo_GeometryKeys[i]);
    if (LOA_b_ReadFailed()) return refuse("unit record", "record past the end of the data", i);
  }

  mo_Instance.mu8_SortLayer = LOA_u8_Read(cp, LOA_kModeAlways);
  // At V = 15 the byte is absent: nothing is consumed and the order becomes 0.
  mo_Instance.mu8_RenderListOrder = V > kViewIndexAfter ? LOA_u8_Read(cp, LOA_kModeAlways) : u8{0};
  mo_Instance.mu32_DrawMask = U32(cp);
  mo_Instance.mu8_LightChannelMask = LOA_u8_Read(cp, LOA_kModeAlways);
  mf32_FlutterFrequency = F32(cp);
  mf32_FlutterAmplitude = F32(cp);
  mst_WindDirection.x = F32(cp);
  mst_WindDirection.y = F32(cp);
  mst_WindDirection.z = F32(cp);
  mf32_WindFrequency = F32(cp);
  mf32_WindAmplitude = F32(cp);
  mu32_ZoneGroup = U32(cp);
  mu32_ZoneInclude = U32(cp);
  mu32_ZoneExclude = U32(cp);
  const u32 rootKey = U32(cp);
  if (LOA_b_ReadFailed()) return refuse("vegetation settings", "chunk cut short", u64_Left(c));

  // Checked again because unit records longer than the minimum may have used up bytes that the
  // first check counted for the generators.
  if (generators * kMinGeneratorBytes > u64_Left(c))
    return refuse("generator records", "more records than the bytes left can hold", generators);
  for (u32 i = 0; i < generators; ++i) {
    // An old chunk with fewer than eight units still holds eight records:
    // the surplus ones are read past and dropped.
    K3D_vg_generator surplus;
    // With three units in an old chunk, records 3 to 7 go to the surplus object. With ten units,
    // units 8 and 9 get no record and keep the generator they have.
    K3D_vg_generator& g = i < n ? mapo_Units[i]->mo_Generator : surplus;
    if (g.b_Load(cp) == 0) return refuse("generator record", "record past the end of the data", i);
  }
  if (generators > n)
    CFG_Report("[K3D]ERR0162: vegetation $k%x drops %llu generator records without a unit\n", key,
               static_cast<unsigned long long>(generators - n));

  mf32_WindDistance = F32(cp);
  // The visible distance lives on the embedded instance; Render uses it as the draw limit and
  // f32_SinkOffset as the end of the fade.
  mo_Instance.mf32_CullDistance = F32(cp);
  mf32_FadeLength = F32(cp);
  mf32_SinkDepth = F32(cp);
  mf32_NearLimit = F32(cp);
  mf32_MiddleLimit = F32(cp);
  // The cast keeps the bit pattern, so a stored 0xFFFFFFFF becomes -1, the value for no owner.
  mi32_Owner = static_cast<i32>(U32(cp));
  if (LOA_b_ReadFailed()) return refuse("distances", "chunk cut short", u64_Left(c));

  // Queued only for a chunk read whole.
  mu32_MaterialKey = materialKey;
  mu32_RootKey = rootKey;
  // The loader is given the addresses of the pointer fields, so this vegetation and its units must
  // stay in place until the references are resolved. A key of 0 queues nothing and leaves its
  // pointer as it was.
  if (materialKey != 0)
    LOA_MakeFileRef(materialKey, &mo_Instance.mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  for (u32 i = 0; i < n; ++i)
    if (mo_GeometryKeys[i] != 0)
      LOA_MakeFileRef(mo_GeometryKeys[i], &mapo_Units[i]->mpo_GeometryVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  if (rootKey != 0) LOA_MakeFileRef(rootKey, &mpo_RootVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  return reinterpret_cast<u32*>(c);
}

// Without a root volume the box keeps its contents and only mst_Box is refreshed from it.
void K3D_veg::OnChangeRootVisual() {
  auto* box = static_cast<BV_OOBox*>(mpo_BoundingVolume);
  if (mpo_RootVisual != nullptr && mpo_RootVisual->mpo_BoundingVolume != nullptr && box != nullptr)
    mpo_RootVisual->mpo_BoundingVolume->ToOOBox(*box);
  if (box != nullptr) box->ToOOBox(mst_Box);
}

// The component word is recorded even when there is no display to supply a format. In that case
// mpo_VertexFormat stays as it was, and DrawVeg tries again if it is null.
u32 K3D_veg::UpdateVertexFormat() {
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr && d->mpo_VertexFormats != nullptr) d->mpo_VertexFormats->SetVertexFormat(&mpo_VertexFormat, K3D_kVegVertexFormat);
  mu32_VertexComponents = K3D_kVegVertexFormat;
  return K3D_kVegVertexFormat;
}

// The vegetation's own format must be set first, because the instance's format is taken from it.
// The render mask is computed from the material and the units, so both must be in place before
// this call.
void K3D_veg::InitVisualInstance() {
  UpdateVertexFormat();
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr && d->mpo_VertexFormats != nullptr)
    d->mpo_VertexFormats->SetVertexFormat(&mo_Instance.mpo_VertexFormat, mpo_VertexFormat);
  mo_Instance.ForceUseFirstRLI();
  mo_Instance.mu32_RenderMask = GetRenderMask(nullptr, nullptr);
  mo_Instance.SetBV(mpo_BoundingVolume);
}

// Runs once the queued references are filled in. It registers the embedded instance with the root
// and geometry visuals, which Destroy undoes, and prepares the material before InitVisualInstance
// derives the render mask from it.
void K3D_veg::AfterLoading(BIG*) {
  if (mpo_RootVisual != nullptr) mpo_RootVisual->UseIt(&mo_Instance, 1);
  for (auto& unit : mapo_Units)
    if (unit->mpo_GeometryVisual != nullptr) unit->mpo_GeometryVisual->UseIt(&mo_Instance, 1);
  if (mo_Instance.mpo_Material != nullptr) mo_Instance.mpo_Material->AfterLoading();
  OnChangeRootVisual();
  InitVisualInstance();
}

// The copy shares the root, material and geometry visuals, each with one more loader reference to
// match what its own Destroy gives up. Generated points and buffers are not shared; the copy makes
// its own.
void K3D_veg::Duplicate(K3D_veg* copy) {
  if (copy == nullptr || copy == this) return;
  copy->mpo_RootVisual = mpo_RootVisual;
  if (mpo_RootVisual != nullptr) {
    LOA_AddRefToAddress(mpo_RootVisual, 1);
    mpo_RootVisual->UseIt(&copy->mo_Instance, 1);
  }
  // The instance copy forgets its volume without releasing it.
  copy->mo_Instance.SetBV(nullptr);
  copy->mo_Instance.Duplicate(mo_Instance);
  // Set after the instance copy, so that both pointers name the new vegetation whatever was copied
  // into them.
  copy->mo_Instance.mpo_Visual = copy;
  copy->mo_Instance.mpo_CurrentVisual = copy;
  if (copy->mo_Instance.mpo_Material != nullptr) LOA_AddRefToAddress(copy->mo_Instance.mpo_Material, 1);
  copy->mf32_WindTime = mf32_WindTime;
  copy->mst_WindVector = mst_WindVector;
  copy->mst_WindDirection = mst_WindDirection;
  copy->mf32_FlutterFrequency = mf32_FlutterFrequency;
  copy->mf32_FlutterAmplitude = mf32_FlutterAmplitude;
  copy->mf32_WindFrequency = mf32_WindFrequency;
  copy->mf32_WindAmplitude = mf32_WindAmplitude;
  copy->mf32_FadeLength = mf32_FadeLength;
  copy->mf32_SinkDepth = mf32_SinkDepth;
  copy->mf32_WindDistance = mf32_WindDistance;
  copy->mf32_NearLimit = mf32_NearLimit;
  copy->mf32_MiddleLimit = mf32_MiddleLimit;
  copy->mu32_ZoneGroup = mu32_ZoneGroup;
  copy->mu32_ZoneInclude = mu32_ZoneInclude;
  copy->mu32_ZoneExclude = mu32_ZoneExclude;
  copy->mi32_Owner = mi32_Owner;
  copy->mpo_SupportInstance = nullptr;
  // Makes the copy's first Render in a new frame call GenerateVeg.
  copy->mu32_Regenerate = 1;
  copy->CreateUnits(mu32_UnitCount);
  for (u32 i = 0; i < mu32_UnitCount; ++i) {
    K3D_VegUnit* dst = copy->mapo_Units[i].get();
    mapo_Units[i]->Duplicate(dst);
    if (dst->mpo_GeometryVisual != nullptr) {
      // The unit's Duplicate copies the bare pointer; the reference that ReleaseContent later
      // drops is added here.
      LOA_AddRefToAddress(dst->mpo_GeometryVisual, 1);
      dst->mpo_GeometryVisual->UseIt(&copy->mo_Instance, 1);
    }
  }
  if (mpo_BoundingVolume != nullptr) {
    // A source without a volume leaves the copy with the one it has. InitVisualInstance below
    // points the copy's instance at the new volume.
    BV_BoundingVolume* volume = mpo_BoundingVolume->po_Duplicate();
    if (copy->mpo_BoundingVolume != nullptr) copy->mpo_BoundingVolume->Release();
    copy->mpo_BoundingVolume = volume;
  }
  copy->OnChangeRootVisual();
  copy->InitVisualInstance();
}

// Both arguments are ignored: the answer depends on the embedded instance's material and the
// units. A stale material mask is recomputed first, before the units look at the material.
u32 K3D_veg::GetRenderMask(K3D_VisualInstance*, K3D_material*) {
  K3D_material* material = mo_Instance.mpo_Material;
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || mu32_UnitCount == 0) return kRenderMaskEmpty;
  if (material->mb_RenderMaskStale != 0) material->u32_ComputeRenderMask();
  u32 mask = kRenderMaskEmpty;
  for (const auto& unit : mapo_Units) mask |= unit->GetRenderMask(material);
  return mask;
}

void K3D_veg::WindStep(f32 dt) {
  mf32_WindTime += dt;
  const f32 s = MTH_f32_OptSin(mf32_WindTime * mf32_WindFrequency) * mf32_WindAmplitude;
  // Each component is limited on its own, without normalising. With amplitude 0.5 at a sine of 1,
  // direction (3, 0.5) is clamped to (1, 0.5) and gives the wind vector (0.5, 0.25, 0).
  const auto clamp = [](f32 v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; };
  mst_WindVector = {s * clamp(mst_WindDirection.x), s * clamp(mst_WindDirection.y), 0.0f};
}

u32 K3D_veg::u32_BandBit(f32 distance) const {
  // A distance equal to a limit stays in the nearer band, and a NaN lands in the near band. With
  // the default limits, 150000 gives band 1 and so bit 0x20000, which matches the band bits in the
  // unit flags.
  const u32 band = !(distance > mf32_NearLimit) ? 0u : !(distance > mf32_MiddleLimit) ? 1u : 2u;
  return 1u << (16 + band);
}

f32 K3D_veg::f32_SinkOffset() const {
  const f32 visible = mo_Instance.mf32_CullDistance;
  const f32 t = visible - mf32_FadeLength;
  // Also keeps the division below away from a zero visible distance.
  if (!(mf32_CurrentDistance > t) || !(visible > 0.0f)) return 0.0f;
  // With visible distance 100, fade length 20 and sink depth 5, the sink is 5 x (90 - 80) / 100 =
  // 0.5 at distance 90. Dividing by the visible distance means it reaches 1 at distance 100, not
  // the full depth.
  return mf32_SinkDepth * (mf32_CurrentDistance - t) / visible;
}

// The first call of a frame measures the distance, picks the band and generates or updates the
// units. Further calls in that frame reuse those results and only draw.
void K3D_veg::Render(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || mpo_RootVisual == nullptr || mpo_RootVisual->GetGeometric(0) == nullptr) return;
  if (!(mo_Instance.mf32_CullDistance > 0.0f)) return;
  const u32 frameKey = d->u32_GetSceneCounter();
  const u32 frameNumber = d->u32_GetFrameCounter();
  // Both comparisons must come before the stored counters are overwritten below. The scene counter
  // only gates wind movement; the frame counter gates the whole per-frame part.
  const u32 flagKey = frameKey != mu32_LastFrameKey ? 1u : 0u;
  const u32 newFrame = frameNumber != mu32_LastFrameNumber ? 1u : 0u;
  if (mpo_RootVisual->mpo_BoundingVolume != nullptr) mo_Instance.SetBV(mpo_RootVisual->mpo_BoundingVolume);
  mu32_LastFrameKey = frameKey;
  mu32_LastFrameNumber = frameNumber;
  if (newFrame != 0) {
    // Distance from the camera plane: the plane through the camera facing
    // back along the sight, so that what lies ahead is at a negative
    // distance.
    const MTH_tt_Matrix44* camera = d->mo_Camera.pt_GetMatrix();
    const MTH_tt_Vector3 sight{camera->m20, camera->m21, camera->m22};
    const MTH_tt_Vector3 eye{camera->m30, camera->m31, camera->m32};
    MTH_tt_Plane plane;
    plane.t_Normal = {-sight.x, -sight.y, -sight.z};
    // For an eye at (0, 0, 10) looking along +z, the point (0, 0, 15) gives -15 + 10 = -5, five
    // units ahead.
    plane.f32_D = sight.x * eye.x + sight.y * eye.y + sight.z * eye.z;
    BV_BoundingVolume* volume = mpo_BoundingVolume != nullptr ? mpo_BoundingVolume : mo_Instance.mpo_BV;
    f32 max = 0.0f;
    f32 min = 0.0f;
    if (volume != nullptr) {
      volume->GetDistFromPlane(mo_Instance.mst_Matrix, plane, max, min);
    } else {
      const MTH_tt_Vector3& p = mo_Instance.mst_Matrix.t_Translation;
      max = plane.t_Normal.x * p.x + plane.t_Normal.y * p.y + plane.t_Normal.z * p.z + plane.f32_D;
    }
    // Plane distances ahead of the camera are negative, so the maximum belongs to the nearest part
    // of the volume and its negation is the distance ahead. A volume reaching behind the camera
    // plane gives a negative distance.
    mf32_CurrentDistance = -max;
    mu32_BandBit = u32_BandBit(mf32_CurrentDistance);
    // Wind moves the vertices only inside the wind distance and when at least one amplitude is not
    // zero. A camera update still runs UpdateVeg, with moving 0.
    const u32 moving = flagKey != 0 && mf32_CurrentDistance < mf32_WindDistance &&
                               (mf32_WindAmplitude != 0.0f || mf32_FlutterAmplitude != 0.0f)
                           ? 1u
                           : 0u;
    if (mu32_Regenerate != 0)
      GenerateVeg();
    else if (moving != 0 || mu32_CameraUpdate != 0)
      UpdateVeg(moving);
  }
  // Only the drawing is skipped beyond the visible distance; the distance, band and any generation
  // above have already been handled.
  if (mo_Instance.mf32_CullDistance >= mf32_CurrentDistance) DrawVeg(instance);
}

// Sets the display state shared by all units, then draws those enabled for the current band:
// geometry units through their mesh list, sprite units part by part through the current pass.
void K3D_veg::DrawVeg(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || instance == nullptr) return;
  K3D_geometric* root = mpo_RootVisual != nullptr ? mpo_RootVisual->GetGeometric(0) : nullptr;
  // The vegetation does not draw the support mesh itself, so it stamps the mesh as used in this
  // frame.
  if (root != nullptr) root->mu32_LastRenderFrame = d->u32_GetFrameCounter();
  d->SetDrawCurrentMaterial(instance->mpo_Material);
  d->SetDrawCurrentMask(instance->mu32_InternalDrawMask);

  // Fade by sinking.
  const f32 sink = f32_SinkOffset();
  if (sink != 0.0f || mf32_CurrentDistance > mo_Instance.mf32_CullDistance - mf32_FadeLength) {
    // The sunk matrix is a member because its address is handed to the display, and a local would
    // end with this call. Lowering z moves the vegetation down in world space.
    mst_SinkMatrix = mo_Instance.mst_Matrix;
    mst_SinkMatrix.t_Translation.z -= sink;
    d->SetWorldTrMatrix(&mst_SinkMatrix);
    K3D::SetVGRefMatrix(&mst_SinkMatrix);
  } else {
    d->SetWorldTrMatrix(&instance->mst_Matrix);
    K3D::SetVGRefMatrix(&mo_Instance.mst_Matrix);
  }

  if (mpo_VertexFormat == nullptr) UpdateVertexFormat();
  K3D_VisualInstance* current = instance->mpo_VertexFormat != nullptr ? instance : nullptr;
  d->mpo_CurrentVisualInstance = current;
  d->DrawInfosMaskAnd(kInfosDrawClear);
  d->mpo_CurrentVertexFormat = mpo_VertexFormat;
  // The display's current mesh slot holds meshes only: the vegetation
  // leaves it empty.
  d->mpo_CurrentGeometric = nullptr;

  K3D_renderer* pass = d->mpo_CurrentPass;
  for (auto& owned : mapo_Units) {
    K3D_VegUnit* unit = owned.get();
    if ((unit->mu32_Flags & mu32_BandBit) == 0) continue;
    if ((unit->mu32_Flags & K3D_kVegSprite) == 0) {
      if (unit->mpo_MeshList == nullptr) continue;
      // Made on the first draw and then kept. Only the matrix is refreshed on later draws, so
      // later changes to the embedded instance's other settings do not reach it.
      if (unit->mpo_UnitInstance == nullptr) {
        unit->mpo_UnitInstance.reset(new K3D_VisualInstance);
        K3D_VisualInstance* ui = unit->mpo_UnitInstance.get();
        if (ui == nullptr) continue;
        ui->Duplicate(mo_Instance);
        ui->mu32_DrawMask = K3D_kVisualInstanceDrawMask;
        ui->UpdateInternalDrawMask();
        if (unit->mu32_RLIKey != 0) {
          ui->SetOneRLI(static_cast<i32>(unit->mu32_RLIKey));
          ui->mu32_RenderMask |= kRenderMaskOneRLI;
        } else {
          ui->ForceUseNoRLI();
          ui->mu32_RenderMask &= ~kRenderMaskOneRLI;
        }
        ui->SetBV(mo_Instance.mpo_BV);
      }
      K3D_VisualInstance* ui = unit->mpo_UnitInstance.get();
      ui->SetMatrix(instance->mst_Matrix);
      // Rendering the mesh list can change the display's mask and current instance, so both are
      // put back for the units that follow.
      const u32 mask = d->u32_GetDrawCurrentMask();
      unit->mpo_MeshList->Render(ui);
      d->mpo_CurrentVisualInstance = current;
      d->SetDrawCurrentMask(mask);
      continue;
    }
    if (unit->mu32_VertexCount == 0 || unit->mpo_VertexBuffer == nullptr) continue;
    d->mpo_CurrentVisualInstance = current;
    d->mu32_CurrentLevel = current != nullptr ? current->mu8_LODLevel : 0u;
    unit->SetVegGeometry(mpo_VertexFormat);
    if (pass == nullptr) continue;
    pass->BeginInstance();
    K3D_material* material = d->mpo_DrawCurrentMaterial;
    // The part number is also the element number in the unit's index buffers, so it must be passed
    // on unchanged even when earlier parts are empty.
    for (u32 p = 0; p < 4; ++p) {
      if (unit->mast_Parts[p].u16_QuadCount == 0) continue;
      // A unit without a material draws with the default sub-material.
      K3D_material_atomic* sub = material != nullptr && material->mu16_SubMaterialCount != 0
                                     ? material->po_GetElementSub(p, unit->mast_Parts[p].u16_SubMaterial, current)
                                     : K3D_material::spo_GetDefaultSub();
      // A part is drawn only in passes whose element mask shares a bit with its sub-material's
      // render mask.
      if (sub != nullptr && (sub->mu32_RenderMask & pass->mu32_ElementMask) != 0) pass->DrawElement(p, sub);
    }
    pass->EndInstance();
    if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->EndDraw();
  }
  // Leaves no pointer to the caller's instance in the display after the draw.
  d->mpo_CurrentVisualInstance = nullptr;
}

void K3D_veg::SPGFlush() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  const u32 g = d->u32_GetDrawGlobalMask();
  const u32 e = mo_Instance.mu32_DrawMask;
  // Bits in K3D_kDM_BothMustEnable survive only if the global and the instance mask both have
  // them; for the other bits one of the two is enough.
  const u32 mask = (g & e & K3D_kDM_BothMustEnable) | ((g | e) & ~K3D_kDM_BothMustEnable);
  if ((mask & 0x2) == 0) d->SetDrawCurrentMask(mask);
  d->DrawCurrentMaskOr(0x800 | 0x200000);
  d->SetColorObject(0xFF0000FF);
  // Takes back only 0x200000, which was needed around the colour call; 0x800 stays set in the
  // current mask.
  d->DrawCurrentMaskAnd(~0x200000u);
  if (mpo_RootVisual != nullptr && mpo_RootVisual->mpo_BoundingVolume != nullptr) {
    if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
    // Takes a counted reference, which the Release in Destroy balances. The instance is then
    // pointed at the new volume, since it may still hold the one just released.
    mpo_BoundingVolume = mpo_RootVisual->mpo_BoundingVolume->po_IncRefCount();
    mo_Instance.SetBV(mpo_BoundingVolume);
  }
}

// Restarts the wind from time zero along with the material and the referenced visuals. A null
// instance skips only the material.
void K3D_veg::Reinit(K3D_VisualInstance* instance) {
  if (instance != nullptr && instance->mpo_Material != nullptr) instance->mpo_Material->Reinit();
  for (auto& unit : mapo_Units)
    if (unit->mpo_GeometryVisual != nullptr) unit->mpo_GeometryVisual->Reinit(instance);
  mf32_WindTime = 0.0f;
  if (mpo_RootVisual != nullptr) mpo_RootVisual->Reinit(instance);
}

void K3D_veg::CleanGeometricData() {
  K3D_geometric* root = mpo_RootVisual != nullptr ? mpo_RootVisual->GetGeometric(0) : nullptr;
  if (root != nullptr) root->CleanGeometricData();
}

// When the support mesh drops its data, the generated sprites go too, and the regenerate flag
// makes a later Render build them again.
u32 K3D_veg::CleanIfOld() {
  K3D_geometric* root = mpo_RootVisual != nullptr ? mpo_RootVisual->GetGeometric(0) : nullptr;
  if (root == nullptr) return 0;
  const u32 cleaned = root->CleanIfOld();
  if (cleaned != 0) {
    mu32_Regenerate = 1;
    for (auto& unit : mapo_Units) {
      // Must come before the buffer is destroyed, because clearing the points also marks the
      // vertex buffer's frame bits.
      unit->vClearPoints();
      if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyVertexBuffer(unit->mpo_VertexBuffer);
      unit->mpo_VertexBuffer = nullptr;
    }
  }
  return cleaned;
}

void K3D_veg::Destroy() {
  K3D_S* d = K3D_gpo_Display;
  if (mpo_VertexFormat != nullptr && d != nullptr && d->mpo_VertexFormats != nullptr)
    d->mpo_VertexFormats->ReleaseVertexFormat(mpo_VertexFormat);
  mpo_VertexFormat = nullptr;
  // The instance lets go of the volume before the vegetation releases it, so it is not left
  // pointing at a freed one.
  mo_Instance.SetBV(nullptr);
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
  mpo_BoundingVolume = nullptr;
  if (mo_Instance.mpo_Material != nullptr) mo_Instance.mpo_Material->Destroy();
  mo_Instance.mpo_Material = nullptr;
  if (mpo_RootVisual != nullptr) {
    // Undoes the registration made by AfterLoading or Duplicate before the reference to the root
    // is given up.
    mpo_RootVisual->UseIt(&mo_Instance, 0);
    K3D_visual::DestroyVis(mpo_RootVisual);
  }
  mpo_RootVisual = nullptr;
  // The units unregister from the embedded instance here; it is still alive, since members are
  // destroyed only after the destructor's body.
  for (auto& unit : mapo_Units) unit->ReleaseContent(&mo_Instance);
  mapo_Units.clear();
  mu32_UnitCount = 0;
}
