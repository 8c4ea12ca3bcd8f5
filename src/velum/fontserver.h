// The font server: fonts loaded from files, shared between packages by
// name. It holds one reference on each font it loaded until no one else
// holds the font (ReleaseUnusedFonts).
#pragma once

#include <vector>

#include "velum/singleton.h"
#include "velum/types.h"

namespace velum {

class FileName;
class Font;
class FontFamily;
class ObjectTypeInfo;
class Package;

class FontServer : public Singleton<FontServer> {
 public:
  FontServer() = default;
  ~FontServer() override;

  // The folder font files are named relative to.
  void SetRootFileName(const char* name);
  Font* CreateFont(ObjectTypeInfo* type);
  FontFamily* CreateFontFamily();
  // A held font of that name with one reference added; null when absent.
  Font* FindFont(const char* fontName);
  // FindFont, else LoadFont.
  Font* GetFont(const char* fontName, const char* relativeFileIdentifier, ObjectTypeInfo* type, Package* requester);
  // Loads the font from the file relative to the root; the server holds it
  // and the caller gets another reference. Null when the load fails.
  Font* LoadFont(const char* fontName, const char* relativeFileName, ObjectTypeInfo* type, Package* requester);
  // Releases every held font no one else holds.
  void ReleaseUnusedFonts();
  std::size_t GetNbFonts() const { return m_fonts.size(); }

 private:
  FileName* m_rootFileName = nullptr;
  std::vector<Font*> m_fonts;
};

}  // namespace velum
