/*
 * Keeps a list of loaded fonts so that several packages can share one by name. A request first
 * searches the list by id and loads from a file under the root folder only when nothing matches,
 * so the root must be set before the first load. The list holds one reference to each font and
 * every successful lookup or load adds one for the caller, who has to release it.
 */
#include "velum/fontserver.h"

#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/font.h"

namespace velum {

FontServer::~FontServer() {
  // Only the server's own reference is given back; a font held elsewhere outlives the server.
  for (Font* font : m_fonts) font->Release();
  delete m_rootFileName;
}

void FontServer::SetRootFileName(const char* name) {
  // The file name object is made on the first call, once a factory exists, and reused later.
  if (m_rootFileName == nullptr && Factory::IsAvailable()) m_rootFileName = Factory::S().CreateFileName(3);
  if (!VELUM_CHECK(m_rootFileName != 0)) return;
  m_rootFileName->SetFullName(name);
}

Font* FontServer::CreateFont(ObjectTypeInfo* type) {
  if (!VELUM_CHECK_AS(Factory::IsAvailable(), "ms_singleton != 0")) return nullptr;
  return Factory::S().CreateFont(type);
}

FontFamily* FontServer::CreateFontFamily() {
  if (!VELUM_CHECK_AS(Factory::IsAvailable(), "ms_singleton != 0")) return nullptr;
  return Factory::S().CreateFontFamily();
}

Font* FontServer::FindFont(const char* fontName) {
  if (!VELUM_CHECK(fontName != 0)) return nullptr;
  const Id id(fontName);
  for (Font* font : m_fonts) {
    if (font->GetId() == id) {
      font->AddRef();
      return font;
    }
  }
  return nullptr;
}

Font* FontServer::GetFont(const char* fontName, const char* relativeFileIdentifier, ObjectTypeInfo* type,
                          Package* requester) {
  // The single & evaluates all three checks, so each missing argument is reported; && would stop
  // at the first.
  const bool ok = VELUM_CHECK(fontName) & VELUM_CHECK(relativeFileIdentifier) & VELUM_CHECK(requester);
  if (!ok) return nullptr;
  Font* font = FindFont(fontName);
  return font != nullptr ? font : LoadFont(fontName, relativeFileIdentifier, type, requester);
}

Font* FontServer::LoadFont(const char* fontName, const char* relativeFileName, ObjectTypeInfo* type,
                           Package* requester) {
  if (!VELUM_CHECK(m_rootFileName != 0) || !VELUM_CHECK(relativeFileName != 0)) return nullptr;
  Font* font = CreateFont(type);
  if (font == nullptr) return nullptr;
  FileName* fileName = Factory::S().CreateFileName(6);
  if (!VELUM_CHECK(fileName != 0)) {
    // The font has no reference yet, so it is deleted directly rather than through Release, which
    // requires a count above zero.
    delete font;
    return nullptr;
  }
  fileName->SetFromBase(*m_rootFileName, relativeFileName);
  const bool loaded = font->Load(fileName, fontName, requester);
  delete fileName;
  if (!loaded) {
    delete font;
    return nullptr;
  }
  // The count ends at two: this reference is for the list, the one below for the caller.
  font->AddRef();
  m_fonts.push_back(font);
  font->AddRef();
  return font;
}

void FontServer::ReleaseUnusedFonts() {
  std::vector<Font*> kept;
  for (Font* font : m_fonts) {
    // A count of 1 is the list's own reference, so Release deletes the font here, and its pointer
    // must not enter the kept list.
    if (font->GetRefCount() < 2)
      font->Release();
    else
      kept.push_back(font);
  }
  m_fonts.swap(kept);
}

}  // namespace velum
