// The visual modifier's script natives (engine type 3): draw mask, RLI
// settings, Z-list order, material, shadow colour and Z start, symmetry,
// on-screen ratio and distance, bounding-volume corners, and the
// parameters of the geometry modifiers of its mesh (morph factors and
// targets, free-form deformation lattices), plus the geometry-editing ids
// that do nothing. VIS::RegisterScript registers them with the material
// natives (mat_natives.h).
//
// A geometry-modifier handle (`gom`) is the 32-bit slot of a modifier of
// the receiver's meshes (what VIS_GOMGetId_C answers); a handle that names
// no modifier of the receiver's visual (its current mesh and its levels)
// gets the native's null answer. A morph native whose modifier keeps no
// record for the receiver's instance does nothing and answers 0.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class K3D_material;
class VIS;

void VIS_DrawMaskSet_C(VIS* vis, i32 set, i32 clear);
i32 VIS_DrawMaskGet_C(VIS* vis);
// Index 0 or 1; any other index is refused (the getter answers 0.0).
void VIS_RLIFactorSet_C(VIS* vis, i32 index, f32 value);
f32 VIS_RLIFactorGet_C(VIS* vis, i32 index);
// The rank-th modifier of that type of the current mesh; 0 when none.
u32 VIS_GOMGetId_C(VIS* vis, i32 type, i32 rank);
u32 VIS_GOMIdGet_C(VIS* vis, i32 type, i32 rank);
// The same on the mesh of a level of the visual; 0 when it has none.
u32 VIS_GOMGetIdLOD_C(VIS* vis, i32 type, i32 rank, i32 level);
void VIS_GOMMorphSetFactor_C(VIS* vis, u32 gom, i32, i32, f32 factor);
f32 VIS_GOMMorphGetFactor_C(VIS* vis, u32 gom, i32, i32);
f32 VIS_GOMMorphGetProg_C(VIS* vis, u32 gom, i32);
i32 VIS_GOMMorphNbTargetsGet_C(VIS* vis, u32 gom);
i32 VIS_GOMMorphGetNbChannel_C(VIS* vis, u32 gom);
i32 VIS_GOMMorphGetNbData_C(VIS* vis, u32 gom);
// The exported order: index and target right after the handle, the two
// ignored values after them (scripts give the ignored values first).
// Indices outside 0-127 do nothing.
void VIS_GOMMorphSetChannelData_C(VIS* vis, u32 gom, i32 index, i32 target, i32, i32, f32 weight);
void VIS_GOMMorphCopyLayer_C(VIS* vis, u32 gom, i32, i32, i32);
void VIS_GOMMorphSetAllProg_C(VIS* vis, u32 gom, f32);
void VIS_GOMMorphSetChannelFactor_C(VIS* vis, u32 gom, i32, i32, i32, f32);
void VIS_GOMMorphFactorSet_C(VIS* vis, u32 gom, f32 factor);
f32 VIS_GOMMorphFactorGet_C(VIS* vis, u32 gom);
void VIS_GOMMorphTargetSet_C(VIS* vis, u32 gom, i32 index, i32 target, f32 weight);
K3D_material* VIS_MaterialGet_C(VIS* vis);
// A null material is ignored; the animated sub-material clones follow the
// new material; the old material loses this modifier's reference.
void VIS_MaterialSet_C(VIS* vis, K3D_material* material);
// Corners and centre of the visual's volume box (object space); zero
// without a visual.
void VIS_BVMaxGet_C(VIS* vis, MTH_tt_Vector3* out);
void VIS_BVMinGet_C(VIS* vis, MTH_tt_Vector3* out);
void VIS_BVCenterGet_C(VIS* vis, MTH_tt_Vector3* out);
i32 VIS_LODGet_C(VIS* vis);
f32 VIS_RLIAlphaBlendGet_C(VIS* vis);
// Stores the value as given (scripts clamp it to 0..1 first).
void VIS_RLIAlphaBlendSet_C(VIS* vis, f32 value);
i32 VIS_BVView3Dto2DRect_C(VIS* vis, i32 view, MTH_tt_Vector3* min, MTH_tt_Vector3* max);
i32 VIS_RatioInViewportGet_C(VIS* vis, i32 view);
f32 VIS_DistanceInViewportGet_C(VIS* vis, i32 view);
// Above 7 (negative values included) stores 7.
void VIS_ZListOrderSet_C(VIS* vis, i32 order);
i32 VIS_ZListOrderGet_C(VIS* vis);
void VIS_ShadowColorSet_C(VIS* vis, u32 colour);
void VIS_ShadowZStartSet_C(VIS* vis, f32 value);
f32 VIS_NoRenderingTimeGet_C(VIS* vis);
// The exported order: the switch first, then the plane height.
void VIS_VerticalSymmetrySet_C(VIS* vis, i32 on, f32 height);
u32 VIS_GeoGetKey_C(VIS* vis);
i32 VIS_GOMFFDSizeGet_C(VIS* vis, u32 gom, i32 axis);
void VIS_GOMFFDCtrlPointGet_C(VIS* vis, u32 gom, i32 i, i32 j, i32 k, MTH_tt_Vector3* out);
void VIS_GOMFFDCtrlPointSet_C(VIS* vis, u32 gom, i32 i, i32 j, i32 k, MTH_tt_Vector3* point);

// The visual's rows (ids 1 to 41, 250 to 252 and the geometry-editing ids).
const SCR_tt_NodeRow* SCR_pst_VisualRows(u32* count);
