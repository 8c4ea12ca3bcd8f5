// The particle model (K3D_PArticleModel): the shared description of one
// particle emitter. What kind of particles it makes, where they spawn, how
// many per second, how they leave, rotate, fall and rub on contact, the
// phases of life they pass through, when the emitter stops and to which other
// emitters particles are handed over.
//
// A model is a bigfile resource of its own (p_Callback_LoadParticleModel),
// shared by reference count through the loader: each emitter that links it
// holds one loader reference and lets go with Destroy(1). Older particle
// modifier records embed a model that the modifier's loader reads field by
// field into a model of its own (par_load.cpp).
//
// Stored record (little-endian, typed readers in mode 2, no header word): see
// pc_LoadFromBuffer in par_model_load.cpp, which follows the stored order
// step by step. A record is refused (the callback answers null, with a report
// naming the key and the field) when it is cut short or holds more phases
// than its bytes can carry; the pool size is kept to 10000 at loading.
#pragma once

#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "math/stored/math_cylinder.h"
#include "platform/sys/types.h"

class BIG;
class K3D_material;
class K3D_texture;
class K3D_visual;
class K3D_VisualInstance;
struct LOA_tt_Ref;

// What one particle is drawn as. Values above 4 are drawn by nothing.
enum PAR_TYPE : u32 {
  PAR_kTypeSprite = 0,
  PAR_kTypeTrace = 1,
  PAR_kTypeGeometry = 2,
  PAR_kTypeMeta = 3,
  PAR_kTypeTiledSprite = 4,
};
// How a sprite or mesh is oriented, 0 to 16 (the renderer's table).
enum PAR_ORIENTTYPE : u32 {};
// Spawn volume kind: 0 point, 1 box, 2 to 4 sphere-like, 5 cylinder, 6 none
// (spawn from the emission mesh).
enum PAR_SHAPETYPE : u32 {
  PAR_kShapePoint = 0,
  PAR_kShapeBox = 1,
  PAR_kShapeSphere = 2,
  PAR_kShapeSphereB = 3,
  PAR_kShapeSphereC = 4,
  PAR_kShapeCylinder = 5,
  PAR_kShapeMesh = 6,
};
// Which way the spawn volume is laid, 0 to 3.
enum PAR_ORIENTSHAPE : u32 {};

// ---- Model flags (mu32_Flags).
inline constexpr u32 PAR_kModelBurst = 0x1;
inline constexpr u32 PAR_kModelOneSize = 0x4;
inline constexpr u32 PAR_kModelOnlyTransfers = 0x8;
inline constexpr u32 PAR_kModelTransferOn = 0x20;
inline constexpr u32 PAR_kModelRotateX = 0x200;
inline constexpr u32 PAR_kModelRotateY = 0x400;
inline constexpr u32 PAR_kModelRotateZ = 0x800;
inline constexpr u32 PAR_kModelFollow = 0x1000;
inline constexpr u32 PAR_kModelRateLOD = 0x80000;
inline constexpr u32 PAR_kModelGeomOrientFlag = 0x400000;
// Bit 24 + i: constraint i is active.
inline constexpr u32 PAR_kModelConstraintShift = 24;
inline constexpr u32 PAR_kModelConstraints = 0xFF000000;

inline constexpr u32 PAR_kConstraintCount = 8;
inline constexpr u32 PAR_kPhaseCurveCount = 22;
inline constexpr u32 PAR_kPhaseExtraCurveCount = 4;
inline constexpr u32 PAR_kModelCurveCount = 12;
inline constexpr u32 PAR_kTransferTargets = 4;
inline constexpr u32 PAR_kColorKeys = 8;
// The most particles a pool holds: its lists are 16-bit indexes and the
// renderer's shared sprite index buffer addresses four vertices a particle.
inline constexpr u32 PAR_kMaxParticles = 10000;
// The newest stored model version.
inline constexpr u32 PAR_kModelVersion = 16;

// One phase of a particle's life.
struct PAR_tt_Phase {
  u16 mu16_SubMaterial;
  u16 mu16_Flags;
  f32 mf32_LifeMin, mf32_LifeMax;
  u32 mau32_ColorMin[PAR_kColorKeys];
  u32 mau32_ColorMax[PAR_kColorKeys];
  MTH_tt_Vector3 mv_SizeMin, mv_SizeMax;
  MTH_tt_Curve* mapt_Curves[PAR_kPhaseCurveCount];
  u16 mu16_UVAnimMode;
  u16 mu16_UVTilesX, mu16_UVTilesY;
  u16 mu16_UVStartX, mu16_UVStartY;
  u16 mu16_UVParamA, mu16_UVParamB;
  u16 mu16_UVFlags;
  u16 mu16_UVState;  // not stored
  u16 mu16_ParamC, mu16_ParamD;
  u16 mu16_PosCurveAxis;
  MTH_tt_Curve* mapt_ExtraCurves[PAR_kPhaseExtraCurveCount];
};

// One constraint: its kind and sixteen parameter words (floats and vectors).
struct PAR_tt_Constraint {
  u32 mu32_Kind;
  u32 mau32_Params[16];
};
static_assert(sizeof(PAR_tt_Constraint) == 17 * 4);

// A spawn volume: one of four shapes read by kind. Every shape starts with
// its centre (the point), so the radius is the float after the centre and a
// cylinder's height the second float after it.
union PAR_tt_Shape {
  MTH_tt_Vector3 t_Point;
  MTH_tt_Box t_Box;
  MTH_tt_Sphere t_Sphere;
  MTH_tt_Cylinder t_Cylinder;
};

// The model's fields, in order: plain values and shared resources, copied
// as they are by the model's copy, which then fixes up the references.
struct PAR_tt_ModelFields {
  K3D_material* mpo_Material = nullptr;
  K3D_texture* mpo_Texture = nullptr;
  u32 mu32_SpriteMode = 1;
  u32 mu32_SpriteParam = 0;
  f32 mf32_SpriteParam = 0.5f;
  K3D_visual* mpo_GeomVisual = nullptr;
  u32 mu32_GeomDrawFlags = 0x010C4271;
  MTH_tt_Box mst_Box = {{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  u8 mu8_SpawnShapeCode = 0;
  PAR_ORIENTSHAPE me_OrientShape = PAR_ORIENTSHAPE{0};
  PAR_SHAPETYPE me_SpawnShape = PAR_kShapePoint;
  u32 mu32_SpawnPointCount = 0;
  u32 mu32_SpeedMode = 1;
  PAR_TYPE me_Type = PAR_kTypeSprite;
  PAR_ORIENTTYPE me_OrientType = PAR_ORIENTTYPE{0};
  u32 mu32_ContactTransfer = 6;
  f32 mf32_AutoStopTime = 0.0f;
  f32 mf32_AutoStopLoop = 0.0f;
  u32 mu32_AutoStopCount = 0;
  u32 mu32_TransferMode = 0;
  u32 mau32_TransferCondition[PAR_kTransferTargets] = {};
  u32 mau32_TransferTargetPAR[PAR_kTransferTargets] = {};
  u8 mau8_TransferTargetSub[PAR_kTransferTargets] = {};
  u32 mu32_Reserved = 0;
  f32 mf32_InnerSize = 0.0f;
  PAR_tt_Shape mst_SpawnVolume;
  PAR_tt_Shape mst_InnerVolume;
  f32 mf32_EmitDuration = 0.0f;
  u32 mu32_EmitParam = 0;
  f32 mf32_EmitDelay = 0.0f;
  f32 mf32_EmitPause = 0.0f;
  f32 mf32_Rate = 100.0f;
  f32 mf32_CurRate = 100.0f;
  f32 mf32_SpeedMin = 1.0f, mf32_SpeedMax = 1.0f;
  f32 mf32_SpreadAngleA = 0.0f, mf32_SpreadAngleB = 0.0f;
  f32 mf32_RotSpeedMinX = 0.0f, mf32_RotSpeedMaxX = 0.0f;
  f32 mf32_RotSpeedMinY = 0.0f, mf32_RotSpeedMaxY = 0.0f;
  f32 mf32_RotSpeedMinZ = 0.0f, mf32_RotSpeedMaxZ = 0.0f;
  f32 mf32_AngleMin = 0.0f, mf32_AngleMax = 0.0f;
  MTH_tt_Vector3 mv_AccelMin = {}, mv_AccelMax = {};
  u32 mu32_BurstCount = 0;
  u8 mu8_TrailUVTiled = 0;
  u32 mu32_TrailLength = 2;
  f32 mf32_TrailSpacing = 0.0f;
  u16 mu16_TrailColorMode = 0, mu16_TrailAlphaMode = 0;
  u32 mu32_TrailMode = 0;
  f32 mf32_CrampRatio = 0.7f, mf32_CrampTangentEnd = 1.0f, mf32_CrampTangentStart = 1.0f;
  f32 mf32_TrailUVLength = 0.1f;
  u32 mu32_TrailReserved = 0;
  u32 mb_TrailUVTiled = 0;
  u32 mu32_TrailWidthMode = 0;
  f32 mf32_TrailEndWidth = 0.5f;
  f32 mf32_TrailMaxLength = 0.0f;
  u32 mu32_TrailClampLength = 0;
  MTH_tt_Vector3 mv_SpeedSnap = {};
  f32 mf32_RotSpeedSnap = 0.0f;
  MTH_tt_Vector3 mv_ContactFriction = {1, 1, 1};
  f32 mf32_ContactRotFriction = 1.0f;
  f32 mf32_ContactParam = 0.0f;
  f32 mf32_ConstraintParamA = 1.0f, mf32_ConstraintParamB = 1.0f;
  K3D_visual* mpo_EmitVisual = nullptr;
  u32 mu32_EmitVisualParam = 0;
  f32 mf32_RotationRadius = 0.0f;
  MTH_tt_Vector3 mv_SpritePivot = {};
  f32 mf32_CameraOffset = 0.0f;
  MTH_tt_Curve* mpt_RateCurve = nullptr;
  MTH_tt_Curve* mpt_SpeedCurve = nullptr;
  MTH_tt_Curve* mpt_RateBySpeedCurve = nullptr;
  MTH_tt_Curve* mpt_SpreadCurve = nullptr;
  MTH_tt_Curve* mpt_RotSpeedCurve = nullptr;
  MTH_tt_Curve* mpt_AccelCurve = nullptr;
  MTH_tt_Curve* mpt_DirCurveX = nullptr;
  MTH_tt_Curve* mpt_DirCurveY = nullptr;
  MTH_tt_Curve* mpt_DirCurveZ = nullptr;
  MTH_tt_Curve* mpt_SizeCurveX = nullptr;
  MTH_tt_Curve* mpt_SizeCurveY = nullptr;
  MTH_tt_Curve* mpt_AlphaCurve = nullptr;
  f32 mf32_SpeedAxisA = 1.0f, mf32_SpeedAxisASpread = 0.0f;
  f32 mf32_SpeedAxisB = 0.0f, mf32_SpeedAxisBSpread = 0.0f;
  f32 mf32_SpeedAxisC = 0.0f, mf32_SpeedAxisCSpread = 0.0f;
  MTH_tt_Vector3 mv_AccelAxis = {}, mv_AccelAxisSpread = {};
  f32 mf32_AccelScale = 0.0f, mf32_AccelScaleSpread = 0.0f;
  f32 mf32_Gravity = 0.0f, mf32_GravitySpread = 0.0f;
  f32 mf32_PreWarmTime = 0.0f;
  u32 mu32_Flags = 0;
  u32 mu32_MaxParticles = 0;
  u32 mu32_NumPhases = 0;
  PAR_tt_Phase* mpt_Phases = nullptr;  // owned by the model
  u32 mu32_EmitLoopMode = 0;
  u32 mu32_FinalColor = 0;
  f32 mf32_FinalSizeX = 0.0f, mf32_FinalSizeY = 0.0f, mf32_FinalSizeZ = 0.0f;
  u32 mu32_MetaGridSize = 32;
  f32 mf32_MetaParamA = 100.0f, mf32_MetaParamB = 0.0f;
  f32 mf32_FollowFactor = 1.0f;
  f32 mf32_LODNear = 10.0f, mf32_LODFar = 30.0f;
  u32 mu32_LODMinPercent = 50;
  u32 mu32_TrailEndColor = 0;
  u32 mu32_TrailColorFromParticle = 0, mu32_TrailAlphaFromParticle = 0;
  u32 mu32_Hidden = 0;
  u32 mu32_InheritUV = 0;
  u32 mu32_TileBlend = 0;
  u32 mu32_TileRandomStart = 0;
  u32 mu32_TileLayout = 0;
  u32 mu32_TilePlayMode = 0;
  f32 mf32_TileRate = 0.5f;
  u16 mu16_TilesX = 1, mu16_TilesY = 1;
  u16 mu16_CurTile = 0;
  PAR_tt_Constraint mast_Constraints[PAR_kConstraintCount] = {};
  u8 mu8_GeomParam = 1;

};

class K3D_PArticleModel : public MEM_Allocator_S, public PAR_tt_ModelFields {
 public:
  // Every default of the field list; no phases.
  K3D_PArticleModel();
  // Releases what the model holds (ClearParticleModel).
  ~K3D_PArticleModel();
  K3D_PArticleModel(const K3D_PArticleModel&) = delete;
  K3D_PArticleModel& operator=(const K3D_PArticleModel&) = delete;

  // Zeroes the phase, then life 0.8 to 1.0, sizes 0.2 and 0.3 on all axes
  // and the sixteen colours 0xFF808080.
  static void PhaseSetDefault(PAR_tt_Phase* phase);
  // Count 0 frees the table. Otherwise the table takes `count` phases,
  // keeping those that fit (a new table's phases are zero); with `reset` not
  // 0 every phase is zeroed and given the sixteen grey colours only. A table
  // that cannot be allocated leaves the model as it was; answers 1 when the
  // count was applied.
  u32 SetNumPhase(u32 count, u32 reset);
  // One more phase, with PhaseSetDefault.
  void AddPhase();
  // Stores the loops and sets the stop count to loops x pool size
  // truncated (at least 1 when loops is not 0).
  void SetAutoStopLoop(f32 loops);
  // SetAutoStopLoop(count / pool size), or 0 without a pool size.
  void SetAutoStopCount(u32 count);

  // Releases the phase's 26 curves and clears the pointers.
  static void DestroyPhaseContent(PAR_tt_Phase* phase);
  // Every phase's content, the phase table, the twelve model curves, both
  // visuals, the material and the texture (off the display's texture list).
  void ClearParticleModel();
  // Drops one loader reference; only the last clears the model and, with
  // `free` not 0, deletes it.
  void Destroy(u32 free);
  static void DestroyParticleModel(K3D_PArticleModel* model);
  // Emission length from the rate curve, current rate from the stored rate,
  // stop count from the loops, then the emission visual, the material and
  // the geometry visual reinitialised.
  void Reinit(K3D_VisualInstance* instance);
  // The material's after-loading step and the texture onto the display's
  // texture list.
  void AfterLoading(BIG* bigfile);
  // Clears this model and copies every field of `other`, one more loader
  // reference on each shared resource; the phase table is duplicated and
  // each phase curve gains a reference. The inner size, the inner volume
  // and the current tile stay this model's. 0 when the phase table cannot
  // be allocated (the model is then left without phases).
  u32 b_Copy(const K3D_PArticleModel& other);

  // Reads a stored model at the cursor (bounded by the loader's read
  // bounds) and returns the cursor after it, or null for a version above 16.
  // A record cut short sets the readers' failure mark (the caller refuses
  // it); `key` names the record in reports. Keys are queued as they are
  // read: a caller that refuses the record takes them back
  // (LOA_DropPending).
  char* pc_LoadFromBuffer(char* data, BIG* big, u32 key = 0);
  static void* p_Callback_LoadParticleModel(LOA_tt_Ref* ref);

  static void patch_ConvertOldOrientationType(u8 code, PAR_ORIENTTYPE* orient, PAR_TYPE* type);
  static void patch_ConvertOldSpawnShapeType(u8 code, PAR_SHAPETYPE* shape, PAR_ORIENTSHAPE* orient);
  static void patch_ConvertNewSpawnShapeType(u8& code, const PAR_SHAPETYPE& shape);

  // The spawn volumes after construction: centre 0, radius 1, height 2, and
  // the inner one with radius 0.
  void InitVolumes();
  // The inner volume from the spawn volume and an inner size, by kind.
  void SetInnerVolume(f32 innerSize);

  // The model's curves in the stored order (direction X, Y, Z, rate, speed,
  // acceleration, spread, rotation speed, rate by speed, size X, size Y,
  // alpha).
  MTH_tt_Curve** ppt_ModelCurve(u32 i);

  // The phase (0-based) or null outside the table.
  PAR_tt_Phase* pt_GetPhase(u32 index) const { return index < mu32_NumPhases ? mpt_Phases + index : nullptr; }

 private:
  MEM_Owned<PAR_tt_Phase> mo_PhaseTable;  // mpt_Phases points into it
};
