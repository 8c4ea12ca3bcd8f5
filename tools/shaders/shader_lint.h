// The lint of the shader folder: the text rules that the driver's text scans
// and the shader-list parser need of our own shader sources (see
// docs/shader-language.md, "Rules for the files in Shaders/"), and a compile
// of every technique's entry points in the permutations the effects test
// and of every header on its own.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace gfx::hlsl {
class FrontEnd;
}

namespace shaderlint {

struct Finding {
  std::string file;  // relative to the shader root, '/' separated
  u32 line = 0;      // 0: the file as a whole
  std::string rule;  // short rule name, e.g. "technique", "bool", "extern"
  std::string message;
};

std::string FormatFinding(const Finding& f);

class Linter {
 public:
  // A file of the shader folder: its name relative to the root ('/'
  // separated) and its text. .fx and .fxh files are sources;
  // VS_defines.txt and PS_defines.txt at the root are the global defines.
  void AddFile(std::string name, std::string text);

  // Runs every text rule and, when `compile` is set, compiles every
  // technique's entry points (with no define, each define of the effect
  // alone, all of them together, and each global define alone) and parses
  // every header on its own.
  std::vector<Finding> Run(bool compile);

 private:
  struct Source {
    std::string text;      // as written
    std::string stripped;  // comments removed as the driver removes them
    std::vector<u32> origin;  // offset in `text` of each character of `stripped`
    std::vector<u32> newlines;  // offsets of the line feeds of `text`

    u32 LineAt(size_t textOffset) const;
    size_t unterminatedComment = std::string::npos;  // offset in `text` of a /* never closed
  };
  struct Define {
    std::string name;
    u64 mask;
    u32 line;
  };

  void Add(std::vector<Finding>* out, const std::string& file, const Source* s, size_t strippedOffset,
           std::string rule, std::string message) const;
  void AddAt(std::vector<Finding>* out, const std::string& file, const Source& s, size_t textOffset, std::string rule,
             std::string message) const;
  void LintName(const std::string& name, std::vector<Finding>* out) const;
  void LintSource(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintDirectives(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintTechniques(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintBools(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintExterns(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintSwitches(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintDeclMacros(const std::string& name, const Source& s, std::vector<Finding>* out) const;
  void LintDefinesFile(const std::string& name, std::vector<Define>* table, std::vector<Finding>* out) const;
  void LintEffect(const std::string& name, std::vector<Finding>* out) const;
  void Compile(const std::string& name, std::vector<Finding>* out) const;
  void ParseHeader(const std::string& name, std::vector<Finding>* out) const;
  void ReportErrors(const std::string& name, const gfx::hlsl::FrontEnd& fe, const std::string& suffix,
                    std::vector<Finding>* out, std::set<std::string>* reported) const;

  std::string Expand(const std::string& name, std::vector<std::string>* stack) const;
  std::vector<std::string> OwnDefines(const std::string& expanded) const;

  std::map<std::string, Source> sources_;  // .fx and .fxh
  std::map<std::string, std::string> others_;
  std::vector<Define> vsDefines_, psDefines_;
};

// Strips comments the way the driver does ("//" to the line end, "/*" to
// "*/", strings not treated apart); `origin` maps back to the text, and
// *unterminated is the offset of a "/*" that is never closed (npos if none).
std::string StripComments(const std::string& text, std::vector<u32>* origin, size_t* unterminated);

// Reads every file below `root` into a linter and runs it. Files it cannot
// read are findings.
std::vector<Finding> LintFolder(const std::string& root, bool compile);

}  // namespace shaderlint
