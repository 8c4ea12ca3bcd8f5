// The engine singleton: construction, creation, second initialisation and
// destruction.

#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/saves/sav_slots.h"
#include "base/text/std_print.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/command_line.h"
#include "engine/mail/vid_mail_manager.h"
#include "engine/replay/vid_replay_system.h"
#include "engine/vid_natives.h"
#include "input/io_input.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_infinite.h"
#include "math/bv/bv_pyramid.h"
#include "math/bv/bv_sphere.h"
#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/collision/cob_collision.h"
#include "online/onl_session.h"
#include "platform/sys/random.h"
#include "script/scr_module.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_sound.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_shadow_instance.h"
#include "engine/records/k3d_render_params.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// The game-material filter that collision maps ask during their casts.
u32 EngineTestGameMaterial(const COB_tt_GameMaterial_* material) {
  // With no engine every material passes. The answer is brought to exactly 0 or 1.
  return ViD_gpo_Engine == nullptr || ViD_gpo_Engine->b_TestFilterGameMaterial(material) != 0 ? 1u : 0u;
}

// The class pools the engine creates, in creation order, with their items
// per block (item alignment 16).
struct PoolRow {
  // Both pointers refer to static functions of one pooled class, so a single table can serve
  // classes that share no base.
  void (*pfn_Init)(u32 itemsPerBlock);
  void (*pfn_Release)();
  u32 u32_ItemsPerBlock;
};

template <class T>
constexpr PoolRow Pool(u32 itemsPerBlock) {
  return PoolRow{&MEM_PoolAllocator_S<T>::InitPool, &MEM_PoolAllocator_S<T>::ReleasePool, itemsPerBlock};
}

// b_Create and Destroy both walk this table, so a class added here is initialised and released
// without further code.
constexpr PoolRow kPools[] = {
    Pool<OBJ>(200),
    Pool<BV_AABox>(BV_AABox::C_ItemsPerBlock),
    Pool<BV_Infinite>(BV_Infinite::C_ItemsPerBlock),
    Pool<BV_OOBox>(BV_OOBox::C_ItemsPerBlock),
    Pool<BV_Pyramid>(BV_Pyramid::C_ItemsPerBlock),
    Pool<BV_Sphere>(BV_Sphere::C_ItemsPerBlock),
    Pool<K3D_BasicGraphicInstance>(32),
    Pool<K3D_VisualInstance>(32),
    Pool<K3D_ShadowInstance>(32),
    Pool<K3D_LightInstance>(32),
    Pool<K3D_FlashInstance>(32),
};

}  // namespace

// Sets defaults and builds only what needs no other module; the pools, the display and the script
// module wait for b_Create. Some values are replaced by ReadEngineConfig. Until then the apply
// pass step of 0 makes ApplyOnePass use the whole frame time as its step, with at most 4 passes a
// frame.
ViD::ViD()
    : mu32_Control(3),
      mu32_CurDestroyList(0),
      mpo_CurrentWorld(nullptr),
      mapst_Callbacks{},
      mu32_WatchCount(0),
      mpst_DefaultRenderParams(nullptr),
      mpst_CurRenderParams(nullptr),
      mb_EngineRenderParamsOnly(0),
      mb_LRPSortNeeded(0),
      mst_LRPPos{},
      mb_LRPPosSet(0),
      mast_Views{},
      mpst_CurrentView(nullptr),
      mast_ViewPoints{},
      mu32_ViewpointKind5Count(0),
      mu32_DrawColor(0),
      mapst_Sectors{},
      mu32_SectoStamp(0),
      mu32_ForceSectorUpdate(0),
      mast_Filters{},
      mf32_ApplyPassDT(0.0f),
      mu32_ApplyPassMaxSteps(4),
      mf32_ApplyPassCarried(0.0f),
      mu32_ApplyParity(0),
      mu32_ApplyAlwaysParity(0),
      mu32_RLIInVIIAllowed(0),
      mu32_ReinitRequest(0),
      mu32_InFrame(0),
      mu32_InitCallRequestA(0),
      mu32_InitCallRequestB(0),
      mu32_ScriptControlNotify(0),
      mi32_PauseRequest(0),
      mi32_UnPauseRequest(0),
      mapo_WakeUpObjects{},
      mu32_WakeUpCount(0),
      mu32_LoadCancel(0),
      mapo_NewWorlds{},
      mu32_NewWorldCount(0),
      mau32_RegisteredKeys{},
      mu32_RegisteredCount(0),
      mu32_ThreadedLoad(0),
      mpfn_ListCallback(nullptr),
      mpo_CurrentList(nullptr),
      mh_CurrentListKey(0),
      mpo_SecondList(nullptr),
      mh_SecondListKey(0),
      mpo_ThirdList(nullptr),
      mh_ThirdListKey(0),
      mu32_FlushRequested(0),
      mu32_CancelRequested(0),
      mu32_LoadFailed(0),
      mu32_DestroysPerFrame(ViD_kDefaultDestroysPerFrame),
      mu32_HandOff(2),
      mpfn_LoadAction(nullptr),
      mf32_LoadThrottle(0.0f),
      mpu32_LoadMask(nullptr),
      mu32_LoadMaskCount(0),
      mapo_KeptWorlds(nullptr),
      mu32_KeptCount(0),
      mai16_KeptPositions(nullptr),
      mi32_ReinitStage(-1),
      mu32_ReinitPosition(0),
      mu32_CurrentWorldFlushed(0),
      mast_LoadStats{},
      mu32_LoadStatsCount(0),
      mu32_LoadStatsRead(0),
      mast_LoadPhases{},
      mu32_LoadPhaseDepth(0),
      mu32_GlobalEffectCount(0),
      mu32_ViewpointCount(0),
      mau32_ReinitWords{0, 0},
      mf32_EngineTime(0.0f),
      mf32_TimeScale(1.0f),
      mst_Version{} {
  // Table 0 of the registry: slot 0 is never handed out, so no handle is 0.
  std::memset(static_cast<void*>(&mst_RegRef), 0, sizeof(mst_RegRef));
  mst_RegRef.u32_FreshCount = 1;
  std::memset(static_cast<void*>(mast_Watch), 0, sizeof(mast_Watch));
  mst_Worlds.b_Create(kTOO_PointerSize, 10, 0);
  // The collision code reaches the engine's filter through this global function pointer.
  // EngineTestGameMaterial looks the engine up on each call, so no engine pointer is stored with
  // it.
  COB_gpfn_TestGameMaterial = EngineTestGameMaterial;
  ViD_gu32_NoxMode = 1;
  ClearFilter();
  ViewEngineReinit();
  InitVersionInfo();
  ViD_gpo_Project = new BIG_S_P4;  // from the arena; null when exhausted
}

// Returns 1 when every checked step succeeded and 0 at the first that failed. Steps already done
// are not undone here. The order matters: the pools, the display and the loader are set up before
// the script module, and script registration comes after that. The parameter is not used.
u32 ViD::b_Create(u32) {
  // 1. The default render parameters, background colour black.
  mpst_DefaultRenderParams = static_cast<K3D_tt_RenderParams*>(MEM_gpo_Main->p_Alloc(sizeof(K3D_tt_RenderParams)));
  if (mpst_DefaultRenderParams != nullptr) {
    // The arena hands out raw memory, so the record is constructed in place before
    // ResetRenderParams fills it. Destroy gives the memory back with Free and runs no destructor.
    new (mpst_DefaultRenderParams) K3D_tt_RenderParams;
    ResetRenderParams(mpst_DefaultRenderParams);
    mpst_DefaultRenderParams->u32_Color1 = 0;
  }
  // 2.
  sys::SeedRand(0);
  // 3. A pool whose allocation fails stays null.
  for (const PoolRow& row : kPools) row.pfn_Init(row.u32_ItemsPerBlock);
  // 4 to 7.
  MTH_Init();
  // Later users of the display test this pointer for null, both in this file and in the
  // configuration pass.
  K3D_gpo_Display = new K3D_S;
  for (ViD_tt_View& view : mast_Views) ViewReinitOne(&view);
  TIM_Init();
  // 8.
  if (!LOA_b_Init() || !SCR_b_Init()) return 0;
  // 9 to 12.
  SAV_Init();
  mo_RayCastManager.Init();
  ReinitMeshReaperParams(&VID_gst_MeshReaperParams);
  VLM_Interface::GetManager();
  VLM_PackageList::GetInstance();
  // The lambda captures nothing and reads ViD_gpo_Engine each time it is called, so it follows the
  // engine's current state and answers 0 for both values when there is no engine. The first value
  // is bit 0 of mu32_Control, which the constructor sets (3 & 1 = 1). A missing current world
  // gives key 0.
  VID_ReplaySystem::SetEngineStateQuery([](u32* universeFlag, u32* worldKey) {
    *universeFlag = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mu32_Control & 1 : 0;
    *worldKey = ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mpo_CurrentWorld != nullptr
                    ? ViD_gpo_Engine->mpo_CurrentWorld->mh_Key
                    : 0;
  });
  // The singleton may be null. A record name is passed only when playback was asked for; otherwise
  // the argument is null.
  if (VID_ReplaySystem* replay = VID_ReplaySystem::Get())
    replay->Initialize(ViD_gt_CommandLine.b_SaveRecord,
                       ViD_gt_CommandLine.b_PlayRecord != 0 ? ViD_gt_CommandLine.az_RecordName : nullptr);
  // 13. Registration appends unsorted; leaving fast mode sorts once (and
  // fails on a key registered twice).
  SCR_BeginRegistration();
  // The registrations from here to SCR_EndRegistration belong to one bracket. One made after the
  // closing call would miss the single sort.
  RegisterScript();
  MDF::RegisterScriptBase();
  OBJ::RegisterScript();
  WOR::RegisterScript();
  ONL_RegisterScript();
  // 14 to 17.
  if (!RegisterModifiers()) return 0;
  if (!EVE::b_VidInit()) return 0;
  GOM::RegisterAll();
  SNF_OcclusionCreate();
  // Creation fails here when two registrations share a key, so a newly added native with a
  // clashing key shows up as a failed start and not as a wrong call later.
  if (!SCR_EndRegistration()) return 0;
  TXT::OpenModule();
  // 18 to 20.
  CreateLists();
  mu32_CurDestroyList = 0;
  if (!b_CreateCamFXLists()) return 0;
  GetEngineVersionInfo();
  return 1;
}

// The part of start-up that needs the window. It runs after b_Create, which makes the display and
// the interface manager. The display is only given the project pointer: ownership stays with the
// engine, which deletes the project in Destroy.
void ViD::SecondInit(wnd::Window* window) {
  IO_Init(window);
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetBigFile(ViD_gpo_Project);
  if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->Init();
}

void ViD::Destroy() {
  // The project goes first. Once the pointer is null, FillFacts leaves the bigfile path out, so a
  // crash later in the teardown is reported without it.
  if (ViD_gpo_Project != nullptr) {
    ViD_gpo_Project->Destroy();
    delete ViD_gpo_Project;
    ViD_gpo_Project = nullptr;
  }
  DestroyWorld();
  DestroyCamFXLists();
  DestroyModifiers();
  GOM::UnRegisterAll();
  SNK_DestroyGlobals();
  SNF_OcclusionDestroy();
  // The UI integration: the manager first, then the package list.
  VLM_Interface::DestroyManager();
  VLM_PackageList::DestroyInstance();
  EVE_AnimEvaluator::Release();
  IO_Destroy();
  // Has to come before SCR_Destroy, while the script module still exists.
  ViD_ScriptFilesCloseAll();  // files scripts left open
  SCR_Destroy();
  SAV_Destroy();
  TXT::CloseModule();
  DelAllCallback();
  EVE::CloseEffects();
  mo_RayCastManager.Destroy();
  RegRefDestroy();
  VID_MailManager::Destroy();
  mo_LoadMaskDB.Destroy();
  VID_ReplaySystem::DestroyInstance();
  for (TOOvector<OBJ*>& list : mao_ScriptLists) list.Destroy();
  DestroySNP();
  K3D_DestroyGlobalNormals();
  ONL_Shutdown();
  // Clearing the global after the delete keeps the null tests elsewhere meaningful, such as the
  // one in ApplyAlways.
  if (K3D_gpo_Display != nullptr) {
    K3D_gpo_Display->Destroy();
    delete K3D_gpo_Display;
    K3D_gpo_Display = nullptr;
  }
  LOA_Destroy();
  // The pools are released only after the worlds, the modifiers and the display are gone, since
  // anything still living in a pool would lose its memory here. The order is that of creation, not
  // the reverse.
  for (const PoolRow& row : kPools) row.pfn_Release();
  if (mpst_DefaultRenderParams != nullptr) {
    MEM_gpo_Main->Free(mpst_DefaultRenderParams);
    mpst_DefaultRenderParams = nullptr;
  }
  // The object lists (the engine keeps no separate work buffer).
  DestroyLists(0);
  // Frees the array that the constructor created. The worlds themselves were dealt with by
  // DestroyWorld above.
  mst_Worlds.Destroy();
  mo_LRPList.Destroy();
}

// Looks the manager up without creating it, so an engine that never used one has nothing to do.
// The singleton is reset after the delete because deleting the object does not clear the pointer
// kept for it.
void ViD::DestroySNP() {
  SnP_Manager* manager = SnP_Manager::po_GetIfExists();
  if (manager == nullptr) return;
  manager->Destroy();
  delete manager;
  SnP_Manager::ResetSingleton();
}

// Returns 0 when the list could not take the world, and the current world is then unchanged. The
// first world added becomes current: adding A and then B to an empty engine leaves A current.
// Nothing here checks whether the world is already listed.
u32 ViD::b_AddWorld(WOR* world) {
  if (mst_Worlds.x_Add4(world) == kTOO_BadIndex) return 0;
  if (mpo_CurrentWorld == nullptr) mpo_CurrentWorld = world;
  return 1;
}

// ---- ViD_S (its loading thread: vid_loading_thread.cpp).

ViD_S::ViD_S() : mp_LoadingThread(nullptr), mp_LoadingMutex(nullptr), mau32_LoadingWords{0, 0} {}

// Publishes the engine's steps as member pointers for callers that go through the table. The
// entries are matched by position, so their order must follow the fields of ViD_tt_EngineSteps;
// the compiler does not notice two entries of the same type being swapped.
void ViD_InstallEngineSteps() {
  ViD_gst_EngineSteps = ViD_tt_EngineSteps{&ViD::Reinit, &ViD::ReinitObj, &ViD::UpdateObjectsBVChange,
                                           &ViD::UpdateRenderSecto};
}
