// Node-stream tools: the assembler (text form -> stored stream), the
// disassembler (stream -> text form) and the verifier. All three are driven
// by the registration rows of the engine's dispatch table (mnemonic, operand
// shape, operand roles, stack effect): whatever is registered when they run
// is what they know. A program starts the engine's registration alone with
// StartRegistration (arena, loader, dispatch table, registrars; no window,
// no bigfile).
//
// Text form, one node per line:
//   ; comment                 to the end of the line
//   .stream Name              begins a stream; .end emits the final 0 word
//   name:                     labels the next node (may share its line)
//   mnemonic operands         a registered row by its name
//   .node 0xID:0xOWNER w ...  a node by key, operands as words (a registered
//                             key is still shape-checked)
//   .word w                   one raw word; .endraw ends a stream without the
//                             final 0 (both only for damaged streams)
// Operands (each one or more words, the row's shape gives the count):
//   12  -3  0x1F              integers; in a float word a decimal integer is
//                             a float and a hexadecimal one the raw bits
//   0.5  1e-3                 floats (f32 bit patterns)
//   @label                    a jump: the offset from the row's base word
//   key:0x00020004  @@Name    a resource key, literal or a package symbol
//   "Hit"                     a name record (entry or cache word -1, length
//                             in words, NUL-terminated zero-padded text)
//   mdf(type=6, rank=1, world)  a modifier lookup descriptor
//   { i1=3 f2=0.5 o1=@@Door r1=key:0x.. v1=(0 0 1) w34=7 }   a stock (at a
//                             stock word): iN words 0-4, fN 5-9, oN 10-14,
//                             rN 15-19, vN the vector at 20 + 3(N - 1),
//                             wK word K
//   { list=@@L proc="Name" obj=@@O rank=0 w19=0 }   a signal (at a signal word)
//   [ w w ... ]               a list of one-word operands (matrices)
//   switch default=@D 3:@A 7:@B   (default=0: continue after the table)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct SCR_tt_NodeRow;

namespace scrasm {

// Package symbols (@@Name) and their keys.
using Symbols = std::map<std::string, uint32_t>;

struct Stream {
  std::string name;
  std::vector<uint32_t> words;
};

// Where and why the assembler refused its input (1-based line and column).
struct Error {
  uint32_t line = 0;
  uint32_t column = 0;
  std::string text;
};

// Assembles every stream of the text. False, with the first fault in
// *error, when the text is refused.
bool Assemble(const std::string& text, const Symbols& symbols, std::vector<Stream>* out, Error* error);

// Assembles node lines that are one stream's body (no .stream, no .end; the
// final 0 is appended). `firstLine` numbers the first line in reports.
bool AssembleBody(const std::vector<std::string>& lines, uint32_t firstLine, const Symbols& symbols,
                  std::vector<uint32_t>* words, Error* error);

struct DisasmOptions {
  // Node words hold ranks (a resolved stream): keys come from the rows, key
  // operands print as addr:0x....
  bool resolved = false;
  // Keys printed as @@Name.
  const std::map<uint32_t, std::string>* names = nullptr;
};

// The text form of a stored stream: Assemble gives back the same words for
// every stream ending with a 0 word (.endraw keeps the others).
std::string Disassemble(const Stream& stream, const DisasmOptions& options = {});

// What the verifier refuses, at a word index. A note refuses nothing: it
// tells of something the engine accepts (an unregistered key, which resolves
// to 0 and ends the run when it is reached).
struct Finding {
  uint32_t word = 0;
  std::string text;
  bool note = false;
};

struct VerifyOptions {
  bool allowUnregistered = false;  // unregistered keys give no note
  // The code owner's description counts and local size (0xFFFFFFFF: unknown).
  uint32_t localCount = 0xFFFFFFFF;
  uint32_t plistCount = 0xFFFFFFFF;
  uint32_t localSize = 0xFFFFFFFF;
  // The block size of the target model chain, for member offsets.
  uint32_t memberBlockSize = 0xFFFFFFFF;
  // The package's keys (null: not checked).
  const std::set<uint32_t>* packageKeys = nullptr;
  // Whether an engine type is registered (null: descriptors not checked).
  std::function<bool(uint16_t)> typeRegistered;
  // The stack pass: operand entries never go below the stream's start.
  bool stackPass = false;
};

// Every fault of a stored stream, and the notes (accepted when every
// finding is a note). Past an unregistered key the walk goes on one word at
// a time, as the engine's resolution does.
std::vector<Finding> Verify(const std::vector<uint32_t>& words, const VerifyOptions& options = {});

// Starts the engine's registration alone, then registers `extra` rows
// (rows of subsystems not built yet) and sorts the table. False when the
// arena, the loader or the table cannot start or a key is registered twice.
bool StartRegistration(const SCR_tt_NodeRow* extra = nullptr, uint32_t extraCount = 0);
// Undoes StartRegistration (before the program ends: the table and the
// registry live in the arena).
void StopRegistration();

}  // namespace scrasm
