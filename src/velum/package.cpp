/*
 * Holds the contents of a loaded package and the engine root's list of packages. Adding an area,
 * material, font family or font appends it to its list, makes the package its parent and counts
 * its class in the type set, while lookups scan the lists in order and answer the first match or
 * null. The package deletes its areas, materials, families and tables itself, but shares fonts by
 * reference count. Its smallest frame duration is derived from the areas and is recomputed
 * whenever one is added or removed.
 */
#include "velum/package.h"

#include "velum/engineroot.h"
#include "velum/factory.h"
#include "velum/font.h"
#include "velum/genericobject.h"
#include "velum/material.h"
#include "velum/stringtable.h"

namespace velum {

ObjectTypeInfo DisplayConfiguration::Type("DisplayConfiguration", {&UserData::GetStaticType});
ObjectTypeInfo Package::Type("Package", {&DisplayConfiguration::GetStaticType});
GenericPropertiesBinding Package::ms_binding;
ObjectTypeInfo EngineRoot::Type("EngineRoot", {&EngineObject::GetStaticType});

namespace {

// The object's class is not tested, so the accessors below may only be reached for a Package, as
// through the binding made from kPackageRecords.
Package* AsPackage(EngineObject* object) { return static_cast<Package*>(object); }

RefPtr<AnonymousType> GetPackageSize(EngineObject* o, const AnonymousType*) { return MakeValue(AsPackage(o)->GetSize()); }
void SetPackageSize(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsPackage(o)->SetSize(*v.As<Point>());
}
RefPtr<AnonymousType> GetPackageOrigin(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsPackage(o)->GetOrigin());
}
void SetPackageOrigin(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsPackage(o)->SetOrigin(*v.As<Point>());
}
RefPtr<AnonymousType> GetDefaultMaterial(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsPackage(o)->GetDefaultMaterial());
}
void SetDefaultMaterial(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsPackage(o)->SetDefaultMaterial(*v.As<EngineObject*>());
}

// Each record pairs a property with its getter and setter. The first record is left empty and
// still counts towards the length given in InitBinding.
const Property kPackageRecords[] = {
    {},
    {genericproperty::SIZE, Property::MARKED, GetPackageSize, SetPackageSize},
    {genericproperty::ORIGIN, Property::MARKED, GetPackageOrigin, SetPackageOrigin},
    {genericproperty::DEFAULT_MATERIAL, 0, GetDefaultMaterial, SetDefaultMaterial},
};

}  // namespace

// The 4 is the empty record plus three properties; it has to grow with kPackageRecords, or a new
// record is not covered by the binding.
void Package::InitBinding() { ms_binding = GenericPropertiesBinding(kPackageRecords, 4); }

// Without a factory m_fileName stays null, which is why SetFileName and EngineRoot::FindPackage
// test it before use.
Package::Package() {
  if (Factory::IsAvailable()) m_fileName = Factory::S().CreateFileName(1);
  VELUM_ASSERT(m_fileName != 0);
}

// Font families go before the fonts and substitutes, since a family may still hold references to
// fonts. Fonts are released, not deleted: one that others still hold outlives the package.
Package::~Package() {
  for (Area* area : m_areas) delete area;
  m_areas.clear();
  VELUM_ASSERT(m_areas.empty());
  for (Material* material : m_materials) delete material;
  m_materials.clear();
  VELUM_ASSERT(m_materials.empty());
  for (FontFamily* family : m_fontFamilies) delete family;
  m_fontFamilies.clear();
  VELUM_ASSERT(m_fontFamilies.empty());
  for (Font* font : m_fonts) font->Release();
  m_fonts.clear();
  // The entry holds one reference; a font family may hold another.
  for (FontSubstitute* substitute : m_fontSubsts) {
    // This gives back the reference taken in AddFontSubstitute. A font that is both listed and a
    // substitute is released once for each role.
    if (substitute->m_font != nullptr) substitute->m_font->Release();
    Delete(substitute);
  }
  m_fontSubsts.clear();
  VELUM_ASSERT(m_fontSubsts.empty());
  delete m_stringTable;
  delete m_genericObjectTable;
  delete m_fileName;
  m_areas.release();
  m_materials.release();
  m_fonts.release();
  m_fontSubsts.release();
  m_fontFamilies.release();
}

// Null is refused, but an invalid or duplicate id causes no early return here; of two areas with
// one id, FindArea answers the one added first. When the list cannot grow, the area gets no parent
// and stays with the caller.
void Package::AddArea(Area* area) {
  if (!VELUM_CHECK(area)) return;
  if (VELUM_CHECK(area->GetId().IsValid())) VELUM_ASSERT(!FindArea(area->GetId()));
  VELUM_ASSERT(area->GetParent() == 0);
  if (!m_areas.push_back(area)) return;
  area->SetParent(this);
  m_typeSet.Add(area->GetType());
  UpdateSmallestFrameDuration();
}

// Undoes AddArea step by step: list entry, parent, type count, frame duration. The search goes by
// pointer, not by id, and an area that is not listed is left untouched.
Area* Package::RemoveArea(Area* area) {
  if (!VELUM_CHECK(area)) return nullptr;
  for (std::size_t i = 0; i < m_areas.size(); ++i) {
    if (m_areas[i] != area) continue;
    m_areas.erase(i);
    VELUM_ASSERT(area->GetParent() == this);
    // The parent link is cut because the area may outlive this package once the caller has it.
    area->SetParent(nullptr);
    m_typeSet.Remove(area->GetType());
    UpdateSmallestFrameDuration();
    return area;
  }
  return nullptr;
}

Area* Package::FindArea(Id areaId) const {
  if (!VELUM_CHECK(areaId.IsValid())) return nullptr;
  for (Area* area : m_areas)
    if (area->GetId() == areaId) return area;
  return nullptr;
}

void Package::AddMaterial(Material* material) {
  if (!VELUM_CHECK(material)) return;
  if (VELUM_CHECK(material->GetId().IsValid())) VELUM_ASSERT(!FindMaterial(material->GetId()));
  VELUM_ASSERT(material->GetParent() == 0);
  if (!m_materials.push_back(material)) return;
  material->SetParent(this);
  m_typeSet.Add(material->GetType());
}

Material* Package::FindMaterial(Id materialId) const {
  if (!VELUM_CHECK(materialId.IsValid())) return nullptr;
  for (Material* material : m_materials)
    if (material->GetId() == materialId) return material;
  return nullptr;
}

// Unlike an area or a material, a family may arrive with this package already set as its parent.
void Package::AddFontFamily(FontFamily* fontFamily) {
  if (!VELUM_CHECK(fontFamily != 0)) return;
  VELUM_ASSERT(FindFontFamily(fontFamily->GetId()) == 0);
  if (!m_fontFamilies.push_back(fontFamily)) return;
  VELUM_ASSERT(fontFamily->GetParent() == 0 || fontFamily->GetParent() == this);
  fontFamily->SetParent(this);
  m_typeSet.Add(fontFamily->GetType());
}

FontFamily* Package::FindFontFamily(Id fontFamilyId) const {
  if (!VELUM_CHECK(fontFamilyId.IsValid())) return nullptr;
  for (FontFamily* family : m_fontFamilies)
    if (family->GetId() == fontFamilyId) return family;
  return nullptr;
}

FontFamily* Package::GetFontFamily(Int32 fontFamilyIndex) const {
  if (!VELUM_CHECK(fontFamilyIndex >= 0 && fontFamilyIndex < Int32(m_fontFamilies.size()))) return nullptr;
  return m_fontFamilies[static_cast<std::size_t>(fontFamilyIndex)];
}

void Package::AddFont(Font* font) {
  if (!VELUM_CHECK_AS(font != 0, "font")) return;
  // The list's entry takes one reference; the caller's is given back.
  font->AddRef();
  // The entry's reference and the caller's are both dropped here, because AddFont takes over the
  // caller's even when it fails: a font that comes in with a count of 1 goes to 2 and then to 0.
  if (!m_fonts.push_back(font)) {
    font->Release();
    font->Release();
    return;
  }
  VELUM_ASSERT(font->GetParent() == 0 || font->GetParent() == this);
  font->SetParent(this);
  m_typeSet.Add(font->GetType());
  font->Release();
}

// The caller has to release the font it gets, unlike one from FindFont.
Font* Package::GetFont(Int32 index) const {
  if (!VELUM_CHECK(index >= 0 && index < Int32(m_fonts.size()))) return nullptr;
  Font* font = m_fonts[static_cast<std::size_t>(index)];
  font->AddRef();
  return font;
}

// In contrast to AddFont, the caller keeps its own reference. Names are not checked for
// duplicates, so the earliest entry of a name is the one FindFont answers.
void Package::AddFontSubstitute(const char* name, Font* font) {
  // The entry takes a reference of its own; a font no one holds goes when
  // the entry cannot be made.
  if (font == nullptr) return;
  font->AddRef();
  FontSubstitute* substitute = New<FontSubstitute>();
  if (!VELUM_CHECK(substitute != 0)) {
    font->Release();
    return;
  }
  substitute->m_name.Assign(name);
  substitute->m_font = font;
  if (!m_fontSubsts.push_back(substitute)) {
    font->Release();
    Delete(substitute);
  }
}

// Substitutes are compared by text and fonts by the id of the name, so a substitute called "Title"
// hides a listed font whose id comes from "Title".
Font* Package::FindFont(const char* szFontName) const {
  const String name(szFontName);
  for (const FontSubstitute* substitute : m_fontSubsts)
    if (substitute->m_name == name) return substitute->m_font;
  if (!VELUM_CHECK(szFontName != 0)) return nullptr;
  const Id id(szFontName);
  for (Font* font : m_fonts)
    if (font->GetId() == id) return font;
  return nullptr;
}

void Package::SetStringTable(StringTable* table) {
  // Setting the same table again must do nothing; otherwise it would be deleted and then stored.
  // Null is accepted and just drops the old table.
  if (table == m_stringTable) return;
  delete m_stringTable;
  m_stringTable = table;
  if (m_stringTable != nullptr) m_stringTable->SetParent(this);
}

void Package::SetGenericObjectTable(GenericObjectTable* table) {
  if (table == m_genericObjectTable) return;
  delete m_genericObjectTable;
  m_genericObjectTable = table;
}

void Package::SetFileName(const char* text) {
  if (m_fileName != nullptr) m_fileName->SetFullName(text);
}

// The result is -1 when there are no areas. With durations of 40, 20 and 30 the value goes from -1
// to 40, then to 20, and stays there.
void Package::UpdateSmallestFrameDuration() {
  Int32 smallest = -1;
  for (const Area* area : m_areas) {
    const Int32 duration = area->GetFrameDuration();
    if (smallest == -1 || duration < smallest) smallest = duration;
  }
  m_smallestFrameDuration = smallest;
}

Package* EngineRoot::GetPackage(Int32 index) const {
  if (!VELUM_CHECK(index >= 0 && index < Int32(m_packages.size()))) return nullptr;
  return m_packages[static_cast<std::size_t>(index)];
}

Package* EngineRoot::FindPackage(Id packageId) const {
  if (!VELUM_CHECK(packageId.IsValid())) return nullptr;
  for (Package* package : m_packages)
    if (package->GetId() == packageId) return package;
  return nullptr;
}

// Packages without a file name are passed over and can only be found by id.
Package* EngineRoot::FindPackage(const FileName& fileName) const {
  for (Package* package : m_packages)
    if (package->GetFileName() != nullptr && fileName.IsEqual(*package->GetFileName())) return package;
  return nullptr;
}

// The context package is tried first, so it is found even if it is not in the root's list or no
// root is current.
Package* EngineRoot::FindLinkedPackage(Id packageId, Package* contextPackage) {
  if (contextPackage != nullptr && contextPackage->GetId() == packageId) return contextPackage;
  if (ms_current == nullptr || !packageId.IsValid()) return nullptr;
  return ms_current->FindPackage(packageId);
}

// The root does not become the package's parent. The class is counted as Package::Type, and
// RemovePackage has to use the same descriptor to keep the count balanced.
void EngineRoot::AddPackage(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  VELUM_ASSERT(package->GetId().IsValid());
  if (package->GetId().IsValid()) VELUM_ASSERT(!FindPackage(package->GetId()));
  if (!m_packages.push_back(package)) return;
  m_typeSet.Add(&Package::Type);
}

// Only takes the package off the list; it is not deleted, and the caller gets it back.
Package* EngineRoot::RemovePackage(Package* package) {
  if (!VELUM_CHECK(package != 0)) return nullptr;
  for (std::size_t i = 0; i < m_packages.size(); ++i) {
    if (m_packages[i] != package) continue;
    m_packages.erase(i);
    m_typeSet.Remove(&Package::Type);
    return package;
  }
  return nullptr;
}

}  // namespace velum
