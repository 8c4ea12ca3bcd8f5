// The system-interface entries through which a running movie talks to its
// host: fscommand2 "Send", "Set" and "Get" and getURL through the player's
// ActionScriptBridge, the kit's streams and the textures it loads by name
// (file names resolved by the player, data shared through the caches).
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_engine.h"

namespace tove {

// The bridge's event for a kit event record (null: no event).
EventInfo EventInfoOfKitEvent(const flkit::EventRecord* event);

// 1 success, 0 error, -1 not supported by the bridge.
i16 SI_FSCommandSend(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                     flkit::EventRecord* event);
i16 SI_FSCommandSet(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                    flkit::EventRecord* event);
i16 SI_FSCommandGet(flkit::SIContext* context, u32 count, const flkit::KitString* parameters,
                    flkit::TextReceiver* receiver);
// "ToveGetURL" with the URL, the target and the extra text (Latin-1
// widened; empty ones null): 1, or 0.
u16 SI_GetURL(flkit::SIContext* context, const char* url, u32 urlLength, const char* target, u32 targetLength,
              flkit::EventRecord* event, u8 flag1, u8 flag2, const char* extra);
// The whole file of the stream handed to the kit: 1 when the kit took it.
u16 SI_OpenStream(flkit::SIContext* context, flkit::KitStream* stream, u16 streamId);
void SI_StreamNotify(flkit::SIContext* context, u16 streamId);
void SI_ReleaseStreamData(flkit::SIContext* context, const void* data);
// A shared texture (a texture cache entry holding one count for the kit).
void* SI_LoadTexture(flkit::SIContext* context, const char* fileName);
void SI_ReleaseTexture(flkit::SIContext* context, void* texture);
u16 SI_MakeFileBuffer(flkit::SIContext* context, const u8* bytes, u32 size, flkit::FileBufferHolder* holder);

// Puts the entries above into the kit's table.
void FillExchangeEntries(flkit::SystemInterface& table);

}  // namespace tove
