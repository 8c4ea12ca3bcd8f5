#include "visual/k3d_texture.h"

u32 K3D_texture::b_IsCharInFont(char16_t character) const {
  if (mpz_FontCharacters == nullptr || character == 0) return 0;
  for (const char16_t* c = mpz_FontCharacters; *c != 0; ++c)
    if (*c == character) return 1;
  return 0;
}
