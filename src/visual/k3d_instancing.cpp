/*
 * Shortens a render list by replacing batches of mesh instances that share a visual with single
 * holder instances. ProcessInstancing groups the listed instances by current visual, splits each
 * group into compatible batches, appends one dressed holder per batch and finally removes the
 * instances it marked. Holders must be reserved first, through b_CreateMeshListReserve or
 * ReservGroupList. A batch moves its holder from the kind's free list to the used list, and
 * BeginNewFrame moves it back, so without that call the free list runs dry.
 */
#include "visual/k3d_instancing.h"

#include <cstdint>
#include <cstring>

#include "visual/k3d_display.h"
#include "math/math_transforms.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Render-mask bits that keep an instance out of instancing.
constexpr u32 kNotInstanciable = K3D_kRM_AnimatedSubMaterials | K3D_kRM_NoInstancing;
// Flag bits a holder takes from its batch's head.
constexpr u32 kHolderFlags = 0x11;
// Serves both as the end of a node chain and as the answer when no further group can be opened.
constexpr u32 kNoGroupNode = 0xFFFFFFFFu;

// The per-call grouping: the group of each visual met (an open-addressing
// table in place of a marker on the visual), the groups and the nodes of
// their instance lists, most recent first.
struct Grouping {
  static constexpr u32 kSlots = 2048;  // a power of two above kMaxGroups
  struct Group {
    K3D_visual* visual;
    u32 head;
    u32 count;
  };
  struct Node {
    K3D_VisualInstance* instance;
    u32 next;
  };
  K3D_visual* apo_Keys[kSlots];
  u32 au32_Group[kSlots];
  Group ast_Groups[K3D_InstancingManager::kMaxGroups];
  Node ast_Nodes[K3D_InstancingManager::kMaxInstances];
  u32 u32_Groups = 0;
  u32 u32_Nodes = 0;

  // Clearing the keys is enough: group numbers, groups and nodes left by the previous call are
  // overwritten before they are read.
  void Reset() {
    std::memset(apo_Keys, 0, sizeof apo_Keys);
    u32_Groups = u32_Nodes = 0;
  }
  // The group of the visual, opened when new; kNoGroupNode when no group is left.
  u32 u32_GroupOf(K3D_visual* visual) {
    u32 slot = static_cast<u32>((reinterpret_cast<uintptr_t>(visual) >> 4) * 2654435761u) & (kSlots - 1);
    // Linear probing that wraps from slot 2047 to 0. At most 1000 of the 2048 keys are ever set,
    // so an empty slot always ends the search.
    while (apo_Keys[slot] != nullptr) {
      if (apo_Keys[slot] == visual) return au32_Group[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    // Tested after the search, so a visual that already has a group is still found once the groups
    // run out.
    if (u32_Groups == K3D_InstancingManager::kMaxGroups) return kNoGroupNode;
    apo_Keys[slot] = visual;
    au32_Group[slot] = u32_Groups;
    ast_Groups[u32_Groups] = {visual, kNoGroupNode, 0};
    return u32_Groups++;
  }
};

u32 b_Instanciable(const K3D_VisualInstance* instance) {
  if (instance->mpo_Material == nullptr || (instance->mu32_RenderMask & kNotInstanciable) != 0) return 0;
  K3D_visual* visual = instance->mpo_CurrentVisual;
  if (visual == nullptr || visual->u8_GetType() != K3D_visual::kTypeMesh) return 0;
  return K3D_MeshList::b_IsMeshInstanciable(visual->GetCurGeometric(const_cast<K3D_VisualInstance*>(instance)));
}

// Gives the holder instance what the pass and the draw read from the head.
void DressHolder(K3D_VisualInstance* holder, const K3D_VisualInstance* head) {
  holder->mu16_InstancingSlot = K3D_InstancingManager::kHolderSlot;
  holder->mpo_Material = head->mpo_Material;
  holder->mu32_RenderMask = head->mu32_RenderMask;
  holder->mu32_DrawMask = head->mu32_DrawMask;
  holder->mu32_InternalDrawMask = head->mu32_InternalDrawMask;
  holder->mu8_DynLightStrength = head->mu8_DynLightStrength;
  holder->mu8_RLIFlags = head->mu8_RLIFlags;
  holder->mu8_RenderListOrder = head->mu8_RenderListOrder;
  holder->mu8_SortLayer = head->mu8_SortLayer;
  for (u32 i = 0; i < 2; ++i) {
    holder->mai32_RLISelected[i] = head->mai32_RLISelected[i];
    holder->maf32_RLIWeight[i] = head->maf32_RLIWeight[i];
  }
  // Replaces bits 0 and 4 and keeps the holder's other bits: holder 0x06 with head 0x13 gives
  // 0x17.
  holder->mu32_Flags = (holder->mu32_Flags & ~kHolderFlags) | (head->mu32_Flags & kHolderFlags);
}

}  // namespace

u32 K3D_VisualInstance::b_IsInstanciable() const { return b_Instanciable(this); }

K3D_InstancingManager::K3D_InstancingManager() { Init(); }

K3D_InstancingManager::~K3D_InstancingManager() { Release(); }

// Only forgets the lists; the holders stay owned by mo_Holders until Release.
void K3D_InstancingManager::Init() {
  for (u32 k = 0; k < kKinds; ++k) {
    mapo_Used[k] = mapo_Free[k] = nullptr;
    mau32_UsedCount[k] = mau32_ReservedCount[k] = mau32_BatchLimit[k] = 0;
  }
}

void K3D_InstancingManager::Release() {
  for (std::unique_ptr<Holder>& h : mo_Holders) {
    // Holder instances come from the general heap, not the instance pool,
    // so that they do not depend on the pool's lifetime.
    ::delete h->po_Instance;
    h->po_Instance = nullptr;
  }
  mo_Holders.clear();
  mo_Reserve.clear();
  // The lists are plain pointers to the holders just freed, so they have to be emptied too.
  for (u32 k = 0; k < kKinds; ++k) mapo_Used[k] = mapo_Free[k] = nullptr;
}

void K3D_InstancingManager::BeginNewFrame() {
  for (u32 k = 0; k < kKinds; ++k) {
    if (mapo_Used[k] == nullptr) continue;
    Holder* last = mapo_Used[k];
    for (Holder* h = mapo_Used[k]; h != nullptr; h = h->po_Next) {
      h->po_Visual->DynInst_ResetInstanceList();
      last = h;
    }
    // The loop left last at the tail of the used list, so the whole list is spliced in one step:
    // used A, B and free C become free A, B, C, and the counts go from 2 used and 1 reserved to 0
    // and 3.
    last->po_Next = mapo_Free[k];
    mapo_Free[k] = mapo_Used[k];
    mau32_ReservedCount[k] += mau32_UsedCount[k];
    mapo_Used[k] = nullptr;
    mau32_UsedCount[k] = 0;
  }
}

void K3D_InstancingManager::ReservGroupList(u32 kind, K3D_visual** visuals, u32 count, u32 batchLimit) {
  if (kind >= kKinds || visuals == nullptr) return;
  u32 made = 0;
  for (u32 i = 0; i < count; ++i) {
    K3D_visual* visual = visuals[i];
    if (visual == nullptr) continue;
    K3D_VisualInstance* instance = ::new K3D_VisualInstance;
    instance->mpo_Visual = instance->mpo_CurrentVisual = visual;
    if (visual->mpo_BoundingVolume != nullptr) instance->SetBV(visual->mpo_BoundingVolume);
    MTH_tt_TrMatrix identity{};
    MTH_TrMatrixSetIdentity(&identity);
    instance->mst_Matrix = identity;
    auto holder = std::make_unique<Holder>();
    holder->po_Visual = visual;
    holder->po_Instance = instance;
    holder->po_Next = mapo_Free[kind];
    // Pushed in front, so the last visual given is handed out first. The pointer stays valid when
    // mo_Holders grows, because only the unique_ptr moves.
    mapo_Free[kind] = holder.get();
    mo_Holders.push_back(std::move(holder));
    ++made;
  }
  mau32_ReservedCount[kind] += made;
  // Applies to the whole kind, so a later call replaces the limit for holders reserved earlier.
  mau32_BatchLimit[kind] = batchLimit;
}

u32 K3D_InstancingManager::b_CreateMeshListReserve() {
  K3D_visual* visuals[kReserveLists] = {};
  for (u32 i = 0; i < kReserveLists; ++i) {
    auto list = std::make_unique<K3D_MeshList>();
    list->Init(kReserveBatch, K3D_kMeshListColorTwoSets, 0, 1);
    visuals[i] = list.get();
    // mo_Reserve keeps the list alive; the holders made below carry only plain pointers to it.
    mo_Reserve.push_back(std::move(list));
  }
  ReservGroupList(K3D_visual::kTypeMesh, visuals, kReserveLists, kReserveBatch);
  return 1;
}

void K3D_InstancingManager::ProcessInstancing(K3D_RenderList* list, u32 minimum) {
  if (list == nullptr) return;
  // Static because the tables take over 100 KB with 64-bit pointers. Being shared, it allows only
  // one call at a time.
  static Grouping g;
  g.Reset();
  const u32 listed = list->u32_GetCount();
  // Also bounds ast_Nodes, since an instance uses at most one node.
  const u32 looked = listed < kMaxInstances ? listed : kMaxInstances;
  for (u32 i = 0; i < looked; ++i) {
    auto* instance = dynamic_cast<K3D_VisualInstance*>(list->po_GetInstance(i));
    if (instance == nullptr || b_Instanciable(instance) == 0) continue;
    const u32 group = g.u32_GroupOf(instance->mpo_CurrentVisual);
    if (group == kNoGroupNode) continue;
    Grouping::Group& gr = g.ast_Groups[group];
    g.ast_Nodes[g.u32_Nodes] = {instance, gr.head};
    // Pushing in front reverses the list order: instances met as a, b, c are chained c, b, a, so c
    // heads the first batch.
    gr.head = g.u32_Nodes++;
    ++gr.count;
  }

  bool marked = false;
  for (u32 gi = 0; gi < g.u32_Groups; ++gi) {
    Grouping::Group& gr = g.ast_Groups[gi];
    if (gr.count < minimum || gr.count == 0) continue;
    const u32 kind = gr.visual->u8_GetType();
    if (kind >= kKinds) continue;
    // A kind without a limit gets batches of one, the head alone.
    const u32 limit = mau32_BatchLimit[kind] != 0 ? mau32_BatchLimit[kind] : 1u;
    while (gr.head != kNoGroupNode) {
      // Only looked at here; it leaves the free list once the batch is certain, so each early exit
      // below keeps it available.
      Holder* holder = mapo_Free[kind];
      if (holder == nullptr) break;
      // The head and every later compatible instance, up to the limit; the
      // others stay for the next batch.
      K3D_VisualInstance* head = g.ast_Nodes[gr.head].instance;
      u32 batch = gr.head;
      u32 batchTail = gr.head;
      u32 batchCount = 1;
      u32 rest = kNoGroupNode;
      u32* restTail = &rest;
      // Splits the chain in two, keeping the order in both. With a limit of 3 and a chain d, c, b,
      // a where c does not match d, the batch is d, b, a and the rest is c.
      for (u32 n = g.ast_Nodes[gr.head].next; n != kNoGroupNode;) {
        const u32 next = g.ast_Nodes[n].next;
        // Each candidate is compared with the head only, not with the other members.
        if (batchCount < limit && holder->po_Visual->b_DynInst_AreCompatible(head, g.ast_Nodes[n].instance) != 0) {
          g.ast_Nodes[batchTail].next = n;
          batchTail = n;
          ++batchCount;
        } else {
          *restTail = n;
          restTail = &g.ast_Nodes[n].next;
        }
        n = next;
      }
      *restTail = kNoGroupNode;
      g.ast_Nodes[batchTail].next = kNoGroupNode;
      // The head always leaves the group, so the loop ends even when batches are rejected. With a
      // limit of 100 and a minimum of 4, 203 matching instances give batches of 100 and 100, and
      // the last 3 stay as they are.
      gr.head = rest;
      // A smaller batch stays drawn instance by instance.
      if (batchCount < minimum) continue;
      K3D_VisualInstance* holderInstance = holder->po_Instance;
      // Done before any instance is marked, so a failed append leaves the batch in the list and
      // still drawn.
      if (list->mo_Instances.x_Add(holderInstance) == kTOO_BadIndex) break;  // the list cannot grow
      for (u32 n = batch; n != kNoGroupNode; n = g.ast_Nodes[n].next) {
        g.ast_Nodes[n].instance->mu8_InstancedThisFrame = 1;
        holder->po_Visual->DynInst_AddInstance(g.ast_Nodes[n].instance);
      }
      marked = true;
      DressHolder(holderInstance, head);
      mapo_Free[kind] = holder->po_Next;
      holder->po_Next = mapo_Used[kind];
      mapo_Used[kind] = holder;
      ++mau32_UsedCount[kind];
      --mau32_ReservedCount[kind];
    }
  }
  if (!marked) return;
  // Walks downwards so that a removal leaves the lower indices, still to be visited, in place.
  // Clearing the mark readies the instance for the next call.
  for (u32 i = list->u32_GetCount(); i-- > 0;) {
    auto* instance = dynamic_cast<K3D_VisualInstance*>(list->po_GetInstance(i));
    if (instance == nullptr || instance->mu8_InstancedThisFrame == 0) continue;
    instance->mu8_InstancedThisFrame = 0;
    list->mo_Instances.RemoveAt(i);
  }
}

K3D_InstancingManager* K3D_po_GetInstancingManager() {
  return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_InstancingManager.get() : nullptr;
}
