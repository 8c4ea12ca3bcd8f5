/*
 * Turns one command-line text into a settings record in a single forward pass without allocating.
 * ParseCommandLine moves a cursor from token to token; ReadOption finds an option by trying the
 * rows of kOptions, and Apply then reads its value and writes the field. The helpers share that
 * cursor by reference and leave it on the first character they did not take, which is where the
 * next token begins. Text fields are written through Append and Store, which cut to the field's
 * size. ViD_b_JoinArguments works the other way round, building such a text from separate
 * arguments.
 */
#include "engine/core/command_line.h"

#include <cstring>

#include "base/text/std_string.h"

ViD_tt_CommandLine ViD_gt_CommandLine;

namespace {

char g_az_CommandLineText[ViD_kCommandTextSize];

// The numbering carries no meaning, because each row of kOptions names its option. A new option
// needs a value here, a row in the table and a case in Apply.
enum Option : u32 {
  kMemento,
  kMem,
  kPcVersionCD,
  kPcVersionDVD,
  kCfgDefine,
  kCfgUndef,
  kCfgTarget,
  kFps,
  kNoHardware,
  kFullScreen,
  kNoNetThreads,
  kRes,
  kVSync,
  kVersionIndex,
  kWog,
  kWol,
  kLoadMask,
  kBinLoad,
  kTraceBin,
  kBinBufferSize,
  kLang,
  kNoCpp,
  kNoIADll,
  kNoCrashReporter,
  kOpenShare,
  kReadOnly,
  kHiResShadowBuffer,
  kNumberSession,
  kCreateSession,
  kJoinSession,
  kGobs,
  kOfflineTool,
  kLoadRecord,
  kSaveRecord,
  kLobBatch,
  kInputFile,
  kOutputDir,
};

// b_ExactCase chooses between b_MatchExact and b_MatchOption. Both compare only the length of the
// name, so a name that begins with another row's name has to come before that row.
struct OptionName {
  const char* pz_Name;
  bool b_ExactCase;
  Option e_Option;
};

// Tried in this order; the first match wins ("fps" before "fullscreen",
// "memento" keeps "mem" from taking its exact form, ...).
constexpr OptionName kOptions[] = {
    {"memento", true, kMemento},
    {"mem", false, kMem},
    {"pcversionCD", false, kPcVersionCD},
    {"pcversionDVD", false, kPcVersionDVD},
    {"cfg-define", false, kCfgDefine},
    {"cfg-undef", false, kCfgUndef},
    {"cfg-target", false, kCfgTarget},
    {"fps", false, kFps},
    {"nodirectXhardware", false, kNoHardware},
    {"fullscreen", false, kFullScreen},
    {"NoNetThreads", false, kNoNetThreads},
    {"res", false, kRes},
    {"vsync", false, kVSync},
    {"versionIndex", false, kVersionIndex},
    {"wog", true, kWog},
    {"wol", true, kWol},
    {"loadmask", false, kLoadMask},
    {"binload", false, kBinLoad},
    {"tracebin", false, kTraceBin},
    {"binbuffersize", false, kBinBufferSize},
    {"lang", false, kLang},
    {"nocpp", false, kNoCpp},
    {"noiadll", false, kNoIADll},
    {"nocrashreporter", false, kNoCrashReporter},
    {"openshare", false, kOpenShare},
    {"readonly", false, kReadOnly},
    {"hiresshadowbuffer", false, kHiResShadowBuffer},
    {"numbersession", false, kNumberSession},
    {"createsession", false, kCreateSession},
    {"joinsession", false, kJoinSession},
    {"gobs", false, kGobs},
    {"offlineTool", false, kOfflineTool},
    {"loadrecord", false, kLoadRecord},
    {"saverecord", false, kSaveRecord},
    {"lobbatch", false, kLobBatch},
    {"inputfile", false, kInputFile},
    {"outputdir", false, kOutputDir},
};

bool b_IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool b_IsDigit(char c) { return c >= '0' && c <= '9'; }
char c_Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// On failure the cursor stays where it was, so ReadOption can try the next row at the same place.
u32 b_MatchExact(const char** cursor, const char* name) {
  const u32 n = STD_strlen(name);
  if (STD_strncmp(*cursor, name, static_cast<i32>(n)) != 0) return 0;
  *cursor += n;
  return 1;
}

// Decimal digits up to the first other character, modulo 2^32; none gives 0.
u32 u32_ReadDecimal(const char*& p) {
  u32 value = 0;
  for (; b_IsDigit(*p); ++p) value = value * 10u + static_cast<u32>(*p - '0');
  return value;
}

// Hexadecimal up to a blank or the end (and '/' or '-' when asked); other
// characters are skipped without effect.
u32 u32_ReadHex(const char*& p, bool stopAtSlashOrDash) {
  u32 value = 0;
  // With "0x1F" the zero adds nothing, the x is skipped, and 1 and F give 31. Beyond eight digits
  // the high ones are shifted out and the last eight remain.
  for (; *p && !b_IsBlank(*p); ++p) {
    if (stopAtSlashOrDash && (*p == '/' || *p == '-')) break;
    const char c = c_Upper(*p);
    if (b_IsDigit(c))
      value = (value << 4) + static_cast<u32>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value = (value << 4) + static_cast<u32>(c - 'A' + 10);
  }
  return value;
}

// Appends n characters of text to a terminated field of `size` bytes, cut to
// what fits.
void Append(char* field, u32 size, const char* text, std::size_t n) {
  std::size_t length = std::strlen(field);
  // The field must already be terminated, and one byte is kept for the terminator. A 16-byte field
  // holding 10 characters has room for 5, so an 8-character text loses its last 3.
  const std::size_t room = size - 1 - length;
  if (n > room) n = room;
  std::memcpy(field + length, text, n);
  field[length + n] = 0;
}

void Store(char* field, u32 size, const char* text, std::size_t n) {
  // Emptying the field first turns the append into a replacement, so text must not point into the
  // field itself.
  field[0] = 0;
  Append(field, size, text, n);
}

// The value text up to `end` (exclusive) of a span that starts at p.
std::size_t n_SpanTo(const char* p, bool (*b_Ends)(char)) {
  std::size_t n = 0;
  while (p[n] && !b_Ends(p[n])) ++n;
  return n;
}

bool b_IsSpace(char c) { return c == ' '; }
bool b_IsQuote(char c) { return c == '"'; }

// Text up to a space or the end.
std::size_t n_TakeToSpace(const char*& p, const char*& start) {
  // The span is not terminated in the command line, so the caller needs both its start and its
  // length. Only a space ends it; a tab becomes part of the value.
  start = p;
  const std::size_t n = n_SpanTo(p, b_IsSpace);
  p += n;
  return n;
}

// Blanks, then a quoted text (up to the next quote or the end; the closing
// quote is consumed) or a text up to a blank or the end.
void ReadFileValue(const char*& p, char* field, u32 size) {
  while (b_IsBlank(*p)) ++p;
  if (*p == '"') {
    ++p;
    const std::size_t n = n_SpanTo(p, b_IsQuote);
    Store(field, size, p, n);
    p += n;
    // An unclosed quote ends at the terminator, which must not be stepped over.
    if (*p == '"') ++p;
  } else {
    const std::size_t n = n_SpanTo(p, b_IsBlank);
    Store(field, size, p, n);
    p += n;
  }
}

// A name up to a space or the end, added to a ';'-terminated list.
void AppendListItem(const char*& p, char* field, u32 size) {
  const char* start;
  // The name has to follow the option directly: "/cfg-defineA /cfg-defineB" gives "A;B;", while a
  // space after the option name adds an empty item.
  const std::size_t n = n_TakeToSpace(p, start);
  Append(field, size, start, n);
  Append(field, size, ";", 1);
}

// Skips the one separator character that some options take, never the end.
void SkipSeparator(const char*& p) {
  // Whatever stands here is dropped, a blank included. "/numbersession:12" gives 12, but
  // "/numbersession12" loses its first digit and gives 2.
  if (*p) ++p;
}

// ":" and decimal digits give the number; anything else gives 1.
i32 i32_ReadColonNumber(const char*& p) {
  // "/vsync" gives 1, "/vsync:0" gives 0 and "/vsync:2" gives 2.
  if (*p != ':') return 1;
  ++p;
  return b_IsDigit(*p) ? static_cast<i32>(u32_ReadDecimal(p)) : 1;
}

// Expects p just past the option's name. Each case must leave p at the end of what it read, since
// parsing resumes there and ReadOption measures the option's text from it.
void Apply(Option option, const char*& p, ViD_tt_CommandLine* s) {
  const char* start;
  std::size_t n;
  switch (option) {
    case kMemento: break;
    // The digits must follow the name directly; without any, the size becomes 0 instead of keeping
    // its default.
    case kMem: s->u32_ArenaSize = u32_ReadDecimal(p); break;
    case kPcVersionCD: s->i32_Edition = static_cast<i32>(u32_ReadDecimal(p)); break;
    case kPcVersionDVD: s->i32_Edition = 5; break;
    case kCfgDefine: AppendListItem(p, s->az_Defines, sizeof(s->az_Defines)); break;
    case kCfgUndef: AppendListItem(p, s->az_Undefines, sizeof(s->az_Undefines)); break;
    case kCfgTarget:
      n = n_TakeToSpace(p, start);
      // The joiner goes in before each target except the first, so the list has no trailing '+'.
      if (s->az_Targets[0]) Append(s->az_Targets, sizeof(s->az_Targets), "+", 1);
      Append(s->az_Targets, sizeof(s->az_Targets), start, n);
      break;
    case kFps: s->b_Fps = 1; break;
    case kNoHardware: s->b_NoHardware = 1; break;
    case kFullScreen: s->b_FullScreen = 1; break;
    case kNoNetThreads: s->b_NoNetThreads = 1; break;
    case kRes:
      // Each part is optional and is written only when a digit is present. "/res1280x720@60" sets
      // all three, and "/res@75" sets the refresh rate alone, leaving the size at -1.
      if (b_IsDigit(*p)) s->i32_ScreenWidth = static_cast<i32>(u32_ReadDecimal(p));
      if (*p == 'x' || *p == '*') {
        ++p;
        if (b_IsDigit(*p)) s->i32_ScreenHeight = static_cast<i32>(u32_ReadDecimal(p));
      }
      if (*p == '@') {
        ++p;
        if (b_IsDigit(*p)) s->i32_RefreshRate = static_cast<i32>(u32_ReadDecimal(p));
      }
      break;
    case kVSync: s->i32_VSync = i32_ReadColonNumber(p); break;
    case kVersionIndex: s->i32_VersionIndex = i32_ReadColonNumber(p); break;
    case kWog:
      // "wog" and "wol" write the same key and flag, so the last one given decides both.
      s->u32_StartKey = u32_ReadHex(p, false);
      s->b_StartKeyIsGroup = 1;
      break;
    case kWol:
      s->u32_StartKey = u32_ReadHex(p, false);
      s->b_StartKeyIsGroup = 0;
      break;
    case kLoadMask:
      // p[1] is read only after p[0] proved to be ':', so the test cannot pass the terminator. The
      // rest of the word is then skipped so that it is not taken for a bigfile path.
      if (p[0] == ':' && p[1] == '0') s->b_LoadMask = 0;
      while (*p && !b_IsBlank(*p)) ++p;
      break;
    case kBinLoad: {
      static constexpr const char* kVariants[] = {"/no", "/ed", "/de", "/fe"};
      // The position in the list is the stored variant, so "/binload/de" gives 2. If nothing
      // matches, the cursor stays on the slash and the text is read as the next option.
      for (u32 i = 0; i < 4; ++i) {
        if (b_MatchOption(&p, kVariants[i])) {
          s->u32_StreamVariant = i;
          break;
        }
      }
      break;
    }
    case kTraceBin: {
      // "/tracebin1A/tex/10-1F" gives key 0x1A, kind 2, first 0x10 and last 0x1F. The kinds are
      // tried before the range because both begin with a slash.
      s->u32_TraceKey = u32_ReadHex(p, true);
      static constexpr const char* kKinds[] = {"/map", "/tex", "/snd", "/txt", "/vlm"};
      for (u32 i = 0; i < 5; ++i) {
        if (b_MatchOption(&p, kKinds[i])) {
          s->u32_TraceKind = i + 1;
          break;
        }
      }
      if (*p == '/') {
        ++p;
        s->u32_TraceFirst = u32_ReadHex(p, true);
      }
      if (*p == '-') {
        ++p;
        s->u32_TraceLast = u32_ReadHex(p, true);
      }
      break;
    }
    // 4096 gives 0x400000, the default. The product is 32 bits wide, so 4194304 and above wrap
    // round.
    case kBinBufferSize: s->u32_StreamBufferSize = u32_ReadDecimal(p) * 1024u; break;
    case kLang:
      // Two characters after the slash, only when the text holds them.
      if (p[0] == '/' && p[1] && p[2]) {
        s->az_Language[0] = p[1];
        s->az_Language[1] = p[2];
        s->az_Language[2] = 0;
        p += 3;
      }
      break;
    case kNoCpp: s->b_CompiledScripts = 0; break;
    case kNoIADll: s->b_PlugIns = 0; break;
    case kNoCrashReporter: s->b_NoCrashReporter = 1; break;
    case kOpenShare: s->b_OpenShared = 1; break;
    case kReadOnly:
      s->b_ReadOnly = 1;
      s->b_OpenShared = 1;
      break;
    case kHiResShadowBuffer: s->b_HiResShadowBuffer = 1; break;
    case kNumberSession:
      SkipSeparator(p);
      s->i32_SessionNumber = static_cast<i32>(u32_ReadDecimal(p));
      break;
    case kCreateSession: s->b_CreateSession = 1; break;
    case kJoinSession:
      SkipSeparator(p);
      n = n_TakeToSpace(p, start);
      Store(s->az_JoinSession, sizeof(s->az_JoinSession), start, n);
      break;
    case kGobs: s->b_Gobs = 1; break;
    case kOfflineTool: s->b_OfflineTool = 1; break;
    case kLoadRecord:
      SkipSeparator(p);
      n = n_TakeToSpace(p, start);
      Store(s->az_RecordName, sizeof(s->az_RecordName), start, n);
      // Raised even when the name read is empty.
      s->b_PlayRecord = 1;
      break;
    case kSaveRecord: s->b_SaveRecord = 1; break;
    case kLobBatch: s->b_LobbyBatch = 1; break;
    case kInputFile:
      // Blanks before the value are skipped, so "/inputfile a.sav" works. The next word is taken
      // even if it begins with a slash, and with no word left the default name is replaced by an
      // empty one.
      ReadFileValue(p, s->az_InputFile, sizeof(s->az_InputFile));
      s->b_InputFileGiven = 1;
      break;
    case kOutputDir: ReadFileValue(p, s->az_OutputDir, sizeof(s->az_OutputDir)); break;
  }
}

// Reads the option whose name starts at p (just after its slash).
void ReadOption(const char*& p, ViD_tt_CommandLine* settings) {
  const char* const start = p;
  for (const OptionName& o : kOptions) {
    if (o.b_ExactCase ? b_MatchExact(&p, o.pz_Name) : b_MatchOption(&p, o.pz_Name)) {
      Apply(o.e_Option, p, settings);
      // After Apply, p stands behind the value, so the span from start holds name and key
      // together.
      if (o.e_Option == kWol || o.e_Option == kWog)
        Store(settings->az_StartOption, sizeof(settings->az_StartOption), start, static_cast<std::size_t>(p - start));
      return;
    }
  }
  // An unknown option has no effect; it is noted for a warning.
  while (*p && !b_IsBlank(*p)) ++p;
  if (p == start) return;  // a lone slash
  Append(settings->az_UnknownOptions, sizeof(settings->az_UnknownOptions), start, static_cast<std::size_t>(p - start));
  Append(settings->az_UnknownOptions, sizeof(settings->az_UnknownOptions), " ", 1);
}

}  // namespace

u32 b_MatchOption(const char** cursor, const char* name) {
  const u32 n = STD_strlen(name);
  if (STD_strncmpi(*cursor, name, static_cast<i32>(n)) != 0) return 0;  // also stops at the end of the text
  *cursor += n;
  return 1;
}

void ParseCommandLine(const char* text, ViD_tt_CommandLine* settings) {
  if (!text || !settings) return;
  const char* p = text;
  // Every turn consumes at least one character, so the loop ends. No blank is needed between
  // options: "/fps/vsync:2" reads as two, whereas "/fps60" leaves "60" to be read as the bigfile
  // path.
  for (;;) {
    while (b_IsBlank(*p)) ++p;
    if (!*p) return;
    if (*p == '/') {
      ++p;
      ReadOption(p, settings);
    } else {
      ReadFileValue(p, settings->az_BigFilePath, sizeof(settings->az_BigFilePath));
    }
  }
}

void ParseCommandLine(const char* text) {
  // A null text clears the kept copy, while the call below then returns at once and leaves the
  // settings untouched.
  Store(g_az_CommandLineText, sizeof(g_az_CommandLineText), text ? text : "", text ? std::strlen(text) : 0);
  ParseCommandLine(text, &ViD_gt_CommandLine);
}

// Points at the static buffer itself, so a later ParseCommandLine of the process-wide record
// changes what the caller sees. It is empty before the first one.
const char* ViD_pz_GetCommandLineText() { return g_az_CommandLineText; }

u32 ViD_b_JoinArguments(int argc, const char* const* argv, char* out, u32 size, u32 (*mustQuote)(const char* arg)) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  std::size_t length = 0;
  bool fitted = true;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    const std::size_t argLength = std::strlen(arg);
    // Without quotes an empty argument would vanish between two separators.
    bool quote = argLength == 0;
    for (const char* c = arg; *c; ++c) quote = quote || b_IsBlank(*c);
    // Lets the caller protect an argument such as a path beginning with '/', which the parser
    // would otherwise read as an option.
    quote = quote || (mustQuote != nullptr && mustQuote(arg) != 0);
    const std::size_t n = argLength + (quote ? 2 : 0) + (i > 0 ? 1 : 0);
    // The extra 1 is the terminator. Joining "ab" and "c d" needs 2 + 6 + 1 = 9 bytes; with 8,
    // only "ab" is left in out.
    if (length + n + 1 > size) {
      fitted = false;  // leave the arguments that fitted, whole
      break;
    }
    if (i > 0) out[length++] = ' ';
    if (quote) out[length++] = '"';
    std::memcpy(out + length, arg, argLength);
    length += argLength;
    if (quote) out[length++] = '"';
    out[length] = 0;
  }
  return fitted;
}
