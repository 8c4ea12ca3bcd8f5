/*
 * Draws uniform, normal and exponential values from one 32-bit xorshift state, and integers from a
 * separate subtractive table. The public draws take their object's lock, then use helpers that
 * expect it held. A normal or exponential draw first tests its raw bits against the threshold of
 * the layer its low bits pick; if that fails, the Fix method continues from mi32_Last and
 * mu32_Layer. The service publishes itself through a global pointer once its table is filled.
 */
#include "wisp/random/random.h"

#include <cmath>
#include <cstdlib>

#include "wisp/core/time.h"

namespace Wisp {

namespace {

RandomService* gp_RandomService = nullptr;

// A double known to lie in [0, 2^32] as a 32-bit threshold.
u32 ToThreshold(double value) { return static_cast<u32>(static_cast<u64>(value)); }

}  // namespace

RandomGenerator::RandomGenerator(u32 seed) : mp_Lock(&m_Lock) {
  // A zero state stays zero through the shifts and XORs of Shr3, so a zero seed is replaced.
  if (seed == 0) seed = static_cast<u32>(GetCalendarTime());
  Seed(seed);
}

void RandomGenerator::Seed(u32 seed) {
  LockScope scope(mp_Lock);
  mu32_State ^= seed;
  mu8_Seeded = 1;
  BuildTables();
}

void RandomGenerator::BuildTables() {
  const double m1 = 2147483648.0;
  const double m2 = 4294967296.0;
  double dn = 3.442619855899;
  double tn = dn;
  const double vn = 9.91256303526217e-3;
  // The base layer includes the tail, so its width is area over edge height, about 3.713 instead
  // of 3.4426.
  double q = vn / std::exp(-0.5 * dn * dn);
  mau32_Kn[0] = ToThreshold((dn / q) * m1);
  // No magnitude is below 0, so a draw in layer 1 is always decided by NormalFix.
  mau32_Kn[1] = 0;
  maf_Wn[0] = static_cast<float>(q / m1);
  maf_Wn[127] = static_cast<float>(dn / m1);
  maf_Fn[0] = 1.0f;
  maf_Fn[127] = static_cast<float>(std::exp(-0.5 * dn * dn));
  // Goes inwards from the outermost edge: dn is the new edge, tn the previous one, and equal layer
  // areas fix the next height. The first pass moves from 3.4426 to about 3.2231, so layer 127
  // accepts magnitudes below about 0.936 * 2^31 at once.
  for (int i = 126; i >= 1; --i) {
    dn = std::sqrt(-2.0 * std::log(vn / dn + std::exp(-0.5 * dn * dn)));
    mau32_Kn[i + 1] = ToThreshold((dn / tn) * m1);
    tn = dn;
    maf_Fn[i] = static_cast<float>(std::exp(-0.5 * dn * dn));
    maf_Wn[i] = static_cast<float>(dn / m1);
  }

  double de = 7.697117470131487;
  double te = de;
  const double ve = 3.949659822581572e-3;
  q = ve / std::exp(-de);
  mau32_Ke[0] = ToThreshold((de / q) * m2);
  mau32_Ke[1] = 0;
  maf_We[0] = static_cast<float>(q / m2);
  maf_We[255] = static_cast<float>(de / m2);
  maf_Fe[0] = 1.0f;
  maf_Fe[255] = static_cast<float>(std::exp(-de));
  for (int i = 254; i >= 1; --i) {
    de = -std::log(ve / de + std::exp(-de));
    mau32_Ke[i + 1] = ToThreshold((de / te) * m2);
    te = de;
    maf_Fe[i] = static_cast<float>(std::exp(-de));
    maf_We[i] = static_cast<float>(de / m2);
  }
}

// Returns old plus new state modulo 2^32: state 1 becomes 270369 and the result is 270370. The
// caller holds the lock.
u32 RandomGenerator::Shr3() {
  mu32_Previous = mu32_State;
  mu32_State ^= mu32_State << 13;
  mu32_State ^= mu32_State >> 17;
  mu32_State ^= mu32_State << 5;
  return mu32_Previous + mu32_State;
}

float RandomGenerator::UniformLocked() {
  // The factor is slightly below 2^-32, so even the draw -2^31 gives about 9.4e-8 and not 0, which
  // keeps the logarithms of the Fix methods finite.
  return static_cast<float>(0.5 + static_cast<i32>(Shr3()) * 2.328306e-10);
}

float RandomGenerator::Uniform() {
  LockScope scope(mp_Lock);
  return UniformLocked();
}

namespace {
u32 Magnitude(i32 value) {
  // Negating as unsigned gives 2147483648 for the smallest i32, where a signed negation would
  // overflow.
  const u32 bits = static_cast<u32>(value);
  return value < 0 ? 0u - bits : bits;
}
}  // namespace

float RandomGenerator::NormalLocked() {
  mi32_Last = static_cast<i32>(Shr3());
  mu32_Layer = static_cast<u32>(mi32_Last) & 127;
  if (Magnitude(mi32_Last) < mau32_Kn[mu32_Layer]) return static_cast<float>(mi32_Last) * maf_Wn[mu32_Layer];
  return NormalFix();
}

float RandomGenerator::NormalFix() {
  const float r = 3.442620f;
  for (;;) {
    float x = static_cast<float>(mi32_Last) * maf_Wn[mu32_Layer];
    // Layer 0 means the tail beyond r: x is redrawn by rejection, and the sign comes from the
    // original draw.
    if (mu32_Layer == 0) {
      float y;
      do {
        x = static_cast<float>(-std::log(UniformLocked()) * 0.2904764);
        y = static_cast<float>(-std::log(UniformLocked()));
      } while (y + y < x * x);
      return mi32_Last >= 0 ? r + x : -r - x;
    }
    // Picks a random height between the layer's two edges and accepts x if that point lies under
    // the curve.
    if (maf_Fn[mu32_Layer] + UniformLocked() * (maf_Fn[mu32_Layer - 1] - maf_Fn[mu32_Layer]) <
        std::exp(-0.5 * x * x))
      return x;
    mi32_Last = static_cast<i32>(Shr3());
    mu32_Layer = static_cast<u32>(mi32_Last) & 127;
    if (Magnitude(mi32_Last) < mau32_Kn[mu32_Layer]) return static_cast<float>(mi32_Last) * maf_Wn[mu32_Layer];
  }
}

float RandomGenerator::Normal(float mean, float deviation) {
  LockScope scope(mp_Lock);
  return static_cast<float>(mean + deviation * NormalLocked());
}

float RandomGenerator::ExponentialFix() {
  for (;;) {
    // The exponential tail has the shape of the whole curve, so edge plus a fresh draw is exact
    // without rejection.
    if (mu32_Layer == 0) return static_cast<float>(7.69711 - std::log(UniformLocked()));
    const u32 jz = static_cast<u32>(mi32_Last);
    const float x = static_cast<float>(jz) * maf_We[mu32_Layer];
    if (maf_Fe[mu32_Layer] + UniformLocked() * (maf_Fe[mu32_Layer - 1] - maf_Fe[mu32_Layer]) < std::exp(-x)) return x;
    const u32 next = Shr3();
    mi32_Last = static_cast<i32>(next);
    mu32_Layer = next & 255;
    if (next < mau32_Ke[mu32_Layer]) return static_cast<float>(next) * maf_We[mu32_Layer];
  }
}

float RandomGenerator::Exponential() {
  LockScope scope(mp_Lock);
  const u32 jz = Shr3();
  mi32_Last = static_cast<i32>(jz);
  mu32_Layer = jz & 255;
  if (jz < mau32_Ke[mu32_Layer]) return static_cast<float>(jz) * maf_We[mu32_Layer];
  return ExponentialFix();
}

RandomService::RandomService() : mp_Lock(&m_Lock), m_Generator(static_cast<u32>(GetCalendarTime())) {
  Seed(0);
  gp_RandomService = this;
}

RandomService::~RandomService() {
  // Another instance may have published itself since; its pointer is left alone.
  if (gp_RandomService == this) gp_RandomService = nullptr;
}

void RandomService::Seed(i32 seed) {
  LockScope scope(mp_Lock);
  i64 s = seed;
  mi32_SeedWord = seed;
  if (s >= 0) {
    if (s == 0) s = static_cast<i32>(static_cast<u32>(GetPerformanceCounter()));
    // Stored negated when positive; the table only depends on |s|.
    mi32_SeedWord = s > 0 ? static_cast<i32>(-s) : static_cast<i32>(s);
  }
  const i64 magnitude = std::llabs(static_cast<i64>(mi32_SeedWord));
  i64 mj = std::llabs(161803398 - magnitude) % kModulus;
  mai32_Table[kTableSize] = static_cast<i32>(mj);
  i64 mk = 1;
  for (i32 i = 1; i < kTableSize; ++i) {
    // 21 and 55 share no factor, so i = 1..54 reaches each of the entries 1..54 once, in the order
    // 21, 42, 8 and so on. Entry 55 was set above.
    const i32 ii = (21 * i) % kTableSize;
    mai32_Table[ii] = static_cast<i32>(mk);
    mk = mj - mk;
    if (mk < 0) mk += kModulus;
    mj = mai32_Table[ii];
  }
  for (int round = 0; round < 4; ++round) {
    for (i32 i = 1; i <= kTableSize; ++i) {
      i32 value = mai32_Table[i] - mai32_Table[1 + (i + 30) % kTableSize];
      if (value < 0) value += kModulus;
      mai32_Table[i] = value;
    }
  }
  mi32_Next = 0;
  mi32_NextPlus = 31;
}

i32 RandomService::NextInteger() {
  LockScope scope(mp_Lock);
  if (++mi32_Next == kTableSize + 1) mi32_Next = 1;
  if (++mi32_NextPlus == kTableSize + 1) mi32_NextPlus = 1;
  i32 value = mai32_Table[mi32_Next] - mai32_Table[mi32_NextPlus];
  // Entries stay in 0 .. kModulus - 1, so one addition is enough to bring a negative difference
  // back into range.
  if (value < 0) value += kModulus;
  mai32_Table[mi32_Next] = value;
  return value;
}

double RandomService::NextUniform() { return NextInteger() * (1.0 / kModulus); }

RandomService* GetRandomService() { return gp_RandomService; }

}  // namespace Wisp
