// Binary reading: a file reader gives the bytes of a named file, an archive
// holds one reader open on one file, and a serializer turns the archive's
// bytes into typed values, either as stored (`BinaryReadSerializer`) or with
// the bytes of every multi-byte value reversed (`BinaryInvertReadSerializer`,
// for files written in the other byte order).
//
// Reading is bounded: a read past the end of the file gives zeros for the
// missing bytes and sets the serializer's overflow flag, which a loader
// checks after each field so that it never works on bytes it did not get.
#pragma once

#include "velum/filename.h"
#include "velum/memory.h"

namespace velum {

// An archive over one file: opened and closed through its file reader. It
// owns neither the reader nor the file name.
class ReadFileArchive {
 public:
  ReadFileArchive(const FileName* fileName, FileReader* fileReader) : m_fileName(fileName), m_fileReader(fileReader) {}
  ReadFileArchive(const ReadFileArchive&) = delete;
  ReadFileArchive& operator=(const ReadFileArchive&) = delete;
  virtual ~ReadFileArchive() = default;
  VELUM_HEAP_CLASS()

  virtual bool IsOpen() const { return m_isOpen; }
  virtual bool Open();
  virtual void Close();
  // Copies length bytes; false when fewer were there (or on a misuse).
  virtual bool Read(void* data, UInt32 length);

 private:
  const FileName* m_fileName;
  FileReader* m_fileReader;
  bool m_isOpen = false;
};

class Serializer {
 public:
  Serializer() = default;
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;
  virtual ~Serializer() = default;
  VELUM_HEAP_CLASS()

  ReadFileArchive* GetArchive() const { return m_archive; }
  void SetArchive(ReadFileArchive* archive) { m_archive = archive; }
  // Set by the first read that could not get all its bytes; stays set.
  bool IsOverflow() const { return m_overflow; }
  void SetOverflow(bool overflow) { m_overflow = overflow; }

  virtual Serializer& Read(Int32& value) = 0;
  virtual Serializer& Read(UInt32& value) = 0;
  virtual Serializer& Read(Int16& value) = 0;
  virtual Serializer& Read(UInt16& value) = 0;
  virtual Serializer& Read(Int8& value) = 0;
  virtual Serializer& Read(UInt8& value) = 0;
  virtual Serializer& Read(Float32& value) = 0;
  virtual Serializer& Read(bool& value) = 0;
  virtual Serializer& ReadBytes(void* buffer, UInt32 length) = 0;
  // count 16-bit characters.
  virtual Serializer& ReadChars(WChar* buffer, UInt32 count) = 0;

 protected:
  // Fills length bytes from the archive: zeros for whatever it cannot give,
  // and the overflow flag set. Length 0 touches nothing.
  void ReadRaw(void* data, UInt32 length);

 private:
  ReadFileArchive* m_archive = nullptr;
  bool m_overflow = false;
};

class BinaryReadSerializer : public Serializer {
 public:
  Serializer& Read(Int32& value) override;
  Serializer& Read(UInt32& value) override;
  Serializer& Read(Int16& value) override;
  Serializer& Read(UInt16& value) override;
  Serializer& Read(Int8& value) override;
  Serializer& Read(UInt8& value) override;
  Serializer& Read(Float32& value) override;
  Serializer& Read(bool& value) override;
  Serializer& ReadBytes(void* buffer, UInt32 length) override;
  Serializer& ReadChars(WChar* buffer, UInt32 count) override;
};

class BinaryInvertReadSerializer : public BinaryReadSerializer {
 public:
  Serializer& Read(Int32& value) override;
  Serializer& Read(UInt32& value) override;
  Serializer& Read(Int16& value) override;
  Serializer& Read(UInt16& value) override;
  Serializer& Read(Float32& value) override;
  Serializer& ReadChars(WChar* buffer, UInt32 count) override;
};

// The library's file reader: wraps the client's reader (owned) and, on the
// first read smaller than the whole file, loads the whole file into memory
// and hands out later reads from there. A read of exactly the file's size
// goes straight to the client's reader.
class FileReaderBuffered : public FileReader {
 public:
  explicit FileReaderBuffered(FileReader* fileReader);
  ~FileReaderBuffered() override;

  bool Open(const FileName& name) override;
  void Close() override;
  // Copies what is left of length bytes and zeros after it; false when
  // fewer than length bytes were left.
  bool Read(void* data, UInt32 length) override;
  UInt32 GetFileSize() const override;
  bool IsBuffered() const { return m_buffered; }

 private:
  void Reset();

  UInt8* m_buffer = nullptr;
  bool m_buffered = false;
  bool m_isOpen = false;
  UInt32 m_bufferPos = 0;
  mutable UInt32 m_fileSize = 0;
  UInt32 m_posInFile = 0;
  FileReader* m_fileReader;
};

}  // namespace velum
