// The bigfile core: opening, the file table and key index, temporary
// buffers, access slots and thread registration.

#include "base/bigfile/big_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

u32 LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;
u32 BIG_gu32_OpenShared = 0;

std::atomic<u32> BIG::msu32_NbInstances{0};
BIG_tt_TmpBuffer_ BIG::ms_BufRead[BIG::mcu32_MaxBigAccess];
BIG_tt_TmpBuffer_ BIG::ms_BufWrite[BIG::mcu32_MaxBigAccess];
BIG_tt_TmpBuffer_ BIG::ms_BufRef[BIG::mcu32_MaxBigAccess];

namespace {

// ---- Failure reports

thread_local char t_az_LastError[512];
std::atomic<BIG_tdpfn_Report> g_pfn_Report{nullptr};

// ---- Thread-local slot numbers
//
// Each bigfile object takes a thread-local index; every thread keeps its own
// small table from index to slot number (absent: 0). Indexes are never
// reused, so an entry left behind by a destroyed object can never be taken
// for another object's.
struct TlsEntry {
  u32 u32_Index;
  u32 u32_Value;
};
thread_local std::vector<TlsEntry> t_TlsEntries;
std::atomic<u32> g_u32_NextTlsIndex{1};

u32 u32_TlsGet(u32 index) {
  for (const TlsEntry& e : t_TlsEntries)
    if (e.u32_Index == index) return e.u32_Value;
  return 0;
}

void TlsSet(u32 index, u32 value) {
  for (std::size_t i = 0; i < t_TlsEntries.size(); ++i) {
    if (t_TlsEntries[i].u32_Index != index) continue;
    if (value) {
      t_TlsEntries[i].u32_Value = value;
    } else {
      t_TlsEntries[i] = t_TlsEntries.back();
      t_TlsEntries.pop_back();
    }
    return;
  }
  if (value) t_TlsEntries.push_back({index, value});
}

// Entries of one read of the file table (400 KiB): few system reads, and a
// buffer that stays in the processor cache while its entries are taken.
constexpr u32 kFatBatchEntries = 2048;

bool b_IsAbsent(i64_ p) { return p.u32_High == 0xFFFFFFFFu; }

struct KeyPos {
  u32 h_Key;
  i64_ i64_Pos;
  u32 u32_Slot;  // table order, which decides between slots of one key
};

}  // namespace

const char* BIG_pz_GetLastError() { return t_az_LastError; }

BIG_tdpfn_Report BIG_SetReportFunction(BIG_tdpfn_Report report) { return g_pfn_Report.exchange(report); }

u32 BIG_u32_Fail(const char* format, ...) {
  static constexpr char kTag[] = "[BIGfile] ";
  STD_strcpy(t_az_LastError, kTag);
  va_list args;
  va_start(args, format);
  STD_vsnprintf(t_az_LastError + sizeof(kTag) - 1, sizeof(t_az_LastError) - (sizeof(kTag) - 1), format, args);
  va_end(args);
  if (const BIG_tdpfn_Report report = g_pfn_Report.load()) report(t_az_LastError);
  return 0;
}

// ---- Construction and destruction

BIG::BIG()
    : maz_Path{},
      mu32_Flags(0),
      mt_Header{},
      mpt_Fat(nullptr),
      mpt_FatBlocks(nullptr),
      mpu8_SecondTable(nullptr),
      mpu64_Extents(nullptr),
      mu32_ExtentCount(0),
      mpu64_ExtentRuns(nullptr),
      mu32_ExtentRunCount(0),
      mu32_TlsIndex(0),
      ma_Access{},
      mb_NoWrite(0),
      mb_Open(0) {
  for (BIG_tt_BigAccess_& a : ma_Access) a.h_File = STD_kInvalidFileHandle;
}

BIG::~BIG() {
  if (mu32_TlsIndex) TlsSet(mu32_TlsIndex, 0);
  mu32_TlsIndex = 0;
}

void BIG::Destroy() {
  // Every slot's handle is closed; registered slots become free, so that a
  // registered thread gets a fresh handle if the object is opened again.
  for (u32 i = 0; i < mcu32_MaxBigAccess; ++i) {
    CloseSlotFile(&ma_Access[i]);
    if (i != 0) ma_Access[i].b_InUse = 0;
  }
  mo_KeyIndex.Destroy();
  SetExtents(nullptr, 0);
  DestroyFat();
  if (mb_Open) msu32_NbInstances.fetch_sub(1);
  mb_Open = 0;
  DestroyAllTmpBuf();
  mu32_Flags = 0;
  mb_NoWrite = 0;
}

// ---- Temporary buffers

u32 BIG::b_RequestTmpBuf(BIG_tt_TmpBuffer_* buffer, u32 n) {
  if (!buffer) return 0;
  if (buffer->u32_Capacity >= n && (buffer->p_Data || n == 0)) return 1;
  if (n > 0xFFFFFFFFu - 4096u || !MEM_gpo_Main) return 0;
  const u32 capacity = n + 4096u;
  void* data = buffer->p_Data ? MEM_gpo_Main->p_Realloc(buffer->p_Data, capacity) : MEM_gpo_Main->p_Alloc(capacity);
  if (!data) return 0;  // a failed reallocation keeps the old data
  buffer->p_Data = data;
  buffer->u32_Capacity = capacity;
  return 1;
}

void BIG::DestroyTmpBuf(BIG_tt_TmpBuffer_* buffer) {
  if (!buffer) return;
  if (buffer->p_Data && MEM_gpo_Main) MEM_gpo_Main->Free(buffer->p_Data);
  *buffer = BIG_tt_TmpBuffer_{};
}

void BIG::DestroyAllTmpBuf() { DestroyBigAccessStructs(); }

// ---- Access slots

void BIG::CloseSlotFile(BIG_tt_BigAccess_* a) {
  if (a->h_File != STD_kInvalidFileHandle) STD_IOCloseFile(a->h_File);
  a->h_File = STD_kInvalidFileHandle;
  if (a->pu8_Window && MEM_gpo_Main) MEM_gpo_Main->Free(a->pu8_Window);
  a->pu8_Window = nullptr;
  a->i64_Pos = 0;
  a->i64_WindowPos = 0;
  a->u32_WindowBytes = 0;
  a->pu8_View = nullptr;
  a->u32_ViewBytes = 0;
}

void BIG::InitBigAccessStructs() {
  mu32_TlsIndex = g_u32_NextTlsIndex.fetch_add(1);
  for (BIG_tt_BigAccess_& a : ma_Access)
    a = BIG_tt_BigAccess_{0, STD_kInvalidFileHandle, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0};
  if (msu32_NbInstances.load() == 0) {
    DestroyTmpBuf(&ms_BufRead[0]);
    DestroyTmpBuf(&ms_BufWrite[0]);
    DestroyTmpBuf(&ms_BufRef[0]);
  }
  ma_Access[0] = BIG_tt_BigAccess_{1,       STD_kInvalidFileHandle, &ms_BufRead[0], &ms_BufWrite[0], &ms_BufRef[0], 0,
                                   nullptr, 0,                      0,              nullptr,        0,             0};
}

void BIG::DestroyBigAccessStructs() {
  if (msu32_NbInstances.load() != 0) return;
  const u32 slot = u32_GetThreadSlot();
  DestroyTmpBuf(&ms_BufRead[slot]);
  DestroyTmpBuf(&ms_BufWrite[slot]);
  DestroyTmpBuf(&ms_BufRef[slot]);
}

u32 BIG::u32_GetThreadSlot() const {
  const u32 slot = u32_TlsGet(mu32_TlsIndex);
  return slot < mcu32_MaxBigAccess ? slot : 0;
}

void BIG::SetThreadSlot(u32 slot) { TlsSet(mu32_TlsIndex, slot); }

void BIG::InitSlot(u32 slot) {
  BIG_tt_BigAccess_& a = ma_Access[slot];
  CloseSlotFile(&a);
  a.b_InUse = 1;
  a.h_File = maz_Path[0] ? STD_h_IOOpenFile(maz_Path, 1, 1) : STD_kInvalidFileHandle;
  a.p_BufRead = &ms_BufRead[slot];
  a.p_BufWrite = &ms_BufWrite[slot];
  a.p_BufRef = &ms_BufRef[slot];
}

BIG_tt_BigAccess_* BIG::GetBigAccess() {
  const u32 slot = u32_GetThreadSlot();
  if (slot != 0 && !ma_Access[slot].b_InUse) {
    sys::ScopedLock<sys::Mutex> lock(m_SlotLock);
    if (!ma_Access[slot].b_InUse) InitSlot(slot);
  }
  return &ma_Access[slot];
}

u32 BIG::RegisterThread() { return u32_RegisterThreadPreferring(0); }

u32 BIG::u32_RegisterThreadPreferring(u32 preferred) {
  if (const u32 held = u32_GetThreadSlot()) return held;
  u32 slot = 0;
  {
    // Threads usually register at the same moment, as they start.
    sys::ScopedLock<sys::Mutex> lock(m_SlotLock);
    if (preferred > 0 && preferred < mcu32_MaxBigAccess && !ma_Access[preferred].b_InUse) slot = preferred;
    for (u32 i = 1; i < mcu32_MaxBigAccess && !slot; ++i)
      if (!ma_Access[i].b_InUse) slot = i;
    if (!slot) return 0xFFFFFFFFu;
    // The class-wide buffers of the number are kept as they are: a thread
    // holding the same number in another bigfile may be using them.
    InitSlot(slot);
  }
  SetThreadSlot(slot);
  return slot;
}

u32 BIG::UnregisterThread() {
  const u32 slot = u32_GetThreadSlot();
  if (slot == 0) return 0;
  {
    sys::ScopedLock<sys::Mutex> lock(m_SlotLock);
    BIG_tt_BigAccess_& a = ma_Access[slot];
    DestroyTmpBuf(&ms_BufRead[slot]);
    DestroyTmpBuf(&ms_BufWrite[slot]);
    DestroyTmpBuf(&ms_BufRef[slot]);
    CloseSlotFile(&a);
    a.b_InUse = 0;
  }
  SetThreadSlot(0);
  return slot;
}

u32 BIG::b_SetPath(const char* path) {
  if (!path || STD_strlen(path) >= kPathSize) return 0;
  if (path != maz_Path) STD_strcpy(maz_Path, path);
  return 1;
}

// ---- Opening

u32 BIG::ReadHeader() {
  if (i64_IOSeekBigFile(i64_{0, 0}, STD_kSeekBegin).u32_High == 0xFFFFFFFFu) return 0;
  return b_IOReadBigFile(&mt_Header, sizeof(mt_Header));
}

u32 BIG::b_Open(const char* path, u32 shareWrite, u32 noWrite) {
  mb_NoWrite = noWrite;
  if (BIG_gu32_OpenShared) shareWrite = 1;
  if (!b_IOOpenBigFile(path, shareWrite))
    return BIG_u32_Fail("%s: cannot open the file (system error %d)", path ? path : "(null)",
                        STD_gi_IOLastError.load());
  if (!ReadHeader()) {
    IOCloseBigFile();
    return BIG_u32_Fail("%s: the file is shorter than a bigfile header", path);
  }
  if (mt_Header.u32_Magic != BIG_kMagic) {
    IOCloseBigFile();
    return BIG_u32_Fail("%s: not a bigfile (magic 0x%08x)", path, mt_Header.u32_Magic);
  }
  msu32_NbInstances.fetch_add(1);
  mb_Open = 1;

  // The tables must fit the file: every block header takes 12 bytes of it
  // and every entry slot 200, so larger counts can only be corrupt.
  const i64_ length = i64_IOGetFileLength();
  const u64 fileSize = length.b_IsAbsent() ? 0 : static_cast<u64>(length.Get());
  const BIG_tt_Header_& h = mt_Header;
  const char* refusal = nullptr;
  if (static_cast<u64>(h.u32_FatBlockCount) * BIG_kBlockHeaderSize > fileSize)
    refusal = "more file-table blocks than the file can hold";
  else if (static_cast<u64>(h.u32_SecondBlockCount) * BIG_kBlockHeaderSize > fileSize)
    refusal = "more second-table blocks than the file can hold";
  else if (static_cast<u64>(h.u32_FatCapacity) * BIG_kFatEntrySize > fileSize)
    refusal = "a file-table capacity larger than the file can hold";
  else if (static_cast<u64>(h.u32_FatCapacity) * sizeof(BIG_tt_FatEntry) > 0x7FFFFFFFu)
    refusal = "a file table too large to be held in memory";

  u32 ok = 0;
  if (!refusal) {
    ok = mo_KeyIndex.b_Create(sizeof(i64_), h.u32_FatCapacity, 1);
    const u32 blockBytes = h.u32_FatBlockCount * BIG_kBlockHeaderSize;
    mpt_FatBlocks = static_cast<BIG_tt_FatBlockHeader_*>(blockBytes ? MEM_gpo_Main->p_Alloc(blockBytes) : nullptr);
    const u32 secondBytes = h.u32_SecondBlockCount * BIG_kBlockHeaderSize;
    mpu8_SecondTable = static_cast<u8*>(secondBytes ? MEM_gpo_Main->p_Alloc(secondBytes) : nullptr);
    if (!ok || (blockBytes && !mpt_FatBlocks) || (secondBytes && !mpu8_SecondTable)) {
      ok = BIG_u32_Fail("%s: no memory for a file table of %u entries", path, h.u32_FatCapacity);
    } else {
      ok = ReadFatFiles();
    }
  } else {
    BIG_u32_Fail("%s: %s", path, refusal);
  }
  DestroyFat();
  if (!ok) {
    Destroy();
    return 0;
  }

  // The product flag: extension ".bf" and a file name beginning with "QTZ".
  // The file name follows the last separator, '\\' or '/'.
  const char* dot = STD_strrchr(path, '.');
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  if (dot && STD_strcmpi(dot, ".bf") == 0 && STD_strncmpi(name, "QTZ", 3) == 0) mu32_Flags |= kFlagProduct;
  return 1;
}

namespace {

// Sorts n key-position pairs by key, keeping the table order among equal
// keys: a least-significant-digit radix sort, one pass per byte of the key
// that is not the same in every pair. `spare` holds n pairs.
void SortByKey(KeyPos* pairs, KeyPos* spare, u32 n) {
  u32 counts[4][256] = {};
  for (u32 i = 0; i < n; ++i)
    for (u32 d = 0; d < 4; ++d) ++counts[d][(pairs[i].h_Key >> (8 * d)) & 0xFF];
  KeyPos* from = pairs;
  KeyPos* to = spare;
  for (u32 d = 0; d < 4; ++d) {
    u32* c = counts[d];
    if (c[(pairs[0].h_Key >> (8 * d)) & 0xFF] == n) continue;  // one value: the pass changes nothing
    u32 sum = 0;
    for (u32 v = 0; v < 256; ++v) {
      const u32 k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (u32 i = 0; i < n; ++i) to[c[(from[i].h_Key >> (8 * d)) & 0xFF]++] = from[i];
    KeyPos* t = from;
    from = to;
    to = t;
  }
  if (from != pairs) std::memcpy(pairs, from, static_cast<std::size_t>(n) * sizeof(KeyPos));
}

}  // namespace

u32 BIG::ReadFatFiles() {
  const BIG_tt_Header_& h = mt_Header;
  const i64_ length = i64_IOGetFileLength();
  const u64 fileSize = length.b_IsAbsent() ? 0 : static_cast<u64>(length.Get());
  auto* batch = static_cast<BIG_tt_StoredFatEntry_*>(MEM_gpo_Main->p_Alloc(kFatBatchEntries * BIG_kFatEntrySize));
  // The keys are gathered and sorted once (the index is then written in key
  // order); the positions of the stored files and of the file-table blocks
  // give every stored file its extent.
  const u32 pairBytes = h.u32_FatCapacity * static_cast<u32>(sizeof(KeyPos));
  auto* pairs = static_cast<KeyPos*>(pairBytes ? MEM_gpo_Main->p_Alloc(pairBytes) : nullptr);
  const u64 boundaryCount = static_cast<u64>(h.u32_FatCapacity) + h.u32_FatBlockCount + 1;
  auto* boundaries = static_cast<u64*>(boundaryCount * sizeof(u64) <= 0x7FFFFFFFu
                                           ? MEM_gpo_Main->p_Alloc(static_cast<u32>(boundaryCount * sizeof(u64)))
                                           : nullptr);
  if (!batch || (pairBytes && !pairs) || !boundaries) {
    MEM_gpo_Main->Free(batch);
    MEM_gpo_Main->Free(pairs);
    MEM_gpo_Main->Free(boundaries);
    return BIG_u32_Fail("%s: no memory for reading the file table", maz_Path);
  }
  u32 pairCount = 0, boundaryUsed = 0;
  bool keysInOrder = true, positionsInOrder = true;
  std::vector<u64> blockPositions;  // few: merged into the boundaries at the end

  u32 ok = 1;
  u32 remaining = h.u32_EntryCount;
  u64 base = 0;
  u32 cumulative = 0;
  i64_ position = h.i64_FirstFatBlock;
  // A block chain that comes back to a block already read is corrupt:
  // Brent's cycle test notices within twice the chain's length.
  i64 saved = -1;
  u32 power = 1, steps = 0;
  for (u32 b = 0; b < h.u32_FatBlockCount && ok; ++b) {
    const i64 at = position.Get();
    if (at == saved) {
      ok = BIG_u32_Fail("%s: the file-table blocks form a loop", maz_Path);
      break;
    }
    if (++steps == power) {
      saved = at;
      power *= 2;
      steps = 0;
    }
    if (position.u32_High == 0xFFFFFFFFu || static_cast<u64>(at) + BIG_kBlockHeaderSize > fileSize) {
      ok = BIG_u32_Fail("%s: file-table block %u lies outside the file", maz_Path, b);
      break;
    }
    BIG_tt_FatBlockHeader_& block = mpt_FatBlocks[b];
    if (i64_IOSeekBigFile(position, STD_kSeekBegin).b_IsAbsent() || !b_IOReadBigFile(&block, sizeof(block))) {
      ok = BIG_u32_Fail("%s: cannot read file-table block %u", maz_Path, b);
      break;
    }
    const u32 slots = block.u32_SlotCount;
    const u32 n = remaining < slots ? remaining : slots;
    if (base + n > h.u32_FatCapacity) {
      ok = BIG_u32_Fail("%s: file-table blocks hold more entries than the capacity of %u", maz_Path,
                        h.u32_FatCapacity);
      break;
    }
    if (static_cast<u64>(at) + BIG_kBlockHeaderSize + static_cast<u64>(n) * BIG_kFatEntrySize > fileSize) {
      ok = BIG_u32_Fail("%s: file-table block %u runs past the end of the file", maz_Path, b);
      break;
    }
    blockPositions.push_back(static_cast<u64>(at));
    // Slots from base up to the cumulative count are indexed.
    const u64 sum = static_cast<u64>(cumulative) + slots;
    const u32 indexedEnd = sum < h.u32_EntryCount ? static_cast<u32>(sum) : h.u32_EntryCount;
    for (u32 done = 0; done < n && ok;) {
      const u32 count = n - done < kFatBatchEntries ? n - done : kFatBatchEntries;
      if (!b_IOReadBigFile(batch, count * BIG_kFatEntrySize)) {
        ok = BIG_u32_Fail("%s: cannot read the entries of file-table block %u", maz_Path, b);
        break;
      }
      for (u32 i = 0; i < count; ++i) {
        const BIG_tt_StoredFatEntry_& s = batch[i];
        const u32 slot = static_cast<u32>(base) + done + i;
        if (slot >= indexedEnd || b_IsAbsent(s.i64_Pos)) continue;
        if (pairCount && pairs[pairCount - 1].h_Key > s.h_Key) keysInOrder = false;
        pairs[pairCount++] = KeyPos{s.h_Key, s.i64_Pos, slot};
        const u64 p = static_cast<u64>(s.i64_Pos.Get());
        if (boundaryUsed && boundaries[boundaryUsed - 1] > p) positionsInOrder = false;
        boundaries[boundaryUsed++] = p;
      }
      done += count;
    }
    if (!ok) break;
    remaining = remaining > slots ? remaining - slots : 0;
    cumulative = indexedEnd;
    base += slots;
    position = block.i64_NextBlock;
  }

  if (ok) {
    // Of two slots with one key, the later one in the table wins: the sort
    // keeps table order among equal keys and the last of each run is kept.
    if (!keysInOrder) {
      auto* spare = static_cast<KeyPos*>(MEM_gpo_Main->p_Alloc(pairBytes));
      if (spare) {
        SortByKey(pairs, spare, pairCount);
      } else {
        std::stable_sort(pairs, pairs + pairCount, [](const KeyPos& a, const KeyPos& b) { return a.h_Key < b.h_Key; });
      }
      MEM_gpo_Main->Free(spare);
    }
    // The index was created with room for every slot: its elements are
    // written in place, already in key order.
    const u32 elementSize = mo_KeyIndex.u32_GetElemSize();
    if (mo_KeyIndex.u32_GetCount() == 0 && mo_KeyIndex.u32_GetCapacity() >= pairCount &&
        elementSize == 4 + sizeof(i64_)) {
      auto* out = static_cast<u8*>(mo_KeyIndex.p_GetArray());
      u32 count = 0;
      for (u32 i = 0; i < pairCount; ++i) {
        if (i + 1 != pairCount && pairs[i + 1].h_Key == pairs[i].h_Key) continue;
        std::memcpy(out, &pairs[i].h_Key, 4);
        std::memcpy(out + 4, &pairs[i].i64_Pos, sizeof(i64_));
        out += elementSize;
        ++count;
      }
      mo_KeyIndex.SetCount(count);
    } else {
      for (u32 i = 0; i < pairCount; ++i)
        if (i + 1 == pairCount || pairs[i + 1].h_Key != pairs[i].h_Key) KeyAddPos(pairs[i].h_Key, pairs[i].i64_Pos);
    }
    // The stored files usually lie in table order; the blocks and the end of
    // the file are merged in from the back.
    if (!positionsInOrder) std::sort(boundaries, boundaries + boundaryUsed);
    blockPositions.push_back(fileSize);
    std::sort(blockPositions.begin(), blockPositions.end());
    u32 i = boundaryUsed, j = static_cast<u32>(blockPositions.size());
    boundaryUsed += j;
    for (u32 k = boundaryUsed; j > 0;)
      boundaries[--k] = i > 0 && boundaries[i - 1] > blockPositions[j - 1] ? boundaries[--i] : blockPositions[--j];
    if (boundaryUsed < boundaryCount / 4 * 3) {
      void* fitted = MEM_gpo_Main->p_Realloc(boundaries, boundaryUsed * static_cast<u32>(sizeof(u64)));
      if (fitted) boundaries = static_cast<u64*>(fitted);
    }
    SetExtents(boundaries, boundaryUsed);
    boundaries = nullptr;
  }
  MEM_gpo_Main->Free(boundaries);
  MEM_gpo_Main->Free(pairs);
  MEM_gpo_Main->Free(batch);
  return ok;
}

void BIG::DestroyFat() {
  if (MEM_gpo_Main) {
    MEM_gpo_Main->Free(mpt_Fat);
    MEM_gpo_Main->Free(mpt_FatBlocks);
    MEM_gpo_Main->Free(mpu8_SecondTable);
  }
  mpt_Fat = nullptr;
  mpt_FatBlocks = nullptr;
  mpu8_SecondTable = nullptr;
}

// ---- Key index and extents

void BIG::SetExtents(u64* boundaries, u32 count) {
  if (MEM_gpo_Main) {
    MEM_gpo_Main->Free(mpu64_Extents);
    MEM_gpo_Main->Free(mpu64_ExtentRuns);
  }
  mpu64_Extents = boundaries;
  mu32_ExtentCount = boundaries ? count : 0;
  mpu64_ExtentRuns = nullptr;
  mu32_ExtentRunCount = 0;
  // A single run needs no summary; without memory for one, the search runs
  // over the whole array.
  if (mu32_ExtentCount <= kExtentRun || !MEM_gpo_Main) return;
  const u32 runs = (mu32_ExtentCount + kExtentRun - 1) / kExtentRun;
  mpu64_ExtentRuns = static_cast<u64*>(MEM_gpo_Main->p_Alloc(runs * static_cast<u32>(sizeof(u64))));
  if (!mpu64_ExtentRuns) return;
  for (u32 i = 0; i < runs; ++i) mpu64_ExtentRuns[i] = mpu64_Extents[i * kExtentRun];
  mu32_ExtentRunCount = runs;
}

u32 BIG::u32_ExtentAt(i64 position) const {
  if (position < 0 || mu32_ExtentCount == 0) return 0;
  const u64 p = static_cast<u64>(position);
  const u64* begin = mpu64_Extents;
  const u64* end = mpu64_Extents + mu32_ExtentCount;
  const u64* from = begin;
  const u64* to = end;
  if (mu32_ExtentRunCount) {
    // The run whose first boundary is the last one not past p; the first
    // boundary not below p lies in it or starts the next run.
    const u64* runs = mpu64_ExtentRuns;
    const u64* run = std::upper_bound(runs, runs + mu32_ExtentRunCount, p);
    if (run == runs) return 0;
    const u32 first = static_cast<u32>(run - runs - 1) * kExtentRun;
    from = begin + first;
    to = mu32_ExtentCount - first > kExtentRun ? from + kExtentRun : end;
  }
  const u64* at = std::lower_bound(from, to, p);
  if (at == end || *at != p) return 0;
  // Boundaries repeat only around empty stored files.
  const u64* next = at + 1 < end && at[1] != p ? at + 1 : std::upper_bound(at, end, p);
  if (next == end) return 0;
  const u64 bytes = *next - p;
  return bytes < 0xFFFFFFFFu ? static_cast<u32>(bytes) : 0xFFFFFFFFu;
}

void BIG::KeyAddPos(u32 key, i64_ position) { mo_KeyIndex.p_Add(key, &position); }

void BIG::KeyRemovePos(u32 key) { mo_KeyIndex.Remove(key); }

i64_ BIG::i64_KeySearchPos(u32 key) const {
  const void* payload = mo_KeyIndex.u32_GetCount() ? mo_KeyIndex.p_Find(key, nullptr) : nullptr;
  if (!payload) return i64_Absent;
  i64_ position;
  STD_memcpy(&position, payload, sizeof(position));
  return position;
}
