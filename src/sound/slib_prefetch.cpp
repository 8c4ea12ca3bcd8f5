// The prefetcher's requests (least form: kept by key, no reads yet) and
// their drop when a file goes.

#include <algorithm>

#include "sound/slib_file_set.h"
#include "sound/slib_parts.h"

namespace {

using PrefetchRequest = SLib_prefetch_S::Request;

std::vector<PrefetchRequest>::const_iterator RequestAt(const std::vector<PrefetchRequest>& requests, u32 key) {
  return std::lower_bound(requests.begin(), requests.end(), key,
                          [](const PrefetchRequest& r, u32 k) { return r.u32_Key < k; });
}

}  // namespace

const SLib_prefetch_S::Request* SLib_prefetch_S::pt_FindRequest(u32 key) const {
  auto at = RequestAt(mat_Requests, key);
  return at != mat_Requests.end() && at->u32_Key == key ? &*at : nullptr;
}

const SLib_prefetch_S::Request* SLib_prefetch_S::pt_RequestKey(u32 key, u32 priority, u32 clear, u32 set) {
  if (mu32_Budget == 0) return pt_FindRequest(key);
  auto at = mat_Requests.begin() + (RequestAt(mat_Requests, key) - mat_Requests.cbegin());
  if (at == mat_Requests.end() || at->u32_Key != key) at = mat_Requests.insert(at, Request{key, 0, 0});
  if (priority > at->u32_Priority) {
    at->u32_Priority = priority;
    at->u32_Flags = (at->u32_Flags | set) & ~clear;
  }
  return &*at;
}

void SLib_prefetch_S::Drop(SLib_file* file) {
  if (file == nullptr) return;
  if (file->mu16_Kind == SLib_kFileStream) {
    auto at = RequestAt(mat_Requests, file->mu32_Key);
    if (at != mat_Requests.end() && at->u32_Key == file->mu32_Key) mat_Requests.erase(at);
    return;
  }
  const std::vector<SLib_file*>* members = nullptr;
  if (auto* set = dynamic_cast<SLib_set*>(file)) members = &set->mapo_Members;
  if (auto* container = dynamic_cast<SLib_smp*>(file)) members = &container->mapo_Members;
  if (members == nullptr) return;
  // Their stream members (a member that is itself a set or container is
  // not walked: members may name each other).
  for (SLib_file* member : *members)
    if (member != nullptr && member->mu16_Kind == SLib_kFileStream) Drop(member);
}
