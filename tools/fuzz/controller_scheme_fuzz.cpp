// libFuzzer target: controller scheme files. The input is the file, read by
// the scheme registry from a file (first byte odd) or as text (even); the
// schemes of the seeds' ids and the default one are then applied to a raw
// controller state made of the input's bytes.

#include <cstring>
#include <string>

#include "fuzz/entry_fuzz_driver.h"
#include "fuzz/wisp_fuzz_env.h"
#include "wisp/input/controller_scheme.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return entryfuzz::i_Start(entryfuzz::Setup::kArena) != 0 ? 1 : wispfuzz::i_Start();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Wisp::Input::SchemeRegistry registry;
  registry.BuildKnownSchemes();
  char message[160];
  if ((data[0] & 1) != 0) {
    const std::string path = entryfuzz::WriteFile("schemes.txt", data + 1, size - 1);
    registry.LoadSchemeFile(path.c_str(), message, sizeof message);
    entryfuzz::RemoveFile(path);
  } else {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    registry.LoadSchemes(text.c_str(), message, sizeof message);
  }
  Wisp::RawJoystickState raw;
  auto* bytes = reinterpret_cast<uint8_t*>(&raw);
  for (size_t i = 0; i < sizeof raw; ++i) bytes[i] = data[i % size];
  for (Wisp::ConfigurableScheme* scheme :
       {registry.GetDefaultScheme(), registry.FindScheme(0x1234, 0xABCD), registry.FindScheme(0x045E, 0x028E)}) {
    if (scheme == nullptr) continue;
    Wisp::Input::PadState state;
    scheme->Apply(raw, &state);
  }
  return 0;
}
