// Package files written field by field in the test, in the order of the
// stored records (header, body, each class's record), without the
// package writer: what the writer and the reader could both misread is
// caught here. Little-endian, as the reader's own order, unless made
// big-endian (every multi-byte value reversed, the endian word with it).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "velum/id.h"

namespace velumtest {

class PackageBytes {
 public:
  explicit PackageBytes(bool bigEndian = false) : bigEndian_(bigEndian) {}
  PackageBytes& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  PackageBytes& U16(std::uint16_t v) { return Raw(&v, 2); }
  PackageBytes& U32(std::uint32_t v) { return Raw(&v, 4); }
  PackageBytes& I16(std::int16_t v) { return Raw(&v, 2); }
  PackageBytes& I32(std::int32_t v) { return Raw(&v, 4); }
  PackageBytes& F32(float v) { return Raw(&v, 4); }
  PackageBytes& Bool(bool v) { return U8(v ? 1 : 0); }
  // The id of a name (the name itself is not stored).
  PackageBytes& Name(const char* name) { return U32(velum::Id(name).GetValue()); }
  PackageBytes& String8(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    for (char c : text) U8(static_cast<std::uint8_t>(c));
    return *this;
  }
  PackageBytes& String16(const std::string& ascii) {
    U32(static_cast<std::uint32_t>(ascii.size()));
    for (char c : ascii) U16(static_cast<std::uint16_t>(c));
    return *this;
  }

  // Header: magic, endian word 0xAB000000, version 2010200, no data
  // asserts, then the class keys of indices 1 .. n.
  PackageBytes& Header(std::initializer_list<const char*> classes) {
    for (char c : std::string("VELUM")) U8(static_cast<std::uint8_t>(c));
    U32(0xAB000000u).U32(2010200u).Bool(false);
    U8(static_cast<std::uint8_t>(classes.size() + 1));
    for (const char* name : classes) Name(name);
    return *this;
  }
  // The 65 object counts (all 0: the pools are only sized, never limits here).
  PackageBytes& Counts() {
    for (int i = 0; i < 65; ++i) I32(0);
    return *this;
  }
  // UserData without parameters, with or without an executer: an action caller.
  PackageBytes& Caller(const char* name) { return Name(name).U32(0).Bool(false); }
  // State part, rotation part.
  PackageBytes& RotationState() { return U32(0).U32(0xFFFFFFFFu).F32(0.0f).I16(0).I16(0); }
  PackageBytes& ScaleState(std::int16_t x, std::int16_t y) { return RotationState().I16(x).I16(y).F32(1.0f).F32(1.0f); }
  PackageBytes& RectShapeState(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom,
                               std::uint32_t color) {
    U32(0).U32(0xFFFFFFFFu).F32(0.0f).I16(0).I16(0).I16(left).I16(right).I16(top).I16(bottom);
    U8(0).U32(0);
    for (int i = 0; i < 4; ++i) U32(color);
    return U32(0).U8(0).U8(0);
  }
  // Element part up to its keyframes: caller, hidden, clone flag, mask mode, one keyframe K0 at frame 0.
  PackageBytes& ElementStart(const char* name, bool clone) {
    return Caller(name).Bool(false).Bool(clone).I32(0).I32(1).Caller("K0").I32(0).I32(0);
  }
  // An area link: timing class index, area, optional package id, duplicate flag.
  PackageBytes& Link(std::uint8_t timing, const char* area, const char* package, bool duplicate) {
    U8(timing).Name(area).Bool(package != nullptr);
    if (package != nullptr) Name(package);
    return Bool(duplicate);
  }
  // A full link of ids with the target class index.
  PackageBytes& FullLink(std::uint8_t cls, std::initializer_list<const char*> steps) {
    U16(static_cast<std::uint16_t>(steps.size())).U8(cls);
    for (const char* step : steps) Name(step);
    return *this;
  }

  const std::vector<unsigned char>& Get() const { return bytes_; }

 private:
  PackageBytes& Raw(const void* value, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(value);
    if (bigEndian_)
      for (std::size_t i = size; i > 0; --i) bytes_.push_back(p[i - 1]);
    else
      bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  bool bigEndian_ = false;
  std::vector<unsigned char> bytes_;
};

}  // namespace velumtest
