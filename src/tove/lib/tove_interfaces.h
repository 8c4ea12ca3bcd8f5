// The movie library's public face: the result code, the player, and the
// host's factory, texture, gradient and file reader interfaces. The engine,
// the renderer and the bridge are in tove_engine.h.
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
  // The code's text; "" for a code outside the table.
  const char* GetDescription() const;
  static Result NotInitialized() { return -13; }

 private:
  i32 mi32_Code;
};

class GradientInfo;
class FileReader;
class Renderer;
class ActionScriptBridge;
class ProfilerStats;
class TweenInterface;
class PlayerPrivate;

// Receives a string (ResolveFileId hands one holding 8-bit text).
class StringReceiver {
 public:
  virtual ~StringReceiver() = default;
  virtual void Set(const char* text) = 0;
  virtual const char* Get() const = 0;
};

// The same for UTF-16 text (what ActionScriptBridge::GetVariable fills):
// Set keeps a copy, Get returns it (null when nothing was set).
class WideStringReceiver {
 public:
  virtual ~WideStringReceiver() = default;
  virtual void Set(const char16_t* text) = 0;
  virtual const char16_t* Get() const = 0;
};

// A movie player. Built before tove::Engine::Start it has no private part
// and stays inert: every operation answers -13 (0, false or null for plain
// values). Each operation holds the player's mutex for its whole duration.
class Player {
 public:
  enum TickMode : u32 { NORMAL = 0, CATCHUP = 1, NORMAL_ALTERNATE = 2, TICK_NB = 3 };
  enum MouseState : u32 { MOUSE_MOVE = 0, MOUSE_UP = 1, MOUSE_DOWN = 2, MOUSE_WHEEL = 3 };
  enum KeyState : u32 { KEY_UP = 0, KEY_DOWN = 1 };
  enum FileType : u32 { FILE_TEXTURE = 0, FILE_FONT_DESCRIPTOR = 1, FILE_STREAM_DATA = 3 };

  Player();
  // Unloads the movie and destroys the private part.
  virtual ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // "Player ID = <id>"; null when not initialised.
  virtual const char* GetName() const;
  // The movie's new frame interval in microseconds; does nothing.
  virtual void OnNotify(u64 frameInterval);
  // Stores the id unchanged; 0.
  virtual Result ResolveFileId(FileType type, const char* fileId, StringReceiver* receiver);
  // The type of a file the kit loads, from the proposed one, the file's name
  // and its resolved id: stores the proposed type unchanged; 0.
  virtual Result ResolveFileType(FileType proposed, const char* fileName, const char* fileId, FileType* type);

  // 1 upward in order of creation; 0 when not initialised.
  u32 GetId() const { return mu32_Id; }
  Result LoadMovie(const u8* buffer, u32 size, bool copy);
  Result UnloadMovie();
  Result SetRenderer(Renderer* renderer);
  Result SetActionScriptBridge(ActionScriptBridge* bridge);
  Result SetAntiAliasing(u32 mask);
  Result SetViewportSize(u16 width, u16 height);
  Result GetViewportSize(u16* width, u16* height);
  Result GetViewportOrigin(i16* x, i16* y);
  Result SetVertexCacheEnabled(bool enabled);
  // The language tag that picks the ffd files of the movies' fonts (tags
  // 251 and 252); none (null or empty) by default.
  Result SetLanguage(const char* language);
  bool IsVertexCacheEnabled();
  u32 GetVertexCacheMinVertexCount();
  Result Tick(u64 delta, TickMode mode, i32 maxFrameCatchUp);
  Result Render();
  Result SendEvent(const char16_t* name, u32 count, const char16_t* const* arguments);
  Result SendEvent(const char16_t* name) { return SendEvent(name, 0, nullptr); }
  Result SendMouseEvent(u16 x, u16 y, MouseState state, i32 wheelDelta);
  Result SendKeyEvent(u32 keyCode, KeyState state, u8 modifiers);
  Result GetBackgroundColor(u8 colour[4]);
  Result GetProfilerStats(const ProfilerStats** stats);
  TweenInterface& GetTweenInterface();

  // The private part (null when not initialised); the library's own.
  PlayerPrivate* p_GetPrivate() const { return mp_Private; }

 protected:
  // For players that stand in for a host's in the library's own tests.
  explicit Player(u32 id) : mu32_Id(id) {}
  u32 mu32_Id = 0;

 private:
  PlayerPrivate* mp_Private = nullptr;
};

class Texture {
 public:
  virtual ~Texture() = default;
  virtual Result Load(const char* fileId) = 0;
  // Logs that the host did not implement it and answers -1.
  virtual Result GetSize(u32* width, u32* height);
  // Embedded SWF bitmaps: not implemented by default (log, -1). Out: the
  // bytes that were missing when it failed for lack of memory, else 0.
  virtual Result CreateForSwf(u32 width, u32 height, u32* memoryShortage);
  virtual void FillForSwf(u32 a, u32 b, u32 c, u32 format, const void* pixels);
};

// Reads one file for the library.
class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual Result Open(const char* fileId) = 0;
  virtual Result Read(void* buffer, u32 size, u32* read) = 0;
  virtual Result GetFileSize(u32* size) = 0;
  // The host's own copy of the whole file; by default none (-18: the
  // library reads the file itself).
  virtual Result GetPreloadedBuffer(const void** buffer);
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
