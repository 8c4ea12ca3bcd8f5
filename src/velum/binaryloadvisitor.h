// The package reader. A UI package file is a header (the magic "VELUM", an
// endian word, the version, a data-asserts flag and the table of class
// keys) and the package's body: the table of object counts that pre-sizes
// the memory pools, then the package's parameters, display size, materials,
// fonts, font families, areas, string table, generic object table and
// default material. `BinaryLoadVisitor` reads the header in `Load` and the
// body when the package accepts it: each visit operation reads the stored
// record of its class into the object it is given.
//
// Reading is checked throughout: a record that names an unused class index
// or a class of the wrong kind, an unknown parameter code, a count or a
// length the rest of the file cannot hold, a value outside its range or a
// file that ends early stops the body at once and sets the load-error word
// (`kInvalidData`) with a text naming the file, the record, its offset and
// the fault. The engine then destroys the package, which owns everything
// read so far.
#pragma once

#include "velum/serializer.h"
#include "velum/vector.h"
#include "velum/visitor.h"

namespace velum {

class Package;
class FileName;
class FileReader;
class Material;
class FontFamily;
class Font;
class ObjectTypeInfo;
class MemoryPoolImpl;
class WindowSection;

// What the loading operations answer (the error word of the engine's loads).
enum LoadResult : Int32 {
  LOAD_SUCCESS = 0,
  LOAD_OUT_OF_MEMORY = 1,
  LOAD_OPEN_FILE_FAILED = 2,
  LOAD_XML_SYNTAX_ERROR = 3,
  LOAD_INVALID_HEADER = 4,
  LOAD_INVALID_VERSION = 5,
  LOAD_INVALID_BINARY_FORMAT = 6,
  LOAD_XML_SUPPORT_DISABLED = 7,
};

class BaseLoadVisitor : public Visitor {
 public:
  BaseLoadVisitor(Package* package, const FileName* rootFileName);
  ~BaseLoadVisitor() override = default;

  Package* GetPackage() const { return m_package; }
  const FileName* GetRootFileName() const { return m_rootFileName; }
  // References that stayed unresolved in the last body.
  UInt32 GetUnresolvedCount() const { return m_unresolvedCount; }
  UInt32 GetInvalidLinkCount() const { return m_invalidLinkCount; }
  // 0, or the load result that ended the last body.
  UInt32 GetLoadError() const { return m_loadError; }

 protected:
  UInt32 m_unresolvedCount = 0;
  UInt32 m_invalidLinkCount = 0;
  Package* m_package;
  const FileName* m_rootFileName;
  UInt32 m_loadError = 0;
};

class BinaryLoadVisitor : public BaseLoadVisitor {
 public:
  static constexpr char kMagic[6] = "VELUM";
  static constexpr UInt32 kVersion = 2010200;
  static constexpr UInt8 kEndianMark = 0xAB;
  static constexpr UInt32 kCountTableSize = 65;
  // A body fault's load-error word.
  static constexpr UInt32 kInvalidData = LOAD_INVALID_BINARY_FORMAT;
  // Keyframe interpolation types are 0 to 6; frame rates 1 to 1000.
  static constexpr Int32 kMaxInterpolationType = 6;
  static constexpr Int32 kMaxFrameRate = 1000;

  BinaryLoadVisitor(Package* package, const FileName* rootFileName);
  ~BinaryLoadVisitor() override;
  VELUM_HEAP_CLASS()

  // Opens the file and reads the header: a LoadResult.
  virtual Int32 Load(const FileName* fileName);
  // Releases the serializer, the archive and the file reader.
  virtual void Close();

  // The library class id of a class index of the file's table (0: unused).
  UInt8 GetTypeMapEntry(UInt32 index) const { return index < 256 ? m_typeMap[index] : 0; }
  // "<file>: <record> at offset <n>: <fault>" after a body fault, else empty.
  const char* GetLoadErrorText() const { return m_errorText.c_str(); }

  // Pre-sizing the pools: one chunk of count objects from the pool of that
  // index of the count table (nothing for 0, or an index without a pool),
  // and the pool's switch. A client may reserve in pools of its own.
  virtual void ReservePool(UInt32 countIndex, UInt32 count);
  virtual void EnablePool(UInt32 countIndex, bool enabled);
  virtual void ReserveMaterialPool(UInt32 count);
  virtual void EnableMaterialPool(bool enabled);
  virtual void ReserveTexturePool(UInt32 count);
  virtual void EnableTexturePool(bool enabled);
  // The pool a count index pre-sizes (null: the count is read and ignored).
  static MemoryPoolImpl* GetCountPool(UInt32 countIndex);

  // The stored references (null for an absent or unresolved one).
  Material* ReadMaterialReference();
  FontFamily* ReadFontFamilyReference();
  Font* ReadFontReference();

  void Visit(Package* package) override;
  void Visit(NamedObject* object) override;
  void Visit(UserData* object) override;
  void Visit(Area* area) override;
  void Visit(Page* page) override;
  void Visit(Button* button) override;
  void Visit(CheckBox* checkBox) override;
  void Visit(Cursor* cursor) override;
  void Visit(Element* element) override;
  void Visit(Focusable* focusable) override;
  void Visit(PageFocusable* focusable) override;
  void Visit(Checkable* checkable) override;
  void Visit(Radioable* radioable) override;
  void Visit(Keyframe* keyframe) override;
  void Visit(State* state) override;
  void Visit(RotationState* state) override;
  void Visit(PosState* state) override;
  void Visit(ScaleState* state) override;
  void Visit(RectState* state) override;
  void Visit(TextBaseState* state) override;
  void Visit(TextState* state) override;
  void Visit(ImageState* state) override;
  void Visit(RectShapeState* state) override;
  void Visit(Widget* widget) override;
  void Visit(TextBase* text) override;
  void Visit(Text* text) override;
  void Visit(Image* image) override;
  void Visit(RectShape* shape) override;
  void Visit(Placeholder* placeholder) override;
  void Visit(Window* window) override;
  void Visit(Slider* slider) override;
  void Visit(AreaInstance* instance) override;
  void Visit(AutonomousAreaInstance* instance) override;
  void Visit(ButtonInstance* instance) override;
  void Visit(CheckBoxInstance* instance) override;
  void Visit(RadioButtonInstance* instance) override;
  void Visit(PageInstance* instance) override;
  void Visit(AreaLink* link) override;
  void Visit(FullLink* link) override;
  void Visit(Material* material) override;
  void Visit(Font* font) override;
  void Visit(PixmapFont* font) override;
  void Visit(FontFamily* family) override;
  void Visit(StringTable* table) override;
  void Visit(StringResource* resource) override;
  void Visit(ExternalStringId) override {}
  void Visit(Action* action) override;
  void Visit(ActionCaller* caller) override;
  void Visit(ActionExecuter* executer) override;
  void Visit(ActionExecuterEvent* executer) override;
  void Visit(ActionExecuterInputable* executer) override;
  void Visit(ActionExecuterFocusable* executer) override;
  void Visit(ActionExecuterPage* executer) override;
  void Visit(ActionExecuterEditbox* executer) override;
  void Visit(ActionExecuterListbox* executer) override;
  void Visit(ActionExecuterPageInstance* executer) override;
  void Visit(ActionExecuterSlider* executer) override;
  void Visit(GenericObjectTable* table) override;
  void Visit(GenericObject* object) override;

 private:
  class RecordScope;
  Int32 ReadHeader();
  void ReadBody(Package* package);
  // After a whole body: link solving, the invalid-link check, the count
  // of what duplication creates, duplication and the post-duplication
  // link solving, with their counts added to the counters.
  void RunLinkPasses(Package* package);

  // Reads that stop at the first fault: false once the body has failed.
  bool Ok() const { return m_loadError == 0; }
  bool Fail(const char* fault);
  template <class T>
  bool Get(T& value);
  bool GetBool(bool& value);
  // The rest of the file, in bytes.
  UInt32 Remaining() const;
  // A count read as stored: refused when negative or when each counted item,
  // needing at least minBytes, could not fit in the rest of the file.
  bool GetCount(UInt32& count, UInt32 minBytes, const char* what);
  bool GetCountSigned(Int32& count, UInt32 minBytes, const char* what);
  // A length-prefixed string of bytes or of 16-bit characters.
  bool GetString8(String& out);
  bool GetString16(WString& out);
  bool GetExternalStringId(ExternalStringId& id);
  // A class index: in use and of the expected kind.
  bool GetClass(const ObjectTypeInfo* expected, ObjectTypeInfo*& type);
  bool ReadNamedPart(NamedObject* object);
  bool ReadUserDataPart(UserData* object);
  bool ReadActionCallerPart(ActionCaller* caller);
  bool ReadExecuterPart(ActionExecuter* executer);
  bool ReadEventPart(ActionExecuterEvent* executer);
  bool ReadAreaPart(Area* area);
  bool ReadElementPart(Element* element);
  bool ReadFocusablePart(Focusable* focusable);
  bool ReadStatePart(State* state);
  bool ReadRotationPart(RotationState* state);
  bool ReadPosPart(PosState* state);
  bool ReadRectPart(RectState* state);
  bool ReadTextBaseStatePart(TextBaseState* state);
  bool ReadTextBasePart(TextBase* text);
  bool ReadAreaInstancePart(AreaInstance* instance);
  bool ReadAreaLinkRecord(AreaLink* link);
  bool ReadFullLinkRecord(FullLink* link);
  bool ReadWindowSection(WindowSection* section, bool stretchable);
  bool ReadState(State* state);
  bool ReadWidget(Widget* widget);
  bool ReadExecuter(ActionExecuter* executer);
  bool ReadFonts(Package* package);
  bool ReadAreas(Package* package);
  // Looks a referenced package up: the package being read for an empty
  // name, else the loaded package of that file (null when none).
  Package* FindReferencedPackage(const String& packageFileName);
  void ReserveCounts(const Int32* counts, bool first);
  void DisablePools();

  FileReader* m_fileReader = nullptr;
  ReadFileArchive* m_archive = nullptr;
  Serializer* m_serializer = nullptr;
  UInt32 m_fileSize = 0;
  UInt32 m_offset = 0;
  const char* m_record = "header";
  UInt32 m_recordOffset = 0;
  String m_errorText;
  String m_fileNameText;
  UInt8 m_typeMap[256] = {};
  UInt8 m_typeCount = 0;
};

}  // namespace velum
