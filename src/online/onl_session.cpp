/*
 * Runs the life of the online layer: it starts the network kit, creates or joins a session, does
 * the per-frame work and takes everything down again. Creating or joining starts the kit when
 * needed, then registers the callbacks and makes the camera. Kit callbacks note departed stations
 * and master changes under g_StationLock, and ONL_FrameSteps takes these notes and turns them into
 * script events. ONL_Shutdown releases the kit, the world and the camera in a fixed order and also
 * serves as the cleanup of a failed start.
 */
#include "online/onl_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/memory/memory_arena.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "online/onl_camera.h"
#include "online/onl_classes.h"
#include "online/onl_events.h"
#include "online/onl_replicated.h"
#include "online/onl_rmc.h"
#include "online/onl_world.h"
#include "online/rep_replication.h"
#include "platform/netkit/netkit.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

ONL_tt_Settings ONL_gst_Settings;
// Null while the layer is down. ONL_b_Startup sets it and ONL_Shutdown deletes it, so no copy of
// the pointer may be used past a shutdown.
netkit::Facade* ONL_gpo_Facade = nullptr;
OBJ* ONL_gpo_NetworkManager = nullptr;
char ONL_gaz_PlayerName[ONL_kPlayerNameSize + 1] = {};
// While this is 1, ONL_ShutdownIfActive does nothing. Publishing the session properties sets it
// back to 1.
u32 ONL_gb_KeepSessionOnReinit = 1;
void (*ONL_gpfn_Report)(const char* text) = nullptr;

namespace {

// The current world, without ownership; gpo_WorldHolder is the owner. Atomic because kit callbacks
// read it as well as the frame.
std::atomic<NetZWorld*> gpo_World{nullptr};
// The world objects made for this facade (the local one or the duplica the
// session brought); freed once the kit is down.
std::unique_ptr<NetZWorld> gpo_WorldHolder;
std::unique_ptr<NetCamera> gpo_Camera;

// Written on the kit thread, read and cleared by ONL_OneFrame.
std::mutex g_StationLock;
// A slot of 0 is free. Stations are added in the first free slot, and the whole array is cleared
// when the frame takes it.
u32 gau32_LeftStations[ONL_kMaxLeftStations] = {};
u32 gb_MasterChanged = 0;
// Gates MyOperationCallback alone. KitOperation stays installed in the kit and keeps doing its
// other work when this is false.
std::atomic<bool> gb_CallbackRegistered{false};
// Whether the station was in a session at the last frame (main thread): a
// session that ends under it (the host left) is then reported.
bool gb_WasInSession = false;

// ONL_b_Startup copies these settings, so a change made through ONL_KitSettings takes effect at
// the next start and survives a shutdown.
netkit::Settings& BaseSettings() {
  static netkit::Settings settings;
  return settings;
}

// Uses the main arena when there is one, else the heap. KitFree makes the same choice at the time
// of the release, so the arena must not come or go while the kit holds blocks.
void* KitAlloc(std::size_t size, void*) {
  return MEM_gpo_Main != nullptr ? MEM_gpo_Main->p_Alloc(static_cast<u32>(size)) : ::operator new(size);
}
void KitFree(void* block, void*) {
  if (MEM_gpo_Main != nullptr) MEM_gpo_Main->Free(block);
  else ::operator delete(block);
}

// Splits at commas, spaces and semicolons and drops empty pieces: "one, two;three" gives three
// entries. The loop also visits the final zero, which is what stores the last piece. `text` must
// not be null.
std::vector<std::string> SplitAddresses(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; ; ++p) {
    if (*p == 0 || *p == ',' || *p == ' ' || *p == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// Calls script modifiers of type 0 and skips the rest. The record is built anew for each call, so
// what one callback writes in it cannot reach the next.
void RaiseOn(MDF* modifier, u32 code, u32 word0) {
  if (modifier == nullptr || modifier->u16_GetType() != 0) return;
  ViD_tt_Stock_ stock;
  std::memset(&stock, 0, sizeof stock);
  stock.au32_Words[0] = word0;
  modifier->CallCallback(code, &stock);
}

// The kit's add-to-store of the session world on a joining station makes
// its local object (the kit's class factory), whether or not the program's
// operation callback is registered.
void KitOperation(const netkit::Operation& op) {
  if (op.phase == netkit::kOpEnds && op.type == netkit::kOpAddToStore && Quazal::_DOC_NetZWorld::su32_ClassId != 0 &&
      op.object == NetZWorld::WellKnownHandle() && ONL_gpo_Facade != nullptr && !ONL_gpo_Facade->b_IsMaster(op.object)) {
    // The holder is tested first so that a repeated operation does not replace a world already in
    // use.
    if (gpo_WorldHolder == nullptr) gpo_WorldHolder = std::make_unique<NetZWorld>(ONL_gpo_Facade, op.object);
  }
  // Called for both phases of an operation, unlike MyOperationCallback below, which sees completed
  // ones.
  ONL_ReplicatedOperation(op);
  if (op.phase != netkit::kOpEnds) return;
  if (gb_CallbackRegistered.load()) MyOperationCallback(op);
}

// ZEM_ONLINE_LOG=1: the layer's reports and the network events it raises
// go to standard output as "zem: online: ..." lines (the two-station
// harness reads them).
void PrintReport(const char* text) {
  std::printf("zem: online: %s\n", text);
  std::fflush(stdout);
}

// `format` must contain exactly one %s, which receives the kit's last error. Call it before
// ONL_Shutdown, which deletes the facade the error is read from.
void ReportError(const char* format) {
  char text[256];
  std::snprintf(text, sizeof text, "%s",
                ONL_gpo_Facade != nullptr ? netkit::ErrorText(ONL_gpo_Facade->LastError()).c_str() : "no kit");
  ONL_Report(format, text);
}

}  // namespace

// Does nothing without a report function. Text beyond 511 characters is cut.
void ONL_Report(const char* format, ...) {
  if (ONL_gpfn_Report == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ONL_gpfn_Report(text);
}

NetZWorld* ONL_po_GetWorld() { return gpo_World.load(); }
void ONL_SetWorld(NetZWorld* world) { gpo_World.store(world); }
NetCamera* ONL_po_GetCamera() { return gpo_Camera.get(); }

// Copies the list without clearing it, so `out` needs room for ONL_kMaxLeftStations entries. The
// notes last until ONL_FrameSteps takes them, and both are then cleared.
void ONL_GetLeftStations(u32* out) {
  std::lock_guard<std::mutex> lock(g_StationLock);
  std::memcpy(out, gau32_LeftStations, sizeof gau32_LeftStations);
}
u32 ONL_b_MasterChanged() {
  std::lock_guard<std::mutex> lock(g_StationLock);
  return gb_MasterChanged;
}

netkit::Settings& ONL_KitSettings() { return BaseSettings(); }

// `out16` must have room for ONL_kComputerNameSize bytes. A longer host name is cut and still ends
// in a zero.
void ONL_GetComputerName(char* out16) {
  char name[256] = {};
  // The last byte of the zeroed buffer is kept out of the call, because gethostname need not
  // terminate a name it cuts.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) {
    std::snprintf(out16, ONL_kComputerNameSize, "no_name");
    return;
  }
  const std::size_t n = strnlen(name, ONL_kComputerNameSize - 1);
  std::memcpy(out16, name, n);
  out16[n] = 0;
}

u32 ONL_u32_EngineVersion() {
  return ViD_gpo_Engine != nullptr ? static_cast<u32>(ViD_gpo_Engine->mst_Version.i32_Major) : 0;
}
u32 ONL_u32_CurrentWorldListKey() { return ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mh_CurrentListKey : 0; }

u32 ONL_b_InSession() { return ONL_gpo_Facade != nullptr && ONL_gpo_Facade->b_InSession() ? 1 : 0; }
// While mastership of the session is migrating the answer is 0, even if this station is already
// its master.
u32 ONL_b_IsSessionMaster() {
  return ONL_b_InSession() && ONL_gpo_Facade->b_IsMaster(netkit::kSessionHandle) &&
                 !ONL_gpo_Facade->b_IsMigrating(netkit::kSessionHandle)
             ? 1
             : 0;
}

void ONL_RaiseEvent(u32 code, u32 word0, bool withManager) { ONL_RaiseEvents(code, &word0, 1, withManager); }

// Goes through the modifiers of each world, then those of the network manager if asked. The counts
// are read again at each step, since a callback may change the lists.
void ONL_RaiseEvents(u32 code, const u32* words, u32 count, bool withManager) {
  for (u32 i = 0; i < count; ++i) ONL_Report("event 0x%X station 0x%x", code, words[i]);
  // Each script modifier receives the whole run before the next one does.
  auto raiseRun = [&](MDF* modifier) {
    for (u32 i = 0; i < count; ++i) RaiseOn(modifier, code, words[i]);
  };
  if (ViD_gpo_Engine != nullptr) {
    for (u32 w = 0; w < ViD_gpo_Engine->u32_GetWorldCount(); ++w) {
      WOR* world = ViD_gpo_Engine->po_GetWorld(w);
      if (world == nullptr) continue;
      for (u32 m = 0; m < world->u32_ModifierGetCount(); ++m) raiseRun(world->po_ModifierGetAt(m));
    }
  }
  if (withManager && ONL_gpo_NetworkManager != nullptr)
    for (u32 m = 0; m < ONL_gpo_NetworkManager->u32_ModifierGetCount(); ++m)
      raiseRun(ONL_gpo_NetworkManager->po_ModifierGetAt(m));
}

// Tells the network manager's script modifiers about one object. It builds its own record because
// RaiseOn passes a number, while this event passes an object pointer.
void ONL_DispatchNetworkEvent(OBJ* object) {
  if (ONL_gpo_NetworkManager == nullptr) return;
  for (u32 m = 0; m < ONL_gpo_NetworkManager->u32_ModifierGetCount(); ++m) {
    MDF* modifier = ONL_gpo_NetworkManager->po_ModifierGetAt(m);
    if (modifier == nullptr || modifier->u16_GetType() != 0) continue;
    ViD_tt_Stock_ stock;
    std::memset(&stock, 0, sizeof stock);
    stock.apo_Objects[0] = object;
    modifier->CallCallback(ONL_kEventObjectAppeared, &stock);
  }
}

// ---- Start-up and shutdown ----

u32 ONL_b_Startup() {
  // Starting twice is a restart: the running session is left first.
  if (ONL_gpo_Facade != nullptr) ONL_Shutdown();
  const char* log = std::getenv("ZEM_ONLINE_LOG");
  // A report function that is already set takes precedence over the environment variable.
  if (ONL_gpfn_Report == nullptr && log != nullptr && std::strcmp(log, "1") == 0) ONL_gpfn_Report = &PrintReport;
  {
    std::lock_guard<std::mutex> lock(g_StationLock);
    std::memset(gau32_LeftStations, 0, sizeof gau32_LeftStations);
    gb_MasterChanged = 0;
  }
  const ONL_tt_Settings& c = ONL_gst_Settings;
  // A copy, so that the values filled in below do not alter the base settings.
  netkit::Settings s = BaseSettings();
  s.title = "ZeM";
  s.allocator.alloc = &KitAlloc;
  s.allocator.release = &KitFree;
  s.topology = c.u32_Topology;
  s.sessionPort = static_cast<u16>(c.u32_SessionPort);
  s.listenAddress = c.az_ListenAddress;
  s.discoveryAddresses = SplitAddresses(c.az_DiscoveryAddresses);
  s.keepAliveTimeoutMs = c.u32_KeepAliveTimeout;
  s.connectionTimeoutMs = c.u32_ConnectionTimeout;
  s.engineVersion = ONL_u32_EngineVersion();
  // A zlib compression engine is always installed (ONL_Compression is read
  // and has no effect).
  s.compression = true;
  s.bundlingFlushMs = c.u32_BundlingTime;
  s.declarationSets = ONL_DeclarationSets();
  // The line is passed as an argument, not as the format, so percent signs in the kit's text are
  // printed as they are.
  s.log = [](const std::string& line) { ONL_Report("%s", line.c_str()); };
  auto facade = std::make_unique<netkit::Facade>(std::move(s));
  // Made global before the check below, so that ONL_Shutdown can find and delete a facade that
  // failed to initialize.
  ONL_gpo_Facade = facade.release();
  if (!ONL_gpo_Facade->b_IsInitialized()) {
    ONL_Shutdown();
    return 0;
  }
  ONL_TakeClassIds(*ONL_gpo_Facade);
  ONL_InstallReplicatedOBJ();
  REP_HandSettingsToKit();
  char name[ONL_kComputerNameSize];
  ONL_GetComputerName(name);
  ONL_gpo_Facade->SetStationName(name);
  // Events left from an earlier session must not reach the new one.
  ONL_go_EventQueue.Clear();
  ONL_go_EventQueue.mu32_MaxWaitingMessages = c.u32_MaxWaitingMessages;
  ONL_gpo_NetworkManager = nullptr;
  ONL_gpo_Facade->SetOperationCallback(&KitOperation);
  netkit::Facade* facadeRef = ONL_gpo_Facade;
  ONL_gpo_Facade->SetRelevance([facadeRef](netkit::Handle object, netkit::Handle station, bool aged) {
    return ONL_go_NetSector.b_RelevanceToStation(facadeRef, object, station, aged);
  });
  // A setting of 0 leaves the kit's own delay in place.
  if (c.u32_GlobalExtrapolationDelay != 0)
    ONL_gpo_Facade->SetExtrapolationDelay(static_cast<i32>(c.u32_GlobalExtrapolationDelay));
  return 1;
}

// The order matters: objects are deleted while the kit still runs, their destroy events are
// processed, the rest of the queue is dropped, and then the kit is ended. Without a facade it
// still resets the samplers and the world, so it may be called at any time, also twice.
void ONL_Shutdown() {
  // Stops departures and master changes caused by this teardown from being noted as news for the
  // scripts.
  ONL_UnregisterOperationCallback();
  ONL_gpo_NetworkManager = nullptr;
  gb_WasInSession = false;
  if (ONL_gpo_Facade != nullptr) {
    const bool inSession = ONL_gpo_Facade->b_InSession();
    if (ONL_gu32_ReplicatedOBJClassId != 0)
      for (netkit::Handle h : ONL_gpo_Facade->Select(ONL_gu32_ReplicatedOBJClassId, netkit::Selection::Masters))
        ONL_gpo_Facade->b_DeleteObject(h);
    // Applied now because the Clear below deletes whatever is still queued.
    ONL_go_EventQueue.Process(ONL_kEventDestroy);
    // What still waits (creations of objects never loaded, messages naming
    // them) ends with the session.
    if (const u32 left = ONL_go_EventQueue.Clear(); left != 0)
      ONL_Report("[ONL]session ended: %u waiting network events deleted unapplied", left);
    ONL_go_EventQueue.mu32_Flush = 1;
    netkit::RMCContext context;
    ONL_gpo_Facade->Terminate(&context);
    // Bounded: the kit completes within its grace time; past 5 s the
    // facade is deleted anyway (its destructor closes the transport).
    if (!context.b_Wait(5000)) ONL_Report("[ONL]kit termination did not complete in 5 s");
    else if (inSession) ONL_Report("session left");
    // Lowered again after the wait; the queue object outlives the session and is used by the next
    // one.
    ONL_go_EventQueue.mu32_Flush = 0;
    ONL_gpo_Facade->ResetBandwidth();
  }
  ONL_go_ReliableCallBytes.Reset();
  ONL_go_UnreliableCallBytes.Reset();
  // The kit goes before the world and camera objects it may still refer to. The world pointer is
  // cleared before its holder frees the object, so ONL_po_GetWorld does not return a dead one.
  delete ONL_gpo_Facade;
  ONL_gpo_Facade = nullptr;
  ONL_SetWorld(nullptr);
  ONL_ForgetReplicatedOBJs();
  gpo_WorldHolder.reset();
  gpo_Camera.reset();
}

// Needs both a world and ONL_gb_KeepSessionOnReinit set to 0.
void ONL_ShutdownIfActive() {
  if (ONL_po_GetWorld() != nullptr && ONL_gb_KeepSessionOnReinit == 0) ONL_Shutdown();
}

namespace {
void LeaveSessionOnExit() {
  if (ONL_b_IsSessionActive()) ONL_Shutdown();
}
}  // namespace

// Call it once at program start: it ties the layer to the engine. The end of a world teardown
// shuts the layer down in any case, a process exit only when a session is active.
void ONL_InstallHooks() {
  ViD_go_WorldTeardownEndHooks.b_Add(&ONL_Shutdown);
  ViD_go_ProcessExitHooks.b_Add(&LeaveSessionOnExit);
  REP_InstallActionHook();
}

// ---- Sessions ----

void ONL_SetStationName() {
  // Without a player name the computer name is stored as one, so later calls keep using it. A
  // player called Ann appears as "[user:Ann]".
  if (ONL_gaz_PlayerName[0] == 0) {
    char name[ONL_kComputerNameSize];
    ONL_GetComputerName(name);
    std::snprintf(ONL_gaz_PlayerName, sizeof ONL_gaz_PlayerName, "%s", name);
  }
  if (ONL_gpo_Facade != nullptr) ONL_gpo_Facade->SetStationName(std::string("[user:") + ONL_gaz_PlayerName + "]");
}

// Needs a running facade, and the world key must already be set. Version and key are committed
// first and joining is enabled in a second commit, so a station that sees the session open also
// finds its key.
void ONL_PublishSessionProperties() {
  netkit::Facade* f = ONL_gpo_Facade;
  NetZWorld* world = ONL_po_GetWorld();
  char key[16];
  // The key is written as a signed number: 0xFF000001 becomes "-16777215". The longest text,
  // "-2147483648", fits the 16 bytes.
  std::snprintf(key, sizeof key, "%d", static_cast<i32>(world != nullptr ? world->u32_GetWorldKey() : 0));
  f->b_SetSessionVersion(ONL_u32_EngineVersion());
  f->b_SetSessionProperty("WorldKey", key);
  f->b_CommitSession();
  f->b_SetSessionProperty("JoinSession", "Enable");
  f->b_CommitSession();
  ONL_gb_KeepSessionOnReinit = 1;
}

void ONL_RegisterCallbacks() {
  if (ONL_gpo_Facade == nullptr) return;
  gb_CallbackRegistered.store(true);
  ONL_gpo_Facade->SetJoinApproval(&ONL_ApproveJoinRequest);
}

void ONL_UnregisterOperationCallback() { gb_CallbackRegistered.store(false); }

namespace {

// A failed creation leaves gpo_Camera empty. Both callers go on without a camera, and
// ONL_FrameSteps tests for it.
bool b_MakeCamera() {
  NetCamera* camera = NetCamera::po_Create(ONL_gpo_Facade);
  gpo_Camera.reset(camera);
  return camera != nullptr;
}

}  // namespace

// A null name means the computer name. When the session itself cannot be made the kit stays up for
// another try; when its world cannot be made everything is shut down, since the session would be
// unusable.
u32 ONL_b_CreateSession(const char* name) {
  if (ONL_gpo_Facade == nullptr && !ONL_b_Startup()) return 0;
  char computer[ONL_kComputerNameSize];
  ONL_GetComputerName(computer);
  const std::string sessionName = name != nullptr ? name : computer;
  const bool single = ViD_gt_CommandLine.b_NoNetThreads != 0;
  // With b_NoNetThreads set the kit is scheduled by hand, here and again once the session is set
  // up.
  if (single) ONL_gpo_Facade->Schedule();
  ONL_SetStationName();
  // The kit makes objects only inside a session: the session first, then
  // its world.
  if (!ONL_gpo_Facade->b_CreateSession(sessionName, true)) {
    ReportError("[ONL]ERR6001: A new NET-Z session can't be created: %s\n");
    return 0;
  }
  NetZWorld* world = NetZWorld::po_Create(ONL_gpo_Facade);
  if (world == nullptr) {
    // Reported before the shutdown, while the facade still holds the error.
    ReportError("[ONL]ERR6005: Can't create net-z world: %s\n");
    ONL_Shutdown();
    return 0;
  }
  gpo_WorldHolder.reset(world);
  // The key is set before the world is published and before the session properties are written,
  // because both take it from here.
  world->SetWorldKey(ONL_u32_CurrentWorldListKey());
  ONL_gpo_Facade->b_Publish(world->Handle());
  ONL_PublishSessionProperties();
  ONL_RegisterCallbacks();
  b_MakeCamera();
  if (single) ONL_gpo_Facade->Schedule();
  ONL_Report("session \"%s\" created, world key 0x%x, version %u", sessionName.c_str(), world->u32_GetWorldKey(),
             ONL_u32_EngineVersion());
  return 1;
}

// The world is not made here: it arrives from the host as a duplica, for which KitOperation
// creates the local object. A failed join leaves the kit running, so another session can be tried.
u32 ONL_b_JoinSession(const netkit::SessionDescription& description) {
  if (ONL_gpo_Facade == nullptr && !ONL_b_Startup()) return 0;
  const bool single = ViD_gt_CommandLine.b_NoNetThreads != 0;
  if (single) ONL_gpo_Facade->Schedule();
  ONL_SetStationName();
  if (!ONL_gpo_Facade->b_JoinSession(description)) {
    ReportError("[ONL]ERR6002: Can't join the Net-Z session: %s\n");
    return 0;
  }
  if (single) ONL_gpo_Facade->Schedule();
  // May still be null when the duplica has not come; the start key is then left alone and no ready
  // call is sent.
  NetZWorld* world = ONL_po_GetWorld();
  if (world != nullptr) {
    // The joiner loads the host's world list (a key of the local bigfile).
    ViD_gt_CommandLine.u32_StartKey = world->u32_GetWorldKey();
    ViD_gt_CommandLine.b_StartKeyIsGroup = 0;
  }
  ONL_RegisterCallbacks();
  if (world != nullptr) world->b_SendReady();
  b_MakeCamera();
  ONL_Report("session \"%s\" joined as 0x%x, world key 0x%x", description.name.c_str(),
             ONL_gpo_Facade->LocalStation(), world != nullptr ? world->u32_GetWorldKey() : 0);
  return 1;
}

// Does not start the kit: without one the list comes back empty and the result is 0. JoinFirst
// starts it beforehand.
u32 ONL_u32_Discover(std::vector<netkit::SessionDescription>* out) {
  out->clear();
  if (ONL_gpo_Facade == nullptr) return 0;
  return ONL_gpo_Facade->u32_DiscoverSessions(1000, out);
}

namespace {

// Takes the first match in discovery order. If joining it fails, the result is 0 and later matches
// are not tried.
u32 JoinFirst(const std::function<bool(const netkit::SessionDescription&)>& match) {
  if (ONL_gpo_Facade == nullptr && !ONL_b_Startup()) return 0;
  std::vector<netkit::SessionDescription> found;
  ONL_u32_Discover(&found);
  for (const netkit::SessionDescription& d : found)
    if (match(d)) return ONL_b_JoinSession(d);
  return 0;
}

}  // namespace

// The id is compared as unsigned, so -1 looks for 0xFFFFFFFF.
u32 ONL_b_JoinSessionById(i32 id) {
  return JoinFirst([id](const netkit::SessionDescription& d) { return d.sessionId == static_cast<u32>(id); });
}

// Upper and lower case are treated alike. `name` is used only during the call, so the caller keeps
// ownership.
u32 ONL_b_JoinSessionByName(const char* name) {
  if (name == nullptr) return 0;
  return JoinFirst([name](const netkit::SessionDescription& d) { return strcasecmp(d.name.c_str(), name) == 0; });
}

// ---- Kit callbacks ----

void MyOperationCallback(const netkit::Operation& op) {
  if (op.phase != netkit::kOpEnds || ONL_gpo_Facade == nullptr) return;
  if (op.type == netkit::kOpRemoveFromStore && netkit::ClassIdOf(op.object) == netkit::kStationClass) {
    // This runs on the kit thread, so it just makes a note; scripts are called later from the
    // frame.
    std::lock_guard<std::mutex> lock(g_StationLock);
    // Takes the first free slot. If none is free, this departure is not recorded.
    for (u32& slot : gau32_LeftStations)
      if (slot == 0) {
        slot = op.object;
        break;
      }
  } else if (op.type == netkit::kOpChangeMasterStation && op.object == netkit::kSessionHandle) {
    const netkit::Handle local = ONL_gpo_Facade->LocalStation();
    // A change between two other stations is ignored; it matters only when this one gains or loses
    // the session.
    if (op.oldMaster == local || op.newMaster == local) {
      std::lock_guard<std::mutex> lock(g_StationLock);
      gb_MasterChanged = 1;
    }
  }
}

// Answers a station that asks to join. Joining must be allowed by the world, and there must be
// room: with a limit of 4, three counted stations accept the request and four refuse it. A
// requester recorded as leaving is accepted even when the session is full.
netkit::JoinAnswer ONL_ApproveJoinRequest(const netkit::JoinRequest& request) {
  netkit::JoinAnswer answer;
  answer.code = netkit::kJoinRefused;
  NetZWorld* world = ONL_po_GetWorld();
  if (world == nullptr || ONL_gpo_Facade == nullptr) return answer;  // undecided: accepted
  const Quazal::NetZWorldData data = world->GetData();
  if (!data.m_bJoinSessionAllowed) {
    answer.decision = netkit::kJoinRefuse;
    return answer;
  }
  u32 players = 0;
  // Stations on their way out do not take up a place.
  for (netkit::Handle st : ONL_gpo_Facade->Select(netkit::kStationClass, netkit::Selection::All))
    if (ONL_gpo_Facade->i32_StationState(st) != static_cast<i32>(netkit::kStationLeaving)) ++players;
  // The requester's state is the host's own record of it.
  if (players < data.m_ulPlayersNumberAllowed || request.state == netkit::kStationLeaving)
    answer.decision = netkit::kJoinAccept;
  else
    answer.decision = netkit::kJoinRefuse;
  return answer;
}

// ---- The frame ----

void ONL_FrameSteps() {
  netkit::Facade* f = ONL_gpo_Facade;
  if (f == nullptr) return;
  NetZWorld* world = ONL_po_GetWorld();
  if (world != nullptr && world->b_IsReachable()) world->OneFrame();
  if (NetCamera* camera = ONL_po_GetCamera()) camera->OneFrame();
  u32 left[ONL_kMaxLeftStations];
  u32 changed;
  {
    std::lock_guard<std::mutex> lock(g_StationLock);
    // Copied and cleared under one lock, so a departure noted meanwhile waits for the next frame
    // instead of being lost. The scripts run after the lock is released and cannot hold up the kit
    // thread.
    std::memcpy(left, gau32_LeftStations, sizeof left);
    std::memset(gau32_LeftStations, 0, sizeof gau32_LeftStations);
    changed = gb_MasterChanged;
    gb_MasterChanged = 0;
  }
  bool anyLeft = false;
  for (u32 s : left) anyLeft = anyLeft || s != 0;
  const bool inSession = f->b_InSession();
  // Only a station that has just become master passes: it publishes the version and key again
  // under its own authority. One that lost the session fails the master test.
  if (changed != 0 && inSession && f->b_IsMaster(netkit::kSessionHandle)) {
    char key[16];
    std::snprintf(key, sizeof key, "%d", static_cast<i32>(world != nullptr ? world->u32_GetWorldKey() : 0));
    f->b_SetSessionVersion(ONL_u32_EngineVersion());
    f->b_SetSessionProperty("WorldKey", key);
    f->b_CommitSession();
    // Joining is opened again only if the world allows it, so a session closed by its former host
    // stays closed.
    if (world != nullptr && world->b_GetJoinAllowed()) {
      f->b_SetSessionProperty("JoinSession", "Enable");
      f->b_CommitSession();
    }
  }
  if (anyLeft) {
    u32 departed[ONL_kMaxLeftStations];
    u32 n = 0;
    for (u32 s : left)
      if (s != 0) departed[n++] = s;
    // A departure takes precedence: when a station leaves and the master changes in the same
    // frame, the scripts get the station event and not the master event.
    ONL_RaiseEvents(ONL_kEventStationLeft, departed, n, true);
  } else if (changed != 0) {
    ONL_RaiseEvent(ONL_kEventMasterChanged, 0, true);
  }
  ONL_go_EventQueue.ReportDrops();
  // The session ended without this station leaving it (the host left or
  // was lost): said once, as a station that leaves says it (ONL_Shutdown).
  if (gb_WasInSession && !inSession) ONL_Report("session left");
  gb_WasInSession = inSession;
  // Without a session the queue is left as it is, and the steps below are skipped.
  if (!inSession) return;
  // Creations come first, so that messages processed later in this frame find their objects.
  ONL_go_EventQueue.Process(ONL_kEventInitDo);
  if (f->b_IsMaster(netkit::kSessionHandle) && ONL_gu32_ReplicatedOBJClassId != 0) {
    const ONL_tt_ReplicaHooks& hooks = ONL_gst_ReplicaHooks;
    // The session master judges the objects that other stations own and decides whether each
    // should exist locally.
    for (netkit::Handle h : f->Select(ONL_gu32_ReplicatedOBJClassId, netkit::Selection::Duplicas)) {
      ONL_tt_ReplicaRelevance p;
      if (hooks.pfn_GetRelevance == nullptr || hooks.pfn_GetRelevance(h, &p) == 0) continue;
      const bool relevant = ONL_go_NetSector.b_MasterRelevance(f, h);
      // A relevant object without a local copy is created only from an init state above 1. Its
      // variables are refreshed before the creation is applied.
      if (relevant && p.b_HasLocalObject == 0 && p.u32_InitDoState > 1) {
        if ((ONL_gu32_TraceFlags & 0x40) != 0) ONL_Report("0x%x must appear", h);
        if (hooks.pfn_ForceVarsRefresh != nullptr) hooks.pfn_ForceVarsRefresh(h);
        if (hooks.pfn_ApplyInitDo != nullptr) hooks.pfn_ApplyInitDo(h);
      } else if (!relevant && p.b_HasLocalObject != 0) {
        if ((ONL_gu32_TraceFlags & 0x40) != 0) ONL_Report("0x%x must disappear", h);
        // Queued rather than done at once: the last step of this frame destroys it, after the
        // waiting messages have been processed. The queue takes over the new event.
        ONL_go_EventQueue.Push(new ONLEvents_Destroy(h, 1));
      }
    }
  }
  ONL_go_EventQueue.Process(ONL_kEventAllButInitDoAndDestroy);
  // Destroys run last, so messages that arrived for an object in the same frame are processed
  // while it still exists.
  ONL_go_EventQueue.Process(ONL_kEventDestroy);
}
