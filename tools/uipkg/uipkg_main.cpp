// uipkg: writes UI package files from a text description and prints
// package files through the UI library.
//   uipkg build <description> <out.vlb> [--big-endian] [--root <folder>]
//   uipkg dump <file.vlb> [--root <folder>]
//   uipkg every <out.vlb> [--big-endian] [--root <folder>]
//   uipkg play <file.vlb>... <script> [--root <folder>]
// Every file name must lie inside the root folder (the current folder by
// default); names that lead out of it are refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uipkg/uipkg_dump.h"
#include "uipkg/uipkg_play.h"
#include "velum/memory.h"
#include "uipkg/uipkg_writer.h"

namespace {

// Goes to stdout with exit code 0 when asked for by --help or -h, and to stderr with exit code 2
// when the arguments fit no command.
constexpr const char* kHelp =
    "usage: uipkg build <description> <out.vlb> [--big-endian] [--root <folder>]\n"
    "       uipkg dump <file.vlb> [--root <folder>]\n"
    "       uipkg every <out.vlb> [--big-endian] [--root <folder>]   (a package of every record kind)\n"
    "       uipkg play <file.vlb>... <script> [--root <folder>]   (packages loaded in order, the script\n"
    "       played on the headless kit, each frame's quads printed)\n"
    "File names must lie inside the root folder (default: the current folder).\n"
    "\n"
    "A description has one entry a line; '#' starts a comment, \"...\" is one word.\n"
    "  package NAME [size W H] [origin X Y]\n"
    "  material NAME [TEXTURE-FILE] [region U V W H]\n"
    "  family NAME [FONT-NAME]            font family\n"
    "  substitute FONT-NAME FOR-NAME      pixmap font substitute\n"
    "  area CLASS NAME [rate R] [frame F] [box L R T B] [hotspot X Y] [single] [frames F0 F1 ...]\n"
    "       CLASS: Area Page Button CheckBox Cursor\n"
    "  default CONTROLLER ELEMENT         a page's default element (controller 255: any)\n"
    "  element WIDGET NAME [hidden] [clone] [disabled] [mask M]\n"
    "       WIDGET: Image Text RectShape Placeholder Window Slider AreaInstance\n"
    "       AutonomousAreaInstance ButtonInstance CheckBoxInstance RadioButtonInstance PageInstance\n"
    "  keyframe NAME FRAME [interp N] [rect L R T B] [pos X Y] [scale X Y] [rotation D] [color AABBGGRR] [size S]\n"
    "       (the first keyframe line of an element fills its first keyframe)\n"
    "  neighbor CONTROLLER DIRECTION ELEMENT   DIRECTION 0 up, 1 down, 2 left, 3 right\n"
    "  text \"TEXT\" | text table TABLE STRING   a text's or an instance's label\n"
    "  align X Y | uses MATERIAL | font FAMILY | range MIN MAX\n"
    "  link TIMING AREA [duplicate]       an instance's area (TIMING: NoTimingStrategy,\n"
    "                                     TickTimingStrategy, SyncTimingStrategy, EventTriggeredTimingStrategy)\n"
    "  part INDEX TIMING AREA             a slider's part: 0 header, 1 footer, 2 knob, 3 track\n"
    "  executer CLASS                     for the last package, area, element or keyframe\n"
    "  action KIND NAME                   KIND: Stop Continue GotoFrameIndex GotoKeyframe PushPage PopPage\n"
    "  event E INDEX ...                  the action indices of event E\n"
    "  param NAME int|float|bool|string VALUE   for the last action, else the last object\n"
    "  strings TABLE | string NAME \"TEXT\"\n"
    "  generic TABLE | object NAME CLASS ID ...\n"
    "  default-material NAME\n"
    "\n"
    "A play script has one command a line; '#' starts a comment.\n"
    "  step MS                           the frame time (default 250)\n"
    "  push PAGE [exclusive] [layer N] | pop [layer N] | select PAGE ELEMENT\n"
    "  key up|down|left|right|validate|cancel\n"
    "  pointer move|press|release X Y\n"
    "  wait MS                           frames of the step until MS have passed, each printed\n";

// The path inside the root, or empty when it leads outside.
std::string Confine(const std::string& root, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(root), ec);
  if (ec) return {};
  // A relative name is joined to the root, not to the current folder: with --root data, the name
  // a.vlb means data/a.vlb. An absolute name is kept and must pass the same test below.
  fs::path path = fs::path(name).is_absolute() ? fs::path(name) : base / name;
  // weakly_canonical resolves links and dots in the part of the path that exists and keeps the
  // rest, so an output file that is not there yet still gets a path.
  path = fs::weakly_canonical(path, ec);
  if (ec) return {};
  auto rel = path.lexically_relative(base);
  // The test goes by path components, not by a text prefix. With the root /work/ui, the name
  // ../ui2/a.vlb becomes /work/ui2/a.vlb, whose relative form ../ui2/a.vlb starts with ".." and is
  // refused. An empty result means that no relative path exists, as between two drives on Windows.
  if (rel.empty() || *rel.begin() == "..") return {};
  return path.string();
}

// Replaces what `bytes` held. False means that the file could not be opened; an empty file is read
// as no bytes and gives true.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Binary mode keeps the bytes as they are, and an existing file is replaced. When the open fails,
// the stream is already in a failed state, the write does nothing and good() gives false.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace

// Exit codes: 0 for success, 1 when a file cannot be read or written or a description, package or
// script fails, 2 for arguments that fit no command or a name refused by Confine.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string root = ".";
  bool big = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--big-endian") == 0) {
      big = true;
    } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      root = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  // The counts include the command word itself. Only play takes a varying number of names: one or
  // more packages, then the script.
  const bool build = args.size() == 3 && args[0] == "build";
  const bool dump = args.size() == 2 && args[0] == "dump";
  const bool every = args.size() == 2 && args[0] == "every";
  const bool play = args.size() >= 3 && args[0] == "play";
  if (!build && !dump && !every && !play) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // paths[i] belongs to args[i + 1], because args[0] is the command. Files are opened through
    // `paths`, while messages show the name as it was typed.
    paths.push_back(Confine(root, args[i]));
    if (paths.back().empty()) {
      std::fprintf(stderr, "uipkg: %s lies outside the root folder %s\n", args[i].c_str(), root.c_str());
      return 2;
    }
  }
  // Only build and every use the options; dump and play accept --big-endian, but it changes
  // nothing for them.
  uipkg::WriteOptions options;
  options.bigEndian = big;
  if (play) {
    std::vector<uipkg::PlayFile> files;
    // Stops one short of the end, since the last path is the script. Each package keeps its typed
    // name, under which Play stores and loads it.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
      uipkg::PlayFile file{args[i + 1], {}};
      if (!ReadFile(paths[i], file.bytes)) {
        std::fprintf(stderr, "uipkg: cannot read %s\n", args[i + 1].c_str());
        return 1;
      }
      files.push_back(std::move(file));
    }
    std::vector<unsigned char> script;
    if (!ReadFile(paths.back(), script)) {
      std::fprintf(stderr, "uipkg: cannot read %s\n", args.back().c_str());
      return 1;
    }
    // Play needs both hooks in place before it creates the engine. The allocator uses only the
    // size and ignores its second argument.
    g_pfnVelumAlloc = [](velum::UInt32 size, velum::UInt32) -> void* { return std::malloc(size); };
    g_pfnVelumFree = [](void* block) { std::free(block); };
    uipkg::PlayResult result;
    const bool played = uipkg::Play(files, std::string(script.begin(), script.end()), result);
    // Printed even when the run failed, so the frames drawn before the failing script line can
    // still be seen.
    std::fputs(result.frames.c_str(), stdout);
    if (!played) std::fprintf(stderr, "uipkg: %s\n", result.error.c_str());
    return played ? 0 : 1;
  }
  if (dump) {
    std::vector<unsigned char> bytes;
    if (!ReadFile(paths[0], bytes)) {
      std::fprintf(stderr, "uipkg: cannot read %s\n", args[1].c_str());
      return 1;
    }
    std::string out;
    const bool loaded = uipkg::LoadAndDump(args[1], bytes, out);
    // `out` holds the dump on success and the load error otherwise, which is why one string goes
    // to either stream. The error text gets its line end here.
    std::fputs(out.c_str(), loaded ? stdout : stderr);
    if (!loaded) std::fputc('\n', stderr);
    return loaded ? 0 : 1;
  }
  uipkg::PackageDesc package;
  if (build) {
    std::vector<unsigned char> text;
    if (!ReadFile(paths[0], text)) {
      std::fprintf(stderr, "uipkg: cannot read %s\n", args[1].c_str());
      return 1;
    }
    std::string error;
    if (!uipkg::ParseDescription(std::string(text.begin(), text.end()), package, error)) {
      std::fprintf(stderr, "uipkg: %s: %s\n", args[1].c_str(), error.c_str());
      return 1;
    }
  } else {
    package = uipkg::EveryKindPackage();
  }
  // The output is the last name for both commands: the second for build, the only one for every.
  if (!WriteFile(paths.back(), uipkg::Write(package, options))) {
    std::fprintf(stderr, "uipkg: cannot write %s\n", args.back().c_str());
    return 1;
  }
  return 0;
}
