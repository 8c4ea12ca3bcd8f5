// Savable script variables: records in the save system's buffers and the
// big-endian byte stream of script buffers.

#include <cstring>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/saves/sav_slots.h"
#include "engine/core/vid_engine.h"
#include "script/scr_buffer.h"
#include "script/scr_chain.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"

namespace {

// Moves the saved script variables of an instance between its current block and save data. Two
// paths share Encode and Decode: records, each named by the instance key and a byte offset in the
// block, and a plain byte stream that holds no ids, so filling and restoring must walk the
// variables in the same order. ForEachSaved picks the variables of one save structure, and the
// methods ending in Var recurse through structures down to single members. CopyTable at the end
// copies values straight from block to block, without the saved form.
constexpr u32 kTypeSignal = 0x3C0000;

// Only the low byte of the structure number counts, since the description stores a byte: 0x102
// selects the same variables as 2.
bool b_Saved(const SCR_tt_VarInfo_& info, u32 structure) {
  return (info.u16_Flags & SCR_kVarSaved) != 0 && info.u8_SaveStruct == (structure & 0xFF);
}

// The member table and element size of a structure with members, else null.
const SCR_tt_Var_* pt_Members(const SCR_tt_VarInfo_& info, u32* element) {
  // A zero block size is refused because callers divide by the element size. On null, *element is
  // left unwritten.
  if (info.u32_Type != SCR_kTypeStruct || info.pt_Members == nullptr || info.pt_Members->u32_BlockSize == 0)
    return nullptr;
  *element = info.pt_Members->u32_BlockSize;
  return info.pt_Members;
}

// visit(member, offset) for every member of every element of a structure
// whose first element lies at `offset`.
template <class Visit>
void ForEachMember(const SCR_tt_VarInfo_& info, u32 offset, Visit visit) {
  u32 element = 0;
  const SCR_tt_Var_* members = pt_Members(info, &element);
  if (members == nullptr) return;
  // Member offsets include the base of their table, so it is subtracted first. With base 100, a
  // member at 108, elements of 16 bytes and a structure at 40, the member of element 1 lies at 40
  // + 16 + 8 = 64.
  const u32 base = SCR_u32_BaseOf(*members);
  for (u32 e = 0; e < info.u32_Size / element; ++e)
    for (u32 m = 0; m < members->u32_Count; ++m)
      visit(&members->pt_Infos[m], offset + e * element + (members->pt_Infos[m].u32_Offset - base));
}

// Counts whole buffers only: 30 bytes hold 30 / 12 = 2, and the 6 left over are ignored.
u32 u32_FixedCount(const SCR_tt_VarInfo_& info) {
  return info.u32_Size / static_cast<u32>(sizeof(SCR_tt_FixedBuffer_));
}

// The saved form of a value: references become keys, resolved words of
// signals and triggers zero, lists empty.
void Encode(u32 type, const u8* value, u32 size, u8* out) {
  // All changes are made on the copy, so the running value keeps its addresses. The out buffer
  // must hold size bytes.
  std::memcpy(out, value, size);
  if (type == SCR_kTypeStock) {
    for (u32 e = 0; e + sizeof(ViD_tt_Stock_) <= size; e += sizeof(ViD_tt_Stock_))
      SCR::InvResolveStock(reinterpret_cast<ViD_tt_Stock_*>(out + e));
  } else if (type == SCR_kTypeTrigger) {
    for (u32 e = 0; e + sizeof(SCR_tt_Trigger_) <= size; e += sizeof(SCR_tt_Trigger_)) {
      auto* trigger = reinterpret_cast<SCR_tt_Trigger_*>(out + e);
      // Both words are results of resolving in this run. Decode has them resolved again once the
      // record is back in the block.
      trigger->st_Signal.po_Modifier.SetRaw(0);
      trigger->st_Signal.u32_Entry = 0;
      SCR::InvResolveStock(&trigger->st_Stock);
    }
  } else if (type == kTypeSignal) {
    for (u32 e = 0; e + sizeof(SCR_tt_Signal_) <= size; e += sizeof(SCR_tt_Signal_)) {
      auto* signal = reinterpret_cast<SCR_tt_Signal_*>(out + e);
      signal->po_Modifier.SetRaw(0);
      signal->u32_Entry = 0;
    }
  } else if (type == SCR_kTypeList) {
    for (u32 e = 0; e + sizeof(SCR_tt_List_) <= size; e += sizeof(SCR_tt_List_)) {
      auto* list = reinterpret_cast<SCR_tt_List_*>(out + e);
      // The count and the address are cleared, yet the value still takes its full size in the
      // record or stream, which keeps whatever follows it in place.
      list->u32_Count = 0;
      list->pu8_Data.SetRaw(0);
    }
  } else if (SCR::b_TypeKey(type) != 0) {
    for (u32 e = 0; e + 4 <= size; e += 4) {
      u32 word;
      std::memcpy(&word, out + e, 4);
      // Object words 1 to 5 and odd modifier words are not treated as addresses and are stored
      // unchanged. Decode makes the same tests, so the two places must change together.
      if (type == SCR_kTypeObject && word >= 1 && word <= 5) continue;
      if (type == SCR_kTypeModifier && (word & 1) != 0) continue;
      void* address = sys::FromU32<void>(word);
      // A null reference is stored as 0, which Decode puts back without resolving it.
      word = address != nullptr ? LOA_h_AddressSearchKey(address, nullptr) : 0u;
      std::memcpy(out + e, &word, 4);
    }
  }
}

// Replaces the key in the slot in place. With an engine the lookup goes through it and the current
// project, otherwise straight to the loader.
void ResolveWord(u32* slot) {
  if (ViD_gpo_Engine != nullptr)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, slot);
  else
    LOA_ResolveKey(nullptr, slot);
}

// Writes a saved value back: keys are resolved again; lists keep their
// running contents.
void Decode(const SCR_tt_VarInfo_& info, const u8* saved, u32 size, u8* value) {
  const u32 type = info.u32_Type;
  // The caller has already stepped past the saved bytes, so leaving here does not shift the values
  // that follow.
  if (type == SCR_kTypeList) return;
  if (type == SCR_kTypeStock || type == SCR_kTypeTrigger || type == kTypeSignal) {
    // The resolvers work in place on the block, so the saved words must be there before they are
    // called.
    std::memcpy(value, saved, size);
    const char* name = info.pz_Name != nullptr ? info.pz_Name : "";
    if (type == SCR_kTypeStock) {
      for (u32 e = 0; e + sizeof(ViD_tt_Stock_) <= size; e += sizeof(ViD_tt_Stock_))
        SCR::ResolveStock(reinterpret_cast<ViD_tt_Stock_*>(value + e), 0, name);
    } else if (type == SCR_kTypeTrigger) {
      for (u32 e = 0; e + sizeof(SCR_tt_Trigger_) <= size; e += sizeof(SCR_tt_Trigger_))
        SCR::ResolveTrigger(reinterpret_cast<SCR_tt_Trigger_*>(value + e), 0, name);
    } else {
      for (u32 e = 0; e + sizeof(SCR_tt_Signal_) <= size; e += sizeof(SCR_tt_Signal_))
        SCR::ResolveSignal(reinterpret_cast<SCR_tt_Signal_*>(value + e), 0, name);
    }
    return;
  }
  // Types that hold no key are plain data and need no resolving.
  if (SCR::b_TypeKey(type) == 0) {
    std::memcpy(value, saved, size);
    return;
  }
  for (u32 e = 0; e + 4 <= size; e += 4) {
    u32 word;
    std::memcpy(&word, saved + e, 4);
    // These words were stored as they stood, or are null references. Passing them to ResolveWord
    // would treat them as keys.
    const bool kept = (type == SCR_kTypeObject && word >= 1 && word <= 5) ||
                      (type == SCR_kTypeModifier && (word & 1) != 0) || word == 0;
    if (!kept) ResolveWord(&word);
    std::memcpy(value + e, &word, 4);
  }
}

// An empty range counts as all zero.
bool b_AllZero(const u8* data, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (data[i] != 0) return false;
  return true;
}

// Reads n bytes at the cursor; null when fewer remain.
const u8* pu8_Take(const u8** cursor, const u8* end, u32 n) {
  // The comparison is made in 64 bits and before the cursor moves, so a huge length read from the
  // data cannot wrap past the end. On failure the cursor stays where it was.
  if (static_cast<u64>(end - *cursor) < n) return nullptr;
  const u8* at = *cursor;
  *cursor += n;
  return at;
}

}  // namespace

// ---- Visiting the savable variables.

namespace {
// visit(info) for every savable variable of the structure, the instance's
// model first, table order within a model; variables that do not lie
// inside the current block are skipped.
template <class Visit>
void ForEachSaved(SCR* instance, u32 structure, Visit visit) {
  const u32 total = SCR_u32_ChainTotal(instance->mpt_Model);
  SCR_ForEachChainTable(instance->mpt_Model, [&](SCR_tt_Var_* table) {
    for (u32 i = 0; i < table->u32_Count; ++i) {
      SCR_tt_VarInfo_& info = table->pt_Infos[i];
      // The saved flag and structure number are tested on the outer variable only. Members of a
      // chosen structure are all visited, whatever their own flags say.
      if (!b_Saved(info, structure)) continue;
      // The sum is widened because 32 bits could wrap: offset 0xFFFFFFF0 plus size 0x20 would give
      // 0x10 and pass the test.
      if (static_cast<u64>(info.u32_Offset) + info.u32_Size > total) continue;
      visit(&info);
    }
  });
}
}  // namespace

// ---- Sizes.

u32 SCR::SAVComputeSlotSize(u32 structure) {
  // Without a model or a current block the answer is 0 and the slot data is not reset.
  if (mpt_Model == nullptr || mpu8_CurBlock == nullptr) return 0;
  SAV_ResetSlotData();
  u32 sum = 0;
  ForEachSaved(this, structure, [&](SCR_tt_VarInfo_* info) { sum += SAVComputeSlotSizeVar(info, structure, info->u32_Offset); });
  sum += SAV_u32_GetUserBlockSize(structure);
  SAV_ResetSlotData();
  return sum;
}

// Must count what SAVValidateVar adds. A structure has no record of its own, only those of its
// members: two elements with two 4-byte members each give four records, so 4 * (4 +
// SAV_kUserRecordHeader) bytes.
u32 SCR::SAVComputeSlotSizeVar(SCR_tt_VarInfo_* info, u32 structure, u32 base) {
  switch (info->u32_Type) {
    case SCR_kTypeStruct: {
      u32 sum = 0;
      ForEachMember(*info, base,
                    [&](SCR_tt_VarInfo_* member, u32 at) { sum += SAVComputeSlotSizeVar(member, structure, at); });
      return sum;
    }
    case SCR_kTypeBuffer: return 0;
    case SCR_kTypeFixedBuffer: {
      u32 sum = 0;
      // Each fixed buffer is a record of its own, sized by the capacity in the current block and
      // not by the 12 bytes of its descriptor.
      for (u32 e = 0; e < u32_FixedCount(*info); ++e) {
        const auto* buffer =
            reinterpret_cast<const SCR_tt_FixedBuffer_*>(mpu8_CurBlock + base + e * sizeof(SCR_tt_FixedBuffer_));
        sum += buffer->u32_Capacity + SAV_kUserRecordHeader;
      }
      return sum;
    }
    default: return info->u32_Size + SAV_kUserRecordHeader;
  }
}

// ---- Records.

u32 SCR::SAVValidate(u32 structure, u32 id, u32 toSlot) {
  if (mpt_Model == nullptr || mpu8_CurBlock == nullptr) return 0;
  u32 added = 0;
  ForEachSaved(this, structure, [&](SCR_tt_VarInfo_* info) {
    // Several variables may share one save id. Each match is added, and the result is the sum of
    // their bytes.
    if (info->u8_SaveId == (id & 0xFF)) added += SAVValidateVar(info, toSlot, info->u32_Offset);
  });
  return added;
}

u32 SCR::SAVValidateAll(u32 structure, u32 toSlot) {
  if (mpt_Model == nullptr || mpu8_CurBlock == nullptr) return 0;
  u32 added = 0;
  ForEachSaved(this, structure,
               [&](SCR_tt_VarInfo_* info) { added += SAVValidateVar(info, toSlot, info->u32_Offset); });
  return added;
}

// Adds the records of one variable and returns by how many bytes the chosen store grew. A toSlot
// of 0 selects the second store, for the size query and the additions alike.
u32 SCR::SAVValidateVar(SCR_tt_VarInfo_* info, u32 toSlot, u32 base) {
  u32 before = 0;
  if (toSlot != 0)
    SAV_p_GetSlotData(&before);
  else
    SAV_p_GetSlotData2(&before);
  // Null data becomes a record of n zero bytes, so a fixed buffer without storage still has a
  // record of full length. SAVUnValidateVar turns such a record back into a buffer without
  // storage.
  auto add = [&](u32 id, const void* data, u32 n) {
    if (toSlot != 0)
      return data != nullptr ? SAV_u32_AddSlotData(h_Key, id, data, n) : SAV_u32_AddSlotZeros(h_Key, id, n);
    return data != nullptr ? SAV_u32_AddSlotData2(h_Key, id, data, n) : SAV_u32_AddSlotZeros2(h_Key, id, n);
  };
  // Starting from the old size makes the result 0 when the loop below has no element to add.
  u32 after = before;
  switch (info->u32_Type) {
    case SCR_kTypeStruct: {
      u32 sum = 0;
      // Each nested call measures its own growth, so the sum counts no record twice.
      ForEachMember(*info, base, [&](SCR_tt_VarInfo_* member, u32 at) { sum += SAVValidateVar(member, toSlot, at); });
      return sum;
    }
    case SCR_kTypeBuffer: return 0;
    case SCR_kTypeFixedBuffer:
      for (u32 e = 0; e < u32_FixedCount(*info); ++e) {
        const u32 at = base + e * static_cast<u32>(sizeof(SCR_tt_FixedBuffer_));
        const auto* buffer = reinterpret_cast<const SCR_tt_FixedBuffer_*>(mpu8_CurBlock + at);
        // The offset in the block serves as the record id, and loading finds the variable again by
        // that number alone. Each call overwrites the total, so the last one covers all elements.
        after = add(at, buffer->pu8_Start.get(), buffer->u32_Capacity);
      }
      break;
    default: {
      std::vector<u8> saved(info->u32_Size);
      Encode(info->u32_Type, mpu8_CurBlock + base, info->u32_Size, saved.data());
      after = add(base, saved.data(), info->u32_Size);
      break;
    }
  }
  // If the additions report less than the starting size, this gives 0 instead of a wrapped, huge
  // difference.
  return after > before ? after - before : 0;
}

void SCR::SAVUnValidate(u32 owner, u32 id, u32 size, void* data, i32 structure) {
  // Records that belong to another key are ignored, so one record can be offered to several
  // instances.
  if (owner != h_Key || mpt_Model == nullptr || mpu8_CurBlock == nullptr) return;
  if (owner == 0 && id == 0 && size == 0) return;
  const u32 s = static_cast<u32>(structure) & 0xFF;
  bool found = false;
  ForEachSaved(this, s, [&](SCR_tt_VarInfo_* info) {
    // The visit cannot be broken off, so the flag makes the remaining variables pass without work.
    if (!found) found = SAVUnValidateVar(info, s, id, size, data, info->u32_Offset) != 0;
  });
}

// Returns 1 once the id has been matched, even if the value is then refused, so that the search
// ends. 0 means the id belongs to some other variable.
u32 SCR::SAVUnValidateVar(SCR_tt_VarInfo_* info, u32 structure, u32 id, u32 size, void* data, u32 elementBase) {
  const u8* bytes = static_cast<const u8*>(data);
  switch (info->u32_Type) {
    case SCR_kTypeStruct: {
      u32 found = 0;
      ForEachMember(*info, elementBase, [&](SCR_tt_VarInfo_* member, u32 at) {
        if (found == 0) found = SAVUnValidateVar(member, structure, id, size, data, at);
      });
      return found;
    }
    case SCR_kTypeBuffer: return 0;
    case SCR_kTypeFixedBuffer:
      for (u32 e = 0; e < u32_FixedCount(*info); ++e) {
        const u32 at = elementBase + e * static_cast<u32>(sizeof(SCR_tt_FixedBuffer_));
        if (at != id) continue;
        auto* buffer = reinterpret_cast<SCR_tt_FixedBuffer_*>(mpu8_CurBlock + at);
        const u32 capacity = buffer->u32_Capacity;
        // A record whose size differs from the present capacity is dropped and the buffer keeps
        // its contents.
        if (capacity == 0 || capacity != size) return 1;
        // Zero bytes stand for a buffer without storage, so the storage is released and both
        // pointers cleared while the capacity stays. A buffer that was filled with zeros comes
        // back this way too.
        if (b_AllZero(bytes, size)) {
          SCR_Free(buffer->pu8_Start.get());
          buffer->pu8_Start = nullptr;
          buffer->pu8_End = nullptr;
          return 1;
        }
        u8* start = SCR_pu8_FixedStorage(buffer);
        if (start == nullptr) return 1;
        std::memcpy(start, bytes, size);
        // The record does not tell how much was filled, so the whole capacity counts as filled.
        buffer->pu8_End = start + size;
        return 1;
      }
      return 0;
    default:
      if (elementBase != id) return 0;
      // A record of another size is matched but not applied, and the variable keeps its value.
      if (size == info->u32_Size) Decode(*info, bytes, size, mpu8_CurBlock + elementBase);
      return 1;
  }
}

// ---- The buffer path.

void SCR::FillBufferWithSave(SCR_tt_Buffer_* buffer, i32 structure) {
  if (mpt_Model == nullptr || mpu8_CurBlock == nullptr) return;
  ForEachSaved(this, static_cast<u32>(structure),
               [&](SCR_tt_VarInfo_* info) { FillBufferWithSave_Var(buffer, info, info->u32_Offset); });
}

// The stream carries no ids or types. Any change to the order or sizes written here must be
// repeated in RestoreSaveFromBuffer_Var.
void SCR::FillBufferWithSave_Var(SCR_tt_Buffer_* buffer, SCR_tt_VarInfo_* info, u32 base) {
  switch (info->u32_Type) {
    case SCR_kTypeStruct:
      ForEachMember(*info, base, [&](SCR_tt_VarInfo_* member, u32 at) { FillBufferWithSave_Var(buffer, member, at); });
      return;
    case SCR_kTypeBuffer: return;
    case SCR_kTypeFixedBuffer:
      for (u32 e = 0; e < u32_FixedCount(*info); ++e) {
        const auto* fixed = reinterpret_cast<const SCR_tt_FixedBuffer_*>(mpu8_CurBlock + base +
                                                                          e * sizeof(SCR_tt_FixedBuffer_));
        // The length in front is the capacity, not the filled part, and tells the reader how many
        // bytes to take. A capacity of 16 is written as the bytes 00 00 00 10.
        const u32 capacity = SCR_u32_SwapBytes(fixed->u32_Capacity);
        SCR_b_BufferAppend(buffer, &capacity, 4);
        SCR_b_BufferAppend(buffer, fixed->pu8_Start.get(), fixed->u32_Capacity);
      }
      return;
    default: {
      std::vector<u8> saved(info->u32_Size);
      Encode(info->u32_Type, mpu8_CurBlock + base, info->u32_Size, saved.data());
      // Swapping comes after Encode, which needs the words in machine order to recognise
      // addresses.
      SCR_CopyWordsSwapped(saved.data(), saved.data(), info->u32_Size);
      SCR_b_BufferAppend(buffer, saved.data(), info->u32_Size);
      return;
    }
  }
}

// Returns the number of bytes read from start, 0 without a model or block, and -1 for a bad start
// or a stream that ends early. A start of 8 with the cursor ending at 48 gives 40.
i32 SCR::RestoreSaveFromBuffer(SCR_tt_Buffer_* buffer, i32 structure, i32 start) {
  if (mpt_Model == nullptr || mpu8_CurBlock == nullptr) return 0;
  const u8* data = buffer->pu8_Data.get();
  if (start < 0 || static_cast<u32>(start) > buffer->u32_Size || (data == nullptr && start != 0)) return -1;
  const u8* first = data + start;
  const u8* end = data + buffer->u32_Size;
  // A dry run first: a buffer that ends early changes nothing.
  for (bool apply : {false, true}) {
    // Both passes begin at the same byte, so the second meets exactly what the first one checked.
    const u8* cursor = first;
    bool ok = true;
    ForEachSaved(this, static_cast<u32>(structure), [&](SCR_tt_VarInfo_* info) {
      if (ok) ok = RestoreSaveFromBuffer_Var(info, &cursor, end, info->u32_Offset, apply);
    });
    if (!ok) return -1;
    if (apply) return static_cast<i32>(cursor - first);
  }
  return -1;
}

bool SCR::RestoreSaveFromBuffer_Var(SCR_tt_VarInfo_* info, const u8** cursor, const u8* end, u32 base, bool apply) {
  switch (info->u32_Type) {
    case SCR_kTypeStruct: {
      bool ok = true;
      ForEachMember(*info, base, [&](SCR_tt_VarInfo_* member, u32 at) {
        if (ok) ok = RestoreSaveFromBuffer_Var(member, cursor, end, at, apply);
      });
      return ok;
    }
    case SCR_kTypeBuffer: return true;
    case SCR_kTypeFixedBuffer:
      for (u32 e = 0; e < u32_FixedCount(*info); ++e) {
        const u8* length = pu8_Take(cursor, end, 4);
        if (length == nullptr) return false;
        u32 n;
        std::memcpy(&n, length, 4);
        n = SCR_u32_SwapBytes(n);
        // The bytes are taken even if they will not be used, so the cursor reaches the next value
        // in both passes.
        const u8* bytes = pu8_Take(cursor, end, n);
        if (bytes == nullptr) return false;
        auto* fixed = reinterpret_cast<SCR_tt_FixedBuffer_*>(mpu8_CurBlock + base + e * sizeof(SCR_tt_FixedBuffer_));
        // A length that differs from the capacity leaves the buffer alone and is no error. Unlike
        // in the record path, zero bytes are copied like any others.
        if (!apply || n != fixed->u32_Capacity || n == 0) continue;
        u8* start = SCR_pu8_FixedStorage(fixed);
        if (start == nullptr) continue;
        std::memcpy(start, bytes, n);
        fixed->pu8_End = start + n;
      }
      return true;
    default: {
      const u8* bytes = pu8_Take(cursor, end, info->u32_Size);
      if (bytes == nullptr) return false;
      if (apply) {
        std::vector<u8> saved(info->u32_Size);
        // Decode expects machine order, so the words are swapped back into a scratch copy and the
        // source buffer stays unchanged.
        SCR_CopyWordsSwapped(saved.data(), bytes, info->u32_Size);
        Decode(*info, saved.data(), info->u32_Size, mpu8_CurBlock + base);
      }
      return true;
    }
  }
}

// ---- Copies between blocks.

namespace {
// Copies the table's variables from one block to another (both at the
// table's base); lists stay. Buffers are copied into the destination's own
// storage when `deep`, else their words are copied.
void CopyTable(const SCR_tt_Var_* table, const u8* from, u8* to, bool deep) {
  const u32 base = SCR_u32_BaseOf(*table);
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    // Both pointers already stand at the table's base, so only the distance from it is added: base
    // 64 and offset 72 give byte 8.
    const u8* s = from + (info.u32_Offset - base);
    u8* d = to + (info.u32_Offset - base);
    u32 element = 0;
    // Copying the words of a list would leave both blocks holding the same data address.
    if (info.u32_Type == SCR_kTypeList) continue;
    if (const SCR_tt_Var_* members = pt_Members(info, &element)) {
      // Structures are copied member by member so that lists and buffers inside them follow the
      // same rules. One without members is copied below as plain bytes.
      for (u32 e = 0; e < info.u32_Size / element; ++e) CopyTable(members, s + e * element, d + e * element, deep);
      continue;
    }
    if (deep && info.u32_Type == SCR_kTypeBuffer) {
      for (u32 e = 0; e + sizeof(SCR_tt_Buffer_) <= info.u32_Size; e += sizeof(SCR_tt_Buffer_))
        BUF_Copy_C(reinterpret_cast<SCR_tt_Buffer_*>(d + e),
                   const_cast<SCR_tt_Buffer_*>(reinterpret_cast<const SCR_tt_Buffer_*>(s + e)));
      continue;
    }
    if (deep && info.u32_Type == SCR_kTypeFixedBuffer) {
      for (u32 e = 0; e + sizeof(SCR_tt_FixedBuffer_) <= info.u32_Size; e += sizeof(SCR_tt_FixedBuffer_))
        FBUF_Copy_C(reinterpret_cast<SCR_tt_FixedBuffer_*>(d + e),
                    const_cast<SCR_tt_FixedBuffer_*>(reinterpret_cast<const SCR_tt_FixedBuffer_*>(s + e)));
      continue;
    }
    std::memmove(d, s, info.u32_Size);
  }
}
}  // namespace

void SCR::CopyVarsCurrentToInit() {
  if (mpu8_InitBlock == nullptr || mpu8_CurBlock == nullptr) return;
  SCR_ForEachChainTable(mpt_Model, [&](SCR_tt_Var_* table) {
    const u32 base = SCR_u32_BaseOf(*table);
    // The copy is shallow, so buffer words in the initial block hold the same addresses as those
    // in the current one.
    CopyTable(table, mpu8_CurBlock + base, mpu8_InitBlock + base, false);
  });
}

void SCR::AssignCurrentValues(MDF* other) {
  // The type is checked before the cast below, which does no check of its own.
  if (other == nullptr || other == this || other->u16_GetType() != kEngineType) return;
  auto* source = static_cast<SCR*>(other);
  // Only the same model guarantees that both blocks have the same layout, since one set of offsets
  // serves both.
  if (source->mpt_Model != mpt_Model || mpt_Model == nullptr) return;
  if (source->mpu8_CurBlock == nullptr || mpu8_CurBlock == nullptr) return;
  SCR_ForEachChainTable(mpt_Model, [&](SCR_tt_Var_* table) {
    const u32 base = SCR_u32_BaseOf(*table);
    // The deep copy lets each instance keep its own buffer storage.
    CopyTable(table, source->mpu8_CurBlock + base, mpu8_CurBlock + base, true);
  });
}
