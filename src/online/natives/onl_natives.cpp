/*
 * Gives scripts their online functions as one table of natives, which ONL_RegisterScript registers
 * together with the replication rows. Station queries reach the network through InSession, whose
 * null result outside a session turns into a neutral answer such as 0. Settings of the online
 * world go through MasterWorld, and the modem settings through Modem, which also marks them as
 * changed. List functions fill parallel arrays of names and ids. The names are arena blocks
 * remembered in Handed, so that a later fill or ONL_FreeListNames can free them.
 */
#include "online/natives/onl_natives.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/memory/memory_arena.h"
#include "online/onl_camera.h"
#include "online/natives/rep_natives.h"
#include "online/onl_session.h"
#include "online/onl_world.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "script/scr_nodes.h"

namespace {

// Name blocks this module handed out (only these are ever freed).
std::set<void*>& Handed() {
  static std::set<void*> blocks;
  return blocks;
}

// A negative number from a script counts as 0; cast directly, -1 would become 4294967295 and pass
// as a huge size.
u32 Clamp(i32 v, i32 cap) { return v < 0 ? 0u : static_cast<u32>(v < cap ? v : cap); }

// names[i] := a new arena block holding at most len characters of text.
void StoreName(u32* names, u32 i, const std::string& text, u32 len) {
  void* old = sys::FromU32<void>(names[i]);
  // The slot comes from a script and may hold anything, so the old block is freed only if it is
  // found in Handed. Erasing it in the same step means that an address standing in two slots is
  // not freed twice.
  if (old != nullptr && Handed().erase(old) != 0 && MEM_gpo_Main != nullptr) MEM_gpo_Main->Free(old);
  // Cleared before the allocation, so that a failure below leaves 0 and not the address of a freed
  // block.
  names[i] = 0;
  if (MEM_gpo_Main == nullptr) return;
  // One byte more for the terminator: with len 4, "Player" is stored as "Play" in a block of 5
  // bytes.
  auto* block = static_cast<char*>(MEM_gpo_Main->p_Alloc(len + 1));
  if (block == nullptr) return;
  const std::size_t n = text.size() < len ? text.size() : len;
  std::memcpy(block, text.data(), n);
  block[n] = 0;
  Handed().insert(block);
  names[i] = sys::ToU32(block);
}

// Callers must test the result even when a session is known to run, because the facade itself can
// be null.
netkit::Facade* InSession() { return ONL_b_InSession() != 0 ? ONL_gpo_Facade : nullptr; }

std::vector<netkit::Handle> Stations() {
  netkit::Facade* f = InSession();
  return f != nullptr ? f->Select(netkit::kStationClass, netkit::Selection::All) : std::vector<netkit::Handle>{};
}

// The discovered sessions that pass the filter (version, world key,
// joining enabled), at most max.
std::vector<netkit::SessionDescription> Joinable(u32 max) {
  std::vector<netkit::SessionDescription> out;
  // Listing sessions starts the online layer if need be. A failed start and a failed discovery
  // both give an empty list, which callers can't tell from no sessions found.
  if (!ONL_b_Startup()) return out;
  std::vector<netkit::SessionDescription> found;
  if (ONL_u32_Discover(&found) == 0) return out;
  char key[16];
  // The session carries its world key as text, so ours is printed the same way, as a signed
  // decimal: 0xFFFFFFFF is compared as "-1". The longest result, "-2147483648", needs 12 bytes
  // with its terminator.
  std::snprintf(key, sizeof key, "%d", static_cast<i32>(ONL_u32_CurrentWorldListKey()));
  for (const netkit::SessionDescription& d : found) {
    if (out.size() >= max) break;
    // A property can be absent, hence the pointers; a session without either of them is left out.
    const std::string* worldKey = d.p_Property("WorldKey");
    const std::string* join = d.p_Property("JoinSession");
    if (d.versionField == ONL_u32_EngineVersion() && worldKey != nullptr && *worldKey == key && join != nullptr &&
        *join == "Enable")
      out.push_back(d);
  }
  return out;
}

// Despite the name, mastership is not tested here, only that there is a facade and a reachable
// world. ONL_IsWorldMaster_C asks for mastership separately.
NetZWorld* MasterWorld() {
  NetZWorld* world = ONL_po_GetWorld();
  return world != nullptr && ONL_gpo_Facade != nullptr && world->b_IsReachable() ? world : nullptr;
}

// Setters write through this reference, so none of them can forget the change mark. It is raised
// even when the new value equals the old one.
ONL_tt_Settings& Modem() {
  ONL_gst_Settings.b_ModemChanged = 1;
  return ONL_gst_Settings;
}

}  // namespace

// Takes the player's name out of a station name: "x[user:Ann]" gives "Ann", and a name without the
// marker gives "none". If the closing bracket is missing, the rest of the text is used. The size
// must be at least 1, because size - 1 bounds the copy; with 4, "Annabel" becomes "Ann".
void ONL_PlayerNameOf(const char* stationName, char* out, u32 size) {
  const char* start = stationName != nullptr ? std::strstr(stationName, "[user:") : nullptr;
  if (start == nullptr) {
    std::snprintf(out, size, "none");
    return;
  }
  start += 6;
  const char* end = std::strchr(start, ']');
  const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
  const std::size_t k = n < size - 1 ? n : size - 1;
  std::memcpy(out, start, k);
  out[k] = 0;
}

// Script arrays still hold the old addresses after this and must not be read. Since the set is
// emptied, a later StoreName over such a slot does not free the block again.
void ONL_FreeListNames() {
  for (void* p : Handed())
    if (MEM_gpo_Main != nullptr) MEM_gpo_Main->Free(p);
  Handed().clear();
}

i32 ONL_IsSessionMaster_C() { return static_cast<i32>(ONL_b_IsSessionMaster()); }
i32 ONL_GetLocalStationId_C() {
  netkit::Facade* f = InSession();
  return f != nullptr ? static_cast<i32>(f->LocalStation()) : 0;
}
i32 ONL_GetSessionMasterStationId_C() {
  netkit::Facade* f = InSession();
  return f != nullptr ? static_cast<i32>(f->SessionMaster()) : 0;
}
i32 ONL_IsInSession_C() { return static_cast<i32>(ONL_b_InSession()); }
i32 ONL_IsWorldMaster_C() {
  NetZWorld* world = InSession() != nullptr ? MasterWorld() : nullptr;
  // A world whose mastership is being migrated answers 0, even on the machine that still counts as
  // its master. The facade can be used here without a test because MasterWorld has checked it.
  return world != nullptr && world->b_IsMaster() && !ONL_gpo_Facade->b_IsMigrating(world->Handle()) ? 1 : 0;
}

i32 ONL_SessionCreate_C(char* name) {
  const u32 done = ONL_b_CreateSession(name);
  // Cleared after the attempt whether or not it succeeded; the join by id does the same.
  ONL_gb_KeepSessionOnReinit = 0;
  return static_cast<i32>(done);
}
i32 ONL_SessionJoin_C(i32 id) {
  const u32 done = ONL_b_JoinSessionById(id);
  ONL_gb_KeepSessionOnReinit = 0;
  return static_cast<i32>(done);
}
i32 ONL_SessionNameJoin_C(char* name) { return static_cast<i32>(ONL_b_JoinSessionByName(name)); }
void ONL_SessionQuit_C() { ONL_Shutdown(); }

// Entry i of both arrays describes the same session, and the id is the one to give to
// ONL_SessionJoin_C. Either array may be null to skip it. The arrays need room for max entries,
// and those past the returned count are not touched.
i32 ONL_SessionListFill_C(u32* names, i32* ids, i32 len, i32 max) {
  const u32 room = Clamp(max, ONL_kMaxListEntries);
  const u32 chars = Clamp(len, ONL_kMaxListName);
  const std::vector<netkit::SessionDescription> taken = Joinable(room);
  for (u32 i = 0; i < taken.size(); ++i) {
    if (names != nullptr) StoreName(names, i, taken[i].name, chars);
    if (ids != nullptr) ids[i] = static_cast<i32>(taken[i].sessionId);
  }
  return static_cast<i32>(taken.size());
}

// Runs a discovery of its own and has no cap, so the number can differ from what a fill returns.
i32 ONL_SessionList_C() { return static_cast<i32>(Joinable(0xFFFFFFFFu).size()); }

void ONL_JoinSessionDisable_C() {
  if (NetZWorld* world = MasterWorld()) world->SetJoinAllowed(false);
}
void ONL_JoinSessionEnable_C() {
  if (NetZWorld* world = MasterWorld()) world->SetJoinAllowed(true);
}
void ONL_MaxPlayersNumberAllowedSet_C(i32 count) {
  if (NetZWorld* world = MasterWorld()) world->SetMaxPlayers(static_cast<u32>(count));
}

void ONL_PlayerNameSet_C(char* name) {
  const char* text = name != nullptr ? name : "";
  // The bounded length keeps an overlong name from running past the buffer. The terminator can
  // land at index ONL_kPlayerNameSize, so the buffer must be one byte larger than that.
  const std::size_t n = strnlen(text, ONL_kPlayerNameSize);
  std::memcpy(ONL_gaz_PlayerName, text, n);
  ONL_gaz_PlayerName[n] = 0;
}

i32 ONL_StationListFill_C(u32* names, i32* ids, i32 len, i32 max) {
  netkit::Facade* f = InSession();
  if (f == nullptr) return 0;
  const u32 room = Clamp(max, ONL_kMaxListEntries);
  const u32 chars = Clamp(len, ONL_kMaxListName);
  u32 n = 0;
  for (netkit::Handle st : Stations()) {
    if (n >= room) break;
    // Stations that are leaving are passed over without using up a slot: with A, a leaving B and
    // C, the arrays hold A at 0 and C at 1, and the result is 2.
    if (f->i32_StationState(st) == static_cast<i32>(netkit::kStationLeaving)) continue;
    char player[ONL_kPlayerNameSize + 8];
    ONL_PlayerNameOf(f->StationName(st).c_str(), player, sizeof player);
    if (names != nullptr) StoreName(names, n, player, chars);
    if (ids != nullptr) ids[n] = static_cast<i32>(st);
    ++n;
  }
  return static_cast<i32>(n);
}

// Counts leaving stations too, so it can be larger than the number ONL_StationListFill_C returns.
i32 ONL_StationList_C() { return static_cast<i32>(Stations().size()); }

i32 ONL_SessionTimeGet_C() {
  netkit::Facade* f = InSession();
  // Only the low 32 bits reach the script. The value turns negative from 2147483648 on and starts
  // again at 0 after 4294967295.
  return f != nullptr ? static_cast<i32>(static_cast<u32>(f->i64_SessionTime())) : 0;
}

// The one-way lag is taken as half the round trip, so 80 gives 40. The local station has 0. The
// answer is 250 whenever the lag can't be known: for id 0, outside a session, for an unknown
// station or before a round trip is measured.
i32 ONL_LagGet_C(i32 station) {
  if (station == 0) return 250;
  netkit::Facade* f = InSession();
  if (f == nullptr) return 250;
  if (static_cast<u32>(station) == f->LocalStation()) return 0;
  if (f->i32_StationState(static_cast<u32>(station)) < 0) return 250;
  const i32 rtt = f->i32_RoundTrip(static_cast<u32>(station));
  return rtt < 0 ? 250 : rtt / 2;
}

i32 ONL_ConnectedStationsGet_C(i32* ids, i32 max) {
  const u32 room = Clamp(max, ONL_kMaxListEntries);
  if (ids == nullptr) return 0;
  // Filled before the session is tested, so a script finds -1 in unused slots even when offline.
  // With max 4 and two other stations the array holds their two ids, then -1 and -1, and the
  // result is 2.
  for (u32 i = 0; i < room; ++i) ids[i] = -1;
  netkit::Facade* f = InSession();
  if (f == nullptr) return 0;
  u32 n = 0;
  for (netkit::Handle st : Stations()) {
    if (n >= room) break;
    if (st == f->LocalStation()) continue;
    ids[n++] = static_cast<i32>(st);
  }
  return static_cast<i32>(n);
}

char* ONL_PlayerNameStationGet_C(i32 station) {
  // One buffer serves all calls, so the text must be used or copied before the next one. Outside a
  // session the result is null, whereas an id that matches no station gives "none".
  static char name[ONL_kPlayerNameSize + 8];
  netkit::Facade* f = InSession();
  if (f == nullptr) return nullptr;
  std::snprintf(name, sizeof name, "none");
  for (netkit::Handle st : Stations())
    if (st == static_cast<u32>(station)) ONL_PlayerNameOf(f->StationName(st).c_str(), name, sizeof name);
  return name;
}

void ONL_NetworkManagerSet_C(OBJ* object) { ONL_gpo_NetworkManager = object; }
i32 ONL_IsOnline_C() { return 1; }

char* ONL_GetConsoleName_C() {
  static char name[ONL_kComputerNameSize] = "DeDav";
  char got[ONL_kComputerNameSize];
  ONL_GetComputerName(got);
  // When no computer name is available the buffer keeps its text, which is the last good name or,
  // before any, the initial one.
  if (std::strcmp(got, "no_name") != 0) std::memcpy(name, got, sizeof name);
  return name;
}

i32 ONL_HasError_C() { return 0; }
// Also answers for the error type, which has a row of its own in the table under id 5029.
i32 ONL_GetLastError_C() { return 0; }

// Without a camera the sector calls do nothing and report nothing, and ONL_IsSectorActive_C
// answers 0.
void ONL_SectorAdd_C(i32 n) {
  if (NetCamera* c = ONL_po_GetCamera()) c->AddSector(n);
}
void ONL_SectorDel_C(i32 n) {
  if (NetCamera* c = ONL_po_GetCamera()) c->RemoveSector(n);
}
void ONL_SectorClear_C() {
  if (NetCamera* c = ONL_po_GetCamera()) c->ClearSectors();
}
i32 ONL_IsSectorActive_C(i32 n) {
  NetCamera* c = ONL_po_GetCamera();
  return c != nullptr && c->b_SectorActive(n) ? 1 : 0;
}

void ONL_ModemEnable_C(i32 on) { Modem().b_ModemEmulation = on != 0 ? 1 : 0; }
void ONL_ModemMaxBps_C(i32 bps) { Modem().u32_Maxbps = static_cast<u32>(bps); }
void ONL_ModemPing_C(i32 ms) { Modem().u32_Ping = static_cast<u32>(ms); }
void ONL_ModemJitter_C(i32 ms) { Modem().u32_Jitter = static_cast<u32>(ms); }
void ONL_ModemPacketDrop_C(i32 percent) {
  // The script gives a percentage and the setting holds a fraction: 25 is stored as 0.25.
  Modem().f32_PacketDrop = static_cast<f32>(static_cast<u32>(percent)) / 100.0f;
}

// ---- Rows ----

namespace {

// clang-format off
const SCR_tt_NodeRow kOnlineRows[] = {
    //         id    owner   receiver  native                               result  arguments
    SCR_NATIVE(5000, GLOBAL, None,     ONL_IsSessionMaster_C,               I32),
    SCR_NATIVE(5001, GLOBAL, None,     ONL_GetLocalStationId_C,             I32),
    SCR_NATIVE(5002, GLOBAL, None,     ONL_GetSessionMasterStationId_C,     I32),
    SCR_NATIVE(5003, GLOBAL, None,     ONL_IsInSession_C,                   I32),
    SCR_NATIVE(5004, GLOBAL, None,     ONL_IsWorldMaster_C,                 I32),
    SCR_NATIVE(5005, GLOBAL, None,     ONL_SessionCreate_C,                 I32,    Ref<char>),
    SCR_NATIVE(5006, GLOBAL, None,     ONL_SessionJoin_C,                   I32,    I32),
    SCR_NATIVE(5007, GLOBAL, None,     ONL_SessionNameJoin_C,               I32,    Ref<char>),
    SCR_NATIVE(5008, GLOBAL, None,     ONL_SessionQuit_C,                   None),
    SCR_NATIVE(5009, GLOBAL, None,     ONL_SessionListFill_C,               I32,    Arr<u32>, Arr<i32>, I32, I32),
    SCR_NATIVE(5010, GLOBAL, None,     ONL_SessionList_C,                   I32),
    SCR_NATIVE(5011, GLOBAL, None,     ONL_JoinSessionDisable_C,            None),
    SCR_NATIVE(5012, GLOBAL, None,     ONL_JoinSessionEnable_C,             None),
    SCR_NATIVE(5013, GLOBAL, None,     ONL_MaxPlayersNumberAllowedSet_C,    None,   I32),
    SCR_NATIVE(5014, GLOBAL, None,     ONL_PlayerNameSet_C,                 None,   Ref<char>),
    SCR_NATIVE(5015, GLOBAL, None,     ONL_StationListFill_C,               I32,    Arr<u32>, Arr<i32>, I32, I32),
    SCR_NATIVE(5016, GLOBAL, None,     ONL_StationList_C,                   I32),
    SCR_NATIVE(5017, GLOBAL, None,     ONL_SessionTimeGet_C,                I32),
    SCR_NATIVE(5018, GLOBAL, None,     ONL_LagGet_C,                        I32,    I32),
    SCR_NATIVE(5019, GLOBAL, None,     ONL_ConnectedStationsGet_C,          I32,    Arr<i32>, I32),
    SCR_NATIVE(5020, GLOBAL, None,     ONL_PlayerNameStationGet_C,          Ref,    I32),
    SCR_NATIVE(5021, GLOBAL, None,     ONL_NetworkManagerSet_C,             None,   Ref<OBJ>),
    SCR_NATIVE_NOOP(5022, GLOBAL, "ONL_StartOnline_C",                      None),
    SCR_NATIVE(5023, GLOBAL, None,     ONL_IsOnline_C,                      I32),
    SCR_NATIVE_NOOP(5024, GLOBAL, "ONL_StopOnline_C",                       None),
    SCR_NATIVE(5025, GLOBAL, None,     ONL_GetConsoleName_C,                Ref),
    SCR_NATIVE(5026, GLOBAL, None,     ONL_HasError_C,                      I32),
    SCR_NATIVE_NOOP(5027, GLOBAL, "ONL_AcknowledgeError_C",                 None),
    SCR_NATIVE(5028, GLOBAL, None,     ONL_GetLastError_C,                  I32),
    SCR_NATIVE_AS(5029, GLOBAL, "ONL_GetLastErrorType_C", None, ONL_GetLastError_C, I32),
    SCR_NATIVE(5030, GLOBAL, None,     ONL_SectorAdd_C,                     None,   I32),
    SCR_NATIVE(5031, GLOBAL, None,     ONL_SectorDel_C,                     None,   I32),
    SCR_NATIVE(5032, GLOBAL, None,     ONL_SectorClear_C,                   None),
    SCR_NATIVE(5033, GLOBAL, None,     ONL_IsSectorActive_C,                I32,    I32),
    SCR_NATIVE(5034, GLOBAL, None,     ONL_ModemEnable_C,                   None,   I32),
    SCR_NATIVE(5035, GLOBAL, None,     ONL_ModemMaxBps_C,                   None,   I32),
    SCR_NATIVE(5036, GLOBAL, None,     ONL_ModemPing_C,                     None,   I32),
    SCR_NATIVE(5037, GLOBAL, None,     ONL_ModemJitter_C,                   None,   I32),
    SCR_NATIVE(5038, GLOBAL, None,     ONL_ModemPacketDrop_C,               None,   I32),
};
// clang-format on

}  // namespace

void ONL_RegisterScript() {
  SCR_RegisterRows(kOnlineRows);
  // The replication natives are registered here as well, so a caller needs just this one function
  // for both tables.
  REP_RegisterScriptRows();
}
