// zvid: writes video containers.
//   zvid synth <out> <width> <height> <frames> <rate>[/<divisor>] [alpha]
//   zvid png <out> <rate>[/<divisor>] [alpha] <frame.png>...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "video/zvid_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zvid synth <out> <width> <height> <frames> <rate>[/<divisor>] [alpha]\n"
               "       zvid png <out> <rate>[/<divisor>] [alpha] <frame.png>...\n");
  // Exit code 2 marks a bad command line; failures in loading, encoding or writing return 1.
  return 2;
}

// Accepts "25" or "30000/1001". strtoul leaves end at the first unread character, so a slash there
// starts the divisor and leftover text fails the final test. A missing number reads as 0 and fails
// too, as in "30/".
bool b_Rate(const char* text, zvidw::Video* video) {
  char* end = nullptr;
  video->rateNumerator = static_cast<uint32_t>(std::strtoul(text, &end, 10));
  video->rateDivisor = *end == '/' ? static_cast<uint32_t>(std::strtoul(end + 1, &end, 10)) : 1u;
  return *end == 0 && video->rateNumerator != 0 && video->rateDivisor != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  zvidw::Video video;
  std::string error;
  if (mode == "synth" && (argc == 7 || argc == 8)) {
    const bool alpha = argc == 8 && std::strcmp(argv[7], "alpha") == 0;
    // Only carries the parsed rate to Synthetic, whose result replaces video as a whole.
    zvidw::Video rate;
    if (!b_Rate(argv[6], &rate)) return Usage();
    video = zvidw::Synthetic(static_cast<uint32_t>(std::atoi(argv[3])), static_cast<uint32_t>(std::atoi(argv[4])),
                             static_cast<uint32_t>(std::atoi(argv[5])), alpha, rate.rateNumerator, rate.rateDivisor);
  } else if (mode == "png") {
    if (!b_Rate(argv[3], &video)) return Usage();
    int first = 4;
    // A first frame file named exactly "alpha" is taken as the flag; "./alpha" is not.
    const bool alpha = first < argc && std::strcmp(argv[first], "alpha") == 0;
    if (alpha) ++first;
    if (first >= argc) return Usage();
    if (!zvidw::b_LoadPngs(std::vector<std::string>(argv + first, argv + argc), alpha, &video, &error)) {
      std::fprintf(stderr, "zvid: %s\n", error.c_str());
      return 1;
    }
  } else {
    return Usage();
  }
  // Encoding comes before the output is opened, so a failed encode leaves an existing file
  // untouched.
  const std::vector<uint8_t> bytes = zvidw::Encode(video, &error);
  if (bytes.empty()) {
    std::fprintf(stderr, "zvid: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here: the stream is already in a fail state and write does nothing.
  if (!out) {
    std::fprintf(stderr, "zvid: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
