// Writes the renderer's global normal table: 255 unit vectors spread evenly
// over the sphere (a golden-angle spiral from the north pole to the south),
// each stored as three signed bytes equal to its components times 64,
// truncated toward zero.
//
//   gen_global_normals <output .cpp>
//
// Its output, src/visual/k3d_geometric_normals_table.cpp, is checked in.

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_global_normals <output .cpp>\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr int kCount = 255;
  const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
  std::fprintf(out,
               "// The global normal table, written by tools/gen_global_normals: do not edit.\n"
               "#include \"visual/k3d_geometric.h\"\n\n"
               "extern const i8 K3D_gai8_GlobalNormalTable[K3D_kGlobalNormalCount][3];\n"
               "const i8 K3D_gai8_GlobalNormalTable[K3D_kGlobalNormalCount][3] = {\n");
  for (int i = 0; i < kCount; ++i) {
    const double y = 1.0 - 2.0 * (i + 0.5) / kCount;
    const double r = std::sqrt(1.0 - y * y);
    const double a = golden * i;
    const double v[3] = {r * std::cos(a), y, r * std::sin(a)};
    int b[3];
    for (int k = 0; k < 3; ++k) b[k] = static_cast<int>(std::trunc(v[k] * 64.0));
    std::fprintf(out, "    {%d, %d, %d},\n", b[0], b[1], b[2]);
  }
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
