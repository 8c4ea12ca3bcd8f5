// The dynamics' motion law and launch solvers. Per axis of the chosen frame:
// m dv/dt = F - k v, with F = m g + traction constant over the step and k the
// axis' friction. With flags bit 0x2 and a frame given, forces, velocities
// and points are taken into the frame (rotation and translation, no scale),
// solved there and brought back. Exponentials run in single precision.
#pragma once

#include "math/math_records.h"

// out = s a + b (a null a counts as zero; a null b adds nothing).
void DYN_ComputeForce(f32 s, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, MTH_tt_Vector3* out);
// The velocity after dt. Flags bit 0x1: out untouched; bit 0x100: only out.z
// is written.
void DYN_ComputeSpeed(f32 dt, const MTH_tt_Vector3* v0, f32 m, const MTH_tt_Vector3* k, const MTH_tt_Vector3* g,
                      const MTH_tt_Vector3* traction, MTH_tt_Vector3* out, const MTH_tt_TrMatrix* frame, u32 flags);
// The position after t (flags bit 0x1: x0 + t v0).
void DYN_ComputePos(f32 t, const MTH_tt_Vector3* x0, const MTH_tt_Vector3* v0, f32 m, const MTH_tt_Vector3* k,
                    const MTH_tt_Vector3* g, const MTH_tt_Vector3* traction, MTH_tt_Vector3* out,
                    const MTH_tt_TrMatrix* frame, u32 flags);
// The launch velocity that reaches `to` from `from` in time T under force F.
// A time of 0 (or below) or a mass of 0 (or below) gives (0, 0, 0).
void DYN_ImpulseForTime(const MTH_tt_Vector3* from, const MTH_tt_Vector3* to, f32 m, const MTH_tt_Vector3* k,
                        const MTH_tt_Vector3* force, f32 T, MTH_tt_Vector3* v0, const MTH_tt_TrMatrix* frame,
                        u32 flags);
// A launch rising h above the higher end and landing on `to`. No vertical
// force, a negative height, a force that does not pull down or no solution
// give T = 0 and (0, 0, 0).
void DYN_ImpulseForHeight(const MTH_tt_Vector3* from, const MTH_tt_Vector3* to, f32 m, const MTH_tt_Vector3* k,
                          const MTH_tt_Vector3* force, f32 h, f32* T, MTH_tt_Vector3* v0, const MTH_tt_TrMatrix* frame,
                          u32 flags);
// The launch reaching `to` with the smallest speed (same refusals).
void DYN_ImpulseMinSpeed(const MTH_tt_Vector3* from, const MTH_tt_Vector3* to, f32 m, const MTH_tt_Vector3* k,
                         const MTH_tt_Vector3* force, f32* T, MTH_tt_Vector3* v0, const MTH_tt_TrMatrix* frame,
                         u32 flags);

// Newton iterations of the launch solvers stop after this many steps with
// the last estimate.
inline constexpr u32 DYN_kNewtonMaxIterations = 50;
