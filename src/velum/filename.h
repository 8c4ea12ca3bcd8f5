// File names and file readers: the client's interfaces for the files the
// library names (packages, textures, fonts). `FileNameStd` is the plain
// implementation the library's factory makes.
#pragma once

#include "velum/basicstring.h"

namespace velum {

class FileName {
 public:
  FileName() = default;
  FileName(const FileName&) = delete;
  FileName& operator=(const FileName&) = delete;
  virtual ~FileName() = default;
  VELUM_HEAP_CLASS()
  // The base's folder joined with a relative name ("../" resolved).
  virtual void SetFromBase(const FileName& base, const char* relativeName) = 0;
  virtual void SetFullName(const char* fullName) = 0;
  virtual const char* GetFullName() const = 0;
  // 1 the text form of a package, 2 its binary form, 3 and 4 textures,
  // 6 fonts, 0 anything else.
  virtual UInt32 GetFileKind() const = 0;
  // The same file: names of one length equal without regard to case, or
  // equal as written with "\" matching "/" (not both at once).
  virtual bool IsEqual(const FileName& other) const = 0;
};

// Paths are kept normalised: every "/" becomes "\" and "\.\" becomes "\".
// A relative name joins the base's folder (the base without its last
// component) with "\" unless it starts with a separator; each leading
// "../" first takes one component off the folder; an empty relative name
// gives an empty path.
class FileNameStd : public FileName {
 public:
  void SetFromBase(const FileName& base, const char* relativeName) override;
  void SetFullName(const char* fullName) override;
  const char* GetFullName() const override { return m_name.c_str(); }
  UInt32 GetFileKind() const override;
  bool IsEqual(const FileName& other) const override;

 private:
  String m_name;
};

class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  virtual ~FileReader() = default;
  VELUM_HEAP_CLASS()
  virtual bool Open(const FileName& name) = 0;
  virtual void Close() = 0;
  // Copies length bytes; false when fewer are there.
  virtual bool Read(void* data, UInt32 length) = 0;
  virtual UInt32 GetFileSize() const = 0;
};

}  // namespace velum
