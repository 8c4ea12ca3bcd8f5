// The named bits of an object's words: control word (OBJ::mu32_Control),
// status word (OBJ::mu32_Status), sector activity cache and matrix-state
// word. Other subsystems read and write some of these bits too; where they
// name a bit differently, the name here is the one to use and the comment
// says what they rely on.
#pragma once

#include "platform/sys/types.h"

// ---- Control word. A loaded object takes its word from the file and ORs
// OBJ_kControlLoadedOr into it.

inline constexpr u32 OBJ_kControlApplyAble = 0x1;          // in the apply list of its rank (able flag 0x10)
inline constexpr u32 OBJ_kControlRenderAble = 0x2;         // mirrors able flag 0x20 of its modifiers
inline constexpr u32 OBJ_kControlApplyInit = 0x4;          // apply enabled, initial value
inline constexpr u32 OBJ_kControlApply = 0x8;              // apply enabled, current value (scripts switch it)
inline constexpr u32 OBJ_kControlRenderInit = 0x10;        // render enabled, initial value
inline constexpr u32 OBJ_kControlRenderEnabled = 0x20;     // render enabled, current value
inline constexpr u32 OBJ_kControlRenderEffective = 0x40;   // render enabled, current and inherited from links
inline constexpr u32 OBJ_kControlInitMatrix = 0x80;        // keeps an initial matrix block
inline constexpr u32 OBJ_kControlOldPos = 0x100;           // keeps a previous-frame matrix
inline constexpr u32 OBJ_kControlApplyEnabled = 0x400;     // apply enabled, current and inherited (effective)
inline constexpr u32 OBJ_kControlMarkScriptMoves = 0x800;  // script moves set status bit 0x1
inline constexpr u32 OBJ_kControlRenderSuppressed = 0x1000;
inline constexpr u32 OBJ_kControlRenderVPAble = 0x2000;  // in the render-view-point list (able flag 0x400)
inline constexpr u32 OBJ_kControlNoPause0 = 0x4000;      // exempt from the engine's pause modes 0 and 1
inline constexpr u32 OBJ_kControlNoPause1 = 0x8000;
inline constexpr u32 OBJ_kControlNoRayCast = 0x10000;  // kept out of the ray-cast tree
inline constexpr u32 OBJ_kControlIgnoreSectorsInit = 0x20000;
inline constexpr u32 OBJ_kControlIgnoreSectors = 0x40000;    // applied whatever the active sectors
inline constexpr u32 OBJ_kControlDeferredDestroy = 0x80000;  // destroyed through the asynchronous list
inline constexpr u32 OBJ_kControlNoHide0 = 0x100000;         // exempt from the world hide modes 0 and 1
inline constexpr u32 OBJ_kControlNoHide1 = 0x200000;
inline constexpr u32 OBJ_kControlApplyAlwaysAble = 0x400000;  // in the apply-always list (able flag 0x80)
inline constexpr u32 OBJ_kControlSectoAtBVCenter = 0x800000;  // sectors at the volume's world centre
// Left out of the collision queries. The collision subsystem reads it; the
// object code preserves it and only the script function that sets control
// bits changes it.
inline constexpr u32 OBJ_kControlNoCollisionQuery = 0x1000000;
inline constexpr u32 OBJ_kControlDirtyPosAble = 0x2000000;  // wants dirty-position calls (able flag 0x40)
inline constexpr u32 OBJ_kControlSectoAtPosition = 0x4000000;

inline constexpr u32 OBJ_kControlDefault = 0xC7C;
inline constexpr u32 OBJ_kControlLoadedOr = 0xC40;

// ---- Status word. Reinit keeps the bits of OBJ_kStatusReinitKeep (and
// clears the reinit-queued bit).

inline constexpr u32 OBJ_kStatusScriptMoved = 0x1;
inline constexpr u32 OBJ_kStatusDying = 0x2;
// Kept in the engine lists across a threaded load; the reinit that closes the
// load spares such an object and clears the bit.
inline constexpr u32 OBJ_kStatusKept = 0x4;
// The animation subsystem's inverse-kinematics end mark; no object or world
// code writes it.
inline constexpr u32 OBJ_kStatusIKEnd = 0x8;
inline constexpr u32 OBJ_kStatusReinitQueued = 0x10;
inline constexpr u32 OBJ_kStatusRayCastMove = 0x40;  // in the ray-cast matrix-change list
inline constexpr u32 OBJ_kStatusDirty = 0x80;        // in the dirty-position list
inline constexpr u32 OBJ_kStatusBlocked = 0x100;     // paused by the engine's pause-all
inline constexpr u32 OBJ_kStatusScaleChanged = 0x200;
inline constexpr u32 OBJ_kStatusMatrixChange = 0x400;  // in the display-matrix-change list
inline constexpr u32 OBJ_kStatusRendered = 0x800;      // the two render states of the render-state update
inline constexpr u32 OBJ_kStatusRendered2 = 0x1000;
inline constexpr u32 OBJ_kStatusBonesApplyAlways = 0x2000;  // a bone changed its able flags
inline constexpr u32 OBJ_kStatusHidden0 = 0x4000;           // hidden by the world hide modes 0 and 1
inline constexpr u32 OBJ_kStatusHidden1 = 0x8000;
inline constexpr u32 OBJ_kStatusOutOfSectors = 0x10000;
inline constexpr u32 OBJ_kStatusForcedApply = 0x40000;
inline constexpr u32 OBJ_kStatusForcedApplyAlways = 0x80000;
inline constexpr u32 OBJ_kStatusPaused0 = 0x100000;
inline constexpr u32 OBJ_kStatusPaused1 = 0x200000;
inline constexpr u32 OBJ_kStatusInEngineLists = 0x400000;
// Would be rendered, but control bit 0x1000 suppresses it: the scene
// subsystem draws such objects in its 2D list (never together with 0x800).
inline constexpr u32 OBJ_kStatusRender2D = 0x800000;
inline constexpr u32 OBJ_kStatusApplyParity = 0x1000000;
inline constexpr u32 OBJ_kStatusApplyAlwaysParity = 0x2000000;
// The animation subsystem's model-bone mark; no object or world code writes it.
inline constexpr u32 OBJ_kStatusModelBone = 0x4000000;
inline constexpr u32 OBJ_kStatusMatrixStale = 0x8000000;  // global matrix stale
// Created by duplication: holds no loader reference (registered only under a
// dynamic key); hits on its modifiers are not cached.
inline constexpr u32 OBJ_kStatusDuplicate = 0x10000000;
// Static object: listed only in the engine's static (bone-object) list. The
// skeleton sets it on the bones of its instances.
inline constexpr u32 OBJ_kStatusStatic = 0x20000000;
inline constexpr u32 OBJ_kStatusAfterLoadingDone = 0x40000000;
inline constexpr u32 OBJ_kStatusGroupCollected = 0x80000000;

inline constexpr u32 OBJ_kStatusReinitKeep = 0xFF4D3EFF;

// ---- Sector activity cache: the stamp it was computed at, valid bit, result.

inline constexpr u32 OBJ_kSectoCacheStampMask = 0x0FFFFFFF;
inline constexpr u32 OBJ_kSectoCacheValid = 0x10000000;
inline constexpr u32 OBJ_kSectoCacheActive = 0x20000000;

// ---- Matrix-state word (OBJ::mu32_MatrixState): three groups of four bits,
// one group per component (rotation 0x00F, translation 0x0F0, scale 0xF00).
// Bit 0 of a group: the component was restored from the initial matrix and
// not touched since (cleared by every change of the initial matrix and every
// write or recomputation of the local matrix); bit 1: that restore went to
// the global matrix; bit 2: the local component is identity (only scale uses
// it); bit 3: the global component is identity.

inline constexpr u32 OBJ_kMatrixRestoredRotation = 0x1;
inline constexpr u32 OBJ_kMatrixRestoredTranslation = 0x10;
inline constexpr u32 OBJ_kMatrixRestoredScale = 0x100;
inline constexpr u32 OBJ_kMatrixRestored = 0x111;
inline constexpr u32 OBJ_kMatrixRestoredGlobalRotation = 0x2;
inline constexpr u32 OBJ_kMatrixRestoredGlobalTranslation = 0x20;
inline constexpr u32 OBJ_kMatrixRestoredGlobalScale = 0x200;
inline constexpr u32 OBJ_kMatrixRestoredGlobal = 0x222;
inline constexpr u32 OBJ_kMatrixLocalIdentityRotation = 0x4;
inline constexpr u32 OBJ_kMatrixLocalIdentityTranslation = 0x40;
inline constexpr u32 OBJ_kMatrixLocalIdentityScale = 0x400;
inline constexpr u32 OBJ_kMatrixGlobalIdentityRotation = 0x8;
inline constexpr u32 OBJ_kMatrixGlobalIdentityTranslation = 0x80;
inline constexpr u32 OBJ_kMatrixGlobalIdentityScale = 0x800;
inline constexpr u32 OBJ_kMatrixGlobalIdentity = 0x888;
// What a write of the global matrix makes stale (restored-to-global and
// global identity of every component), and a write of the local matrix
// (restored and local identity).
inline constexpr u32 OBJ_kMatrixGlobalBits = 0xAAA;
inline constexpr u32 OBJ_kMatrixLocalBits = 0x555;
// What a change of the initial matrix makes stale.
inline constexpr u32 OBJ_kMatrixInitBits = 0x333;
// Do not copy the global matrix into the previous-frame matrix at the end of
// this frame (set when a script writes the previous position).
inline constexpr u32 OBJ_kMatrixSkipOldCopy = 0x1000;

// ---- Hierarchy link flags (OBJ_tt_Hierarchy::u32_Flags).

// The global matrix is no longer derived from the father.
inline constexpr u32 OBJ_kHieDetached = 0x10000;
// The detached bit may not change.
inline constexpr u32 OBJ_kHieLocked = 0x20000;
