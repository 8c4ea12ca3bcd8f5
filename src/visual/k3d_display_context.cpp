// The display's render-context stack, the contexts of a view and of a
// viewpoint, and the world matrix with its camera depth bias.

#include <cmath>
#include <cstdio>

#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"

// ---- The stack ----

K3D_RenderContext* K3D::RenderContext_pt_Next() {
  if (mu32_ContextCount >= K3D_kRenderContextStackSize) {
    std::fprintf(stderr, "display: render-context stack full (%u contexts); push refused\n", mu32_ContextCount);
    return nullptr;
  }
  mpo_CurrentContext = &mao_Contexts[mu32_ContextCount++];
  return mpo_CurrentContext;
}

K3D_RenderContext* K3D::RenderContext_pt_Alloc() {
  K3D_RenderContext* context = RenderContext_pt_Next();
  if (context != nullptr) context->Reset();
  return context;
}

K3D_RenderContext* K3D::RenderContext_pt_Inherit() {
  K3D_RenderContext* context = RenderContext_pt_Next();
  if (context == nullptr) return nullptr;
  // The count already includes the new slot, so its parent sits at count - 2: with a count of 2,
  // slot 1 copies slot 0. The first context on the stack has no parent and is reset instead.
  if (mu32_ContextCount >= 2) {
    *context = mao_Contexts[mu32_ContextCount - 2];
    context->ResetIsSet();
  } else {
    context->Reset();
  }
  return context;
}

void K3D::RenderContext_Push(const K3D_RenderContext* context) {
  K3D_RenderContext* top = RenderContext_pt_Next();
  if (top != nullptr && context != nullptr) *top = *context;
}

// Only the bookkeeping changes here; nothing is sent to the API, so the context below takes effect
// once a caller sets or restores it.
void K3D::RenderContext_Pop() {
  if (mu32_ContextCount == 0) {
    std::fprintf(stderr, "display: render-context stack empty; pop refused\n");
    return;
  }
  --mu32_ContextCount;
  mpo_CurrentContext = mu32_ContextCount != 0 ? &mao_Contexts[mu32_ContextCount - 1] : nullptr;
}

// Also calls ResetIsSet on the parent context before applying the current one, which
// RenderContext_Restore does not do.
void K3D::RenderContext_Set() {
  if (mpo_CurrentContext == nullptr) return;
  if (mu32_ContextCount >= 2) mao_Contexts[mu32_ContextCount - 2].ResetIsSet();
  mpo_CurrentContext->SetToAPI(0);
}

void K3D::RenderContext_Restore() {
  if (mpo_CurrentContext != nullptr) mpo_CurrentContext->SetToAPI(1);
}

void K3D::RenderContext_Unset() {
  if (mpo_CurrentContext != nullptr) mpo_CurrentContext->UnsetToAPI();
}

void K3D::RenderContext_SetOnlyMatrix() {
  if (mpo_CurrentContext != nullptr) mpo_CurrentContext->SetMatrixToAPI();
}

// ---- The contexts of a view and of a viewpoint ----

namespace {

// The scissor of the viewport rectangle clipped to the render size, and
// the view of the display camera (its second axis negated).
void SetScissorAndView(K3D* display, K3D_RenderContext* context) {
  const K3D_tt_ViewportRect& v = display->t_GetViewportRect();
  const i32 width = static_cast<i32>(display->u32_GetScreenWidth());
  const i32 height = static_cast<i32>(display->u32_GetScreenHeight());
  const i32 left = v.i32_X > 0 ? v.i32_X : 0;
  const i32 top = v.i32_Y > 0 ? v.i32_Y : 0;
  // The right and bottom edges come from the unclipped origin, so a negative origin shortens the
  // rectangle: X = -10 and width 100 give 0 to 90 on a 640-wide screen.
  const i32 right = v.i32_X + v.i32_Width < width ? v.i32_X + v.i32_Width : width;
  const i32 bottom = v.i32_Y + v.i32_Height < height ? v.i32_Y + v.i32_Height : height;
  context->SetScissor(left, top, right, bottom);
  // Works on a copy, so negating the second axis leaves the display camera untouched.
  MTH_tt_Matrix44 camera = *display->mo_Camera.pt_GetMatrix();
  camera.m10 = -camera.m10, camera.m11 = -camera.m11, camera.m12 = -camera.m12;
  MTH_tt_Matrix44 view;
  MTH_Matrix44InvertOrtho(&view, &camera);
  context->SetView(&view);
}

// plane x M for a plane written as a row of four.
MTH_tt_Vector4 t_PlaneTimes(const MTH_tt_Vector4& p, const MTH_tt_Matrix44& m) {
  return {p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + p.w * m.m30, p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + p.w * m.m31,
          p.x * m.m02 + p.y * m.m12 + p.z * m.m22 + p.w * m.m32, p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + p.w * m.m33};
}

}  // namespace

// Pushes a context without applying it; the caller still has to set it, and later pop it.
void K3D::SetViewportRenderContext() {
  K3D_RenderContext* context = RenderContext_pt_Alloc();
  if (context == nullptr) return;
  context->SetColorBuffer(0, mpo_MainTarget, 0, 0);
  context->SetDepthBuffer(mo_BackBufferTexture.mpo_DeviceTexture != nullptr ? &mo_BackBufferTexture : nullptr);
  SetScissorAndView(this, context);
  MTH_tt_Matrix44 proj, projWithoutScissor;
  ComputeProjectionMatrixInternal(&proj, &projWithoutScissor, K3D_kProjectionPerspective);
  context->SetProj(&proj, &projWithoutScissor);
}

void K3D::SetViewpointRenderContext() {
  K3D_RenderContext* context = RenderContext_pt_Alloc();
  if (context == nullptr) return;
  K3D_tt_ViewPoint* viewpoint = mpt_ViewPoint;
  K3D_texture* target = viewpoint != nullptr ? viewpoint->po_Target : nullptr;
  if (target != nullptr) {
    const u32 layer = viewpoint->u32_Kind == K3D_kViewPointCubeMap ? (VP_u32_GetParam(K3D_kVPParamCubeFace, 1) & 0xFF) : 0u;
    context->SetColorBuffer(0, target, 0, layer);
  } else {
    context->SetColorBuffer(0, mpo_MainTarget, 0, 0);
  }
  context->SetDepthBuffer(po_ViewpointDepth(target != nullptr ? target : mpo_MainTarget));
  SetScissorAndView(this, context);
  // Without a viewpoint the context keeps the main target, scissor and view, but gets no
  // projection here.
  if (viewpoint == nullptr) return;
  if (viewpoint->u32_Kind != K3D_kViewPointMirror) {
    // The ratio correction is off only while this projection is computed; the saved value must go
    // back, as the flag belongs to the whole display.
    const u32 saved = mb_ScreenRatioCorrection;
    mb_ScreenRatioCorrection = 0;
    ComputeProjectionMatrixInternal(&viewpoint->ast_Projection[0], &viewpoint->ast_Projection[1],
                                    K3D_kProjectionPerspective);
    mb_ScreenRatioCorrection = saved;
  } else {
    // A mirror uses the projection already stored in the viewpoint, so that must be filled
    // beforehand. Points are rows multiplied by viewProj, so a plane row needs the inverse
    // transpose to keep its dot product with each point. Negating all four terms keeps the same
    // plane but swaps its positive and negative sides.
    MTH_tt_Matrix44 viewProj, inverse, inverseT;
    MTH_Matrix44RealMul(&viewProj, &context->t_GetView(), &viewpoint->ast_Projection[0]);
    MTH_Matrix44InvertReal(&inverse, &viewProj);
    MTH_Matrix44Transpose(&inverseT, &inverse);
    const MTH_tt_Vector4 p = t_PlaneTimes(viewpoint->st_ReflectionPlane, inverseT);
    context->SetClippingPlane(0, MTH_tt_Vector4{-p.x, -p.y, -p.z, -p.w});
  }
  context->SetProj(&viewpoint->ast_Projection[0], &viewpoint->ast_Projection[1]);
}

// ---- World matrix and depth bias ----

void K3D::SetWorldMatrix(const MTH_tt_Matrix44* world) {
  mst_World = *world;
  MTH_Matrix44RealMul(&mst_WorldView, &mst_World, &mst_View);
  MTH_Matrix44RealMul(&mst_WorldViewProj, &mst_WorldView, &mst_Proj);
  if (mpo_CurrentPass != nullptr) UploadWorldConstants();
}

void K3D::SetWorldTrMatrix(const MTH_tt_TrMatrix* world) {
  MTH_tt_Matrix44 m;
  MTH_Matrix44Copy(&m, world);
  SetWorldMatrix(&m);
}

// Shifts the world translation along the line to the camera, towards it for a positive bias. A
// bias of zero puts the saved matrix back.
void K3D::CameraLinearDepthBias(f32 bias) {
  if (bias == 0.0f) {
    if (mf32_DepthBias != 0.0f) SetWorldMatrix(&mst_UnbiasedWorld);
    mf32_DepthBias = 0.0f;
    return;
  }
  // The unbiased matrix is saved only when going from no bias to some bias. Later calls start
  // again from it, so biases replace each other rather than add up: 2 then 3 gives 3, not 5.
  if (mf32_DepthBias == 0.0f)
    mst_UnbiasedWorld = mst_World;
  else
    mst_World = mst_UnbiasedWorld;
  const MTH_tt_Vector3* camera = mo_Camera.pt_GetTranslation();
  const MTH_tt_Vector3 reference = mpo_CurrentVisualInstance != nullptr && mpt_CurrentMatrix != nullptr
                                       ? mpt_CurrentMatrix->t_Translation
                                       : MTH_tt_Vector3{mst_World.m30, mst_World.m31, mst_World.m32};
  MTH_tt_Vector3 d{camera->x - reference.x, camera->y - reference.y, camera->z - reference.z};
  const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // With the camera 10 units from the reference and a bias of 2, the scale is 0.2 and the shift is
  // 2 units long. A zero distance gives no direction, so the scale becomes 0 and the division is
  // avoided.
  const f32 scale = length != 0.0f ? bias / length : 0.0f;
  MTH_tt_Matrix44 moved = mst_World;
  moved.m30 += d.x * scale;
  moved.m31 += d.y * scale;
  moved.m32 += d.z * scale;
  SetWorldMatrix(&moved);
  mf32_DepthBias = bias;
}
