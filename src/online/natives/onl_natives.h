// The online script functions (ids 5000 to 5038): sessions, stations,
// sectors, the modem-emulation settings. ONL_RegisterScript registers them.
//
// Scripts hand arrays and texts as 32-bit words. The list-fill functions
// write names into blocks of the engine arena that they hand out
// themselves, and free only such blocks on a later call; `len` and `max`
// are clamped. Texts the functions return live in module-owned buffers,
// valid until the next call of the same function.
#pragma once

#include "platform/sys/types.h"

class OBJ;

// Most entries a list-fill function writes, and most characters of a name.
inline constexpr i32 ONL_kMaxListEntries = 64;
inline constexpr i32 ONL_kMaxListName = 255;

i32 ONL_IsSessionMaster_C();
i32 ONL_GetLocalStationId_C();
i32 ONL_GetSessionMasterStationId_C();
i32 ONL_IsInSession_C();
i32 ONL_IsWorldMaster_C();
i32 ONL_SessionCreate_C(char* name);
i32 ONL_SessionJoin_C(i32 id);
i32 ONL_SessionNameJoin_C(char* name);
void ONL_SessionQuit_C();
i32 ONL_SessionListFill_C(u32* names, i32* ids, i32 len, i32 max);
i32 ONL_SessionList_C();
void ONL_JoinSessionDisable_C();
void ONL_JoinSessionEnable_C();
void ONL_MaxPlayersNumberAllowedSet_C(i32 count);
void ONL_PlayerNameSet_C(char* name);
i32 ONL_StationListFill_C(u32* names, i32* ids, i32 len, i32 max);
i32 ONL_StationList_C();
i32 ONL_SessionTimeGet_C();
i32 ONL_LagGet_C(i32 station);
i32 ONL_ConnectedStationsGet_C(i32* ids, i32 max);
char* ONL_PlayerNameStationGet_C(i32 station);
void ONL_NetworkManagerSet_C(OBJ* object);
i32 ONL_IsOnline_C();
char* ONL_GetConsoleName_C();
i32 ONL_HasError_C();
i32 ONL_GetLastError_C();
void ONL_SectorAdd_C(i32 n);
void ONL_SectorDel_C(i32 n);
void ONL_SectorClear_C();
i32 ONL_IsSectorActive_C(i32 n);
void ONL_ModemEnable_C(i32 on);
void ONL_ModemMaxBps_C(i32 bps);
void ONL_ModemPing_C(i32 ms);
void ONL_ModemJitter_C(i32 ms);
void ONL_ModemPacketDrop_C(i32 percent);

// The player name in a station name: the text after "[user:" up to the
// next "]" (or the end); "none" without "[user:". Written into out (at most
// size - 1 characters).
void ONL_PlayerNameOf(const char* stationName, char* out, u32 size);
// Frees the name blocks the list functions handed out (tests, shutdown).
void ONL_FreeListNames();
