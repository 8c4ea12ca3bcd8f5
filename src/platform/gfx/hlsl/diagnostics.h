// Diagnostics of the shader compiler: numbered errors and warnings with the
// file, line and column they refer to, written as
//   WHERE(LINE,COL): error X####: message
// where WHERE is "\memory" for the text handed to the compiler and the include
// name for included files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/types.h"

namespace gfx::hlsl {

// The diagnostic numbers. Errors fail a compile; warnings never do.
enum class Code : u16 {
  UnterminatedText = 1001,    // X1001 unterminated comment or string
  ErrorDirective = 1004,      // X1004 #error
  BadDirective = 1005,        // X1005 bad preprocessor directive or macro use
  IncludeRefused = 1507,      // X1507 include refused or not opened
  IncludeCycle = 1508,        // X1508 include cycle or depth
  Syntax = 3000,              // X3000 syntax error
  Redefinition = 3003,        // X3003 redefinition
  Undeclared = 3004,          // X3004 undeclared identifier
  NoOverload = 3013,          // X3013 no matching overload
  CannotConvert = 3017,       // X3017 cannot convert
  BadSubscript = 3018,        // X3018 bad swizzle or subscript
  NotLValue = 3025,           // X3025 l-value required
  MissingReturn = 3080,       // X3080 function does not end with a return
  TruncationWarning = 3206,   // X3206 (warning) implicit truncation of a vector or matrix
  UnusedParameter = 3207,     // X3207 (warning) parameter never used
  NoEntry = 3501,             // X3501 entry point not found
  BadProfile = 3502,          // X3502 unsupported profile
  BadSemantic = 3503,         // X3503 bad or missing semantic
  NotUnrollable = 3511,       // X3511 loop not unrollable
  Unsupported = 3512,         // X3512 unsupported construct
  RegisterConflict = 4500,    // X4500 register binding conflict
  ResourceLimit = 4550,       // X4550 resource limit
  TooLarge = 5001,            // X5001 shader too large
};

enum class Severity : u8 { Error, Warning };

// Where a diagnostic points: file 0 is the text handed to the compiler, other
// numbers are included files in the order they were opened. Lines and columns
// start at 1; a column counts bytes.
struct Location {
  u16 file = 0;
  u32 line = 1;
  u32 column = 1;
};

struct Diagnostic {
  Severity severity;
  Code code;
  Location where;
  std::string message;
};

class Diagnostics {
 public:
  // Stops recording errors after this many (the compile has failed anyway).
  static constexpr u32 kMaxErrors = 64;

  Diagnostics();

  // Registers an included file under its include name; returns its number.
  u16 AddFile(std::string_view name);
  const std::string& FileName(u16 file) const;

  void Error(Code code, Location where, std::string message);
  void Warning(Code code, Location where, std::string message);

  bool HasErrors() const { return errorCount_ != 0; }
  u32 ErrorCount() const { return errorCount_; }
  const std::vector<Diagnostic>& All() const { return all_; }
  // The first error, or null.
  const Diagnostic* FirstError() const;

  // Every diagnostic as one line each ("\n"-terminated), in the order reported.
  std::string Text() const;
  static std::string Line(const Diagnostic& d, std::string_view fileName);

 private:
  std::vector<std::string> files_;
  std::vector<Diagnostic> all_;
  u32 errorCount_ = 0;
};

}  // namespace gfx::hlsl
