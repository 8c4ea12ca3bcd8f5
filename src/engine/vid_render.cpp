// The render drive: ViD::Render draws every view that is on; each view first
// lets the objects list their viewpoints, draws each viewpoint into its own
// target (mirrors, cube maps, other cameras), then draws its scene.
//
// Order of one view: the type-5 engine callbacks; the render-viewpoint pass;
// each listed viewpoint; then the scene: display parameters, the 2D layer
// (unless the scene flags have bit 0), BeforeFrame, the viewport (or
// viewpoint) render, AfterFrame.

#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

namespace {

constexpr f32 kCubeMapFieldOfVision = 1.5707964f;  // pi / 2
constexpr f32 kMirrorPlaneOffset = 0.005f;
constexpr u32 kVisibilityModeViewpoint = 9;
// Scene flags: bit 0 leaves the 2D layer alone.
constexpr u32 kSceneNo2D = 0x1;
// Both low bits are set, so 3 & kSceneNo2D is 1 and a scene drawn with this value skips the 2D
// layer.
constexpr u32 kSceneViewpointPass = 3;
constexpr u32 kCubeFaces = 6;

// The basis of each cube face (rows x, y, z of its three axes); the camera
// takes the inverse.
constexpr f32 kCubeFaceBasis[kCubeFaces][9] = {
    {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0},
    {1, 0, 0, 0, 0, -1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1},  {-1, 0, 0, 0, 1, 0, 0, 0, -1},
};

// The camera of a cube face seen from a position; an unknown face code
// keeps the identity orientation.
MTH_tt_Matrix44 CubeFaceCamera(u32 code, const MTH_tt_Vector3& position) {
  MTH_tt_Matrix44 camera;
  MTH_Matrix44SetIdentity(&camera);
  if (code < kCubeFaces) {
    const f32* b = kCubeFaceBasis[code];
    MTH_tt_Matrix44 basis;
    MTH_Matrix44Set(&basis, b[0], b[1], b[2], 0, b[3], b[4], b[5], 0, b[6], b[7], b[8], 0, 0, 0, 0, 1);
    // The basis is orthonormal, so its inverse is its transpose: for code 0 the rows (0,0,1),
    // (0,1,0), (-1,0,0) become (0,0,-1), (0,1,0), (1,0,0).
    MTH_Matrix44InvertOrtho(&camera, &basis);
  }
  // The position goes in after the inversion, which would otherwise transform it too.
  camera.m30 = position.x;
  camera.m31 = position.y;
  camera.m32 = position.z;
  return camera;
}

// Turns the global camera into its reflection about the mirror's plane (the
// plane is stored in the viewpoint).
void ReflectCamera(K3D_Camera* camera, K3D_tt_ViewPoint* viewpoint) {
  const MTH_tt_Matrix44& m = viewpoint->st_Matrix;
  // The plane's normal is the matrix's second row and its point is the translation row. With
  // normal (0,1,0) and position (0,2,0), d is 0.005 - 2 = -1.995.
  const f32 d = static_cast<f32>(kMirrorPlaneOffset - (static_cast<f64>(m.m10) * m.m30 +
                                                       static_cast<f64>(m.m11) * m.m31 +
                                                       static_cast<f64>(m.m12) * m.m32));
  viewpoint->st_ReflectionPlane = MTH_tt_Vector4{m.m10, m.m11, m.m12, d};
  MTH_tt_Matrix44 reflection;
  MTH_Matrix44SetIdentity(&reflection);
  MTH_Matrix44Reflect(&reflection, viewpoint->st_ReflectionPlane);
  MTH_tt_Matrix44 reflected;
  MTH_Matrix44SetIdentity(&reflected);
  // The reflection is combined with the camera's inverse matrix, so the product has to be inverted
  // back before it can be set as the camera matrix.
  MTH_Matrix43Mul(&reflected, &reflection, camera->pt_GetInvMatrix());
  MTH_tt_Matrix44 result;
  MTH_Matrix44InvertOrtho(&result, &reflected);
  camera->SetMatrix(&result);
}

u32 u32_Color1(const K3D_tt_RenderParams* params) { return params != nullptr ? params->u32_Color1 : 0u; }

}  // namespace

// Runs before RenderView walks mast_ViewPoints, so viewpoints that the objects list here are drawn
// in the same view. Null entries and objects that b_OBJCanApply refuses are passed over.
void ViD::RenderViewpoint() {
  for (u32 i = 0; i < mst_RenderVPList.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(mst_RenderVPList.p_GetPointerAt(i));
    if (object != nullptr && b_OBJCanApply(object)) object->RenderVP();
  }
}

// Draws one viewpoint into its target by borrowing the display's camera, screen size and
// visibility mode. A call made while the mirror flag is up returns at once, so a mirror's own draw
// cannot start another viewpoint.
void ViD::RenderOneViewpoint(K3D_tt_ViewPoint* viewpoint) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || (display->mu32_Flags & K3D_kDisplayFlagMirror) != 0) return;
  const K3D_tt_RenderParams* params = pt_GetActiverRenderParams();
  // Set before the enable test, so even a disabled viewpoint leaves the display in viewpoint mode;
  // RenderView sets viewport mode again before its own scene.
  display->SetRenderMode(K3D_kRenderModeViewpoint);
  if (viewpoint->u32_Kind != K3D_kViewPointAlways && viewpoint->u32_RenderEnable == 0) return;

  const u32 mirror = viewpoint->u32_Kind == K3D_kViewPointMirror;
  const u32 cubeMap = viewpoint->u32_Kind == K3D_kViewPointCubeMap;
  if (mirror) {
    // The current view's rectangle has to be assigned before the mirror's projection pair is
    // computed.
    if (mpst_CurrentView != nullptr) RenderViewAssign(mpst_CurrentView);
    display->ComputeProjectionMatrix(
        &viewpoint->ast_Projection[0], &viewpoint->ast_Projection[1],
        (viewpoint->u32_Flags & K3D_kViewPointIso) != 0 ? K3D_kProjectionIso : K3D_kProjectionPerspective);
  }
  // Every path from here reaches the PopMode at the end; a return added in between would leave the
  // mode pushed.
  display->mo_Visibility.PushMode(kVisibilityModeViewpoint);

  ViD_tt_View local;
  ViewReinitOne(&local);
  // A cube map ignores the stored angle: six faces of 90 degrees each cover every direction
  // without gaps.
  local.st_Camera.SetFieldOfVision(cubeMap ? kCubeMapFieldOfVision : viewpoint->f32_FieldOfVision);
  local.st_Camera.SetIsoZoom(viewpoint->f32_FieldOfVision);
  local.st_Camera.SetPerspective((viewpoint->u32_Flags & K3D_kViewPointIso) == 0 ? 1u : 0u);
  // Saved because the target's size replaces the screen size for the whole draw; both values are
  // put back at the end.
  const u32 screenWidth = display->u32_GetScreenWidth();
  const u32 screenHeight = display->u32_GetScreenHeight();
  display->SetScreenWidth(viewpoint->u32_TargetWidth);
  display->SetScreenHeight(viewpoint->u32_TargetHeight);

  if (mirror) {
    // The raised flag also tells the end of the method that there is a mirror to undo. The parity
    // is flipped by xor, so flipping it again there restores its former value.
    display->mu32_Flags |= K3D_kDisplayFlagMirror;
    display->mu32_MirrorParity ^= 1;
    ReflectCamera(&display->mo_Camera, viewpoint);
  } else {
    display->mo_Camera.SetMatrix(&viewpoint->st_Matrix);
  }
  display->VP_SetViewPoints(viewpoint);

  const MTH_tt_Vector3 position{viewpoint->st_Matrix.m30, viewpoint->st_Matrix.m31, viewpoint->st_Matrix.m32};
  const u32 passes = cubeMap ? kCubeFaces : 1;
  for (u32 face = 0; face < passes; ++face) {
    if (cubeMap) {
      viewpoint->u32_CubeFace = face;
      display->VP_SetParam(K3D_kVPParamCubeFace, 1, face);
      // The orientation follows the code that the display reports once the face parameter is set,
      // not the loop index. Only the position is taken from the viewpoint's matrix.
      const MTH_tt_Matrix44 camera = CubeFaceCamera(display->u32_GetCubeFaceCode(), position);
      display->mo_Camera.SetMatrix(&camera);
    }
    // RenderScene takes its display parameters from the view it is given, so the local view must
    // carry the camera just set, for each face anew.
    local.st_Camera.SetMatrix(display->mo_Camera.pt_GetMatrix());
    switch (viewpoint->u32_ObjectMode) {
      case 0: {
        // The draw-infos mask is saved around this mode's scene, so changes made during the draw
        // do not outlast it.
        const u32 mask = display->u32_GetDrawInfosMask();
        mu32_DrawColor = cubeMap ? viewpoint->au32_DrawWords[0] : u32_Color1(params);
        RenderScene(&local, kSceneViewpointPass, nullptr, 0);
        display->SetDrawInfosMask(mask);
        break;
      }
      case 1:
        mu32_DrawColor = viewpoint->au32_DrawWords[0];
        RenderScene(&local, kSceneViewpointPass, nullptr, 0);
        break;
      case 2:
        mu32_DrawColor = viewpoint->au32_DrawWords[1];
        RenderScene(&local, kSceneViewpointPass, nullptr, 0);
        break;
      case 3: {
        // The listed objects are drawn with rendering switched off.
        const u32 count = viewpoint->ppo_Objects != nullptr && viewpoint->pu32_SavedControls != nullptr
                              ? viewpoint->u32_ObjectCount
                              : 0;
        for (u32 i = 0; i < count; ++i)
          if (OBJ* object = viewpoint->ppo_Objects[i]) {
            // The whole control word is kept, so an object whose render bit was already clear
            // stays that way after the restore. If either array is null the count is 0 and both
            // loops do nothing.
            viewpoint->pu32_SavedControls[i] = object->mu32_Control;
            object->mu32_Control &= ~OBJ_kControlRenderEnabled;
          }
        mu32_DrawColor = u32_Color1(params);
        RenderScene(&local, kSceneViewpointPass, nullptr, 0);
        for (u32 i = 0; i < count; ++i)
          if (OBJ* object = viewpoint->ppo_Objects[i]) object->mu32_Control = viewpoint->pu32_SavedControls[i];
        break;
      }
      default:
        break;
    }
  }

  // Undoes the mirror state only if it was raised, so that later viewpoints of the view are not
  // refused.
  if ((display->mu32_Flags & K3D_kDisplayFlagMirror) != 0) {
    display->mu32_Flags &= ~K3D_kDisplayFlagMirror;
    display->mu32_MirrorParity ^= 1;
  }
  display->SetScreenWidth(screenWidth);
  display->SetScreenHeight(screenHeight);
  display->mo_Visibility.PopMode();
}

void ViD::RenderViewAssign(ViD_tt_View* view) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  ViewContextOut(view);
  display->AssignViewport(view->f32_X, view->f32_Y, view->f32_Width, view->f32_Height);
  // The special camera comes from view 0, whichever view is being assigned.
  display->mo_Visibility.SetSpecialCamera(mast_Views[0].st_Camera.pt_GetMatrix());
}

void ViD::UpdateRender2DViewport(ViD_tt_View*) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->mb_2DUpdate = 1;
  if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->Render();
  // The flag covers only the interface's own drawing; the flush comes after it is cleared, and
  // also happens when there is no manager.
  display->mb_2DUpdate = 0;
  display->Flush2D();
}

void ViD::RenderScene(ViD_tt_View* view, u32 flags, OBJ**, u32) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  SetDisplayParams(view, flags);
  if ((flags & kSceneNo2D) == 0) UpdateRender2DViewport(view);
  display->BeforeFrame();
  const u32 yes = (view->u32_Flags & ViD_kViewNoSceneYes) == 0 ? 1u : 0u;
  // The display's render mode picks the path, not the flags: a view without a world passes
  // kSceneViewpointPass yet still goes through RenderViewport.
  if (display->u32_GetRenderMode() == K3D_kRenderModeViewpoint)
    display->RenderViewpoint(yes);
  else
    display->RenderViewport(yes);
  display->AfterFrame();
}

void ViD::RenderView(ViD_tt_View* view) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  ViD_tt_Stock_ stock;
  ResetStock(&stock);
  stock.au32_Words[0] = display->u32_GetEngineViewNum();
  CallCallback(ViD_kCallbackBeforeView, &stock);
  // Set before the viewpoints are drawn, since mirrors read it to assign this view's rectangle.
  mpst_CurrentView = view;
  RenderViewpoint();
  for (u32 i = 0; i < mu32_ViewpointCount; ++i) RenderOneViewpoint(&mast_ViewPoints[i]);
  // The list belongs to one view; without the reset the next view would draw these viewpoints
  // again.
  mu32_ViewpointCount = 0;
  mu32_ViewpointKind5Count = 0;
  display->SetRenderMode(K3D_kRenderModeViewport);
  RenderScene(view, mpo_CurrentWorld == nullptr ? kSceneViewpointPass : 0u, nullptr, 0);
}

void ViD::RenderEngineAllViews(ViD_tt_View* sub) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  for (u32 n = 0; n < ViD_kViewCount; ++n) {
    ViD_tt_View& view = mast_Views[n];
    if ((view.u32_Flags & ViD_kViewOff) != 0) continue;
    display->SetEngineViewNum(n);
    if (sub == nullptr) {
      RenderView(&view);
      continue;
    }
    // The view's rectangle mapped into the sub-rectangle for this draw.
    const f32 x = view.f32_X, y = view.f32_Y, w = view.f32_Width, h = view.f32_Height;
    // View rectangles act as fractions of the sub-rectangle: x 0.5 and width 0.5 inside a
    // sub-rectangle with x 0.5 and width 0.5 give x 0.75 and width 0.25. The saved values are
    // written back afterwards, so no rounding builds up over frames.
    view.f32_X = sub->f32_X + sub->f32_Width * x;
    view.f32_Y = sub->f32_Y + sub->f32_Height * y;
    view.f32_Width = sub->f32_Width * w;
    view.f32_Height = sub->f32_Height * h;
    RenderView(&view);
    view.f32_X = x;
    view.f32_Y = y;
    view.f32_Width = w;
    view.f32_Height = h;
  }
}

void ViD::Render(u32 windowIndex, u32) {
  // These two steps run even when there is no display or the frame cannot be prepared; only the
  // drawing is skipped.
  ApplyAlways();
  UpdateDisplayMatrixChange();
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || display->b_PrepareFrame(windowIndex) == 0) return;
  display->Render_BeginScene();
  RenderEngineAllViews(nullptr);
  display->Render_EndScene();
  // The lock is given up just for the flip and taken again before returning, so the caller must
  // hold it on entry.
  Unlock();
  display->Render_Flip();
  Lock();
}

// ---- Per-object passes.

void ViD::UpdateObjectsRenderState() {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    // Objects that have a group are passed over here, unlike in the two passes below.
    if (object != nullptr && object->mpo_Group == nullptr)
      object->UpdateRenderState(2);
  }
}

// UpdateRenderSecto calls this once the sectors and portals are in the scene, and before the
// render states are updated.
void ViD::UpdateObjectsSecto() {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i)) object->UpdateSecto();
}

void ViD::UpdateObjectsBVChange(BV_BoundingVolume* volume) {
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i)) object->UpdateBVChange(volume);
}
