// The debug-string state: its life cycle, the text pool, the string and
// segment slots and the operations on them.

#include "debug/str_debug_strings.h"

#include <cstring>

#include "debug/str_internal.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_wide_string.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "world/obj_object.h"
#include "math/math_transforms.h"

// Points into memory the caller owns. STR_Init sets it and STR_Destroy clears it; the functions
// that take a string or segment id work through it, while STR_Init, STR_Destroy and STR_Reset act
// on the state they are given.
STR_tt_State* STR_gpt_State = nullptr;

namespace {

// A string transform for strings drawn in the world without an object.
MTH_tt_TrMatrix* pst_Identity() {
  // Built on first use and then shared by every string placed in the world without an object, so
  // it must not be written to through a string.
  static MTH_tt_TrMatrix identity = [] {
    MTH_tt_TrMatrix t{};
    MTH_TrMatrixSetIdentity(&t);
    return t;
  }();
  return &identity;
}

// The gate for the operations below: before STR_Init and after STR_Destroy it gives null, and they
// return their failure value.
STR_tt_State* pt_Initialised() {
  STR_tt_State* s = STR_gpt_State;
  return s != nullptr && (s->u32_Flags & STR_kStateInitialised) != 0 ? s : nullptr;
}

// Accepts any slot in the array, shown or not, so callers test the flags themselves. The pointer
// holds only until b_GrowSlots moves the array.
STR_tt_String* pt_String(i32 id) {
  STR_tt_State* s = pt_Initialised();
  if (s == nullptr || id < 0 || id >= s->u16_StringCount) return nullptr;
  return &s->pst_Strings[id];
}

template <class T>
T* pt_AllocZeroed(u32 count) {
  T* p = static_cast<T*>(MEM_gpo_Main->p_Alloc(count * static_cast<u32>(sizeof(T))));
  if (p != nullptr) std::memset(static_cast<void*>(p), 0, count * sizeof(T));
  return p;
}

// Grows an array of slots by 32 (new slots zeroed), up to 1024; 0 when it
// cannot.
template <class T>
u32 b_GrowSlots(T** slots, u16* count) {
  const u32 grown = *count + STR_kSlotStep;
  if (grown > STR_kMaxSlots) return 0;
  // The array pointer and the count change only after this succeeds, so a failure leaves the old
  // slots usable.
  void* p = MEM_gpo_Main->p_Realloc(*slots, grown * static_cast<u32>(sizeof(T)));
  if (p == nullptr) return 0;
  *slots = static_cast<T*>(p);
  // Zeroed flags mark the new slots as free, so the first of them can be handed out at once.
  std::memset(static_cast<void*>(*slots + *count), 0, STR_kSlotStep * sizeof(T));
  *count = static_cast<u16>(grown);
  return 1;
}

// Makes room for `extra` more characters in the pool: the capacity rises
// in steps of 1024 until it covers the need; 0 past 65535.
u32 b_PoolReserve(STR_tt_State* s, u32 extra) {
  const u32 needed = s->u16_PoolUsed + extra;
  if (needed > STR_kMaxPool) return 0;
  u32 capacity = s->u16_PoolCapacity;
  if (needed <= capacity) return 1;
  while (capacity < needed) capacity += STR_kPoolStep;
  // Rounding up can pass the limit although the need itself does not, and the capacity has to fit
  // its 16-bit field.
  if (capacity > STR_kMaxPool) return 0;
  void* p = MEM_gpo_Main->p_Realloc(s->pw_Pool, capacity * static_cast<u32>(sizeof(char16_t)));
  if (p == nullptr) return 0;
  // The pool may now be elsewhere. Strings hold offsets and are unaffected, but any text pointer
  // taken earlier has to be computed again.
  s->pw_Pool = static_cast<char16_t*>(p);
  s->u16_PoolCapacity = static_cast<u16>(capacity);
  return 1;
}

// Widens string `slot`'s text space by `extra` characters: the text after
// it in the pool moves up (the pool must have the room).
void WidenSpace(STR_tt_State* s, STR_tt_String* slot, u32 extra) {
  // With offset 10, capacity 5 and extra 3, end is 15: everything from 15 on moves to 18, and a
  // string that began at 15 now begins at 18. The slot's own text stays where it is.
  const u32 end = slot->u16_TextOffset + slot->u16_TextCapacity;
  std::memmove(s->pw_Pool + end + extra, s->pw_Pool + end, (s->u16_PoolUsed - end) * sizeof(char16_t));
  for (u32 i = 0; i < s->u16_StringCount; ++i) {
    STR_tt_String& other = s->pst_Strings[i];
    // Slots that own no text are skipped, since their offset refers to no space in the pool.
    if (&other != slot && (other.u32_Flags & STR_kOwnsText) != 0 && other.u16_TextOffset >= end)
      other.u16_TextOffset = static_cast<u16>(other.u16_TextOffset + extra);
  }
  slot->u16_TextCapacity = static_cast<u16>(slot->u16_TextCapacity + extra);
  s->u16_PoolUsed = static_cast<u16>(s->u16_PoolUsed + extra);
}

// Frees only the tables; the font data their entries point to came from the material. The count
// goes to 0 with them, so no index into the freed tables remains valid.
void FreeFontTables(STR_tt_State* s) {
  MEM_gpo_Main->Free(s->ppt_Fonts);
  MEM_gpo_Main->Free(s->pu32_FontBound);
  s->ppt_Fonts = nullptr;
  s->pu32_FontBound = nullptr;
  s->u16_SubMaterialCount = 0;
}

// The index of the visible character `position` (ordinary characters and
// /&n/ codes count, other tags do not), or n past the last one.
u32 u32_VisibleIndex(const char16_t* text, u32 n, u32 position) {
  // In a/M1/b, position 1 gives index 5: 'a' is character 0, the tag is passed over, and 'b' is
  // character 1.
  u32 count = 0;
  u32 i = 0;
  while (i < n) {
    if (text[i] != u'/') {
      if (count == position) return i;
      ++count;
      ++i;
      continue;
    }
    const u32 tag = i;
    if (i + 1 < n && text[i + 1] == u'n') {  // "/n" has no closing '/'
      i += 2;
      continue;
    }
    u32 close = i + 1;
    while (close < n && text[close] != u'/') ++close;
    if (i + 1 < n && text[i + 1] == u'&') {
      // Gives the opening slash, so an insertion lands before the code and does not split it.
      if (count == position) return tag;
      ++count;
    }
    // A tag without a closing slash takes i past n, which ends the loop and returns n.
    i = close + 1;
  }
  return n;
}

// The index just after the marker tag /Mk/ or /mk/, or -1.
i32 i32_AfterMarker(const char16_t* text, u32 n, u32 k) {
  // In x/M12/y, marker 12 gives index 6, that of 'y'. The number is compared whole, so marker 1
  // does not match /M12/, and the first matching tag wins. The bound keeps the letter and the
  // first digit inside the text.
  for (u32 i = 0; i + 2 < n; ++i) {
    if (text[i] != u'/' || (text[i + 1] != u'M' && text[i + 1] != u'm')) continue;
    u32 value = 0;
    u32 j = i + 2;
    u32 digits = 0;
    while (j < n && text[j] >= u'0' && text[j] <= u'9') {
      value = value * 10 + static_cast<u32>(text[j] - u'0');
      ++j;
      ++digits;
    }
    if (digits > 0 && j < n && text[j] == u'/' && value == k) return static_cast<i32>(j + 1);
  }
  return -1;
}

}  // namespace

// ---- Life cycle.

void STR_Init(STR_tt_State* state) {
  // The flags are read before anything is cleared, so the caller's memory must already hold a
  // defined value, such as zero. A state that is already initialised is left alone.
  if (state == nullptr || (state->u32_Flags & STR_kStateInitialised) != 0) return;
  *state = STR_tt_State{};
  state->pw_Pool = static_cast<char16_t*>(MEM_gpo_Main->p_Alloc(STR_kInitialPool * sizeof(char16_t)));
  state->pst_Strings = pt_AllocZeroed<STR_tt_String>(STR_kInitialStrings);
  // Both blocks or neither: a half-built state is emptied again and is not made current.
  if (state->pw_Pool == nullptr || state->pst_Strings == nullptr) {
    MEM_gpo_Main->Free(state->pw_Pool);
    MEM_gpo_Main->Free(state->pst_Strings);
    *state = STR_tt_State{};
    return;
  }
  state->u32_Flags = STR_kStateInitialised;
  state->u16_PoolCapacity = STR_kInitialPool;
  state->u16_StringCount = STR_kInitialStrings;
  state->u32_VisibleMask = 0xFFFFFFFFu;
  state->u32_DebugMask = 0;
  state->f32_RefWidth = STR_kReferenceWidth;
  state->f32_RefHeight = STR_kReferenceHeight;
  state->f32_RatioX = 1.0f;
  state->f32_RatioY = 1.0f;
  // Made current last, so the other functions find only a complete state.
  STR_gpt_State = state;
}

void STR_Destroy(STR_tt_State* state) {
  if (state == nullptr || (state->u32_Flags & STR_kStateInitialised) == 0) return;
  MEM_gpo_Main->Free(state->pw_Pool);
  MEM_gpo_Main->Free(state->pst_Strings);
  // The segment slots go too (they would otherwise be lost with the state).
  MEM_gpo_Main->Free(state->pst_Segments);
  FreeFontTables(state);
  K3D::DO_Destroy(&state->st_Render, 0);
  *state = STR_tt_State{};
  // Another state may have become current since, and that one must stay.
  if (STR_gpt_State == state) STR_gpt_State = nullptr;
}

// Every id handed out earlier loses its string or segment. The state stays initialised, and the
// pool and both slot arrays keep the size they have grown to, ready for reuse.
void STR_Reset(STR_tt_State* state) {
  if (state == nullptr || (state->u32_Flags & STR_kStateInitialised) == 0) return;
  std::memset(static_cast<void*>(state->pst_Strings), 0, state->u16_StringCount * sizeof(STR_tt_String));
  if (state->pst_Segments != nullptr)
    std::memset(static_cast<void*>(state->pst_Segments), 0, state->u16_SegmentCount * sizeof(STR_tt_Segment));
  state->u16_PoolUsed = 0;
  state->po_FontMaterial = nullptr;
  FreeFontTables(state);
  state->f32_RefWidth = STR_kReferenceWidth;
  state->f32_RefHeight = STR_kReferenceHeight;
  state->u32_VisibleMask = 0xFFFFFFFFu;
  state->u32_DebugMask = 0;
}

STR_tt_State* STR_pt_GetState() { return STR_gpt_State; }

// ---- Strings.

i32 STR_i32_Display(i32 id, const char16_t* text, const MTH_tt_Vector3* position, i32 length, f32 time, u32 group,
                    u32, u32 view) {
  STR_tt_State* s = pt_Initialised();
  if (s == nullptr || text == nullptr) return -1;
  // A slot is free when STR_kShown is clear; hiding a string does not free it. -1 takes the lowest
  // free slot, while an explicit id must lie within the array and be free, so a string on display
  // has to be deleted before its id is used again.
  if (id == -1) {
    u32 i = 0;
    while (i < s->u16_StringCount && (s->pst_Strings[i].u32_Flags & STR_kShown) != 0) ++i;
    // When the array is full, i equals the old count, which is the first new slot after growing.
    if (i == s->u16_StringCount && !b_GrowSlots(&s->pst_Strings, &s->u16_StringCount)) return -1;
    id = static_cast<i32>(i);
  } else if (id < 0 || id >= s->u16_StringCount || (s->pst_Strings[id].u32_Flags & STR_kShown) != 0) {
    return -1;
  }
  STR_tt_String* slot = &s->pst_Strings[id];

  const u32 textLength = STD_wcslen(text);
  // A positive length is the whole space, terminator included. In a fresh slot, "abc" with length
  // 0 reserves 4 characters, with length 10 leaves 6 spare for later insertions, and with length 3
  // is cut to "ab".
  const u32 need = length <= 0 ? textLength + 1 : static_cast<u32>(length);
  if (need > STR_kMaxPool) return -1;
  // A slot that still owns space keeps it and is widened only by what is lacking; larger space is
  // not reduced.
  if ((slot->u32_Flags & STR_kOwnsText) != 0) {
    if (slot->u16_TextCapacity < need) {
      const u32 extra = need - slot->u16_TextCapacity;
      if (!b_PoolReserve(s, extra)) return -1;
      WidenSpace(s, slot, extra);
    }
  } else {
    if (!b_PoolReserve(s, need)) return -1;
    slot->u16_TextOffset = s->u16_PoolUsed;
    slot->u16_TextCapacity = static_cast<u16>(need);
    s->u16_PoolUsed = static_cast<u16>(s->u16_PoolUsed + need);
  }

  // Taken only now, because reserving room may have moved the pool.
  char16_t* dst = s->pw_Pool + slot->u16_TextOffset;
  const u32 copied = textLength < slot->u16_TextCapacity ? textLength : slot->u16_TextCapacity - 1u;
  std::memcpy(dst, text, copied * sizeof(char16_t));
  dst[copied] = 0;
  slot->u8_View = static_cast<u8>(view);
  slot->u8_Order = 0;
  slot->u8_Group = static_cast<u8>(group);
  // A time of 0 is replaced by a tiny positive one, so the stored time is not exactly 0; negative
  // times are kept as given.
  slot->f32_Time = time == 0.0f ? 1e-7f : time;
  slot->pst_Transform = nullptr;
  // Without a position the slot keeps the coordinates it had, since STR_Del does not clear them.
  if (position != nullptr) {
    slot->f32_X = position->x;
    slot->f32_Y = position->y;
    slot->f32_Z = position->z;
  }
  slot->u32_Flags = (slot->u32_Flags | STR_kOwnsText | STR_kShown) & ~(STR_kHidden | STR_kFlag3);
  return id;
}

// The text must not point into the pool, because it is read after the pool may have moved;
// STR_InsStrID makes a copy for that reason. When no room can be found, the string is left as it
// was.
void STR_InsText(i32 id, i32 position, const char16_t* text) {
  STR_tt_State* s = pt_Initialised();
  STR_tt_String* slot = pt_String(id);
  if (slot == nullptr || text == nullptr || (slot->u32_Flags & (STR_kOwnsText | STR_kShown)) == 0) return;
  if ((slot->u32_Flags & STR_kOwnsText) == 0 || slot->u16_TextCapacity == 0) return;
  const char16_t* current = s->pw_Pool + slot->u16_TextOffset;
  const u32 n = STD_wcslen(current);
  u32 index;
  // The position selects one of four modes, tested from the largest value down: a raw index, a
  // marker number, a visible character, or, when negative, the end of the text. The order matters,
  // as raw positions would also pass the marker test.
  if (position >= STR_kInsertRaw) {
    index = static_cast<u32>(position - STR_kInsertRaw);
    if (index > n) index = n;  // past the end appends
  } else if (position > STR_kInsertMarker) {
    const i32 after = i32_AfterMarker(current, n, static_cast<u32>(position - STR_kInsertMarker));
    if (after < 0) return;
    index = static_cast<u32>(after);
  } else if (position >= 0) {
    index = u32_VisibleIndex(current, n, static_cast<u32>(position));
  } else {
    index = n;
  }
  if (index >= slot->u16_TextCapacity) return;
  const u32 inserted = STD_wcslen(text);
  if (inserted == 0) return;
  if (slot->u16_TextCapacity < n + inserted + 1) {
    if (inserted > STR_kMaxPool || !b_PoolReserve(s, inserted)) return;
    // Widens by the full inserted length, not just the shortfall: with capacity 10 and 7
    // characters, inserting 4 needs 12 and gives 14.
    WidenSpace(s, slot, inserted);
  }
  // Computed afresh, as `current` may still point at the old pool.
  char16_t* dst = s->pw_Pool + slot->u16_TextOffset;
  // The + 1 takes the terminator along. Inserting "XY" at index 1 of "abcd" moves "bcd" and the
  // terminator to index 3, giving "aXYbcd".
  std::memmove(dst + index + inserted, dst + index, (n - index + 1) * sizeof(char16_t));
  std::memcpy(dst + index, text, inserted * sizeof(char16_t));
}

void STR_InsStrID(i32 id, i32 position, i32 sourceId) {
  STR_tt_State* s = pt_Initialised();
  STR_tt_String* source = pt_String(sourceId);
  if (source == nullptr || (source->u32_Flags & STR_kOwnsText) == 0) return;
  // A copy: the insertion may move the pool.
  const char16_t* text = s->pw_Pool + source->u16_TextOffset;
  const u32 n = STD_wcslen(text);
  // Having its own copy also lets a string be inserted into itself.
  char16_t* copy = static_cast<char16_t*>(MEM_gpo_Main->p_Alloc((n + 1) * static_cast<u32>(sizeof(char16_t))));
  if (copy == nullptr) return;
  std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  STR_InsText(id, position, copy);
  MEM_gpo_Main->Free(copy);
}

void STR_Del(i32 id) {
  STR_tt_State* s = pt_Initialised();
  STR_tt_String* slot = pt_String(id);
  if (slot == nullptr || (slot->u32_Flags & (STR_kOwnsText | STR_kShown)) == 0) return;
  if ((slot->u32_Flags & STR_kOwnsText) != 0) {
    const u32 start = slot->u16_TextOffset;
    const u32 size = slot->u16_TextCapacity;
    // Closes the gap so that the pool stays contiguous: deleting 5 characters at offset 10 moves a
    // string from 15 to 10. Text pointers obtained earlier no longer match their strings.
    std::memmove(s->pw_Pool + start, s->pw_Pool + start + size, (s->u16_PoolUsed - start - size) * sizeof(char16_t));
    for (u32 i = 0; i < s->u16_StringCount; ++i) {
      STR_tt_String& other = s->pst_Strings[i];
      if (&other != slot && (other.u32_Flags & STR_kOwnsText) != 0 && other.u16_TextOffset > start)
        other.u16_TextOffset = static_cast<u16>(other.u16_TextOffset - size);
    }
    s->u16_PoolUsed = static_cast<u16>(s->u16_PoolUsed - size);
  }
  slot->u32_Flags = 0;
  slot->u16_TextOffset = 0;
  slot->u16_TextCapacity = 0;
}

// Any status other than 0 or 1 only queries. The answer reflects the hidden flag alone, not
// whether the slot is in use or its group is switched on.
i32 STR_i32_Show(i32 id, i32 status) {
  STR_tt_String* slot = pt_String(id);
  if (slot == nullptr) return 0;
  if (status == 1) {
    slot->u32_Flags &= ~STR_kHidden;
    return 1;
  }
  if (status == 0) {
    slot->u32_Flags |= STR_kHidden;
    return 0;
  }
  return (slot->u32_Flags & STR_kHidden) == 0 ? 1 : 0;
}

// The pointer goes stale as soon as a display, insertion or deletion moves text in the pool, so
// fetch it again after each of these.
char16_t* STR_pwz_StringGet(i32 id) {
  STR_tt_String* slot = pt_String(id);
  return slot != nullptr ? STR_gpt_State->pw_Pool + slot->u16_TextOffset : nullptr;
}

void STR_SetView(i32 id, u32 view) {
  if (STR_tt_String* slot = pt_String(id)) slot->u8_View = static_cast<u8>(view);
}

void STR_SetOrder(i32 id, u32 order) {
  if (STR_tt_String* slot = pt_String(id)) slot->u8_Order = static_cast<u8>(order);
}

// Call this after STR_i32_Display, which resets the transform to null.
void STR_Set3D(i32 id, OBJ* object, u32 worldFlags) {
  STR_tt_String* slot = pt_String(id);
  if (slot == nullptr) return;
  if (object != nullptr) {
    object->HieValidate(1, 1);
    // The matrix is referenced, not copied, so it must outlive the string's use of it.
    slot->pst_Transform = object->mpst_GlobalMatrix;
  } else {
    slot->pst_Transform = pst_Identity();
  }
  slot->u8_WorldFlags = static_cast<u8>(worldFlags);
}

i32 STR_i32_MaterialSet(K3D_material* material) {
  STR_tt_State* s = pt_Initialised();
  // 0 here means that nothing changed, not that the material lacks fonts.
  if (s == nullptr || material == s->po_FontMaterial) return 0;
  // A new material discards all strings and segments. The reset also clears po_FontMaterial, so it
  // has to come before the assignment.
  STR_Reset(s);
  s->po_FontMaterial = material;
  if (material == nullptr || material->mu16_SubMaterialCount == 0) return 0;
  const u32 count = material->mu16_SubMaterialCount;
  s->ppt_Fonts = pt_AllocZeroed<K3D_tt_FontData*>(count);
  s->pu32_FontBound = pt_AllocZeroed<u32>(count);
  if (s->ppt_Fonts == nullptr || s->pu32_FontBound == nullptr) {
    FreeFontTables(s);
    return 0;
  }
  s->u16_SubMaterialCount = static_cast<u16>(count);
  i32 found = 0;
  for (u32 i = 0; i < count; ++i) {
    s->ppt_Fonts[i] = material->pt_GetFontData(i);
    s->pu32_FontBound[i] = 0xFFFFFFFFu;
    if (s->ppt_Fonts[i] != nullptr) ++found;
  }
  if (K3D::DO_NeedGeom(&s->st_Render, count, 512, 512))
    for (u32 i = 0; i < count; ++i) K3D::DO_NeedElem(&s->st_Render, i, 64);
  // The number of sub-materials with font data, returned even if the geometry could not be
  // reserved.
  return found;
}

K3D_material* STR_po_MaterialGet() {
  STR_tt_State* s = pt_Initialised();
  return s != nullptr ? s->po_FontMaterial : nullptr;
}

u32 STR_i32_GroupOnOff(u32 set, u32 clear) {
  STR_tt_State* s = pt_Initialised();
  if (s == nullptr) return 0;
  // Clearing comes second, so a bit given in both arguments ends up off: mask 1 with set 6 and
  // clear 2 becomes 5. Passing 0 for both just reads the mask.
  s->u32_VisibleMask = (s->u32_VisibleMask | set) & ~clear;
  return s->u32_VisibleMask;
}

u32 STR_i32_GroupDebugOnOff(u32 set, u32 clear) {
  STR_tt_State* s = pt_Initialised();
  if (s == nullptr) return 0;
  // Clear wins over set here as well.
  s->u32_DebugMask = (s->u32_DebugMask | set) & ~clear;
  return s->u32_DebugMask;
}

// ---- Segments.

i32 STR_i32_DisplaySegment(i32 id, const MTH_tt_Vector3* start, const MTH_tt_Vector3* end, f32 width, u32 colour,
                           u32 font, u32 glyph, f32 time, u32 group, u32 alpha, u32 view) {
  STR_tt_State* s = pt_Initialised();
  if (s == nullptr || start == nullptr || end == nullptr) return -1;
  // STR_Init allocates no segment slots, so the first call with -1 grows the array from nothing,
  // and an explicit id is refused until then.
  if (id == -1) {
    u32 i = 0;
    while (i < s->u16_SegmentCount && (s->pst_Segments[i].u32_Flags & STR_kShown) != 0) ++i;
    if (i == s->u16_SegmentCount && !b_GrowSlots(&s->pst_Segments, &s->u16_SegmentCount)) return -1;
    id = static_cast<i32>(i);
  } else if (id < 0 || id >= s->u16_SegmentCount || (s->pst_Segments[id].u32_Flags & STR_kShown) != 0) {
    return -1;
  }
  STR_tt_Segment& segment = s->pst_Segments[id];
  segment.f32_StartX = start->x;
  segment.f32_StartY = start->y;
  segment.f32_StartZ = start->z;
  segment.f32_EndX = end->x;
  segment.f32_EndY = end->y;
  segment.f32_EndZ = end->z;
  segment.f32_Width = width;
  segment.u32_Color = colour;
  segment.u8_Font = static_cast<u8>(font);
  segment.u16_Glyph = static_cast<u16>(glyph);
  // Stored as given; unlike for strings, 0 is not replaced.
  segment.f32_Time = time;
  segment.u8_Group = static_cast<u8>(group);
  segment.u8_Alpha = static_cast<u8>(alpha);
  segment.u8_View = static_cast<u8>(view);
  segment.u8_Order = 0;
  segment.u32_Zero = 0;
  // Set once all fields are filled; flag bits other than these two keep their value.
  segment.u32_Flags = (segment.u32_Flags | STR_kShown) & ~STR_kHidden;
  return id;
}
