#include "velum/font.h"

namespace velum {

ObjectTypeInfo Font::Type("Font", {&NamedObject::GetStaticType});
ObjectTypeInfo GlyphFont::Type("GlyphFont", {&Font::GetStaticType});
ObjectTypeInfo PixmapFont::Type("PixmapFont", {&GlyphFont::GetStaticType});
ObjectTypeInfo ExternalFont::Type("ExternalFont", {&Font::GetStaticType});
ObjectTypeInfo FontFamily::Type("FontFamily", {&NamedObject::GetStaticType});
GenericPropertiesBinding FontFamily::ms_binding;

void Font::Release() {
  if (!VELUM_CHECK(m_refCount > 0)) return;
  if (--m_refCount == 0) delete this;
}

}  // namespace velum
