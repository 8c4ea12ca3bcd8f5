// Global inserts: category-wide overrides of three insert kinds (the pan
// ranges, the low-pass cut-off and the distance attenuation) that scene-mix
// files carry per sound category. The scene mix gives each the weight of the
// scene-mix instance that carries it; the pan, filter and 3D volume inserts
// blend their own settings towards it by that weight.
//
// Stored records (little-endian, typed readers):
//   pan        u32 has-values; when not 0, six f32 in field order
//   3D volume  u32 has-values; when not 0, four f32 in field order
//   filter     u32 version, u32 cut-off; version 0 stores a level in
//              hundredths of a decibel, turned into hertz by the cut-off table
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

enum : i32 {
  SLib_kGInsertPan = 0,
  SLib_kGInsertFilter = 1,
  SLib_kGInsert3DVolume = 2,
};

class SLib_ginsert : public MEM_Allocator_S {
 public:
  virtual ~SLib_ginsert() = default;
  // The advanced cursor, or null (reported) when the record is cut short.
  virtual char* pu32_Load(char* cursor) = 0;
  // A new global insert of this kind holding a copy.
  virtual SLib_ginsert* pt_Clone() const = 0;
  // Parameters and weight from another of the same kind (another kind
  // changes nothing); returns 0.
  virtual u32 Copy(const SLib_ginsert& other) = 0;
  virtual u32 u32_GetMemorySize() const = 0;

  i32 mi32_Kind = -1;
  f32 mf32_Weight = 0.0f;
};

class SLib_ginsert_pan : public SLib_ginsert {
 public:
  SLib_ginsert_pan() { mi32_Kind = SLib_kGInsertPan; }
  char* pu32_Load(char* cursor) override;
  SLib_ginsert* pt_Clone() const override;
  u32 Copy(const SLib_ginsert& other) override;
  u32 u32_GetMemorySize() const override { return sizeof(*this); }

  f32 mf32_GainLR = 1.0f;
  f32 mf32_GainFB = 1.0f;
  f32 mf32_MinLR = -1.0f;
  f32 mf32_MinFB = -1.0f;
  f32 mf32_MaxLR = 1.0f;
  f32 mf32_MaxFB = 1.0f;
};

class SLib_ginsert_filter : public SLib_ginsert {
 public:
  SLib_ginsert_filter() { mi32_Kind = SLib_kGInsertFilter; }
  char* pu32_Load(char* cursor) override;
  SLib_ginsert* pt_Clone() const override;
  u32 Copy(const SLib_ginsert& other) override;
  u32 u32_GetMemorySize() const override { return sizeof(*this); }

  u32 mu32_Cutoff = 5000;
};

class SLib_ginsert_3dvolume : public SLib_ginsert {
 public:
  SLib_ginsert_3dvolume() { mi32_Kind = SLib_kGInsert3DVolume; }
  char* pu32_Load(char* cursor) override;
  SLib_ginsert* pt_Clone() const override;
  u32 Copy(const SLib_ginsert& other) override;
  u32 u32_GetMemorySize() const override { return sizeof(*this); }

  f32 mf32_MinDistanceFactor = 1.0f;
  f32 mf32_MaxDistanceFactor = 1.0f;
  f32 mf32_CutoffDistanceFactor = 1.0f;
  f32 mf32_RolloffFactor = 1.0f;
};

// Kinds 0, 1 and 2 with their defaults; null otherwise.
SLib_ginsert* SLib_ginsert_pt_Create(i32 kind);
