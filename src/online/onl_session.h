// The networked-session layer: one session per process over the networking
// kit (platform/netkit). The kit comes up lazily (create, join, session
// lists); ONL_OneFrame is the per-frame network update; the session world
// (NetZWorld), the local camera (NetCamera) and the event queue are built
// on it. Everything here runs on the main thread, except the operation
// callback and the join approval, which the kit calls on its thread.
#pragma once

#include <vector>

#include "online/onl_events.h"
#include "platform/sys/types.h"

// Networking and replication settings, from the configuration keys ONL_*
// and REP_*; the values below stand until the configuration names them.
struct ONL_tt_Settings {
  u32 b_ModemEmulation = 0;
  u32 u32_Maxbps = 0xFFFFFFFFu;  // -1: no limit
  u32 u32_Ping = 0;
  u32 u32_Jitter = 0;
  f32 f32_PacketDrop = 0.0f;  // ratio 0 to 1
  u32 u32_ConnectionTimeout = 30000;
  u32 u32_KeepAliveTimeout = 5000;
  u32 u32_Topology = 0;
  u32 u32_Compression = 0;
  u32 u32_BundlingTime = 50;
  // Messages kept waiting per sending station (at least 1).
  u32 u32_MaxWaitingMessages = ONL_kDefaultMaxWaitingMessages;
  u32 u32_GlobalExtrapolationDelay = 0;
  u32 u32_MinimumPosUpdateDelay = 150;
  u32 u32_MinimumRotUpdateDelay = 150;
  f32 f32_ConstPosTolerance = 0.001f;
  f32 f32_LinearPosTolerance = 0.0f;
  f32 f32_QuadraticPosTolerance = 0.0f;
  f32 f32_MaxPosTolerance = -1.0f;
  f32 f32_ConstRotTolerance = 0.01f;
  f32 f32_LinearRotTolerance = 0.0f;
  f32 f32_QuadraticRotTolerance = 0.0f;
  f32 f32_MaxRotTolerance = -1.0f;
  u32 u32_PosConvergence = 1;
  f32 f32_PosConvergenceAngleThreshold = -1.0f;
  u32 u32_PosMinConvergenceDelay = 250;
  u32 u32_PosMaxConvergenceDelay = 1000;
  f32 f32_PosTrackingAngleThreshold = 4.0f;
  u32 u32_RotConvergence = 1;
  f32 f32_RotConvergenceAngleThreshold = -1.0f;
  u32 u32_RotMinConvergenceDelay = 250;
  u32 u32_RotMaxConvergenceDelay = 1000;
  f32 f32_RotTrackingAngleThreshold = 4.0f;
  // Where sessions listen and discovery probes (loopback unless configured).
  u32 u32_SessionPort = 9876;
  char az_ListenAddress[32] = "127.0.0.1";
  // "a.b.c.d[:port]" entries separated by commas or spaces; empty: the
  // listen address at the session port.
  char az_DiscoveryAddresses[256] = "";
  // The modem-emulation values changed since start-up (stored only).
  u32 b_ModemChanged = 0;
};

extern ONL_tt_Settings ONL_gst_Settings;

namespace netkit {
class Facade;
struct SessionDescription;
struct JoinRequest;
struct JoinAnswer;
struct Operation;
struct DeclarationSet;
struct Settings;
}  // namespace netkit
class NetZWorld;
class NetCamera;
class OBJ;

inline constexpr u32 ONL_kMaxLeftStations = 32;
inline constexpr u32 ONL_kPlayerNameSize = 64;
inline constexpr u32 ONL_kComputerNameSize = 16;

// Network events raised on script modifiers.
inline constexpr u32 ONL_kEventStationReady = 0x7D0FFFE;
inline constexpr u32 ONL_kEventStationLeft = 0x7D1FFFE;
inline constexpr u32 ONL_kEventObjectAppeared = 0x7D2FFFE;
inline constexpr u32 ONL_kEventMasterChanged = 0x7D3FFFE;

extern netkit::Facade* ONL_gpo_Facade;
extern OBJ* ONL_gpo_NetworkManager;
extern char ONL_gaz_PlayerName[ONL_kPlayerNameSize + 1];
extern u32 ONL_gb_KeepSessionOnReinit;
NetZWorld* ONL_po_GetWorld();
void ONL_SetWorld(NetZWorld* world);
NetCamera* ONL_po_GetCamera();

// The slots of stations that left since the last frame (0 = free) and the
// master-changed flag, written on the kit thread; read through these.
void ONL_GetLeftStations(u32* out);
u32 ONL_b_MasterChanged();

// Registers the online script functions (defined by the online natives
// library, online/natives, which the engine links).
void ONL_RegisterScript();
// 1 while the kit is up (ONL_OneFrame has work).
u32 ONL_b_IsSessionActive();
// 1 while the local station is in a session.
u32 ONL_b_InSession();
u32 ONL_b_IsSessionMaster();
// Per-frame update of the networked session (ONL_FrameSteps does it).
void ONL_OneFrame();
void ONL_FrameSteps();
// Brings the kit up (ending any earlier one); 0 on failure.
u32 ONL_b_Startup();
// Leaves the session and takes the kit down.
void ONL_Shutdown();
// Installs the online layer's hooks: tearing the worlds down ends the
// session (after the scripts' reset). Called by start-up.
void ONL_InstallHooks();
// ONL_Shutdown when a session world exists and the session is not kept
// over a reinitialisation.
void ONL_ShutdownIfActive();
void ONL_SetStationName();
// name null: the computer name.
u32 ONL_b_CreateSession(const char* name);
u32 ONL_b_JoinSession(const netkit::SessionDescription& description);
u32 ONL_b_JoinSessionById(i32 id);
u32 ONL_b_JoinSessionByName(const char* name);
void ONL_PublishSessionProperties();
void ONL_RegisterCallbacks();
void ONL_UnregisterOperationCallback();
// The kit's callbacks (kit thread).
void MyOperationCallback(const netkit::Operation& operation);
netkit::JoinAnswer ONL_ApproveJoinRequest(const netkit::JoinRequest& request);
// Raises 0x7D2FFFE on the network manager's script modifiers.
void ONL_DispatchNetworkEvent(OBJ* object);
// Raises an event on the script modifiers of every loaded world, then
// (withManager) of the network-manager object.
void ONL_RaiseEvent(u32 code, u32 word0, bool withManager);
// The same event once per word, each script modifier receiving every word
// in order before the next modifier (A:w1, A:w2, B:w1, B:w2).
void ONL_RaiseEvents(u32 code, const u32* words, u32 count, bool withManager);

// The computer name cut to 15 characters ("no_name" when unreadable).
void ONL_GetComputerName(char* out16);
// Discovers the sessions on the probed addresses (at most 1000 ms).
u32 ONL_u32_Discover(std::vector<netkit::SessionDescription>* out);
// The engine's version number and current world list key.
u32 ONL_u32_EngineVersion();
u32 ONL_u32_CurrentWorldListKey();

// The program's declaration sets in registration order (the kit
// initialises them from the last).
std::vector<netkit::DeclarationSet> ONL_DeclarationSets();
// The kit settings the layer starts the kit with; a test may change them
// (an in-memory network, a port) before the first start.
netkit::Settings& ONL_KitSettings();
// Where the layer's reports go (discarded unless set).
extern void (*ONL_gpfn_Report)(const char* text);
void ONL_Report(const char* format, ...);
