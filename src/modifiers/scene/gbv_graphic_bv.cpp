// The graphic bounding-volume modifier: its record, its instance in the
// scene and its script natives.

#include "modifiers/scene/gbv_graphic_bv.h"

#include <iterator>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_sphere.h"
#include "math/math_transforms.h"
#include "modifiers/scene/scn_record_load.h"
#include "script/scr_adapter.h"
#include "visual/k3d_scene.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

constexpr MTH_tt_Vector3 kGbvDefaultMin = {-1.0f, -1.0f, -1.0f};
constexpr MTH_tt_Vector3 kGbvDefaultMax = {1.0f, 1.0f, 1.0f};
// The view natives' answers when nothing is measured.
constexpr f32 kGbvFar = 3.402822e38f;

}  // namespace

// The instance gets a volume at once, so a modifier that is never loaded still has bounds to show
// and measure.
GBV::GBV() : mo_Instance(K3D_kRM_EveryView) {
  SetType(kEngineType);
  SetDefaultVolume();
}

// Registering with no sectors takes the instance out of the scene. This has to come before the
// member is destroyed, as the scene was given its address.
GBV::~GBV() { K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0); }

void GBV::SetDefaultVolume() {
  // The instance holds its own reference to the volume, so the one from creation is released after
  // SetBV; keeping it would leave the volume alive for good.
  auto* box = new BV_OOBox(kGbvDefaultMin, kGbvDefaultMax);
  mo_Instance.SetBV(box);  // null when the pool is exhausted: no volume
  if (box != nullptr) box->Release();
}

GBV* GBV::spo_GetNewGBVInstance(OBJ* owner, MDF* existing) {
  GBV* gbv = nullptr;
  if (existing != nullptr) {
    // The type is checked before the cast; a modifier of another type gives null and is left
    // untouched. A reused GBV goes back to the default box.
    if (existing->u16_GetType() != kEngineType) return nullptr;
    gbv = static_cast<GBV*>(existing);
    gbv->SetDefaultVolume();
  } else {
    gbv = new GBV;
  }
  gbv->mpo_Owner = owner;
  return gbv;
}

void GBV::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MTH_tt_TrMatrix GBV::t_OwnerMatrix() {
  MTH_tt_TrMatrix m;
  // The identity stays in place when there is no owner or it yields no matrix, so the volume is
  // then taken in its own coordinates.
  MTH_TrMatrixSetIdentity(&m);
  OBJ* owner = po_GetOwnerObject();
  if (const MTH_tt_TrMatrix* global = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr) m = *global;
  return m;
}

void GBV::UpdateDisplayMatrix() { mo_Instance.SetMatrix(t_OwnerMatrix()); }

void GBV::UpdateRenderState(u8) {
  const OBJ* owner = po_GetOwnerObject();
  const bool world = (mu32_Control & MDF_kControlWorldOwned) != 0;
  const bool rendered = owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0;
  // The render control bit is required in both cases; being world-owned only replaces the need for
  // a rendered owner. An owner is still needed below, because the sectors come from it.
  const bool shown = (world || rendered) && (mu32_Control & MDF_kControlRender) != 0;
  // Done before registering, and for hidden instances too, so the instance enters the scene at the
  // owner's present place.
  UpdateDisplayMatrix();
  if (shown && owner != nullptr)
    K3D_Scene::RegisterInstanceVisibility(&mo_Instance, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0);
}

MDF* GBV::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  GBV* copy = spo_GetNewGBVInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  copy->mf_TimeThreshold = kDefaultThreshold;
  MDF::Duplicate(owner, copy, mode);
  if (BV_BoundingVolume* volume = po_GetVolume()) {
    // The copy gets a volume of its own, because SetBox rebuilds a volume in place and would
    // otherwise change both modifiers. A source without a volume leaves the copy its default box.
    BV_BoundingVolume* twin = volume->po_Duplicate();
    copy->mo_Instance.SetBV(twin);
    if (twin != nullptr) twin->Release();
  }
  return copy;
}

// Gives the box in the volume's own frame, without the owner's matrix; b_GetAABox is the one that
// applies it.
u32 GBV::b_GetOOBox(MTH_tt_Box* box) {
  if (box == nullptr || po_GetVolume() == nullptr) return 0;
  po_GetVolume()->ToOOBox(*box);
  return 1;
}

u32 GBV::b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) {
  // A caller asking for rendered bounds only gets 0, so this volume does not enlarge them.
  if (renderedOnly != 0 || box == nullptr || po_GetVolume() == nullptr) return 0;
  po_GetVolume()->ToAABox(t_OwnerMatrix(), *box);
  return 1;
}

MTH_tt_Box GBV::t_GetBox() const {
  // Zeroed first, so without a volume the natives that read a corner or the centre answer with
  // zeros.
  MTH_tt_Box box{};
  if (po_GetVolume() != nullptr) po_GetVolume()->ToOOBox(box);
  return box;
}

void GBV::SetBox(const MTH_tt_Box& box) {
  // Rebuilds the present volume from the box and so keeps its kind. Without a volume the call does
  // nothing.
  if (po_GetVolume() != nullptr) po_GetVolume()->Build(box);
}

u32 GBV::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadGBV, sys::ToU32(owner), 0);
  return 1;
}

void* GBV::p_Callback_LoadGBV(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new GBV); }

char* GBV::pc_LoadRecord(char* c, u32 key) {
  // Returns null after reporting, so each failed read can leave the loader in one statement.
  const auto cut = [key](const char* field) -> char* {
    CFG_Report("[GBV]ERR0001: graphic volume $k%x is cut short at its %s\n", key, field);
    return nullptr;
  };
  mf_TimeThreshold = LOA_f32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cut("time threshold");
  const u32 kind = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cut("volume kind");
  BV_BoundingVolume* volume = nullptr;
  // Any other kind has no volume data in the record: the cursor just after the kind is returned,
  // and the default box from the constructor stays.
  if (kind == kKindSphere)
    volume = new BV_Sphere;
  else if (kind == kKindOOBox)
    volume = new BV_OOBox;
  else
    return c;
  if (volume == nullptr) {
    CFG_Report("[GBV]ERR0002: graphic volume $k%x: no room for its volume (kind %u)\n", key, kind);
    return nullptr;
  }
  // The volume reads from a cursor passed by value and returns the number of bytes it used, so the
  // cursor is moved on by hand below. A count of 0 means failure.
  const u32 used = volume->u32_Load(c);
  if (used == 0 || LOA_b_ReadFailed()) {
    // Not yet given to the instance, so this drops the only reference.
    volume->Release();
    return cut("volume data");
  }
  // The volume is finished before the instance receives it, so the instance never holds one that
  // is half built.
  volume->AfterBuild();
  c += used;
  mo_Instance.SetBV(volume);
  volume->Release();
  return c;
}

// ---- Script natives.

void GBV_TimeThresholdSet_C(GBV* gbv, f32 seconds) { gbv->mf_TimeThreshold = seconds < 0.0f ? 0.0f : seconds; }

f32 GBV_TimeThresholdGet_C(GBV* gbv) { return gbv->mf_TimeThreshold; }

f32 GBV_TimeInvisibleGet_C(GBV* gbv) {
  // The display clock is shared by all graphic instances, while the time of last display belongs
  // to this one.
  return K3D_GraphicInstance::mf_DisplayTime - gbv->mo_Instance.mf32_LastDisplayTime;
}

// With the clock at 10.0, a last display at 9.9 and a threshold of 0.25, the volume still counts
// as visible. A threshold of 0 requires a display at the current clock time.
i32 GBV_IsVisible_C(GBV* gbv) { return GBV_TimeInvisibleGet_C(gbv) <= gbv->mf_TimeThreshold ? 1 : 0; }

namespace {

u8 u8_GbvRatio(GBV* gbv, i32 view, f32* distance) {
  // The ratio of 0 and the far distance are set first and remain the answers when there is no
  // engine or no volume.
  u8 ratio = 0;
  *distance = kGbvFar;
  if (ViD_gpo_Engine != nullptr && gbv->po_GetVolume() != nullptr)
    ViD_gpo_Engine->b_ViewGetVisualRatioAndDistance(view, gbv, gbv->po_GetVolume(), &ratio, distance);
  return ratio;
}

}  // namespace

i32 GBV_RatioInViewportGet_C(GBV* gbv, i32 view) {
  f32 distance = kGbvFar;
  return u8_GbvRatio(gbv, view, &distance);
}

f32 GBV_DistanceInViewportGet_C(GBV* gbv, i32 view) {
  f32 distance = kGbvFar;
  u8_GbvRatio(gbv, view, &distance);
  return distance;
}

void GBV_MaxGet_C(GBV* gbv, MTH_tt_Vector3* out) { *out = gbv->t_GetBox().t_Max; }

void GBV_MinGet_C(GBV* gbv, MTH_tt_Vector3* out) { *out = gbv->t_GetBox().t_Min; }

void GBV_CenterGet_C(GBV* gbv, MTH_tt_Vector3* out) {
  const MTH_tt_Box b = gbv->t_GetBox();
  *out = {(b.t_Min.x + b.t_Max.x) * 0.5f, (b.t_Min.y + b.t_Max.y) * 0.5f, (b.t_Min.z + b.t_Max.z) * 0.5f};
}

i32 GBV_TypeGet_C(GBV* gbv) {
  // Having no volume is reported as the infinite type, so scripts always get a type.
  return gbv->po_GetVolume() != nullptr ? static_cast<i32>(gbv->po_GetVolume()->u32_GetType())
                                        : static_cast<i32>(BV_BoundingVolume::C_type_Infinite);
}

i32 GBV_IsPointInside_C(GBV* gbv, MTH_tt_Vector3* point) {
  BV_BoundingVolume* volume = gbv->po_GetVolume();
  // The owner's matrix places the volume, so the point is expected in the same space as that
  // matrix, not in the volume's frame.
  return volume != nullptr && volume->b_IsPointInside(gbv->t_OwnerMatrix(), *point) != 0 ? 1 : 0;
}

void GBV_MinSet_C(GBV* gbv, MTH_tt_Vector3* min) {
  // The volume offers no access to a single corner, so the whole box is read, changed and built
  // again.
  MTH_tt_Box b = gbv->t_GetBox();
  b.t_Min = *min;
  gbv->SetBox(b);
}

void GBV_MaxSet_C(GBV* gbv, MTH_tt_Vector3* max) {
  MTH_tt_Box b = gbv->t_GetBox();
  b.t_Max = *max;
  gbv->SetBox(b);
}

void GBV_CenterSet_C(GBV* gbv, MTH_tt_Vector3* centre) {
  MTH_tt_Box b = gbv->t_GetBox();
  // Both corners move by the same shift, so the size is kept: a box from -1 to 1 on x with a new
  // centre of 5 moves by 5 and becomes 4 to 6.
  const MTH_tt_Vector3 shift = {centre->x - (b.t_Min.x + b.t_Max.x) * 0.5f, centre->y - (b.t_Min.y + b.t_Max.y) * 0.5f,
                                centre->z - (b.t_Min.z + b.t_Max.z) * 0.5f};
  b.t_Min = {b.t_Min.x + shift.x, b.t_Min.y + shift.y, b.t_Min.z + shift.z};
  b.t_Max = {b.t_Max.x + shift.x, b.t_Max.y + shift.y, b.t_Max.z + shift.z};
  gbv->SetBox(b);
}

namespace {
// clang-format off
const SCR_tt_NodeRow kGbvRows[] = {
    SCR_NATIVE(1,  GBV::kEngineType, Mdf, GBV_TimeThresholdSet_C,      None, F32),
    SCR_NATIVE(2,  GBV::kEngineType, Mdf, GBV_TimeThresholdGet_C,      F32),
    SCR_NATIVE(10, GBV::kEngineType, Mdf, GBV_TimeInvisibleGet_C,      F32),
    SCR_NATIVE(11, GBV::kEngineType, Mdf, GBV_IsVisible_C,             I32),
    SCR_NATIVE(20, GBV::kEngineType, Mdf, GBV_RatioInViewportGet_C,    I32,  I32),
    SCR_NATIVE(21, GBV::kEngineType, Mdf, GBV_DistanceInViewportGet_C, F32,  I32),
    SCR_NATIVE(30, GBV::kEngineType, Mdf, GBV_MaxGet_C,                Vec),
    SCR_NATIVE(31, GBV::kEngineType, Mdf, GBV_MinGet_C,                Vec),
    SCR_NATIVE(32, GBV::kEngineType, Mdf, GBV_CenterGet_C,             Vec),
    SCR_NATIVE(33, GBV::kEngineType, Mdf, GBV_TypeGet_C,               I32),
    SCR_NATIVE(40, GBV::kEngineType, Mdf, GBV_IsPointInside_C,         I32,  Vec),
    SCR_NATIVE(50, GBV::kEngineType, Mdf, GBV_MinSet_C,                None, Vec),
    SCR_NATIVE(51, GBV::kEngineType, Mdf, GBV_MaxSet_C,                None, Vec),
    SCR_NATIVE(52, GBV::kEngineType, Mdf, GBV_CenterSet_C,             None, Vec),
};
// clang-format on
}  // namespace

// The count comes from the table itself, so a row added there is registered without a change here.
void GBV::RegisterScript() { SCR_RegisterRows(kGbvRows, static_cast<u32>(std::size(kGbvRows))); }
