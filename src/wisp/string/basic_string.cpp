/*
 * Implements a reference-counted byte string whose copies share one block until one of them is
 * changed. A block holds a header followed directly by the characters, and a string without a
 * block is empty. Changing methods either write into an unshared block with enough room or fill a
 * new one and swap it in through Replace, so a failed allocation leaves the old text in place and
 * sets the OutOfMemory error. The length is stored and the characters are not kept terminated;
 * CStr adds the zero when asked.
 */
#include "wisp/string/basic_string.h"

#include <cstring>
#include <new>
#include <utility>

#include "wisp/core/error.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/string/format.h"
#include "wisp/string/text_routines.h"

namespace Wisp {
namespace {

// Stays 64 below the u32 limit, so a length within it can take the extra byte or two of capacity
// without wrapping.
constexpr u32 kMaxLength = 0xFFFFFFFFu - 64;

// The length of a text, or false when it is too long for a string.
bool MeasureText(const char* text, u32* length) {
  // A null text counts as empty.
  const std::size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n > kMaxLength) {
    SetError(Error::OutOfMemory);
    return false;
  }
  *length = static_cast<u32>(n);
  return true;
}

i32 Sign(i32 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }


// Orders by signed char, so bytes from 0x80 up come before ASCII: 0xE9 is -23 and sorts before
// 'a', 97. If one text is the start of the other, the shorter comes first, as "ab" before "abc".
template <bool kNoCase>
i32 CompareBytes(const char* a, u32 na, const char* b, u32 nb) {
  const u32 n = na < nb ? na : nb;
  for (u32 i = 0; i < n; ++i) {
    const char ca = kNoCase ? AsciiLower(a[i]) : a[i];
    const char cb = kNoCase ? AsciiLower(b[i]) : b[i];
    if (ca != cb) return static_cast<signed char>(ca) < static_cast<signed char>(cb) ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

// --- Representations ---

WispBasicString::Representation* WispBasicString::NewRepresentation(u32 length, u32 capacity) const {
  // Returns a block with a count of 1, which belongs to the caller, or null with the error set.
  // The characters are left unset, so the caller must fill the length it passed.
  if (capacity > kMaxLength + 2) {
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  void* block = GetMemoryManager()->Allocate(kAllocateRaw, sizeof(Representation) + capacity, mp_Heap, 0,
                                            mpz_Tag != nullptr ? mpz_Tag : kTag);
  if (block == nullptr) {
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  auto* rep = new (block) Representation;
  rep->i32_Count.store(1, std::memory_order_relaxed);
  rep->u32_Length = length;
  rep->u32_Capacity = capacity;
  rep->pz_Data = reinterpret_cast<char*>(rep + 1);
  return rep;
}

void WispBasicString::Unref(Representation* rep) {
  if (rep == nullptr) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' earlier accesses complete before the block is
  // freed.
  if (rep->i32_Count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep->~Representation();
    FreeMemory(kFreeRaw, rep);
  }
}

void WispBasicString::Release() {
  Unref(std::exchange(mp_Rep, nullptr));
}

// Takes over the caller's reference without raising the count. The old block is released last.
void WispBasicString::Replace(Representation* rep) {
  Representation* old = mp_Rep;
  mp_Rep = rep;
  Unref(old);
}

// Moves the text into an unshared block of the given capacity, which must be at least the length;
// this is not checked here.
bool WispBasicString::Reallocate(u32 capacity) {
  const u32 length = Length();
  Representation* rep = NewRepresentation(length, capacity);
  if (rep == nullptr) return false;
  if (length != 0) std::memcpy(rep->pz_Data, mp_Rep->pz_Data, length);
  Replace(rep);
  return true;
}

// --- Construction ---

WispBasicString::WispBasicString(const char* text, Allocator* heap) : mp_Heap(heap) {
  u32 length = 0;
  // A constructor cannot report failure: the string is then empty and the error is set.
  if (MeasureText(text, &length)) AssignBytes(text, length);
}

WispBasicString::WispBasicString(const char* bytes, u32 count, Allocator* heap) : mp_Heap(heap) {
  AssignBytes(bytes, count);
}

WispBasicString::WispBasicString(char c, Allocator* heap) : mp_Heap(heap) {
  // Capacity 2 for one character leaves room for the zero that CStr writes.
  mp_Rep = NewRepresentation(1, 2);
  if (mp_Rep != nullptr) mp_Rep->pz_Data[0] = c;
}

WispBasicString::WispBasicString(const WispBasicString& other) : mp_Heap(other.mp_Heap), mp_Rep(other.mp_Rep) {
  // Relaxed order is enough, because the other string holds a reference throughout and the block
  // cannot go away.
  if (mp_Rep != nullptr) mp_Rep->i32_Count.fetch_add(1, std::memory_order_relaxed);
}

WispBasicString::WispBasicString(WispBasicString&& other) noexcept
    : mp_Heap(other.mp_Heap), mp_Rep(std::exchange(other.mp_Rep, nullptr)) {}

WispBasicString& WispBasicString::operator=(WispBasicString&& other) noexcept {
  if (this != &other) {
    Replace(std::exchange(other.mp_Rep, nullptr));
    mp_Heap = other.mp_Heap;
  }
  return *this;
}

// --- Assignment ---

void WispBasicString::Assign(const WispBasicString& other) {
  if (this == &other || mp_Rep == other.mp_Rep) return;
  // Replace adopts a reference, so one has to be added for this string first.
  if (other.mp_Rep != nullptr) other.mp_Rep->i32_Count.fetch_add(1, std::memory_order_relaxed);
  Replace(other.mp_Rep);
  mp_Heap = other.mp_Heap;
}

bool WispBasicString::AssignText(const char* text) {
  u32 length = 0;
  return MeasureText(text, &length) && AssignBytes(text, length);
}

bool WispBasicString::AssignBytes(const char* bytes, u32 count) {
  if (mp_Rep == nullptr) {
    if (count == 0) return true;
    // The first block fits exactly: "abc" gets length 3 and capacity 3, so a later CStr has to
    // move it to a block of 4.
    Representation* rep = NewRepresentation(count, count);
    if (rep == nullptr) return false;
    std::memcpy(rep->pz_Data, bytes, count);
    mp_Rep = rep;
    return true;
  }
  if (mp_Rep->u32_Capacity < count || IsShared()) {
    // The source may lie in the old block: copy before releasing it.
    Representation* rep = NewRepresentation(count, mp_Rep->u32_Capacity < count ? count + 1 : mp_Rep->u32_Capacity);
    if (rep == nullptr) return false;
    if (count != 0) std::memcpy(rep->pz_Data, bytes, count);
    Replace(rep);
    return true;
  }
  // The bytes may overlap the string's own characters, hence memmove. A count of 0 keeps the block
  // and only sets the length to 0.
  if (count != 0) std::memmove(mp_Rep->pz_Data, bytes, count);
  mp_Rep->u32_Length = count;
  return true;
}

// --- Storage ---

bool WispBasicString::Allocate(u32 length, char fill) {
  if (length == 0) return true;
  Representation* rep = NewRepresentation(length, length + 1);
  if (rep == nullptr) return false;
  std::memset(rep->pz_Data, fill, length);
  Replace(rep);
  return true;
}

bool WispBasicString::Resize(u32 length, char fill) {
  if (mp_Rep == nullptr) return Allocate(length, fill);
  if (length == 0) {
    Release();
    return true;
  }
  if (length == mp_Rep->u32_Length && mp_Rep->u32_Capacity == length) return true;
  if (length > kMaxLength) {
    SetError(Error::OutOfMemory);
    return false;
  }
  Representation* rep = NewRepresentation(length, length + 1);
  if (rep == nullptr) return false;
  // Growing "abc" to 5 with '-' keeps 3 bytes and fills 2, giving "abc--"; shrinking it to 2 keeps
  // 2 and fills none.
  const u32 kept = length < mp_Rep->u32_Length ? length : mp_Rep->u32_Length;
  std::memcpy(rep->pz_Data, mp_Rep->pz_Data, kept);
  std::memset(rep->pz_Data + kept, fill, length - kept);
  Replace(rep);
  return true;
}

// Here extra counts from the current length, plus one byte for a terminator: length 5 and extra 3
// give capacity 9. The sum is formed in 64 bits so it cannot wrap. Apart from the early return, a
// new block is made whatever the old capacity, so pointers into the characters must not be kept
// across the call.
bool WispBasicString::Reserve(u32 extra) {
  if (!IsShared() && extra == 0) return true;
  const u64 capacity = static_cast<u64>(Length()) + extra + 1;
  if (capacity > kMaxLength) {
    SetError(Error::OutOfMemory);
    return false;
  }
  if (mp_Rep == nullptr) {
    mp_Rep = NewRepresentation(0, static_cast<u32>(capacity));
    return mp_Rep != nullptr;
  }
  return Reallocate(static_cast<u32>(capacity));
}

// Copies at the same capacity, so spare room survives the separation.
bool WispBasicString::MakeUnique() { return !IsShared() || Reallocate(mp_Rep->u32_Capacity); }

bool WispBasicString::EnsureCapacity(u32 n) {
  if (mp_Rep == nullptr) {
    if (n == 0) return true;
    mp_Rep = NewRepresentation(0, n);
    return mp_Rep != nullptr;
  }
  // Here n is a total, while Reserve wants the part beyond the length. With length 3, capacity 4
  // and n = 10 it asks for 7 and gets capacity 11. The length never exceeds the capacity, so the
  // subtraction cannot go below zero.
  return mp_Rep->u32_Capacity >= n || Reserve(n - mp_Rep->u32_Length);
}

bool WispBasicString::Append(const char* bytes, u32 count) {
  if (count == 0) return true;
  if (static_cast<u64>(Length()) + count > kMaxLength) {
    SetError(Error::OutOfMemory);
    return false;
  }
  // A source inside the string's own characters is found again at the same
  // offset of the new block.
  const char* data = Data();
  const bool inside = data != nullptr && bytes >= data && bytes < data + Length();
  const std::size_t offset = inside ? static_cast<std::size_t>(bytes - data) : 0;
  Representation* old = mp_Rep;
  if (old != nullptr) old->i32_Count.fetch_add(1, std::memory_order_relaxed);  // keeps the source alive
  // Appending the last two characters of "abc" to itself has offset 1; they are read again from
  // the new block, giving "abcbc".
  const bool done = Reserve(count);
  if (done) {
    const char* source = inside ? mp_Rep->pz_Data + offset : bytes;
    std::memcpy(mp_Rep->pz_Data + mp_Rep->u32_Length, source, count);
    mp_Rep->u32_Length += count;
  }
  // Balances the reference added above, on success and on failure alike.
  Unref(old);
  return done;
}

bool WispBasicString::Append(const char* text) {
  u32 length = 0;
  return MeasureText(text, &length) && Append(text, length);
}

bool WispBasicString::Append(const WispBasicString& other) {
  const WispBasicString keep(other);  // `other` may be this string
  return Append(keep.Data(), keep.Length());
}

// Returns a zero-terminated view that holds until the string is next changed or destroyed, or ""
// when memory runs out. A full block is dealt with before the shared case, because the
// terminator's place would lie outside it. A shared block that already has its zero is returned
// without a copy.
const char* WispBasicString::CStr() {
  if (mp_Rep == nullptr) {
    mp_Rep = NewRepresentation(0, 2);
    if (mp_Rep == nullptr) return "";
  } else if (mp_Rep->u32_Length == mp_Rep->u32_Capacity) {
    if (!Reallocate(mp_Rep->u32_Length + 1)) return "";
  } else if (IsShared()) {
    if (mp_Rep->pz_Data[mp_Rep->u32_Length] == 0) return mp_Rep->pz_Data;
    if (!MakeUnique()) return "";
  }
  mp_Rep->pz_Data[mp_Rep->u32_Length] = 0;
  return mp_Rep->pz_Data;
}

bool WispBasicString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool done = FormatV(format, args);
  va_end(args);
  return done;
}

bool WispBasicString::FormatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // The first pass only measures. It works on a copy because a va_list that has been read cannot
  // be used again for the second pass.
  const i32 measured = FormatTextV(nullptr, 0, format, measure);
  va_end(measure);
  if (measured < 0) return false;
  const u32 n = static_cast<u32>(measured);
  if (static_cast<u64>(n) + 1 > kMaxLength) {
    SetError(Error::OutOfMemory);
    return false;
  }
  // Needs one byte beyond the text but keeps a larger existing capacity: 5 characters with
  // capacity 3 give 6, with capacity 20 they give 20.
  const u32 room = n + 1 > Capacity() ? n + 1 : Capacity();
  if (mp_Rep == nullptr || IsShared() || mp_Rep->u32_Capacity < room) {
    Representation* rep = NewRepresentation(0, room);
    if (rep == nullptr) return false;
    Replace(rep);
  }
  FormatTextV(mp_Rep->pz_Data, mp_Rep->u32_Capacity, format, args);
  mp_Rep->u32_Length = n;
  return true;
}

// --- Queries ---

WispBasicString WispBasicString::Substring(u32 begin, u32 end) const {
  const u32 length = Length();
  // The end is limited first and the beginning to it, so any range is valid: with length 5, 3..9
  // gives two characters and 7..9 gives none.
  if (end > length) end = length;
  if (begin > end) begin = end;
  WispBasicString result(mp_Heap);
  result.AssignBytes(Data() + (Data() != nullptr ? begin : 0), end - begin);
  return result;
}

WispBasicString WispBasicString::SubstringCount(u32 start, u32 count) const {
  const u32 length = Length();
  if (start > length) start = length;
  // Limiting the count to what is left keeps start + count from wrapping, even for a count of
  // 0xFFFFFFFF.
  if (count > length - start) count = length - start;
  return Substring(start, start + count);
}

i32 WispBasicString::FindChar(char c, u32 start) const {
  if (mp_Rep == nullptr || start >= mp_Rep->u32_Length) return -1;
  // Searches by length, so zero bytes inside the text do not stop it. The result counts from the
  // beginning of the string, not from start.
  const void* hit = std::memchr(mp_Rep->pz_Data + start, c, mp_Rep->u32_Length - start);
  return hit != nullptr ? static_cast<i32>(static_cast<const char*>(hit) - mp_Rep->pz_Data) : -1;
}

i32 WispBasicString::FindLastChar(char c, i32 start) const {
  if (mp_Rep == nullptr) return -1;
  // Runs backwards and stops before start itself, so -1 covers the whole string. In "a.b.c",
  // looking for '.' with start 1 finds 3, and with start 3 finds nothing.
  for (i64 i = static_cast<i64>(mp_Rep->u32_Length) - 1; i > start; --i)
    if (mp_Rep->pz_Data[i] == c) return static_cast<i32>(i);
  return -1;
}

u32 WispBasicString::Differs(const WispBasicString& other) const {
  if (mp_Rep == nullptr || other.mp_Rep == nullptr) return mp_Rep == other.mp_Rep ? 0 : 1;
  // Two strings on the same block are equal without comparing bytes.
  if (mp_Rep == other.mp_Rep) return 0;
  return mp_Rep->u32_Length == other.mp_Rep->u32_Length &&
                 std::memcmp(mp_Rep->pz_Data, other.mp_Rep->pz_Data, mp_Rep->u32_Length) == 0
             ? 0
             : 1;
}

bool WispBasicString::Less(const WispBasicString& other) const {
  // A string without a block sorts before one that has a block.
  if (mp_Rep == nullptr || other.mp_Rep == nullptr) return mp_Rep == nullptr && other.mp_Rep != nullptr;
  return CompareStrings(*this, other) < 0;
}

i32 CompareStrings(const WispBasicString& a, const WispBasicString& b) {
  return CompareBytes<false>(a.Data(), a.Length(), b.Data(), b.Length());
}

i32 WispBasicString::Compare(const WispBasicString& other) const { return Sign(CompareStrings(*this, other)); }

i32 WispBasicString::CompareNoCase(const WispBasicString& other) const {
  return CompareBytes<true>(Data(), Length(), other.Data(), other.Length());
}

// --- Concatenation ---

WispBasicString Concat(const WispBasicString& a, const char* bytes, u32 count) {
  // Starts out sharing a's block; Append then moves the result to its own, so a stays unchanged.
  WispBasicString result(a);
  result.Append(bytes, count);
  return result;
}

WispBasicString operator+(const WispBasicString& a, const char* b) {
  WispBasicString result(a);
  result.Append(b);
  return result;
}

WispBasicString operator+(const char* a, const WispBasicString& b) {
  // The left operand is plain text and has no heap, so the result uses b's.
  WispBasicString result(a, b.GetHeap());
  result.Append(b);
  return result;
}

WispBasicString operator+(const WispBasicString& a, const WispBasicString& b) {
  WispBasicString result(a);
  result.Append(b);
  return result;
}

}  // namespace Wisp
