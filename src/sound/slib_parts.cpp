// The parts of the library that its core drives (slib_parts.h).

#include "sound/slib_parts.h"

#include "sound/slib_instance.h"

#include <cstring>

#include "world/obj_object.h"

// ---- Deferred command queue.

void SLib_tt_DeferredQueue::Create(u32 withLock, u32 poolSize) {
  Destroy();
  if (withLock) mpo_Lock = std::make_unique<std::mutex>();
  mat_Pool.resize(poolSize);
  for (Node& node : mat_Pool) node.b_Pooled = 1;
}

void SLib_tt_DeferredQueue::Push(u32 id, u32 value1, u32 value2, const void* payload, u32 size) {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  Node* node = nullptr;
  for (Node& candidate : mat_Pool) {
    if (candidate.u32_Id == 0xFFFFFFFFu) {
      node = &candidate;
      break;
    }
  }
  if (node == nullptr) node = new Node;
  node->u32_Id = id;
  node->u32_Value1 = value1;
  node->u32_Value2 = value2;
  const u8* bytes = static_cast<const u8*>(payload);
  node->a_Payload.assign(bytes, bytes + (payload != nullptr ? size : 0));
  node->pt_Next = nullptr;
  if (mpt_Tail != nullptr)
    mpt_Tail->pt_Next = node;
  else
    mpt_Head = node;
  mpt_Tail = node;
}

void SLib_tt_DeferredQueue::Unlink(Node* node) {
  mpt_Head = node->pt_Next;
  if (mpt_Head == nullptr) mpt_Tail = nullptr;
  if (node->b_Pooled) {
    node->u32_Id = 0xFFFFFFFFu;
    node->a_Payload.clear();
    node->pt_Next = nullptr;
  } else {
    delete node;
  }
}

u32 SLib_tt_DeferredQueue::u32_Pop(std::vector<u8>* payload, u32* value1, u32* value2, u32* id) {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  Node* node = mpt_Head;
  if (node == nullptr) return 0;
  if (payload != nullptr) *payload = node->a_Payload;
  if (value1 != nullptr) *value1 = node->u32_Value1;
  if (value2 != nullptr) *value2 = node->u32_Value2;
  if (id != nullptr) *id = node->u32_Id;
  Unlink(node);
  return 1;
}

void SLib_tt_DeferredQueue::Clear() {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  while (mpt_Head != nullptr) Unlink(mpt_Head);
}

void SLib_tt_DeferredQueue::Destroy() {
  Clear();
  mpo_Lock.reset();
  mat_Pool.clear();
}

u32 SLib_tt_DeferredQueue::u32_Count() {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  u32 count = 0;
  for (const Node* node = mpt_Head; node != nullptr; node = node->pt_Next) ++count;
  return count;
}

// ---- EAX back end.

// Our own identifiers of the context and effect-slot property sets.
const audio::Guid SLib_kEaxContext = {0x7A450000u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x63, 0x74, 0x78, 0x00, 0x00}};
const audio::Guid SLib_kEaxSlot[SLib_kAuxSlots] = {
    {0x7A450001u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x00}},
    {0x7A450002u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x01}},
    {0x7A450003u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x02}},
    {0x7A450004u, 0x5A45, 0x4D00, {0x73, 0x6E, 0x64, 0x73, 0x6C, 0x74, 0x00, 0x03}},
};

namespace {

// The set a queued change goes to: 0 the context, 1 to 4 the effect slots.
const audio::Guid& EaxSet(u32 set) { return set == 0 || set > SLib_kAuxSlots ? SLib_kEaxContext : SLib_kEaxSlot[set - 1]; }

}  // namespace

SLib_eax_S::~SLib_eax_S() { Close(); }

u32 SLib_eax_S::b_Open(audio::Device* device, u32 slots) {
  Close();
  if (device == nullptr) return 0;
  mo_Queue.Create(1, 0);
  // A small 3D buffer in hardware carries the property set.
  audio::WaveFormat format{audio::kFormatPcm, 1, 22050, 44100, 2, 16, 0};
  audio::BufferDesc desc;
  desc.flags = audio::kBufLocHardware | audio::kBufCtrl3D;
  desc.bufferBytes = 64;
  desc.format = &format;
  u32 support = 0;
  if (audio::Failed(device->CreateSoundBuffer(&desc, &mpo_Buffer, nullptr)) ||
      audio::Failed(mpo_Buffer->Get3DBuffer(&mpo_Buffer3D)) ||
      audio::Failed(mpo_Buffer3D->GetPropertySet(&mpo_Properties)) ||
      audio::Failed(mpo_Properties->QuerySupport(SLib_kEaxContext, SLib_kEaxContextVersion, &support)) ||
      (support & (audio::kSupportGet | audio::kSupportSet)) != (audio::kSupportGet | audio::kSupportSet)) {
    Close();
    return 0;
  }
  const u32 context[2] = {6, slots};
  if (audio::Failed(mpo_Properties->Set(SLib_kEaxContext, SLib_kEaxContextVersion, nullptr, 0, context,
                                        sizeof context))) {
    Close();
    return 0;
  }
  mu32_Level = 6;
  mu32_Active = 1;
  return 1;
}

void SLib_eax_S::Close() {
  mo_Queue.Destroy();
  if (mpo_Properties != nullptr) mpo_Properties->Release();
  if (mpo_Buffer3D != nullptr) mpo_Buffer3D->Release();
  if (mpo_Buffer != nullptr) mpo_Buffer->Release();
  mpo_Properties = nullptr;
  mpo_Buffer3D = nullptr;
  mpo_Buffer = nullptr;
  mu32_Active = 0;
  mu32_Level = 0;
}

void SLib_eax_S::QueueProperty(u32 set, u32 id, const void* data, u32 size) {
  if (mu32_Active) mo_Queue.Push(id, set, 0, data, size);
}

void SLib_eax_S::CommitQueued(SLib* library) {
  SLib_eax_S* eax = static_cast<SLib_S*>(library)->po_Eax();
  if (eax != nullptr) eax->Commit();
}

void SLib_eax_S::Commit() {
  mu32_Commits.fetch_add(1, std::memory_order_relaxed);
  std::vector<u8> payload;
  u32 set = 0;
  u32 id = 0;
  while (mo_Queue.u32_Pop(&payload, &set, nullptr, &id)) {
    if (mpo_Properties != nullptr)
      mpo_Properties->Set(EaxSet(set), id, nullptr, 0, payload.empty() ? nullptr : payload.data(),
                          static_cast<u32>(payload.size()));
  }
}
