// Vegetation: grass, flowers and small plants scattered over a support mesh.
//
// A vegetation visual (K3D_veg, visual type 7) holds vegetation units. Each
// unit scatters points over the support mesh with its generator (one point
// per qualifying vertex, or a density-driven number per triangle) and draws
// them either as instanced copies of a small mesh (geometry mode, through a
// mesh list) or as quads in a static vertex buffer (sprite-grass mode) whose
// top edges follow the wind. Per frame the visual picks a distance band
// (near, middle, far), draws the units enabled for it and sinks far
// vegetation into the ground as it fades.
//
// Stored chunk (little-endian; V the version of the vegetation modifier's
// record, which reads the chunk only when V is above 14):
//   u32 unit count N; u32 material key (0 none);
//   N unit records (c = the record's own version):
//     u32 c; u32 geometry visual key; u32 flags (c < 9: OR 0x70000);
//     f32 size variation; c > 4: f32 rotation range, f32 second range;
//     f32 size; f32 base offset; c < 8: one f32 dropped; c < 2: five f32
//     dropped; four u16 sub-material ids; u32 colour; c >= 1: four f32
//     part height factors; c > 2: u32 RLI key; c > 3: ten f32 part shapes
//     (crossed offsets 0 and 1, offsets 2 and 3, crossed scales 0 and 1,
//     spreads 0 and 1, second spreads 0 and 1); c > 5: f32 part-2 value;
//     c > 6: f32 part-3 rotation, f32 part-3 value;
//   u8 sort layer; V > 15: u8 view index; u32 draw mask; u8 light channels;
//   f32 flutter frequency, f32 flutter amplitude, 3 f32 wind direction,
//   f32 wind frequency, f32 wind amplitude;
//   u32 zone group, u32 zone include mask, u32 zone exclude mask, u32 root
//   visual key;
//   one generator record per unit (V < 12: eight records): u32 version a,
//   u32 mode, u32 options, four u8 channel selectors, u32 mask RLI key, f32
//   density, a >= 1: u32 first colour RLI key, a > 1: u32 second colour key;
//   f32 wind distance, f32 visible distance, f32 fade length, f32 sink
//   depth, f32 near band limit, f32 middle band limit, u32 owner word.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

class BV_OOBox;
class K3D_IndexBufferSet;
class K3D_MeshList;
class K3D_VertexFormat;
class K3D_geometric;
class K3D_material;
class K3D_veg;
class K3D_VegUnit;
struct K3D_VertexBuffer;

// Unit flag bits.
inline constexpr u32 K3D_kVegRandomRotation = 0x1;
inline constexpr u32 K3D_kVegRandomRotation2 = 0x2;
inline constexpr u32 K3D_kVegRandomSize = 0x4;
inline constexpr u32 K3D_kVegChannelSize = 0x8;
inline constexpr u32 K3D_kVegAlignNormal = 0x10;
inline constexpr u32 K3D_kVegSprite = 0x20;
inline constexpr u32 K3D_kVegPart0 = 0x40;
inline constexpr u32 K3D_kVegPart1 = 0x80;
inline constexpr u32 K3D_kVegPart2 = 0x100;
inline constexpr u32 K3D_kVegPart3 = 0x200;
inline constexpr u32 K3D_kVegParts = 0x3C0;
inline constexpr u32 K3D_kVegPart0Crossed = 0x400;
inline constexpr u32 K3D_kVegListMode2 = 0x1000;
inline constexpr u32 K3D_kVegTopFirstColour = 0x2000;
inline constexpr u32 K3D_kVegPart1Crossed = 0x4000;
inline constexpr u32 K3D_kVegPart3Turned = 0x8000;
inline constexpr u32 K3D_kVegBandNear = 0x10000;
inline constexpr u32 K3D_kVegBandMiddle = 0x20000;
inline constexpr u32 K3D_kVegBandFar = 0x40000;
inline constexpr u32 K3D_kVegBands = 0x70000;

// Generation limits: points per generator, and the sprite vertices a unit
// may have (4 per quad).
inline constexpr u32 K3D_kVegMaxPoints = 10000;
inline constexpr u32 K3D_kVegMaxSpriteVertices = 40000;
// Vertex format of the sprite quads: position, UV, colour, normal.
inline constexpr u32 K3D_kVegVertexFormat = 0x1B;

// The fixed barycentric table of per-triangle generation.
struct K3D_tt_VegBarycentric {
  f32 f32_A;
  f32 f32_B;
  f32 f32_C;
  u32 u32_D;  // a byte value 1 to 255, not read by the generator
};
inline constexpr u32 K3D_kVegBarycentricCount = 4096;
extern const K3D_tt_VegBarycentric K3D_gat_VegBarycentric[K3D_kVegBarycentricCount];

// One generated point.
struct K3D_VertexGizmo {
  MTH_tt_Vector3 st_Position;  // object space of the support mesh
  u32 u32_Normal;              // MTH_Vec3CompressNormal
  u16 u16_Reserved;
  u8 u8_Random;   // the low byte of the bit pattern of the position's x
  u8 u8_Channel;  // the selected channel value (255 by default)
  u32 u32_Color1;
  u32 u32_Color2;
};

// The random value of a point, in [-1, 1]: (128 - random byte) x 2 / 255.
inline f32 K3D_f32_VegRandom(u8 randomByte) { return static_cast<f32>(128 - static_cast<i32>(randomByte)) * 2.0f / 255.0f; }

using K3D_tdpfn_VegCallback = void (*)(K3D_VegUnit* unit, void* vegetation);

class K3D_vg_generator {
 public:
  // Channel selector values.
  static constexpr u8 kSelectIgnore = 0;
  static constexpr u8 kSelectMask = 1;
  static constexpr u8 kSelectValue = 2;
  // Option bit 0: the per-triangle count is the density, truncated.
  static constexpr u32 kOptionFixedCount = 0x1;

  // Every setting 0, no points, identity generation matrix.
  K3D_vg_generator();
  // Frees the points.
  void Clean();
  // Every setting and the generation matrix; not the points.
  void Copy(const K3D_vg_generator& other);
  // Reads one generator record through the loader's readers (the points are
  // emptied). 0 when the record is cut short (the failure mark set).
  u32 b_Load(char** cursor);

  // Generates the unit's points over the mesh (mode 1 per vertex, mode 2
  // per triangle, otherwise none), then runs the callback once.
  void Generate(K3D_VegUnit* unit, K3D_VisualInstance* key, K3D_geometric* mesh, K3D_tdpfn_VegCallback callback,
                K3D_veg* vegetation);
  // The per-vertex filter: 1 - (integer noise of h) / 2^30, in (-1, 1].
  static f32 f32_Noise(u32 h);

  u32 u32_GetPointCount() const { return static_cast<u32>(mo_Points.size()); }

  u32 mu32_Mode = 0;
  u32 mu32_Options = 0;
  u32 mu32_MaskRLI = 0;
  // Alpha channel, channel 0 (low byte), channel 1, channel 2 (high colour
  // byte): 0 ignore, 1 mask, 2 value source of the channel byte.
  u8 mau8_Selectors[4] = {};
  f32 mf32_Density = 0.0f;
  u32 mu32_Color1RLI = 0;
  u32 mu32_Color2RLI = 0;
  MTH_tt_TrMatrix mst_Matrix{};
  std::vector<K3D_VertexGizmo> mo_Points;

 private:
  void GenerateVertices(K3D_geometric* mesh, const MTH_tt_Vector3* points, const MTH_tt_Vector3* normals,
                        u32 normalCount);
  void GenerateTriangles(K3D_geometric* mesh, const MTH_tt_Vector3* points, const MTH_tt_Vector3* normals,
                         u32 normalCount);
};

class K3D_VegUnit : public MEM_Allocator_S {
 public:
  struct Part {
    u16 u16_SubMaterial;
    u16 u16_QuadCount;
  };

  K3D_VegUnit();
  ~K3D_VegUnit();
  K3D_VegUnit(const K3D_VegUnit&) = delete;
  K3D_VegUnit& operator=(const K3D_VegUnit&) = delete;

  void SetDefaultParameters();
  // 1 when every parameter equals its default.
  u32 bAreParametersDefault() const;
  // 0 unless the unit is sprite grass with a part and a band; else the OR
  // of its parts' sub-material masks (an id past the count takes the last).
  u32 GetRenderMask(K3D_material* material) const;
  // Vertex count 0, every index buffer removed, the vertex buffer's frame
  // bits set so that it never counts as written this frame.
  void vClearPoints();
  // 0 when n is the vertex count; else stores n and makes one index buffer
  // of n x 6 / 4 16-bit indices, and returns 1.
  u32 bSetNumPoints(u32 n);
  // Sub-material ids (quad counts 0), scalar parameters, flags, generator
  // settings and the geometry visual; vertex count 0.
  void Duplicate(K3D_VegUnit* copy) const;
  // Frees the buffers, the mesh list and the unit instance; the geometry
  // visual forgets the instance and loses one reference.
  void ReleaseContent(K3D_VisualInstance* instance);
  // Binds the sprite quads as the display's single stream.
  void SetVegGeometry(K3D_VertexFormat* format);
  // Sizes the part quad counts and the buffers for the generator's points;
  // 1 when the buffers are ready (0: no points, or 40000 vertices or more).
  u32 SPGCreateBuffers(K3D_vg_generator* generator, K3D_VertexFormat* format);
  // Rewrites the wind-moved vertices (top edges of parts 0 to 2, every
  // corner of part 3).
  void SPGUpdate(K3D_veg* vegetation, u32 moving);

  // 1 when the vertex buffer exists, has user stamp 0 and was written in
  // the manager's current CPU frame.
  u32 b_WrittenThisFrame() const;

  K3D_VertexBuffer* mpo_VertexBuffer = nullptr;  // the manager's static buffer
  std::unique_ptr<K3D_IndexBufferSet> mpo_IBSet;  // four elements
  Part mast_Parts[4] = {};
  K3D_visual* mpo_GeometryVisual = nullptr;  // one loader reference
  std::unique_ptr<K3D_VisualInstance> mpo_UnitInstance;  // pooled
  std::unique_ptr<K3D_MeshList> mpo_MeshList;
  K3D_vg_generator mo_Generator;
  u32 mu32_RLIKey = 0;
  u32 mu32_Flags = K3D_kVegBands;
  f32 mf32_Size = 1.0f;
  f32 mf32_BaseOffset = 0.0f;
  f32 maf32_PartHeights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  u32 mu32_Colour = 0;
  f32 mf32_SizeVariation = 0.0f;
  f32 mf32_RotationRange = 0.0f;
  f32 mf32_RotationRange2 = 0.0f;
  // Part shapes: part 0 crossed offset, scale, spread, second spread; the
  // same for part 1; part-2 offset, part-3 offset, part-2 value, part-3
  // rotation, part-3 value.
  f32 maf32_Shape[13] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  u32 mu32_VertexCount = 0;

  // Indices of maf32_Shape.
  static constexpr u32 kCrossedOffset0 = 0, kCrossedScale0 = 1, kSpread0 = 2, kSpread0b = 3;
  static constexpr u32 kCrossedOffset1 = 4, kCrossedScale1 = 5, kSpread1 = 6, kSpread1b = 7;
  static constexpr u32 kOffset2 = 8, kOffset3 = 9, kValue2 = 10, kRotation3 = 11, kValue3 = 12;

  // Quads per point of each part for the flag word.
  static void QuadsPerPoint(u32 flags, u32 out[4]);
};

class K3D_veg : public K3D_visual {
 public:
  static constexpr u8 kType = 7;

  // Visual base, embedded instance, defaults, a pooled oriented box as the
  // bounding volume (set on the embedded instance).
  K3D_veg();
  ~K3D_veg() override;

  // Reads the chunk at the cursor, inside the loader's read bounds (see the
  // file comment); V is the record version of the vegetation modifier. The
  // cursor after the chunk, or null when it is refused: a record cut short
  // or a count that cannot fit in what is left, reported with `key` and
  // the field. Keys are queued only for a chunk read whole.
  u32* LoadVegFromBuffer(u32* cursor, u32 V, u32 key = 0);
  // When n differs from the unit count, the units are destroyed and n
  // default units made.
  void CreateUnits(u32 n);
  // The root visual's volume into the vegetation's box, then its box form.
  void OnChangeRootVisual();
  // Vertex format, the embedded instance's format, first RLI, render mask
  // and bounding volume.
  void InitVisualInstance();
  // Fills the copy from this vegetation (see the file comment's fields).
  void Duplicate(K3D_veg* copy);
  void DrawVeg(K3D_VisualInstance* instance);
  void GenerateVeg();
  void UpdateVeg(u32 moving);
  void SPGRender(K3D_VegUnit* unit);
  void SPGFlush();
  static void VGCallbackGEO(K3D_VegUnit* unit, void* vegetation);
  static void VGCallbackSPG(K3D_VegUnit* unit, void* vegetation);

  // One wind step: wind time += dt; s = sin(time x frequency) x amplitude
  // (table sine); wind vector = s x (clamped direction x, y), 0.
  void WindStep(f32 dt);
  // The band of a distance: bit 0x10000 up to the near limit, 0x20000 up to
  // the middle limit, else 0x40000.
  u32 u32_BandBit(f32 distance) const;
  // The sink of the fade at the current distance: 0 up to visible distance
  // - fade length, then sink depth x (distance - that) / visible distance.
  f32 f32_SinkOffset() const;

  // ---- K3D_visual.
  void Reinit(K3D_VisualInstance* instance) override;
  u32 UpdateVertexFormat() override;
  void Destroy() override;
  u8 u8_GetType() const override { return kType; }
  u8 Type() const { return kType; }
  void AfterLoading(BIG* bigfile) override;
  void CleanGeometricData() override;
  u32 CleanIfOld() override;
  // Vegetation is loaded by its modifier, never as a visual resource.
  u32* pu32_LoadFromBuffer(u32*) { return nullptr; }
  void Render(K3D_VisualInstance* instance) override;
  u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) override;

  // ---- Fields.
  std::vector<std::unique_ptr<K3D_VegUnit>> mapo_Units;
  u32 mu32_UnitCount = 0;
  K3D_VertexFormat* mpo_VertexFormat = nullptr;  // counted in the display's manager
  K3D_VisualInstance mo_Instance;
  MTH_tt_TrMatrix mst_SinkMatrix{};
  K3D_visual* mpo_RootVisual = nullptr;  // the support mesh
  K3D_VisualInstance* mpo_SupportInstance = nullptr;
  // The vegetation modifier's support rank (-1 none); loaded and copied.
  i32 mi32_Owner = -1;
  f32 mf32_WindTime = 0.0f;
  MTH_tt_Vector3 mst_WindVector{0.0f, 0.0f, 0.0f};
  MTH_tt_Vector3 mst_WindDirection{0.0f, 0.0f, 0.0f};
  f32 mf32_FlutterFrequency = 2.0f;
  f32 mf32_FlutterAmplitude = 0.1f;
  f32 mf32_WindFrequency = 0.0f;
  f32 mf32_WindAmplitude = 0.0f;
  f32 mf32_FadeLength = 0.0f;
  f32 mf32_SinkDepth = 0.0f;
  f32 mf32_WindDistance = 0.0f;
  f32 mf32_NearLimit = 100000.0f;
  f32 mf32_MiddleLimit = 200000.0f;
  f32 mf32_CurrentDistance = 0.0f;
  u32 mu32_BandBit = K3D_kVegBandNear;
  u32 mu32_ZoneGroup = 0xFFFFFFFF;
  u32 mu32_ZoneInclude = 0xFFFFFFFF;
  u32 mu32_ZoneExclude = 0;
  MTH_tt_Box mst_Box{};
  u32 mu32_LastFrameKey = 0xFFFFFFFF;
  u32 mu32_LastFrameNumber = 0xFFFFFFFF;
  u32 mu32_Regenerate = 1;
  u32 mu32_CameraUpdate = 0;

  // Keys read by the chunk (for reports and tests).
  u32 mu32_MaterialKey = 0;
  u32 mu32_RootKey = 0;
  std::vector<u32> mo_GeometryKeys;
};
