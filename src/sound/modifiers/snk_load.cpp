// The stored sound bank record.
//
// After the common modifier header (whose version word, when 0, is followed
// by a u32 version), all little-endian:
//
// Versions 1 to 3: u32 flags; u16 start source; u16 start zone; u16 stop
// source; u16 stop zone; u16 position zone; u32 file-table key; u32 sound
// key; u32 sound kind. Flag 1: start kind 1 (zone) with the two start values;
// 2: start negate; 4: stop kind 1 with the stop values; 8: stop negate;
// 0x10: position mode 1 in the position zone.
//
// Version 4 and later:
//   u32 file-table key, u32 sound key, u32 sound kind (1, 2, 3, 5, 6, 7 pick
//   the sound, any other the file table);
//   u32 start word {start kind, start negate, repeat mode, retrigger}: from
//   version 8 a start kind of 0 ends the record here;
//   start kind 1: u32 parameter, u32 source; 7: u32 parameter; 2: a trigger;
//   start trigger: below version 8 always a trigger (kept when bound); from
//   version 8 a presence byte, then the trigger when non-zero;
//   f32 start delay, u16 max play count, u16 stop max count;
//   u32 stop word {stop kind, stop negate, stop repeat mode, -}, the stop
//   condition's fields as for the start, the stop trigger, f32 stop delay;
//   below version 12 u32 position mode, from 12 u16 mode and u16 flags;
//   u32 position source, u32 position bone;
//   from version 5: u32 max simultaneous;
//   from version 6: u32 count N; modes 3 to 5: N {source, value}; mode 6: N
//   groups {u32 channel, u32 count M, M {source, weight}}.
// An activation record whose start kind is 0 is dropped.

#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_files.h"

namespace {

constexpr u8 kMode = LOA_kModeAlways;
// Stored size of a trigger: its signal (76 bytes) and its stock (120 bytes).
constexpr u32 kTriggerBytes = 196;

// Reads a trigger into the stored half of a new pair.
std::unique_ptr<SNK_tt_TriggerPair> ReadPair(char** cursor) {
  auto pair = std::make_unique<SNK_tt_TriggerPair>();
  SCR::ResetTrigger(&pair->t_Working);
  SCR::ResetTrigger(&pair->t_Stored);
  *cursor = SCR::LoadTrigger(&pair->t_Stored, *cursor);
  return pair;
}

u32 b_SelectsSound(u32 kind, u32 version) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || (kind == 7 && version >= 4);
}

class Reader {
 public:
  Reader(char* cursor, const char* end) : mpc_Cursor(cursor), mpc_End(end) {}
  u8 U8() { return LOA_u8_Read(&mpc_Cursor, kMode); }
  u16 U16() { return LOA_u16_Read(&mpc_Cursor, kMode); }
  u32 U32() { return LOA_u32_Read(&mpc_Cursor, kMode); }
  f32 F32() { return LOA_f32_Read(&mpc_Cursor, kMode); }
  u64 Left() const { return mpc_Cursor < mpc_End ? static_cast<u64>(mpc_End - mpc_Cursor) : 0; }
  char** Cursor() { return &mpc_Cursor; }

 private:
  char* mpc_Cursor;
  const char* mpc_End;
};

// The condition fields of one side; the fault, or null.
const char* ReadCondition(Reader& r, u8 kind, u32* parameter, u32* source,
                          std::unique_ptr<SNK_tt_TriggerPair>* trigger) {
  if (kind == 1) {
    *parameter = r.U32();
    *source = r.U32();
  } else if (kind == 7) {
    *parameter = r.U32();
  } else if (kind == 2) {
    if (r.Left() < kTriggerBytes) return "its condition trigger is cut short";
    *trigger = ReadPair(r.Cursor());
  }
  return nullptr;
}

const char* ReadTrigger(Reader& r, u32 version, std::unique_ptr<SNK_tt_TriggerPair>* trigger) {
  if (version >= 8) {
    if (r.U8() == 0) return nullptr;
    if (r.Left() < kTriggerBytes) return "its trigger is cut short";
    *trigger = ReadPair(r.Cursor());
    return nullptr;
  }
  if (r.Left() < kTriggerBytes) return "its trigger is cut short";
  SCR_tt_Trigger_ scratch;
  SCR::ResetTrigger(&scratch);
  *r.Cursor() = SCR::LoadTrigger(&scratch, *r.Cursor());
  if (SCR_IsValidTrigger_C(&scratch) != 0) {
    *trigger = std::make_unique<SNK_tt_TriggerPair>();
    SCR::ResetTrigger(&(*trigger)->t_Working);
    (*trigger)->t_Stored = scratch;
  }
  return nullptr;
}

void QueueSound(SNK* snk, u32 tableKey, u32 soundKey, u32 kind, u32 version) {
  if (b_SelectsSound(kind, version)) {
    snk->mu32_SoundKey = soundKey;
    if (soundKey != 0) LOA_MakeFileRef(soundKey, &snk->mpo_Sound, &SLib_p_Callback_LoadFile, kind, 0);
  } else {
    snk->mu32_SoundKey = tableKey;
    if (tableKey != 0) LOA_MakeFileRef(tableKey, &snk->mpt_FileTable, &SLib_FileTable_p_Load, 0, 0);
  }
}

const char* ReadOld(Reader& r, SNK* snk, u32 version) {
  const u32 flags = r.U32();
  const u16 startSource = r.U16();
  const u16 startZone = r.U16();
  const u16 stopSource = r.U16();
  const u16 stopZone = r.U16();
  const u16 positionZone = r.U16();
  const u32 tableKey = r.U32();
  const u32 soundKey = r.U32();
  const u32 kind = r.U32();
  if (LOA_b_ReadFailed()) return "the record is cut short";
  QueueSound(snk, tableKey, soundKey, kind, version);
  auto a = std::make_unique<SNK_tt_Activation>();
  if (flags & 0x1) {
    a->u8_StartKind = 1;
    a->u32_StartSource = startSource;
    a->u32_StartParameter = startZone;
  }
  if (flags & 0x2) a->u8_StartNegate = 1;
  if (flags & 0x4) {
    a->u8_StopKind = 1;
    a->u32_StopSource = stopSource;
    a->u32_StopParameter = stopZone;
  }
  if (flags & 0x8) a->u8_StopNegate = 1;
  if (flags & 0x10) {
    a->u16_PositionMode = 1;
    a->u32_PositionSource = positionZone;
  }
  snk->mpt_Activation = std::move(a);
  return nullptr;
}

const char* ReadNew(Reader& r, SNK* snk, u32 version) {
  const u32 tableKey = r.U32();
  const u32 soundKey = r.U32();
  const u32 kind = r.U32();
  const u32 start = r.U32();
  if (LOA_b_ReadFailed()) return "the record is cut short";
  QueueSound(snk, tableKey, soundKey, kind, version);
  if ((start & 0xFF) == 0 && version >= 8) return nullptr;
  auto a = std::make_unique<SNK_tt_Activation>();
  a->u8_StartKind = static_cast<u8>(start);
  a->u8_StartNegate = static_cast<u8>(start >> 8);
  a->u8_RepeatMode = static_cast<u8>(start >> 16);
  a->u8_Retrigger = static_cast<u8>(start >> 24);
  if (const char* fault =
          ReadCondition(r, a->u8_StartKind, &a->u32_StartParameter, &a->u32_StartSource, &a->pt_StartCondition))
    return fault;
  if (const char* fault = ReadTrigger(r, version, &a->pt_StartTrigger)) return fault;
  a->f32_StartDelay = r.F32();
  a->u16_MaxPlayCount = r.U16();
  a->u16_StopMaxCount = r.U16();
  const u32 stop = r.U32();
  a->u8_StopKind = static_cast<u8>(stop);
  a->u8_StopNegate = static_cast<u8>(stop >> 8);
  a->u8_StopRepeatMode = static_cast<u8>(stop >> 16);
  if (LOA_b_ReadFailed()) return "the record is cut short";
  if (const char* fault =
          ReadCondition(r, a->u8_StopKind, &a->u32_StopParameter, &a->u32_StopSource, &a->pt_StopCondition))
    return fault;
  if (const char* fault = ReadTrigger(r, version, &a->pt_StopTrigger)) return fault;
  a->f32_StopDelay = r.F32();
  if (version < 12) {
    a->u16_PositionMode = static_cast<u16>(r.U32());
  } else {
    a->u16_PositionMode = r.U16();
    a->u16_PositionFlags = r.U16();
  }
  a->u32_PositionSource = r.U32();
  a->u32_PositionBone = r.U32();
  if (version >= 5) a->u32_MaxSimultaneous = r.U32();
  if (version >= 6) {
    const u32 n = r.U32();
    if (LOA_b_ReadFailed()) return "the record is cut short";
    a->u32_PositionCount = n;
    const u16 mode = a->u16_PositionMode;
    if (n != 0 && mode >= 3 && mode <= 5) {
      if (static_cast<u64>(n) * 8 > r.Left()) return "its position count runs past the end";
      a->au32_PositionObjects.resize(n);
      a->au32_PositionValues.resize(n);
      for (u32 i = 0; i < n; ++i) {
        a->au32_PositionObjects[i] = r.U32();
        a->au32_PositionValues[i] = r.U32();
      }
    } else if (n != 0 && mode == 6) {
      if (static_cast<u64>(n) * 8 > r.Left()) return "its group count runs past the end";
      a->au32_PositionValues.resize(n);
      a->at_PositionGroups.resize(n);
      for (u32 g = 0; g < n; ++g) {
        a->au32_PositionValues[g] = r.U32();
        const u32 m = r.U32();
        if (LOA_b_ReadFailed()) return "the record is cut short";
        if (static_cast<u64>(m) * 8 > r.Left()) return "a group's source count runs past the end";
        SNK_tt_PositionGroup& group = a->at_PositionGroups[g];
        group.au32_Sources.resize(m);
        group.au32_Weights.resize(m);
        for (u32 i = 0; i < m; ++i) {
          group.au32_Sources[i] = r.U32();
          group.au32_Weights[i] = r.U32();
        }
      }
    }
  }
  if (LOA_b_ReadFailed()) return "the record is cut short";
  snk->mpt_Activation = std::move(a);
  return nullptr;
}

}  // namespace

void* SNK::p_Callback_LoadSNK(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  std::unique_ptr<SNK> snk(new SNK);
  snk->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* body = snk->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr) {
    CFG_Report("[SND]ERR0030: Sound bank with key $k%x is refused: its header is refused\n", ref->h_Key);
    return nullptr;
  }
  Reader r(body, end);
  u32 version = snk->mu16_Version;
  if (version == 0) version = r.U32();
  const u32 pending = LOA_u32_PendingCount();
  const char* fault = LOA_b_ReadFailed() ? "the record is cut short"
                      : version <= 3     ? ReadOld(r, snk.get(), version)
                                         : ReadNew(r, snk.get(), version);
  if (fault != nullptr) {
    CFG_Report("[SND]ERR0030: Sound bank with key $k%x is refused: %s\n", ref->h_Key, fault);
    // The sound or file table queued into the refused modifier is taken back.
    LOA_DropPending(pending);
    snk->mpt_Activation.reset();
    return nullptr;
  }
  if (snk->mpt_Activation != nullptr) {
    if (snk->mpt_Activation->u8_StartKind == 0)
      snk->mpt_Activation.reset();
    else
      snk->mpt_Activation->u32_BankKey = ref->h_Key;
  }
  snk->EndLoad(ref->h_Key);
  return snk.release();
}
