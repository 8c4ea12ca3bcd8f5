// Load lists: changing the set of loaded worlds to the worlds a world list
// (WOL) or group (WOG) names. Worlds the list does not name are flushed,
// worlds it names that are loaded may stay, the others are loaded; then the
// new worlds run their after-loading passes and the engine reloads textures,
// sounds, texts and UI packages for them.
//
// Unthreaded, everything happens inside ViD::b_LoadGeneric. Threaded, a
// loading thread reads the new worlds while the main thread keeps running
// frames; the steps that must run on the main thread are handed to it one at
// a time through the hand-off word and the current action:
//   start (null, 2) -> Prepare (1) -> Destroy (1, over frames) -> loading (2)
//   -> Reinit (1) -> textures, sounds, texts, UI packages (2) -> End (1,
//   waits for a flush or cancel request) -> idle (null, 2).
// The loading thread waits for the hand-off word on a condition variable
// with the engine mutex released, so the main thread always gets its turn;
// every action runs on the main thread with the engine mutex held.
//
// Every phase is timed into a table of at most 15 records.

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_stream.h"
#include "base/timer/tim_real_time.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "platform/sys/locks.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"
#include "world/wol_world_list.h"
#include "world/wor_world.h"

namespace {

// The hand-off word's waiters (the loading thread).
std::mutex go_HandOffMutex;
std::condition_variable go_HandOffChanged;

BIG* Big() { return ViD_gpo_Project; }

void* Alloc(u32 bytes) { return MEM_gpo_Main->p_Alloc(bytes != 0 ? bytes : 4); }

// 1 when the list names the key.
u32 b_ListNames(WOL_Base* list, u32 key) {
  if (list == nullptr) return 0;
  WOL_Base::RefIterator* it = list->pt_CreateRefIterator();
  if (it == nullptr) return 0;
  u32 found = 0;
  for (; it->b_IsValid() != 0 && found == 0; it->Next())
    if (it->pt_GetRef()->h_Key == key) found = 1;
  delete it;
  return found;
}

u32 b_OnLoadingThread() { return ViD_u32_LoadingThreadId() == sys::u32_CurrentThreadId() ? 1u : 0u; }

// The loading thread hands the main thread an action and waits until the
// main thread hands the work back (hand-off word 2). Without a thread of its
// own (the thread could not be started and the steps run on the caller) the
// actions run here, except the end action, which waits for frames.
void HandOver(ViD* engine, ViD_tdpfn_LoadAction action) {
  engine->LoadList_ChangeAction(action);
  engine->LoadList_SwitchContext();
  if (b_OnLoadingThread() == 0) {
    for (;;) {
      const ViD_tdpfn_LoadAction current = engine->mpfn_LoadAction;
      if (engine->mu32_HandOff.load(std::memory_order_acquire) != 1 || current == nullptr ||
          current == &ViD::LoadList_ActionEnd)
        return;
      engine->RunLoadAction(current);
    }
  }
  engine->Unlock();
  {
    std::unique_lock<std::mutex> guard(go_HandOffMutex);
    go_HandOffChanged.wait(guard, [engine] { return engine->mu32_HandOff.load(std::memory_order_acquire) == 2; });
  }
  engine->Lock();
}

void SetHandOff(ViD* engine, u32 value) {
  std::lock_guard<std::mutex> guard(go_HandOffMutex);
  engine->mu32_HandOff.store(value, std::memory_order_release);
  go_HandOffChanged.notify_all();
}

}  // namespace

// ---- Entry points.

u32 ViD::b_LoadList(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount) {
  return b_LoadGeneric(key, threaded, secondKey, thirdKey, mask, maskCount, WOL::p_Callback_LoadWorldList);
}

u32 ViD::b_LoadGroup(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount) {
  return b_LoadGeneric(key, threaded, secondKey, thirdKey, mask, maskCount, WOG::p_Callback_LoadWorldGroup);
}

u32 ViD::b_LoadGeneric(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount,
                       LOA_tdpfn_LoadCallback callback) {
  if (b_LoadList_HasAsync() != 0) return 0;
  LoadList_Init(key, threaded, secondKey, thirdKey, mask, maskCount, callback);
  if (threaded != 0) {
    mpfn_LoadAction = nullptr;
    SetHandOff(this, 2);
    StartLoadingThread(&ViD::LoadList_Thread);
    Yield();
    return 1;
  }
  const u32 phase = u32_LoadStatsBegin("all_nothread");
  u32 result = 0;
  if (b_LoadList_Preload(key, &mpo_CurrentList) != 0 && b_LoadList_Prepare(0, mpu32_LoadMask, mu32_LoadMaskCount) != 0) {
    CleanBeforeLoading(1);
    LoadList_Do();
    LoadList_End(0, 0);
    result = mu32_LoadFailed == 0 ? 1 : 0;
  }
  LoadStatsEnd(phase);
  LoadList_Exit(result);
  return result;
}

u32 ViD::b_LoadList_HasAsync() {
  if (mu32_ThreadedLoad == 0) return 0;
  return mpfn_LoadAction == &ViD::LoadList_ActionEnd ? 2 : 1;
}

void ViD::LoadList_Cancel(u32 noWait) {
  mu32_CancelRequested.store(1, std::memory_order_release);
  K3D::mb_AbortLoading = 1;
  K3D::mb_Loading = 0;
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->mu32_AbortLoading = 1;
  if (noWait != 0) return;
  while (b_LoadList_HasAsync() != 0) LoadList_AsyncPost();
}

void ViD::LoadList_AsyncPost() {
  // Without a threaded load there is nothing to hand over: the frame keeps
  // the engine mutex (another user of the loading thread gets it around the
  // present, as before).
  const ViD_tdpfn_LoadAction current = mpfn_LoadAction;
  if (mu32_HandOff.load(std::memory_order_acquire) == 1 && current != nullptr)
    RunLoadAction(current);
  else if (mu32_ThreadedLoad != 0)
    Yield();
}

void ViD::LoadList_ChangeAction(ViD_tdpfn_LoadAction action) { mpfn_LoadAction = action; }

void ViD::RunLoadAction(ViD_tdpfn_LoadAction action) { (this->*action)(); }

void ViD::LoadList_SwitchContext() { SetHandOff(this, mu32_HandOff.load(std::memory_order_acquire) == 1 ? 2 : 1); }

f32 ViD::f32_LoadList_SetThrottle(f32 throttle) {
  const f32 previous = mf32_LoadThrottle;
  mf32_LoadThrottle = throttle;
  return previous;
}

// ---- Statistics.

u32 ViD::u32_LoadStatsBegin(const char* name) {
  if (mu32_LoadPhaseDepth >= ViD_kLoadStatsMax) return ViD_kLoadStatsMax;  // too deep: not timed
  ViD_tt_LoadStat& record = mast_LoadPhases[mu32_LoadPhaseDepth];
  record = ViD_tt_LoadStat{};
  record.f32_Start = TIME_RealGet_C();
  record.pz_Name = name;
  return mu32_LoadPhaseDepth++;
}

void ViD::LoadStatsEnd(u32 record) {
  if (record >= ViD_kLoadStatsMax || record + 1 != mu32_LoadPhaseDepth) return;
  ViD_tt_LoadStat& phase = mast_LoadPhases[record];
  phase.f32_End = TIME_RealGet_C();
  --mu32_LoadPhaseDepth;
  if (mu32_LoadStatsCount < ViD_kLoadStatsMax) mast_LoadStats[mu32_LoadStatsCount++] = phase;
}

u32 ViD::b_GetLoadStatsItem(const char*& name, f32& seconds, u32& mem1, u32& mem2) {
  if (mu32_LoadStatsRead < mu32_LoadStatsCount) {
    const ViD_tt_LoadStat& record = mast_LoadStats[mu32_LoadStatsRead++];
    name = record.pz_Name;
    seconds = record.f32_End - record.f32_Start;
    mem1 = record.u32_Mem1End - record.u32_Mem1Start;
    mem2 = record.u32_Mem2End - record.u32_Mem2Start;
    return 1;
  }
  mu32_LoadStatsRead = 0;
  name = nullptr;
  seconds = 0.0f;
  mem1 = 0;
  return 0;
}

// ---- Steps.

void ViD::LoadList_Init(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount,
                        LOA_tdpfn_LoadCallback callback) {
  mh_CurrentListKey = key;
  mu32_ThreadedLoad = threaded;
  mh_SecondListKey = secondKey;
  mh_ThirdListKey = thirdKey;
  mu32_LoadCancel = secondKey != 0 ? 1 : 0;
  mpfn_ListCallback = callback;
  mpu32_LoadMask = nullptr;
  mu32_LoadMaskCount = 0;
  if (mask != nullptr) {
    mpu32_LoadMask = static_cast<u32*>(Alloc(maskCount * 4));
    if (mpu32_LoadMask != nullptr) {
      if (maskCount != 0) std::memcpy(mpu32_LoadMask, mask, maskCount * 4);
      mu32_LoadMaskCount = maskCount;
    }
  }
  mapo_KeptWorlds = u32_GetWorldCount() != 0 ? static_cast<WOR**>(Alloc(u32_GetWorldCount() * sizeof(WOR*))) : nullptr;
  mu32_KeptCount = 0;
  mai16_KeptPositions = nullptr;
  mu32_FlushRequested = 0;
  mu32_CancelRequested.store(0, std::memory_order_release);
  mu32_LoadFailed = 0;
  mu32_NewWorldCount = 0;
  mu32_RegisteredCount = 0;
  K3D::mb_AbortLoading = 0;
  K3D::mb_Loading = 1;
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->mu32_AbortLoading = 0;
  mu32_LoadStatsRead = 0;
  mu32_LoadStatsCount = 0;
  mu32_LoadPhaseDepth = 0;
}

u32 ViD::b_LoadList_Preload(u32 key, WOL_Base** slot) {
  const u32 phase = u32_LoadStatsBegin("Preload");
  WOL_Base* list = nullptr;
  if (Big() != nullptr) {
    LOA_MakeFileRef(key, &list, mpfn_ListCallback, 0, 0);
    LOA_Resolve(Big(), 0);
  }
  if (*slot != nullptr) (*slot)->Destroy();
  *slot = list;
  const u32 valid = list != nullptr && list->b_IsValid() != 0 ? 1 : 0;
  if (valid == 0) CFG_Report("[ViD]ERR4201: Load list with key $k%x cannot be loaded\n", key);
  LoadStatsEnd(phase);
  return valid;
}

u32 ViD::b_LoadMaskAccepts(u32 key, const u32* mask, u32 maskCount) const {
  if (key == 0) return 0;
  u32 id = 0;
  if (mo_LoadMaskDB.b_GetIdByFile(key, &id) == 0) return 1;
  if (mask != nullptr) return id >= maskCount || mask[id] != 0 ? 1 : 0;
  return ViD_gt_CommandLine.b_LoadMask != 0 ? 1 : 0;
}

u32 ViD::b_LoadList_Prepare(u32 threaded, u32* mask, u32 maskCount) {
  WOL_Base* list = mh_SecondListKey != 0 ? mpo_SecondList : mpo_CurrentList;
  if (list == nullptr || Big() == nullptr) return 0;
  // A world the list names must be in the bigfile: otherwise the load is
  // refused before anything is flushed. An unthreaded load flushes every
  // world before it reads the list's worlds, so it first reads the own entry
  // data of each world not loaded yet as the load will: a world that does
  // not read refuses the load while the loaded worlds are still intact (a
  // loaded world's entry has read before).
  if (WOL_Base::RefIterator* it = list->pt_CreateRefIterator()) {
    u32 refused = 0;
    for (; it->b_IsValid() != 0 && refused == 0; it->Next()) {
      const u32 key = it->pt_GetRef()->h_Key;
      if (b_LoadMaskAccepts(key, mask, maskCount) == 0) continue;
      const LOA_tt_KeyAdr* loaded = LOA_pt_KeySearchAddress(key, 0);
      const u32 isLoaded = loaded != nullptr && loaded->p_Address != nullptr ? 1 : 0;
      if (isLoaded == 0 && Big()->i64_KeySearchPos(key).b_IsAbsent()) {
        CFG_Report("[ViD]ERR4202: Load list with key $k%x names world $k%x, which is not in the bigfile\n",
                   list->mh_Key, key);
        refused = 1;
      } else if (threaded == 0 && isLoaded == 0 && WOR::b_EntryReads(Big(), key) == 0) {
        CFG_Report("[ViD]ERR4204: World with key $k%x of load list $k%x did not load\n", key, list->mh_Key);
        refused = 1;
      }
    }
    delete it;
    if (refused != 0) return 0;
  }
  StopRayCastOptim();
  return b_LoadList_FlushWorlds(threaded, mask, maskCount, list) != 0 &&
                 b_LoadList_RegisterWorlds(threaded, mask, maskCount, list) != 0
             ? 1
             : 0;
}

u32 ViD::b_LoadList_FlushWorlds(u32 threaded, u32* mask, u32 maskCount, WOL_Base* list) {
  TOOarray removed;
  removed.b_Create(kTOO_PointerSize, 10, 0);
  // Pass 1: the committed worlds the load does not keep.
  for (u32 i = 0; i < u32_GetWorldCount();) {
    WOR* world = po_GetWorld(i);
    u32 flush = 1;
    if (world != nullptr && (threaded != 0 || mpfn_LoadAction == &ViD::LoadList_ActionEnd)) {
      if (b_ListNames(list, world->mh_Key) != 0) {
        u32 id = 0;
        if (mo_LoadMaskDB.b_GetIdByFile(world->mh_Key, &id) == 0)
          flush = 0;
        else if (mask != nullptr)
          flush = id < maskCount && mask[id] != 0 ? 0 : 1;
        else
          flush = ViD_gt_CommandLine.b_LoadMask != 0 ? 0 : 1;
      }
      if (flush != 0 && mh_SecondListKey != 0 && mpfn_LoadAction == &ViD::LoadList_ActionPrepare)
        flush = b_ListNames(mpo_CurrentList, world->mh_Key);
    }
    if (flush == 0) {
      ++i;
      continue;
    }
    if (world != nullptr) removed.x_Add4(world);
    mst_Worlds.RemoveAt(i);  // the last committed world moves into the slot
  }
  // Pass 2: worlds the third list does not name are set aside.
  if (threaded != 0 && mpo_ThirdList != nullptr && mpfn_LoadAction != &ViD::LoadList_ActionEnd &&
      mapo_KeptWorlds != nullptr) {
    for (u32 i = 0; i < u32_GetWorldCount();) {
      WOR* world = po_GetWorld(i);
      if (world == nullptr || b_ListNames(mpo_ThirdList, world->mh_Key) != 0) {
        ++i;
        continue;
      }
      mapo_KeptWorlds[mu32_KeptCount++] = world;
      mst_Worlds.RemoveAt(i);
    }
  }
  auto b_In = [](const TOOarray& array, const void* item) { return array.u32_Search(&item) != kTOO_BadIndex; };
  // The duplicates that go with the flushed worlds (all of them unthreaded).
  mst_DuplicatedObjects.Clear();
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object == nullptr || object->mpo_Group != nullptr ||
        (object->mu32_Status & (OBJ_kStatusDuplicate | OBJ_kStatusDying)) != OBJ_kStatusDuplicate)
      continue;
    bool add = threaded == 0 || b_In(removed, object->mpo_World);
    for (u32 k = 0; !add && k < mu32_KeptCount; ++k) add = mapo_KeptWorlds[k] == object->mpo_World;
    if (add) mst_DuplicatedObjects.x_Add4(object);
  }
  LoadList_Duplicated(threaded, false);
  for (u32 i = 0; i < removed.u32_GetCount(); ++i) {
    WOR* world = static_cast<WOR*>(removed.p_GetPointerAt(i));
    if (world == mpo_CurrentWorld) {
      mst_SavedRenderParams = world->mst_RenderParams;
      mu32_CurrentWorldFlushed = 1;
      mpo_CurrentWorld = nullptr;
    }
    world->Destroy(threaded);
  }
  removed.Destroy();
  for (u32 k = 0; k < mu32_KeptCount; ++k) mapo_KeptWorlds[k]->Detach();
  if (threaded == 0) LoadList_Duplicated(0, true);
  if (u32_GetWorldCount() != 0 && mpo_CurrentWorld == nullptr) mpo_CurrentWorld = po_GetWorld(u32_GetWorldCount() - 1);
  if (mu32_KeptCount != 0) {
    mai16_KeptPositions = static_cast<i16*>(Alloc(mu32_KeptCount * sizeof(i16)));
    if (mai16_KeptPositions != nullptr)
      for (u32 k = 0; k < mu32_KeptCount; ++k) mai16_KeptPositions[k] = -1;
  }
  return 1;
}

u32 ViD::b_LoadList_RegisterWorlds(u32, u32* mask, u32 maskCount, WOL_Base* list) {
  mu32_NewWorldCount = 0;
  mu32_RegisteredCount = 0;
  WOL_Base::RefIterator* it = list != nullptr ? list->pt_CreateRefIterator() : nullptr;
  if (it == nullptr) return 0;
  u32 result = 1;
  for (; it->b_IsValid() != 0; it->Next()) {
    const u32 key = it->pt_GetRef()->h_Key;
    if (b_LoadMaskAccepts(key, mask, maskCount) == 0) continue;
    if (mu32_RegisteredCount == ViD_kMaxRegisteredWorlds ||
        u32_GetWorldCount() + mu32_RegisteredCount >= ViD_kMaxWorlds) {
      CFG_Report("[ViD]ERR4203: Load list with key $k%x names more worlds than the engine holds\n", list->mh_Key);
      result = 0;
      break;
    }
    const u32 slot = mu32_RegisteredCount++;
    const LOA_tt_KeyAdr* loaded = LOA_pt_KeySearchAddress(key, 0);
    if (loaded != nullptr && loaded->p_Address != nullptr) {
      mau32_RegisteredKeys[slot] = 0;
      for (u32 k = 0; k < mu32_KeptCount; ++k)
        if (mapo_KeptWorlds[k] == loaded->p_Address && mai16_KeptPositions != nullptr)
          mai16_KeptPositions[k] = static_cast<i16>(slot);
    } else {
      mau32_RegisteredKeys[slot] = key;
    }
  }
  delete it;
  if (result == 0) mu32_RegisteredCount = 0;
  return result;
}

void ViD::CleanBeforeLoading(u32) {
  // The renderer's clean-before-loading hook has nothing to do.
  LoadStatsEnd(u32_LoadStatsBegin("CleanBeforeLoading"));
}

void ViD::LoadList_Do() {
  ViD* engine = ViD_gpo_Engine;
  const u32 phase = engine->u32_LoadStatsBegin("wors");
  for (u32 n = 0; n < engine->mu32_RegisteredCount; ++n) {
    WOR** slot = &engine->mapo_NewWorlds[engine->mu32_NewWorldCount++];
    *slot = nullptr;
    const u32 key = engine->mau32_RegisteredKeys[n];
    if (key == 0 || engine->mu32_CancelRequested.load(std::memory_order_acquire) != 0 || Big() == nullptr) continue;
    const u32 stream = LOA_h_BeginStream(Big(), key, LOA_kStreamWorldList);
    LOA_MakeFileRef(key, slot, WOR::p_Callback_LoadWorld, 0, 0);
    LOA_Resolve(Big(), 0);
    if (stream != 0) LOA_EndStream(Big());
    if (*slot == nullptr && engine->mu32_CancelRequested.load(std::memory_order_acquire) == 0) {
      CFG_Report("[ViD]ERR4204: World with key $k%x of load list $k%x did not load\n", key, engine->mh_CurrentListKey);
      engine->mu32_LoadFailed = 1;
    }
  }
  engine->LoadStatsEnd(phase);
}

void ViD::LoadTextures(WOR** worlds, u32 count) {
  const u32 phase = u32_LoadStatsBegin("Textures");
  if (LOA_gu32_StreamVariant != 0) {
    for (u32 i = 0; i < count && mu32_CancelRequested.load(std::memory_order_acquire) == 0; ++i) {
      if (worlds[i] == nullptr) continue;
      if (LOA_h_BeginStream(Big(), worlds[i]->mh_Key, LOA_kStreamTextures) != 0) {
        K3D::TL_u32_LoadBinData(Big());
        LOA_EndStream(Big());
      }
    }
    K3D::TL_u32_CreateExtraData(Big());
  } else {
    K3D::TL_u32_Load(Big(), 0, 0);
  }
  LoadStatsEnd(phase);
}

void ViD::LoadSounds(WOR** worlds, u32 count, u32 flag) {
  const u32 phase = u32_LoadStatsBegin("Sounds");
  if (SLib_gpo_Main != nullptr) {
    if (LOA_gu32_StreamVariant != 0) {
      for (u32 i = 0; i < count && mu32_CancelRequested.load(std::memory_order_acquire) == 0; ++i) {
        if (worlds[i] == nullptr) continue;
        if (LOA_h_BeginStream(Big(), worlds[i]->mh_Key, LOA_kStreamSounds) != 0) {
          SLib_gpo_Main->LoadFileDataFromStream(flag);
          LOA_EndStream(Big());
        }
      }
    } else {
      SLib_gpo_Main->LoadAllFileData(flag);
    }
    SLib_gpo_Main->MarkAllFilesLoaded();
  }
  LoadStatsEnd(phase);
}

// The text lists of the worlds load in the next current language. With load
// streams, a world's texts stream (kind 4) holds its language table and the
// text entries of each language are a stream of their own (kind 6).
namespace {

// Reads the language table at the head of the open texts stream and picks
// the first entry of the language with a key; 1 when the table was read.
u32 b_LoadTextsLanguageTable(u32 language, u32* streamKey) {
  *streamKey = 0;
  const u32 count = LOA_u32_Read(nullptr, LOA_kModeAlways);
  if (LOA_b_ReadFailed() || static_cast<u64>(count) * BIG_kRefSize > LOA_u32_StreamBytesLeft()) return 0;
  for (u32 i = 0; i < count; ++i) {
    BIG_tt_Ref_ entry{};
    LOA_ReadRef(&entry, nullptr, LOA_kModeAlways);
    if (*streamKey == 0 && entry.h_Key != 0 && entry.u32_Kind == language) *streamKey = entry.h_Key;
  }
  return LOA_b_ReadFailed() ? 0 : 1;
}

// Resolves the queued text lists; from a stream, inside the byte count that
// heads it (what the resolution leaves of it is skipped).
void ResolveTextLists(BIG* bigfile, u32 streaming) {
  if (!streaming) {
    LOA_Resolve(bigfile, 0);
    return;
  }
  const u32 bytes = LOA_u32_Read(nullptr, LOA_kModeAlways);
  const u32 start = LOA_u32_GetStreamBytesRead();
  LOA_Resolve(bigfile, 0);
  const u32 used = LOA_u32_GetStreamBytesRead() - start;
  if (used < bytes) LOA_StreamSkip(bytes - used);
}

}  // namespace

void ViD::LoadTexts(WOR** worlds, u32 count, u32) {
  ViD* engine = ViD_gpo_Engine;
  const u32 phase = engine->u32_LoadStatsBegin("Texts");
  TXT::ValidateLastLangSetting();
  TOOarray collected;
  collected.b_Create(kTOO_PointerSize, 10, 0);
  for (u32 i = 0; i < count; ++i) {
    WOR* world = worlds[i];
    if (world == nullptr) continue;
    if (engine->mu32_CancelRequested.load(std::memory_order_acquire) != 0) {
      world->TXTClear();
      continue;
    }
    const u32 first = collected.u32_GetCount();
    for (u32 t = 0; t < world->u32_TXTGetCount(); ++t)
      if (TXT* text = world->po_TXTGetAt(t)) collected.x_Add4(text);
    if (collected.u32_GetCount() == first) continue;
    u32 table = 0, streamKey = 0;
    if (LOA_gu32_StreamVariant != 0 && Big() != nullptr && LOA_h_BeginStream(Big(), world->mh_Key, LOA_kStreamTexts) != 0) {
      table = b_LoadTextsLanguageTable(TXT::mu32_CurrentLang, &streamKey);
      LOA_EndStream(Big());
    }
    const u32 language = TXT::mu32_NextCurrentLang;
    TXT::ForceCurrentLang(language);
    if (!table || streamKey != 0) {
      u32 queued = 0;
      for (u32 t = first; t < collected.u32_GetCount(); ++t)
        queued |= static_cast<TXT*>(collected.p_GetPointerAt(t))->TXT_LoadLangData(language);
      if (queued != 0 && Big() != nullptr) {
        const u32 streaming = table && LOA_h_BeginStream(Big(), streamKey, LOA_kStreamTextEntry) != 0;
        ResolveTextLists(Big(), streaming);
        for (u32 t = first; t < collected.u32_GetCount(); ++t)
          static_cast<TXT*>(collected.p_GetPointerAt(t))->TXT_LoadLangData2(language);
        if (streaming) LOA_EndStream(Big());
      }
    }
    world->TXTClear();
  }
  for (u32 t = 0; t < collected.u32_GetCount(); ++t)
    static_cast<TXT*>(collected.p_GetPointerAt(t))->TXT_AfterLoadingLangData();
  collected.Destroy();
  TXT::ValidateLastLangSetting();
  engine->LoadStatsEnd(phase);
}

namespace {

void LoadUIPackages(ViD* engine) {
  const u32 phase = engine->u32_LoadStatsBegin("Velum_LoadPackages");
  if (VLM_PackageList* packages = VLM_PackageList::GetInstance())
    packages->LoadPending(engine->b_LoadList_HasAsync() != 0 ? 1u : 0u);
  engine->LoadStatsEnd(phase);
}

}  // namespace

void ViD::LoadList_End(u32 threaded, u32 objectsOnly) {
  // The new slots join the committed worlds, null slots left out.
  for (u32 n = 0; n < mu32_NewWorldCount; ++n)
    if (mapo_NewWorlds[n] != nullptr && mst_Worlds.x_Add4(mapo_NewWorlds[n]) == kTOO_BadIndex)
      mapo_NewWorlds[n]->Destroy(0);
  mu32_NewWorldCount = 0;
  if (u32_GetWorldCount() == 0) return;
  if (mpo_CurrentWorld == nullptr || mu32_CurrentWorldFlushed != 0) {
    mpo_CurrentWorld = po_GetWorld(u32_GetWorldCount() - 1);
    mu32_CurrentWorldFlushed = 0;
  }
  FlushAsyncDestroy();
  FillLists(threaded, objectsOnly);
  WOR** worlds = static_cast<WOR**>(mst_Worlds.p_GetArray());
  const u32 count = u32_GetWorldCount();
  if (threaded != 0) {
    FillListsGroup();
    (this->*ViD_gst_EngineSteps.pfn_UpdateObjectsBVChange)(nullptr);
    UpdateAllDisplayMatrix();
    (this->*ViD_gst_EngineSteps.pfn_UpdateRenderSecto)();
    StartRayCastOptim();
    if (objectsOnly != 0)
      (this->*ViD_gst_EngineSteps.pfn_ReinitObj)();
    else
      (this->*ViD_gst_EngineSteps.pfn_Reinit)();
  } else {
    SCR2CPP_AfterLoading();
    for (u32 i = 0; i < count; ++i) worlds[i]->AfterLoading();
    for (u32 i = 0; i < count; ++i) worlds[i]->AfterLoadingPass2();
    for (u32 i = 0; i < count; ++i) worlds[i]->ComputingPass();
    (this->*ViD_gst_EngineSteps.pfn_UpdateObjectsBVChange)(nullptr);
    UpdateAllDisplayMatrix();
    (this->*ViD_gst_EngineSteps.pfn_UpdateRenderSecto)();
    if (SCR2CPP_b_IsActive() != 0) SCR2CPP_CallInitializeModels();
    FillListsGroup();
    StartRayCastOptim();
    LoadTextures(worlds, count);
    LoadSounds(worlds, count, 1);
    LoadTexts(worlds, count, 1);
    LoadUIPackages(this);
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->MarkAllFilesLoaded();
    (this->*ViD_gst_EngineSteps.pfn_Reinit)();
  }
  if (Big() != nullptr) Big()->DestroyAllTmpBuf();
}

void ViD::LoadList_Exit(u32) {
  MEM_gpo_Main->Free(mpu32_LoadMask);
  mpu32_LoadMask = nullptr;
  mu32_LoadMaskCount = 0;
  MEM_gpo_Main->Free(mapo_KeptWorlds);
  mapo_KeptWorlds = nullptr;
  MEM_gpo_Main->Free(mai16_KeptPositions);
  mai16_KeptPositions = nullptr;
  mu32_KeptCount = 0;
  JoinLoadingThread();
  if (mu32_CancelRequested.load(std::memory_order_acquire) != 0) {
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->mu32_AbortLoading = 0;
    K3D::mb_AbortLoading = 0;
  }
  K3D::mb_Loading = 0;
}

void ViD::LoadList_CancelWorlds() {
  for (u32 n = 0; n < mu32_NewWorldCount; ++n) {
    if (mapo_NewWorlds[n] != nullptr) mapo_NewWorlds[n]->Destroy(0);
    mapo_NewWorlds[n] = nullptr;
  }
  mu32_NewWorldCount = 0;
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* object = po_OBJGetAt(i); object != nullptr && object->mpo_Group == nullptr)
      object->mu32_Status &= ~OBJ_kStatusKept;
  if (mu32_CancelRequested.load(std::memory_order_acquire) == 0) FlushDynID();
}

void ViD::LoadList_Duplicated(u32 mode, bool all) {
  if (!all) {
    // Collected first: destroying one duplicate may free another listed one.
    const u32 count = mst_DuplicatedObjects.u32_GetCount();
    for (u32 i = 0; i < count && i < mst_DuplicatedObjects.u32_GetCount(); ++i) {
      OBJ* object = static_cast<OBJ*>(mst_DuplicatedObjects.p_GetPointerAt(i));
      if (object == nullptr || (object->mu32_Status & OBJ_kStatusDying) != 0) continue;
      // Later entries naming the same object are cleared.
      for (u32 j = i + 1; j < mst_DuplicatedObjects.u32_GetCount(); ++j)
        if (mst_DuplicatedObjects.p_GetPointerAt(j) == static_cast<void*>(object))
          *static_cast<void**>(mst_DuplicatedObjects.p_GetValAt(j)) = nullptr;
      object->Destroy(mode, 0);
    }
    mst_DuplicatedObjects.Clear();
    return;
  }
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (object == nullptr || object->mpo_Group != nullptr) continue;
    if (mode != 0)
      object->mu32_Status |= OBJ_kStatusKept;
    else
      object->mu32_Status &= ~OBJ_kStatusKept;
  }
  if (mu32_CancelRequested.load(std::memory_order_acquire) != 0) return;
  if (mode == 0) {
    FlushDynID();
    return;
  }
  for (u32 i = 0; i < mst_DynKeyObjects.u32_GetCount();) {
    OBJ* object = static_cast<OBJ*>(mst_DynKeyObjects.p_GetPointerAt(i));
    const LOA_tt_KeyAdr* model = object != nullptr && object->mu32_ModelKey != 0
                                     ? LOA_pt_KeySearchAddress(object->mu32_ModelKey, 0)
                                     : nullptr;
    if (object == nullptr || object->mu32_ModelKey == 0 || (model != nullptr && model->p_Address != nullptr)) {
      ++i;
      continue;
    }
    LOA_b_DeleteAddress(object);
    delete object;
    mst_DynKeyObjects.RemoveAtOrdered(i);
  }
}

// ---- The threaded load.

void ViD::LoadList_Thread() {
  const u32 all = u32_LoadStatsBegin("all_thread");
  b_LoadList_Preload(mh_CurrentListKey, &mpo_CurrentList);
  if (mh_SecondListKey != 0) b_LoadList_Preload(mh_SecondListKey, &mpo_SecondList);
  if (mh_ThirdListKey != 0) b_LoadList_Preload(mh_ThirdListKey, &mpo_ThirdList);

  const u32 destruction = u32_LoadStatsBegin("Destruction");
  HandOver(this, &ViD::LoadList_ActionPrepare);
  LoadStatsEnd(destruction);

  LoadList_Do();

  const u32 reinit = u32_LoadStatsBegin("Reinit");
  mi32_ReinitStage = 0;
  HandOver(this, &ViD::LoadList_ActionReinit);
  LoadStatsEnd(reinit);

  LoadTextures(mapo_NewWorlds, mu32_NewWorldCount);
  K3D::RegisterAsyncTemplateKind();
  LoadSounds(mapo_NewWorlds, mu32_NewWorldCount, 0);
  LoadTexts(mapo_NewWorlds, mu32_NewWorldCount, 0);
  LoadUIPackages(this);
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->MarkAllFilesLoaded();
  LoadStatsEnd(all);

  LoadList_ChangeAction(&ViD::LoadList_ActionEnd);
  LoadList_SwitchContext();
}

void ViD::LoadList_ActionPrepare() {
  mu32_CurDestroyList = 1;
  // A load that cannot be prepared (list missing, a world not in the
  // bigfile) goes on as cancelled: nothing is loaded and its end undoes it.
  if (b_LoadList_Prepare(1, mpu32_LoadMask, mu32_LoadMaskCount) == 0) {
    mu32_RegisteredCount = 0;
    mu32_CancelRequested.store(1, std::memory_order_release);
  }
  mu32_CurDestroyList = 0;
  K3D::TL_EnableLockLoad(1);
  (this->*ViD_gst_EngineSteps.pfn_UpdateRenderSecto)();
  StartRayCastOptim();
  LoadList_ChangeAction(&ViD::LoadList_ActionDestroy);
}

void ViD::LoadList_ActionDestroy() {
  // The time slice of this platform never runs out: only the count of
  // destructions per frame ends a call early.
  TOOarray& dying = mast_DestroyList[1];
  u32 destroyed = 0;
  u32 waiting = 0;
  for (u32 i = 0; i < dying.u32_GetCount(); ++i) {
    OBJ* object = static_cast<OBJ*>(dying.p_GetPointerAt(i));
    if (object == nullptr) continue;
    if (object->mu16_DestroyCountdown != 0) {
      --object->mu16_DestroyCountdown;
      waiting = 1;
      continue;
    }
    object->ForgetDynID();
    *static_cast<void**>(dying.p_GetValAt(i)) = nullptr;
    object->Destroy(1, 1);
    if (++destroyed == mu32_DestroysPerFrame) return;
  }
  if (waiting != 0) return;
  dying.Clear();
  LoadList_Duplicated(1, true);
  K3D::mb_AsyncLoading = 1;
  CleanBeforeLoading(0);
  LoadList_SwitchContext();
}

void ViD::LoadList_ActionReinit() {
  // Never sliced on this platform: every stage runs in one call.
  if (mi32_ReinitStage == 0) {
    mi32_ReinitStage = 1;
    mu32_ReinitPosition = 0;
  }
  if (mi32_ReinitStage == 1) {
    for (u32 n = mu32_ReinitPosition; n < mu32_NewWorldCount; ++n)
      if (mapo_NewWorlds[n] != nullptr) mapo_NewWorlds[n]->AfterLoading();
    // Kept worlds go back to their registered slots; one that no slot named
    // is appended after them (never over a committed world).
    for (u32 k = 0; k < mu32_KeptCount; ++k) {
      WOR* world = mapo_KeptWorlds[k];
      const i32 position = mai16_KeptPositions != nullptr ? mai16_KeptPositions[k] : -1;
      if (position >= 0 && static_cast<u32>(position) < mu32_NewWorldCount) {
        mapo_NewWorlds[position] = world;
      } else if (mu32_NewWorldCount < ViD_kMaxRegisteredWorlds) {
        mapo_NewWorlds[mu32_NewWorldCount++] = world;
      } else {
        world->Destroy(0);
      }
    }
    mu32_KeptCount = 0;
    mi32_ReinitStage = 2;
    mu32_ReinitPosition = 0;
  }
  if (mi32_ReinitStage == 2) {
    for (u32 n = mu32_ReinitPosition; n < mu32_NewWorldCount; ++n)
      if (mapo_NewWorlds[n] != nullptr) mapo_NewWorlds[n]->Reinit();
    if (SCR2CPP_b_IsActive() != 0) SCR2CPP_CallInitializeModels();
    LoadList_SwitchContext();
    mi32_ReinitStage = -1;
  }
}

void ViD::LoadList_ActionEnd() {
  if (mu32_FlushRequested == 0 && mu32_CancelRequested.load(std::memory_order_acquire) == 0) return;
  const u32 phase = u32_LoadStatsBegin("End");
  mu32_FlushRequested = 0;
  const u32 cancelled = mu32_CancelRequested.load(std::memory_order_acquire);
  if (cancelled != 0) LoadList_CancelWorlds();
  const u32 secondWasSet = mh_SecondListKey != 0 ? 1 : 0;
  if (secondWasSet != 0) {
    if (cancelled == 0) {
      b_LoadList_FlushWorlds(0, mpu32_LoadMask, mu32_LoadMaskCount, mpo_SecondList);
      if (mpo_CurrentList != nullptr) mpo_CurrentList->Destroy();
      mpo_CurrentList = mpo_SecondList;
      mh_CurrentListKey = mh_SecondListKey;
      mpo_SecondList = nullptr;
    }
    if (mpo_SecondList != nullptr) mpo_SecondList->Destroy();
    mpo_SecondList = nullptr;
    mh_SecondListKey = 0;
  }
  mu32_ThreadedLoad = 0;
  mu32_LoadCancel = 0;
  K3D::mb_AsyncLoading = 0;
  K3D::TL_EnableLockLoad(0);
  if (cancelled == 0) {
    StopRayCastOptim();
    LoadList_End(1, secondWasSet != 0 ? 0 : 1);
  }
  if (mpo_ThirdList != nullptr) mpo_ThirdList->Destroy();
  mpo_ThirdList = nullptr;
  mh_ThirdListKey = 0;
  LoadStatsEnd(phase);
  LoadList_Exit(1);
  mpfn_LoadAction = nullptr;
  SetHandOff(this, 2);
}
