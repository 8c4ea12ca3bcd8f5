/*
 * Drives one movie through the Flash Lite kit: it advances time, renders, delivers script, mouse
 * and key events, and accesses properties. These kit calls are bracketed by BeginKitCall and
 * i32_EndKitCall, so that an error reported by a callback can outrank the kit's own answer. Tick
 * splits host time into steps for Advance, which the mouse and key events also call with a delta
 * of 0 once the kit has taken the input. Renderer resources given up between renders wait in three
 * lists, which Render and the destructor empty under mb_RenderGuard.
 */
#include "tove/lib/tove_movie.h"

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/wisp_string.h"

namespace tove {

namespace {

// Indexed by the property index given to SetProperty, so the order must match the numbers used by
// the MovieElement setters: entry 6 is the alpha name, and SetAlpha passes 6.
const char* const kMoviePropertyNames[] = {
    "kSpritePosX",
    "kSpritePosY",
    "kSpriteScaleX",
    "kSpriteScaleY",
    "kSpriteCurFrame",
    "kSpriteTotalframes",
    "kSpriteAlpha",
    "kSpriteVisible",
    "kSpriteWidth",
    "kSpriteHeight",
    "kSpriteRotate",
    "kSpriteTarget",
    "kSpriteLastFrameLoaded",
    "kSpriteName",
    "kSpriteDropTarget",
    "kSpriteURL",
    "kSpriteHighQuality",
    "kSpriteFocusRect",
    "kSpriteSoundBufferTime",
    "kSpriteQuality",
    "kSpriteMouseX",
    "kSpriteMouseY",
    "kForceFrameRate",
    "kSpriteBlendMode",
    "kToveDPSId",
    "kPropertyCount",
};

// Covers the keys outside the digit, letter, number pad and function key runs, whose names
// pz_KeyName finds by subtracting the first code of the run.
struct MovieKeyName {
  u32 u32_Code;
  const char* pz_Name;
};
const MovieKeyName kMovieKeyNames[] = {
    {0, "Void"},
    {3, "Cancel"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Enter or Return"},
    {16, "Shift"},
    {17, "Ctrl"},
    {18, "Alt"},
    {19, "Pause/Break"},
    {20, "Caps Lock"},
    {27, "Escape"},
    {32, "Space Bar"},
    {33, "Page Up"},
    {34, "Page Down"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {44, "Print Screen"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Help"},
    {106, "* on the number pad"},
    {107, "+ on the number pad"},
    {109, "- on the number pad"},
    {110, ". on the number pad"},
    {111, "/ on the number pad"},
    {144, "Num Lock"},
    {145, "Scroll Lock"},
    {186, ";:"},
    {187, "=+"},
    {188, ",<"},
    {189, "-_"},
    {190, ".>"},
    {191, "/?"},
    {192, "`~"},
    {219, "[{"},
    {220, "\\|"},
    {221, "]}"},
    {222, "'\""},
    {256, "Custom Key"},
};
const char* const kMovieDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const kMovieLetterNames[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                         "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const kMovieNumPadNames[] = {
    "0 on the number pad", "1 on the number pad", "2 on the number pad", "3 on the number pad", "4 on the number pad",
    "5 on the number pad", "6 on the number pad", "7 on the number pad", "8 on the number pad", "9 on the number pad"};
const char* const kMovieFunctionNames[] = {"F1", "F2",  "F3",  "F4",  "F5",  "F6",  "F7", "F8",
                                           "F9", "F10", "F11", "F12", "F13", "F14", "F15"};
// The index is the status value, so the empty entry has to stay to keep the later names in place.
const char* const kMovieEventStatusNames[] = {
    "FI_EventError",           "", "FI_EventInterrupted", "FI_EventTimeout", "FI_EventInterruptedWithError",
    "FI_EventTimeoutWithError"};
const char* const kMovieMouseStateNames[] = {"Mouse Move", "Mouse Up", "Mouse Down", "Mouse Wheel"};
// Runs parallel to kMovieMouseStateNames: state 1 is logged as "Mouse Up" and sent to the kit as
// UP.
const u32 kMovieMouseCodes[] = {flkit::MouseCode::MOVE, flkit::MouseCode::UP, flkit::MouseCode::DOWN,
                                flkit::MouseCode::WHEEL};

// Shared by the players of the whole process, so one lagging player uses up the warning for the
// others.
std::atomic<bool> g_movieLagOnce{false};
std::atomic<bool> g_movieCatchUpHintOnce{false};

// Widens nothing: keeps the low byte of each code unit, cut to the buffer.
void MovieNarrow(const char16_t* text, char* buffer, u32 size) {
  u32 i = 0;
  // Stopping at i + 1 < size leaves room for the terminator, so a buffer of 256 holds at most 255
  // characters. A null text gives an empty string; size must be at least 1, since the terminator
  // is written even then.
  for (; text != nullptr && text[i] != 0 && i + 1 < size; ++i) buffer[i] = static_cast<char>(text[i] & 0xFF);
  buffer[i] = 0;
}

// Counts UTF-16 code units, not characters: a surrogate pair counts as 2. The text must be
// non-null and end in a zero unit.
u32 MovieLength16(const char16_t* text) {
  u32 n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

const char* pz_PropertyIndexName(u32 index) {
  if (index < sizeof(kMoviePropertyNames) / sizeof(kMoviePropertyNames[0])) return kMoviePropertyNames[index];
  TOVE_INTERNAL_ERROR("property index");
  return "";
}

// Codes inside a run index its table directly: 66 gives kMovieLetterNames[1], "B", and 126 gives
// the last function name, F15. Other codes are searched for one by one. A code found nowhere
// raises an internal error and yields "", so the result can still go to a %s in a message.
const char* pz_KeyName(u32 code) {
  if (code >= 48 && code <= 57) return kMovieDigitNames[code - 48];
  if (code >= 65 && code <= 90) return kMovieLetterNames[code - 65];
  if (code >= 96 && code <= 105) return kMovieNumPadNames[code - 96];
  if (code >= 112 && code <= 126) return kMovieFunctionNames[code - 112];
  for (const MovieKeyName& key : kMovieKeyNames) {
    if (key.u32_Code == code) return key.pz_Name;
  }
  TOVE_INTERNAL_ERROR("key code");
  return "";
}

// The limit of 6 is the entry count of kMovieEventStatusNames and must grow with it.
const char* pz_EventStatusName(u32 status) {
  if (status < 6 && status != flkit::EventStatus::SUCCESS) return kMovieEventStatusNames[status];
  return "<unknown>";
}

Movie* p_MovieOfContext(const flkit::SIContext* context) {
  return context != nullptr ? static_cast<Movie*>(context->p_Movie) : nullptr;
}

// Goes through the kit's context for the player, so a missing kit, player or context gives null.
Movie* p_MovieOfKitPlayer(flkit::KitPlayer* player) {
  flkit::Kit* kit = flkit::p_GetKit();
  return kit != nullptr && player != nullptr ? p_MovieOfContext(kit->p_GetContext(player)) : nullptr;
}

// The initialisers read the parameter owner, not mp_Owner: m_HostAllocator and m_Drawing are
// declared before mp_Owner, so it is not yet set when they are built.
Movie::Movie(PlayerPrivate* owner)
    : m_HostAllocator(owner->mp_Owner),
      m_Drawing(owner->mp_Owner),
      mp_Owner(owner),
      m_CacheDeletions(DefaultContainerInterface(owner->mp_Owner)),
      m_TextureReleases(DefaultContainerInterface(owner->mp_Owner)),
      m_GradientReleases(DefaultContainerInterface(owner->mp_Owner)) {
  // The allocator arrives through the context argument instead of a capture. That context is the
  // address of a member, so the hooks hold only while this Movie exists at the same place.
  m_Metadata.m_Allocator.pfn_Allocate = [](void* context, u32 size) {
    return HostAllocatorWrapper::Allocate(static_cast<HostAllocatorWrapper*>(context), size);
  };
  m_Metadata.m_Allocator.pfn_Free = HostAllocatorWrapper::Free;
  m_Metadata.m_Allocator.p_Context = &m_HostAllocator;
}

Movie::~Movie() {
  const bool guard = mb_RenderGuard;
  // With the guard up, releases requested while the lists are emptied or the kit player is
  // destroyed run at once. Deferred, they could be appended to a list being walked, or left in one
  // that is not flushed again.
  mb_RenderGuard = true;
  FlushDeferred();
  if (m_Metadata.p_Data != nullptr) {
    // Must run while m_HostAllocator is alive, because the record's allocator context points to
    // it.
    m_Metadata.m_Allocator.pfn_Free(m_Metadata.m_Allocator.p_Context, m_Metadata.p_Data);
    m_Metadata.p_Data = nullptr;
  }
  flkit::Kit* kit = flkit::p_GetKit();
  if (mp_KitPlayer != nullptr && kit != nullptr) kit->DestroyPlayer(mp_KitPlayer);
  mp_KitPlayer = nullptr;
  mb_RenderGuard = guard;
  // Dropped after the kit player is destroyed, so the shared file buffer stays held for as long as
  // that player exists.
  m_SharedResource.Reset(nullptr);
}

// The result is cleared when the outermost call ends, so nested calls share it. With depth 2 and
// -30 pending, the inner call returns -30 and leaves it set; the outer call returns -30 too and
// resets it to 0.
i32 Movie::i32_EndKitCall() {
  const i32 pending = mi32_PendingResult;
  if (--mi32_CallDepth == 0) mi32_PendingResult = 0;
  return pending;
}

void Movie::SetFramePeriod(u32 periodMs) {
  // Milliseconds become microseconds, the unit of Tick's delta: 40 gives 40000. The cast comes
  // before the product so that large periods do not wrap at 32 bits.
  const u64 interval = static_cast<u64>(periodMs) * 1000u;
  // The owner is notified of changes alone; a repeated report of the same period ends here.
  if (interval == mu64_FrameInterval) return;
  mu64_FrameInterval = interval;
  mp_Owner->mp_Owner->OnNotify(interval);
}

Result Movie::Advance(u64 delta, bool alternate) {
  // The kit advance ran with the x87 precision raised to 64 bits on 32-bit
  // builds; on x86-64 floating point is SSE2 and there is nothing to switch.
  mu64_Elapsed += delta;
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  const i32 answer = kit != nullptr ? kit->Advance(mp_KitPlayer, alternate) : -1;
  const i32 pending = i32_EndKitCall();
  if (pending < 0) {
    // Result -30 also marks the whole player invalid, whereas other negative results just end this
    // advance.
    if (pending == -30) mp_Owner->mb_Valid = false;
    return pending;
  }
  // A pending result of 0 or more is passed on when the kit is done. Otherwise the kit's answer
  // decides: 4, 5 and 6 tell the caller why no frame was advanced, without logging an error.
  switch (answer) {
    case flkit::Answer::DONE: return pending;
    case flkit::Answer::REENTERED: return 4;
    case flkit::Answer::NOT_READY: return 5;
    case flkit::Answer::NO_NEW_FRAME: return 6;
    default:
      Log(LogLevel::ERROR, "Flash Lite returned an error while trying to update by %llu the content of player %s.\n",
          static_cast<unsigned long long>(delta), mp_Owner->pz_GetName());
      return -1;
  }
}

Result Movie::Tick(u64 delta, u32 mode, i32 maxFrameCatchUp) {
  Result result = 0;
  if (mode == Player::TICK_NB) TOVE_INTERNAL_ERROR("mode != Player::TICK_NB");
  if (mode == Player::CATCHUP && mu64_FrameInterval == 0) {
    // No frame length yet: the kit has not reported one.
    result = Advance(delta, false);
  } else if (mode == Player::CATCHUP) {
    // Time that fits in one frame together with the remainder is advanced directly. The remainder
    // is left as it is, since this delta has been handed over in full.
    if (delta <= mu64_FrameInterval && mu64_CatchUpRemainder + delta <= mu64_FrameInterval) {
      result = Advance(delta, false);
    } else {
      if (maxFrameCatchUp == 0) {
        Log(LogLevel::WARNING, "The function Player::Tick() was called with CATCHUP and maxFrameCatchUp == 0.\n");
        maxFrameCatchUp = 1;
      }
      mu64_CatchUpRemainder += delta;
      // With an interval of 40000, a remainder of 10000 and a delta of 95000, the sum 105000 gives
      // 2 frames and leaves 25000. A maxFrameCatchUp of 1 would run one frame and keep 65000 for
      // later ticks.
      u64 frames = mu64_CatchUpRemainder / mu64_FrameInterval;
      if (frames == 0) TOVE_INTERNAL_ERROR("frameToCatchUp > 0");
      // A negative maxFrameCatchUp means no cap; 0 was turned into 1 above.
      if (maxFrameCatchUp > 0 && static_cast<u64>(maxFrameCatchUp) < frames) frames = static_cast<u64>(maxFrameCatchUp);
      // A failed advance ends the loop, and the frames not yet tried stay in the remainder.
      for (u64 i = 0; i < frames && result.IsSuccess(); ++i) {
        result = Advance(mu64_FrameInterval, false);
        mu64_CatchUpRemainder -= mu64_FrameInterval;
      }
    }
  } else if (mode == Player::NORMAL || mode == Player::NORMAL_ALTERNATE) {
    if (delta > mu64_FrameInterval) {
      LogOnce(g_movieLagOnce, LogLevel::WARNING,
              "Lag detected on player %s. It was ticked with a delta time of %llu microseconds while the Flash movie "
              "frame interval is %llu microseconds.\n",
              mp_Owner->pz_GetName(), static_cast<unsigned long long>(delta),
              static_cast<unsigned long long>(mu64_FrameInterval));
      LogOnce(g_movieCatchUpHintOnce, LogLevel::WARNING,
              "You could use the frame catch up mechanism, see Player::Tick() method. This warning is only logged once "
              "in the entire program lifetime.\n");
    }
    // Normal ticking hands over the whole delta in one step, so time still owed from earlier
    // catch-up ticks is dropped.
    mu64_CatchUpRemainder = 0;
    result = Advance(delta, mode == Player::NORMAL_ALTERNATE);
  } else {
    result = Advance(delta, false);
  }
  // Tweens get the full delta once per tick, even when the movie failed or its catch-up was
  // capped. A movie error takes precedence over a tween error in the return value.
  const Result tween = mp_Owner->mp_Tweener->Tick(mp_Owner->mp_Owner, delta);
  if (result.IsSuccess() && !tween.IsSuccess()) return tween;
  return result;
}

// The player's byte count goes down after a successful deletion only, so a cache the renderer
// failed to delete remains counted.
void Movie::DeleteCache(u32 handle, u32 size) {
  if (mp_Owner->mp_Renderer->DeleteVertexCache(handle).IsSuccess()) {
    mp_Owner->mu32_VertexCacheBytes -= size;
  } else {
    Log(LogLevel::ERROR, "Renderer::DeleteVertexCache associated to player %s (id: %u) failed.\n",
        mp_Owner->pz_GetName(), mp_Owner->mu32_Id);
  }
}

// Callers raise mb_RenderGuard first: a release that triggers another request then runs it
// directly instead of growing a list during the walk. Textures and gradients go back to the cache
// recorded in their own entry.
void Movie::FlushDeferred() {
  for (const CacheDeletion& deletion : m_CacheDeletions) DeleteCache(deletion.u32_Handle, deletion.u32_Size);
  for (TextureCache::Entry* texture : m_TextureReleases) texture->mp_Cache->Release(texture);
  for (GradientCache::Entry* gradient : m_GradientReleases) gradient->mp_Cache->Release(gradient);
  m_CacheDeletions.Clear();
  m_TextureReleases.Clear();
  m_GradientReleases.Clear();
}

// If the list cannot take the entry, the deletion is done at once instead of being lost. The
// texture and gradient requests fall back the same way.
void Movie::RequestCacheDeletion(u32 handle, u32 size) {
  if (mb_RenderGuard || !m_CacheDeletions.PushBack({handle, size})) DeleteCache(handle, size);
}

void Movie::RequestTextureRelease(TextureCache::Entry* texture) {
  if (texture == nullptr) return;
  if (mb_RenderGuard || !m_TextureReleases.PushBack(texture)) texture->mp_Cache->Release(texture);
}

void Movie::RequestGradientRelease(GradientCache::Entry* gradient) {
  if (gradient == nullptr) return;
  if (mb_RenderGuard || !m_GradientReleases.PushBack(gradient)) gradient->mp_Cache->Release(gradient);
}

Result Movie::Render() {
  // The former value is restored afterwards, so a render nested in a guarded section does not
  // lower the guard too early.
  const bool guard = mb_RenderGuard;
  mb_RenderGuard = true;
  // Runs before the kit draws, so resources given up since the last render are gone first.
  FlushDeferred();
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  const i32 answer = kit != nullptr ? kit->Render(mp_KitPlayer) : -1;
  const i32 pending = i32_EndKitCall();
  mb_RenderGuard = guard;
  if (pending < 0) return pending;
  switch (answer) {
    case flkit::Answer::DONE: return pending;
    case flkit::Answer::NOT_READY: return 5;
    case flkit::Answer::NO_NEW_FRAME: return 6;
    // A re-entered render is a failure, unlike a re-entered Advance, which returns 4.
    case flkit::Answer::REENTERED: return -1;
    default:
      Log(LogLevel::ERROR, "Flash Lite returned an error while trying to render the content of player %s.\n",
          mp_Owner->pz_GetName());
      return -1;
  }
}

Result Movie::SendEvent(const char16_t* name, u32 count, const char16_t* const* arguments) {
  if (name == nullptr) {
    Log(LogLevel::ERROR, "The event name pointer passed as parameter to SendEvent is NULL on player: %s.\n",
        mp_Owner->pz_GetName());
    return -12;
  }
  char narrow[256];
  MovieNarrow(name, narrow, sizeof(narrow));
  Log(LogLevel::TRACE, "SendEvent eventName: %s on player: %s.\n", narrow, mp_Owner->pz_GetName());
  constexpr u32 kMaxStrings = 64;
  // The event name takes slot 0, which leaves 63 slots for arguments; a count of 64 would write
  // past the array.
  if (count >= kMaxStrings) {
    Log(LogLevel::ERROR, "The element count provided is too big for event: %s on player: %s.\n", narrow,
        mp_Owner->pz_GetName());
    return -12;
  }
  flkit::KitString strings[kMaxStrings];
  strings[0] = {name, flkit::kUTF16EncodingForm, MovieLength16(name)};
  for (u32 i = 0; i < count; ++i) {
    // A null argument array is accepted when count is 0; with a larger count it is reported as
    // argument 0 being null.
    const char16_t* argument = arguments != nullptr ? arguments[i] : nullptr;
    if (argument == nullptr) {
      Log(LogLevel::ERROR, "Argument %u of event %s on player %s is NULL.\n", i, narrow, mp_Owner->pz_GetName());
      return -12;
    }
    strings[i + 1] = {argument, flkit::kUTF16EncodingForm, MovieLength16(argument)};
  }
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  // The kit gets the full UTF-16 strings; the narrowed name serves the log messages alone. The
  // count includes the name, so two arguments are sent as 3.
  const u32 handled = kit != nullptr ? kit->SendEvent(mp_KitPlayer, count + 1, strings) : 0;
  const i32 pending = i32_EndKitCall();
  if (pending < 0) return pending;
  // Result 1 tells the caller that nothing handled the event, which is also the outcome without a
  // kit.
  if (handled == 0) return 1;
  Log(LogLevel::TRACE, "Event %s was successfully handled in ActionScript on player %s.\n", narrow,
      mp_Owner->pz_GetName());
  return pending;
}

// Any status but SUCCESS becomes -1. Those other than ERROR also raise an internal error.
Result Movie::MapEventStatus(u32 status) {
  if (status == flkit::EventStatus::SUCCESS) return 0;
  Log(LogLevel::ERROR, "Flash Lite event error: %s.\n", pz_EventStatusName(status));
  if (status != flkit::EventStatus::ERROR) TOVE_INTERNAL_ERROR("event status");
  return -1;
}

Result Movie::SendMouseEvent(u16 x, u16 y, u32 state, i32 wheelDelta) {
  const char* stateName = state < 4 ? kMovieMouseStateNames[state] : "";
  if (state >= 4) TOVE_INTERNAL_ERROR("mouse state");
  if (state != Player::MOUSE_MOVE)
    Log(LogLevel::TRACE, "SendMouseEvent x: %u, y: %u, state: %s on player: %s.\n", x, y, stateName,
        mp_Owner->pz_GetName());
  u16 width = 0;
  u16 height = 0;
  mp_Owner->GetViewportSize(&width, &height);
  // Coordinates start at 0, so a viewport 640 wide accepts x up to 639, and a viewport of zero
  // size rejects every position.
  if (x >= width || y >= height) {
    Log(LogLevel::WARNING,
        "The mouse coordinates are invalid x = %u, y = %u. They must be less than the player's(%s) viewport width = "
        "%u and height = %u.\n",
        x, y, mp_Owner->pz_GetName(), width, height);
    return -21;
  }
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  // The mask keeps the lookup inside the four-entry table whatever the state.
  const u32 status = kit != nullptr ? kit->MouseEvent(mp_KitPlayer, x, y, kMovieMouseCodes[state & 3], wheelDelta)
                                    : flkit::EventStatus::ERROR;
  const i32 pending = i32_EndKitCall();
  if (pending < 0) return pending;
  if (!MapEventStatus(status).IsSuccess()) {
    Log(LogLevel::ERROR, "An error occurred in Flash Lite while sending mouse button event(state: %s) on player %s.\n",
        stateName, mp_Owner->pz_GetName());
    return -1;
  }
  // Runs the kit once without adding time. The caller gets the result of this advance, so 5 or 6
  // can come back although the event was delivered.
  return Advance(0, false);
}

Result Movie::SendKeyEvent(u32 keyCode, u32 state, u8 modifiers) {
  const char* keyName = pz_KeyName(keyCode);
  const char* stateName = state == Player::KEY_DOWN ? "Key Down" : "Key Up";
  Log(LogLevel::TRACE, "SendKeyEvent keyCode: %s, keyState: %s on player %s.\n", keyName, stateName,
      mp_Owner->pz_GetName());
  // Accepts 1 to 255. Code 256 has a name in the key table but is still refused here.
  if (keyCode < 1 || keyCode >= 256) {
    Log(LogLevel::ERROR, "Invalid keyCode: %s on player %s.\n", keyName, mp_Owner->pz_GetName());
    return -12;
  }
  // The key code fills the low 16 bits and the modifiers the 8 bits above: key 65 with modifiers 2
  // gives 0x00020041.
  const u32 record = (keyCode & 0xFFFFu) | static_cast<u32>(modifiers) << 16;
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  const u32 status =
      kit != nullptr
          ? kit->KeyEvent(mp_KitPlayer, record, state == Player::KEY_DOWN ? flkit::KeyEvent::DOWN : flkit::KeyEvent::UP)
          : flkit::EventStatus::ERROR;
  const i32 pending = i32_EndKitCall();
  if (pending < 0) return pending;
  if (!MapEventStatus(status).IsSuccess()) {
    Log(LogLevel::ERROR,
        "An error occurred in Flash Lite while sending a key event(id: %s, state: %s) on player: %s.\n", keyName,
        stateName, mp_Owner->pz_GetName());
    return -1;
  }
  return Advance(0, false);
}

// The value goes to the kit unscaled, so callers convert to kit units first. A negative pending
// result is returned without the log message below, which covers refusals by the kit itself.
Result Movie::SetProperty(flkit::DisplayObject* object, u32 index, f64 value) {
  if (object == nullptr) {
    Log(LogLevel::WARNING,
        "The setting of the property value %s with %f on player %s is impossible. You have to specify a "
        "MovieElement.\n",
        pz_PropertyIndexName(index), value, mp_Owner->pz_GetName());
    return -12;
  }
  flkit::Kit* kit = flkit::p_GetKit();
  BeginKitCall();
  const bool done = kit != nullptr && kit->SetProperty(mp_KitPlayer, object, index, value);
  const i32 pending = i32_EndKitCall();
  if (pending >= 0 && !done) {
    Log(LogLevel::ERROR, "An error occurred in Flash Lite while setting the property value %s with %f on player %s.\n",
        pz_PropertyIndexName(index), value, mp_Owner->pz_GetName());
    return -1;
  }
  return pending;
}

Result Movie::GetBackgroundColor(u8 colour[4]) {
  flkit::Kit* kit = flkit::p_GetKit();
  u8 rgb[3] = {0, 0, 0};
  BeginKitCall();
  const bool done = kit != nullptr && kit->GetBackgroundColor(mp_KitPlayer, rgb);
  // The pending result is ignored here, but the call is still needed to lower the depth and reset
  // the result.
  i32_EndKitCall();
  if (!done) {
    Log(LogLevel::ERROR, "An error occurred in Flash Lite while getting the background color on player: %s.\n",
        mp_Owner->pz_GetName());
    return -1;
  }
  // The caller's array is written on success only; alpha is set to 255 because the kit supplies
  // just three components.
  colour[0] = rgb[0];
  colour[1] = rgb[1];
  colour[2] = rgb[2];
  colour[3] = 255;
  return 0;
}

}  // namespace tove
