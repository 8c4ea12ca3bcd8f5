/*
 * Reads a package from a binary file and builds its objects, checking counts, class indexes and
 * value ranges on the way. Load opens the file and reads the header with its class table;
 * Visit(Package*) then reads the body in stored order and runs the link passes. An object's Accept
 * leads back to a Visit here, which reads the base class parts before its own fields. The first
 * fault is kept in m_loadError; from then on Get reads nothing and answers false, so the nested
 * reads unwind. Links to areas and strings are held as ids until the end.
 */
#include "velum/binaryloadvisitor.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "velum/action.h"
#include "velum/actionexecuter.h"
#include "velum/arealink.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/cloningvisitor.h"
#include "velum/duplicateareamanager.h"
#include "velum/engine.h"
#include "velum/engineroot.h"
#include "velum/factory.h"
#include "velum/font.h"
#include "velum/fontserver.h"
#include "velum/fulllink.h"
#include "velum/genericobject.h"
#include "velum/linksolvervisitor.h"
#include "velum/material.h"
#include "velum/memorypoolimpl.h"
#include "velum/package.h"
#include "velum/page.h"
#include "velum/pageinstance.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/text.h"
#include "velum/timingstrategy.h"
#include "velum/util.h"
#include "velum/variantcontainer.h"
#include "velum/window.h"
#include "velum/windowsection.h"

namespace velum {
namespace {

// Deletes through the class's own delete (pools and hooks).
struct ObjectDeleter {
  template <class T>
  void operator()(T* object) const {
    delete object;
  }
};
template <class T>
using Holder = std::unique_ptr<T, ObjectDeleter>;

// The fewest bytes each counted item takes in a file (a count beyond what
// the rest of the file could hold is refused before anything is reserved).
constexpr UInt32 kMinParameterBytes = 8;
// Kind, id and parameter count, 4 bytes each. A minimum set too high would refuse valid files, so
// these must follow each change of the record layouts.
constexpr UInt32 kMinActionBytes = 12;
constexpr UInt32 kMinEventEntryBytes = 4;
constexpr UInt32 kMinMaterialBytes = 24;
// One byte of class index and two string lengths of 4 bytes, for empty strings.
constexpr UInt32 kMinSubstituteBytes = 9;
constexpr UInt32 kMinExternalFontBytes = 9;
constexpr UInt32 kMinFontFamilyBytes = 8;
constexpr UInt32 kMinAreaBytes = 26;
// Counted up to the keyframe count: class index 1, id 4, parameter count 4, executer flag 1, two
// flags, mask mode 4 and keyframe count 4. The keyframes are checked on their own.
constexpr UInt32 kMinElementBytes = 20;
constexpr UInt32 kMinKeyframeBytes = 21;
constexpr UInt32 kMinPageDefaultBytes = 5;
constexpr UInt32 kMinNeighborBytes = 6;
constexpr UInt32 kMinPageInstanceBindingBytes = 6;
constexpr UInt32 kMinStringBytes = 8;
// An id of 4 bytes and a link count of 2; an empty link stores no class index.
constexpr UInt32 kMinGenericObjectBytes = 6;

// Read as true only when the stored byte is exactly 1.
constexpr UInt8 kExactlyOne = 1;

}  // namespace

// Both arguments are kept as pointers, so the package and the root file name must outlive the
// visitor.
BaseLoadVisitor::BaseLoadVisitor(Package* package, const FileName* rootFileName)
    : m_package(package), m_rootFileName(rootFileName) {
  VELUM_ASSERT(package != 0);
  VELUM_ASSERT(rootFileName != 0);
}

// Names the record being read for the error text; restores the outer one.
class BinaryLoadVisitor::RecordScope {
 public:
  RecordScope(BinaryLoadVisitor& reader, const char* record)
      : m_reader(reader), m_record(reader.m_record), m_offset(reader.m_recordOffset) {
    // Only the pointer is kept, so the name must live as long as the scope; callers pass literals
    // or class names.
    reader.m_record = record;
    reader.m_recordOffset = reader.m_offset;
  }
  ~RecordScope() {
    // After a fault the inner record's name and offset stay, so they still tell where reading
    // stopped.
    if (m_reader.Ok()) {
      m_reader.m_record = m_record;
      m_reader.m_recordOffset = m_offset;
    }
  }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  BinaryLoadVisitor& m_reader;
  const char* m_record;
  UInt32 m_offset;
};

BinaryLoadVisitor::BinaryLoadVisitor(Package* package, const FileName* rootFileName)
    : BaseLoadVisitor(package, rootFileName) {}

BinaryLoadVisitor::~BinaryLoadVisitor() { Close(); }

// ---------------------------------------------------------------------------
// The file and the header

Int32 BinaryLoadVisitor::Load(const FileName* fileName) {
  if (!VELUM_CHECK(fileName != 0)) return LOAD_OPEN_FILE_FAILED;
  // Lets go of the reader, archive and class table of an earlier call before new ones are made.
  Close();
  m_fileNameText.Assign(fileName->GetFullName());
  Factory* factory = Factory::GetSingleton();
  if (!VELUM_CHECK_AS(factory != nullptr, "ms_singleton != 0")) return LOAD_OUT_OF_MEMORY;
  m_fileReader = factory->CreateBufferedFileReader(1);
  if (m_fileReader == nullptr) return LOAD_OPEN_FILE_FAILED;
  m_archive = new ReadFileArchive(fileName, m_fileReader);
  if (m_archive == nullptr) return LOAD_OUT_OF_MEMORY;
  if (!m_archive->Open()) {
    // An archive that did not open is deleted without being closed. The file reader stays until
    // the next Close, which the destructor also calls.
    delete m_archive;
    m_archive = nullptr;
    return LOAD_OPEN_FILE_FAILED;
  }
  // Remaining works from these two numbers. Each read must add its size to m_offset, or the count
  // checks would compare with the wrong rest of the file.
  m_fileSize = m_fileReader->GetFileSize();
  m_offset = 0;
  m_serializer = factory->CreateReadSerializer();
  if (m_serializer == nullptr) {
    Close();
    return LOAD_OUT_OF_MEMORY;
  }
  m_serializer->SetArchive(m_archive);
  const Int32 result = ReadHeader();
  if (result != LOAD_SUCCESS) {
    Close();
    return result;
  }
  // The package takes the file name only after the header was accepted.
  if (m_package != nullptr) m_package->SetFileName(fileName->GetFullName());
  return LOAD_SUCCESS;
}

Int32 BinaryLoadVisitor::ReadHeader() {
  m_record = "header";
  m_recordOffset = 0;
  char magic[6] = {};
  // Read as plain bytes, because the byte order is not known before the next field.
  m_serializer->ReadBytes(magic, 5);
  m_offset += 5;
  for (int i = 0; i < 5; ++i)
    if (magic[i] != kMagic[i]) return LOAD_INVALID_HEADER;
  UInt32 endian = 0;
  m_serializer->Read(endian);
  m_offset += 4;
  // The mark in the top byte means that numbers arrive in the right order. In the lowest byte it
  // means the file has the other byte order, and the inverting serializer takes over. Anywhere
  // else the format is refused.
  if ((endian >> 24) != kEndianMark) {
    Factory& factory = Factory::S();
    delete m_serializer;
    m_serializer = factory.CreateInvertReadSerializer();
    if (m_serializer == nullptr) return LOAD_OUT_OF_MEMORY;
    // The new serializer reads on from the same archive, so the header bytes read so far are not
    // read twice.
    m_serializer->SetArchive(m_archive);
    if ((endian & 0xFFu) != kEndianMark) return LOAD_INVALID_BINARY_FORMAT;
  }
  UInt32 version = 0;
  m_serializer->Read(version);
  m_offset += 4;
  if (version != kVersion) return LOAD_INVALID_VERSION;
  bool dataAsserts = false;
  m_serializer->Read(dataAsserts);
  UInt8 classCount = 0;
  m_serializer->Read(classCount);
  // Two single bytes: the flag and the class count.
  m_offset += 2;
  // A data-asserts flag is reported; the file reads on.
  VELUM_CHECK_AS(!dataAsserts, "dataAsserts == BinaryHeader::DATA_ASSERTS");
  // Index 0 has no key in the file: a class count of 4 is followed by three keys, for the indexes
  // 1 to 3.
  for (UInt32 i = 1; i < classCount; ++i) {
    UInt32 key = 0;
    m_serializer->Read(key);
    m_offset += 4;
    // A key of 0 leaves its slot unused. That is no fault in itself; GetClass fails if a record
    // names the slot.
    if (key != 0) m_typeMap[i] = objecttypemanager::FindTypeByKey(key);
  }
  m_typeCount = classCount;
  // A header cut short is no header.
  if (m_serializer->IsOverflow()) return LOAD_INVALID_HEADER;
  return LOAD_SUCCESS;
}

// Deletes from the user to the used: the serializer reads from the archive, and the archive from
// the file reader. Clearing the class table keeps indexes of one file from being used with
// another.
void BinaryLoadVisitor::Close() {
  delete m_serializer;
  m_serializer = nullptr;
  if (m_archive != nullptr) {
    if (m_archive->IsOpen()) m_archive->Close();
    delete m_archive;
    m_archive = nullptr;
  }
  delete m_fileReader;
  m_fileReader = nullptr;
  for (UInt8& entry : m_typeMap) entry = 0;
  m_typeCount = 0;
}

// ---------------------------------------------------------------------------
// Checked reads

bool BinaryLoadVisitor::Fail(const char* fault) {
  // Keeps the first fault only; the ones reported while the calls unwind would hide the place
  // where it began. The answer is false in each case, so callers can return it directly.
  if (m_loadError != 0) return false;
  m_loadError = kInvalidData;
  char text[512];
  const int length = std::snprintf(text, sizeof(text), "%s: %s at offset %u: %s", m_fileNameText.c_str(), m_record,
                                   static_cast<unsigned>(m_recordOffset), fault);
  // snprintf answers the length the whole text would have had: 600 is cut to the 511 characters
  // stored, and an error below 0 gives an empty text.
  m_errorText.Assign(text, length > 0 ? (static_cast<std::size_t>(length) < sizeof(text) ? length : sizeof(text) - 1)
                                       : 0);
  VELUM_ASSERT_TEXT(m_errorText.c_str());
  return false;
}

template <class T>
bool BinaryLoadVisitor::Get(T& value) {
  // Set to zero first, so a caller never works with an uninitialised value after a failed read.
  value = T{};
  if (!Ok()) return false;
  m_serializer->Read(value);
  // Counts the size in memory, so T must be a type stored in the file with that same size.
  m_offset += static_cast<UInt32>(sizeof(T));
  if (m_serializer->IsOverflow()) return Fail("the file ends inside the record");
  return true;
}

// Each byte other than 0 is true here, unlike the fields compared with kExactlyOne, where a stored
// 2 is false.
bool BinaryLoadVisitor::GetBool(bool& value) {
  UInt8 byte = 0;
  if (!Get(byte)) return false;
  value = byte != 0;
  return true;
}

// Answers 0 when the offset has passed the end; the plain difference would wrap to a huge number.
UInt32 BinaryLoadVisitor::Remaining() const { return m_offset < m_fileSize ? m_fileSize - m_offset : 0; }

bool BinaryLoadVisitor::GetCount(UInt32& count, UInt32 minBytes, const char* what) {
  if (!Get(count)) return false;
  // The product is formed in 64 bits: 0x40000000 items of 8 bytes would wrap to 0 in 32 bits and
  // pass. With 100 bytes left, 12 actions of 12 bytes need 144 and are refused.
  if (static_cast<std::uint64_t>(count) * minBytes > Remaining()) return Fail(what);
  return true;
}

bool BinaryLoadVisitor::GetCountSigned(Int32& count, UInt32 minBytes, const char* what) {
  if (!Get(count)) return false;
  // Refused on its own, since the test below works with unsigned numbers.
  if (count < 0) return Fail(what);
  if (static_cast<std::uint64_t>(count) * minBytes > Remaining()) return Fail(what);
  return true;
}

bool BinaryLoadVisitor::GetString8(String& out) {
  out.Clear();
  UInt32 length = 0;
  if (!Get(length)) return false;
  // Tested before memory is reserved, so a damaged length cannot ask for more than the file's own
  // size.
  if (length > Remaining()) return Fail("a string is longer than the rest of the file");
  if (length == 0) return true;
  Vector<char> buffer;
  // The vector is scratch memory only: the bytes go straight into the reserved space, and its size
  // is not used. Assign then makes the terminated copy.
  if (!buffer.reserve(length)) return Fail("no memory for a string");
  m_serializer->ReadBytes(buffer.data(), length);
  m_offset += length;
  if (m_serializer->IsOverflow()) return Fail("the file ends inside the record");
  if (!out.Assign(buffer.data(), length)) return Fail("no memory for a string");
  return true;
}

bool BinaryLoadVisitor::GetString16(WString& out) {
  out.Clear();
  UInt32 count = 0;
  if (!Get(count)) return false;
  // The count is in characters of two bytes each.
  if (static_cast<std::uint64_t>(count) * 2 > Remaining()) return Fail("a text is longer than the rest of the file");
  if (count == 0) return true;
  Vector<WChar> buffer;
  if (!buffer.reserve(count)) return Fail("no memory for a text");
  m_serializer->ReadChars(buffer.data(), count);
  // The offset moves by the whole stored count, even if the text ends earlier. A count of 6 with a
  // zero in fourth place gives three characters and moves 12 bytes.
  m_offset += count * 2;
  if (m_serializer->IsOverflow()) return Fail("the file ends inside the record");
  // A stored text ends at its first zero character, as the library's strings do.
  UInt32 length = 0;
  while (length < count && buffer.data()[length] != 0) ++length;
  if (length > 0 && !out.Assign(buffer.data(), length)) return Fail("no memory for a text");
  return true;
}

bool BinaryLoadVisitor::GetExternalStringId(ExternalStringId& id) {
  return Get(id.m_tableId) && Get(id.m_stringId);
}

bool BinaryLoadVisitor::GetClass(const ObjectTypeInfo* expected, ObjectTypeInfo*& type) {
  type = nullptr;
  UInt8 index = 0;
  if (!Get(index)) return false;
  // Refuses index 0, an index beyond the header's table and a slot whose class key was not known,
  // before the table is used.
  if (index >= m_typeCount || m_typeMap[index] == 0) return Fail("class index not in use (m_typeMap[id] != 0)");
  type = objecttypemanager::GetTypeByClassId(m_typeMap[index]);
  // The kind is tested here, so that callers can pass the type on to the factory function for that
  // kind.
  if (type == nullptr || !type->IsKindOf(expected)) return Fail("class index names a class of the wrong kind");
  return true;
}

// ---------------------------------------------------------------------------
// References

Package* BinaryLoadVisitor::FindReferencedPackage(const String& packageFileName) {
  // An empty name stands for the package being read. Other names are taken relative to the root
  // file; without an engine root the answer is null, and the reference counts as unresolved.
  if (packageFileName.empty()) return m_package;
  EngineRoot* root = EngineRoot::GetCurrent();
  if (root == nullptr || m_rootFileName == nullptr) return nullptr;
  FileNameStd name;
  name.SetFromBase(*m_rootFileName, packageFileName.c_str());
  return root->FindPackage(name);
}

// Null can mean a reference stored as absent, one that was not found or a failed read. Only the
// one not found raises the unresolved count; callers ask Ok() to notice the failed read.
Material* BinaryLoadVisitor::ReadMaterialReference() {
  bool present = false;
  if (!GetBool(present) || !present) return nullptr;
  UInt32 id = 0;
  String packageName;
  if (!Get(id) || !GetString8(packageName)) return nullptr;
  VELUM_CHECK_AS(id != 0, "materialId.IsValid()");
  Package* package = FindReferencedPackage(packageName);
  Material* material = package != nullptr && id != 0 ? package->FindMaterial(Id(id)) : nullptr;
  // A missing material does not stop the load; it is only counted.
  if (material == nullptr) ++m_unresolvedCount;
  return material;
}

FontFamily* BinaryLoadVisitor::ReadFontFamilyReference() {
  bool present = false;
  if (!GetBool(present) || !present) return nullptr;
  UInt32 id = 0;
  String packageName;
  if (!Get(id) || !GetString8(packageName)) return nullptr;
  VELUM_CHECK_AS(id != 0, "fontFamilyId.IsValid()");
  Package* package = FindReferencedPackage(packageName);
  FontFamily* family = package != nullptr && id != 0 ? package->FindFontFamily(Id(id)) : nullptr;
  if (family == nullptr) ++m_unresolvedCount;
  return family;
}

Font* BinaryLoadVisitor::ReadFontReference() {
  String fontName;
  // There is no presence byte here: an empty font name means no font, and then no package name
  // follows it either.
  if (!GetString8(fontName) || fontName.empty()) return nullptr;
  String packageName;
  if (!GetString8(packageName)) return nullptr;
  Package* package = FindReferencedPackage(packageName);
  Font* font = package != nullptr ? package->FindFont(fontName.c_str()) : nullptr;
  if (font == nullptr) ++m_unresolvedCount;
  return font;
}

// ---------------------------------------------------------------------------
// Pools

MemoryPoolImpl* BinaryLoadVisitor::GetCountPool(UInt32 countIndex) {
  // The numbers are positions in the file's count table, and RunLinkPasses uses them for the
  // duplication counts too, so they must not be renumbered. Positions without a case, such as 9 or
  // 14, have no pool and their counts are passed over.
  switch (countIndex) {
    case 0: return &Area::ms_pool;
    case 1: return &Page::ms_pool;
    case 2: return &Button::ms_pool;
    case 3: return &CheckBox::ms_pool;
    case 4: return &Cursor::ms_pool;
    case 5: return &Element::ms_pool;
    case 6: return &Focusable::ms_pool;
    case 7: return &Checkable::ms_pool;
    case 8: return &Radioable::ms_pool;
    case 11: return &ScaleState::ms_pool;
    case 12: return &RectState::ms_pool;
    case 13: return &TextState::ms_pool;
    case 15: return &ImageState::ms_pool;
    case 16: return &RectShapeState::ms_pool;
    case 17: return &Image::ms_pool;
    case 18: return &Text::ms_pool;
    case 20: return &RectShape::ms_pool;
    case 23: return &Slider::ms_pool;
    case 24: return &Placeholder::ms_pool;
    case 26: return &AreaInstance::ms_pool;
    case 27: return &AutonomousAreaInstance::ms_pool;
    case 28: return &ButtonInstance::ms_pool;
    case 29: return &CheckBoxInstance::ms_pool;
    case 30: return &RadioButtonInstance::ms_pool;
    case 31: return &Keyframe::ms_pool;
    case 49: return &StringResource::ms_pool;
    case 50: return &PageInstance::ms_pool;
    case 51: return &PageFocusable::ms_pool;
    case 52: return &VariantContainer::ms_pool;
    case 53: return &FullLink::ms_pool;
    case 54: return &UserDataItem::ms_pool;
    case 55: return &ActionExecuter::ms_pool;
    case 56: return &ActionExecuterEvent::ms_pool;
    case 57: return &ActionExecuterInputable::ms_pool;
    case 58: return &ActionExecuterFocusable::ms_pool;
    case 59: return &ActionExecuterPage::ms_pool;
    default: return nullptr;
  }
}

void BinaryLoadVisitor::ReservePool(UInt32 countIndex, UInt32 count) {
  MemoryPoolImpl* pool = GetCountPool(countIndex);
  // A count of 0 reserves nothing, and a position without a pool is skipped.
  if (pool != nullptr && count > 0 && pool->HasChunkList()) pool->AllocateChunk(count);
}

void BinaryLoadVisitor::EnablePool(UInt32 countIndex, bool enabled) {
  MemoryPoolImpl* pool = GetCountPool(countIndex);
  if (pool != nullptr) pool->SetEnabled(enabled);
}

// Materials and textures have no place in the count table; their counts stand at the head of the
// material list.
void BinaryLoadVisitor::ReserveMaterialPool(UInt32 count) {
  if (count > 0 && Material::ms_pool.HasChunkList()) Material::ms_pool.AllocateChunk(count);
}
void BinaryLoadVisitor::EnableMaterialPool(bool enabled) { Material::ms_pool.SetEnabled(enabled); }
void BinaryLoadVisitor::ReserveTexturePool(UInt32 count) {
  if (count > 0 && Texture::ms_pool.HasChunkList()) Texture::ms_pool.AllocateChunk(count);
}
void BinaryLoadVisitor::EnableTexturePool(bool enabled) { Texture::ms_pool.SetEnabled(enabled); }

void BinaryLoadVisitor::ReserveCounts(const Int32* counts, bool first) {
  // The parameter pools come first (the package's own parameters use
  // them); the rest once the fonts are read.
  for (UInt32 i = 0; i < kCountTableSize; ++i) {
    // The two calls share the table out: with first set, positions 52 to 54 are reserved, and
    // without it all the others, so no position is reserved twice.
    const bool parameterPool = i >= 52 && i <= 54;
    if (parameterPool == first) ReservePool(i, static_cast<UInt32>(counts[i]));
  }
}

// Also called after a fault, when ReadBody may have returned before it switched the material and
// texture pools off.
void BinaryLoadVisitor::DisablePools() {
  for (UInt32 i = 0; i < kCountTableSize; ++i) EnablePool(i, false);
  EnableMaterialPool(false);
  EnableTexturePool(false);
  Util::ReleaseEmptyMemory();
}

// ---------------------------------------------------------------------------
// The object chain

bool BinaryLoadVisitor::ReadNamedPart(NamedObject* object) {
  // An id of 0 is accepted here; callers that expect a valid one report it themselves.
  UInt32 id = 0;
  if (!Get(id)) return false;
  object->SetId(Id(id));
  return true;
}

bool BinaryLoadVisitor::ReadUserDataPart(UserData* object) {
  if (!ReadNamedPart(object)) return false;
  UInt32 count = 0;
  if (!GetCount(count, kMinParameterBytes, "more parameters than the file holds")) return false;
  if (count > 0) object->ReserveParameters(count);
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 nameId = 0;
    UInt32 code = 0;
    if (!Get(nameId) || !Get(code)) return false;
    Variant value;
    // The code decides how many bytes follow. An unknown one cannot be skipped, because the place
    // of the next parameter is not known, so the load fails.
    switch (code) {
      case Variant::TYPE_INT32: {
        Int32 v = 0;
        if (!Get(v)) return false;
        value.SetInt32(v);
        break;
      }
      case Variant::TYPE_FLOAT32: {
        Float32 v = 0;
        if (!Get(v)) return false;
        value.SetFloat32(v);
        break;
      }
      case Variant::TYPE_BOOL: {
        bool v = false;
        if (!GetBool(v)) return false;
        value.SetBool(v);
        break;
      }
      case Variant::TYPE_STRING: {
        String text;
        if (!GetString8(text)) return false;
        value.SetString(text.c_str());
        break;
      }
      case Variant::TYPE_AREA_FULL_LINK:
      case Variant::TYPE_ELEMENT_FULL_LINK:
      case Variant::TYPE_KEYFRAME_FULL_LINK: {
        // The holder deletes the link if its record fails; release() hands it to the value only
        // after a whole read.
        Holder<FullLink> link(new FullLink());
        if (!VELUM_CHECK_AS(link != nullptr, "fullLink != 0")) return Fail("no memory for a link");
        if (!ReadFullLinkRecord(link.get())) return false;
        if (code == Variant::TYPE_AREA_FULL_LINK)
          value.SetAreaFullLink(link.release());
        else if (code == Variant::TYPE_ELEMENT_FULL_LINK)
          value.SetElementFullLink(link.release());
        else
          value.SetKeyframeFullLink(link.release());
        break;
      }
      case Variant::TYPE_STRINGRESOURCE_EXTERNALID: {
        ExternalStringId id;
        if (!GetExternalStringId(id)) return false;
        value.SetStringResourceExternalId(id.m_tableId, id.m_stringId);
        break;
      }
      // A pointer has no stored value, so nothing is read and null is set.
      case Variant::TYPE_POINTER: value.SetPointer(nullptr); break;
      default: return Fail("unknown parameter type code");
    }
    // A parameter holding a link that did not get its place gives the link back.
    const UInt32 before = object->GetNbParameters();
    // Replacing a parameter leaves the count as it was, say 3, and so does a failed add. Only the
    // test for the name beforehand tells the two apart.
    const bool replaced = object->HasParameter(Id(nameId));
    object->AddParameter(Id(nameId), value);
    if (!replaced && object->GetNbParameters() == before) {
      if (code == Variant::TYPE_AREA_FULL_LINK) delete value.GetAreaFullLink();
      if (code == Variant::TYPE_ELEMENT_FULL_LINK) delete value.GetElementFullLink();
      if (code == Variant::TYPE_KEYFRAME_FULL_LINK) delete value.GetKeyframeFullLink();
      return Fail("no memory for a parameter");
    }
  }
  return true;
}

// Reads the id, the parameters and the optional executer. The executer goes to the caller only
// when it was read whole; areas, elements and keyframes then attach its actions to themselves.
bool BinaryLoadVisitor::ReadActionCallerPart(ActionCaller* caller) {
  if (!ReadUserDataPart(caller)) return false;
  bool hasExecuter = false;
  if (!GetBool(hasExecuter)) return false;
  if (!hasExecuter) return true;
  ObjectTypeInfo* type = nullptr;
  if (!GetClass(&ActionExecuter::Type, type)) return false;
  Holder<ActionExecuter> executer(Factory::S().CreateActionExecuter(type));
  if (!VELUM_CHECK_AS(executer != nullptr, "actionExecuter != 0")) return Fail("no executer of that class");
  if (!ReadExecuter(executer.get())) return false;
  caller->SetActionExecuter(executer.release());
  return true;
}

bool BinaryLoadVisitor::ReadExecuter(ActionExecuter* executer) {
  RecordScope scope(*this, executer->GetType()->GetName());
  // Accept picks the Visit for the executer's class. Visit returns nothing, so the outcome is
  // taken from Ok(), as with states and widgets.
  executer->Accept(*this);
  return Ok();
}

bool BinaryLoadVisitor::ReadExecuterPart(ActionExecuter* executer) {
  // Made before the actions are read, so that ReadEventPart finds the lists it fills.
  executer->CreateEventLists();
  UInt32 count = 0;
  if (!GetCount(count, kMinActionBytes, "more actions than the file holds")) return false;
  if (count > ActionExecuter::kMaxActions) return Fail("more than 255 actions");
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 kind = 0;
    if (!Get(kind)) return false;
    Holder<Action> action(Factory::S().CreateAction(Id(kind)));
    if (action == nullptr) return Fail("no action of that kind");
    Action* added = action.get();
    // The executer takes the action before its record is read. From then on a fault leaves the
    // action to the executer, and the holder must let go to avoid a second delete.
    if (!executer->AddAction(added, nullptr, -1)) return Fail("the executer refused the action");
    action.release();
    RecordScope scope(*this, "Action");
    added->Accept(*this);
    if (!Ok()) return false;
  }
  return true;
}

bool BinaryLoadVisitor::ReadEventPart(ActionExecuterEvent* executer) {
  if (!ReadExecuterPart(executer)) return false;
  UInt32 events = 0;
  if (!Get(events)) return false;
  VELUM_CHECK_AS(events != 0, "eventCount != 0");
  if (events == 0 || events > executer->GetNbEvents()) return Fail("event count outside 1 to the kind's events");
  // The actions were read just before, so the indexes can be checked: with three actions, 0 to 2
  // are valid.
  const UInt32 actions = executer->GetNbActions();
  for (UInt32 e = 0; e < events; ++e) {
    UInt32 entries = 0;
    if (!GetCount(entries, kMinEventEntryBytes, "more event entries than the file holds")) return false;
    if (entries > 0) executer->ReserveEventEntries(entries, e);
    for (UInt32 k = 0; k < entries; ++k) {
      UInt32 index = 0;
      if (!Get(index)) return false;
      if (index >= actions || index > 255) return Fail("an event names an action index at or above the count");
      executer->AddActionIndexToEvent(e, index);
    }
  }
  return true;
}

void BinaryLoadVisitor::Visit(NamedObject* object) { ReadNamedPart(object); }
void BinaryLoadVisitor::Visit(UserData* object) { ReadUserDataPart(object); }
void BinaryLoadVisitor::Visit(ActionCaller* caller) { ReadActionCallerPart(caller); }
void BinaryLoadVisitor::Visit(Action* action) { ReadUserDataPart(action); }
void BinaryLoadVisitor::Visit(ActionExecuter* executer) { ReadExecuterPart(executer); }
// The event executers differ in how many events GetNbEvents allows, not in the layout of their
// records, so they share ReadEventPart.
void BinaryLoadVisitor::Visit(ActionExecuterEvent* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterInputable* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterFocusable* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterPage* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterEditbox* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterListbox* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterPageInstance* executer) { ReadEventPart(executer); }
void BinaryLoadVisitor::Visit(ActionExecuterSlider* executer) { ReadEventPart(executer); }

// ---------------------------------------------------------------------------
// Areas and pages

bool BinaryLoadVisitor::ReadAreaPart(Area* area) {
  if (Engine* engine = Engine::GetSingleton()) {
    // Called for each area before it is read, so the host gets control again and again during a
    // long load.
    if (Engine::LoadCallback callback = engine->GetLoadCallback()) callback();
  }
  if (!ReadActionCallerPart(area)) return false;
  area->AttachActions(area);
  Int32 frameRate = 0;
  Int32 currentFrame = 0;
  if (!Get(frameRate)) return false;
  // The limits also protect the division below: 0 would divide by zero, and a rate above 1000
  // would give a frame duration of 0.
  if (frameRate <= 0 || frameRate > kMaxFrameRate) return Fail("frame rate outside 1 to 1000");
  // Whole milliseconds, with the rest dropped: a rate of 30 gives 33 ms.
  area->SetFrameDuration(static_cast<UInt16>(1000 / frameRate));
  if (!Get(currentFrame)) return false;
  // The file stores a frame, while the area is set by time: frame 10 at 33 ms is time 330.
  const UInt32 time = static_cast<UInt32>(currentFrame) * area->GetFrameDuration();
  area->SetCurrentFrame(time, false);
  Int32 elementCount = 0;
  if (!GetCountSigned(elementCount, kMinElementBytes, "more elements than the file holds")) return false;
  area->ReserveElements(elementCount);
  for (Int32 i = 0; i < elementCount; ++i) {
    ObjectTypeInfo* widgetClass = nullptr;
    // The file names the widget's class, and the factory makes the element that goes with it.
    if (!GetClass(&Widget::Type, widgetClass)) return false;
    Holder<Element> element(Factory::S().CreateElement(widgetClass));
    if (!VELUM_CHECK_AS(element != nullptr, "element != 0")) return Fail("no element for that widget class");
    {
      RecordScope scope(*this, element->GetType()->GetName());
      element->Accept(*this);
      if (!Ok()) return false;
    }
    VELUM_ASSERT(element->GetId().IsValid());
    area->AddElement(element.release());
    // Sets the time the area already has once more, now with the new element in the area.
    area->SetCurrentFrame(area->GetCurrentTime(), false);
  }
  Rect box;
  // Rectangles are stored as left, right, top, bottom; a material's region is stored in another
  // order.
  if (!Get(box.left) || !Get(box.right) || !Get(box.top) || !Get(box.bottom)) return false;
  area->SetStaticBoundingBox(box);
  return true;
}

void BinaryLoadVisitor::Visit(Area* area) { ReadAreaPart(area); }

void BinaryLoadVisitor::Visit(Page* page) {
  if (!ReadAreaPart(page)) return;
  UInt32 count = 0;
  if (!GetCount(count, kMinPageDefaultBytes, "more default elements than the file holds")) return;
  for (UInt32 i = 0; i < count; ++i) {
    UInt8 controller = 0;
    UInt32 elementId = 0;
    if (!Get(controller) || !Get(elementId)) return;
    if (controller >= 8 && controller != 255) {
      Fail("controller outside 0 to 7 and 255");
      return;
    }
    // Only the id is handed over here, for the controller it was stored with.
    page->SetPackageDefaultFocus(controller, Id(elementId));
  }
  bool single = false;
  if (!GetBool(single)) return;
  page->SetSingleGlobalSelection(single);
  // Comes after all elements were read, since a neighbour's id can name an element stored later in
  // the page.
  Util::ResolveAllNeighbors(page);
}

void BinaryLoadVisitor::Visit(Button* button) {
  if (!ReadAreaPart(button)) return;
  for (UInt32 i = 0; i < 6; ++i) {
    Int32 frame = 0;
    if (!Get(frame)) return;
    // Stored signed and passed on unsigned: a stored -1 arrives as 4294967295.
    button->SetTiming(i, static_cast<UInt32>(frame));
  }
}

void BinaryLoadVisitor::Visit(CheckBox* checkBox) {
  if (!ReadAreaPart(checkBox)) return;
  for (UInt32 i = 0; i < 12; ++i) {
    Int32 frame = 0;
    if (!Get(frame)) return;
    checkBox->SetTiming(i, static_cast<UInt32>(frame));
  }
}

void BinaryLoadVisitor::Visit(Cursor* cursor) {
  if (!ReadAreaPart(cursor)) return;
  // The record stores the hot spot negated: (3, 4) is stored as (-3, -4).
  Point stored;
  if (!Get(stored.x) || !Get(stored.y)) return;
  // The negation is done in int and cast back to the 16-bit type of the point.
  cursor->SetHotSpot(Point{static_cast<Int16>(-stored.x), static_cast<Int16>(-stored.y)});
}

// ---------------------------------------------------------------------------
// Elements and keyframes

bool BinaryLoadVisitor::ReadElementPart(Element* element) {
  if (!ReadActionCallerPart(element)) return false;
  element->AttachActions(element);
  bool hidden = false;
  bool clone = false;
  Int32 maskMode = 0;
  if (!GetBool(hidden) || !GetBool(clone) || !Get(maskMode)) return false;
  // The file stores the opposite, whether the element is hidden.
  element->SetVisible(!hidden);
  element->SetCloneOnDuplication(clone);
  // Tested before the cast, so that only values of the enumeration reach the element.
  if (maskMode < 0 || maskMode >= NB_MASKMODE) return Fail("mask mode outside 0 to 3");
  VELUM_CHECK_AS(Util::SupportsMaskMode(*element, MaskMode(maskMode)),
                 "Util::SupportsMaskMode(*element, MaskMode(maskMode))");
  element->SetMaskMode(MaskMode(maskMode));
  Int32 keyframes = 0;
  if (!Get(keyframes)) return false;
  VELUM_CHECK_AS(keyframes > 0, "nbKeyframes > 0");
  // At least one keyframe is needed: the first one supplies the widget's starting state below.
  if (keyframes <= 0 || static_cast<UInt32>(keyframes) > Element::kMaxKeyframes)
    return Fail("keyframe count outside 1 to 2047");
  if (static_cast<std::uint64_t>(keyframes) * kMinKeyframeBytes > Remaining())
    return Fail("more keyframes than the file holds");
  Widget* widget = element->GetWidget();
  if (widget == nullptr) return Fail("element without a widget");
  element->ReserveKeyframes(keyframes);
  for (Int32 i = 0; i < keyframes; ++i) {
    // The keyframe is made for the widget's class, so that its state has the fields the file
    // stores for that widget.
    Holder<Keyframe> keyframe(Factory::S().CreateKeyframeForWidget(widget->GetType()));
    if (keyframe == nullptr) return Fail("no keyframe for the widget");
    {
      RecordScope scope(*this, "Keyframe");
      keyframe->Accept(*this);
      if (!Ok()) return false;
    }
    // The element owns the keyframe only if it answers true; otherwise the holder still deletes
    // it.
    if (!element->AddKeyframe(keyframe.get())) return Fail("the element refused the keyframe");
    keyframe.release();
  }
  State* current = widget->GetState();
  VELUM_CHECK_AS(current != 0, "m_state != 0");
  // The widget starts with the look of its first keyframe, before a time is set.
  if (current != nullptr && element->GetNbKeyframe() > 0) current->CopyFrom(*element->GetKeyframe(0)->GetState());
  // The widget's own record follows the keyframes in the file, so this call has to stay last.
  return ReadWidget(widget);
}

bool BinaryLoadVisitor::ReadFocusablePart(Focusable* focusable) {
  if (!ReadElementPart(focusable)) return false;
  UInt32 count = 0;
  if (!GetCount(count, kMinNeighborBytes, "more neighbours than the file holds")) return false;
  for (UInt32 i = 0; i < count; ++i) {
    UInt8 controller = 0;
    UInt8 direction = 0;
    UInt32 elementId = 0;
    if (!Get(controller) || !Get(direction) || !Get(elementId)) return false;
    if (direction > Focusable::RIGHT) return Fail("neighbour direction outside 0 to 3");
    if (controller >= 8 && controller != 255) return Fail("controller outside 0 to 7 and 255");
    // The neighbour is kept as an id. ResolveAllNeighbors turns ids into elements once the area is
    // complete.
    focusable->SetDefaultNeighbor(controller, direction, Id(elementId));
  }
  bool enabled = false;
  if (!GetBool(enabled)) return false;
  focusable->SetEnabledState(enabled);
  return true;
}

void BinaryLoadVisitor::Visit(Element* element) { ReadElementPart(element); }
void BinaryLoadVisitor::Visit(Focusable* focusable) { ReadFocusablePart(focusable); }
// These kinds add no fields of their own to the focusable record.
void BinaryLoadVisitor::Visit(PageFocusable* focusable) { ReadFocusablePart(focusable); }
void BinaryLoadVisitor::Visit(Checkable* checkable) { ReadFocusablePart(checkable); }
void BinaryLoadVisitor::Visit(Radioable* radioable) { ReadFocusablePart(radioable); }

void BinaryLoadVisitor::Visit(Keyframe* keyframe) {
  if (!ReadActionCallerPart(keyframe)) return;
  keyframe->AttachActions(keyframe);
  Int32 frameIndex = 0;
  Int32 interpolation = 0;
  if (!Get(frameIndex)) return;
  // Tested before the value is passed on, so that a frame index always fits 16 bits.
  if (frameIndex < 0 || frameIndex > 0xFFFF) {
    Fail("frame index outside 0 to 65535");
    return;
  }
  keyframe->SetFrameIdx(frameIndex);
  if (!Get(interpolation)) return;
  if (interpolation < 0 || interpolation > kMaxInterpolationType) {
    Fail("interpolation type outside 0 to 6");
    return;
  }
  keyframe->SetInterpolationType(interpolation);
  if (keyframe->GetState() == nullptr) {
    Fail("keyframe without a state");
    return;
  }
  // Which fields follow depends on the state's class, so the state's Accept picks the reader.
  ReadState(keyframe->GetState());
}

// ---------------------------------------------------------------------------
// States

bool BinaryLoadVisitor::ReadState(State* state) {
  RecordScope scope(*this, state->GetType()->GetName());
  // The state's class chooses the overload, so a keyframe need not know what kind of state it
  // holds.
  state->Accept(*this);
  return Ok();
}

// Each state part reads its base part first. A text state is therefore stored as mask and colour,
// rotation and origin, rectangle, text offsets and then its own fields.
bool BinaryLoadVisitor::ReadStatePart(State* state) {
  UInt32 mask = 0;
  UInt32 color = 0;
  if (!Get(mask) || !Get(color)) return false;
  state->m_properties.m_interpolationMask = mask;
  state->m_properties.m_color = ScreenColor::FromWord(color);
  return true;
}

bool BinaryLoadVisitor::ReadRotationPart(RotationState* state) {
  if (!ReadStatePart(state)) return false;
  // Each level keeps its own m_properties, which hides the one below it; the qualified name picks
  // the rotation's.
  RotationState::Properties& p = state->RotationState::m_properties;
  return Get(p.m_rotation) && Get(p.m_origin.x) && Get(p.m_origin.y);
}

bool BinaryLoadVisitor::ReadPosPart(PosState* state) {
  if (!ReadRotationPart(state)) return false;
  PosState::Properties& p = state->PosState::m_properties;
  return Get(p.m_position.x) && Get(p.m_position.y);
}

bool BinaryLoadVisitor::ReadRectPart(RectState* state) {
  if (!ReadRotationPart(state)) return false;
  Rect& r = state->RectState::m_properties.m_rect;
  return Get(r.left) && Get(r.right) && Get(r.top) && Get(r.bottom);
}

bool BinaryLoadVisitor::ReadTextBaseStatePart(TextBaseState* state) {
  if (!ReadRectPart(state)) return false;
  TextBaseState::Properties& p = state->TextBaseState::m_properties;
  return Get(p.m_relativeOffsetY) && Get(p.m_absoluteOffsetY);
}

namespace {

// Four stored colours into corner colours.
template <class Reader>
bool ReadColors(Reader&& get, ScreenColor* colors, UInt32 count) {
  // The read comes in as a callable, so this function needs no access to the visitor; it stops at
  // the first failed read.
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 word = 0;
    if (!get(word)) return false;
    colors[i] = ScreenColor::FromWord(word);
  }
  return true;
}

}  // namespace

void BinaryLoadVisitor::Visit(State* state) { ReadStatePart(state); }
void BinaryLoadVisitor::Visit(RotationState* state) { ReadRotationPart(state); }
void BinaryLoadVisitor::Visit(PosState* state) { ReadPosPart(state); }
void BinaryLoadVisitor::Visit(RectState* state) {
  // A text state can arrive through this overload. Its two offsets must be read then, or all later
  // fields would be taken from the wrong place.
  if (TextBaseState* text = state->As<TextBaseState>())
    ReadTextBaseStatePart(text);
  else
    ReadRectPart(state);
}
void BinaryLoadVisitor::Visit(TextBaseState* state) { ReadTextBaseStatePart(state); }

void BinaryLoadVisitor::Visit(ScaleState* state) {
  if (!ReadPosPart(state)) return;
  ScaleState::Properties& p = state->ScaleState::m_properties;
  // The second read is skipped after a failed first one; the outcome reaches the caller through
  // Ok().
  Get(p.m_scaleX) && Get(p.m_scaleY);
}

void BinaryLoadVisitor::Visit(TextState* state) {
  if (!ReadTextBaseStatePart(state)) return;
  TextState::Properties& p = state->TextState::m_properties;
  UInt32 shadow = 0;
  UInt16 fontSize = 0;
  if (!Get(shadow) || !Get(fontSize) || !Get(p.m_shadowX) || !Get(p.m_shadowY) || !Get(p.m_leading) ||
      !Get(p.m_tracking))
    return;
  p.m_shadowColor = ScreenColor::FromWord(shadow);
  // Stored as a whole 16-bit number but kept as a float.
  p.m_fontSize = static_cast<Float32>(fontSize);
}

void BinaryLoadVisitor::Visit(ImageState* state) {
  if (!ReadRectPart(state)) return;
  ImageState::Properties& p = state->ImageState::m_properties;
  UInt32 shadow = 0;
  if (!Get(shadow) || !Get(p.m_shadowX) || !Get(p.m_shadowY)) return;
  p.m_shadowColor = ScreenColor::FromWord(shadow);
  // The region is stored as its third, fourth, first and second components.
  if (!Get(p.m_region.right) || !Get(p.m_region.bottom) || !Get(p.m_region.left) || !Get(p.m_region.top)) return;
  UInt8 flipX = 0, flipY = 0, actual = 0;
  if (!Get(flipX) || !Get(flipY) || !Get(actual)) return;
  // A stored 2 counts as false here, where GetBool would make it true.
  p.m_flipX = flipX == kExactlyOne;
  p.m_flipY = flipY == kExactlyOne;
  p.m_actualSize = actual == kExactlyOne;
  ReadColors([this](UInt32& w) { return Get(w); }, p.m_colors, 4);
}

void BinaryLoadVisitor::Visit(RectShapeState* state) {
  if (!ReadRectPart(state)) return;
  RectShapeState::Properties& p = state->RectShapeState::m_properties;
  UInt32 outline = 0;
  if (!Get(p.m_outlineWeight) || !Get(outline)) return;
  p.m_outlineColor = ScreenColor::FromWord(outline);
  // The four colours stand between the outline and the shadow here; an image state stores them
  // last.
  if (!ReadColors([this](UInt32& w) { return Get(w); }, p.m_colors, 4)) return;
  UInt32 shadow = 0;
  if (!Get(shadow) || !Get(p.m_shadowX) || !Get(p.m_shadowY)) return;
  p.m_shadowColor = ScreenColor::FromWord(shadow);
}

// ---------------------------------------------------------------------------
// Widgets

bool BinaryLoadVisitor::ReadWidget(Widget* widget) {
  RecordScope scope(*this, widget->GetType()->GetName());
  widget->Accept(*this);
  return Ok();
}

void BinaryLoadVisitor::Visit(Widget*) {}
void BinaryLoadVisitor::Visit(Placeholder*) {}

bool BinaryLoadVisitor::ReadTextBasePart(TextBase* text) {
  UInt8 fromTable = 0;
  if (!Get(fromTable)) return false;
  // Each value other than 1 means that an inline text follows, not a pair of ids.
  if (fromTable == kExactlyOne) {
    ExternalStringId ids;
    if (!GetExternalStringId(ids)) return false;
    // Looked up by the link solver once the package's string table is registered.
    text->SetStringResourceIds(ids, false);
  } else {
    WString string;
    if (!GetString16(string)) return false;
    text->SetString(string);
    // A layout kept from the former text would not fit the new one.
    text->ResetLayoutCache();
  }
  Int32 alignX = 0;
  Int32 alignY = 0;
  if (!Get(alignX) || !Get(alignY)) return false;
  text->SetAlignmentX(alignX);
  text->SetAlignmentY(alignY);
  static constexpr UInt8 kFlags[4] = {TEXT_WRAP, TEXT_CLIP, TEXT_ELLIPSIS, TEXT_FIT_BBOX};
  for (UInt8 flag : kFlags) {
    UInt8 on = 0;
    if (!Get(on)) return false;
    // Only switches flags on; a stored off leaves the flag as the new text has it.
    if (on == kExactlyOne) text->SetFlag(flag, true);
  }
  bool extra = false;
  if (!GetBool(extra)) return false;
  // The four bytes have no use here, but must be read so that the next field starts in the right
  // place.
  if (extra) {
    UInt32 ignored = 0;
    if (!Get(ignored)) return false;
  }
  return true;
}

void BinaryLoadVisitor::Visit(TextBase* text) { ReadTextBasePart(text); }

void BinaryLoadVisitor::Visit(Text* text) {
  if (!ReadTextBasePart(text)) return;
  FontFamily* family = ReadFontFamilyReference();
  if (!Ok()) return;
  // A family that is absent or not found leaves the text with the one it has. An image, in
  // contrast, is given its null material.
  if (family != nullptr) text->SetFontFamily(family);
  static constexpr UInt8 kStyles[3] = {Text::kBold, Text::kUnderline, Text::kItalic};
  for (UInt8 style : kStyles) {
    UInt8 on = 0;
    if (!Get(on)) return;
    if (on == kExactlyOne) text->SetStyle(style, true);
  }
  Int32 blending = 0;
  bool alphaFirst = false;
  if (!Get(blending) || !GetBool(alphaFirst)) return;
  // The narrowing is signed: a stored 255 becomes -1 before it is turned into the mode.
  text->SetBlendingMode(static_cast<BlendingMode>(static_cast<Int8>(blending)));
  text->SetAlphaBlendFirst(alphaFirst);
}

void BinaryLoadVisitor::Visit(Image* image) {
  Material* material = ReadMaterialReference();
  if (!Ok()) return;
  image->SetMaterial(material);
  Int32 blending = 0;
  bool alphaFirst = false;
  Int32 addressU = 0;
  Int32 addressV = 0;
  if (!Get(blending) || !GetBool(alphaFirst) || !Get(addressU) || !Get(addressV)) return;
  // Narrowed as unsigned, unlike the modes of texts and rectangles: a stored 255 stays 255 here.
  image->SetBlendingMode(static_cast<BlendingMode>(static_cast<UInt8>(blending)));
  image->SetAlphaBlendFirst(alphaFirst);
  // Only the low four bits are used: a stored 17 gives 1.
  image->SetAddressingModeU(static_cast<AddressingMode>(addressU & 0xF));
  image->SetAddressingModeV(static_cast<AddressingMode>(addressV & 0xF));
}

void BinaryLoadVisitor::Visit(RectShape* shape) {
  bool outline = false;
  bool filled = false;
  Int32 blending = 0;
  if (!GetBool(outline) || !GetBool(filled) || !Get(blending)) return;
  shape->SetOutlined(outline);
  shape->SetFilled(filled);
  shape->SetBlendingMode(static_cast<BlendingMode>(static_cast<Int8>(blending)));
}

// Works with a null section too: the fields are read all the same and dropped, so the next section
// is found in its place.
bool BinaryLoadVisitor::ReadWindowSection(WindowSection* section, bool stretchable) {
  Material* material = ReadMaterialReference();
  if (!Ok()) return false;
  if (section != nullptr) section->SetMaterial(material);
  Int32 blending = 0;
  if (!Get(blending)) return false;
  if (section != nullptr) section->SetBlendingMode(static_cast<Int8>(blending));
  static constexpr UInt8 kFlags[4] = {WindowSection::kAlphaFirst, WindowSection::kFlipX, WindowSection::kFlipY,
                                      WindowSection::kRotate};
  for (UInt8 flag : kFlags) {
    bool on = false;
    if (!GetBool(on)) return false;
    if (section != nullptr) section->SetFlag(flag, on);
  }
  // The mode is present in the file only for these sections, so the flag must match the layout
  // that was stored.
  if (stretchable) {
    Int32 mode = 0;
    if (!Get(mode)) return false;
    if (StretchableWindowSection* s = section != nullptr ? section->As<StretchableWindowSection>() : nullptr)
      s->SetStretchMode(mode);
  }
  return true;
}

void BinaryLoadVisitor::Visit(Window* window) {
  bool singleCorner = false;
  bool singleEdge = false;
  if (!GetBool(singleCorner) || !GetBool(singleEdge)) return;
  window->SetSingleCorner(singleCorner);
  window->SetSingleEdge(singleEdge);
  for (UInt32 i = 0; i < 9; ++i) {
    // Sections 0 and 5 to 8 carry a stretch mode, 1 to 4 do not. This goes by the position in the
    // file, not by the object found there. All nine are stored, whatever the two flags say.
    const bool stretchable = i == 0 || i >= 5;
    RecordScope scope(*this, stretchable ? "StretchableWindowSection" : "WindowSection");
    if (!ReadWindowSection(window->GetSection(i), stretchable)) return;
  }
}

void BinaryLoadVisitor::Visit(Slider* slider) {
  Int32 minimum = 0, maximum = 0, margin = 0, orientation = 0, order = 0;
  // All five are read before the first is set, so a fault in between leaves the slider's range
  // untouched.
  if (!Get(minimum) || !Get(maximum) || !Get(margin) || !Get(orientation) || !Get(order)) return;
  slider->SetRange(minimum, maximum);
  slider->SetMargin(margin);
  slider->SetOrientation(orientation);
  slider->SetOrder(order);
  UInt8 snapping = 0;
  if (!Get(snapping)) return;
  slider->SetSnapping(snapping == kExactlyOne);
  for (UInt32 i = 0; i < 4; ++i) {
    bool present = false;
    if (!GetBool(present)) return;
    // Each of the four links has its own presence byte, and an absent one stores nothing more.
    if (present && !ReadAreaLinkRecord(slider->GetLink(i))) return;
  }
}

bool BinaryLoadVisitor::ReadAreaInstancePart(AreaInstance* instance) {
  UInt8 fromTable = 0;
  if (!Get(fromTable)) return false;
  if (fromTable == kExactlyOne) {
    ExternalStringId ids;
    // SetDefaultLabel is not used for these ids, as it looks the string up at once and asserts
    // when it is missing.
    if (!GetExternalStringId(ids)) return false;
    // Looked up by the link solver once the package's string table is registered.
    instance->m_stringId = ids;
  } else {
    WString label;
    if (!GetString16(label)) return false;
    instance->SetOwnLabel(label);
  }
  Material* material = ReadMaterialReference();
  if (!Ok()) return false;
  instance->SetDefaultMaterial(material);
  bool hasLink = false;
  if (!GetBool(hasLink)) return false;
  // An instance stored without a link keeps the unset one it was made with.
  if (hasLink && !ReadAreaLinkRecord(instance->GetLink())) return false;
  UInt32 frame = 0;
  if (!Get(frame)) return false;
  // Set as a frame and not as a time: SetInstanceTime needs the area's frame duration, and the
  // link has no area before it is solved.
  instance->SetInstanceFrame(frame);
  return true;
}

void BinaryLoadVisitor::Visit(AreaInstance* instance) { ReadAreaInstancePart(instance); }
void BinaryLoadVisitor::Visit(AutonomousAreaInstance* instance) { ReadAreaInstancePart(instance); }
void BinaryLoadVisitor::Visit(ButtonInstance* instance) { ReadAreaInstancePart(instance); }
void BinaryLoadVisitor::Visit(CheckBoxInstance* instance) { ReadAreaInstancePart(instance); }
void BinaryLoadVisitor::Visit(RadioButtonInstance* instance) { ReadAreaInstancePart(instance); }

void BinaryLoadVisitor::Visit(PageInstance* instance) {
  // The bindings follow the plain instance record, so a fault there ends this one too.
  if (!ReadAreaInstancePart(instance)) return;
  UInt32 count = 0;
  if (!GetCount(count, kMinPageInstanceBindingBytes, "more focus bindings than the file holds")) return;
  for (UInt32 i = 0; i < count; ++i) {
    UInt8 controller = 0;
    UInt8 slot = 0;
    UInt32 elementId = 0;
    if (!Get(controller) || !Get(slot) || !Get(elementId)) return;
    // Slot 4, Focusable::NONE, is allowed here besides the four directions; a focusable's
    // neighbour list refuses it.
    if (slot > Focusable::NONE) {
      Fail("focus binding slot outside 0 to 4");
      return;
    }
    if (controller >= 8 && controller != 255) {
      Fail("controller outside 0 to 7 and 255");
      return;
    }
    instance->SetPackageDefaultFocus(controller, slot, Id(elementId));
  }
}

// ---------------------------------------------------------------------------
// Links

bool BinaryLoadVisitor::ReadAreaLinkRecord(AreaLink* link) {
  if (!VELUM_CHECK(link != 0)) return Fail("no area link");
  RecordScope scope(*this, "AreaLink");
  ObjectTypeInfo* strategy = nullptr;
  if (!GetClass(&TimingStrategy::Type, strategy)) return false;
  VELUM_ASSERT(TimingStrategyManager::IsAvailable());
  // A class the manager does not know leaves the link with its present strategy.
  link->SetTimingStrategy(strategy);
  UInt32 areaId = 0;
  bool hasSecond = false;
  UInt32 secondId = 0;
  if (!Get(areaId) || !GetBool(hasSecond)) return false;
  // The second id is in the file only if its flag is set.
  if (hasSecond && !Get(secondId)) return false;
  bool duplicate = false;
  if (!GetBool(duplicate)) return false;
  // The area by its id; the package by the second id, or the package read.
  if (AreaLink::LinkTags* tags = link->GetLinkTags()) {
    // Only ids are noted: the area may stand later in the file or belong to another package, so it
    // is looked up when the whole body is read.
    tags->m_areaId = Id(areaId);
    tags->m_packageId = hasSecond ? Id(secondId) : (m_package != nullptr ? m_package->GetId() : Id());
  }
  if (duplicate) {
    // Adds the flag to those already set. The manager collects the link, so that RunLinkPasses can
    // have the area copied once the links are solved.
    link->SetFlags(static_cast<UInt8>(link->GetFlags() | AreaLink::kDuplicate));
    if (DuplicateAreaManager* duplicates = DuplicateAreaManager::GetSingleton()) duplicates->AddAreaToDuplicate(link);
  }
  return true;
}

bool BinaryLoadVisitor::ReadFullLinkRecord(FullLink* link) {
  RecordScope scope(*this, "FullLink");
  UInt16 count = 0;
  if (!Get(count)) return false;
  // An empty link ends here: no class index follows a count of 0.
  if (count == 0) return true;
  ObjectTypeInfo* target = nullptr;
  if (!GetClass(&EngineObject::Type, target)) return false;
  link->SetLastObjectType(target);
  // Checked by hand because the count has 16 bits and the class index stands before the ids. Three
  // ids need 12 more bytes.
  if (static_cast<UInt32>(count) * 4 > Remaining()) return Fail("more link ids than the file holds");
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 id = 0;
    if (!Get(id)) return false;
    link->AddItem(Id(id));
  }
  return true;
}

void BinaryLoadVisitor::Visit(AreaLink* link) { ReadAreaLinkRecord(link); }
void BinaryLoadVisitor::Visit(FullLink* link) { ReadFullLinkRecord(link); }

// ---------------------------------------------------------------------------
// Materials, fonts and texts

void BinaryLoadVisitor::Visit(Material* material) {
  if (!ReadNamedPart(material)) return;
  String textureName;
  if (!GetString8(textureName)) return;
  // A material stored without a texture name gets no texture. Otherwise the texture is loaded at
  // once, relative to the root file.
  if (!textureName.empty() && m_rootFileName != nullptr)
    material->SetTexture(Material::LoadTexture(*m_rootFileName, textureName.c_str(), 1));
  Region region;
  // The order is left, top, right, bottom, unlike the rectangles of areas and states.
  if (!Get(region.left) || !Get(region.top) || !Get(region.right) || !Get(region.bottom)) return;
  material->SetRegion(region);
}

// The library's fonts keep nothing in the package: their data come from
// their font files.
void BinaryLoadVisitor::Visit(Font*) {}
void BinaryLoadVisitor::Visit(PixmapFont*) {}

void BinaryLoadVisitor::Visit(FontFamily* family) {
  if (!ReadNamedPart(family)) return;
  Font* font = ReadFontReference();
  // A font that was not found has been counted already; the family then stays without it.
  if (font != nullptr) family->SetFont(font);
}

void BinaryLoadVisitor::Visit(StringResource* resource) {
  if (!ReadNamedPart(resource)) return;
  WString string;
  if (!GetString16(string)) return;
  resource->SetString(string);
}

void BinaryLoadVisitor::Visit(StringTable* table) {
  if (!ReadNamedPart(table)) return;
  Int32 count = 0;
  if (!GetCountSigned(count, kMinStringBytes, "more strings than the file holds")) return;
  for (Int32 i = 0; i < count; ++i) {
    Holder<StringResource> resource(Factory::S().CreateStringResource());
    if (!VELUM_CHECK_AS(resource != nullptr, "stringResource != 0")) {
      Fail("no memory for a string");
      return;
    }
    RecordScope scope(*this, "StringResource");
    // Read before the table gets it, so after a fault the holder deletes the unfinished string.
    resource->Accept(*this);
    if (!Ok()) return;
    VELUM_CHECK_AS(resource->GetId().IsValid(), "stringResource->GetId().IsValid()");
    table->AddString(resource.release());
  }
}

void BinaryLoadVisitor::Visit(GenericObject* object) {
  if (!ReadNamedPart(object)) return;
  // The link is part of the object, so its record is read straight into it.
  ReadFullLinkRecord(&object->GetLink());
}

void BinaryLoadVisitor::Visit(GenericObjectTable* table) {
  UInt32 id = 0;
  if (!Get(id)) return;
  table->SetId(Id(id));
  Int32 count = 0;
  if (!GetCountSigned(count, kMinGenericObjectBytes, "more generic objects than the file holds")) return;
  for (Int32 i = 0; i < count; ++i) {
    Holder<GenericObject> object(Factory::S().CreateGenericObject());
    if (!VELUM_CHECK_AS(object != nullptr, "genericObject != 0")) {
      Fail("no memory for a generic object");
      return;
    }
    RecordScope scope(*this, "GenericObject");
    // The table takes the object only after a whole read; until then it belongs to the holder.
    object->Accept(*this);
    if (!Ok()) return;
    VELUM_CHECK_AS(object->GetId().IsValid(), "genericObject->GetId().IsValid()");
    table->AddGenericObject(object.release());
  }
}

// ---------------------------------------------------------------------------
// The body

bool BinaryLoadVisitor::ReadFonts(Package* package) {
  FontServer* server = FontServer::GetSingleton();
  if (!VELUM_CHECK_AS(server != nullptr, "ms_singleton != 0")) return Fail("no font server");
  // Given to the server before the first font is asked for by its file name below.
  if (m_rootFileName != nullptr) server->SetRootFileName(m_rootFileName->GetFullName());
  {
    RecordScope scope(*this, "font substitutes");
    UInt32 count = 0;
    if (!GetCount(count, kMinSubstituteBytes, "more font substitutes than the file holds")) return false;
    for (UInt32 i = 0; i < count; ++i) {
      ObjectTypeInfo* type = nullptr;
      String name;
      if (!GetClass(&Font::Type, type) || !GetString8(name)) return false;
      Holder<Font> font(server->CreateFont(type));
      // A class the server cannot make is passed over. Fonts store nothing of their own, so the
      // next name is still read from the right place.
      if (font != nullptr) {
        font->SetId(Id(name.c_str()));
        font->Accept(*this);
        if (!Ok()) return false;
      }
      String substituted;
      if (!GetString8(substituted)) return false;
      // The package takes the substitute under the name of the font it replaces; the loop over
      // external fonts looks for that name.
      if (font != nullptr) package->AddFontSubstitute(substituted.c_str(), font.release());
    }
  }
  {
    RecordScope scope(*this, "external fonts");
    UInt32 count = 0;
    if (!GetCount(count, kMinExternalFontBytes, "more external fonts than the file holds")) return false;
    for (UInt32 i = 0; i < count; ++i) {
      ObjectTypeInfo* type = nullptr;
      String name;
      String file;
      if (!GetClass(&Font::Type, type) || !GetString8(name) || !GetString8(file)) return false;
      bool substituted = false;
      for (UInt32 s = 0; s < package->GetFontSubstituteCount(); ++s)
        if (package->GetFontSubstitute(s)->m_name == name) substituted = true;
      // A font with a substitute is not asked for at all, which is why the substitutes have to be
      // read first.
      if (substituted) continue;
      Font* font = server->GetFont(name.c_str(), file.c_str(), type, package);
      // A missing font file is no fault. A family of this package that names the font is counted
      // as unresolved later.
      if (font == nullptr) continue;
      font->Accept(*this);
      package->AddFont(font);
      if (!Ok()) return false;
    }
  }
  RecordScope scope(*this, "FontFamily");
  UInt32 count = 0;
  // Families come after the fonts, because each looks its font up by name, often in this same
  // package.
  if (!GetCount(count, kMinFontFamilyBytes, "more font families than the file holds")) return false;
  for (UInt32 i = 0; i < count; ++i) {
    Holder<FontFamily> family(server->CreateFontFamily());
    if (!VELUM_CHECK_AS(family != nullptr, "fontFamily != 0")) return Fail("no memory for a font family");
    family->Accept(*this);
    if (!Ok()) return false;
    package->AddFontFamily(family.release());
  }
  return true;
}

bool BinaryLoadVisitor::ReadAreas(Package* package) {
  UInt32 count = 0;
  {
    RecordScope scope(*this, "area list");
    if (!GetCount(count, kMinAreaBytes, "more areas than the file holds")) return false;
  }
  for (UInt32 i = 0; i < count; ++i) {
    RecordScope scope(*this, "Area");
    ObjectTypeInfo* type = nullptr;
    if (!GetClass(&Area::Type, type)) return false;
    Holder<Area> area(Factory::S().CreateArea(type));
    if (area == nullptr) return Fail("no area of that class");
    // A second scope, so that a fault is reported under the class name as soon as the class is
    // known; before that the plain name stands.
    RecordScope named(*this, type->GetName());
    area->Accept(*this);
    if (!Ok()) return false;
    VELUM_CHECK_AS(area->GetId().IsValid(), "area->GetId().IsValid()");
    package->AddArea(area.release());
  }
  package->UpdateSmallestFrameDuration();
  return true;
}

void BinaryLoadVisitor::Visit(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  VELUM_ASSERT(GetPackage() == package);
  // Load must have succeeded first, and only the package given to the constructor is accepted. The
  // error is set directly, without a text, as no record is being read.
  if (package != m_package || m_serializer == nullptr) {
    m_loadError = kInvalidData;
    return;
  }
  ReadBody(package);
  // A body that failed leaves its marked links behind: they go with the package.
  if (!Ok())
    if (DuplicateAreaManager* duplicates = DuplicateAreaManager::GetSingleton()) duplicates->ForgetAreasToDuplicate();
  DisablePools();
}

// The order is that of the file, and it also serves the lookups: images find materials, and texts
// find font families, that this package has already taken over. An early return leaves a fault in
// m_loadError for the caller.
void BinaryLoadVisitor::ReadBody(Package* package) {
  m_unresolvedCount = 0;
  m_invalidLinkCount = 0;
  Int32 counts[kCountTableSize] = {};
  {
    RecordScope scope(*this, "object counts");
    for (Int32& count : counts) {
      if (!Get(count)) return;
      if (count < 0) {
        Fail("a negative object count");
        return;
      }
      // The counts set the size of pool chunks, so they are limited before memory is reserved: a
      // file of 1000 bytes cannot ask for 2000 objects.
      if (static_cast<UInt32>(count) > m_fileSize) {
        Fail("an object count larger than the file could hold");
        return;
      }
    }
  }
  ReserveCounts(counts, true);
  {
    RecordScope scope(*this, "Package");
    if (!ReadUserDataPart(package)) return;
    Point size;
    Point origin;
    if (!Get(size.x) || !Get(size.y) || !Get(origin.x) || !Get(origin.y)) return;
    package->SetSize(size);
    package->SetOrigin(origin);
  }
  {
    RecordScope scope(*this, "Material");
    UInt32 materials = 0;
    UInt32 textures = 0;
    if (!GetCount(materials, kMinMaterialBytes, "more materials than the file holds")) return;
    if (!Get(textures)) return;
    // No texture records follow; the number only sizes the pool, so the file size is its only
    // limit.
    if (textures > m_fileSize) {
      Fail("a texture count larger than the file could hold");
      return;
    }
    ReserveMaterialPool(materials);
    ReserveTexturePool(textures);
    for (UInt32 i = 0; i < materials; ++i) {
      Holder<Material> material(Factory::S().CreateMaterial());
      if (material == nullptr) {
        Fail("no memory for a material");
        return;
      }
      material->Accept(*this);
      if (!Ok()) return;
      VELUM_CHECK_AS(material->GetId().IsValid(), "newMaterial->GetId().IsValid()");
      package->AddMaterial(material.release());
    }
    // Switched off as soon as the materials are read. After an earlier return DisablePools does
    // it.
    EnableMaterialPool(false);
    EnableTexturePool(false);
  }
  if (!ReadFonts(package)) return;
  ReserveCounts(counts, false);
  if (!ReadAreas(package)) return;
  // Held outside the block because the package gets the table only at the end; a fault in a later
  // record deletes it.
  Holder<StringTable> table;
  {
    RecordScope scope(*this, "StringTable");
    UInt8 hasTable = 0;
    if (!Get(hasTable)) return;
    if (hasTable == kExactlyOne) {
      table.reset(Factory::S().CreateStringTable());
      if (!VELUM_CHECK_AS(table != nullptr, "stringTable != 0")) {
        Fail("no memory for the string table");
        return;
      }
      // The table is not yet the package's own, but it already knows its parent while its strings
      // are read.
      table->SetParent(package);
      table->Accept(*this);
      if (!Ok()) return;
      VELUM_CHECK_AS(table->GetId().IsValid(), "stringTable->GetId().IsValid()");
    }
  }
  {
    RecordScope scope(*this, "GenericObjectTable");
    UInt8 hasTable = 0;
    if (!Get(hasTable)) return;
    if (hasTable == kExactlyOne) {
      Holder<GenericObjectTable> objects(Factory::S().CreateGenericObjectTable());
      if (objects == nullptr) {
        Fail("no memory for the generic object table");
        return;
      }
      objects->Accept(*this);
      if (!Ok()) return;
      VELUM_CHECK_AS(objects->GetId().IsValid(), "genericObjectTable->GetId().IsValid()");
      package->SetGenericObjectTable(objects.release());
    }
  }
  {
    RecordScope scope(*this, "default material");
    String name;
    if (!GetString8(name)) return;
    // The name is turned into an id and looked up in this package only. A name that is not found
    // sets null and is not counted as unresolved.
    if (!name.empty()) package->SetDefaultMaterial(package->FindMaterial(Id(name.c_str())));
  }
  // The string table goes to the string server only with a whole body, so a
  // package that fails leaves no table registered; the texts that name its
  // strings are resolved then.
  if (table != nullptr) {
    package->SetStringTable(table.release());
    if (StringServer* server = StringServer::GetSingleton()) server->AddTable(package->GetStringTable());
  }
  // Runs last, because the link solver needs the string table registered and all areas in the
  // package.
  RunLinkPasses(package);
}

// The order matters: links are solved first, the invalid ones counted, then the copies are counted
// and their pools reserved before the areas are duplicated. The last pass handles links that could
// not be solved before the copies existed.
void BinaryLoadVisitor::RunLinkPasses(Package* package) {
  // Every area read is its own source: a copy's source area id names it.
  // Pages bound their focusables' neighbours as they were read; the other
  // areas do it now, so that copies of them can take the neighbours over.
  for (UInt32 i = 0; i < package->GetAreaCount(); ++i) {
    Area* area = package->GetArea(i);
    if (area == nullptr) continue;
    // Done before duplication, so that each area already has a source id when it is copied.
    area->SetSourceAreaId(area->GetId());
    if (area->As<Page>() == nullptr) Util::ResolveAllNeighbors(area);
  }
  LinkSolverVisitor linkSolver(package);
  package->Accept(linkSolver);
  // Added to the references that were already missing while the body was read, so the total covers
  // all passes.
  m_unresolvedCount += linkSolver.GetUnresolvedCount();
  InvalidLinkSolverVisitor invalidLinks;
  package->Accept(invalidLinks);
  m_invalidLinkCount += invalidLinks.GetInvalidCount();

  // What duplication will create, counted by pool; the pools get a second chunk of that size.
  ObjectCountVisitor counter;
  {
    // The three work as a chain: the walk finds the areas, the recursive visitor goes down into
    // them, and the process adds what it meets to the counter. Nothing is copied yet.
    AreaCloningCountProcess countProcess(&counter);
    DuplicateRecursiveVisitor recursive(&countProcess);
    DuplicateAreaVisitor walk(&recursive);
    package->Accept(walk);
  }
  // The counter uses the same positions as the file's count table, so GetCountPool serves both.
  for (UInt32 i = 0; i < ObjectCountVisitor::kSlots; ++i) ReservePool(i, counter.GetCount(i));

  if (DuplicateAreaManager* duplicates = DuplicateAreaManager::GetSingleton())
    m_unresolvedCount += duplicates->DuplicateAreas(package, false);
  PostDuplicationLinkSolverVisitor postDuplication(package);
  package->Accept(postDuplication);
  // Counts what is still missing after duplication, on top of the earlier passes.
  m_unresolvedCount += postDuplication.GetUnresolvedCount();
}

}  // namespace velum
