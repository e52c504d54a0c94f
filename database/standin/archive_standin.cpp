// Temporary stand-in for platform/core/archive.cpp until it lands on main: just enough of the
// archive to build and test the database. Removed once platform/core has the real one.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/archive.h"

namespace platform {

CArchiveException::CArchiveException(Cause cause, std::string detail) : m_cause(cause) {
  text_ = "archive exception " + std::to_string(int(cause)) + (detail.empty() ? "" : ": " + detail);
}

namespace {
// A function-local static exists from its first use, so registrars that run during static
// initialisation of other source files find the map ready.
std::map<std::string, const CRuntimeClass*>& registry() {
  static std::map<std::string, const CRuntimeClass*> r;
  return r;
}
std::mutex& registryLock() {
  static std::mutex m;
  return m;
}
}  // namespace

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}
const CRuntimeClass* CRuntimeClass::Find(const std::string& name) {
  std::lock_guard g(registryLock());
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}
// A second class registered under the same name replaces the first.
ClassRegistrar::ClassRegistrar(const CRuntimeClass* cls) {
  std::lock_guard g(registryLock());
  registry()[cls->m_lpszClassName] = cls;
}

const CRuntimeClass CObject::classCObject = {"CObject", 0xFFFF, nullptr, nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}

void MemoryArchiveStream::read(void* into, std::size_t n) {
  // Subtracting keeps the test from wrapping, as pos_ + n could for a huge n; pos_ never passes
  // the size.
  if (n > bytes_.size() - pos_) throw CArchiveException(CArchiveException::endOfFile);
  std::memcpy(into, bytes_.data() + pos_, n);
  pos_ += n;
}
void MemoryArchiveStream::write(const void* from, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(from);
  bytes_.insert(bytes_.end(), p, p + n);
  pos_ = bytes_.size();
}

CArchive::CArchive(ArchiveStream& stream, Mode mode) : stream_(stream), mode_(mode) {
  // Slot 0 is a placeholder: index 0 means a null object, and real entries start at 1, as they do
  // in storeMap_.
  loadTable_.push_back({});
}
void CArchive::Read(void* into, std::size_t n) {
  if (n) stream_.read(into, n);
}
void CArchive::Write(const void* from, std::size_t n) {
  if (n) stream_.write(from, n);
}

// Values are copied as raw bytes, so the stored byte order is that of the machine.
#define DF_PRIM(T)                                   \
  CArchive& CArchive::operator<<(T v) {              \
    Write(&v, sizeof v);                             \
    return *this;                                    \
  }                                                  \
  CArchive& CArchive::operator>>(T& v) {             \
    Read(&v, sizeof v);                              \
    return *this;                                    \
  }
DF_PRIM(std::uint8_t)
DF_PRIM(std::int8_t)
DF_PRIM(std::uint16_t)
DF_PRIM(std::int16_t)
DF_PRIM(std::uint32_t)
DF_PRIM(std::int32_t)
DF_PRIM(std::uint64_t)
DF_PRIM(std::int64_t)
DF_PRIM(float)
DF_PRIM(double)

CArchive& CArchive::operator<<(const std::string& s) {
  // The length takes one byte below 255, else 0xFF and 16 bits, else 0xFF, 0xFFFF and 32 bits. A
  // length of 300 is 0xFF followed by 300 as 16 bits.
  const std::size_t n = s.size();
  if (n < 0xFF) {
    *this << std::uint8_t(n);
  } else if (n < 0xFFFE) {
    *this << std::uint8_t(0xFF) << std::uint16_t(n);
  } else {
    *this << std::uint8_t(0xFF) << std::uint16_t(0xFFFF) << std::uint32_t(n);
  }
  Write(s.data(), n);
  return *this;
}
CArchive& CArchive::operator>>(std::string& s) {
  std::uint8_t b;
  *this >> b;
  std::uint32_t n = b;
  if (b == 0xFF) {
    std::uint16_t w;
    *this >> w;
    n = w;
    if (w == 0xFFFF) *this >> n;
  }
  // Checked before the resize, so a damaged length throws instead of allocating memory for it.
  RequireRemaining(n);
  s.resize(n);
  Read(s.data(), n);
  return *this;
}

void CArchive::WriteCount(std::uint32_t count) {
  // 65535 itself needs the long form, because 0xFFFF is the mark that a 32-bit count follows.
  if (count < 0xFFFF) {
    *this << std::uint16_t(count);
  } else {
    *this << std::uint16_t(0xFFFF) << count;
  }
}
std::uint32_t CArchive::ReadCount(std::size_t minElementSize) {
  std::uint16_t w;
  *this >> w;
  std::uint32_t n = w;
  if (w == 0xFFFF) *this >> n;
  // The product is taken in 64 bits, so a large count can't wrap round to a small one.
  RequireRemaining(std::uint64_t(n) * minElementSize);
  return n;
}
void CArchive::RequireRemaining(std::uint64_t n) const {
  if (stream_.remaining() < n) throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::writeTag(std::uint32_t, bool) {}
std::uint32_t CArchive::readTag(bool&, std::uint16_t&) { return 0; }

// A class is spelled out with schema and name the first time; later uses write just its index with
// the top bit set, so index 1 becomes 0x8001. From 0x7FFF on, that value serves as a mark before a
// 32-bit form.
void CArchive::WriteClass(const CRuntimeClass* cls) {
  auto it = storeMap_.find(cls);
  if (it != storeMap_.end()) {
    if (it->second < 0x7FFF) {
      *this << std::uint16_t(0x8000 | it->second);
    } else {
      *this << std::uint16_t(0x7FFF) << std::uint32_t(0x80000000u | it->second);
    }
    return;
  }
  *this << std::uint16_t(0xFFFF) << std::uint16_t(cls->m_wSchema);
  const std::string name = cls->m_lpszClassName;
  *this << std::uint16_t(name.size());
  Write(name.data(), name.size());
  // Classes and objects share one numbering, which must match the order in which the reader fills
  // loadTable_.
  const auto index = static_cast<std::uint32_t>(storeMap_.size() + 1);
  storeMap_[cls] = index;
}

void CArchive::WriteObject(const CObject* obj) {
  if (!obj) {
    *this << std::uint16_t(0);
    return;
  }
  // Objects are recognised by address, so they must stay alive while the archive is being written,
  // or a new one at the same address would pass for the old.
  auto it = storeMap_.find(obj);
  if (it != storeMap_.end()) {
    if (it->second < 0x7FFF) {
      *this << std::uint16_t(it->second);
    } else {
      *this << std::uint16_t(0x7FFF) << it->second;
    }
    return;
  }
  WriteClass(obj->GetRuntimeClass());
  const auto index = static_cast<std::uint32_t>(storeMap_.size() + 1);
  // Numbered before its contents are written, so references back to it from inside resolve. In a
  // fresh archive the first object makes its class 1 and itself 2; a second object of that class
  // is 3.
  storeMap_[obj] = index;
  const_cast<CObject*>(obj)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, unsigned* schema) {
  std::uint16_t tag;
  *this >> tag;
  std::uint32_t ob;
  if (tag == 0x7FFF) {
    *this >> ob;
  } else {
    // Moves the class bit from bit 15 to bit 31, so that 0x8001 becomes 0x80000001 and both tag
    // forms are handled alike below.
    ob = (std::uint32_t(tag & 0x8000) << 16) | (tag & 0x7FFF);
  }
  const CRuntimeClass* cls = nullptr;
  unsigned sch = 0;
  // Tested before `ob`, since 0xFFFF would otherwise read as a reference to class 0x7FFF.
  if (tag == 0xFFFF) {
    std::uint16_t s, len;
    *this >> s >> len;
    RequireRemaining(len);
    std::string name(len, '\0');
    Read(name.data(), len);
    cls = CRuntimeClass::Find(name);
    if (!cls) throw CArchiveException(CArchiveException::badClass, "unknown class " + name);
    if (s != cls->m_wSchema) throw CArchiveException(CArchiveException::badSchema, name);
    sch = s;
    loadTable_.push_back({cls, nullptr});
  } else if (!(ob & 0x80000000u)) {
    if (schema) *schema = ob;  // object reference: pass the index back
    return nullptr;
  } else {
    const std::uint32_t idx = ob & 0x7FFFFFFFu;
    // Objects sit in the same table with a null cls, so an index that leads to one is refused as a
    // class.
    if (idx == 0 || idx >= loadTable_.size() || !loadTable_[idx].cls) throw CArchiveException(CArchiveException::badIndex);
    cls = loadTable_[idx].cls;
    sch = cls->m_wSchema;
  }
  if (expected && !cls->IsDerivedFrom(expected)) throw CArchiveException(CArchiveException::badClass);
  if (schema) *schema = sch;
  return cls;
}

// When ReadClass returns null, `sch` holds an object index instead of a schema, with 0 for a null
// object. A new object belongs to the caller; a repeated one is the pointer handed out before,
// marked by isNew being false.
CObject* CArchive::ReadObject(const CRuntimeClass* expected, bool* isNew) {
  unsigned sch = 0;
  const CRuntimeClass* cls = ReadClass(expected, &sch);
  if (!cls) {
    if (isNew) *isNew = false;
    if (sch == 0) return nullptr;
    if (sch >= loadTable_.size() || !loadTable_[sch].obj) throw CArchiveException(CArchiveException::badIndex);
    if (isNew) *isNew = false;
    return loadTable_[sch].obj;
  }
  std::unique_ptr<CObject> obj(cls->CreateObject());
  if (!obj) throw CArchiveException(CArchiveException::badClass);
  // Entered before its contents are read, in step with WriteObject, so nested objects get the same
  // numbers as when stored.
  loadTable_.push_back({nullptr, obj.get()});
  // Reading nested objects overwrites schema_, so the outer value is put back afterwards.
  const unsigned saved = schema_;
  schema_ = sch;
  obj->Serialize(*this);
  schema_ = saved;
  if (isNew) *isNew = true;
  return obj.release();
}

// Gives the schema once per object; a second call returns 0xFFFFFFFF.
unsigned CArchive::GetObjectSchema() {
  const unsigned s = schema_;
  schema_ = 0xFFFFFFFFu;
  return s;
}

void SerializeStringArray(CArchive& ar, std::vector<std::string>& strings) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(strings.size()));
    for (auto& s : strings) ar << s;
    return;
  }
  // Even an empty string takes one byte for its length, hence the minimum of 1.
  const std::uint32_t n = ar.ReadCount(1);
  strings.assign(n, {});
  for (auto& s : strings) ar >> s;
}

}  // namespace platform
