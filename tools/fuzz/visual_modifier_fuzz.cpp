// libFuzzer target: the visual modifier's record, the stored material and
// the occluder modifier's record. The first input byte picks the entry
// kind: odd a material entry, 2 mod 4 an ".occ" record, else a ".vii"
// record (its visual and material keys may name the input itself, which
// then loads as a mesh or a material too, and its basic shadow's chunk is
// read into a shadow instance of the pool); the rest is the entry.
// A vertex-buffer manager without device objects takes the stored vertex
// buffers of meshes.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/scene/occ_occluder.h"
#include "modifiers/scene/vis_modifier.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_material.h"
#include "visual/k3d_shadow_instance.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (enginefuzz::i_Start() != 0) return 1;
  MEM_PoolAllocator_S<K3D_ShadowInstance>::InitPool(32);
  auto* manager = new K3D_VertexBufferManager_G1_G0PC;
  manager->CreateVertexBuffers();
  K3D_gpo_VBManager = manager;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    entryfuzz::LoadEntry(data + 1, size - 1, &K3D_material::p_Callback_LoadMaterial,
                         [](void* p) { static_cast<K3D_material*>(p)->Destroy(); });
  } else if (data[0] & 2) {
    entryfuzz::LoadEntry(data + 1, size - 1, &OCC::p_Callback_LoadOCC, [](void* p) {
      LOA_b_DeleteAddress(p);
      static_cast<OCC*>(p)->Destroy(1, 0);
    });
  } else {
    entryfuzz::LoadEntry(data + 1, size - 1, &VIS::p_Callback_LoadVIS, [](void* p) {
      // The loader forgets the record's address before it is freed.
      LOA_b_DeleteAddress(p);
      static_cast<VIS*>(p)->Destroy(1, 0);
    });
  }
  return 0;
}
