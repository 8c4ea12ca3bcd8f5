#include "platform/gfx/hlsl/front_end.h"

#include "platform/gfx/hlsl/parser.h"
#include "platform/gfx/hlsl/preprocessor.h"

namespace gfx::hlsl {

bool FrontEnd::Parse(std::string_view text, const x::Macro* macros, x::Include* include, u32 flags) {
  parsed_ = false;
  // Names in the tree point into the text: keep a copy for the object's life.
  const std::string_view kept = store_.Keep(std::string(text));
  if (!Preprocess(kept, macros, include, store_, diags_, &tokens_)) return false;
  if (!hlsl::Parse(tokens_, &unit_, diags_)) return false;
  parsed_ = AnalyzeUnit(unit_, diags_, flags);
  return parsed_;
}

const EntryInfo* FrontEnd::AnalyzeEntry(std::string_view entry, std::string_view profile) {
  if (!parsed_) return nullptr;
  entries_.emplace_back();
  if (!hlsl::AnalyzeEntry(unit_, diags_, entry, profile, &entries_.back())) {
    entries_.pop_back();
    return nullptr;
  }
  return &entries_.back();
}

}  // namespace gfx::hlsl
