// Writes the vegetation's barycentric table: 4096 records {a, b, c, d} with
// a, b, c not negative, a + b + c = 1, each a multiple of 1/1023, and d a
// byte value from 1 to 255. The first three records are the fixed ones the
// table always starts with; the others come from a xorshift generator with
// a fixed seed: two cuts drawn uniformly in 0..1023 split [0, 1023] into
// three parts, which spreads the triples uniformly over the triangle.
//
//   gen_barycentric_table <output .cpp>
//
// Its output, src/visual/k3d_veg_barycentric.cpp, is checked in.

#include <cstdint>
#include <cstdio>

namespace {

std::uint32_t gState = 0x9E3779B9u;

std::uint32_t Next() {
  std::uint32_t x = gState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  gState = x;
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_barycentric_table <output .cpp>\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr int kCount = 4096;
  constexpr int kScale = 1023;
  static const int kFirst[3][4] = {{464, 33, 526, 1}, {521, 332, 170, 2}, {768, 78, 177, 3}};
  std::fprintf(out,
               "// The vegetation's barycentric table, written by tools/gen_barycentric_table: do not edit.\n"
               "#include \"visual/k3d_veg.h\"\n\n"
               "const K3D_tt_VegBarycentric K3D_gat_VegBarycentric[K3D_kVegBarycentricCount] = {\n");
  for (int i = 0; i < kCount; ++i) {
    int a;
    int b;
    int c;
    int d;
    if (i < 3) {
      a = kFirst[i][0];
      b = kFirst[i][1];
      c = kFirst[i][2];
      d = kFirst[i][3];
    } else {
      int u = static_cast<int>(Next() % (kScale + 1));
      int v = static_cast<int>(Next() % (kScale + 1));
      if (u > v) {
        const int t = u;
        u = v;
        v = t;
      }
      a = u;
      b = v - u;
      c = kScale - v;
      d = static_cast<int>(Next() % 255) + 1;
    }
    std::fprintf(out, "    {%.6ff, %.6ff, %.6ff, %d},\n", a / static_cast<double>(kScale), b / static_cast<double>(kScale),
                 c / static_cast<double>(kScale), d);
  }
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
