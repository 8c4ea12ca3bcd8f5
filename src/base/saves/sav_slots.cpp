// The save-slot store (see sav_slots.h).

#include "base/saves/sav_slots.h"

#include "base/files/std_file.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

namespace {

// Keeps tables of save slots in memory and moves slot headers, user blocks and variable data
// between them and slot files. Settings come first, then SAV_b_CreateSlotTable, because slot
// lookups give null without a table and reads and header writes then return 0. Single-file and
// merged slots share the same read and write helpers, which differ just in path and starting
// offset. Variable data passes through one record buffer shared by the slots, so a read with data
// replaces what an earlier read left there. Memory comes from the engine arena, which must exist
// before tables or buffers are filled.
struct RecordBuffer {
  u8* pu8_Data;
  u32 u32_Capacity;
  u32 u32_Used;
};

// Three words stand before the bytes of each record: owner at 0, id at 4 and data size at 8.
constexpr u32 kRecordHeader = 12;
constexpr u32 kGrowth = 1024;

SAV_tt_Structure g_Structures[SAV_kStructureCount];
// Slot reads fill this buffer; the second one changes just through the functions ending in 2.
RecordBuffer g_SlotData;
RecordBuffer g_SlotData2;
u32 g_PhotosPerSlot = 0;
u32 g_Enabled = 0;
u32 g_FirstBoot = 0;
char g_Folder[STD_kPathSize];

const char16_t kEmptyName[] = u"Empty";

// Resetting the whole struct also clears capacity and used size, so the next b_Hold allocates
// afresh.
void FreeBuffer(RecordBuffer& b) {
  if (b.pu8_Data && MEM_gpo_Main) MEM_gpo_Main->Free(b.pu8_Data);
  b = RecordBuffer{};
}

// Makes the buffer hold `used` bytes; grows to used + 1024 when it is
// smaller. 0 when the memory cannot be had (nothing changes).
u32 b_Hold(RecordBuffer& b, u32 used) {
  // The pointer test matters for used = 0: an empty buffer has capacity 0 and would pass the size
  // test alone, yet SAV_p_ReserveSlotData(0) must give a non-null pointer for b_Read to succeed.
  if (used <= b.u32_Capacity && b.pu8_Data) return 1;
  // Keeps the addition below from wrapping to a small capacity.
  if (used > 0xFFFFFFFFu - kGrowth) return 0;
  const u32 capacity = used + kGrowth;
  // For example, used = 2000 asks for 3024 bytes. The block may move, so pointers taken into the
  // buffer earlier can go stale. On failure the old block stays valid, hence the fields are set
  // after the check.
  void* data = MEM_gpo_Main->p_Realloc(b.pu8_Data, capacity);
  if (!data) return 0;
  b.pu8_Data = static_cast<u8*>(data);
  b.u32_Capacity = capacity;
  return 1;
}

// Copies bytes instead of casting because records are packed without padding: a first record with
// 5 data bytes puts the next header at offset 17.
u32 u32_Word(const u8* p) {
  u32 v;
  STD_memcpy(&v, p, 4);
  return v;
}

void PutWord(u8* p, u32 v) { STD_memcpy(p, &v, 4); }

// Replaces the record of (owner, id) or appends a new one, and returns the used size. When memory
// cannot be had, the buffer and the returned size stay as they were.
u32 u32_AddRecord(RecordBuffer& b, u32 owner, u32 id, const void* data, u32 n) {
  // Find the record of (owner, id); a record whose size runs past the used
  // bytes (data read from a slot file) ends the walk.
  u32 at = 0xFFFFFFFFu;
  u32 oldSize = 0;
  for (u32 offset = 0; offset < b.u32_Used && b.u32_Used - offset >= kRecordHeader;) {
    const u8* r = b.pu8_Data + offset;
    const u32 size = u32_Word(r + 8);
    // Subtracting from the bytes left, rather than adding to the offset, keeps a huge stored size
    // from wrapping past the test.
    if (size > b.u32_Used - offset - kRecordHeader) break;
    if (u32_Word(r) == owner && u32_Word(r + 4) == id) {
      at = offset;
      oldSize = size;
      break;
    }
    offset += kRecordHeader + size;
  }
  if (at != 0xFFFFFFFFu) {
    // With 100 bytes used, replacing 20 data bytes by 8 gives 88. The sum is 64-bit so that a
    // large n is caught by the limit test instead of wrapping.
    const u64 used = static_cast<u64>(b.u32_Used) - oldSize + n;
    if (used > 0xFFFFFFFFu - kGrowth || !b_Hold(b, static_cast<u32>(used))) return b.u32_Used;
    const u32 tail = at + kRecordHeader + oldSize;
    // Shifts the later records to their new place before the data is written, since a longer
    // record would overwrite them. The ranges can overlap, hence memmove. The length needs the old
    // used size, so that is updated afterwards. In the example above, with the record at 0, 68
    // bytes move from 32 to 20.
    STD_memmove(b.pu8_Data + at + kRecordHeader + n, b.pu8_Data + tail, b.u32_Used - tail);
    b.u32_Used = static_cast<u32>(used);
  } else {
    const u64 used = static_cast<u64>(b.u32_Used) + kRecordHeader + n;
    if (used > 0xFFFFFFFFu - kGrowth || !b_Hold(b, static_cast<u32>(used))) return b.u32_Used;
    at = b.u32_Used;
    PutWord(b.pu8_Data + at, owner);
    PutWord(b.pu8_Data + at + 4, id);
    b.u32_Used = static_cast<u32>(used);
  }
  // Shared by both branches: a replaced record keeps its owner and id but needs its new size.
  PutWord(b.pu8_Data + at + 8, n);
  if (data)
    STD_memcpy(b.pu8_Data + at + kRecordHeader, data, n);
  else
    STD_memclear(b.pu8_Data + at + kRecordHeader, n);
  return b.u32_Used;
}

// Frees the user blocks and keeps the table. Clearing each pointer lets b_Read allocate again and
// prevents a second free.
void FreeSlotBlocks(SAV_tt_Structure& s, bool inUseOnly) {
  for (u32 i = 0; s.pt_Slots && i < s.u32_TableCount; ++i) {
    SAV_tt_Slot& slot = s.pt_Slots[i];
    if (inUseOnly && !slot.t_Header.b_InUse) continue;
    if (slot.pu8_UserBlock) MEM_gpo_Main->Free(slot.pu8_UserBlock);
    slot.pu8_UserBlock = nullptr;
  }
}

void FreeTable(SAV_tt_Structure& s) {
  // The blocks go first because their pointers are stored in the table freed next.
  FreeSlotBlocks(s, false);
  if (s.pt_Slots) MEM_gpo_Main->Free(s.pt_Slots);
  s.pt_Slots = nullptr;
  s.u32_TableCount = 0;
}

// The path of a slot file: "slt_<slot>_<structure>.sav", or
// "slt_xx_<structure>.sav" when merged. 0 when it does not fit.
u32 b_SlotPath(char (&path)[STD_kPathSize], u32 slot, u32 structure, bool merged) {
  const char* folder = g_Folder[0] ? g_Folder : STD_IOGetExecPath();
  const i32 n = merged ? STD_snprintf(path, STD_kPathSize, "%s/slt_xx_%u.sav", folder, structure)
                       : STD_snprintf(path, STD_kPathSize, "%s/slt_%u_%u.sav", folder, slot, structure);
  return n > 0 && static_cast<u32>(n) < STD_kPathSize;
}

// Where slot s of a merged structure begins.
u64 u64_MergedOffset(u32 slot, const SAV_tt_Structure& s) {
  // Each slot has a fixed stride, so slot 2 of a structure of size 1000 begins at 2 * (1000 +
  // SAV_kHeaderSize). The 64-bit product does not wrap for 32-bit inputs.
  return static_cast<u64>(slot) * (static_cast<u64>(s.u32_Size) + SAV_kHeaderSize);
}

// Any nonzero user buffer size gives a block of the same fixed size in the file and in memory; the
// configured size just limits what SAV_GetSlotUserBuffer copies out.
u32 u32_UserBlockBytes(const SAV_tt_Structure& s) { return s.u32_UserBufferSize ? SAV_kUserBlockSize : 0; }

// Reads a slot from its file: the header (its magic checked), the user block
// and, when withData, the variable data into the slot record buffer. The
// slot takes the header only when everything could be read; a file that is
// not a slot, or is cut short or oversized, leaves the slot not in use.
u32 b_Read(u32 slot, u32 structure, bool merged, bool withData) {
  SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  if (!s) return 0;
  const SAV_tt_Structure& st = g_Structures[structure];
  char path[STD_kPathSize];
  if (!b_SlotPath(path, slot, structure, merged)) return 0;
  const STD_tt_FileHandle h = STD_h_IOOpenReadFile(path, 0);
  // A file that cannot be opened leaves the slot as it was, unlike a file that opens but fails a
  // later check.
  if (h == STD_kInvalidFileHandle) return 0;
  const u64 base = merged ? u64_MergedOffset(slot, st) : 0;
  const i64_ fileSize = STD_i64_IOGetFileSize(h);
  // An unknown size counts as 0, which fails the header test below.
  const u64 size = fileSize.b_IsAbsent() ? 0 : static_cast<u64>(fileSize.Get());
  SAV_tt_StoredHeader header;
  // Proving that the header lies inside the file also keeps the later size - base -
  // SAV_kHeaderSize from going below zero.
  u32 ok = base + SAV_kHeaderSize <= size &&
           !STD_i64_IOSeekFile(h, i64_::From(static_cast<i64>(base)), STD_kSeekBegin).b_IsAbsent() &&
           STD_b_IOReadFile(h, &header, SAV_kHeaderSize);
  if (!ok || header.u16_Magic != SAV_kMagic) {
    s->t_Header.b_InUse = 0;
    STD_IOCloseFile(h);
    return 0;
  }
  // The name comes from the file and may lack a terminator; forcing one stops readers at the end
  // of the array.
  header.awc_Name[SAV_kNameChars - 1] = 0;
  const u32 user = u32_UserBlockBytes(st);
  if (withData) {
    // The variable data must be in the file. In a merged file it must also
    // fit its slot (the structure size counts the user block): the next
    // slot begins there.
    const u64 inFile = size - base - SAV_kHeaderSize > user ? size - base - SAV_kHeaderSize - user : 0;
    // A structure smaller than its user block has room 0 instead of a wrapped huge value.
    const u64 room = st.u32_Size > user ? st.u32_Size - user : 0;
    // With structure size 1000 and no user block, a merged slot claiming 1200 bytes is refused
    // even if the file is long enough, as the last 200 belong to the next slot.
    ok = header.u32_VarSize <= inFile && (!merged || header.u32_VarSize <= room);
  }
  if (ok && user) {
    // The block is allocated at the first read that needs it and reused by later ones. It stays
    // with the slot even when the read fails.
    if (!s->pu8_UserBlock) s->pu8_UserBlock = static_cast<u8*>(MEM_gpo_Main->p_Alloc(SAV_kUserBlockSize));
    ok = s->pu8_UserBlock && STD_b_IOReadFile(h, s->pu8_UserBlock, SAV_kUserBlockSize);
  }
  if (ok && withData) {
    // Discards the records of the previous slot. A header-only read does not touch them.
    void* data = SAV_p_ReserveSlotData(header.u32_VarSize);
    ok = data && (header.u32_VarSize == 0 || STD_b_IOReadFile(h, data, header.u32_VarSize));
    // Drops half-read bytes so that they are not walked as records.
    if (!ok) SAV_ResetSlotData();
  }
  STD_IOCloseFile(h);
  if (!ok) {
    s->t_Header.b_InUse = 0;
    return 0;
  }
  s->t_Header = header;
  return 1;
}

// Writes a slot's header at a position of its file (the in-memory word is
// written as 0), then its user block when wanted. A deletion marks the slot
// not in use once the file is open: a file that cannot be opened changes
// nothing.
u32 b_WriteHeader(SAV_tt_Slot* s, u32 slot, u32 structure, bool merged, bool withUserBlock, bool deleting) {
  char path[STD_kPathSize];
  if (!b_SlotPath(path, slot, structure, merged)) return 0;
  const STD_tt_FileHandle h = STD_h_IOOpenOrCreateWriteFile(path, 0);
  if (h == STD_kInvalidFileHandle) return 0;
  // Must precede the header copy below, so that the file also receives the cleared flag. If the
  // write then fails, the slot still stays not in use in memory.
  if (deleting) s->t_Header.b_InUse = 0;
  const u64 base = merged ? u64_MergedOffset(slot, g_Structures[structure]) : 0;
  SAV_tt_StoredHeader header = s->t_Header;
  header.u32_UserWord = 0;
  u32 ok = !STD_i64_IOSeekFile(h, i64_::From(static_cast<i64>(base)), STD_kSeekBegin).b_IsAbsent() &&
           STD_b_IOWriteFile(h, &header, SAV_kHeaderSize);
  // A slot whose user block was not loaded writes just its header, and that counts as success.
  if (ok && withUserBlock && g_Structures[structure].u32_UserBufferSize && s->pu8_UserBlock)
    ok = STD_b_IOWriteFile(h, s->pu8_UserBlock, SAV_kUserBlockSize);
  STD_IOCloseFile(h);
  return ok;
}

}  // namespace

// ---- Lifecycle and settings

void SAV_Init() {
  // Merge flags and user buffer sizes survive this reset; SAV_InitAll clears them too.
  for (SAV_tt_Structure& s : g_Structures) {
    if (MEM_gpo_Main) FreeTable(s);
    s.u32_RequestedCount = s.u32_Size = s.u32_SlotCount = 0;
  }
  if (MEM_gpo_Main) {
    FreeBuffer(g_SlotData);
    FreeBuffer(g_SlotData2);
  }
  g_PhotosPerSlot = g_Enabled = g_FirstBoot = 0;
}

void SAV_InitAll() {
  SAV_Init();
  for (SAV_tt_Structure& s : g_Structures) s.b_Merged = s.u32_UserBufferSize = 0;
}

// Counts and sizes remain, so SAV_b_CreateSlotTable can build the tables again without new
// settings.
void SAV_Destroy() {
  FreeBuffer(g_SlotData);
  FreeBuffer(g_SlotData2);
  for (SAV_tt_Structure& s : g_Structures) FreeTable(s);
}

// Tables and headers stay, and slots not in use keep their blocks until the table is freed.
void SAV_End() {
  for (SAV_tt_Structure& s : g_Structures) FreeSlotBlocks(s, true);
}

u32 SAV_b_SetStructureMaxSize(u32 structure, u32 slotCount, u32 structureSize) {
  if (structure >= SAV_kStructureCount) return 0;
  SAV_tt_Structure& s = g_Structures[structure];
  s.u32_RequestedCount = slotCount;
  // The photo structure gets its size from SAV_b_SetMaxPhotosPerSlot instead.
  if (structure != SAV_kPhotoStructure) s.u32_Size = structureSize;
  // A count above the single-file limit takes effect just for merged structures, so
  // SAV_SetSlotsMerge has to come first. Otherwise the old count stays, although the call returns
  // 1.
  if (s.b_Merged || slotCount <= SAV_kMaxSingleFileSlots) s.u32_SlotCount = slotCount;
  return 1;
}

u32 SAV_b_SetStructureSize(u32 structure, u32 size) {
  if (structure >= SAV_kStructureCount) return 0;
  if (structure != SAV_kPhotoStructure) g_Structures[structure].u32_Size = size;
  return 1;
}

u32 SAV_b_SetMaxPhotosPerSlot(u32 photos, u32 structureSize) {
  if (photos == 0) return 0;
  g_PhotosPerSlot = photos;
  g_Structures[SAV_kPhotoStructure].u32_Size = structureSize;
  return 1;
}

void SAV_SetUserBufferSize(u32 structure, u32 size) {
  if (structure < SAV_kStructureCount && !g_Enabled) g_Structures[structure].u32_UserBufferSize = size;
}

u32 SAV_u32_GetUserBlockSize(u32 structure) {
  return structure < SAV_kStructureCount ? u32_UserBlockBytes(g_Structures[structure]) : 0;
}

void SAV_SetSlotsMerge(u32 structure) {
  if (structure < SAV_kStructureCount) g_Structures[structure].b_Merged = 1;
}

u32 SAV_b_IsSlotsMerged(u32 structure) {
  return structure < SAV_kStructureCount ? g_Structures[structure].b_Merged : 0;
}

u32 SAV_b_IsEnabled() { return g_Enabled; }
void SAV_ClearEnabled() { g_Enabled = 0; }
u32 SAV_b_IsFirstBoot() { return g_FirstBoot; }

u32 SAV_b_NeedFirstBoot() {
  char path[STD_kPathSize];
  // The presence of the single file of slot 0, structure 0 decides; its contents are not examined.
  if (!b_SlotPath(path, 0, 0, false)) return 1;
  const STD_tt_FileHandle h = STD_h_IOOpenReadFile(path, 0);
  if (h == STD_kInvalidFileHandle) return 1;
  STD_IOCloseFile(h);
  return 0;
}

void SAV_UpdateValid(u32) {}

u32 SAV_u32_GetPhotosPerSlot() { return g_PhotosPerSlot; }

const SAV_tt_Structure* SAV_pt_GetStructure(u32 structure) {
  return structure < SAV_kStructureCount ? &g_Structures[structure] : nullptr;
}

u32 SAV_b_CreateSlotTable(u32 structure) {
  if (structure >= SAV_kStructureCount) return 0;
  SAV_tt_Structure& s = g_Structures[structure];
  // The old table goes before the checks, so a failed call leaves the structure without one.
  FreeTable(s);
  // Keeps the byte count from overflowing 32 bits.
  if (s.u32_SlotCount == 0 || s.u32_SlotCount > 0xFFFFFFFFu / sizeof(SAV_tt_Slot)) return 0;
  const u32 bytes = s.u32_SlotCount * static_cast<u32>(sizeof(SAV_tt_Slot));
  s.pt_Slots = static_cast<SAV_tt_Slot*>(MEM_gpo_Main->p_Alloc(bytes));
  if (!s.pt_Slots) return 0;
  // Zeroed slots are not in use and have null user blocks, which FreeSlotBlocks and b_Read rely
  // on.
  STD_memclear(s.pt_Slots, bytes);
  s.u32_TableCount = s.u32_SlotCount;
  return 1;
}

void SAV_SetSlotFolder(const char* folder) {
  if (!folder) {
    g_Folder[0] = 0;
    return;
  }
  STD_strcpy(g_Folder, folder);
}

// ---- Slots

SAV_tt_Slot* SAV_pt_GetSlot(u32 slot, u32 structure) {
  if (structure >= SAV_kStructureCount) return nullptr;
  SAV_tt_Structure& s = g_Structures[structure];
  // The configured count can change after the table was built, so both limits apply. With a table
  // of 10 and a count raised to 20, slot 15 is refused until the table is rebuilt.
  if (!s.pt_Slots || slot >= s.u32_SlotCount || slot >= s.u32_TableCount) return nullptr;
  return &s.pt_Slots[slot];
}

void SAV_SetSlotInUse(u32 slot, u32 structure) {
  if (SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure)) s->t_Header.b_InUse = 1;
}

void SAV_SetSlotNameW(u32 slot, u32 structure, const char16_t* name) {
  SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  if (!s) return;
  u32 i = 0;
  // A longer name is cut to leave room for the terminator, and a null name becomes empty.
  for (; name && name[i] && i < SAV_kNameChars - 1; ++i) s->t_Header.awc_Name[i] = name[i];
  s->t_Header.awc_Name[i] = 0;
}

const char16_t* SAV_pwz_GetSlotName(u32 slot, u32 structure) {
  const SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  return s && s->t_Header.b_InUse ? s->t_Header.awc_Name : kEmptyName;
}

// On entry *length is the capacity of *storage, or the size to allocate when *storage is null; the
// caller then owns that block. It must be at least the configured user size, and success leaves it
// unchanged.
void SAV_GetSlotUserBuffer(u32 slot, u32 structure, u8** storage, u32* length, u8** end) {
  const SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  const u32 userSize = s ? g_Structures[structure].u32_UserBufferSize : 0;
  if (s && s->t_Header.b_InUse && userSize && s->pu8_UserBlock && *length >= userSize) {
    if (!*storage) *storage = static_cast<u8*>(MEM_gpo_Main->p_Alloc(*length));
    if (*storage) {
      // The block holds at most 8212 bytes of user data.
      const u32 n = userSize < SAV_kUserDataMax ? userSize : SAV_kUserDataMax;
      STD_memcpy(*storage, s->pu8_UserBlock + SAV_kUserRecordHeader, n);
      if (end) *end = *storage + n;
      return;
    }
  }
  *length = 0;
  // Failure also frees a buffer the caller passed in, so *storage has to be an arena block.
  if (*storage) MEM_gpo_Main->Free(*storage);
  *storage = nullptr;
  if (end) *end = nullptr;
}

u32 SAV_b_ReadSlot(u32 slot, u32 structure) { return b_Read(slot, structure, false, true); }
u32 SAV_b_ReadSlotHeader(u32 slot, u32 structure) { return b_Read(slot, structure, false, false); }
u32 SAV_b_ReadMergedSlot(u32 slot, u32 structure) { return b_Read(slot, structure, true, true); }
u32 SAV_b_ReadMergedSlotHeader(u32 slot, u32 structure) { return b_Read(slot, structure, true, false); }

// Writes the header and any loaded user block to the single file; variable data is not written.
u32 SAV_b_SaveSlotHeader(u32 slot, u32 structure) {
  SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  return s ? b_WriteHeader(s, slot, structure, false, true, false) : 0;
}

u32 SAV_b_DeleteSlot(u32 slot, u32 structure) {
  SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  return s ? b_WriteHeader(s, slot, structure, false, false, true) : 0;
}

u32 SAV_b_DeleteMergedSlot(u32 slot, u32 structure) {
  SAV_tt_Slot* s = SAV_pt_GetSlot(slot, structure);
  return s ? b_WriteHeader(s, slot, structure, true, false, true) : 0;
}

// ---- Record buffers

u32 SAV_u32_AddSlotData(u32 owner, u32 id, const void* data, u32 n) {
  return u32_AddRecord(g_SlotData, owner, id, data, n);
}
u32 SAV_u32_AddSlotZeros(u32 owner, u32 id, u32 n) { return u32_AddRecord(g_SlotData, owner, id, nullptr, n); }
u32 SAV_u32_AddSlotData2(u32 owner, u32 id, const void* data, u32 n) {
  return u32_AddRecord(g_SlotData2, owner, id, data, n);
}
u32 SAV_u32_AddSlotZeros2(u32 owner, u32 id, u32 n) { return u32_AddRecord(g_SlotData2, owner, id, nullptr, n); }

// The pointer holds until the buffer next grows or is freed, so fetch it again after adding
// records.
void* SAV_p_GetSlotData(u32* used) {
  if (used) *used = g_SlotData.u32_Used;
  return g_SlotData.pu8_Data;
}

void* SAV_p_GetSlotData2(u32* used) {
  if (used) *used = g_SlotData2.u32_Used;
  return g_SlotData2.pu8_Data;
}

// Keeps the memory for reuse; the next record starts at offset 0.
void SAV_ResetSlotData() { g_SlotData.u32_Used = 0; }
void SAV_ResetSlotData2() { g_SlotData2.u32_Used = 0; }

// Makes n bytes count as used without clearing them, so the caller must fill them before the
// records are walked. On failure the earlier contents stay.
void* SAV_p_ReserveSlotData(u32 n) {
  if (!b_Hold(g_SlotData, n)) return nullptr;
  g_SlotData.u32_Used = n;
  return g_SlotData.pu8_Data;
}
