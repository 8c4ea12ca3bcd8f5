// flkit: the interface between the movie library and the player kit that
// runs its movies, one kit player per movie.
//
// The library calls the kit through `Kit` (installed once with SetKit); the
// kit calls the library back through the system-interface table and the
// direct functions the library hands it (SetSystemInterface), and uses the
// library's services (signature and header checks, fixed-point helpers).
// The kit keeps one SIContext per player; entries marked "context" take the
// kit player and the library turns it into that context.
//
// Every kit entry point answers its failure value when its player is
// invalid or already inside a kit call (IsBusy).
#pragma once

#include "platform/sys/types.h"

namespace flkit {

// The kit's own objects, opaque to the library.
struct KitPlayer;
struct DisplayObject;
// The library's file-buffer holder that the kit keeps (SI_MakeFileBuffer):
// opaque here.
struct FileBufferHolder;

// The record the kit keeps for each of its players.
struct SIContext {
  void* p_Movie = nullptr;        // the library's movie that owns the kit player
  KitPlayer* p_Player = nullptr;  // the kit's own player object
  u32 u32_Flags = 0;              // creation flags with bits 1 and 23 cleared
};

// Creation flags the library passes; bit 0x10 admits the bridge commands.
constexpr u32 kCreateFlags = 1297;
constexpr u32 kFlagBridgeCommands = 0x10;
constexpr u32 u32_ContextFlags(u32 flags) { return flags & ~((1u << 1) | (1u << 23)); }

// Answers of advance and render.
namespace Answer {
constexpr i32 DONE = 0;
constexpr i32 REENTERED = 6;
constexpr i32 NOT_READY = 7;
constexpr i32 NO_NEW_FRAME = 8;
}  // namespace Answer

constexpr u32 kInitRenderingSuccess = 1;
// Bit of the metadata reader's reply that marks corrupt metadata.
constexpr u32 kMetadataCorrupt = 1u << 15;
// The last argument of SetMovieData.
constexpr u32 kMovieDataMode = 2;

// Status of mouse and key events.
namespace EventStatus {
constexpr u32 ERROR = 0;
constexpr u32 SUCCESS = 1;
constexpr u32 INTERRUPTED = 2;
constexpr u32 TIMEOUT = 3;
constexpr u32 INTERRUPTED_WITH_ERROR = 4;
constexpr u32 TIMEOUT_WITH_ERROR = 5;
}  // namespace EventStatus

// Mouse event codes and key events.
namespace MouseCode {
constexpr u32 DOWN = 0x20;
constexpr u32 UP = 0x21;
constexpr u32 MOVE = 0x22;
constexpr u32 WHEEL = 0x23;
}  // namespace MouseCode
namespace KeyEvent {
constexpr u32 DOWN = 16;
constexpr u32 UP = 17;
}  // namespace KeyEvent

// The two element slots of a display object.
enum class ElementSlot : u8 { NORMAL = 0, HIDDEN = 1 };

// Kit strings: a text and its encoding; the library speaks UTF-16 only.
constexpr u16 kUTF16EncodingForm = 2;
struct KitString {
  const char16_t* p_Text = nullptr;
  u16 u16_Encoding = kUTF16EncodingForm;
  u32 u32_Length = 0;  // in code units
};

// A gradient fill as the kit describes it: 16 ratio bytes, 16 colours of
// four bytes (red, green, blue, alpha), the stop count and the style
// (0 linear, 1 radial, 2 focal radial).
struct KitGradient {
  u8 au8_Ratios[16];
  u8 au8_Colors[16][4];
  u8 u8_Count;
  u8 u8_Style;
};
static_assert(sizeof(KitGradient) == 82, "ratios, colours, count, style");

// Vertices as the kit delivers them: x, y (8 bytes), and anti-aliased ones
// with the kit's four colour bytes (12 bytes).
struct KitVertex {
  f32 f32_X;
  f32 f32_Y;
};
struct KitColouredVertex {
  f32 f32_X;
  f32 f32_Y;
  u8 au8_Colour[4];
};

// The kit's text receiver: its first field takes the receiver and a text;
// false when the kit did not accept the text.
struct TextReceiver {
  bool (*pfn_Receive)(TextReceiver* receiver, const void* text);
};

// The file a kit stream loads.
struct KitStream {
  const char* pz_FileName;
};

// Script values of the kit's interpreter.
namespace ValueType {
constexpr u8 INTEGER = 0;
constexpr u8 NUMBER = 1;
constexpr u8 CLIP = 3;
constexpr u8 STRING = 4;
constexpr u8 BOOLEAN = 18;
}  // namespace ValueType
struct ScriptValue {
  u8 u8_Type = ValueType::INTEGER;
  union {
    i32 i32_Integer;
    f64 f64_Number;
    DisplayObject* p_Clip;
    bool b_Boolean;
  };
  KitString m_String;  // for ValueType::STRING
  ScriptValue() : f64_Number(0) {}
};

// The kit's event behind an exchange: its first value, its code (16 key
// down, 17 key up, 32 to 35 the mouse, 64 ...) and its key id (none for
// events that are not key events): a code, or a name as a kit string.
struct KitKeyId {
  u32 u32_Code;
  const KitString* p_Name;
};
struct EventRecord {
  u32 u32_Source;
  u32 u32_Code;
  const KitKeyId* p_KeyId;
};

// Memory the library lends a kit player: allocation and release bound to
// the player.
struct KitAllocator {
  void* (*pfn_Allocate)(void* context, u32 size) = nullptr;
  void (*pfn_Free)(void* context, void* pointer) = nullptr;
  void* p_Context = nullptr;
};

// The movie's metadata, filled by the kit's metadata reader with the
// movie's allocator and freed with the movie.
struct MetadataRecord {
  void* p_Data = nullptr;
  u32 u32_Length = 0;
  KitAllocator m_Allocator;
};

// The system-interface table, in the kit's order (66 entries). Context
// entries take the kit player first; the others take the layer's forms.
// An entry the library leaves null is not offered.
struct SystemInterface {
  void (*SI_SetFramePeriod)(KitPlayer* player, u32 periodMs);
  void (*SI_ReportError)(KitPlayer* player, u16 code);
  u16 (*SI_GetCapabilities)(KitPlayer* player);
  u16 (*SI_CStringToUnicode)(KitPlayer* player, const char* text, TextReceiver* receiver);
  u16 (*SI_UnicodeToCString)(KitPlayer* player, const char16_t* text, TextReceiver* receiver);
  void* (*SI_LoadFontDescriptor)(KitPlayer* player, const char* name);
  const u8* (*SI_GetFontTag)(KitPlayer* player, void* descriptor, u32* length);
  void (*SI_ReleaseFontDescriptor)(KitPlayer* player, void* descriptor);
  i16 (*SI_FSCommandSend)(KitPlayer* player, u32 count, const KitString* parameters, EventRecord* event);
  i16 (*SI_FSCommandGet)(KitPlayer* player, u32 count, const KitString* parameters, TextReceiver* receiver);
  i16 (*SI_FSCommandSet)(KitPlayer* player, u32 count, const KitString* parameters, EventRecord* event);
  u16 (*SI_GetURL)(KitPlayer* player, const char* url, u32 urlLength, const char* target, u32 targetLength,
                   EventRecord* event, u8 flag1, u8 flag2, const char* extra);
  u16 (*SI_OpenStream)(KitPlayer* player, KitStream* stream, u16 streamId);
  void (*SI_StreamNotify)(KitPlayer* player, u16 streamId);
  void (*SI_ReleaseStreamData)(KitPlayer* player, const void* data);
  void (*SI_BeginRendering)(SIContext* context);
  void (*SI_EndRendering)(SIContext* context);
  void* (*SI_CreateVertexCache)(SIContext* context, u32 vertexCount, u32* bytes, bool antiAliased, bool* xyFormat,
                                bool* rendererCache, bool* ownMemory);
  void (*SI_DeleteVertexCache)(SIContext* context, void* handler);
  void (*SI_FeedVertexCache)(SIContext* context, void* handler, const void* vertices, u32 vertexCount, bool hasColour);
  void (*SI_RenderVertexCache)(SIContext* context, void* handler, u32 vertexCount, u32 mode, bool hasColour,
                               bool needsUV);
  void (*SI_GetVertexCacheUsage)(SIContext* context, bool* clientOver, bool* internalOver);
  void (*SI_RegisterMovieElement)(SIContext* context, DisplayObject* object, const char16_t* id);
  u32 (*SI_UnregisterMovieElement)(SIContext* context, void* element);
  void (*SI_RegisterHiddenMovieElement)(SIContext* context, DisplayObject* object, const char16_t* id);
  void (*SI_UnregisterHiddenMovieElement)(SIContext* context, void* element);
  const char16_t* (*SI_GetMovieElementId)(SIContext* context, void* element);
  i32 (*SI_MovieElementFrame)(SIContext* context, void* element, u32 phase);
  // Target element id, property and easing names, begin, end, duration,
  // the two control values, the yoyo flag and the finished-event name.
  i32 (*SI_AddTween)(SIContext* context, const char16_t* target, const char16_t* property, const char16_t* easing,
                     f32 begin, f32 end, f32 duration, f32 point1, f32 point2, u32 yoyo, const char16_t* finishedEvent);
  i32 (*SI_RemoveTween)(SIContext* context, const char16_t* elementId, const char16_t* property);
  void (*SI_SetColor)(SIContext* context, u8 red, u8 green, u8 blue, u8 alpha);
  void (*SI_SetPixelHandling)(SIContext* context, i16 addRed, i16 addGreen, i16 addBlue, i16 addAlpha, u32 blend);
  void (*SI_PopMatrix)(SIContext* context);
  void (*SI_PushMatrix)(SIContext* context);
  void (*SI_Scale)(SIContext* context, f32 x, f32 y, f32 z);
  void (*SI_Translate)(SIContext* context, f32 x, f32 y, f32 z);
  void (*SI_LoadScale)(SIContext* context, f32 x, f32 y, f32 z);
  void (*SI_LoadAffine)(SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty);
  void (*SI_SetFillMode)(SIContext* context, u32 mode);
  void (*SI_MultAffine)(SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty);
  void (*SI_ReleaseSwfTexture)(SIContext* context, void* texture);
  void* (*SI_CreateTextureForSwf)(SIContext* context, u32 width, u32 height, u32* memoryShortage);
  void* (*SI_LoadTexture)(SIContext* context, const char* fileName);
  void (*SI_ApplyTexture)(SIContext* context, void* texture, u32 mode, bool shared);
  void (*SI_ReleaseTexture)(SIContext* context, void* texture);
  void (*SI_FillTextureForSwf)(SIContext* context, void* texture, u32 a, u32 b, u32 c, u32 format, const void* pixels);
  void (*SI_SetAddressingMode)(SIContext* context, u32 modeU, u32 modeV);
  void (*SI_RenderBitmapList)(SIContext* context);
  void* (*SI_CreateGradient)(SIContext* context, const KitGradient* gradient, u32* bytes);
  void (*SI_ReleaseGradient)(SIContext* context, void* gradient);
  void (*SI_ApplyGradient)(SIContext* context, void* gradient);
  void* (*SI_CreateTextList)(SIContext* context);
  void* (*SI_CreateTextBuffer)(SIContext* context, void* textList, void* descriptor, u16 fontSize, u8 red, u8 green,
                               u8 blue, u8 alpha, u32 characterCount);
  void (*SI_AddCharacter)(SIContext* context, void* textBuffer, u32 code, f32 x, f32 y);
  u32 (*SI_BuildTextBuffer)(SIContext* context, void* textBuffer, i32 clipLeft, i32 clipRight, bool clip);
  void (*SI_RenderTextList)(SIContext* context, void* textList);
  void (*SI_DeleteObject)(SIContext* context, void* textList);
  void (*SI_StartMask)(SIContext* context);
  void (*SI_IncrementMask)(SIContext* context);
  void (*SI_EndMask)(SIContext* context);
  void (*SI_StartMasked)(SIContext* context);
  void (*SI_EndMasked)(SIContext* context);
  u16 (*SI_MakeFileBuffer)(SIContext* context, const u8* bytes, u32 size, FileBufferHolder* holder);
  void (*SI_LogAdvice)(KitPlayer* player, const char* text, u32 unused, u32 level);
  void (*SI_GetDeviceFontMetrics)(KitPlayer* player, void* font, u16* ascent, u16* descent, u16* leading);
  u16 (*SI_GetPlatformString)(KitPlayer* player, char* buffer128);
};
constexpr u32 kSystemInterfaceEntries = 66;
static_assert(sizeof(SystemInterface) == kSystemInterfaceEntries * sizeof(void (*)()), "66 entries");

// Functions the kit calls directly, without an entry.
struct DirectFunctions {
  void* (*SI_Alloc)(void* playerPrivate, void* pool, u32 size, const char* file, u32 line);
  void (*SI_Free)(void* pointer);
  void* (*SI_CreatePool)(void* playerPrivate, const char* name, u32 objectSize, u32 alignment);
  void* (*SI_StackAlloc)(SIContext* context, u32 size, const char* file, u32 line);
  void* (*SI_StackGetTop)(SIContext* context);
  u32 (*SI_StackFree)(SIContext* context, void* marker);
  u64 (*SI_u64_GetTimeMs)();
  u64 (*SI_u64_ToMs)(SIContext* context);
  void (*SI_ProfilerBegin)(SIContext* context, u32 kitContext);
  void (*SI_ProfilerEnd)(SIContext* context);
};

// One construction of a native ActionScript class by the kit's interpreter
// (the ToveTween constructor): the call's argument items and what the
// library asks of the new object and of clips.
class NativeCall {
 public:
  virtual ~NativeCall() = default;
  virtual KitPlayer* p_GetPlayer() = 0;
  // The class's base construction: 0 on success, else its answer.
  virtual i32 i32_ConstructBase() = 0;
  // Item `index` of the call's argument list (numbered from 1), null past
  // its end.
  virtual const ScriptValue* p_GetItem(u32 index) = 0;
  // The new object's first operation of the kit.
  virtual void FirstOperation(u32 value) = 0;
  // The clip's instance name: null or empty when it has none.
  virtual const char16_t* pz_GetInstanceName(DisplayObject* clip) = 0;
  virtual void SetInstanceName(DisplayObject* clip, const char16_t* name) = 0;
  // The new object's target text and property name.
  virtual void SetTargetId(const char16_t* id) = 0;
  virtual void SetPropertyName(const char16_t* name) = 0;
};

// A font definition (DefineFont2, tag 48, or DefineFont3, tag 75): its
// character id, flags (bit 0 bold, bit 1 italic), language code (0 read as
// 1), name and glyph count, and the tag it was recorded as. Outlines are
// the kit's.
struct FontDefinition {
  u16 u16_Id = 0;
  u8 u8_Flags = 0;
  u8 u8_Language = 1;
  char ac_Name[256] = {};
  u16 u16_GlyphCount = 0;
  u16 u16_Tag = 0;
};

// The kit's fonts, as the library's handling of the font tags reaches
// them: the movie's font characters by id and the descriptor each holds.
class FontHost {
 public:
  virtual ~FontHost() = default;
  virtual bool b_HasFont(u16 id) = 0;
  // The font's descriptor (a reference the font holds), null for none.
  virtual void* p_GetDescriptor(u16 id) = 0;
  // The font takes the descriptor with its reference.
  virtual void SetDescriptor(u16 id, void* descriptor) = 0;
  // Defines (or redefines) the font character of the definition's id.
  virtual void DefineFont(const FontDefinition& font) = 0;
};

// Services the library gives the kit.
struct LibraryServices {
  u32 u32_Configuration = 0;  // never changed
  bool b_AdmitSwf = false;    // the SWF switch: off, never turned on
  // 16.16 fixed-point product rounded to nearest.
  i32 (*pfn_FixedMultiply)(i32 a, i32 b) = nullptr;
  // An absent fixed-point value or 0x80000000 (undefined).
  bool (*pfn_IsUndefined)(const i32* value) = nullptr;
  // Signature and header rules of movie data (see tove's movie data rules).
  u32 (*pfn_MovieVersion)(const u8* data, u32 size) = nullptr;
  bool (*pfn_CheckHeader)(const u8* data, u32 size, bool (*bodyCheck)(const u8* body, u32 size)) = nullptr;
  i32 (*pfn_ClassifyStream)(const u8* data, u32 size, bool movieStream, bool* compressed, u8 header[4]) = nullptr;
  // The ToveTween constructor: 0 when the tween was added, else the answer
  // of the failed step.
  i32 (*pfn_ConstructToveTween)(NativeCall& call) = nullptr;
  // The interpreter calls or constructs a method of that name: warns once
  // about "Tween"; true for "ToveTween", which takes the native-class flag.
  bool (*pfn_NoteMethodCall)(KitPlayer* player, const char16_t* name) = nullptr;
  // Parses the body of a font definition tag (48 or 75); false when cut.
  bool (*pfn_ParseFontDefinition)(u16 tag, const u8* body, u32 length, FontDefinition* font) = nullptr;
  // The custom font tags 251, 252 and 253: binds the fonts to ffd files
  // (per language for 251 and 252); false when the tag is cut.
  bool (*pfn_HandleFontTag)(KitPlayer* player, u16 tag, const u8* body, u32 length, FontHost& host) = nullptr;
};

// Error codes the kit reports through SI_ReportError.
namespace KitError {
constexpr u16 NONE = 0;
constexpr u16 OUT_OF_MEMORY = 1;
constexpr u16 ACTIONSCRIPT_STUCK = 4;
constexpr u16 UNSUPPORTED_VERSION = 10;
constexpr u16 AS3 = 15;
constexpr u16 MOVIE_LOADED = 254;
}  // namespace KitError

// The kit, as the library calls it.
class Kit {
 public:
  virtual ~Kit() = default;

  // The library's callbacks and services (kept until replaced).
  virtual void SetSystemInterface(const SystemInterface* table, const DirectFunctions* direct,
                                  const LibraryServices* services) = 0;

  // A player with `movie` as its host context and the creation flags; none
  // on failure (errors may be reported during the call).
  virtual KitPlayer* CreatePlayer(void* movie, u32 flags, const KitAllocator& allocator) = 0;
  // Frees everything the kit holds for the player.
  virtual void DestroyPlayer(KitPlayer* player) = 0;
  // The player's context record (none for no player).
  virtual SIContext* p_GetContext(KitPlayer* player) = 0;
  virtual bool IsBusy(KitPlayer* player) = 0;

  virtual void SetOption(KitPlayer* player, u32 option) = 0;
  virtual u32 SetOptionByte(KitPlayer* player, u8 value) = 0;
  virtual void SetAntiAliasing(KitPlayer* player, u32 mask) = 0;

  // The reply's bit 15 marks corrupt metadata.
  virtual u32 ReadMetadata(KitPlayer* player, const u8* data, u32 size, MetadataRecord* record) = 0;
  // Non-zero when the data was accepted.
  virtual u32 SetMovieData(KitPlayer* player, const char* url, const u8* data, u32 size, u32 reserved, bool copy,
                           u32 mode) = 0;
  virtual u16 u16_GetMovieWidth(KitPlayer* player) = 0;
  virtual u16 u16_GetMovieHeight(KitPlayer* player) = 0;
  // kInitRenderingSuccess on success.
  virtual u32 InitRendering(KitPlayer* player, u32 width, u32 height, u32 limit) = 0;

  // Answer codes above.
  virtual i32 Advance(KitPlayer* player, bool alternate) = 0;
  virtual i32 Render(KitPlayer* player) = 0;
  // Non-zero when ActionScript handled the event; the name is the first string.
  virtual u32 SendEvent(KitPlayer* player, u32 count, const KitString* strings) = 0;
  // Event statuses above.
  virtual u32 MouseEvent(KitPlayer* player, u16 x, u16 y, u32 code, i32 wheelDelta) = 0;
  virtual u32 KeyEvent(KitPlayer* player, u32 keyRecord, u32 event) = 0;
  virtual bool SetProperty(KitPlayer* player, DisplayObject* object, u32 index, f64 value) = 0;
  virtual bool GetBackgroundColor(KitPlayer* player, u8 colour[3]) = 0;

  virtual void* CreateBitmap(KitPlayer* player, const char* name, u32 width, u32 height) = 0;
  virtual void SetElementSlot(DisplayObject* object, void* element, ElementSlot slot) = 0;
  // 1 accepted, 2 unsupported format.
  virtual u32 DeliverStreamData(KitPlayer* player, u16 streamId, u32 reserved, const u8* data, u32 size) = 0;

  // Device-text render state.
  virtual void SetTextColour(KitPlayer* player, const u8 colour[4]) = 0;
  virtual void SetTextTexture(KitPlayer* player, void* texture) = 0;
  virtual void ApplyTextState(KitPlayer* player) = 0;
};

// The installed kit (none until a kit is installed).
void SetKit(Kit* kit);
Kit* p_GetKit();

}  // namespace flkit
