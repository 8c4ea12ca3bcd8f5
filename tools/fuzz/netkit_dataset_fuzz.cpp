// libFuzzer target: the networking kit's dataset decoders. The first byte
// picks one: a member vector of words, of byte blocks or an integer list
// (each starting from a held vector, so change lists apply to something),
// an extrapolated dataset, or creation data for five datasets of each
// kind. A refused input must leave the dataset as it was; an accepted
// vector must write back whole and read again to the same elements.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/netkit/netkit_dataset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

namespace {

template <typename T>
void Vector(const uint8_t* data, size_t size, const std::vector<T>& start) {
  netkit::VectorDataset<T> d, again;
  for (const T& e : start) d.Vector().Append(e);
  const std::vector<T> before = d.Vector().Elements();
  std::string fault;
  if (!d.b_Read(data, size, 0, &fault)) {
    if (d.Vector().Elements() != before || fault.empty()) __builtin_trap();
    return;
  }
  if (d.Vector().size() > netkit::kMaxVectorElements) __builtin_trap();
  netkit::wire::Writer w;
  d.Write(w, true);
  if (!again.b_Read(w.Out().data(), w.Out().size(), 0, &fault) || again.Vector().Elements() != d.Vector().Elements())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 5;
  ++data;
  --size;
  std::string fault;
  switch (pick) {
    case 0:
      Vector<u32>(data, size, {1, 2, 3});
      break;
    case 1:
      Vector<netkit::ElementBlock>(data, size, {netkit::ElementBlock{{1, 2}}, netkit::ElementBlock{{}}});
      break;
    case 2:
      Vector<i32>(data, size, {-1});
      break;
    case 3: {
      netkit::ExtrapolatedDataset d(3);
      d.b_Read(data, size, 1000, &fault);
      f32 out[3];
      d.At(1500, out);
      break;
    }
    default: {
      netkit::BytesDataset constants(6), sector(4), bytes;
      netkit::VectorDataset<netkit::ElementBlock> vars;
      netkit::ExtrapolatedDataset position(3);
      netkit::b_ReadCreationData(data, size, {&constants, &sector, &vars, &position, &bytes}, 0, &fault);
      break;
    }
  }
  return 0;
}
