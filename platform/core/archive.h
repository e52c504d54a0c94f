#pragma once
// The archive: the class library's persistent-object encoding, byte-compatible in both directions.
//
// Primitives are little-endian. Counts are a 16-bit word, or 0xFFFF then a 32-bit word. Strings
// are a length byte below 0xFF, or 0xFF then a 16-bit length below 0xFFFE, or 0xFF 0xFFFF then a
// 32-bit length below 0xFFFFFFFF, or that escape then a 64-bit length; then the bytes (UTF-8
// inside this program). The prefix 0xFF 0xFFFE marks a UTF-16LE string whose length in code units
// follows in the same form; such strings load as UTF-8 and are never written. Run-time-typed objects carry the
// framework's class tags: 0x0000 null, 0xFFFF new class (16-bit schema, 16-bit name length, name), 0x8000|index a class
// seen before, index alone a reference to an object stored before (0x7FFF then 32 bits for big
// indexes). Index 0 is null; classes and objects share one numbering from 1.
//
// Loading trusts nothing: a count or length that cannot fit in the bytes still unread raises
// end of file before anything is allocated. Objects nested more than 1000 deep raise generic.
// Errors raise CArchiveException; an object whose load fails is freed with what it had loaded.
// After an exception has left a load, give the archive up.
//
// One thread at a time. The stream must outlive the archive.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

class CArchive;
class CObject;

class CArchiveException : public std::exception {
 public:
  enum Cause {
    none = 0,
    generic = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
  };
  explicit CArchiveException(Cause cause, std::string detail = {});
  const char* what() const noexcept override { return text_.c_str(); }
  Cause m_cause;

 private:
  std::string text_;
};

// Run-time class record: name, schema and factory. Registered once per class, found by name when
// an archive names a class.
struct CRuntimeClass {
  const char* m_lpszClassName;
  unsigned m_wSchema;  // 0xFFFF: not serializable
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  // Finds a registered class by exact name; nullptr when unknown.
  static const CRuntimeClass* Find(const std::string& name);
};

// Adds a class to the registry; used by the IMPLEMENT_ macros at static-initialisation time.
// Removes it again when a plug-in that registered it is unloaded.
struct ClassRegistrar {
  explicit ClassRegistrar(const CRuntimeClass* cls);
  ~ClassRegistrar();
  ClassRegistrar(const ClassRegistrar&) = delete;
  ClassRegistrar& operator=(const ClassRegistrar&) = delete;

 private:
  const CRuntimeClass* cls_;
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual void Serialize(CArchive& ar);
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
  static const CRuntimeClass classCObject;
  static const CRuntimeClass* GetThisClass() { return &classCObject; }
};

#define RUNTIME_CLASS(name) (&name::class##name)

// In the class body.
#define DECLARE_SERIAL(name)                                         \
 public:                                                             \
  static const ::platform::CRuntimeClass class##name;                \
  const ::platform::CRuntimeClass* GetRuntimeClass() const override; \
  static ::platform::CObject* CreateObject();                        \
  static const ::platform::CRuntimeClass* GetThisClass() { return &class##name; }

// In one .cpp file, at namespace scope of the class.
#define IMPLEMENT_SERIAL(name, base, schema)                                                                     \
  ::platform::CObject* name::CreateObject() { return new name; }                                                 \
  const ::platform::CRuntimeClass name::class##name = {#name, schema, &name::CreateObject, RUNTIME_CLASS(base)}; \
  const ::platform::CRuntimeClass* name::GetRuntimeClass() const { return &class##name; }                        \
  static const ::platform::ClassRegistrar registrar##name(&name::class##name);

// Byte stream under an archive. `remaining()` is what loading checks counts against.
class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;
  // Reads exactly n bytes or throws CArchiveException(endOfFile).
  virtual void read(void* into, std::size_t n) = 0;
  // Writes n bytes or throws CArchiveException(generic) on an I/O failure.
  virtual void write(const void* from, std::size_t n) = 0;
  virtual std::uint64_t remaining() const = 0;
  virtual std::uint64_t position() const = 0;
};

// A stream over a byte vector in memory (load from it, or store into it).
class MemoryArchiveStream : public ArchiveStream {
 public:
  MemoryArchiveStream() = default;
  explicit MemoryArchiveStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void read(void* into, std::size_t n) override;
  void write(const void* from, std::size_t n) override;
  std::uint64_t remaining() const override { return bytes_.size() - pos_; }
  std::uint64_t position() const override { return pos_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A buffered stream over an open file descriptor (not owned), from its current offset. Loading
// sizes `remaining()` from fstat; on a pipe or socket `remaining()` first reads the rest of the
// input into memory, so that counts are still checked against real bytes.
class FdArchiveStream : public ArchiveStream {
 public:
  explicit FdArchiveStream(int fd);
  ~FdArchiveStream() override;  // flushes what is buffered; errors there are lost: call flush()
  FdArchiveStream(const FdArchiveStream&) = delete;
  FdArchiveStream& operator=(const FdArchiveStream&) = delete;
  void read(void* into, std::size_t n) override;
  void write(const void* from, std::size_t n) override;
  std::uint64_t remaining() const override;
  std::uint64_t position() const override { return pos_; }
  void flush();  // throws CArchiveException(generic) on failure

 private:
  bool fill() const;  // false at end of input
  void readToEnd() const;
  void writeAll(const std::uint8_t* from, std::size_t n);

  int fd_;
  bool sized_ = false;  // a regular file: size_ is known
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;
  // Read-ahead (or pending writes while writing_). Mutable: remaining() may read ahead.
  mutable std::vector<std::uint8_t> buf_;
  mutable std::size_t bufPos_ = 0, bufLen_ = 0;
  bool writing_ = false;
};

class CArchive {
 public:
  enum Mode { load = 1, store = 0 };
  CArchive(ArchiveStream& stream, Mode mode);
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  ArchiveStream& stream() { return stream_; }
  std::uint64_t remaining() const { return stream_.remaining(); }

  // Raw bytes.
  void Read(void* into, std::size_t n);
  void Write(const void* from, std::size_t n);

  // Little-endian primitives.
  CArchive& operator<<(std::uint8_t v);
  CArchive& operator<<(std::int8_t v);
  CArchive& operator<<(std::uint16_t v);
  CArchive& operator<<(std::int16_t v);
  CArchive& operator<<(std::uint32_t v);
  CArchive& operator<<(std::int32_t v);
  CArchive& operator<<(std::uint64_t v);
  CArchive& operator<<(std::int64_t v);
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator>>(std::uint8_t& v);
  CArchive& operator>>(std::int8_t& v);
  CArchive& operator>>(std::uint16_t& v);
  CArchive& operator>>(std::int16_t& v);
  CArchive& operator>>(std::uint32_t& v);
  CArchive& operator>>(std::int32_t& v);
  CArchive& operator>>(std::uint64_t& v);
  CArchive& operator>>(std::int64_t& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);

  // The framework's counted string.
  CArchive& operator<<(const std::string& s);
  CArchive& operator>>(std::string& s);

  // Element counts. ReadCount checks that `count * minElementSize` bytes remain.
  void WriteCount(std::uint32_t count);
  std::uint32_t ReadCount(std::size_t minElementSize = 1);
  // Throws end of file unless n bytes remain; for callers that size a buffer from the file.
  void RequireRemaining(std::uint64_t n) const;

  // Run-time-typed objects. ReadObject returns a new object owned by the caller, or, for a
  // reference to an object read earlier in this archive, that same object (not owned: the
  // caller of the first read owns it); `*isNew` tells which. A class that is not `expected` or
  // derived from it raises badClass; an unknown class name raises badClass; a bad index badIndex.
  void WriteObject(const CObject* obj);
  CObject* ReadObject(const CRuntimeClass* expected, bool* isNew = nullptr);
  // Convenience for the usual case where every object is new: owns the result.
  template <class T>
  std::unique_ptr<T> ReadOwned() {
    bool isNew = true;
    CObject* o = ReadObject(T::GetThisClass(), &isNew);
    if (o && !isNew)
      throw CArchiveException(CArchiveException::badIndex, "shared object where an owned one was expected");
    return std::unique_ptr<T>(static_cast<T*>(o));
  }
  // The caller freed an object it read while the load goes on: a later reference to it, or to
  // an object read inside it (which it owned), is refused as a bad index instead of reaching
  // freed memory.
  void Forget(const CObject* obj);

  // Class tags alone (what the framework's WriteClass/ReadClass do).
  void WriteClass(const CRuntimeClass* cls);
  const CRuntimeClass* ReadClass(const CRuntimeClass* expected, unsigned* schema = nullptr);

  // The schema read with the class of the object now loading (inside its Serialize), else 0xFFFFFFFF.
  unsigned GetObjectSchema();
  void SetObjectSchema(unsigned schema) { schema_ = schema; }

 private:
  struct LoadEntry {
    enum Kind : std::uint8_t { kNull, kClass, kObject, kDropped } kind = kNull;  // kDropped: freed
    const CRuntimeClass* cls = nullptr;
    CObject* obj = nullptr;  // not owned once ReadObject returned it
    unsigned schema = 0;     // class entries: the schema stored with the class
    std::uint32_t end = 0;   // object entries: the table's size when its load ended
  };
  void writeIndexTag(std::uint32_t index, bool isClass);
  // Reads a tag; a class tag gives the class (and its schema), an object tag gives nullptr and
  // the object index in `objectIndex`, or raises badIndex when `objectIndex` is null.
  const CRuntimeClass* readClassTag(const CRuntimeClass* expected, unsigned& schema, std::uint32_t* objectIndex);
  const CRuntimeClass* loadNewClass(unsigned& schema);
  CObject* loadReference(std::uint32_t index, const CRuntimeClass* expected);
  std::uint32_t nextIndex();  // raises badIndex past the framework's limit

  ArchiveStream& stream_;
  Mode mode_;
  unsigned schema_ = 0xFFFFFFFFu;
  std::uint32_t mapCount_ = 1;  // next index; 0 is null
  int depth_ = 0;               // objects being loaded inside one another
  // Storing: what has an index. Loading: where each object read stands in the index table.
  std::unordered_map<const void*, std::uint32_t> storeMap_;
  // Loading: the index table (classes and objects, from 1).
  std::vector<LoadEntry> loadTable_;
};

// The collection forms: a count, then the elements.
void SerializeWordArray(CArchive& ar, std::vector<std::uint16_t>& words);
void SerializeDWordArray(CArchive& ar, std::vector<std::uint32_t>& dwords);
void SerializeStringArray(CArchive& ar, std::vector<std::string>& strings);
// Object array: a count, then run-time-typed objects (null allowed). Loading replaces `objects`.
void SerializeObArray(CArchive& ar, std::vector<std::unique_ptr<CObject>>& objects);

}  // namespace platform
