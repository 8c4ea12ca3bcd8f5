// Reading helpers shared by the particle model's and the particle
// modifier's loaders.
#pragma once

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "modifiers/effects/par_model.h"

namespace par_read {

inline constexpr u8 kMode = LOA_kModeAlways;
// With a load stream the bytes left are not known to the loader: counts are
// kept to this many records.
inline constexpr u32 kMaxStreamRecords = 1024;

// The bytes left after the cursor inside the read bounds; 0xFFFFFFFF while a
// load stream is open (the readers bound those reads themselves).
inline u32 u32_Left(const char* cursor) {
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return 0xFFFFFFFFu;
  const LOA_tt_ReadBounds b = LOA_GetReadBounds();
  if (b.pc_End == nullptr || cursor < b.pc_Begin || cursor > b.pc_End) return 0;
  return static_cast<u32>(b.pc_End - cursor);
}

// How many records of `bytes` each fit after the cursor.
inline u32 u32_Fit(const char* cursor, u32 bytes) {
  const u32 left = u32_Left(cursor);
  return left == 0xFFFFFFFFu ? kMaxStreamRecords : left / bytes;
}

inline MTH_tt_Vector3 ReadVector(char** c) {
  MTH_tt_Vector3 v;
  LOA_ReadVector3(&v, c, kMode);
  return v;
}

// A curve key, queued into the field (key 0 queues nothing).
inline void QueueCurve(char** c, MTH_tt_Curve** field) {
  LOA_MakeFileRef(LOA_u32_Read(c, kMode), field, &MTH_p_Callback_LoadCurve, 0, 0);
}

// The first part of a stored phase, the same in every record: sub-material,
// flags, life range, the eight colour pairs, the curve keys of slots 3 and 4,
// then size-min X and Y and size-max X and Y.
inline void ReadPhaseHead(char** c, PAR_tt_Phase* p) {
  p->mu16_SubMaterial = LOA_u16_Read(c, kMode);
  p->mu16_Flags = LOA_u16_Read(c, kMode);
  p->mf32_LifeMin = LOA_f32_Read(c, kMode);
  p->mf32_LifeMax = LOA_f32_Read(c, kMode);
  for (u32 k = 0; k < PAR_kColorKeys; ++k) {
    p->mau32_ColorMin[k] = LOA_u32_Read(c, kMode);
    p->mau32_ColorMax[k] = LOA_u32_Read(c, kMode);
  }
  QueueCurve(c, &p->mapt_Curves[3]);
  QueueCurve(c, &p->mapt_Curves[4]);
  p->mv_SizeMin.x = LOA_f32_Read(c, kMode);
  p->mv_SizeMin.y = LOA_f32_Read(c, kMode);
  p->mv_SizeMax.x = LOA_f32_Read(c, kMode);
  p->mv_SizeMax.y = LOA_f32_Read(c, kMode);
}

// The phase's curve keys after its sizes: slots 0, 2, 1, 5, 6, then 7 when
// stored, 8 to 21, then the four hand-over curves.
inline void QueuePhaseCurves(char** c, PAR_tt_Phase* p, u32 withSlot7) {
  for (u32 slot : {0u, 2u, 1u, 5u, 6u}) QueueCurve(c, &p->mapt_Curves[slot]);
  if (withSlot7 != 0) QueueCurve(c, &p->mapt_Curves[7]);
  for (u32 slot = 8; slot < PAR_kPhaseCurveCount; ++slot) QueueCurve(c, &p->mapt_Curves[slot]);
  for (MTH_tt_Curve*& extra : p->mapt_ExtraCurves) QueueCurve(c, &extra);
}

}  // namespace par_read
