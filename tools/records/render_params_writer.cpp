// Render-parameter records (see render_params_writer.h).

#include "records/render_params_writer.h"

namespace rec {

namespace {

// Values rise by one within a call, so neighbouring fields differ: n = 3 gives 0.5, 1.5, 2.5. Each
// call starts again from value.
void Floats(Writer& w, uint32_t n, float value = 0.5f) {
  for (uint32_t i = 0; i < n; ++i) w.F32(value + static_cast<float>(i));
}

void Words(Writer& w, uint32_t n, uint32_t value = 0x5A5A0000) {
  for (uint32_t i = 0; i < n; ++i) w.U32(value + i);
}

// Bytes that entries hold and load streams do not carry.
void EntryOnly(Writer& w, size_t n) {
  // This is stricter than kModeNotIn23, which variant 1 still carries: here variant 1 gets nothing
  // either.
  if (w.variant() == 0)
    for (size_t i = 0; i < n; ++i) w.U8(0xEE);
}

void Culling(Writer& w, uint32_t v, const RenderParamsValues& r) {
  w.U32(v).F32(r.culling[0]);
  if (v >= 3) w.F32(r.culling[1]);
  w.F32(r.culling[2]).F32(r.culling[3]);
  for (uint8_t b : r.cullingBytes) w.U8(b);
  w.F32(r.culling[4]).F32(r.culling[5]);
  if (v >= 2) w.F32(r.culling[6]).F32(r.culling[7]);
  // The last pair belongs to version 4 exactly, unlike the tests above, which hold for later
  // versions too.
  if (v == 4) Floats(w, 2);
}

void Fog(Writer& w, uint32_t v, const RenderParamsValues& r) {
  // The fog version is stored but does not change the layout.
  w.U32(v).U32(r.fogWord1).U32(r.fogWord2);
  for (int i = 0; i < 7; ++i) w.F32(r.fogFloats[i]);
  for (uint32_t word : r.fogWords3to6) w.U32(word);
  w.F32(r.fogFloats[7]).F32(r.fogFloats[8]);
}

void Glow(Writer& w, uint32_t v, const RenderParamsValues& r) {
  w.U32(v).U32(r.glowWord1);
  if (v >= 2) w.U32(r.glowWord2);
  w.F32(r.glowFloat2).F32(r.glowFloat1);
}

void Cartoon(Writer& w, uint32_t v, const RenderParamsValues& r) {
  w.U32(v).U32(r.cartoonMode);
  for (uint32_t c : r.cartoonColors) w.U32(c);
  for (uint32_t word : r.cartoonWords) w.U32(word);
  for (int i = 0; i < 5; ++i) w.F32(r.cartoonFloats[i]);
  if (v > 1) w.F32(r.cartoonFloats[5]);
}

// At version 6 this takes 136 bytes in an entry and 72 in a load stream, the difference being the
// two filler runs of 48 and 16.
void Hdr(Writer& w, uint32_t v) {
  w.U32(v);
  Words(w, 1);
  Floats(w, 5);
  if (v >= 6) Floats(w, 3);
  Floats(w, 1);
  EntryOnly(w, 48);
  Words(w, 1);
  Floats(w, 6);
  EntryOnly(w, 16);
}

// Later versions insert fields in the middle as well as at the end, so the tests follow stored
// order and not version order.
void PostProcess(Writer& w, uint32_t v) {
  w.U32(v);
  Words(w, 1);
  if (v >= 5) Words(w, 1);
  Words(w, 2);
  Floats(w, 9);
  if (v >= 1) Floats(w, 2);
  if (v >= 4) {
    Words(w, 3);
    Floats(w, 5);
  }
  if (v >= 2) {
    Words(w, 1);
    Floats(w, 8);
  }
  if (v >= 3) Words(w, 5);
  if (v >= 6) Floats(w, 1);
}

}  // namespace

void WriteRenderParams(Writer& w, const RenderParamsValues& r, const RenderParamsVersions& versions) {
  const uint32_t v = versions.main;
  // The product layout exists for version 6 alone and drops word5, a and b; with other versions
  // the switch has no effect.
  const bool product = v == 6 && versions.product;
  w.U32(v).U8(r.kind).U8(r.priority).U8(r.viewMask).U8(r.fourth);
  for (uint32_t c : r.colors) w.U32(c);
  // Version 5 has a and b but no word5, version 7 likewise; version 6 without product and versions
  // from 8 have all three.
  if (v > 5 && v != 7 && !product) w.U32(r.word5);
  if (v >= 5 && !product) w.U8(r.a).U8(r.b);
  if (v >= 9)
    for (float f : r.factors) w.F32(f);
  if (v < 5) w.U32(versions.ao).U32(1).F32(2.0f).U32(3);
  Culling(w, versions.culling, r);
  Fog(w, versions.fog, r);
  if (v < 5) {
    Hdr(w, versions.hdr);
    w.U32(versions.aa).U32(1).U32(2);
    if (versions.aa > 1) Floats(w, 6);
    w.U32(versions.deferred).U32(1).U32(2).F32(3.0f);
  }
  Glow(w, versions.glow, r);
  if (v > 1) Cartoon(w, versions.cartoon, r);
  if (v > 2) w.U32(versions.wii).U32(r.wii);
  // Only version 4 has this block, so a version 3 record ends with the wii words.
  if (v == 4) PostProcess(w, versions.postProcess);
}

void WriteLegacyRenderParams(Writer& w, uint32_t mainVersion, uint32_t legacy, uint32_t sub) {
  // The main version is the first of the layout's eight leading words.
  w.U32(mainVersion);
  Words(w, 7);
  w.U32(legacy);
  if (legacy >= 2) {
    Words(w, 2);
    // The thresholds stand in stored order, not sorted. Legacy 6 passes 3, 6 and 5 and so writes
    // three words.
    for (uint32_t threshold : {3u, 6u, 7u, 5u, 12u, 15u})
      if (legacy >= threshold) Words(w, 1);
    if (legacy >= 10) {
      Words(w, 7);
      // Legacy 10 writes 7 + 3 + 3 = 13 words here; from 11 on the middle three are gone, leaving
      // 10.
      if (legacy < 11) Words(w, 3);
      Words(w, 3);
    }
  }
  if (legacy >= 4) {
    // The first word tells the two forms apart: a sub-version is stored only after 0xC0DEC0DE, and
    // sub 0 writes the other mark with no number.
    if (sub > 0)
      w.U32(0xC0DEC0DE).U32(sub).U32(0);
    else
      w.U32(0x12345678);
    if (sub < 2) Words(w, 1);
    if (sub > 0) {
      w.U8(1).U8(2);
      Words(w, 2);
      if (sub >= 3) Words(w, 2);
    }
  }
  if (legacy >= 8) {
    if (legacy >= 9) Words(w, 1);
    Words(w, 6 + 9);
  }
  if (legacy >= 13) Words(w, 3);
  if (legacy >= 14) Words(w, 4);
}

}  // namespace rec
