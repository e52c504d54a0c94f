// The archive: primitives, counts, strings and run-time-typed objects in the class library's
// encoding, and its collection forms.
#include "platform/core/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

// The framework's tags.
constexpr std::uint16_t wNullTag = 0x0000;
// The class bit with all low bits set is 0xFFFF, and 0x7FFF alone announces a 32-bit tag, so
// 0x7FFE is the highest index a 16-bit tag can carry.
constexpr std::uint16_t wNewClassTag = 0xFFFF;
constexpr std::uint16_t wClassTag = 0x8000;
constexpr std::uint16_t wBigObjectTag = 0x7FFF;
constexpr std::uint32_t dwBigClassTag = 0x80000000u;
// Keeps indexes clear of bit 31, which dwBigClassTag occupies. nextIndex throws on reaching this
// value, so the last index handed out is 0x3FFFFFFD.
constexpr std::uint32_t nMaxMapCount = 0x3FFFFFFEu;
constexpr unsigned kNotSerializable = 0xFFFF;
constexpr unsigned kNoSchema = 0xFFFFFFFFu;

// Each nested object costs stack in Serialize; two bytes of input must not cost a frame without bound.
constexpr int kMaxObjectDepth = 1000;

const char* causeText(CArchiveException::Cause cause) {
  switch (cause) {
    case CArchiveException::none: return "no error";
    case CArchiveException::generic: return "archive error";
    case CArchiveException::readOnly: return "write to an archive opened for loading";
    case CArchiveException::endOfFile: return "unexpected end of file";
    case CArchiveException::writeOnly: return "read from an archive opened for storing";
    case CArchiveException::badIndex: return "bad object or class index";
    case CArchiveException::badClass: return "unknown or unexpected class";
    case CArchiveException::badSchema: return "class schema does not match";
  }
  // Reached when the cause holds a value outside the enumerators, which a cast can produce.
  return "archive error";
}

// A class name read from a file, fit for a message.
std::string printable(const std::string& name) {
  std::string out;
  // Both bounds are needed because char may be signed or unsigned: byte 0xE9 is then either
  // negative or above 0x7E, and becomes '?' either way.
  for (char c : name.substr(0, 64)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return name.size() > 64 ? out + "..." : out;
}

// Shifting out the low byte first makes the result independent of the host's byte order: 0x1234 is
// written as 34 12. Signed and floating-point callers convert to an unsigned type of the same
// width first.
template <class U>
void writeLE(CArchive& ar, U v) {
  std::uint8_t b[sizeof(U)];
  for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  ar.Write(b, sizeof b);
}

template <class U>
U readLE(CArchive& ar) {
  std::uint8_t b[sizeof(U)];
  ar.Read(b, sizeof b);
  U v = 0;
  // The byte is widened to U before the shift; left as a promoted int, it could not be shifted by
  // 32 or more for a 64-bit value.
  for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
  return v;
}

std::uint32_t countOf(std::size_t n) {
  // WriteCount takes 32 bits. A plain cast would write a shortened count before the full run of
  // elements, and the reader would lose its place.
  if (n > 0xFFFFFFFFu) throw CArchiveException(CArchiveException::generic, "more than 2^32-1 elements");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// The text is composed once here, so what() only hands out a pointer and cannot throw. A full text
// reads "archive: unexpected end of file: 8 bytes needed, 3 left".
CArchiveException::CArchiveException(Cause cause, std::string detail)
    : m_cause(cause), text_(std::string("archive: ") + causeText(cause)) {
  if (!detail.empty()) text_ += ": " + detail;
}

CArchive::CArchive(ArchiveStream& stream, Mode mode) : stream_(stream), mode_(mode) {
  // The placeholder makes an entry's position equal its archive index, and the table's size equal
  // mapCount_, which starts at 1. Loading must keep the two in step.
  if (IsLoading()) loadTable_.push_back({});  // index 0: null
}

void CArchive::Read(void* into, std::size_t n) {
  // The mode is checked before the length, so a call in the wrong direction fails even for zero
  // bytes.
  if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
  // A zero length never reaches the stream, so the pointer may then be null, as data() of an empty
  // vector can be.
  if (n) stream_.read(into, n);
}

void CArchive::Write(const void* from, std::size_t n) {
  if (!IsStoring()) throw CArchiveException(CArchiveException::readOnly);
  if (n) stream_.write(from, n);
}

// Consumes nothing; it only compares n with what the stream reports as unread.
void CArchive::RequireRemaining(std::uint64_t n) const {
  if (stream_.remaining() < n)
    throw CArchiveException(CArchiveException::endOfFile,
                            std::to_string(n) + " bytes needed, " + std::to_string(stream_.remaining()) + " left");
}

// ---- primitives

CArchive& CArchive::operator<<(std::uint8_t v) {
  writeLE(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(std::int8_t v) {
  writeLE(*this, static_cast<std::uint8_t>(v));
  return *this;
}
CArchive& CArchive::operator<<(std::uint16_t v) {
  writeLE(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(std::int16_t v) {
  writeLE(*this, static_cast<std::uint16_t>(v));
  return *this;
}
CArchive& CArchive::operator<<(std::uint32_t v) {
  writeLE(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(std::int32_t v) {
  writeLE(*this, static_cast<std::uint32_t>(v));
  return *this;
}
CArchive& CArchive::operator<<(std::uint64_t v) {
  writeLE(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(std::int64_t v) {
  writeLE(*this, static_cast<std::uint64_t>(v));
  return *this;
}
CArchive& CArchive::operator<<(float v) {
  // The bit pattern is stored, not a converted number, so values such as negative zero and
  // infinity come back unchanged.
  writeLE(*this, std::bit_cast<std::uint32_t>(v));
  return *this;
}
CArchive& CArchive::operator<<(double v) {
  writeLE(*this, std::bit_cast<std::uint64_t>(v));
  return *this;
}

CArchive& CArchive::operator>>(std::uint8_t& v) {
  v = readLE<std::uint8_t>(*this);
  return *this;
}
CArchive& CArchive::operator>>(std::int8_t& v) {
  // The cast restores the sign: byte 0xFF becomes -1.
  v = static_cast<std::int8_t>(readLE<std::uint8_t>(*this));
  return *this;
}
CArchive& CArchive::operator>>(std::uint16_t& v) {
  v = readLE<std::uint16_t>(*this);
  return *this;
}
CArchive& CArchive::operator>>(std::int16_t& v) {
  v = static_cast<std::int16_t>(readLE<std::uint16_t>(*this));
  return *this;
}
CArchive& CArchive::operator>>(std::uint32_t& v) {
  v = readLE<std::uint32_t>(*this);
  return *this;
}
CArchive& CArchive::operator>>(std::int32_t& v) {
  v = static_cast<std::int32_t>(readLE<std::uint32_t>(*this));
  return *this;
}
CArchive& CArchive::operator>>(std::uint64_t& v) {
  v = readLE<std::uint64_t>(*this);
  return *this;
}
CArchive& CArchive::operator>>(std::int64_t& v) {
  v = static_cast<std::int64_t>(readLE<std::uint64_t>(*this));
  return *this;
}
CArchive& CArchive::operator>>(float& v) {
  v = std::bit_cast<float>(readLE<std::uint32_t>(*this));
  return *this;
}
CArchive& CArchive::operator>>(double& v) {
  v = std::bit_cast<double>(readLE<std::uint64_t>(*this));
  return *this;
}

// ---- strings and counts

namespace {

// Picks the shortest form that holds n. 254 is FE, 255 is FF FF 00, 65533 is FF FD FF, and 65534
// already needs the 32-bit form, FF FF FF FE FF 00 00.
void writeStringLength(CArchive& ar, std::uint64_t n) {
  if (n < 0xFF) {
    ar << static_cast<std::uint8_t>(n);
  } else if (n < 0xFFFE) {  // 0xFFFE after 0xFF marks a UTF-16 string
    ar << std::uint8_t{0xFF} << static_cast<std::uint16_t>(n);
  } else if (n < 0xFFFFFFFFu) {
    ar << std::uint8_t{0xFF} << std::uint16_t{0xFFFF} << static_cast<std::uint32_t>(n);
  } else {
    ar << std::uint8_t{0xFF} << std::uint16_t{0xFFFF} << std::uint32_t{0xFFFFFFFFu} << n;
  }
}

// The length in characters, and whether they are UTF-16 code units.
std::uint64_t readStringLength(CArchive& ar, bool& wide) {
  wide = false;
  std::uint8_t b;
  ar >> b;
  if (b < 0xFF) return b;
  std::uint16_t w;
  ar >> w;
  // The marker takes the place of the first 16-bit length, and the length then starts afresh from
  // its one-byte form: FF FE FF 05 means five UTF-16 units.
  if (w == 0xFFFE) {
    wide = true;
    ar >> b;
    if (b < 0xFF) return b;
    ar >> w;
  }
  // Narrow and wide strings meet here, each with its own 16-bit word in w. 0xFFFF is the escape to
  // 32 bits, as 0xFFFFFFFF below is to 64.
  if (w < 0xFFFF) return w;
  std::uint32_t d;
  ar >> d;
  if (d < 0xFFFFFFFFu) return d;
  std::uint64_t q;
  ar >> q;
  return q;
}

// Picks the UTF-8 length by the size of the code point: 0xE9 becomes C3 A9. It does not test for
// surrogates; utf8FromUtf16le has replaced them before it calls.
void appendArchiveUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16LE to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16le(const unsigned char* p, std::size_t units) {
  std::string out;
  // Only a starting size: one unit can become up to three bytes, and the string grows as needed.
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = p[2 * i] | p[2 * i + 1] << 8;
    // The test on i + 1 keeps the read of the second unit inside the buffer. A high surrogate in
    // last place falls through to the branch that replaces it.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t lo = p[2 * i + 2] | p[2 * i + 3] << 8;
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        // Only the high surrogate is replaced. The unit after it is not skipped, so the next pass
        // decodes it by itself.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendArchiveUtf8(out, c);
  }
  return out;
}

}  // namespace

CArchive& CArchive::operator<<(const std::string& s) {
  // The length counts bytes, not characters, and an embedded zero byte is kept.
  writeStringLength(*this, s.size());
  Write(s.data(), s.size());
  return *this;
}

CArchive& CArchive::operator>>(std::string& s) {
  bool wide = false;
  const std::uint64_t n = readStringLength(*this, wide);
  // Doubling a larger n would wrap: 2^63 units would come out as 0 bytes and pass the check below.
  if (wide && n > UINT64_MAX / 2) throw CArchiveException(CArchiveException::endOfFile);
  const std::uint64_t bytes = wide ? 2 * n : n;
  RequireRemaining(bytes);
  std::string raw(static_cast<std::size_t>(bytes), '\0');
  Read(raw.data(), raw.size());
  // The target is assigned last, so a read that throws leaves the caller's string as it was.
  s = wide ? utf8FromUtf16le(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<std::size_t>(n))
           : std::move(raw);
  return *this;
}

void CArchive::WriteCount(std::uint32_t count) {
  // 65534 is written as FE FF. 65535 would look like the escape, so it takes the long form, FF FF
  // FF FF 00 00.
  if (count < 0xFFFF) {
    *this << static_cast<std::uint16_t>(count);
  } else {
    *this << std::uint16_t{0xFFFF} << count;
  }
}

std::uint32_t CArchive::ReadCount(std::size_t minElementSize) {
  std::uint16_t w;
  *this >> w;
  std::uint32_t count = w;
  if (w == 0xFFFF) *this >> count;
  // The product is taken in 64 bits. In 32 bits, 0x40000000 elements of 4 bytes would wrap to 0
  // and pass. Callers give the least an element can occupy, so valid input is not refused.
  RequireRemaining(std::uint64_t{count} * minElementSize);
  return count;
}

// ---- classes and objects, storing

std::uint32_t CArchive::nextIndex() {
  if (mapCount_ >= nMaxMapCount)
    throw CArchiveException(CArchiveException::badIndex, "too many objects in one archive");
  return mapCount_++;
}

// Class 5 gives 0x8005 and object 5 gives 0x0005. Index 0x7FFF no longer fits, so as a class it is
// 0x7FFF followed by 0x80007FFF.
void CArchive::writeIndexTag(std::uint32_t index, bool isClass) {
  if (index < wBigObjectTag) {
    *this << static_cast<std::uint16_t>(isClass ? (wClassTag | index) : index);
  } else {
    *this << wBigObjectTag << (isClass ? (dwBigClassTag | index) : index);
  }
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
  if (!IsStoring()) throw CArchiveException(CArchiveException::readOnly);
  if (!cls || cls->m_wSchema == kNotSerializable)
    throw CArchiveException(CArchiveException::generic,
                            std::string(cls ? cls->m_lpszClassName : "null class") + " is not serializable");
  // The name and schema are written once per archive; later uses refer to the index. Classes and
  // objects share this map, keyed by address.
  if (auto it = storeMap_.find(cls); it != storeMap_.end()) {
    writeIndexTag(it->second, true);
    return;
  }
  const std::size_t len = std::strlen(cls->m_lpszClassName);
  if (len > 0xFFFF) throw CArchiveException(CArchiveException::generic, "class name too long");
  *this << wNewClassTag << static_cast<std::uint16_t>(cls->m_wSchema) << static_cast<std::uint16_t>(len);
  Write(cls->m_lpszClassName, len);
  // The class takes its number here, before the object it introduces, just as loadNewClass does on
  // loading.
  storeMap_[cls] = nextIndex();
}

// For two new objects of one class, the first writes the class (index 1) and becomes 2. The second
// writes 0x8001 and becomes 3. Writing the first again gives just 0x0002.
void CArchive::WriteObject(const CObject* obj) {
  if (!IsStoring()) throw CArchiveException(CArchiveException::readOnly);
  if (!obj) {
    *this << wNullTag;
    return;
  }
  if (auto it = storeMap_.find(obj); it != storeMap_.end()) {
    writeIndexTag(it->second, false);
    return;
  }
  // The class must go first: ReadObject numbers in the same order, and a change on one side would
  // shift every later index.
  WriteClass(obj->GetRuntimeClass());
  // Entered before its members so that an object reachable from itself is stored once.
  storeMap_[obj] = nextIndex();
  // Serialize serves both directions and so is not const, hence the cast when storing.
  const_cast<CObject*>(obj)->Serialize(*this);
}

// ---- classes and objects, loading

const CRuntimeClass* CArchive::loadNewClass(unsigned& schema) {
  std::uint16_t storedSchema, len;
  *this >> storedSchema >> len;
  RequireRemaining(len);
  std::string name(len, '\0');
  Read(name.data(), len);
  const CRuntimeClass* cls = CRuntimeClass::Find(name);
  // Such a name ends the load, since nothing here gives the object's length and its bytes could
  // not be skipped.
  if (!cls || cls->m_wSchema == kNotSerializable)
    throw CArchiveException(CArchiveException::badClass, "unknown class " + printable(name));
  if (cls->m_wSchema != storedSchema)
    throw CArchiveException(CArchiveException::badSchema, name + " stored with schema " + std::to_string(storedSchema) +
                                                              ", this program has " + std::to_string(cls->m_wSchema));
  // The result is not needed, as the entry's position is its index. The call enforces the limit
  // and keeps mapCount_ level with the table.
  nextIndex();
  loadTable_.push_back({LoadEntry::kClass, cls, nullptr, storedSchema});
  schema = storedSchema;
  return cls;
}

const CRuntimeClass* CArchive::readClassTag(const CRuntimeClass* expected, unsigned& schema,
                                            std::uint32_t* objectIndex) {
  if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
  std::uint16_t wTag;
  *this >> wTag;
  std::uint32_t tag;
  if (wTag == wBigObjectTag) {
    *this >> tag;
  } else {
    // Moves the class bit from bit 15 to bit 31 so that short and big tags are tested alike:
    // 0x8005 becomes 0x80000005, and 0x0005 stays 5.
    tag = ((std::uint32_t{wTag} & wClassTag) << 16) | (std::uint32_t{wTag} & ~std::uint32_t{wClassTag});
  }
  if (!(tag & dwBigClassTag)) {
    if (!objectIndex) throw CArchiveException(CArchiveException::badIndex, "object where a class was expected");
    *objectIndex = tag;
    return nullptr;
  }

  const CRuntimeClass* cls;
  // Tests the 16-bit word, not the widened tag: 0xFFFF widens to 0x80007FFF, which is also the big
  // form of class index 0x7FFF.
  if (wTag == wNewClassTag) {
    cls = loadNewClass(schema);
  } else {
    const std::uint32_t index = tag & ~dwBigClassTag;
    if (index >= loadTable_.size() || loadTable_[index].kind != LoadEntry::kClass)
      throw CArchiveException(CArchiveException::badIndex, "class index " + std::to_string(index));
    cls = loadTable_[index].cls;
    // The schema was recorded when the class was first read, because a later tag carries only the
    // index.
    schema = loadTable_[index].schema;
  }
  if (expected && !cls->IsDerivedFrom(expected))
    throw CArchiveException(CArchiveException::badClass, std::string(cls->m_lpszClassName) + " where " +
                                                             expected->m_lpszClassName + " was expected");
  return cls;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, unsigned* schema) {
  unsigned s = 0;
  const CRuntimeClass* cls = readClassTag(expected, s, nullptr);
  if (schema) {
    *schema = s;
  } else {
    // Without an out parameter the schema is left for the next GetObjectSchema call.
    schema_ = s;
  }
  return cls;
}

CObject* CArchive::loadReference(std::uint32_t index, const CRuntimeClass* expected) {
  if (index >= loadTable_.size())
    throw CArchiveException(CArchiveException::badIndex, "object index " + std::to_string(index));
  const LoadEntry& e = loadTable_[index];
  // Index 0 is the one null entry, so a null tag ends up here as a null pointer.
  if (e.kind == LoadEntry::kNull) return nullptr;
  // Refuses class entries and also dropped objects, whose pointers are gone.
  if (e.kind != LoadEntry::kObject)
    throw CArchiveException(CArchiveException::badIndex, "index " + std::to_string(index) + " is not an object");
  // The object may still be inside its own Serialize when a member refers back to it, so its
  // fields may not be filled yet.
  if (expected && !e.obj->IsKindOf(expected))
    throw CArchiveException(CArchiveException::badClass, std::string(e.obj->GetRuntimeClass()->m_lpszClassName) +
                                                             " where " + expected->m_lpszClassName + " was expected");
  return e.obj;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected, bool* isNew) {
  if (isNew) *isNew = false;
  unsigned schema = 0;
  std::uint32_t index = 0;
  const CRuntimeClass* cls = readClassTag(expected, schema, &index);
  // A null or a reference returns before the depth check, as it creates nothing and runs no
  // Serialize.
  if (!cls) return loadReference(index, expected);

  if (depth_ >= kMaxObjectDepth) throw CArchiveException(CArchiveException::generic, "objects nested too deeply");
  // Owned here until it is returned; a failed load frees it, and it frees what it had taken.
  std::unique_ptr<CObject> obj(cls->CreateObject());
  if (!obj)
    throw CArchiveException(CArchiveException::badClass, std::string(cls->m_lpszClassName) + " cannot be created");
  const std::size_t first = loadTable_.size();
  nextIndex();
  storeMap_[obj.get()] = static_cast<std::uint32_t>(first);
  // Entered before Serialize so that members can refer back to this object. Its end stays 0 until
  // the load has finished.
  loadTable_.push_back({LoadEntry::kObject, cls, obj.get(), 0});

  // A nested object sets its own schema. Restoring the outer one lets the outer Serialize ask for
  // its schema even after reading members.
  const unsigned savedSchema = schema_;
  schema_ = schema;
  ++depth_;
  try {
    obj->Serialize(*this);
  } catch (...) {
    --depth_;
    schema_ = savedSchema;
    // This object and everything loaded inside it are gone: a later reference to them is bad.
    for (std::size_t i = first; i < loadTable_.size(); ++i)
      if (loadTable_[i].kind == LoadEntry::kObject) {
        storeMap_.erase(loadTable_[i].obj);
        // The slot is overwritten, not removed, so later indexes keep their meaning. Class entries
        // in the range stay, because later tags may still name them.
        loadTable_[i] = {LoadEntry::kDropped};
      }
    throw;
  }
  --depth_;
  schema_ = savedSchema;
  // Marks the range loaded inside this object: if it has index 2 and its members took 3 to 6, end
  // is 7. Forget relies on this.
  loadTable_[first].end = static_cast<std::uint32_t>(loadTable_.size());
  if (isNew) *isNew = true;
  return obj.release();
}

void CArchive::Forget(const CObject* obj) {
  // When storing, the map holds the indexes already written and must not lose any.
  if (!IsLoading() || !obj) return;
  const auto it = storeMap_.find(obj);
  if (it == storeMap_.end()) return;
  const std::size_t first = it->second;
  // An object still loading has end 0; the maximum then covers at least its own entry.
  const std::size_t end = std::max<std::size_t>(loadTable_[first].end, first + 1);
  for (std::size_t i = first; i < end; ++i)
    if (loadTable_[i].kind == LoadEntry::kObject) {
      storeMap_.erase(loadTable_[i].obj);
      loadTable_[i] = {LoadEntry::kDropped};
    }
}

unsigned CArchive::GetObjectSchema() {
  const unsigned s = schema_;
  // A second call in the same Serialize therefore gets kNoSchema unless SetObjectSchema is called
  // between.
  schema_ = kNoSchema;  // once per Serialize, as the framework does
  return s;
}

// ---- collections

namespace {

template <class U>
void serializeNumbers(CArchive& ar, std::vector<U>& values) {
  if (ar.IsStoring()) {
    ar.WriteCount(countOf(values.size()));
    for (U v : values) ar << v;
  } else {
    // Filled aside and moved in at the end, so a failure halfway leaves the caller's vector
    // unchanged.
    std::vector<U> loaded(ar.ReadCount(sizeof(U)));
    for (U& v : loaded) ar >> v;
    values = std::move(loaded);
  }
}

}  // namespace

void SerializeWordArray(CArchive& ar, std::vector<std::uint16_t>& words) { serializeNumbers(ar, words); }

void SerializeDWordArray(CArchive& ar, std::vector<std::uint32_t>& dwords) { serializeNumbers(ar, dwords); }

void SerializeStringArray(CArchive& ar, std::vector<std::string>& strings) {
  if (ar.IsStoring()) {
    ar.WriteCount(countOf(strings.size()));
    for (const std::string& s : strings) ar << s;
  } else {
    // One byte is the least a string takes: an empty one is a single zero length byte.
    std::vector<std::string> loaded(ar.ReadCount(1));
    for (std::string& s : loaded) ar >> s;
    strings = std::move(loaded);
  }
}

void SerializeObArray(CArchive& ar, std::vector<std::unique_ptr<CObject>>& objects) {
  if (ar.IsStoring()) {
    ar.WriteCount(countOf(objects.size()));
    // A null element is written as a null tag and keeps its place in the array.
    for (const auto& o : objects) ar.WriteObject(o.get());
    return;
  }
  const std::uint32_t count = ar.ReadCount(2);  // every element has at least its tag
  std::vector<std::unique_ptr<CObject>> loaded;
  loaded.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    bool isNew = false;
    CObject* o = ar.ReadObject(nullptr, &isNew);
    // A reference belongs to whoever read it first; a second unique_ptr would delete it twice. The
    // throw frees the elements loaded so far.
    if (o && !isNew) throw CArchiveException(CArchiveException::badIndex, "object array element stored twice");
    loaded.emplace_back(o);
  }
  // The old elements are destroyed only now, after the whole array has loaded.
  objects = std::move(loaded);
}

}  // namespace platform
