// The engine's drawing services for the UI library: the render that turns
// the library's quads into quads of the display's 2D renderer, the 2D
// transform stack, the textures (found by name in the UI manager's texture
// records) and the key mapper. The client factory (ui/vlm_files.h) makes
// them when the library starts; the library owns them from then on.
//
// Every quad the library draws goes to K3D_2DRenderer::AddDirectQuad: its
// four corners moved by the current transform and scaled from the library's
// reference size to the screen (the manager's scales), the texture and
// alpha texture of its material's texture record, the blend, texture-mode
// and mask codes below, and the UI flag 8 that the 30-fps mode keeps.
#pragma once

#include "platform/sys/types.h"
#include "velum/engine.h"
#include "velum/material.h"
#include "velum/memorypoolimpl.h"
#include "velum/render.h"

class VLM_TextureInfo;

// A 2D transform: a 3 x 3 matrix row by row (translation in elements 2 and
// 5, last row 0, 0, 1), the product of the scales applied so far, and 0.
struct VLM_tt_Transform {
  f32 af32_M[9];
  f32 f32_ScaleX;
  f32 f32_ScaleY;
  f32 f32_Zero;
  static VLM_tt_Transform Identity();
};

// The 2D renderer's codes of the library's modes.
// Blend code of a blending mode; `known` false for a mode that keeps the
// current code (2 and 27 keep it too, known).
u32 VLM_u32_BlendCode(i32 mode, bool* known, bool* keeps);
// Texture-mode code of one addressing mode (0 -> 1, 1 -> 2, 2 -> 0, 3 -> 4,
// else 1).
u32 VLM_u32_TextureModeCode(i32 mode);

class VLM_MatrixStack : public velum::MatrixStack {
 public:
  static constexpr u32 kDepth = 16;

  VELUM_HEAP_CLASS()
  VLM_MatrixStack() { Init(); }
  // Reset: one identity record.
  bool Init() override;
  // The current record (a VLM_tt_Transform).
  void GetMatrix(const void** matrix) override;
  // Copies the current record to the next one; refused (library assertion,
  // no change) at the 16th record.
  void Push() override;
  // The previous record becomes current; refused at the first.
  void Pop() override;
  // Each operation multiplies the current matrix on the right, so later ones
  // act in the frame of earlier ones.
  void Translate(f32 x, f32 y, f32 z) override;
  void Scale(f32 sx, f32 sy, f32 z) override;
  // Turns by degrees about (x, y); the scale pair is unchanged.
  void Rotate(f32 x, f32 y, f32 z, f32 degrees) override;

  const VLM_tt_Transform& t_GetTop() const { return mast_Records[mu32_Top]; }
  u32 u32_GetTopIndex() const { return mu32_Top; }

 private:
  VLM_tt_Transform mast_Records[kDepth];
  u32 mu32_Top = 0;
};

class VLM_Render : public velum::Render {
 public:
  struct Vertex {
    f32 f32_X, f32_Y, f32_Z;
    f32 f32_U, f32_V;  // v is stored as 1 - v
    u32 u32_Color;
  };
  // The material after InvalidateMaterial (BeginFrame).
  static velum::Material* const kNoMaterial;

  VELUM_HEAP_CLASS()
  VLM_Render();
  bool Init() override { return true; }
  // SetMask: applied only while the display stack's changed flag is set
  // (SetBlendingMode sets it); 0 -> 1, 1 -> 4, 2 -> 1, 3 -> 2, any other
  // mode 0 with ERR1121. The flag is cleared.
  void SetMaskMode(velum::MaskMode mode) override;
  // Nothing for the pair the display stack cached; otherwise the mode's
  // blend code (unknown modes keep it, ERR1122), the pair cached and the
  // changed flag set.
  void SetBlendingMode(velum::BlendingMode mode, bool alphaFirst) override;
  // SetTextureModes: nothing for the cached pair; else first x 256 + second.
  void SetAddressingMode(velum::AddressingMode u, velum::AddressingMode v) override;
  // LoadTransform / ResetTransform.
  void LoadMatrix() override;
  void ResetMatrix() override;
  // InvalidateMaterial: the material becomes kNoMaterial.
  void BeginFrame(velum::UInt32 flag) override;
  void SetMaterial(velum::Material* material) override { mpo_Material = material; }
  void DrawQuad() override;
  // SetDrawSource: a new source makes the next SetBlendingMode apply (the
  // cached pair becomes 27, 0) and the mask code 1.
  void SetPrimitive(velum::ObjectTypeInfo* primitive) override;
  void SetVertexPosition(velum::UInt32 index, f32 x, f32 y, f32 z) override;
  void SetVertexColor(velum::UInt32 index, velum::UInt32 color) override;
  void SetVertexUV(velum::UInt32 index, f32 u, f32 v) override;

  u32 u32_GetBlendCode() const { return mu32_BlendCode; }
  u32 u32_GetTextureModeCode() const { return mu32_TextureModeCode; }
  u32 u32_GetMaskCode() const { return mu32_MaskCode; }
  velum::Material* po_GetMaterial() const { return mpo_Material; }
  const VLM_tt_Transform& t_GetTransform() const { return mt_Transform; }
  const Vertex& t_GetVertex(u32 i) const { return mast_Vertices[i & 3]; }

 private:
  velum::Material* mpo_Material = nullptr;
  const void* mp_DrawSource = nullptr;
  u32 mu32_BlendCode = 0;
  u32 mu32_TextureModeCode = 0;
  u32 mu32_MaskCode = 0;
  VLM_tt_Transform mt_Transform;
  Vertex mast_Vertices[4];
};

class VLM_Texture : public velum::Texture {
 public:
  // Textures come from this pool while the package reader enables it (it
  // reserves one chunk per package), else from the library heap.
  static velum::MemoryPool<VLM_Texture> ms_vlmPool;
  VELUM_POOLED_CLASS(ms_vlmPool)

  // The file part of the name (after its last '\', at most 64 characters,
  // cut at its last '.') names the texture record; without one, ERR1124 and
  // the texture stays invalid.
  bool Load(const velum::FileName& fileName, velum::UInt32 loadMode) override;
  // The engine texture's size; 0 without record or texture.
  velum::UInt16 GetWidth() const override;
  velum::UInt16 GetHeight() const override;
  // IsValid: whether Load found a record.
  bool IsReady() const override { return mpt_Info != nullptr; }

  VLM_TextureInfo* pt_GetInfo() const { return mpt_Info; }

 private:
  VLM_TextureInfo* mpt_Info = nullptr;
};

class VLM_KeyMapper : public velum::KeyMapper {
 public:
  VELUM_HEAP_CLASS()
  // IsButtonKey: up, down, left, right, validate, cancel (keys 0 to 5).
  bool IsKey(velum::UInt32 key, const velum::UInt32* code) override;
  // Up, down, left, right, home, end, validate, cancel (keys 0 to 7).
  bool IsSliderKey(velum::UInt32 key, const velum::UInt32* code) override;
};

// The library engine as the UI manager starts it: made with the client
// factory, its package load and unload the library's own.
class VLM_Engine : public velum::Engine {
 public:
  VELUM_HEAP_CLASS()
  explicit VLM_Engine(velum::ClientFactory* client) : velum::Engine(client) {}
};
