// Lookups of lines by id, text evaluation and the narrow copy.

#include <emmintrin.h>

#include <cstddef>

#include "base/loader/loa_loader.h"
#include "ui/text/txt_text.h"

namespace {

// The module's narrow-text buffer (CloseModule frees it; at exit, after the
// arena is gone, it is only forgotten).
struct TxtLookNarrow {
  MEM_Owned<char> o;
  ~TxtLookNarrow() {
    if (MEM_gpo_Main == nullptr) (void)o.p_Release();
  }
};
TxtLookNarrow txtlook_go_Narrow;

// The search with a last-hit index: `cache` is tried first; a hit sets it to
// the index found, a miss to the count.
template <class T>
u32 u32_TxtLookSearch(const T* items, u32 count, u32 id, u32* cache) {
  if (*cache < count && items[*cache].u32_Id == id) return *cache;
  *cache = 0;
  if (count == 0) return TXT_kNoIndex;
  u32 i = 0;
  // Four records at a time: each record's first 16 bytes hold its id first;
  // the four ids are gathered into one register and compared at once
  // (bench/txt_lookup_bench: misses over 5000 lines from 0.41 to 0.62 of the
  // rate of std::find over the bare ids).
  static_assert(sizeof(T) >= 16 && offsetof(T, u32_Id) == 0, "four-record compare reads 16 bytes a record");
  const __m128i want = _mm_set1_epi32(static_cast<int>(id));
  for (; i + 4 <= count; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + i + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + i + 3));
    const __m128i ids = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
    const int hit = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(ids, want)));
    if (hit != 0) {
      i += static_cast<u32>(__builtin_ctz(static_cast<unsigned>(hit)));
      *cache = i;
      return i;
    }
  }
  for (; i < count; ++i)
    if (items[i].u32_Id == id) {
      *cache = i;
      return i;
    }
  *cache = count;
  return TXT_kNoIndex;
}

TXT_tt_TextLang_* pt_TxtLookGroup(u32 key) {
  if (key == 0) return nullptr;
  LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(key, 0);
  return entry != nullptr ? static_cast<TXT_tt_TextLang_*>(entry->p_Address) : nullptr;
}

}  // namespace

void TXT_FreeNarrowBuffer() { txtlook_go_Narrow.o.Reset(); }

u32 TXT::su32_SearchIDCache = 0;
u32 TXT::su32_SearchIDSpecCache = 0;

u32 TXT::u32_SearchID(const TXT_tt_TextLang_* group, u32 id) {
  if (group == nullptr) return TXT_kNoIndex;
  return u32_TxtLookSearch(group->pst_Texts.Get(), group->u32_Count, id, &su32_SearchIDCache);
}

u32 TXT::u32_SearchIDSpec(const TXT_tt_Text_* list, u32 id) {
  if (list == nullptr) return TXT_kNoIndex;
  return u32_TxtLookSearch(list->pst_Entries.Get(), list->u32_Count, id, &su32_SearchIDSpecCache);
}

TXT_tt_TextIDSpec_* TXT::pt_IDToTextIDSpec(u32 id, const TXT_tt_TextLang_* group) {
  if (group == nullptr || group->pt_Text == nullptr) return nullptr;
  const u32 index = u32_SearchIDSpec(group->pt_Text, id);
  return index == TXT_kNoIndex ? nullptr : &group->pt_Text->pst_Entries[index];
}

TXT_tt_TextID_* TXT::pt_IDToTextID(u32 id, const TXT_tt_TextLang_* group) {
  if (group == nullptr || group->pt_Text == nullptr) return nullptr;
  const u32 index = u32_SearchID(group, id);
  return index == TXT_kNoIndex ? nullptr : &group->pst_Texts[index];
}

void TXT::EvalToInternal(TXT_tt_TextEval_ ref, TXT_tt_TextID_** record, TXT_tt_TextLang_** group) {
  *record = nullptr;
  *group = nullptr;
  if (ref.h_GroupKey == 0) return;
  *group = pt_TxtLookGroup(ref.h_GroupKey);
  *record = pt_IDToTextID(ref.u32_Id, *group);
}

const char16_t* TXT::pwz_EvalToWString(TXT_tt_TextEval_ ref) {
  const TXT_tt_TextLang_* group = pt_TxtLookGroup(ref.h_GroupKey);
  const TXT_tt_TextIDSpec_* entry = pt_IDToTextIDSpec(ref.u32_Id, group);
  if (entry == nullptr) return nullptr;
  const TXT_tt_Text_* list = group->pt_Text;
  // The loader keeps offsets inside the pool; one past it reads as no text.
  if (entry->u32_Offset == TXT_kNoText || entry->u32_Offset >= list->u32_PoolLength || !list->pwc_Pool)
    return spwz_EmptyText();
  return list->pwc_Pool.Get() + entry->u32_Offset;
}

const char* TXT::TEMP_WideCharTextToCharText(const char16_t* wide) {
  u32 length = 0;
  if (wide != nullptr)
    while (wide[length] != 0) ++length;
  if (!txtlook_go_Narrow.o.b_Resize(length + 1)) return "";
  for (u32 i = 0; i < length; ++i) txtlook_go_Narrow.o[i] = static_cast<char>(wide[i] & 0xFF);
  txtlook_go_Narrow.o[length] = 0;
  return txtlook_go_Narrow.o.Get();
}

void TXT::GetEvalByRank(TXT_tt_TextEval_* out, u32 groupKey, u32 rank) {
  out->u32_Id = 0;
  out->h_GroupKey = groupKey;
  const TXT_tt_TextLang_* group = pt_TxtLookGroup(groupKey);
  if (group == nullptr || group->pt_Text == nullptr) return;
  if (rank < group->pt_Text->u32_Count && rank < group->u32_Count) out->u32_Id = group->pst_Texts[rank].u32_Id;
}
