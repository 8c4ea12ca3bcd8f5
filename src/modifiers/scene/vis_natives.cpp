// The visual modifier's script natives and their rows.

#include "modifiers/scene/vis_natives.h"

#include <iterator>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_view.h"
#include "math/bv/bv_bounding_volume.h"
#include "modifiers/scene/mat_natives.h"
#include "modifiers/scene/vis_paint.h"
#include "modifiers/scene/vis_modifier.h"
#include "script/scr_adapter.h"
#include "visual/gom_ffd.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kVisNativesLevels = 6;  // the levels a level-of-detail visual may have
// The top sort layer VIS_ZListOrderSet_C stores; larger orders are cut down to it.
constexpr u8 kVisNativesMaxZOrder = 7;
// The distance u8_Ratio reports when there is no engine, or when the view query leaves the value
// unwritten. It sits just under the largest finite f32, so a script comparing distances sees "very
// far" and not zero.
constexpr f32 kVisNativesFar = 3.402822e38f;

// Looks for the handle by comparing it with the 32-bit form of the address of the modifiers linked
// on the mesh. The handle itself is not dereferenced, so a stale or made-up number simply fails to
// match. A null mesh counts as an empty chain.
bool b_VisNativesInChain(const K3D_geometric* mesh, u32 handle) {
  for (const GOM* g = mesh != nullptr ? mesh->mpo_FirstGOM : nullptr; g != nullptr; g = g->mpo_Next)
    if (sys::ToU32(g) == handle) return true;
  return false;
}

// The modifier a handle names among those of the receiver's meshes (its
// current mesh and its visual's levels), or null.
GOM* po_VisNativesGOM(VIS* vis, u32 handle) {
  // 0 is what the id natives return when they find nothing, so a script may pass it straight back
  // here and gets the same "none" answer.
  if (vis == nullptr || handle == 0) return nullptr;
  K3D_geometric* current = vis->po_GetGeometric(-1);
  bool found = b_VisNativesInChain(current, handle);
  // The current mesh is tried first, then levels 0 to 5 until one matches. This keeps a handle
  // taken from one level usable while another level is the current one. For a plain mesh visual,
  // which answers itself for any level, the loop only repeats the same search.
  for (u32 level = 0; !found && level < kVisNativesLevels; ++level)
    found = b_VisNativesInChain(vis->po_GetGeometric(static_cast<i32>(level)), handle);
  // The number becomes a pointer only once it has been matched against a chain; converting it
  // earlier would let a script handle reach memory that is not a modifier of this visual.
  return found ? sys::FromU32<GOM>(handle) : nullptr;
}

// Resolves the handle and then checks its type, because scripts hold untyped numbers: the handle
// of a lattice modifier passed to a morph native gives null here, not a wrong cast.
GOM_morph* po_VisNativesMorph(VIS* vis, u32 handle) {
  GOM* g = po_VisNativesGOM(vis, handle);
  return g != nullptr && g->u32_GetType() == GOM_morph::kType ? static_cast<GOM_morph*>(g) : nullptr;
}

// Morph settings are looked up for this modifier's own visual instance, not read from the shared
// morph modifier. The result can be null, for a bad handle or when the lookup finds no record, so
// callers test it before use.
MORPH_tt_Instance* pt_VisNativesMorphRecord(VIS* vis, u32 handle) {
  GOM_morph* morph = po_VisNativesMorph(vis, handle);
  return morph != nullptr ? morph->pt_GetInstance(&vis->mo_Instance) : nullptr;
}

// The same check as for morphs, for lattice modifiers. What it returns is the modifier itself, not
// a record of the instance.
GOM_ffd* po_VisNativesFFD(VIS* vis, u32 handle) {
  GOM* g = po_VisNativesGOM(vis, handle);
  return g != nullptr && g->u32_GetType() == GOM_ffd::kType ? static_cast<GOM_ffd*>(g) : nullptr;
}

u32 u32_VisNativesFind(K3D_geometric* mesh, i32 type, i32 rank) {
  // Type and rank arrive signed from scripts. Negative values are refused before the casts, which
  // would otherwise turn -1 into 0xFFFFFFFF.
  if (mesh == nullptr || type < 0 || rank < 0) return 0;
  GOM* g = mesh->po_GetGOM(static_cast<u32>(type), static_cast<u32>(rank));
  return g != nullptr ? sys::ToU32(g) : 0u;
}

// The visual's volume box in object space, or false without one.
bool b_VisNativesBox(VIS* vis, MTH_tt_Box* box) {
  K3D_visual* visual = vis->mo_Instance.mpo_Visual;
  // On false the box stays unwritten, so callers must test the result before reading it.
  if (visual == nullptr || visual->mpo_BoundingVolume == nullptr) return false;
  visual->mpo_BoundingVolume->ToOOBox(*box);
  return true;
}

// Rebuilds after a shadow setting has changed. The shadow must exist, since it is dereferenced at
// once; both callers return early without one.
void VisNativesRecompute(VIS* vis) {
  const K3D_ShadowInstance* s = vis->mpo_Shadow.get();
  // Masking both bits and comparing with the mergeable bit alone requires mergeable set and
  // drawn-alone clear, which is a shadow drawn as part of a merged one. With both bits set the
  // comparison fails and nothing is recomputed.
  if ((s->mu32_ShadowFlags & (K3D_kShadowMergeable | K3D_kShadowDrawnAlone)) == K3D_kShadowMergeable)
    vis->ComputeShadowInstance(1, 0, nullptr);
}

void MorphSet(MORPH_tt_Instance* record, i32 index, i32 target, f32 weight) {
  // The negative test comes before the unsigned comparison, and the upper bound protects the two
  // fixed-size channel arrays. A null record, from a handle that did not resolve, makes the whole
  // call do nothing.
  if (record == nullptr || index < 0 || static_cast<u32>(index) >= MORPH_kMaxChannels) return;
  record->au32_Targets[index] = static_cast<u32>(target);
  record->af32_Weights[index] = weight;
}

// Shared by the ratio, distance and LOD natives. Both results get defaults before the engine is
// asked, so without an engine the ratio is 0 and the distance kVisNativesFar.
u8 u8_Ratio(VIS* vis, i32 view, f32* distance) {
  u8 ratio = 0;
  *distance = kVisNativesFar;
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->b_ViewGetVisualRatioAndDistance(view, vis, nullptr, &ratio, distance);
  return ratio;
}

// ---- The script side where it differs from the exported functions.

void VisScriptMorphSetChannelData(VIS* vis, u32 gom, i32 a, i32 b, i32 index, i32 target, f32 weight) {
  VIS_GOMMorphSetChannelData_C(vis, gom, index, target, a, b, weight);
}

void VisScriptRLIAlphaBlendSet(VIS* vis, f32 value) {
  // Script values are held to 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0. The exported setter
  // stores what it is given, so native callers are not clamped.
  VIS_RLIAlphaBlendSet_C(vis, value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value);
}

// The script gives the height first and the switch second, the reverse of the exported function.
void VisScriptVerticalSymmetrySet(VIS* vis, f32 height, i32 on) { VIS_VerticalSymmetrySet_C(vis, on, height); }

}  // namespace

void VIS_DrawMaskSet_C(VIS* vis, i32 set, i32 clear) {
  u32& mask = vis->mo_Instance.mu32_DrawMask;
  // Bits are set first and cleared after, so a bit named in both arguments ends up clear: on an
  // empty mask, set 3 with clear 2 leaves 1.
  mask = (mask | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}

i32 VIS_DrawMaskGet_C(VIS* vis) { return static_cast<i32>(vis->mo_Instance.mu32_DrawMask); }

void VIS_RLIFactorSet_C(VIS* vis, i32 index, f32 value) {
  // There are two factors; another index is ignored here and reads as 0 in the getter.
  if (index == 0 || index == 1) vis->mo_Instance.maf32_RLIWeight[index] = value;
}

f32 VIS_RLIFactorGet_C(VIS* vis, i32 index) {
  return index == 0 || index == 1 ? vis->mo_Instance.maf32_RLIWeight[index] : 0.0f;
}

// Level -1 asks for the current mesh, so the handle returned can differ once another level of
// detail becomes current. VIS_GOMGetIdLOD_C names the level instead.
u32 VIS_GOMGetId_C(VIS* vis, i32 type, i32 rank) { return u32_VisNativesFind(vis->po_GetGeometric(-1), type, rank); }

u32 VIS_GOMIdGet_C(VIS* vis, i32 type, i32 rank) { return VIS_GOMGetId_C(vis, type, rank); }

u32 VIS_GOMGetIdLOD_C(VIS* vis, i32 type, i32 rank, i32 level) {
  // A visual other than a level-of-detail one has its level 0 only (a
  // mesh answers itself for any level).
  const K3D_visual* visual = vis->mo_Instance.mpo_Visual;
  // A negative level is refused because po_GetGeometric takes -1 as the current mesh. The type
  // test stops a plain mesh from answering for level 3, say, as if it had one.
  if (level < 0 || (level != 0 && visual != nullptr && visual->u8_GetType() != K3D_visual::kTypeLod)) return 0;
  return u32_VisNativesFind(vis->po_GetGeometric(level), type, rank);
}

// The two unnamed arguments are ignored: the factor applies to the whole morph record, not to one
// channel.
void VIS_GOMMorphSetFactor_C(VIS* vis, u32 gom, i32, i32, f32 factor) { VIS_GOMMorphFactorSet_C(vis, gom, factor); }

f32 VIS_GOMMorphGetFactor_C(VIS* vis, u32 gom, i32, i32) { return VIS_GOMMorphFactorGet_C(vis, gom); }

// Answers 0 whatever the arguments; the row with id 9 still takes its operands.
f32 VIS_GOMMorphGetProg_C(VIS*, u32, i32) { return 0.0f; }

// Counts the targets of the morph modifier itself, so it needs no record for the instance. A
// handle that is not a morph of this visual gives 0.
i32 VIS_GOMMorphNbTargetsGet_C(VIS* vis, u32 gom) {
  const GOM_morph* morph = po_VisNativesMorph(vis, gom);
  return morph != nullptr ? static_cast<i32>(morph->u32_GetTargetCount()) : 0;
}

i32 VIS_GOMMorphGetNbChannel_C(VIS*, u32) { return 0; }

i32 VIS_GOMMorphGetNbData_C(VIS* vis, u32 gom) { return VIS_GOMMorphNbTargetsGet_C(vis, gom); }

// The two unnamed arguments are ignored, which makes this equal to VIS_GOMMorphTargetSet_C.
void VIS_GOMMorphSetChannelData_C(VIS* vis, u32 gom, i32 index, i32 target, i32, i32, f32 weight) {
  MorphSet(pt_VisNativesMorphRecord(vis, gom), index, target, weight);
}

void VIS_GOMMorphCopyLayer_C(VIS*, u32, i32, i32, i32) {}

void VIS_GOMMorphSetAllProg_C(VIS*, u32, f32) {}

void VIS_GOMMorphSetChannelFactor_C(VIS*, u32, i32, i32, i32, f32) {}

// Writes to this instance's record; a handle that gives no record is silently ignored, and the
// getter then answers 0.
void VIS_GOMMorphFactorSet_C(VIS* vis, u32 gom, f32 factor) {
  if (MORPH_tt_Instance* record = pt_VisNativesMorphRecord(vis, gom)) record->f32_Factor = factor;
}

f32 VIS_GOMMorphFactorGet_C(VIS* vis, u32 gom) {
  const MORPH_tt_Instance* record = pt_VisNativesMorphRecord(vis, gom);
  return record != nullptr ? record->f32_Factor : 0.0f;
}

void VIS_GOMMorphTargetSet_C(VIS* vis, u32 gom, i32 index, i32 target, f32 weight) {
  MorphSet(pt_VisNativesMorphRecord(vis, gom), index, target, weight);
}

// Hands out the pointer without adding a loader reference; it is null while no material is set.
K3D_material* VIS_MaterialGet_C(VIS* vis) { return vis->mo_Instance.mpo_Material; }

void VIS_MaterialSet_C(VIS* vis, K3D_material* material) {
  // The pointer comes from a script and may name a material already gone, so it is checked before
  // anything changes. On failure the old material, its clones and its reference stay as they were.
  if (K3D_material::sb_IsLive(material) == 0) return;
  K3D_VisualInstance& in = vis->mo_Instance;
  K3D_material* old = in.mpo_Material;
  in.mpo_Material = material;
  // The instance's sub-material clones must follow the new material, or they would still refer to
  // the old one. This also runs when the same material is set again.
  MAT_RepointInstanceClones(&in, material);
  const u32 mask = material->u32_ComputeRenderMask();
  // Two bits of the render mask come from the material; the others belong to the instance and are
  // kept. With an instance mask of 0x200C and a material mask of 0x0008 the result is 0x000C.
  in.mu32_RenderMask = (in.mu32_RenderMask & ~0x2008u) | (mask & 0x2008u);
  // The same material keeps its count (one reference added, one given
  // back), also when the loader does not count it.
  if (old == material) return;
  // The new reference is taken before the old one is given back, and by then the instance no
  // longer points to the old material, which may go away in the next call.
  LOA_AddRefToAddress(material, 1);
  K3D_material::DestroyMat(old);
}

// The corner is in object space, not moved by the object's matrix. Without a volume the result is
// the zero vector, which a script cannot tell from a real corner at the origin.
void VIS_BVMaxGet_C(VIS* vis, MTH_tt_Vector3* out) {
  MTH_tt_Box box;
  *out = b_VisNativesBox(vis, &box) ? box.t_Max : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

void VIS_BVMinGet_C(VIS* vis, MTH_tt_Vector3* out) {
  MTH_tt_Box box;
  *out = b_VisNativesBox(vis, &box) ? box.t_Min : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

// The centre is the midpoint of the object-space box: min (-1, 0, 2) and max (3, 4, 2) give (1, 2,
// 2).
void VIS_BVCenterGet_C(VIS* vis, MTH_tt_Vector3* out) {
  MTH_tt_Box box;
  if (!b_VisNativesBox(vis, &box)) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  *out = {(box.t_Min.x + box.t_Max.x) * 0.5f, (box.t_Min.y + box.t_Max.y) * 0.5f, (box.t_Min.z + box.t_Max.z) * 0.5f};
}

// Returns the ratio byte for view 0, the same value as VIS_RatioInViewportGet_C with view 0, and
// not the number of a mesh level. The distance is required by the helper and dropped.
i32 VIS_LODGet_C(VIS* vis) {
  f32 distance;
  return u8_Ratio(vis, 0, &distance);
}

f32 VIS_RLIAlphaBlendGet_C(VIS* vis) { return vis->mo_Instance.mf32_RLIBlendWeight; }

void VIS_RLIAlphaBlendSet_C(VIS* vis, f32 value) { vis->mo_Instance.mf32_RLIBlendWeight = value; }

i32 VIS_BVView3Dto2DRect_C(VIS* vis, i32 view, MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  OBJ* owner = vis->po_GetOwnerObject();
  // A negative view is caught before the cast to unsigned; it then takes the same path as a
  // missing engine or view.
  ViD_tt_View* v = ViD_gpo_Engine != nullptr && view >= 0 ? ViD_gpo_Engine->pt_GetEngineView(static_cast<u32>(view))
                                                          : nullptr;
  MTH_tt_Box box;
  // On this early 0 the two output vectors are left untouched, so a caller must test the result
  // before reading them.
  if (v == nullptr || owner == nullptr || !b_VisNativesBox(vis, &box)) return 0;
  const MTH_tt_TrMatrix* m = owner->pt_GetMatrix(0, 1);
  // The box is in object space, so the owner's matrix goes with it, and the view's own position
  // and size give the rectangle to project into.
  return v->st_Camera.BV3Dto2DRect_4IA(&box, m, v->f32_X, v->f32_Y, v->f32_Width, v->f32_Height, min, max);
}

i32 VIS_RatioInViewportGet_C(VIS* vis, i32 view) {
  f32 distance;
  return u8_Ratio(vis, view, &distance);
}

// The ratio is dropped; without an engine the answer is kVisNativesFar.
f32 VIS_DistanceInViewportGet_C(VIS* vis, i32 view) {
  f32 distance;
  u8_Ratio(vis, view, &distance);
  return distance;
}

void VIS_ZListOrderSet_C(VIS* vis, i32 order) {
  const u32 u = static_cast<u32>(order);
  // The clamp works on the unsigned value, so a negative order also lands on the top layer: -1
  // becomes 0xFFFFFFFF and is stored as 7, not 0.
  vis->mo_Instance.mu8_SortLayer = u > kVisNativesMaxZOrder ? kVisNativesMaxZOrder : static_cast<u8>(u);
}

i32 VIS_ZListOrderGet_C(VIS* vis) { return vis->mo_Instance.mu8_SortLayer; }

void VIS_ShadowColorSet_C(VIS* vis, u32 colour) {
  if (vis->mpo_Shadow == nullptr) return;
  // The colour is stored before the recompute so that a rebuilt merged shadow can take it. Without
  // a shadow the call does nothing, and the colour is not remembered for one made later.
  vis->mpo_Shadow->mu32_Colour = colour;
  VisNativesRecompute(vis);
}

void VIS_ShadowZStartSet_C(VIS* vis, f32 value) {
  if (vis->mpo_Shadow == nullptr) return;
  vis->mpo_Shadow->mf32_Offset = value;
  VisNativesRecompute(vis);
}

f32 VIS_NoRenderingTimeGet_C(VIS* vis) {
  // The shared display clock less the time this instance was last displayed: a clock of 12.5 and a
  // last display at 10 give 2.5.
  return K3D_GraphicInstance::mf_DisplayTime - vis->mo_Instance.mf32_LastDisplayTime;
}

void VIS_VerticalSymmetrySet_C(VIS* vis, i32 on, f32 height) {
  // A nonzero switch is stored as exactly 1. The height is stored even when switching off.
  vis->mo_Instance.mst_Symmetry.u32_Enabled = on != 0 ? 1u : 0u;
  vis->mo_Instance.mst_Symmetry.f32_PlaneHeight = height;
}

u32 VIS_GeoGetKey_C(VIS* vis) {
  K3D_geometric* mesh = vis->po_GetGeometric(-1);
  // The key is found from the address of the current mesh, so for a level-of-detail visual it
  // depends on the level in use. No mesh gives 0.
  return mesh != nullptr ? LOA_h_AddressSearchKey(mesh, nullptr) : 0u;
}

i32 VIS_GOMFFDSizeGet_C(VIS* vis, u32 gom, i32 axis) {
  const GOM_ffd* ffd = po_VisNativesFFD(vis, gom);
  // Axes 0, 1 and 2 are the i, j and k counts used by the control point natives; another axis, or
  // a handle that is not a lattice, gives 0.
  return ffd != nullptr && axis >= 0 && axis <= 2 ? ffd->mau8_Size[axis] : 0;
}

namespace {

// Finds one control point for the getter and setter, or null when the handle or an index is bad.
// The pointer goes straight into the modifier's point array, so it should be used at once and not
// kept.
MTH_tt_Vector3* pt_VisNativesLatticePoint(VIS* vis, u32 gom, i32 i, i32 j, i32 k) {
  GOM_ffd* ffd = po_VisNativesFFD(vis, gom);
  if (ffd == nullptr || i < 0 || j < 0 || k < 0) return nullptr;
  const u32 nx = ffd->mau8_Size[0], ny = ffd->mau8_Size[1], nz = ffd->mau8_Size[2];
  if (static_cast<u32>(i) >= nx || static_cast<u32>(j) >= ny || static_cast<u32>(k) >= nz) return nullptr;
  // Points are stored with k running fastest, then j, then i. For sizes 3, 4, 5 the point (1, 2,
  // 3) is at (2 + 1 * 4) * 5 + 3 = 33, and the last one, (2, 3, 4), at 59.
  const size_t at = static_cast<size_t>(k) + (static_cast<size_t>(j) + static_cast<size_t>(i) * ny) * nz;
  // The index is also checked against the array itself, since its length is held separately from
  // the three sizes and could be shorter than their product.
  return at < ffd->mast_Points.size() ? &ffd->mast_Points[at] : nullptr;
}

}  // namespace

void VIS_GOMFFDCtrlPointGet_C(VIS* vis, u32 gom, i32 i, i32 j, i32 k, MTH_tt_Vector3* out) {
  const MTH_tt_Vector3* p = pt_VisNativesLatticePoint(vis, gom, i, j, k);
  *out = p != nullptr ? *p : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

void VIS_GOMFFDCtrlPointSet_C(VIS* vis, u32 gom, i32 i, i32 j, i32 k, MTH_tt_Vector3* point) {
  // The point is changed in the lattice modifier, not in a record of this instance as with morphs,
  // so whatever else uses the same modifier sees the change. A bad handle or index writes nothing.
  if (MTH_tt_Vector3* p = pt_VisNativesLatticePoint(vis, gom, i, j, k)) *p = *point;
}

namespace {

// The owner type given to the rows below. Ids 12, 24 and 39 keep the exported name but call the
// script wrappers above, which reorder or clamp their arguments; id 40 is registered under the
// global owner instead, so its receiver is declared as a VIS.
constexpr u16 kVis = VIS::kEngineType;

// clang-format off
const SCR_tt_NodeRow kVisRows[] = {
    //         id   owner receiver native                             result arguments
    SCR_NATIVE(1,   kVis, Mdf, VIS_DrawMaskSet_C,                     None, I32, I32),
    SCR_NATIVE(2,   kVis, Mdf, VIS_DrawMaskGet_C,                     I32),
    SCR_NATIVE(3,   kVis, Mdf, VIS_RLIFactorSet_C,                    None, I32, F32),
    SCR_NATIVE(4,   kVis, Mdf, VIS_RLIFactorGet_C,                    F32,  I32),
    SCR_NATIVE(5,   kVis, Mdf, VIS_GOMGetId_C,                        U32,  I32, I32),
    SCR_NATIVE(6,   kVis, Mdf, VIS_GOMMorphSetFactor_C,               None, U32, I32, I32, F32),
    SCR_NATIVE_NOOP_ON(7, kVis, "VIS_GOMMorphCopyAllLayers_C", MdfAny, None, U32, U32, U32),
    SCR_NATIVE(8,   kVis, Mdf, VIS_GOMMorphGetFactor_C,               F32,  U32, I32, I32),
    SCR_NATIVE(9,   kVis, Mdf, VIS_GOMMorphGetProg_C,                 F32,  U32, I32),
    SCR_NATIVE(10,  kVis, Mdf, VIS_GOMMorphNbTargetsGet_C,            I32,  U32),
    SCR_NATIVE(11,  kVis, Mdf, VIS_GOMMorphGetNbChannel_C,            I32,  U32),
    SCR_NATIVE_AS(12, kVis, "VIS_GOMMorphSetChannelData_C", Mdf, VisScriptMorphSetChannelData, None,
                  U32, I32, I32, I32, I32, F32),
    SCR_NATIVE(13,  kVis, Mdf, VIS_MaterialGet_C,                     Ref),
    SCR_NATIVE(14,  kVis, Mdf, VIS_GOMIdGet_C,                        U32,  I32, I32),
    SCR_NATIVE_NOOP_ON(15, kVis, "VIS_GOMMorphSetBlendCurve_C", MdfAny, None, U32, U32, U32),
    SCR_NATIVE(16,  kVis, Mdf, VIS_GOMMorphCopyLayer_C,               None, U32, I32, I32, I32),
    SCR_NATIVE_NOOP_ON(17, kVis, "VIS_GOMMorphSetProg_C", MdfAny, None, U32, U32, F32),
    SCR_NATIVE(18,  kVis, Mdf, VIS_GOMMorphSetAllProg_C,              None, U32, F32),
    SCR_NATIVE(19,  kVis, Mdf, VIS_BVMaxGet_C,                        Vec),
    SCR_NATIVE(20,  kVis, Mdf, VIS_BVMinGet_C,                        Vec),
    SCR_NATIVE(21,  kVis, Mdf, VIS_LODGet_C,                          I32),
    SCR_NATIVE(22,  kVis, Mdf, VIS_MaterialSet_C,                     None, Ref<K3D_material>),
    SCR_NATIVE(23,  kVis, Mdf, VIS_RLIAlphaBlendGet_C,                F32),
    SCR_NATIVE_AS(24, kVis, "VIS_RLIAlphaBlendSet_C", Mdf, VisScriptRLIAlphaBlendSet, None, F32),
    SCR_NATIVE(25,  kVis, Mdf, VIS_BVView3Dto2DRect_C,                I32,  I32, Vec, Vec),
    SCR_NATIVE(26,  kVis, Mdf, VIS_RatioInViewportGet_C,              I32,  I32),
    SCR_NATIVE(27,  kVis, Mdf, VIS_DistanceInViewportGet_C,           F32,  I32),
    SCR_NATIVE(28,  kVis, Mdf, VIS_GOMMorphSetChannelFactor_C,        None, U32, I32, I32, I32, F32),
    SCR_NATIVE(29,  kVis, Mdf, VIS_ZListOrderSet_C,                   None, I32),
    SCR_NATIVE(30,  kVis, Mdf, VIS_ZListOrderGet_C,                   I32),
    SCR_NATIVE(31,  kVis, Mdf, VIS_ShadowColorSet_C,                  None, U32),
    SCR_NATIVE(32,  kVis, Mdf, VIS_GOMGetIdLOD_C,                     U32,  I32, I32, I32),
    SCR_NATIVE(33,  kVis, Mdf, VIS_NoRenderingTimeGet_C,              F32),
    SCR_NATIVE(34,  kVis, Mdf, VIS_BVCenterGet_C,                     Vec),
    SCR_NATIVE(35,  kVis, Mdf, VIS_GOMMorphFactorSet_C,               None, U32, F32),
    SCR_NATIVE(36,  kVis, Mdf, VIS_GOMMorphFactorGet_C,               F32,  U32),
    SCR_NATIVE(37,  kVis, Mdf, VIS_GOMMorphTargetSet_C,               None, U32, I32, I32, F32),
    SCR_NATIVE(38,  kVis, Mdf, VIS_GOMMorphGetNbData_C,               I32,  U32),
    SCR_NATIVE_AS(39, kVis, "VIS_VerticalSymmetrySet_C", Mdf, VisScriptVerticalSymmetrySet, None, F32, I32),
    SCR_NATIVE(40,  SCR_kOwnerGlobal, MdfOf<VIS>, VIS_GeoGetKey_C,    U32),
    SCR_NATIVE(41,  kVis, Mdf, VIS_ShadowZStartSet_C,                 None, F32),
    SCR_NATIVE(250, kVis, Mdf, VIS_GOMFFDSizeGet_C,                   I32,  U32, I32),
    SCR_NATIVE(251, kVis, Mdf, VIS_GOMFFDCtrlPointGet_C,              Vec,  U32, I32, I32, I32),
    SCR_NATIVE(252, kVis, Mdf, VIS_GOMFFDCtrlPointSet_C,              None, U32, I32, I32, I32, Vec),
    // Geometry editing: the ids keep their operands and do nothing.
    SCR_NATIVE_NOOP_ON(300, kVis, "VIS_GeoNumPointsGet_C", MdfAny, I32),
    SCR_NATIVE_NOOP_ON(301, kVis, "VIS_GeoPointGet_C", MdfAny, Vec, I32),
    SCR_NATIVE_NOOP_ON(302, kVis, "VIS_GeoNumUVsGet_C", MdfAny, I32),
    SCR_NATIVE_NOOP_ON(303, kVis, "VIS_GeoUVGet_C", MdfAny, Vec, I32),
    SCR_NATIVE_NOOP_ON(304, kVis, "VIS_GeoNumElementsGet_C", MdfAny, I32),
    SCR_NATIVE_NOOP_ON(305, kVis, "VIS_GeoElementIDGet_C", MdfAny, I32, I32),
    SCR_NATIVE_NOOP_ON(306, kVis, "VIS_GeoElementNumTrianglesGet_C", MdfAny, I32, I32),
    SCR_NATIVE_NOOP_ON(307, kVis, "VIS_GeoElementTriangleGetPointsIndex_C", MdfAny, None, I32, I32, Out<i32>, Out<i32>,
                       Out<i32>),
    SCR_NATIVE_NOOP_ON(308, kVis, "VIS_GeoElementTriangleGetUVsIndex_C", MdfAny, None, I32, I32, Out<i32>, Out<i32>,
                       Out<i32>),
    SCR_NATIVE_NOOP_ON(400, kVis, "VIS_GeoCleanAll_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(401, kVis, "VIS_GeoComputeData_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(402, kVis, "VIS_GeoComputeGMat_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(403, kVis, "VIS_GeoComputeNormals_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(404, kVis, "VIS_GeoEditStart_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(405, kVis, "VIS_GeoEditStop_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(500, kVis, "VIS_GeoVertexAdd_C", MdfAny, I32, Vec),
    SCR_NATIVE_NOOP_ON(501, kVis, "VIS_GeoVertexSet_C", MdfAny, None, I32, Vec),
    SCR_NATIVE_NOOP_ON(502, kVis, "VIS_GeoVertexDel_C", MdfAny, None, I32),
    SCR_NATIVE_NOOP_ON(503, kVis, "VIS_GeoVertexDelSel_C", MdfAny, None),
    SCR_NATIVE_NOOP_ON(504, kVis, "VIS_GeoVertexSelect_C", MdfAny, None, I32),
    SCR_NATIVE_NOOP_ON(505, kVis, "VIS_GeoElementDel_C", MdfAny, None, I32),
    SCR_NATIVE_NOOP_ON(520, kVis, "VIS_GeoUVAdd_C", MdfAny, I32, Vec),
    SCR_NATIVE_NOOP_ON(521, kVis, "VIS_GeoUVSet_C", MdfAny, None, I32, Vec),
    SCR_NATIVE_NOOP_ON(540, kVis, "VIS_GeoElementAdd_C", MdfAny, I32, I32, I32),
    SCR_NATIVE_NOOP_ON(541, kVis, "VIS_GeoElementSetId_C", MdfAny, None, I32, I32),
    SCR_NATIVE_NOOP_ON(542, kVis, "VIS_GeoVertexWeld_C", MdfAny, None, F32),
    SCR_NATIVE_NOOP_ON(543, kVis, "VIS_GeoElementFindId_C", MdfAny, I32, I32),
    SCR_NATIVE_NOOP_ON(560, kVis, "VIS_GeoTriangleAdd_C", MdfAny, I32, I32, I32, I32, I32),
    SCR_NATIVE_NOOP_ON(561, kVis, "VIS_GeoTriangleAdd1_C", MdfAny, I32, I32, Vec, I32),
    SCR_NATIVE_NOOP_ON(562, kVis, "VIS_GeoTriangleAdd2_C", MdfAny, I32, I32, Vec, Vec),
    SCR_NATIVE_NOOP_ON(563, kVis, "VIS_GeoTriangleAdd3_C", MdfAny, I32, I32, Vec, Vec, Vec),
    SCR_NATIVE_NOOP_ON(570, kVis, "VIS_GeoTriangleSetUV_C", MdfAny, None, I32, I32, I32, I32, I32),
    SCR_NATIVE_NOOP_ON(580, kVis, "VIS_GeoTriangleDel_C", MdfAny, None, I32, I32, I32),
    SCR_NATIVE_NOOP_ON(590, kVis, "VIS_GeoTriangleSetGMat_C", MdfAny, None, I32, I32, I32, I32),
};
// clang-format on

}  // namespace

// Hands out the static table, which the caller must not free, with its length taken from the array
// so that added rows are counted.
const SCR_tt_NodeRow* SCR_pst_VisualRows(u32* count) {
  *count = static_cast<u32>(std::size(kVisRows));
  return kVisRows;
}

// Registers three tables in turn: visual, material and paint natives. One count variable serves
// them all, so a table must be registered before the next is fetched, or its rows would be paired
// with the wrong length.
void VIS::RegisterScript() {
  u32 count = 0;
  const SCR_tt_NodeRow* rows = SCR_pst_VisualRows(&count);
  SCR_RegisterRows(rows, count);
  rows = SCR_pst_MaterialRows(&count);
  SCR_RegisterRows(rows, count);
  rows = SCR_pst_PaintRows(&count);
  SCR_RegisterRows(rows, count);
}
