// Packages: one loaded UI package in memory. A package owns its areas
// (pages among them), materials, font families, fonts, font substitutes,
// string table and generic object table, and states the display size it
// was made for. `DisplayConfiguration` is the display part.
#pragma once

#include "velum/area.h"
#include "velum/filename.h"

namespace velum {

class Material;
class Font;
class FontFamily;
class StringTable;
class GenericObjectTable;

class DisplayConfiguration : public UserData {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_HEAP_CLASS()
  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual Int16 GetWidth() const = 0;
  virtual Int16 GetHeight() const = 0;
  virtual Int16 GetOriginX() const = 0;
  virtual Int16 GetOriginY() const = 0;
};

class Package : public DisplayConfiguration, public BaseObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Package)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;
  static void InitBinding();

  // A font substitute: a name and the font it stands for (both owned).
  struct FontSubstitute {
    String m_name;
    Font* m_font = nullptr;
  };

  Package();
  ~Package() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }

  Int16 GetWidth() const override { return m_size.x; }
  Int16 GetHeight() const override { return m_size.y; }
  Int16 GetOriginX() const override { return m_origin.x; }
  Int16 GetOriginY() const override { return m_origin.y; }
  Point GetSize() const { return m_size; }
  void SetSize(Point size) { m_size = size; }
  Point GetOrigin() const { return m_origin; }
  void SetOrigin(Point origin) { m_origin = origin; }

  void AddArea(Area* area);
  // The area when it was listed (the caller owns it again), else null.
  Area* RemoveArea(Area* area);
  Area* FindArea(Id areaId) const;
  Area* FindArea(const char* name) const { return FindArea(Id(name)); }
  UInt32 GetAreaCount() const { return static_cast<UInt32>(m_areas.size()); }
  Area* GetArea(UInt32 index) const { return index < m_areas.size() ? m_areas[index] : nullptr; }

  void AddMaterial(Material* material);
  Material* FindMaterial(Id materialId) const;
  Material* FindMaterial(const char* name) const { return FindMaterial(Id(name)); }
  UInt32 GetMaterialCount() const { return static_cast<UInt32>(m_materials.size()); }
  Material* GetMaterial(UInt32 index) const { return index < m_materials.size() ? m_materials[index] : nullptr; }

  void AddFontFamily(FontFamily* fontFamily);
  FontFamily* FindFontFamily(Id fontFamilyId) const;
  FontFamily* FindFontFamily(const char* name) const { return FindFontFamily(Id(name)); }
  Int32 GetFontFamilyCount() const { return static_cast<Int32>(m_fontFamilies.size()); }
  FontFamily* GetFontFamily(Int32 fontFamilyIndex) const;

  // Takes over the caller's reference.
  void AddFont(Font* font);
  // The font with one more reference for the caller.
  Font* GetFont(Int32 index) const;
  Int32 GetFontCount() const { return static_cast<Int32>(m_fonts.size()); }
  void AddFontSubstitute(const char* name, Font* font);
  UInt32 GetFontSubstituteCount() const { return static_cast<UInt32>(m_fontSubsts.size()); }
  const FontSubstitute* GetFontSubstitute(UInt32 index) const {
    return index < m_fontSubsts.size() ? m_fontSubsts[index] : nullptr;
  }
  // A substitute of that name first, then a font with the name's id; no reference added.
  Font* FindFont(const char* szFontName) const;

  // Takes the table (owned).
  void SetStringTable(StringTable* table);
  StringTable* GetStringTable() const { return m_stringTable; }
  void SetGenericObjectTable(GenericObjectTable* table);
  GenericObjectTable* GetGenericObjectTable() const { return m_genericObjectTable; }

  void SetFileName(const char* text);
  const FileName* GetFileName() const { return m_fileName; }
  EngineObject* GetDefaultMaterial() const { return m_defaultMaterial; }
  void SetDefaultMaterial(EngineObject* value) { m_defaultMaterial = value; }

  void UpdateSmallestFrameDuration();
  Int32 GetSmallestFrameDuration() const { return m_smallestFrameDuration; }
  const TypeSet& GetTypeSet() const { return m_typeSet; }

 private:
  Vector<Area*> m_areas;
  Vector<Material*> m_materials;
  Vector<Font*> m_fonts;
  Vector<FontSubstitute*> m_fontSubsts;
  Point m_size{640, 480};
  Point m_origin{0, 0};
  FileName* m_fileName = nullptr;
  EngineObject* m_defaultMaterial = nullptr;
  StringTable* m_stringTable = nullptr;
  GenericObjectTable* m_genericObjectTable = nullptr;
  Vector<FontFamily*> m_fontFamilies;
  Int32 m_smallestFrameDuration = -1;
  TypeSet m_typeSet;
};

}  // namespace velum
