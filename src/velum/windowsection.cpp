/*
 * Makes window sections scriptable through property tables and derives their corner and edge flags
 * from their type. Each record pairs a getter, which boxes the section's value, with a setter,
 * which unboxes it and falls back to a default when the value holds no payload of the wanted type.
 * InitBinding turns each table into its class's static binding, which GetPropertiesBinding hands
 * out, so it must run before properties are looked up.
 */
#include "velum/windowsection.h"

#include "velum/material.h"

namespace velum {

ObjectTypeInfo WindowSection::Type("WindowSection", {&NamedObject::GetStaticType});
GenericPropertiesBinding WindowSection::ms_binding;
ObjectTypeInfo StretchableWindowSection::Type("StretchableWindowSection", {&WindowSection::GetStaticType});
GenericPropertiesBinding StretchableWindowSection::ms_binding;

namespace {

// The cast is unchecked: these accessors may be called only on a WindowSection or a class derived
// from it.
WindowSection* AsSection(EngineObject* o) { return static_cast<WindowSection*>(o); }

// The flag is a template argument, so each instance is a plain function that fits a record, and
// the four flag properties share one getter and setter.
template <UInt8 flag>
RefPtr<AnonymousType> GetSectionFlag(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsSection(o)->HasFlag(flag));
}
template <UInt8 flag>
void SetSectionFlag(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const bool* held = v.As<bool>();
  // A value without a bool payload clears the flag.
  AsSection(o)->SetFlag(flag, held != nullptr && *held);
}

// The empty first record counts towards the total given to InitBinding: one empty record and six
// properties make 7.
const Property kSectionRecords[] = {
    {},
    {genericproperty::MATERIAL_OBJECT, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       Material* material = AsSection(o)->GetMaterial();
       // A missing material is boxed as the invalid object, so the value still carries an
       // EngineObject pointer.
       return MakeValue(material != nullptr ? static_cast<EngineObject*>(material) : kInvalidObject);
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       // No payload or the null object: no material.
       EngineObject* const* held = v.As<EngineObject*>();
       EngineObject* object = held != nullptr && !IsNullObject(*held) ? *held : nullptr;
       AsSection(o)->SetMaterial(object != nullptr ? object->As<Material>() : nullptr);
     }},
    {genericproperty::BLENDING_MODE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       // The stored Int8 is boxed as BlendingMode because the setter asks for that exact type.
       return MakeValue(static_cast<BlendingMode>(AsSection(o)->GetBlendingMode()));
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const BlendingMode* held = v.As<BlendingMode>();
       AsSection(o)->SetBlendingMode(held != nullptr ? *held : ValueTraits<BlendingMode>::Default());
     }},
    {genericproperty::ALPHA_BLEND_FIRST, Property::MARKED, GetSectionFlag<WindowSection::kAlphaFirst>,
     SetSectionFlag<WindowSection::kAlphaFirst>},
    {genericproperty::TEXTURE_FLIP_X, Property::MARKED, GetSectionFlag<WindowSection::kFlipX>,
     SetSectionFlag<WindowSection::kFlipX>},
    {genericproperty::TEXTURE_FLIP_Y, Property::MARKED, GetSectionFlag<WindowSection::kFlipY>,
     SetSectionFlag<WindowSection::kFlipY>},
    {genericproperty::TEXTURE_ROTATE_90DEG, Property::MARKED, GetSectionFlag<WindowSection::kRotate>,
     SetSectionFlag<WindowSection::kRotate>},
};

const Property kStretchableRecords[] = {
    {},
    {genericproperty::STRETCH_MODE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       return MakeValue(static_cast<StretchMode::Type>(static_cast<StretchableWindowSection*>(o)->GetStretchMode()));
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const StretchMode::Type* held = v.As<StretchMode::Type>();
       static_cast<StretchableWindowSection*>(o)->SetStretchMode(held != nullptr ? *held
                                                                 : ValueTraits<StretchMode::Type>::Default());
     }},
};

}  // namespace

// The counts are written by hand and must follow the tables when a record is added or removed.
void WindowSection::InitBinding() { ms_binding = GenericPropertiesBinding(kSectionRecords, 7); }
void StretchableWindowSection::InitBinding() { ms_binding = GenericPropertiesBinding(kStretchableRecords, 2); }

// Both place flags are rewritten, so a section that changes type loses the old one; the other flag
// bits stay. Type 3 gives corner only, type 6 edge only, and 0 (the centre) or the initial 9
// neither.
void WindowSection::SetSectionType(Int32 type) {
  m_sectionType = type;
  SetFlag(kCorner, type >= 1 && type <= 4);
  SetFlag(kEdge, type >= 5 && type <= 8);
}

}  // namespace velum
