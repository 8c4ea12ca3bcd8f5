// Global render settings that do more than store their argument: the cartoon
// ramp, the scratch arrays and the force-zone table.

#include <cmath>
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "math/math_transforms.h"

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "visual/k3d_display.h"

// Holds render settings whose change brings work with it. SetCartoonParams turns colour steps into
// a 32 by 32 texel table and, when a driver exists, a device texture, rebuilt when the steps
// differ and given up by ReleaseCartoonRamp. NeedScratch grows the scratch arrays together, and
// RLI_Clear zeroes the front of one of them. The force-zone setters look the zone up through
// GZone_pt_GetGZone before they write to mast_GZones, and BeforeEngine resets the zone counts when
// time has moved.
u32 K3D::mu32_VGFlags = 0;
f32 K3D::mf32_VGFactorSize = 0.0f;
MTH_tt_TrMatrix K3D::mst_VGRefMatrix = {};

namespace {

constexpr u32 kRampSize = 32;
constexpr u32 kMaxSteps = 6;

// The step colours lie in two arrays of the record: steps 0 to 2 in au32_Colors, 3 to 5 in
// au32_Words, so step 4 reads au32_Words[1].
u32 u32_CartoonColour(const K3D_tt_CartoonParams& p, u32 i) {
  return i < 3 ? p.au32_Colors[i] : p.au32_Words[i - 3];
}

// Swaps the lowest byte with the third and keeps the other two: 0xFF112233 becomes 0xFF332211.
u32 u32_CartoonToDevice(u32 colour) { return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu); }

}  // namespace

void K3D::SetCartoonParams(const K3D_tt_CartoonParams* cartoon) {
  // The record itself is kept for the display parameters' readers.
  mst_Cartoon = *cartoon;
  if (mb_SupportCartoon == 0) return;
  const u32 given = cartoon->u32_Mode;
  bool differ = given != mu32_CartoonSteps;
  const u32 steps = given < 1 ? 1u : given > kMaxSteps ? kMaxSteps : given;
  // With the mode unchanged, one changed threshold or colour is enough to rebuild; the sizes are
  // tested first so that the loops stay inside the stored arrays.
  if (!differ && mo_CartoonColors.size() >= steps && mo_CartoonThresholds.size() + 1 >= steps) {
    for (u32 i = 0; i + 1 < steps && !differ; ++i) differ = mo_CartoonThresholds[i] != cartoon->af32_Floats1to5[i];
    for (u32 i = 0; i < steps && !differ; ++i) differ = mo_CartoonColors[i] != u32_CartoonColour(*cartoon, i);
  }
  mu32_CartoonSteps = steps;
  // Thresholds lie between steps, so there is one fewer than there are colours, and none for a
  // single step.
  mo_CartoonThresholds.assign(cartoon->af32_Floats1to5, cartoon->af32_Floats1to5 + (steps - 1));
  mo_CartoonColors.resize(steps);
  for (u32 i = 0; i < steps; ++i) mo_CartoonColors[i] = u32_CartoonColour(*cartoon, i);
  mf32_CartoonRamp = cartoon->f32_Float6;
  if (!differ) return;

  // Column k takes the colour of the lowest step whose position lies beyond
  // k, the last colour past every position.
  i32 positions[kMaxSteps] = {};
  // Rounded to the nearest column: with three steps, thresholds 0.25 and 0.5 give 8 and 16, so
  // columns 0 to 7 take colour 0, 8 to 15 colour 1 and the rest colour 2.
  for (u32 i = 0; i + 1 < steps; ++i) positions[i] = static_cast<i32>(32.0f * mo_CartoonThresholds[i] + 0.5f);
  for (u32 k = 0; k < kRampSize; ++k) {
    u32 colour = mo_CartoonColors[steps - 1];
    // Runs downwards so that the lowest matching step writes last and wins.
    for (i32 i = static_cast<i32>(steps) - 2; i >= 0; --i)
      if (static_cast<i32>(k) < positions[i]) colour = mo_CartoonColors[static_cast<u32>(i)];
    for (u32 row = 0; row < kRampSize; ++row) mau32_CartoonTexels[row * kRampSize + k] = u32_CartoonToDevice(colour);
  }
  ++mu32_CartoonBuilds;
  if (mo_CartoonRamp.mpo_DeviceTexture != nullptr) {
    // The driver is told while the pointer is still valid, hence before Release.
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetTexture(mo_CartoonRamp.mpo_DeviceTexture);
    mo_CartoonRamp.mpo_DeviceTexture->Release();
    mo_CartoonRamp.mpo_DeviceTexture = nullptr;
  }
  if (GRD_gpo_Driver == nullptr) return;
  GRD_BaseTexture* ramp = GRD_po_CreateTexture(kRampSize, kRampSize, 0, 1, GRD_kTexture_DeviceTexture);
  if (ramp == nullptr) return;
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  if (ramp->b_Lock(&lock) != 0) {
    // Copied row by row, since the locked pitch may exceed the 128 bytes of a row.
    for (u32 y = 0; y < kRampSize; ++y)
      std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch, &mau32_CartoonTexels[y * kRampSize], kRampSize * 4);
    ramp->Unlock(lock);
  }
  mo_CartoonRamp.mpo_DeviceTexture = ramp;
  mo_CartoonRamp.mu16_Width = mo_CartoonRamp.mu16_Height = kRampSize;
  mo_CartoonRamp.mu32_Flags = 0xC20000;
}

void K3D::ReleaseCartoonRamp() {
  if (mo_CartoonRamp.mpo_DeviceTexture == nullptr) return;
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetTexture(mo_CartoonRamp.mpo_DeviceTexture);
  mo_CartoonRamp.mpo_DeviceTexture->Release();
  mo_CartoonRamp.mpo_DeviceTexture = nullptr;
}

void K3D::RLI_Clear(u32 count) {
  // The count is in entries, not bytes, and is cut to the array's size.
  const size_t n = count < mo_RLIScratch.size() ? count : mo_RLIScratch.size();
  if (n != 0) std::memset(mo_RLIScratch.data(), 0, n * sizeof(u32));
}

void K3D::NeedScratch(u32 entries) {
  // The five arrays are resized together, so the size of one speaks for them; they do not shrink
  // here.
  if (entries <= mo_RLIScratch.size()) return;
  // A resize may move the storage. The old starts are kept to recognise output pointers that stood
  // at a block's start; those set elsewhere are left alone.
  const MTH_tt_Vector3* normals = mo_NormalBlock.data();
  const MTH_tt_Vector3* points = mo_PointBlock.data();
  mo_RLIScratch.resize(entries);
  mo_ColorScratch.resize(entries);
  mo_NormalBlock.resize(entries);
  mo_PointBlock.resize(entries);
  mo_SparePointBlock.resize(entries);
  // Output pointers into the blocks follow them.
  if (mpt_NormalOutput == normals) mpt_NormalOutput = mo_NormalBlock.data();
  if (mpt_PointOutput == points) mpt_PointOutput = mo_PointBlock.data();
}

// ---- Force zones

void K3D::ClearGZoneCounts() {
  for (u32& count : mau32_GZoneCounts) count = 0;
}

void K3D::BeforeEngine() {
  // A frame with a zero time step keeps the counts it had.
  if (TIM_gf_DT != 0.0f) ClearGZoneCounts();
}

void K3D::GZone_DirNormalize(u32 group, u32 zone, const MTH_tt_Vector3* direction) {
  if (GZone_pt_GetGZone(group, zone) == nullptr) return;
  const f32 squared = direction->x * direction->x + direction->y * direction->y + direction->z * direction->z;
  MTH_tt_Vector3& out = mast_GZones[group][zone].st_Direction;
  // A zero vector cannot be scaled to length 1 and is stored as zero, which also avoids the
  // division. Otherwise (3, 0, 4), squared length 25, becomes (0.6, 0, 0.8).
  if (squared <= 0.0f) {
    out = {};
    return;
  }
  const f32 scale = 1.0f / std::sqrt(squared);
  out = {direction->x * scale, direction->y * scale, direction->z * scale};
}

void K3D::GZone_SetVec(u32 group, u32 zone, u32 point, const MTH_tt_Vector3* vector, const MTH_tt_TrMatrix* matrix) {
  // A zone has four points, 0 to 3; a call for another point or an unknown zone changes nothing.
  if (GZone_pt_GetGZone(group, zone) == nullptr || point >= 4) return;
  MTH_TrMatrixVertex3Transform(&mast_GZones[group][zone].ast_Points[point], matrix, vector);
}
