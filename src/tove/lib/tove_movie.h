// A loaded movie: the one road from the player's operations into its kit
// player (time, rendering, events, element properties, background colour),
// and the lists of renderer resources whose release waits for the next
// render.
//
// Kit call discipline: every kit call raises the call depth; after it the
// pending result (what kit callbacks reported during the call) is read, the
// depth goes down, and back at depth 0 the pending result is reset. A
// negative pending result takes precedence over the kit's own answer.
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/tove_memory.h"
#include "tove/lib/tove_renderer_private.h"
#include "tove/lib/tove_shared_cache.h"

namespace tove {

class PlayerPrivate;

// Property index names and key names used in messages ("" when unknown).
const char* pz_PropertyIndexName(u32 index);
const char* pz_KeyName(u32 keyCode);
const char* pz_EventStatusName(u32 status);

class Movie {
 public:
  explicit Movie(PlayerPrivate* owner);
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  Result Advance(u64 delta, bool alternate);
  Result Tick(u64 delta, u32 mode, i32 maxFrameCatchUp);
  Result Render();
  Result SendEvent(const char16_t* name, u32 count, const char16_t* const* arguments);
  Result SendMouseEvent(u16 x, u16 y, u32 state, i32 wheelDelta);
  Result SendKeyEvent(u32 keyCode, u32 state, u8 modifiers);
  Result SetProperty(flkit::DisplayObject* object, u32 index, f64 value);
  Result GetBackgroundColor(u8 colour[4]);

  // Done at once while the render guard is set, otherwise deferred to the
  // next render (or the destruction).
  void RequestCacheDeletion(u32 handle, u32 size);
  void RequestTextureRelease(TextureCache::Entry* texture);
  void RequestGradientRelease(GradientCache::Entry* gradient);

  // What kit callbacks report during a kit call (replaces the previous one).
  void SetPendingResult(i32 code) { mi32_PendingResult = code; }
  i32 i32_GetPendingResult() const { return mi32_PendingResult; }
  i32 i32_GetCallDepth() const { return mi32_CallDepth; }
  // Starts and ends one kit call; End answers the pending result read.
  void BeginKitCall() { ++mi32_CallDepth; }
  i32 i32_EndKitCall();
  // The kit reported its frame duration in milliseconds.
  void SetFramePeriod(u32 periodMs);

  PlayerPrivate* p_GetOwner() const { return mp_Owner; }
  flkit::KitPlayer* mp_KitPlayer = nullptr;
  u64 mu64_Elapsed = 0;
  u64 mu64_CatchUpRemainder = 0;
  u16 mu16_Width = 0;
  u16 mu16_Height = 0;
  u64 mu64_FrameInterval = 0;
  flkit::MetadataRecord m_Metadata;
  HostAllocatorWrapper m_HostAllocator;
  RendererPrivate m_Drawing;
  FileBufferCache::Handle m_SharedResource;

 private:
  struct CacheDeletion {
    u32 u32_Handle;
    u32 u32_Size;
  };
  void FlushDeferred();
  void DeleteCache(u32 handle, u32 size);
  Result MapEventStatus(u32 status);

  PlayerPrivate* mp_Owner;
  i32 mi32_PendingResult = 0;
  i32 mi32_CallDepth = 0;
  bool mb_RenderGuard = false;
  Array<CacheDeletion> m_CacheDeletions;
  Array<TextureCache::Entry*> m_TextureReleases;
  Array<GradientCache::Entry*> m_GradientReleases;
};

// Turns a kit player into its movie (null when none).
Movie* p_MovieOfKitPlayer(flkit::KitPlayer* player);
Movie* p_MovieOfContext(const flkit::SIContext* context);

}  // namespace tove
