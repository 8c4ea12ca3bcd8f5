// The parts of the movie library's public face that its foundations need:
// the result code, the player's id, and the host's factory, texture and
// gradient interfaces whose objects the shared caches hold. The library
// interface adds the rest of each.
#pragma once

#include "platform/sys/types.h"

namespace tove {

// A signed code: 0 success, positive success with information, negative an
// error.
class Result {
 public:
  Result(i32 code = 0) : mi32_Code(code) {}  // NOLINT: codes convert
  i32 GetCode() const { return mi32_Code; }
  bool IsSuccess() const { return mi32_Code >= 0; }
  bool operator==(const Result& other) const { return mi32_Code == other.mi32_Code; }

 private:
  i32 mi32_Code;
};

// A player, as the allocation hooks see it: its id is 1 upward in order of
// creation, 0 while it is not initialised.
class Player {
 public:
  virtual ~Player() = default;
  u32 GetId() const { return mu32_Id; }

 protected:
  u32 mu32_Id = 0;
};

class GradientInfo;
class FileReader;

class Texture {
 public:
  virtual ~Texture() = default;
  virtual Result Load(const char* fileId) = 0;
  // Logs that the host did not implement it and answers -1.
  virtual Result GetSize(u32* width, u32* height);
};

class Gradient {
 public:
  virtual ~Gradient() = default;
  // Builds the host's image of the gradient; out: its size in bytes.
  virtual Result Build(const GradientInfo& info, u32* size) = 0;
};

// Makes the host's objects; the library releases each through the factory
// that made it. The base class makes nothing and releases nothing.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual FileReader* CreateFileReader() { return nullptr; }
  virtual Texture* CreateTexture() { return nullptr; }
  virtual Gradient* CreateGradient() { return nullptr; }
  virtual void ReleaseTexture(Texture*) {}
  virtual void ReleaseGradient(Gradient*) {}
  virtual void ReleaseFileReader(FileReader*) {}
};

}  // namespace tove
