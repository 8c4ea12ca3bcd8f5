// The trail renderer (K3D_TRG, visual type 10): the visual the trail
// generator embeds with its visual instance. Every draw turns the current
// mode record of the trail into world-space vertices (flag word 27: position,
// u, v, ARGB colour, packed normal; 28 bytes) in the display's discardable
// vertex ring and 16-bit triangles: a static index buffer for rectangles,
// the display's shared dynamic index ring for the other modes. One element,
// one sub-material.
//
// Each fill runs in two steps that tests may call on their own: the counts
// of this frame (u32_Count), then the writing into vertex and index memory
// (Write). FillVertexBuffer locks the display's buffers between the two.
#pragma once

#include "base/memory/mem_owned.h"
#include "math/math_records.h"
#include "modifiers/effects/trg_records.h"
#include "platform/sys/types.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

class K3D_material;
class K3D_renderer;
class K3D_VertexFormat;

// One vertex of flag word 27.
struct TRG_tt_Vertex {
  MTH_tt_Vector3 st_Position;
  f32 f32_U;
  f32 f32_V;
  u32 u32_Color;
  u32 u32_Normal;
};
static_assert(sizeof(TRG_tt_Vertex) == 28, "trail vertices are 28 bytes");

// Where a fill writes: vertex memory and (but for rectangles) index memory.
struct TRG_p_VBdata {
  TRG_tt_Vertex* pst_Vertices = nullptr;
  u16* pu16_Indices = nullptr;
};

// The normal (x, y, z in -1..1) packed into bytes 0, 1, 2 by (c x 0.5 + 0.5)
// x 255.
u32 K3D_u32_PackNormalColor(const MTH_tt_Vector3& normal);

// Element parameters of the trail's single element.
struct K3D_TRG_tt_ElementParam {
  u16 u16_First;
  u16 u16_MaterialIndex;
};

class K3D_TRG : public K3D_visual {
 public:
  static constexpr u8 kType = 10;
  static constexpr u32 kVertexWord = 27;
  static constexpr u32 kDrawMask = 0xC4271;
  static constexpr u8 kBufferDiscardable = 3;

  K3D_TRG();
  ~K3D_TRG() override;

  // ---- K3D_visual.
  u32 UpdateVertexFormat() override;
  void Destroy() override;
  u8 u8_GetType() const override { return kType; }
  void Render(K3D_VisualInstance* instance) override;
  u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) override;

  void InitVisualInstance();
  void Clear();
  void ReleaseContent();
  void Duplicate(K3D_TRG* target);
  void ReInit();
  u32 DestroyBuffers();
  u32 CreateBuffers();
  void FillIndexBuffer();
  void SetVertexBufferInfo();
  u32 LockVertexBuffer(K3D_VertexBuffer* record, TRG_p_VBdata* out);
  void UnLockVertexBuffer(K3D_VertexBuffer* record);
  void SetIndexInfo(u32 first, u32 element);
  // Draws the frame's vertices into the display; 0 when nothing is drawn.
  u32 FillVertexBuffer();
  u32 SetGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format);
  void DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* renderer);
  // The material shared with the trail (one loader reference), or none.
  void SetMaterial(K3D_material* material);
  K3D_material* po_GetMaterial() const { return mo_Instance.mpo_Material; }

  // ---- The two steps of a fill, by mode: the counts of this frame
  // (vertex, triangle and index counts set; 0 when nothing is drawn), then
  // the vertices and indices written. Rectangles write no index (their
  // static buffer holds them).
  u32 u32_Count();
  void Write(const TRG_p_VBdata& out);
  u32 Rectangles_Count();
  u32 Skidmarks_Count();
  u32 Profiler_Count();
  u32 XMen_Count();
  void Rectangles_Write(const TRG_p_VBdata& out);
  void Skidmarks_Write(const TRG_p_VBdata& out);
  void Profiler_Write(const TRG_p_VBdata& out);
  void XMen_Write(const TRG_p_VBdata& out);
  u32 Rectangles_FillVB() { return u32_FillMode(); }
  u32 Skidmarks_FillVB() { return u32_FillMode(); }
  u32 Profiler_FillVB() { return u32_FillMode(); }
  u32 XMen_FillVB() { return u32_FillMode(); }
  // The orientation of a rectangle: rows X, Y, Z of `out` from the identity.
  static void ComputeRectanglesOrientation(const TRG_tt_Rectangle_Link_& rect, MTH_tt_Matrix44* out);

  // ---- Fields.
  K3D_VisualInstance mo_Instance;
  K3D_IndexBufferSet* mpo_IBSet = nullptr;  // one element, one index buffer
  MEM_Owned<K3D_TRG_tt_ElementParam> mo_Elements;
  u8 mu8_BufferKind = kBufferDiscardable;
  const MTH_tt_TrMatrix* mpt_OwnerMatrix = nullptr;
  u32 mu32_ElementCount = 0;
  u32 mu32_VertexCount = 0;
  u32 mu32_VertexCapacity = 0;
  u32 mu32_IndexCount = 0;
  u32 mu32_TriangleCount = 0;
  u32 mu32_IndexCapacity = 0;
  i16 mi16_MaterialIndex = 0;
  u32 mu32_Mode = 0;
  u32 mu32_DynamicIndices = 0;
  void* mp_ModeData = nullptr;
  u32 mb_Enabled = 1;
  MTH_tt_Box mst_Box = {};
  // The view the trail is drawn in (the instance keeps no view index).
  u8 mu8_ViewIndex = 0;
  K3D_VertexFormat* mpo_VertexFormat = nullptr;
  // The vertex buffer record of this draw (the fill's), or null.
  K3D_VertexBuffer* mpo_DrawVB = nullptr;
  // First index of this draw in the index ring (dynamic indices).
  u32 mu32_FirstIndex = 0;

 private:
  // Counts, lock, write, unlock: the fill of the current mode.
  u32 u32_FillMode();
  void SmoothRibbon(const TRG_tt_XMenData& d, const TRG_tt_PointPair* ring, u32 samples, TRG_tt_PointPair* out);
};
