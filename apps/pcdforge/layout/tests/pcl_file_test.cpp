// The layout file: bytes written here by the format's rules load and store identically; files of
// other programs, bad indexes and markers and short files are refused without touching the model;
// a failed save keeps the old file.
#include "apps/pcdforge/layout/pcl_file.h"

#include <gtest/gtest.h>

#include "platform/core/atomic_file.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;
using platform::CArchiveException;
using platform::testing::readFile;
using platform::testing::writeFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

void u8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Low byte first; u8 keeps just the low eight bits of what it is given. The bytes are built by
// hand so that the expected file does not depend on the archive code under test.
void u16(Bytes& b, unsigned v) { u8(b, v & 0xFF), u8(b, v >> 8); }
void u32(Bytes& b, std::uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); }
// Lengths below 255 take one byte; longer ones take 0xFF and then 16 bits, so 300 characters begin
// with FF 2C 01.
void str(Bytes& b, const std::string& s) {
  if (s.size() < 255) {
    u8(b, static_cast<unsigned>(s.size()));
  } else {
    u8(b, 0xFF), u16(b, static_cast<unsigned>(s.size()));
  }
  b.insert(b.end(), s.begin(), s.end());
}

// Nine letters and a closing zero, ten bytes in all; the loader checks the zero too.
Bytes magic() { return Bytes{'C', 'D', 'C', 'A', 'T', 'A', 'L', 'O', 'G', 0}; }

void disc(Bytes& b, unsigned kind, const std::string& label, const std::string& id) {
  // Fields have no tags, so their order is the format. The last number here is read back as the
  // disc's created value.
  u16(b, kind), str(b, label), str(b, id), u16(b, 12), u32(b, 0x30A1B2C3);
  str(b, "/media/cdrom0/"), str(b, "PHOTO_CD/"), str(b, "PHOTO_CD/IMAGES/"), str(b, "INFO.PCD"), str(b, "");
}

// A 2 x 1 24-bit picture in the picture's archive form: tag "BA", length, header and one row.
void thumbnail(Bytes& b) {
  Bytes dib;
  // Two 3-byte pixels make 6 bytes, padded to a row of 8; with the 40-byte header the block is 48
  // bytes long.
  u32(dib, 40), u32(dib, 2), u32(dib, 1), u16(dib, 1), u16(dib, 24), u32(dib, 0), u32(dib, 8);
  u32(dib, 0), u32(dib, 0), u32(dib, 0), u32(dib, 0);
  for (int i = 0; i < 8; ++i) u8(dib, 0x10 + i);
  // Written low byte first, 0x4142 appears in the file as the letters B and A.
  u16(b, 0x4142), u32(b, static_cast<std::uint32_t>(dib.size()));
  b.insert(b.end(), dib.begin(), dib.end());
}

void image(Bytes& b, unsigned discIndex, unsigned index, const std::string& name, std::uint32_t size, char marker) {
  // The three names derive from one argument but differ, so fields read in the wrong order would
  // be noticed. Only marker D is followed by a picture.
  u8(b, discIndex), u16(b, index), str(b, name), str(b, "brief " + name), u32(b, size);
  str(b, "NEW" + name), u32(b, 0x12345678 + index), str(b, "Disc title");
  u8(b, static_cast<unsigned char>(marker));
  if (marker == 'D') thumbnail(b);
}

// Two discs, three images (one with a thumbnail, one with a long title).
Bytes twoDiscs() {
  Bytes b = magic();
  // Three images, two discs, and a total of 600, which is 100 + 200 + 300 from the images below.
  u16(b, 3), u16(b, 2), u32(b, 600), u16(b, 119);
  disc(b, 1, "PHOTO_CD", "0123456789");
  disc(b, 4, "", "1234-ABCD");
  image(b, 0, 1, "IMG0001.PCD", 100, 'D');
  // A 300-character name forces the long form of the string length, also in the two names derived
  // from it.
  image(b, 1, 7, std::string(300, 'L'), 200, 'N');
  image(b, 0, 2, "IMG0002.PCD", 300, 'N');
  return b;
}

Bytes stored(CCDcat& layout) {
  platform::MemoryArchiveStream s;
  {
    // The inner braces destroy the archive before the bytes are taken, so whatever it writes on
    // closing is included.
    platform::CArchive ar(s, platform::CArchive::store);
    SerializeLayoutFile(ar, layout);
  }
  return s.take();
}

// The cause a load gives, none when it loaded.
int loadCause(CCDcat& layout, Bytes bytes) {
  platform::MemoryArchiveStream s(std::move(bytes));
  // Only archive errors turn into a cause; any other exception goes on and fails the test.
  try {
    platform::CArchive ar(s, platform::CArchive::load);
    SerializeLayoutFile(ar, layout);
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return CArchiveException::none;
}

}  // namespace

TEST(PclFile, HandWrittenLayoutLoadsAndStoresIdentically) {
  const Bytes bytes = twoDiscs();
  CCDcat layout;
  ASSERT_EQ(loadCause(layout, bytes), CArchiveException::none);
  ASSERT_EQ(layout.ImageCount(), 3);
  ASSERT_EQ(layout.DiscCount(), 2);
  EXPECT_EQ(layout.TotalSize(), 600u);
  EXPECT_EQ(layout.MaxValue(), 119);
  EXPECT_EQ(layout.Disc(0).created, 0x30A1B2C3u);
  EXPECT_EQ(layout.Disc(1).discId, "1234-ABCD");
  EXPECT_EQ(layout.Image(1).fileName, std::string(300, 'L'));
  EXPECT_EQ(layout.Image(1).sourceIndex, 7);
  EXPECT_EQ(layout.Image(2).newName, "NEWIMG0002.PCD");
  ASSERT_TRUE(layout.Image(0).thumbnail);
  EXPECT_EQ(layout.Image(0).thumbnail->Width(), 2);
  EXPECT_FALSE(layout.Image(2).thumbnail);
  // Storing must give back every byte, which also covers the fields not checked one by one above.
  EXPECT_EQ(stored(layout), bytes);
}

TEST(PclFile, HostileFilesAreRefusedAndTheModelKept) {
  // A header alone, with no disc or image after it whatever the counts say.
  auto withCounts = [](unsigned images, unsigned discs) {
    Bytes b = magic();
    u16(b, images), u16(b, discs), u32(b, 0), u16(b, 0);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    int cause;
  } cases[] = {
      {"another program's file",
       [] {
         Bytes b = twoDiscs();
         b[0] = 'X';
         return b;
       }(),
       CArchiveException::badIndex},
      {"no terminating zero",
       [] {
         Bytes b = twoDiscs();
         // Byte 9 is the closing zero of the magic.
         b[9] = ' ';
         return b;
       }(),
       CArchiveException::badIndex},
      {"disc index 5 of two discs",
       [] {
         Bytes b = magic();
         u16(b, 1), u16(b, 2), u32(b, 1), u16(b, 0);
         disc(b, 1, "A", "1"), disc(b, 1, "B", "2");
         // Counts and discs are in order, so the index 5 is the only thing to refuse.
         image(b, 5, 1, "IMG0001.PCD", 1, 'N');
         return b;
       }(),
       CArchiveException::badIndex},
      {"marker X",
       [] {
         Bytes b = magic();
         u16(b, 1), u16(b, 1), u32(b, 1), u16(b, 0);
         disc(b, 1, "A", "1");
         // Neither D nor N, so the loader cannot tell whether a picture follows.
         image(b, 0, 1, "IMG0001.PCD", 1, 'X');
         return b;
       }(),
       CArchiveException::generic},
      {"cut in a string",
       [] {
         Bytes b = twoDiscs();
         // The file ends with a title and a one-byte marker, so three bytes less cuts off the
         // marker and the last two letters of the title.
         b.resize(b.size() - 3);
         return b;
       }(),
       CArchiveException::endOfFile},
      {"cut in the magic", Bytes{'C', 'D', 'C'}, CArchiveException::endOfFile},
      {"counts the bytes cannot hold", withCounts(0xFFFF, 0xFFFF), CArchiveException::endOfFile},
  };
  for (auto& c : cases) {
    CCDcat layout;
    // Each case starts from a loaded model, so a refused file has something to damage.
    ASSERT_EQ(loadCause(layout, twoDiscs()), CArchiveException::none);
    const Bytes before = stored(layout);
    const ImagePtr first = layout.ImageRef(0);
    EXPECT_EQ(loadCause(layout, c.bytes), c.cause) << c.what;
    EXPECT_EQ(stored(layout), before) << c.what;
    // Comparing pointers shows that the old objects are still in place, not rebuilt with equal
    // contents.
    EXPECT_EQ(layout.ImageRef(0), first) << c.what;
  }
  CCDcat empty;
  // Zero discs and images make a valid file, so the refusal above comes from the counts and not
  // from the short header.
  EXPECT_EQ(loadCause(empty, withCounts(0, 0)), CArchiveException::none);
  EXPECT_EQ(stored(empty), withCounts(0, 0));
}

TEST(PclFile, SaveReplacesAtOnceAndAFailedSaveKeepsTheFile) {
  platform::testing::TempDir dir;
  const auto path = dir.path() / "trip.pcl";
  CCDcat layout;
  ASSERT_EQ(loadCause(layout, twoDiscs()), CArchiveException::none);
  ASSERT_TRUE(SaveLayoutFile(path, layout).isOk());
  EXPECT_EQ(readFile(path), twoDiscs());

  CCDcat back;
  int cause = -1;
  ASSERT_TRUE(LoadLayoutFile(path, back, &cause));
  EXPECT_EQ(cause, CArchiveException::none);
  EXPECT_EQ(stored(back), twoDiscs());

  // The model now differs from the file, so a save that went through despite the error would be
  // seen.
  layout.Clear();
  platform::AtomicFile::setCommitHook(
      [](const std::filesystem::path&) { return platform::Result::error(platform::Errc::noSpace, "disk full"); });
  EXPECT_FALSE(SaveLayoutFile(path, layout).isOk());
  // The hook is set for the whole class, so it must be cleared or later saves in this process
  // would fail as well.
  platform::AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(readFile(path), twoDiscs());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

  // Twelve bytes are enough to read the whole magic, so the cause is a wrong one and not an early
  // end of file.
  writeFile(dir.path() / "other.pcl", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_FALSE(LoadLayoutFile(dir.path() / "other.pcl", back, &cause));
  EXPECT_EQ(cause, CArchiveException::badIndex);
  EXPECT_FALSE(LoadLayoutFile(dir.path() / "missing.pcl", back, &cause));
  // Neither failed load may touch the three images loaded before.
  EXPECT_EQ(back.ImageCount(), 3);
}
