// The ocean's own two-dimensional fast Fourier transform: an in-place
// vector-radix 2 x 2 decimation in time over a 2^K x 2^K grid of complex
// floats held in 32-byte-aligned buffers. The input is in bit-reversed order
// along both axes (the spectrum is stored that way once, so the per-frame
// transform does no reordering); the transform uses the positive sense
// (an inverse transform, no scaling) and finally negates every element whose
// row + column is odd, which moves the zero wave vector from the grid's
// corner to its centre (cell (2^K / 2, 2^K / 2)).
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/sys/types.h"

// One complex value: real, imaginary.
struct OCN_Complex {
  float re;
  float im;
};

// A block of `count` plain values aligned to 32 bytes, cleared when
// allocated and freed when the holder goes.
template <class T>
class OCN_AlignedBuffer {
 public:
  static constexpr std::size_t kAlign = 32;
  OCN_AlignedBuffer() = default;
  explicit OCN_AlignedBuffer(std::size_t count) { Allocate(count); }
  void Allocate(std::size_t count) {
    Free();
    if (count == 0) return;
    mp_Data.reset(static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t(kAlign))));
    mz_Count = count;
    for (std::size_t i = 0; i < count; ++i) mp_Data.get()[i] = T{};
  }
  void Free() {
    mp_Data.reset();
    mz_Count = 0;
  }
  T* get() const { return mp_Data.get(); }
  std::size_t size() const { return mz_Count; }
  bool empty() const { return mz_Count == 0; }
  T& operator[](std::size_t i) const { return mp_Data.get()[i]; }

 private:
  struct Deleter {
    void operator()(T* p) const { ::operator delete[](p, std::align_val_t(kAlign)); }
  };
  std::unique_ptr<T, Deleter> mp_Data;
  std::size_t mz_Count = 0;
};

// Twiddle factors of every stage of a 2^K transform: stage s (0 to K - 1,
// butterflies of half size 2^s) holds the 2^s values (cos, sin) of the
// angles pi k / 2^s, k = 0 .. 2^s - 1, stored one stage after the other
// (2^K - 1 values in all).
class OCN_Twiddles {
 public:
  // Builds the table of a 2^K transform (K at most 15).
  void Build(u32 K);
  u32 u32_GetExponent() const { return mu32_K; }
  // The first twiddle of stage s.
  const OCN_Complex* pt_Stage(u32 s) const { return mo_Table.get() + ((1u << s) - 1u); }
  // The same factors laid out for multiplying two interleaved complex values
  // at once: (cos, cos) and (-sin, sin) per factor, four floats per two
  // factors, from the first of stage s.
  const float* pf_StageCos(u32 s) const { return mo_Cos.get() + 2u * ((1u << s) - 1u); }
  const float* pf_StageSin(u32 s) const { return mo_Sin.get() + 2u * ((1u << s) - 1u); }

 private:
  u32 mu32_K = 0;
  OCN_AlignedBuffer<OCN_Complex> mo_Table;
  OCN_AlignedBuffer<float> mo_Cos;
  OCN_AlignedBuffer<float> mo_Sin;
};

// Reverses the K low bits of i.
u32 OCN_u32_BitReverse(u32 i, u32 K);

// Reorders a 2^K x 2^K grid by bit reversal of both indices (rows i and
// rev(i) exchanged, then the columns of every row); its own inverse.
void OCN_BitReverse2D(OCN_Complex* data, u32 K);

// The transform described above, in place; `twiddles` must be built for K.
void OCN_FFT2D(OCN_Complex* data, u32 K, const OCN_Twiddles& twiddles);
