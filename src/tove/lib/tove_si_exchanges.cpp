/*
 * Answers the kit's calls for script commands, URLs, streams, textures and file buffers by passing
 * them to the player that owns the context. Script commands become calls on the player's
 * ActionScriptBridge, with kit strings and event records translated on the way in and results
 * turned into small integers on the way out. Streams and textures are resolved to a file id and
 * taken from the shared caches. Whatever the kit keeps from those carries one count of its own,
 * which the matching release call must give back. FillExchangeEntries puts the functions into the
 * kit's table.
 */
#include "tove/lib/tove_si_exchanges.h"

#include <cstring>

#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_profiler.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_system_interface.h"

namespace tove {

namespace {

// Sizes the pointer arrays on the stack of the three script command handlers. In a "Set" the value
// takes one of these slots, which leaves 63 for names.
constexpr u32 kExchangeMaxTexts = 64;

// What ResolveFileId stores: a copy of the 8-bit id.
class ExchangeIdHolder : public StringReceiver {
 public:
  explicit ExchangeIdHolder(Player* player) : m_Text(DefaultContainerInterface(player)) {}
  // A null text is remembered apart from an empty one: Get then answers null, which SI_OpenStream
  // and SI_LoadTexture treat as a failed resolve.
  void Set(const char* text) override {
    m_Text = String(text != nullptr ? text : "", DefaultContainerInterface(nullptr));
    mb_Set = text != nullptr;
  }
  const char* Get() const override { return mb_Set ? m_Text.c_str() : nullptr; }

 private:
  String m_Text;
  bool mb_Set = false;
};

// What GetVariable fills: a counted copy of the UTF-16 text, bound to the
// player.
class ExchangeValueHolder : public WideStringReceiver {
 public:
  explicit ExchangeValueHolder(Player* player) : m_Text(DefaultContainerInterface(player)) {}
  // Null only clears the flag; the old text stays stored but Get no longer shows it. The length is
  // counted in UTF-16 units up to the terminating zero, so a surrogate pair counts as two.
  void Set(const char16_t* text) override {
    mb_Set = text != nullptr;
    if (!mb_Set) return;
    u32 length = 0;
    while (text[length] != 0) ++length;
    m_Text.Assign(text, length);
  }
  const char16_t* Get() const override { return mb_Set ? m_Text.c_str() : nullptr; }
  void Release() {
    m_Text = String16();
    mb_Set = false;
  }

 private:
  String16 m_Text;
  bool mb_Set = false;
};

// Maps the kit's event codes to the bridge's. Codes 32 to 35 become 2 to 5, 64 becomes 6, and a
// code not listed becomes 7 rather than an error.
u32 ExchangeEventCode(u32 kitCode) {
  switch (kitCode) {
    case 16: return ActionScriptBridge::KEY_DOWN;
    case 17: return ActionScriptBridge::KEY_UP;
    case 32: return 2;
    case 33: return 3;
    case 34: return 4;
    case 35: return 5;
    case 64: return 6;
    default: return 7;
  }
}

// A null text fails even when its encoding is right, so the pointers ExchangeCollect stores are
// never null.
bool ExchangeIsUtf16(const flkit::KitString& text) {
  return text.p_Text != nullptr && text.u16_Encoding == flkit::kUTF16EncodingForm;
}

// The texts of `count` kit strings; false (after the assertion) when one is
// not a UTF-16 text.
bool ExchangeCollect(const flkit::KitString* parameters, u32 count, const char16_t** texts, const char* expression) {
  // With a count of 0 the loop does not run and the call succeeds, even for null parameters. The
  // stored pointers are the kit's own texts, not copies, so they serve only for the duration of
  // the call.
  for (u32 i = 0; i < count; ++i) {
    if (parameters == nullptr || !ExchangeIsUtf16(parameters[i])) {
      TOVE_INTERNAL_ERROR(expression);
      return false;
    }
    texts[i] = parameters[i].p_Text;
  }
  return true;
}

// Reports a missing bridge but still returns null, so each caller has to test the result before
// using it.
ActionScriptBridge* ExchangeBridgeOf(PlayerPrivate& owner) {
  if (owner.mp_Bridge == nullptr) TOVE_INTERNAL_ERROR("actionScriptBridge != 0");
  return owner.mp_Bridge;
}

// A Latin-1 text widened into a UTF-16 copy; empty gives null.
String16 ExchangeWiden(const char* text, u32 length, Player* player) {
  String16 wide{DefaultContainerInterface(player)};
  if (text == nullptr || length == 0) return wide;
  Array<char16_t> units{DefaultContainerInterface(player)};
  // The step through u8 keeps bytes above 127 positive: 0xE9 becomes 0x00E9, where a signed char
  // widened directly would give 0xFFE9.
  for (u32 i = 0; i < length; ++i) units.PushBack(static_cast<char16_t>(static_cast<u8>(text[i])));
  // If the array did not take every unit, the result stays empty rather than being a cut text.
  if (units.Size() == length) wide.Assign(units.begin(), length);
  return wide;
}

// The kit calls this and the next six entries with its own player, while the SI_ functions work on
// a context. Each entry only converts the one to the other and passes the remaining arguments on
// unchanged.
i16 ExchangeFSCommandSendEntry(flkit::KitPlayer* player, u32 count, const flkit::KitString* parameters,
                               flkit::EventRecord* event) {
  return SI_FSCommandSend(p_ContextOfKitPlayer(player), count, parameters, event);
}
i16 ExchangeFSCommandGetEntry(flkit::KitPlayer* player, u32 count, const flkit::KitString* parameters,
                              flkit::TextReceiver* receiver) {
  return SI_FSCommandGet(p_ContextOfKitPlayer(player), count, parameters, receiver);
}
i16 ExchangeFSCommandSetEntry(flkit::KitPlayer* player, u32 count, const flkit::KitString* parameters,
                              flkit::EventRecord* event) {
  return SI_FSCommandSet(p_ContextOfKitPlayer(player), count, parameters, event);
}
u16 ExchangeGetURLEntry(flkit::KitPlayer* player, const char* url, u32 urlLength, const char* target, u32 targetLength,
                        flkit::EventRecord* event, u8 flag1, u8 flag2, const char* extra) {
  return SI_GetURL(p_ContextOfKitPlayer(player), url, urlLength, target, targetLength, event, flag1, flag2, extra);
}
u16 ExchangeOpenStreamEntry(flkit::KitPlayer* player, flkit::KitStream* stream, u16 streamId) {
  return SI_OpenStream(p_ContextOfKitPlayer(player), stream, streamId);
}
void ExchangeStreamNotifyEntry(flkit::KitPlayer* player, u16 streamId) {
  SI_StreamNotify(p_ContextOfKitPlayer(player), streamId);
}
void ExchangeReleaseStreamDataEntry(flkit::KitPlayer* player, const void* data) {
  SI_ReleaseStreamData(p_ContextOfKitPlayer(player), data);
}

}  // namespace

// Translates the kit's event record for the bridge; a null record gives the initial values. A key
// event and a key id are expected to come together. A mismatch either way is reported, but the
// conversion carries on with what is there.
EventInfo EventInfoOfKitEvent(const flkit::EventRecord* event) {
  EventInfo info{0, 7, 0, nullptr};
  if (event == nullptr) return info;
  info.source = event->u32_Source;
  info.eventCode = ExchangeEventCode(event->u32_Code);
  const bool key = info.eventCode == ActionScriptBridge::KEY_DOWN || info.eventCode == ActionScriptBridge::KEY_UP;
  const flkit::KitKeyId* keyId = event->p_KeyId;
  if (keyId == nullptr) {
    // Without a key id the key fields keep their initial values, also for a key event.
    if (key)
      TOVE_INTERNAL_ERROR(
          "eventInfo.eventCode == ActionScriptBridge::KEY_DOWN || eventInfo.eventCode == ActionScriptBridge::KEY_UP");
    return info;
  }
  if (!key)
    TOVE_INTERNAL_ERROR(
        "eventInfo.eventCode != ActionScriptBridge::KEY_DOWN && eventInfo.eventCode != ActionScriptBridge::KEY_UP");
  if (keyId->p_Name != nullptr) {
    if (keyId->p_Name->u16_Encoding != flkit::kUTF16EncodingForm)
      TOVE_INTERNAL_ERROR("pEventInfo->eventKeyId->keyName->textEncoding == FI_UTF16EncodingForm");
    // A named key is given the code 256 and its name; a key without a name passes the kit's code
    // and leaves keyName null. The name still points at the kit's text, so a bridge that wants it
    // later must copy it.
    info.keyCode = 256;
    info.keyName = keyId->p_Name->p_Text;
  } else {
    info.keyCode = keyId->u32_Code;
  }
  return info;
}

// Passes a "Send" to the bridge's ReceiveEvent. The script gets 1 for success, -1 when the bridge
// does not support the operation, and 0 for other failures.
i16 SI_FSCommandSend(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                     flkit::EventRecord* event) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return 0;
  // This only warns. The call goes on with n = 0, and the bridge receives the event with no texts.
  if (count == 0)
    Log(LogLevel::WARNING,
        "fscommand2(\"Send\", ...) on player %s was called with %u parameters, the number of parameters must be at "
        "least 1.\n",
        owner->pz_GetName(), count);
  ActionScriptBridge* bridge = ExchangeBridgeOf(*owner);
  const EventInfo info = EventInfoOfKitEvent(event);
  // The layer holds at most 64 texts.
  const u32 n = count < kExchangeMaxTexts ? count : kExchangeMaxTexts;
  // Filled up to n only. With 70 parameters n is 64, and the last 6 are neither checked nor passed
  // on.
  const char16_t* texts[kExchangeMaxTexts];
  if (bridge == nullptr || !ExchangeCollect(parameters, n, texts, "argv[i]->textEncoding == FI_UTF16EncodingForm"))
    return 0;
  Result answer = 0;
  {
    // The inner block closes the profiler context as soon as the bridge returns, so the logging
    // below is not counted as bridge time.
    ProfilerScope bridgeContext(owner->m_Profiler, ProfilerContext::ACTIONSCRIPT_BRIDGE);
    answer = bridge->ReceiveEvent(owner->mp_Owner, n, texts, info);
  }
  // Tested before the general failure, because -18 has its own message and its own answer to the
  // script.
  if (answer.GetCode() == -18) {
    Log(LogLevel::WARNING,
        "fscommand2(\"Send\", ...) was called on player %s, but the operation is not supported with the current "
        "ActionScriptBridge. You need to call Player::SetActionScriptBridge and override "
        "ActionScriptBridge::ReceiveEvent.\n",
        owner->pz_GetName());
    return -1;
  }
  if (answer.IsSuccess()) return 1;
  Log(LogLevel::ERROR, "ActionScriptBridge::ReceiveEvent() returned an error: %s on player %s.\n",
      answer.GetDescription(), owner->pz_GetName());
  return 0;
}

// Passes a "Set" to the bridge's SetVariable: the leading parameters are names and the one after
// them is the value. The answers are those of SI_FSCommandSend.
i16 SI_FSCommandSet(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                    flkit::EventRecord* event) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return 0;
  // Too few parameters end the call after the warning. This has to happen before count - 1 is
  // computed below, since a count of 0 would wrap round to 4294967295.
  if (count > kExchangeMaxTexts || count < 2) {
    Log(LogLevel::WARNING,
        "fscommand2(\"Set\", ...) on player %s was called with %u parameters, the number of parameters must be at "
        "least 2 and must be less than %u.\n",
        owner->pz_GetName(), count, kExchangeMaxTexts + 1);
    // Without a value there is nothing to set.
    if (count < 2) return 0;
  }
  ActionScriptBridge* bridge = ExchangeBridgeOf(*owner);
  // The names, at most 63, then the value.
  const u32 names = count - 1 < kExchangeMaxTexts - 1 ? count - 1 : kExchangeMaxTexts - 1;
  // Names and value share this array. Three parameters give names = 2, with the names in texts[0]
  // and texts[1] and the value in texts[2]. At 64 parameters names is 63 and the value fills the
  // last slot.
  const char16_t* texts[kExchangeMaxTexts];
  // The value is collected by a call of its own, so that the assertion tells a bad value from a
  // bad name. ExchangeBridgeOf has already reported a missing bridge, so nothing more is logged
  // here.
  if (bridge == nullptr ||
      !ExchangeCollect(parameters, names, texts, "argv[i] != 0 && argv[i]->textEncoding == FI_UTF16EncodingForm") ||
      !ExchangeCollect(parameters + names, 1, texts + names,
                       "argv[nbParameters] != 0 && argv[nbParameters]->textEncoding == FI_UTF16EncodingForm"))
    return 0;
  const EventInfo info = EventInfoOfKitEvent(event);
  Result answer = 0;
  {
    ProfilerScope bridgeContext(owner->m_Profiler, ProfilerContext::ACTIONSCRIPT_BRIDGE);
    answer = bridge->SetVariable(owner->mp_Owner, names, texts, texts[names], info);
  }
  if (answer.GetCode() == -18) {
    Log(LogLevel::WARNING,
        "fscommand2(\"set\", ...) was called on player %s, but the operation is not supported with the current "
        "ActionScriptBridge. You need to call Player::SetActionScriptBridge and override "
        "ActionScriptBridge::SetVariable.\n",
        owner->pz_GetName());
    return -1;
  }
  if (answer.IsSuccess()) return 1;
  Log(LogLevel::ERROR,
      "ActionScriptBridge::SetVariable() returned an error on player %s in fscommand2(\"Set\", ...).\n",
      owner->pz_GetName());
  return 0;
}

// Asks the bridge for a variable and hands its text to the kit's receiver. The text travels
// through a local holder: GetVariable fills it, and the receiver is called before the holder goes.
// The answers are again 1, -1 for unsupported and 0.
i16 SI_FSCommandGet(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                    flkit::TextReceiver* receiver) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return 0;
  if (count > kExchangeMaxTexts || count == 0) {
    Log(LogLevel::WARNING,
        "fscommand2(\"Get\", ...) was called on player %s with %u parameters, the number of parameters must be at "
        "least 1 and must be less than %u.\n",
        owner->pz_GetName(), count, kExchangeMaxTexts + 1);
    // The cut must come before ExchangeCollect, which writes one pointer for each parameter it is
    // given. A count of 0 is left alone, and the bridge is then asked with no names.
    if (count > kExchangeMaxTexts) count = kExchangeMaxTexts;
  }
  const char16_t* texts[kExchangeMaxTexts];
  if (!ExchangeCollect(parameters, count, texts, "argv[i] != 0 && argv[i]->textEncoding == FI_UTF16EncodingForm"))
    return 0;
  ActionScriptBridge* bridge = ExchangeBridgeOf(*owner);
  if (bridge == nullptr) return 0;
  ExchangeValueHolder value(owner->mp_Owner);
  Result answer = 0;
  {
    ProfilerScope bridgeContext(owner->m_Profiler, ProfilerContext::ACTIONSCRIPT_BRIDGE);
    answer = bridge->GetVariable(owner->mp_Owner, count, texts, &value);
  }
  if (answer.GetCode() == -18) {
    Log(LogLevel::WARNING,
        "fscommand2(\"Get\", ...) was called on player %s, but the operation is not supported with the current "
        "ActionScriptBridge. You need to call Player::SetActionScriptBridge and override "
        "ActionScriptBridge::GetVariable.\n",
        owner->pz_GetName());
    return -1;
  }
  if (!answer.IsSuccess()) {
    Log(LogLevel::ERROR,
        "ActionScriptBridge::GetVariable() returned an error on player %s in fscommand2(\"Get\", ...).\n",
        owner->pz_GetName());
    return 0;
  }
  // This points into the holder, so it is good only until this function returns. It is null when
  // the bridge reported success but set no text, or set null; the kit then gets an empty string.
  const char16_t* text = value.Get();
  if (text == nullptr) {
    Log(LogLevel::WARNING,
        "The value set on the StringReceiver parameter on player %s in function ActionScriptBridge::GetVariable() is "
        "NULL and will be treated as an empty string.\n",
        owner->pz_GetName());
    text = u"";
  }
  // The command succeeds only if the receiver accepts the text. A missing receiver, a missing
  // function or a refusal ends in the assertion and 0.
  if (receiver != nullptr && receiver->pfn_Receive != nullptr && receiver->pfn_Receive(receiver, text)) return 1;
  TOVE_INTERNAL_ERROR("the kit's receiver took the text");
  return 0;
}

// Turns a URL request into a bridge event of four parameters: the fixed name, the URL, the target
// and the extra text. The two flag bytes are not used.
u16 SI_GetURL(flkit::SIContext* context, const char* url, u32 urlLength, const char* target, u32 targetLength,
              flkit::EventRecord* event, u8, u8, const char* extra) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  if (owner == nullptr) return 0;
  const EventInfo info = EventInfoOfKitEvent(event);
  Player* player = owner->mp_Owner;
  // The parameter array points into these three copies, so they must stay alive until ReceiveEvent
  // has returned.
  const String16 wideUrl = ExchangeWiden(url, urlLength, player);
  const String16 wideTarget = ExchangeWiden(target, targetLength, player);
  const String16 wideExtra = ExchangeWiden(extra, extra != nullptr ? static_cast<u32>(std::strlen(extra)) : 0, player);
  // Takes the string by reference, because a pointer into a by-value copy would dangle. An empty
  // text becomes null but keeps its place: without a target, parameters[2] is null and the extra
  // text is still parameters[3].
  const auto orNull = [](const String16& text) { return text.GetLength() != 0 ? text.c_str() : nullptr; };
  const char16_t* parameters[4] = {u"ToveGetURL", orNull(wideUrl), orNull(wideTarget), orNull(wideExtra)};
  ActionScriptBridge* bridge = ExchangeBridgeOf(*owner);
  if (bridge == nullptr) return 0;
  const Result answer = bridge->ReceiveEvent(player, 4, parameters, info);
  // Unsupported answers 0 here, not -1 as in the script commands: the return type is unsigned, and
  // -1 would read as 65535.
  if (answer.GetCode() == -18) {
    Log(LogLevel::WARNING,
        "ToveGetURL event was sent on player %s, but the operation is not supported with the current "
        "ActionScriptBridge. You need to call Player::SetActionScriptBridge, override "
        "ActionScriptBridge::ReceiveEvent and handle the Tove custom event (Tove_GetURL).\n",
        owner->pz_GetName());
    return 0;
  }
  if (!answer.IsSuccess()) {
    Log(LogLevel::ERROR, "ActionScriptBridge::ReceiveEvent(ToveGetURL) on player %s returned an error: %s.\n",
        owner->pz_GetName(), answer.GetDescription());
    return 0;
  }
  return 1;
}

// Opens a file for a kit stream: resolves the name to an id and the id to a type, takes the buffer
// from the shared cache, then delivers it to the kit whole. It returns 1 only if the kit accepted
// the data. On the other paths the local handle gives its count back, so no count is left over.
u16 SI_OpenStream(flkit::SIContext* context, flkit::KitStream* stream, u16 streamId) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  SharedResources* resources = SharedResources::p_Get();
  if (owner == nullptr || resources == nullptr) return 0;
  const char* name = stream != nullptr && stream->pz_FileName != nullptr ? stream->pz_FileName : "";
  const char* player = owner->pz_GetName();
  Log(LogLevel::TRACE, "Opening file %s associated with Flash Lite stream %u on player %s.\n", name, streamId, player);
  ExchangeIdHolder id(owner->mp_Owner);
  // The id is tested as well as the result, since a resolver may report success without setting
  // one.
  if (!owner->mp_Owner->ResolveFileId(Player::FILE_STREAM_DATA, name, &id).IsSuccess() || id.Get() == nullptr) {
    Log(LogLevel::ERROR, "Failed to resolve FileId for file %s associated with Flash Lite stream %u on player %s.\n",
        name, streamId, player);
    return 0;
  }
  // Starting from the type asked for means that a resolver which succeeds without writing a type
  // leaves the file to be read as plain data.
  Player::FileType type = Player::FILE_STREAM_DATA;
  if (!owner->mp_Owner->ResolveFileType(Player::FILE_STREAM_DATA, name, id.Get(), &type).IsSuccess()) {
    Log(LogLevel::ERROR, "Failed to resolve FileType for file %s associated with Flash Lite stream %u on player %s.",
        name, streamId, player);
    return 0;
  }
  flkit::Kit* kit = flkit::p_GetKit();
  flkit::KitPlayer* kitPlayer = owner->m_Movie ? owner->m_Movie->mp_KitPlayer : nullptr;
  // Made without a player, because the cache keeps the key in an entry that other players may
  // share.
  const String fileId(id.Get(), DefaultContainerInterface(nullptr));
  FileBufferCache::Handle buffer;
  Result acquired = -1;
  // Both branches look in the same cache under the same id, so the loaders run only on a miss.
  // They run under that cache's lock and must not acquire or release file buffers themselves.
  if (type == Player::FILE_TEXTURE) {
    acquired = resources->AcquireImageBuffer(fileId, buffer, [&](u32 width, u32 height, FileBufferPayload& payload) {
      // Four bytes for each pixel: 64 by 32 gives 8192.
      payload.u32_Size = width * height * 4;
      payload.m_Buffer = StubBlock(payload.u32_Size, 8, nullptr, TOVE_SOURCE_LOCATION);
      return payload.m_Buffer.p_Get() != nullptr && kit != nullptr &&
             kit->CreateBitmap(kitPlayer, fileId.c_str(), width, height) != nullptr;
    });
  } else {
    acquired = resources->AcquireFileBuffer(fileId, buffer, [&](FileBufferPayload& payload, const String& key) {
      FileBufferHolder file;
      const Result read = owner->ReadFile(key.c_str(), file);
      if (!read.IsSuccess()) return read;
      // The holder of the read file goes when this loader returns, so the bytes are copied into a
      // block that the cache entry owns. That block's address is what gets registered for
      // SI_ReleaseStreamData.
      payload.m_Buffer = StubBlock(file->u32_GetSize(), 8, nullptr, TOVE_SOURCE_LOCATION);
      if (payload.m_Buffer.p_Get() == nullptr) return Result(-2);
      std::memcpy(payload.m_Buffer.p_Get(), file->p_GetData(), file->u32_GetSize());
      payload.u32_Size = file->u32_GetSize();
      return Result(0);
    });
  }
  if (!acquired.IsSuccess()) {
    Log(LogLevel::ERROR, "Failed opening file %s associated with Flash Lite stream %u on player %s.\n", name, streamId,
        player);
    return 0;
  }
  const u8* data = static_cast<const u8*>(buffer->m_Buffer.p_Get());
  // Delivers from offset 0 in a single piece. Without a kit the answer is 0, which ends in the
  // general error below.
  const u32 answer = kit != nullptr ? kit->DeliverStreamData(kitPlayer, streamId, 0, data, buffer->u32_Size) : 0;
  // The handle's own count goes on return, so the kit needs another to keep the bytes alive. For a
  // new entry the count goes from 1 to 2, back to 1 when the handle goes, and to 0 at the kit's
  // release, which destroys the buffer.
  if (answer == 1) {
    // One count for the kit, given back by SI_ReleaseStreamData.
    buffer.p_Get()->mi32_Count.fetch_add(1);
    return 1;
  }
  // An answer of 2 means the kit does not know the file format, which the host can influence
  // through ResolveFileType; hence the second message.
  if (answer == 2) {
    Log(LogLevel::ERROR,
        "Flash Lite tried to load file %s associated with FlashLite stream %u on player %s but does not support that "
        "file format.\n",
        name, streamId, player);
    Log(LogLevel::ERROR,
        "If you want to support this file type, you can modify the Player::ResolveFileType function and return the "
        "proper Player::FileType.\n");
  } else {
    Log(LogLevel::ERROR,
        "Flash Lite returned an error while loading file %s associated with FlashLite stream %u on player %s.\n", name,
        streamId, player);
  }
  return 0;
}

// Nothing is kept per stream here, so a notification needs no action.
void SI_StreamNotify(flkit::SIContext*, u16) {}

// The kit returns only the data pointer, so the entry is found by address, and it must be the
// exact pointer that was delivered. Null or an address without an owner is ignored. Call this once
// per accepted delivery: it drops the kit's count and may free the bytes.
void SI_ReleaseStreamData(flkit::SIContext*, const void* data) {
  SharedResources* resources = data != nullptr ? SharedResources::p_Get() : nullptr;
  FileBufferEntry* owner = nullptr;
  if (resources != nullptr && resources->FindBufferOwner(data, &owner).IsSuccess() && owner != nullptr)
    owner->mp_Cache->Release(owner);
}

// Gives the kit a texture as an opaque pointer. What it receives is the cache entry, not the
// Texture, and SI_ReleaseTexture casts it back on that understanding. Null means that the id could
// not be resolved or the texture could not be loaded.
void* SI_LoadTexture(flkit::SIContext* context, const char* fileName) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  SharedResources* resources = SharedResources::p_Get();
  if (owner == nullptr || resources == nullptr) return nullptr;
  ExchangeIdHolder id(owner->mp_Owner);
  if (!owner->mp_Owner->ResolveFileId(Player::FILE_TEXTURE, fileName != nullptr ? fileName : "", &id).IsSuccess() ||
      id.Get() == nullptr) {
    Log(LogLevel::ERROR,
        "Unable to Load texture on player %s since ResolveFileId returned an error. Color red will be applied.\n",
        owner->pz_GetName());
    return nullptr;
  }
  TextureCache::Handle texture;
  if (!resources->AcquireTexture(String(id.Get(), DefaultContainerInterface(nullptr)), texture).IsSuccess())
    return nullptr;
  // One count for the kit, given back through SI_ReleaseTexture.
  texture.p_Get()->mi32_Count.fetch_add(1);
  // The local handle drops its count as this returns; the one added above stays with the pointer.
  return texture.p_Get();
}

void SI_ReleaseTexture(flkit::SIContext* context, void* texture) {
  auto* entry = static_cast<TextureCache::Entry*>(texture);
  Movie* movie = p_MovieOfContext(context);
  // While the context has a movie, the release is handed to that movie, which also receives a null
  // entry. Without one the count is dropped at once.
  if (movie != nullptr) {
    movie->RequestTextureRelease(entry);
  } else if (entry != nullptr) {
    entry->mp_Cache->Release(entry);
  }
}

// Fills the holder the kit supplies through PlayerPrivate::MakeFileBuffer; 0 means there was no
// holder to fill.
u16 SI_MakeFileBuffer(flkit::SIContext*, const u8* bytes, u32 size, flkit::FileBufferHolder* holder) {
  // The kit's holder is the library's FileBufferHolder, kept by the kit.
  if (holder == nullptr) return 0;
  PlayerPrivate::MakeFileBuffer(bytes, size, *reinterpret_cast<FileBufferHolder*>(holder));
  return 1;
}

// Sets only these ten members and leaves the rest of the table as it was. The last three need no
// adapter, since the kit already calls them with a context.
void FillExchangeEntries(flkit::SystemInterface& t) {
  t.SI_FSCommandSend = ExchangeFSCommandSendEntry;
  t.SI_FSCommandGet = ExchangeFSCommandGetEntry;
  t.SI_FSCommandSet = ExchangeFSCommandSetEntry;
  t.SI_GetURL = ExchangeGetURLEntry;
  t.SI_OpenStream = ExchangeOpenStreamEntry;
  t.SI_StreamNotify = ExchangeStreamNotifyEntry;
  t.SI_ReleaseStreamData = ExchangeReleaseStreamDataEntry;
  t.SI_LoadTexture = SI_LoadTexture;
  t.SI_ReleaseTexture = SI_ReleaseTexture;
  t.SI_MakeFileBuffer = SI_MakeFileBuffer;
}

}  // namespace tove
