// libFuzzer target: the readers of the static vertex-buffer, index-buffer and
// index-buffer-set records of mesh chunks, over a bounded copy of the input.
// The first byte picks the reader (0 static vertex buffer, 1 index buffer
// into a one-buffer set, anything else an index-buffer set). No device:
// buffers are made without device objects, as the readers allow.

#include <cstring>
#include <vector>

#include "base/config/cfg_text.h"
#include "visual/geometry/k3d_vertex_buffer.h"

namespace {

void Quiet(const char*) {}

K3D_VertexBufferManager_G1_G0PC* Manager() {
  static K3D_VertexBufferManager_G1_G0PC* manager = [] {
    auto* m = new K3D_VertexBufferManager_G1_G0PC;
    m->CreateVertexBuffers();
    K3D_gpo_VBManager = m;
    CFG_SetReportFunction(&Quiet);
    return m;
  }();
  return manager;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Manager();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  K3D_VertexBufferManager_G1_G0PC* m = Manager();
  std::vector<u8> bytes(data + 1, data + size);
  u8* cursor = bytes.data();
  const u32 remaining = static_cast<u32>(bytes.size());
  switch (data[0]) {
    case 0: m->DestroyVertexBuffer(m->LoadStaticFromBuffer(cursor, remaining, data[0] & 1)); break;
    case 1: {
      K3D_IndexBufferSet set(1, 1, 0);
      m->LoadIndexBufferFromBuffer(&set, 0, cursor, remaining);
      break;
    }
    default: delete m->LoadIndexBufferSetFromBuffer(cursor, remaining); break;
  }
  if (cursor < bytes.data() || cursor > bytes.data() + bytes.size()) __builtin_trap();
  return 0;
}
