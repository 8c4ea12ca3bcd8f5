#include "velum/serializer.h"

#include <cstring>

namespace velum {

// ---- ReadFileArchive

bool ReadFileArchive::Open() {
  if (!VELUM_CHECK(m_fileReader != nullptr) || !VELUM_CHECK(m_fileName != nullptr)) return false;
  m_isOpen = m_fileReader->Open(*m_fileName);
  return m_isOpen;
}

void ReadFileArchive::Close() {
  if (m_fileReader != nullptr) m_fileReader->Close();
  m_isOpen = false;
}

bool ReadFileArchive::Read(void* data, UInt32 length) {
  const bool ok = VELUM_CHECK(data != nullptr) & VELUM_CHECK_AS(length > 0, "len > 0") & VELUM_CHECK(m_isOpen);
  if (!ok) return false;
  return m_fileReader->Read(data, length);
}

// ---- Serializer

void Serializer::ReadRaw(void* data, UInt32 length) {
  if (length == 0) return;
  std::memset(data, 0, length);
  if (!VELUM_CHECK_AS(m_archive != nullptr && m_archive->IsOpen(), "GetArchive()->IsOpen()")) {
    m_overflow = true;
    return;
  }
  if (!m_archive->Read(data, length)) m_overflow = true;
}

namespace {

template <class T>
T Reversed(T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
    const unsigned char b = bytes[i];
    bytes[i] = bytes[sizeof(T) - 1 - i];
    bytes[sizeof(T) - 1 - i] = b;
  }
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

}  // namespace

Serializer& BinaryReadSerializer::Read(Int32& value) { return ReadRaw(&value, 4), *this; }
Serializer& BinaryReadSerializer::Read(UInt32& value) { return ReadRaw(&value, 4), *this; }
Serializer& BinaryReadSerializer::Read(Int16& value) { return ReadRaw(&value, 2), *this; }
Serializer& BinaryReadSerializer::Read(UInt16& value) { return ReadRaw(&value, 2), *this; }
Serializer& BinaryReadSerializer::Read(Int8& value) { return ReadRaw(&value, 1), *this; }
Serializer& BinaryReadSerializer::Read(UInt8& value) { return ReadRaw(&value, 1), *this; }
Serializer& BinaryReadSerializer::Read(Float32& value) { return ReadRaw(&value, 4), *this; }

Serializer& BinaryReadSerializer::Read(bool& value) {
  UInt8 byte = 0;
  ReadRaw(&byte, 1);
  value = byte != 0;
  return *this;
}

Serializer& BinaryReadSerializer::ReadBytes(void* buffer, UInt32 length) {
  if (VELUM_CHECK(buffer != nullptr)) ReadRaw(buffer, length);
  return *this;
}

Serializer& BinaryReadSerializer::ReadChars(WChar* buffer, UInt32 count) {
  if (!VELUM_CHECK(buffer != nullptr) || count == 0) return *this;
  if (count > 0x7FFFFFFFu) {
    SetOverflow(true);
    return *this;
  }
  ReadRaw(buffer, count * 2);
  return *this;
}

namespace {

// A native read of the value, then its bytes reversed.
template <class T>
Serializer& ReadReversed(BinaryReadSerializer& s, T& value) {
  s.BinaryReadSerializer::Read(value);
  value = Reversed(value);
  return s;
}

}  // namespace

Serializer& BinaryInvertReadSerializer::Read(Int32& value) { return ReadReversed(*this, value); }
Serializer& BinaryInvertReadSerializer::Read(UInt32& value) { return ReadReversed(*this, value); }
Serializer& BinaryInvertReadSerializer::Read(Int16& value) { return ReadReversed(*this, value); }
Serializer& BinaryInvertReadSerializer::Read(UInt16& value) { return ReadReversed(*this, value); }
Serializer& BinaryInvertReadSerializer::Read(Float32& value) { return ReadReversed(*this, value); }

Serializer& BinaryInvertReadSerializer::ReadChars(WChar* buffer, UInt32 count) {
  if (!VELUM_CHECK(buffer != nullptr)) return *this;
  for (UInt32 i = 0; i < count; ++i) {
    UInt16 c = 0;
    Read(c);
    buffer[i] = static_cast<WChar>(c);
  }
  return *this;
}

// ---- FileReaderBuffered

FileReaderBuffered::FileReaderBuffered(FileReader* fileReader) : m_fileReader(fileReader) {
  static_cast<void>(VELUM_CHECK_AS(fileReader != nullptr, "fileReader != 0"));
}

FileReaderBuffered::~FileReaderBuffered() {
  if (m_isOpen && VELUM_CHECK(m_fileReader != nullptr)) Close();
  delete m_fileReader;
}

void FileReaderBuffered::Reset() {
  m_bufferPos = 0;
  m_fileSize = 0;
  m_posInFile = 0;
  m_buffered = false;
}

bool FileReaderBuffered::Open(const FileName& name) {
  if (!VELUM_CHECK(m_fileReader != nullptr)) return false;
  Reset();
  Free(m_buffer);
  m_buffer = nullptr;
  m_isOpen = m_fileReader->Open(name);
  return m_isOpen;
}

void FileReaderBuffered::Close() {
  if (!VELUM_CHECK(m_fileReader != nullptr)) return;
  Reset();
  m_isOpen = false;
  Free(m_buffer);
  m_buffer = nullptr;
  m_fileReader->Close();
}

UInt32 FileReaderBuffered::GetFileSize() const {
  if (!VELUM_CHECK(m_fileReader != nullptr)) return 0;
  if (m_fileSize == 0) m_fileSize = m_fileReader->GetFileSize();
  return m_fileSize;
}

bool FileReaderBuffered::Read(void* data, UInt32 length) {
  const bool ok = VELUM_CHECK(m_fileReader != nullptr) & VELUM_CHECK(data != nullptr) &
                  VELUM_CHECK_AS(length != 0, "dataSize") & VELUM_CHECK(m_isOpen);
  if (!ok) return false;
  std::memset(data, 0, length);
  const UInt32 size = GetFileSize();
  VELUM_ASSERT(m_posInFile < m_fileSize);
  if (length == size && !m_buffered) {
    if (!m_fileReader->Read(data, length)) return false;
    m_posInFile = size;
    return true;
  }
  if (!m_buffered) {
    if (size == 0) return false;
    m_buffer = static_cast<UInt8*>(Alloc(size));
    if (m_buffer == nullptr) return false;
    if (!m_fileReader->Read(m_buffer, size)) {
      Free(m_buffer);
      m_buffer = nullptr;
      return false;
    }
    m_buffered = true;
    m_bufferPos = 0;
  }
  const UInt32 left = size - m_bufferPos;
  const UInt32 count = length < left ? length : left;
  std::memcpy(data, m_buffer + m_bufferPos, count);
  m_bufferPos += count;
  m_posInFile += count;
  return count == length;
}

}  // namespace velum
