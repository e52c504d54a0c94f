/*
 * Checks CArchive's binary format by comparing hand-written byte vectors with what storing yields,
 * and by loading those bytes back. Most tests pass a lambda to store() or load(), which build an
 * archive over a memory stream, while causeOf() turns a thrown CArchiveException into a value to
 * compare. Small serializable classes feed the object tests, and the counter they share,
 * liveObjects, shows whether a failed load freed what it had made. A replaced global operator new
 * can cap the size of a single allocation, so oversized buffers are noticed. The last tests run
 * the archive over real descriptors: a file, pipes and /dev/full.
 */
#include "platform/core/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <variant>

#include "platform/core/testing/test_env.h"

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// While a limit is set, any single allocation above it fails, so a loader that sizes a buffer
// from an untrusted count shows up as bad_alloc instead of end of file.
namespace {
// Zero means no limit. It is constant-initialized, so the replaced operator new can read it even
// for allocations made while other globals are still being constructed.
std::atomic<std::size_t> allocationLimit{0};
// Sets the limit for one scope. The destructor resets it to zero rather than to the former value,
// so an inner scope would also end the limit of an outer one.
struct AllocationLimit {
  explicit AllocationLimit(std::size_t n) { allocationLimit = n; }
  ~AllocationLimit() { allocationLimit = 0; }
};
}  // namespace

// GCC sees free() of what operator new returned once both are inlined; here that pairing is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // Read once, so the test for zero and the comparison use the same value. Relaxed order is enough
  // because no other data is published through this variable.
  const std::size_t limit = allocationLimit.load(std::memory_order_relaxed);
  // The limit itself is still allowed: with 1 << 20 a request of 1048576 bytes passes and one of
  // 1048577 throws.
  if (limit && n > limit) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failure here, while operator new must
  // return a non-null pointer even for size zero. Hence at least one byte is asked for.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the throwing form above, so the limit holds for nothrow requests too; they see it
// as a null pointer.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
// Both forms of new get their memory from malloc, so every form of delete replaced here has to
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace archive_test {

// Raised and lowered by the constructors and destructors of CTestPoint (so CTestPoint3 too) and
// CTestNode. CTestTolerant is not counted.
int liveObjects = 0;  // test objects alive now

class CTestPoint : public CObject {
  DECLARE_SERIAL(CTestPoint)
 public:
  CTestPoint() { ++liveObjects; }
  // Delegates to the default constructor, so the object is counted once, matching the single
  // decrement in the destructor.
  CTestPoint(std::int32_t x, std::int32_t y) : CTestPoint() { this->x = x, this->y = y; }
  ~CTestPoint() override { --liveObjects; }
  // Both branches must name the members in the same order, as the stream holds no field names. A
  // point takes eight bytes after its tag: x, then y, each little-endian.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << x << y;
    } else {
      ar >> x >> y;
    }
  }
  std::int32_t x = 0, y = 0;
};
// The last argument is the schema number, written as a word whenever the class is introduced. The
// bytes 01 00 after FF FF in kPointClass are this 1.
IMPLEMENT_SERIAL(CTestPoint, CObject, 1)

class CTestPoint3 : public CTestPoint {
  DECLARE_SERIAL(CTestPoint3)
 public:
  // The base members come first, so the bytes are x, y, z. In the nesting test they are 7, 0, 9.
  void Serialize(CArchive& ar) override {
    CTestPoint::Serialize(ar);
    if (ar.IsStoring()) {
      ar << z;
    } else {
      ar >> z;
    }
  }
  std::int32_t z = 0;
};
IMPLEMENT_SERIAL(CTestPoint3, CTestPoint, 1)

// Owns its child; `peer` is borrowed when it was loaded before, adopted when it is new here.
// A node named "fail" raises after loading its members, as a bad version word would.
class CTestNode : public CObject {
  DECLARE_SERIAL(CTestNode)
 public:
  CTestNode() { ++liveObjects; }
  ~CTestNode() override { --liveObjects; }
  // The order is name, child, peer. Because the child is complete before the peer is handled, a
  // peer equal to the child is written as a mere reference to it.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << name;
      ar.WriteObject(child.get());
      ar.WriteObject(peer);
      return;
    }
    // Asked twice on purpose: the first call yields the schema stored with the class and uses it
    // up, the second yields 0xFFFFFFFF. The nesting test checks both values.
    schemaSeen = ar.GetObjectSchema();
    schemaAgain = ar.GetObjectSchema();
    ar >> name;
    child = ar.ReadOwned<CObject>();
    bool isNew = false;
    // A null class accepts an object of any class. isNew tells whether this call created the
    // object or found one that was loaded earlier and already has an owner.
    peer = ar.ReadObject(nullptr, &isNew);
    // A new peer has no other owner and would leak if it were not kept here. Adopting a peer that
    // is also the child would delete it twice.
    if (isNew) adopted.reset(peer);
    // Raised last, when child and adopted already hold their objects, so the test can see that
    // freeing the failed node frees those as well.
    if (name == "fail") throw CArchiveException(CArchiveException::badSchema, "test");
  }
  std::string name;
  std::unique_ptr<CObject> child;
  CObject* peer = nullptr;
  std::unique_ptr<CObject> adopted;
  unsigned schemaSeen = 0, schemaAgain = 0;
};
IMPLEMENT_SERIAL(CTestNode, CObject, 2)

// Survives a failed first member and goes on to read a second one.
class CTestTolerant : public CObject {
  DECLARE_SERIAL(CTestTolerant)
 public:
  // Has no storing branch: the test that uses this class writes its bytes by hand and only loads
  // them.
  void Serialize(CArchive& ar) override {
    // Swallowing the exception lets the stream go on after a nested object has failed, which is
    // what makes a later reference to that failed object possible.
    try {
      first = ar.ReadOwned<CObject>();
    } catch (const CArchiveException&) {
    }
    second = ar.ReadObject(nullptr);
  }
  std::unique_ptr<CObject> first;
  CObject* second = nullptr;
};
IMPLEMENT_SERIAL(CTestTolerant, CObject, 0)

}  // namespace archive_test

using namespace archive_test;

namespace {

// Takes the left side by value and returns it, so long chains of byte pieces can be written as one
// expression without changing the constants in them.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Low byte first: 0x80007FFF becomes FF 7F 00 80.
Bytes le32(std::uint32_t v) {
  return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)};
}

// Returns what `fn` wrote. The bytes are taken while the archive still exists, so they must have
// reached the stream without help from its destructor.
Bytes store(const std::function<void(CArchive&)>& fn) {
  MemoryArchiveStream out;
  CArchive ar(out, CArchive::store);
  fn(ar);
  return out.take();
}

// Loads with `fn` and checks that every byte was used.
void load(const Bytes& bytes, const std::function<void(CArchive&)>& fn) {
  MemoryArchiveStream in(bytes);
  CArchive ar(in, CArchive::load);
  fn(ar);
  // Not reached when `fn` throws, so tests of failing input judge the cause alone.
  EXPECT_EQ(in.remaining(), 0u);
}

// Returns `none` when nothing was thrown, so an expected failure that does not happen shows up as
// a mismatch. Other exceptions pass through, which is how a bad_alloc from the allocation limit
// fails a test.
CArchiveException::Cause causeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return CArchiveException::none;
}

// The first object of most object vectors: a new class and an object, indexes 1 and 2.
const Bytes kPointClass = Bytes{0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00} + text("CTestPoint");
// 24 bytes: six of tag, schema and name length, ten of name, eight of coordinates. It is built
// from kPointClass, which therefore has to be defined before it.
const Bytes kPoint12 = kPointClass + le32(1) + le32(2);

// ---- primitives, counts, strings

struct Count {
  // Wrapped in a type of its own, so the variant can tell a count, which has a variable length,
  // from a plain uint32_t, which takes four bytes.
  std::uint32_t n;
  bool operator==(const Count&) const = default;
};
using Value = std::variant<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t, std::int32_t,
                           std::uint64_t, std::int64_t, float, double, std::string, Count>;

// The choice is made at compile time for each alternative: counts go through WriteCount,
// everything else through operator<<.
void put(CArchive& ar, const Value& v) {
  std::visit(
      [&](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Count>) {
          ar.WriteCount(x.n);
        } else {
          ar << x;
        }
      },
      v);
}

// Only the type held by `like` matters: it picks which reader runs. Its value is not used, so
// callers can pass the expected value itself.
Value get(CArchive& ar, const Value& like) {
  return std::visit(
      [&](const auto& x) -> Value {
        std::decay_t<decltype(x)> y{};
        if constexpr (std::is_same_v<decltype(y), Count>) {
          // An element size of 0 turns off the check against the bytes left. These cases have no
          // elements behind the count, so any other size would make a nonzero count end of file.
          y.n = ar.ReadCount(0);
        } else {
          ar >> y;
        }
        return y;
      },
      like);
}

struct PrimitiveCase {
  const char* name;
  Value value;
  Bytes bytes;
  bool canonical = true;  // false: a form the framework reads but never writes
};

std::string chars(std::size_t n) { return std::string(n, 'x'); }

// A count is a word, or FFFF and a dword, so 0xFFFF itself needs the long form. A string length is
// one byte up to 0xFE, then FF and a word, then FF FFFF and a dword, and so on. It counts bytes,
// not characters: "ab" and one accented letter give 4. The UTF-16 forms load as UTF-8, with a lone
// surrogate becoming U+FFFD.
std::vector<PrimitiveCase> primitiveCases() {
  return {
      {"u8", std::uint8_t{0xAB}, {0xAB}},
      {"i8", std::int8_t{-2}, {0xFE}},
      {"u16", std::uint16_t{0x1234}, {0x34, 0x12}},
      {"i16", std::int16_t{-2}, {0xFE, 0xFF}},
      {"u32", std::uint32_t{0x12345678}, {0x78, 0x56, 0x34, 0x12}},
      {"i32", std::int32_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"u64", std::uint64_t{0x0102030405060708}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"i64", std::int64_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float", 1.5f, {0x00, 0x00, 0xC0, 0x3F}},
      {"double", -2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {"count 0", Count{0}, {0x00, 0x00}},
      {"count FFFE", Count{0xFFFE}, {0xFE, 0xFF}},
      {"count FFFF", Count{0xFFFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {"count 10000", Count{0x10000}, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
      {"count 5 long form", Count{5}, {0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00}, false},
      {"empty string", std::string(), {0x00}},
      {"string", std::string("ab\xC3\xA9"), Bytes{0x04} + text("ab\xC3\xA9")},
      {"string FE", chars(0xFE), Bytes{0xFE} + text(chars(0xFE))},
      {"string FF", chars(0xFF), Bytes{0xFF, 0xFF, 0x00} + text(chars(0xFF))},
      {"string FFFD", chars(0xFFFD), Bytes{0xFF, 0xFD, 0xFF} + text(chars(0xFFFD))},
      // FF FE FF would mark a UTF-16 string: 0xFFFE bytes take the 32-bit form.
      {"string FFFE", chars(0xFFFE), Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00} + text(chars(0xFFFE))},
      {"string FFFF", chars(0xFFFF), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00} + text(chars(0xFFFF))},
      {"string 10000", chars(0x10000), Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00} + text(chars(0x10000))},
      {"string 3 word form", std::string("abc"), Bytes{0xFF, 0x03, 0x00} + text("abc"), false},
      {"string 3 dword form", std::string("abc"), Bytes{0xFF, 0xFF, 0xFF, 3, 0, 0, 0} + text("abc"), false},
      {"string 3 qword form", std::string("abc"),
       Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0} + text("abc"), false},
      // UTF-16LE "a", U+00E9, U+20AC, U+1D11E (a surrogate pair): five code units.
      {"unicode string",
       std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"),
       {0xFF, 0xFE, 0xFF, 5, 'a', 0, 0xE9, 0, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD},
       false},
      {"unicode string word form", std::string("ab"), {0xFF, 0xFE, 0xFF, 0xFF, 2, 0, 'a', 0, 'b', 0}, false},
      {"unicode lone surrogate", std::string("\xEF\xBF\xBDz"), {0xFF, 0xFE, 0xFF, 2, 0x00, 0xD8, 'z', 0}, false},
  };
}

TEST(Archive, PrimitivesInBothDirections) {
  for (const PrimitiveCase& c : primitiveCases()) {
    SCOPED_TRACE(c.name);
    // Forms that are only read cannot be compared with stored output, since storing the same value
    // picks the canonical bytes.
    if (c.canonical) {
      EXPECT_EQ(store([&](CArchive& ar) { put(ar, c.value); }), c.bytes);
    }
    load(c.bytes, [&](CArchive& ar) { EXPECT_EQ(get(ar, c.value), c.value); });
  }
}

TEST(Archive, EveryTruncatedPrimitiveIsEndOfFile) {
  for (const PrimitiveCase& c : primitiveCases()) {
    // Tries each length up to 12, which covers the length prefixes, then jumps to one byte short
    // of the whole. For the 258 bytes of "string FF" that is 0 to 12 and then 257, rather than
    // every cut of a long text.
    for (std::size_t len = 0; len < c.bytes.size(); len = len < 12 ? len + 1 : c.bytes.size() - 1) {
      SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(len));
      const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<long>(len));
      EXPECT_EQ(causeOf([&] { load(cut, [&](CArchive& ar) { get(ar, c.value); }); }), CArchiveException::endOfFile);
      // Needed to end the loop: once len is 12 or more, the step keeps yielding size - 1, which is
      // still below size.
      if (len == c.bytes.size() - 1) break;
    }
  }
}

// The causes describe the archive, not the attempt: writing to a loading archive is readOnly,
// reading from a storing one is writeOnly.
TEST(Archive, WrongDirectionIsRefused) {
  MemoryArchiveStream in(Bytes{1, 2});
  CArchive loading(in, CArchive::load);
  EXPECT_EQ(causeOf([&] { loading << std::uint8_t{1}; }), CArchiveException::readOnly);
  MemoryArchiveStream out;
  CArchive storing(out, CArchive::store);
  std::uint8_t b;
  EXPECT_EQ(causeOf([&] { storing >> b; }), CArchiveException::writeOnly);
  EXPECT_EQ(causeOf([&] { storing.ReadObject(nullptr); }), CArchiveException::writeOnly);
}

// ---- objects

TEST(Archive, ObjectsClassSeenTwiceNullAndReference) {
  CTestPoint a(1, 2), b(3, 4);
  const Bytes expected = kPoint12 +                               // new class 1, object 2
                         Bytes{0x01, 0x80} + le32(3) + le32(4) +  // class 1 again, object 3
                         Bytes{0x00, 0x00} +                      // null
                         Bytes{0x02, 0x00};                       // object 2 again
  EXPECT_EQ(store([&](CArchive& ar) {
              ar.WriteObject(&a);
              ar.WriteObject(&b);
              ar.WriteObject(nullptr);
              ar.WriteObject(&a);
            }),
            expected);

  load(expected, [&](CArchive& ar) {
    auto first = ar.ReadOwned<CTestPoint>();
    auto second = ar.ReadOwned<CTestPoint>();
    // Starts as true so that the checks below prove the call sets it to false, for a null as well
    // as for a reference.
    bool isNew = true;
    EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CTestPoint), &isNew), nullptr);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(CTestPoint), &isNew), first.get());
    EXPECT_FALSE(isNew);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x, 1);
    EXPECT_EQ(first->y, 2);
    EXPECT_EQ(second->x, 3);
    EXPECT_EQ(second->y, 4);
  });
  // Only the locals a and b remain. The two loaded points went with their owners, and the repeated
  // reference created no third one.
  EXPECT_EQ(liveObjects, 2);
}

TEST(Archive, NestedObjectsShareOneNumbering) {
  // root(node) -> child(point3); root's peer is the child again; a second node's peer is root.
  CTestNode root;
  // Classes and objects draw from one sequence, and an object gets its number before its members
  // are written. So root takes 1 and 2, its child's class 3 and the child 4.
  root.name = "r";
  auto* p3 = new CTestPoint3;
  p3->x = 7, p3->z = 9;
  root.child.reset(p3);
  root.peer = p3;
  const Bytes nodeClass = Bytes{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00} + text("CTestNode");
  const Bytes expected = nodeClass + Bytes{0x01, 'r'} +                                     // class 1, object 2
                         Bytes{0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00} + text("CTestPoint3") +  // class 3, object 4
                         le32(7) + le32(0) + le32(9) +                                      //
                         Bytes{0x04, 0x00};                                                 // peer: object 4
  EXPECT_EQ(store([&](CArchive& ar) { ar.WriteObject(&root); }), expected);

  load(expected, [&](CArchive& ar) {
    auto node = ar.ReadOwned<CTestNode>();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, "r");
    auto* child = dynamic_cast<CTestPoint3*>(node->child.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->z, 9);
    // The same address, not an equal copy: the reference 04 00 resolves to the child loaded just
    // before.
    EXPECT_EQ(node->peer, child);
    EXPECT_EQ(node->schemaSeen, 2u);  // the schema stored with the class, once per Serialize
    EXPECT_EQ(node->schemaAgain, 0xFFFFFFFFu);
    EXPECT_EQ(ar.GetObjectSchema(), 0xFFFFFFFFu);
  });
}

TEST(Archive, BigIndexesUseTheLongTags) {
  // Fill indexes 1..0x7FFE (one class, then points), so the next class gets 0x7FFF.
  std::vector<std::unique_ptr<CTestPoint>> points;
  // Index 1 goes to the class and each point takes one more, so the 0x7FFD points end exactly at
  // 0x7FFE.
  for (int i = 2; i <= 0x7FFE; ++i) points.push_back(std::make_unique<CTestPoint>());
  CTestNode n1, n2;
  const Bytes bytes = store([&](CArchive& ar) {
    for (auto& p : points) ar.WriteObject(p.get());
    ar.WriteObject(&n1);                  // class 0x7FFF, object 0x8000
    ar.WriteObject(&n2);                  // class by big tag, object 0x8001
    ar.WriteObject(&n1);                  // reference by big tag
    ar.WriteObject(points.back().get());  // index 0x7FFE still fits a word
  });
  // A word of 0x7FFF announces a 32-bit tag, so the largest index that fits a word is 0x7FFE. The
  // top bit marks a class in both sizes: 0x8001 is class 1, 0x80007FFF is class 0x7FFF. An empty
  // node adds five zero bytes: name length, null child, null peer.
  const Bytes tail = Bytes{0x01, 0x80} + le32(0) + le32(0) +  // last point
                     Bytes{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00} + text("CTestNode") + Bytes{0, 0, 0, 0, 0} +
                     Bytes{0xFF, 0x7F} + le32(0x80007FFF) + Bytes{0, 0, 0, 0, 0} +  // known class, big form
                     Bytes{0xFF, 0x7F} + le32(0x8000) +                             // object 0x8000
                     Bytes{0xFE, 0x7F};                                             // object 0x7FFE
  ASSERT_GE(bytes.size(), tail.size());
  // Only the end is compared; what comes before is the long run of identical points that fills the
  // index table.
  EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(tail.size()), bytes.end()), tail);

  load(bytes, [&](CArchive& ar) {
    std::vector<std::unique_ptr<CTestPoint>> loaded;
    for (std::size_t i = 0; i < points.size(); ++i) loaded.push_back(ar.ReadOwned<CTestPoint>());
    auto m1 = ar.ReadOwned<CTestNode>();
    auto m2 = ar.ReadOwned<CTestNode>();
    EXPECT_NE(m2, nullptr);
    EXPECT_EQ(ar.ReadObject(nullptr), m1.get());
    EXPECT_EQ(ar.ReadObject(nullptr), loaded.back().get());
  });
}

// A reader that frees an object before the load ends forgets it, and with it what it owned:
// a later reference to either is a bad index, not a read of freed memory; older objects stay.
TEST(Archive, ReferenceToAForgottenObjectIsABadIndex) {
  CTestPoint before(1, 2);
  CTestNode node;
  node.name = "n";
  node.child = std::make_unique<CTestPoint>(3, 4);
  // The indexes are class 1, `before` 2, node class 3, node 4, child 5. The last tag therefore
  // refers to 4 in the first round and to 5 in the second.
  for (const bool toChild : {false, true}) {
    const Bytes bytes = store([&](CArchive& ar) {
      ar.WriteObject(&before);
      ar.WriteObject(&node);
      ar.WriteObject(&before);
      ar.WriteObject(toChild ? node.child.get() : static_cast<CObject*>(&node));
    });
    EXPECT_EQ(causeOf([&] {
                load(bytes, [&](CArchive& ar) {
                  auto first = ar.ReadOwned<CTestPoint>();
                  // The temporary owner lives until the end of the full expression, so Forget gets
                  // a live object, which is deleted right after the call.
                  ar.Forget(ar.ReadOwned<CTestNode>().get());
                  EXPECT_EQ(ar.ReadObject(nullptr), first.get());
                  ar.ReadObject(nullptr);
                });
              }),
              CArchiveException::badIndex)
        << toChild;
  }
}

TEST(Archive, ShortReferenceInTheLongFormLoads) {
  // Index 2 would fit a word, and storing would write it so. The reader accepts the 32-bit form
  // for it too.
  load(kPoint12 + Bytes{0xFF, 0x7F} + le32(2), [&](CArchive& ar) {
    auto p = ar.ReadOwned<CTestPoint>();
    EXPECT_EQ(ar.ReadObject(nullptr), p.get());
  });
}

struct BadCase {
  const char* name;
  Bytes bytes;
  CArchiveException::Cause cause;
  const CRuntimeClass* expected = nullptr;
};

TEST(Archive, BadObjectStreamsRaiseTheirCause) {
  using E = CArchiveException;
  // Each entry breaks one rule of the tag format. Where kPoint12 comes first, it loads properly
  // and fills index 1 (class) and index 2 (object), so 02 80 asks for a class and finds an object,
  // while 01 00 does the reverse.
  const BadCase cases[] = {
      {"unknown class", Bytes{0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00} + text("Nope"), E::badClass},
      {"class that is not serializable", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00} + text("CObject"), E::badClass},
      {"other schema", Bytes{0xFF, 0xFF, 0x07, 0x00, 0x0A, 0x00} + text("CTestPoint") + le32(1) + le32(2),
       E::badSchema},
      {"unexpected class", kPoint12, E::badClass, RUNTIME_CLASS(CTestNode)},
      {"base class where derived expected", kPoint12, E::badClass, RUNTIME_CLASS(CTestPoint3)},
      {"object index past the table", {0x05, 0x00}, E::badIndex},
      {"big object index past the table", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, E::badIndex},
      {"class index past the table", {0x05, 0x80}, E::badIndex},
      {"big class index past the table", {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x80}, E::badIndex},
      {"class index zero", {0x00, 0x80}, E::badIndex},
      {"class index naming an object", kPoint12 + Bytes{0x02, 0x80}, E::badIndex},
      {"object index naming a class", kPoint12 + Bytes{0x01, 0x00}, E::badIndex},
      {"class name past the end", Bytes{0xFF, 0xFF, 0x01, 0x00, 0xFF, 0x00} + text("CTestPoint"), E::endOfFile},
      {"object cut short", Bytes(kPoint12.begin(), kPoint12.end() - 1), E::endOfFile},
      {"tag cut short", {0xFF}, E::endOfFile},
      {"big tag cut short", {0xFF, 0x7F, 0x01}, E::endOfFile},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(causeOf([&] {
                load(c.bytes, [&](CArchive& ar) {
                  std::vector<std::unique_ptr<CObject>> owned;
                  // Reads on until the bytes run out, so the cases that begin with a good point
                  // get as far as the bad tag behind it.
                  while (ar.remaining() > 0) {
                    bool isNew = false;
                    CObject* o = ar.ReadObject(c.expected, &isNew);
                    // Only new objects are taken over. A reference names one that already has an
                    // owner and would be freed twice.
                    if (isNew) owned.emplace_back(o);
                  }
                });
              }),
              c.cause);
  }
  // Covers all the cases together: neither objects loaded before the bad tag nor half-loaded ones
  // may remain.
  EXPECT_EQ(liveObjects, 0);
}

TEST(Archive, FailedLoadFreesTheObjectAndWhatItLoaded) {
  // A node named "fail" with a point child and a new point peer: both made, then the node raises.
  const Bytes bytes = Bytes{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00} + text("CTestNode") + Bytes{0x04} + text("fail") +
                      kPoint12 + Bytes{0x03, 0x80} + le32(5) + le32(6);
  // The result can be dropped because the call throws. The node (2), its child (4) and the adopted
  // peer (5) are all gone afterwards.
  EXPECT_EQ(causeOf([&] { load(bytes, [&](CArchive& ar) { ar.ReadObject(nullptr); }); }), CArchiveException::badSchema);
  EXPECT_EQ(liveObjects, 0);
}

TEST(Archive, ReferenceToAnObjectWhoseLoadFailedIsBadIndex) {
  // Tolerant (2) swallows the failure of its first member, node 4, then names object 4.
  const Bytes bytes = Bytes{0xFF, 0xFF, 0x00, 0x00, 0x0D, 0x00} + text("CTestTolerant") +
                      Bytes{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00} + text("CTestNode") + Bytes{0x04} + text("fail") +
                      Bytes{0, 0, 0, 0} + Bytes{0x04, 0x00};
  // The first failure is caught inside CTestTolerant, so the badIndex seen here comes from its
  // second read, which names the failed node by its index 4.
  EXPECT_EQ(causeOf([&] { load(bytes, [&](CArchive& ar) { ar.ReadOwned<CTestTolerant>(); }); }),
            CArchiveException::badIndex);
  EXPECT_EQ(liveObjects, 0);
}

// The second tag refers to object 2, which `p` already owns. ReadOwned must refuse it, or two
// unique_ptrs would delete the same point.
TEST(Archive, SharedObjectWhereAnOwnedOneIsExpected) {
  EXPECT_EQ(causeOf([&] {
              load(kPoint12 + Bytes{0x02, 0x00}, [&](CArchive& ar) {
                auto p = ar.ReadOwned<CTestPoint>();
                ar.ReadOwned<CTestPoint>();
              });
            }),
            CArchiveException::badIndex);
}

// A chain of nodes, each the child of the one before.
Bytes nodeChain(int depth) {
  // Needs a depth of at least 1. Children nest before any peer is read, so the peers all come at
  // the end, innermost first. For depth 2 the bytes after the class name are 00, then 01 80 00,
  // then 00 00 for the last child, then two null peers.
  Bytes b = Bytes{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00} + text("CTestNode") + Bytes{0x00};
  for (int i = 1; i < depth; ++i) b = b + Bytes{0x01, 0x80, 0x00};
  b = b + Bytes{0x00, 0x00};                            // the last node's child
  for (int i = 0; i < depth; ++i) b = b + Bytes{0, 0};  // every peer
  return b;
}

TEST(Archive, DeepNestingIsRefusedNotACrash) {
  // Each level adds calls to the stack, so the depth has to be bounded. A chain of 500 must still
  // load and one of 5000 must raise `generic`; the bound lies somewhere between.
  load(nodeChain(500), [&](CArchive& ar) { EXPECT_NE(ar.ReadOwned<CTestNode>(), nullptr); });
  EXPECT_EQ(causeOf([&] { load(nodeChain(5000), [&](CArchive& ar) { ar.ReadOwned<CTestNode>(); }); }),
            CArchiveException::generic);
  EXPECT_EQ(liveObjects, 0);
}

TEST(Archive, ClassTagsAlone) {
  const Bytes bytes = kPointClass + Bytes{0x01, 0x80};
  EXPECT_EQ(store([&](CArchive& ar) {
              ar.WriteClass(RUNTIME_CLASS(CTestPoint));
              ar.WriteClass(RUNTIME_CLASS(CTestPoint));
            }),
            bytes);
  load(bytes, [&](CArchive& ar) {
    unsigned schema = 0;
    // The expected class may be a base of the one found: asking for CObject accepts CTestPoint.
    EXPECT_EQ(ar.ReadClass(RUNTIME_CLASS(CObject), &schema), RUNTIME_CLASS(CTestPoint));
    EXPECT_EQ(schema, 1u);
    EXPECT_EQ(ar.ReadClass(nullptr), RUNTIME_CLASS(CTestPoint));
    // The schema is known for a class read by its short tag 01 80 as well, although the stream
    // holds it only where the class was introduced.
    EXPECT_EQ(ar.GetObjectSchema(), 1u);
  });
  // A class that cannot be serialized is refused on storing too, but as `generic`; the same class
  // in a loaded stream is badClass.
  EXPECT_EQ(causeOf([&] { store([&](CArchive& ar) { ar.WriteClass(RUNTIME_CLASS(CObject)); }); }),
            CArchiveException::generic);
}

// ---- collections

template <class C>
void checkCollection(const char* name, void (*serialize)(CArchive&, C&), C& value, const Bytes& bytes) {
  SCOPED_TRACE(name);
  EXPECT_EQ(store([&](CArchive& ar) { serialize(ar, value); }), bytes);
  C loaded{};
  load(bytes, [&](CArchive& ar) { serialize(ar, loaded); });
  // Compares the two by storing again, since owned objects in a vector have no equality of their
  // own. This also shows that null entries and the order survive.
  EXPECT_EQ(store([&](CArchive& ar) { serialize(ar, loaded); }), bytes);  // same content back
  C untouched{};
  EXPECT_EQ(
      causeOf([&] { load(Bytes(bytes.begin(), bytes.end() - 1), [&](CArchive& ar) { serialize(ar, untouched); }); }),
      CArchiveException::endOfFile);
  // A load that fails on the last byte must not leave the elements read before it in the caller's
  // collection.
  EXPECT_TRUE(untouched.empty());
}

TEST(Archive, CollectionForms) {
  std::vector<std::uint16_t> words{1, 0xFFFF};
  checkCollection("words", SerializeWordArray, words, {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFF});
  std::vector<std::uint32_t> dwords{0x01020304};
  checkCollection("dwords", SerializeDWordArray, dwords, {0x01, 0x00, 0x04, 0x03, 0x02, 0x01});
  std::vector<std::string> strings{"a", "", "bc"};
  checkCollection("strings", SerializeStringArray, strings, Bytes{0x03, 0x00, 0x01, 'a', 0x00, 0x02, 'b', 'c'});
  // The array shares the archive's numbering with its elements: the first point introduces class
  // 1, the null adds no index, and the second point uses the short tag 01 80.
  std::vector<std::unique_ptr<CObject>> objects;
  objects.push_back(std::make_unique<CTestPoint>(1, 2));
  objects.push_back(nullptr);
  objects.push_back(std::make_unique<CTestPoint>(3, 4));
  checkCollection("objects", SerializeObArray, objects,
                  Bytes{0x03, 0x00} + kPoint12 + Bytes{0x00, 0x00, 0x01, 0x80} + le32(3) + le32(4));
  std::vector<std::uint32_t> none;
  checkCollection("empty", SerializeDWordArray, none, {0x00, 0x00});
}

TEST(Archive, ObjectArrayRefusesTheSameObjectTwice) {
  EXPECT_EQ(causeOf([&] {
              // The first 02 00 is the element count; the last is a reference to object 2, the
              // point just loaded. Each element needs an owner of its own, so the array refuses
              // it.
              load(Bytes{0x02, 0x00} + kPoint12 + Bytes{0x02, 0x00}, [&](CArchive& ar) {
                std::vector<std::unique_ptr<CObject>> objects;
                SerializeObArray(ar, objects);
              });
            }),
            CArchiveException::badIndex);
  EXPECT_EQ(liveObjects, 0);
}

TEST(Archive, HugeCountsWithFewBytesAreEndOfFileWithoutAllocating) {
  // FFFF and then the dword 0x7FFFFFFF, followed by only eight bytes of data.
  const Bytes hugeCount = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8};
  // The same length as a string prefix: FF, then FFFF, then the dword 0x7FFFFFFF, with eight bytes
  // behind it.
  const Bytes hugeString = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::pair<const char*, std::function<void(CArchive&)>> readers[] = {
      {"words",
       [](CArchive& ar) {
         std::vector<std::uint16_t> v;
         SerializeWordArray(ar, v);
       }},
      {"dwords",
       [](CArchive& ar) {
         std::vector<std::uint32_t> v;
         SerializeDWordArray(ar, v);
       }},
      {"strings",
       [](CArchive& ar) {
         std::vector<std::string> v;
         SerializeStringArray(ar, v);
       }},
      {"objects",
       [](CArchive& ar) {
         std::vector<std::unique_ptr<CObject>> v;
         SerializeObArray(ar, v);
       }},
  };
  // One MiB is far more than these tiny inputs need, yet far below what the claimed counts would
  // take. Sizing a buffer from such a count first would throw bad_alloc, which causeOf does not
  // catch.
  AllocationLimit limit(1 << 20);
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.first);
    EXPECT_EQ(causeOf([&] { load(hugeCount, reader.second); }), CArchiveException::endOfFile);
  }
  std::string s;
  EXPECT_EQ(causeOf([&] { load(hugeString, [&](CArchive& ar) { ar >> s; }); }), CArchiveException::endOfFile);
  // A class name may be at most what is left.
  EXPECT_EQ(causeOf([&] {
              // The name length is 0xFFFF with a single byte left.
              load({0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 'C'}, [&](CArchive& ar) { ar.ReadObject(nullptr); });
            }),
            CArchiveException::endOfFile);
}

TEST(Archive, ReadCountChecksElementsAgainstWhatIsLeft) {
  // Three elements of two bytes need six, which is exactly what is left; the second part of the
  // test has five and must fail at the count already.
  load({0x03, 0x00, 1, 2, 3, 4, 5, 6}, [](CArchive& ar) {
    EXPECT_EQ(ar.ReadCount(2), 3u);
    // Uses up the six bytes, as load() checks that none are left.
    ar.Read(std::vector<std::uint8_t>(6).data(), 6);
  });
  EXPECT_EQ(causeOf([] {
              load({0x03, 0x00, 1, 2, 3, 4, 5}, [](CArchive& ar) { ar.ReadCount(2); });
            }),
            CArchiveException::endOfFile);
}

// ---- registry

TEST(RuntimeClass, FindByNameDerivationAndRegistrarLifetime) {
  EXPECT_EQ(CRuntimeClass::Find("CTestPoint"), RUNTIME_CLASS(CTestPoint));
  // Names are matched with regard to case.
  EXPECT_EQ(CRuntimeClass::Find("ctestpoint"), nullptr);
  EXPECT_EQ(CRuntimeClass::Find("Nope"), nullptr);
  EXPECT_TRUE(RUNTIME_CLASS(CTestPoint3)->IsDerivedFrom(RUNTIME_CLASS(CTestPoint)));
  EXPECT_TRUE(RUNTIME_CLASS(CTestPoint3)->IsDerivedFrom(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(RUNTIME_CLASS(CTestPoint)->IsDerivedFrom(RUNTIME_CLASS(CTestPoint3)));

  // As a plug-in's classes come and go: a second class of the same name does not replace the first.
  static const CRuntimeClass pluginClass = {"CTestPluginOnly", 1, nullptr, RUNTIME_CLASS(CObject)};
  static const CRuntimeClass samePoint = {"CTestPoint", 1, nullptr, RUNTIME_CLASS(CObject)};
  {
    // Registration lasts as long as the registrar. Both leave at the end of this block, and
    // removing samePoint must not take away the first class registered under that name.
    ClassRegistrar a(&pluginClass), b(&samePoint);
    EXPECT_EQ(CRuntimeClass::Find("CTestPluginOnly"), &pluginClass);
    EXPECT_EQ(CRuntimeClass::Find("CTestPoint"), RUNTIME_CLASS(CTestPoint));
  }
  EXPECT_EQ(CRuntimeClass::Find("CTestPluginOnly"), nullptr);
  EXPECT_EQ(CRuntimeClass::Find("CTestPoint"), RUNTIME_CLASS(CTestPoint));
}

// ---- file descriptors

TEST(FdArchiveStream, FileRoundTripLargerThanItsBuffer) {
  platform::testing::TempDir dir;
  const auto path = dir / "layout.bin";
  // Above 0xFFFD, so its length takes the seven-byte form counted in the position check below.
  const std::string big = chars(200000);
  CTestPoint p(1, 2);
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    FdArchiveStream out(fd);
    CArchive ar(out, CArchive::store);
    ar << std::uint32_t{0xDEADBEEF} << big;
    ar.WriteObject(&p);
    ar.WriteObject(&p);
    // The position counts bytes accepted by the stream, before the flush: 4 + 7 + 200000 + 24 + 2
    // = 200037.
    EXPECT_EQ(out.position(), 4u + 7u + big.size() + kPoint12.size() + 2u);
    // Must come before close(): bytes still in the buffer could not be written to a closed
    // descriptor.
    out.flush();
    ::close(fd);
  }
  const Bytes file = platform::testing::readFile(path);
  const Bytes tail = kPoint12 + Bytes{0x02, 0x00};
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(Bytes(file.end() - static_cast<long>(tail.size()), file.end()), tail);

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    FdArchiveStream in(fd);
    // For a regular file the stream knows the number of bytes left before anything is read.
    EXPECT_EQ(in.remaining(), file.size());
    CArchive ar(in, CArchive::load);
    std::uint32_t marker;
    std::string s;
    ar >> marker >> s;
    EXPECT_EQ(marker, 0xDEADBEEFu);
    EXPECT_EQ(s, big);
    auto q = ar.ReadOwned<CTestPoint>();
    EXPECT_EQ(ar.ReadObject(nullptr), q.get());
    EXPECT_EQ(in.remaining(), 0u);
    std::uint8_t b;
    EXPECT_EQ(causeOf([&] { ar >> b; }), CArchiveException::endOfFile);
  }
  ::close(fd);
}

TEST(FdArchiveStream, PipeCountsAreCheckedAgainstRealBytes) {
  for (const Bytes& input :
       {Bytes{0x02, 0x00, 0x01, 'a', 0x01, 'b'}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The input is a few bytes, so the pipe takes it whole before anyone reads. The write end is
    // then closed, so the reader meets end of file instead of waiting for more.
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    FdArchiveStream in(fds[0]);
    CArchive ar(in, CArchive::load);
    std::vector<std::string> strings;
    // Six bytes is the valid list of "a" and "b". The other input has seven and claims 0x7FFFFFFF
    // strings with one byte behind the count.
    if (input.size() == 6) {
      SerializeStringArray(ar, strings);
      EXPECT_EQ(strings, (std::vector<std::string>{"a", "b"}));
    } else {
      // The size of a pipe's content is not known beforehand, so the limit shows that the claimed
      // count is not used to reserve memory.
      AllocationLimit limit(1 << 20);
      EXPECT_EQ(causeOf([&] { SerializeStringArray(ar, strings); }), CArchiveException::endOfFile);
    }
    ::close(fds[0]);
  }
}

TEST(FdArchiveStream, WriteErrorIsGeneric) {
  // Linux opens /dev/full normally but fails writes to it with "no space left on device".
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    FdArchiveStream out(fd);
    CArchive ar(out, CArchive::store);
    ar << std::uint32_t{1};
    // The four bytes only went into the buffer, so the error appears when flush() really writes
    // them.
    EXPECT_EQ(causeOf([&] { out.flush(); }), CArchiveException::generic);
  }
  ::close(fd);
}

}  // namespace
