/*
 * Checks the RIFF reader and writer against byte images assembled by hand. The small helpers build
 * the expected chunks independently of the code under test, and most cases run over a memory
 * stream whose bytes can be compared directly. Write tests create chunks, ascend and compare the
 * whole image; read tests build an image first and then walk it, checking positions, sizes and
 * error codes. The cases that need a real descriptor work in a temporary directory: the read-ahead
 * buffer, copying between files and refusal at open.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "formats/riff/riff_file.h"
#include "platform/core/testing/test_env.h"

using namespace platform;
using namespace riff;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value and extended, so a chain of + builds one image from left to
// right.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Stops at the first NUL, so zero bytes have to be appended separately as Bytes{0}.
Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
// Little-endian whatever the host: 1000 becomes E8 03 00 00.
Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// The size field counts the data without its pad byte. Passing pad = false builds an odd chunk
// that ends without one.
Bytes chunk(const char* id, const Bytes& data, bool pad = true) {
  Bytes b = str(id) + u32(static_cast<std::uint32_t>(data.size())) + data;
  if (pad && (data.size() & 1)) b.push_back(0);
  return b;
}
// The size covers the 4-byte form type as well as the body. No pad is added here, so a test with
// an odd body appends the zero itself.
Bytes form(const char* id, const char* type, const Bytes& body) {
  return str(id) + u32(static_cast<std::uint32_t>(body.size() + 4)) + str(type) + body;
}

std::unique_ptr<RiffFile> over(Bytes b) {
  return std::make_unique<RiffFile>(std::make_unique<MemoryStream>(std::move(b)));
}
// The cast holds only for a RiffFile made by over(); one opened on disk has a FileStream
// underneath. The reference lives no longer than `f`.
const Bytes& bytesOf(RiffFile& f) { return static_cast<MemoryStream&>(f.stream()).bytes(); }

const Bytes kFmt = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};

}  // namespace

// Writing: sizes patched on ascend, odd lengths padded, hints corrected; the bytes are exact.
TEST(RiffWrite, NestedFormsGetTheirSizesAndPads) {
  auto f = over({});
  ChunkInfo riff, list, data;
  // The hint of 1000 is deliberately wrong; the final size of 66 checked below shows that ascend()
  // replaced it.
  ASSERT_TRUE(f->createForm(kRiff, fourcc("WAVE"), 1000, &riff).isOk());
  EXPECT_EQ(riff.dataOffset, 8u);
  ASSERT_TRUE(f->createChunk(fourcc("fmt "), 16).isOk());
  ASSERT_TRUE(f->write(kFmt).isOk());
  ASSERT_TRUE(f->ascend().isOk());
  ASSERT_TRUE(f->createForm(kList, fourcc("INFO"), 0, &list).isOk());
  ASSERT_TRUE(f->createChunk(fourcc("INAM")).isOk());
  ASSERT_TRUE(f->write(str("Tone")).isOk());
  ASSERT_TRUE(f->write(Bytes{0}).isOk());  // 5 bytes: padded
  ASSERT_TRUE(f->ascend().isOk());
  ASSERT_TRUE(f->ascend(&list).isOk());
  // Form type 4, INAM header 8, then 5 data bytes and their pad. The pad counts in the parent's
  // size, though not in INAM's own.
  EXPECT_EQ(list.size, 4u + 8u + 6u);
  ASSERT_TRUE(f->createChunk(fourcc("data"), 0xFFFF).isOk());
  ASSERT_TRUE(f->write(Bytes{1, 2, 3}).isOk());
  ASSERT_TRUE(f->ascend(&data).isOk());
  EXPECT_EQ(data.size, 3u);
  ASSERT_TRUE(f->ascend(&riff).isOk());
  EXPECT_EQ(f->depth(), 0);

  const Bytes want = form(
      "RIFF", "WAVE",
      chunk("fmt ", kFmt) + form("LIST", "INFO", chunk("INAM", str("Tone") + Bytes{0})) + chunk("data", {1, 2, 3}));
  EXPECT_EQ(bytesOf(*f), want);
  // 4 for the type, 24 for "fmt ", 26 for LIST and 12 for "data" make 66, in an image of 74 bytes.
  EXPECT_EQ(riff.size, want.size() - 8);
  EXPECT_EQ(f->tell(), want.size());
}

TEST(RiffWrite, CloseFinishesOpenChunksAndSeveralTopLevelFormsFollowEachOther) {
  auto f = over({});
  ChunkInfo info;
  ASSERT_TRUE(f->createForm(kRiff, fourcc("imag"), 0).isOk());
  ASSERT_TRUE(f->write(str("hdr")).isOk());
  ASSERT_TRUE(f->ascend().isOk());
  ASSERT_TRUE(f->createForm(kRiff, fourcc("info"), 4096, &info).isOk());
  EXPECT_EQ(info.dataOffset, 24u);  // 16 bytes of padded "imag" form, then 8 of header
  ASSERT_TRUE(f->write(Bytes(7, 0xAA)).isOk());
  ASSERT_TRUE(f->ascend(&info).isOk());
  // Form type 4 plus 7 bytes. The form's data ends at 24 + 11 = 35, so a pad puts the next header
  // at 36.
  EXPECT_EQ(info.size, 11u);
  ASSERT_TRUE(f->createForm(kRiff, fourcc("ofs ")).isOk());
  ASSERT_TRUE(f->write(Bytes{1, 0}).isOk());
  ASSERT_TRUE(f->close().isOk());  // ascends the open form

  // The first two forms have sizes 7 and 11, so each needs an explicit pad; the third has size 6
  // and needs none.
  const Bytes want = form("RIFF", "imag", str("hdr")) + Bytes{0} + form("RIFF", "info", Bytes(7, 0xAA)) + Bytes{0} +
                     form("RIFF", "ofs ", {1, 0});
  EXPECT_EQ(bytesOf(*f), want);

  // Reading finds each form by type from the start; track forms in between are skipped.
  auto r = over(want);
  ASSERT_TRUE(r->descend(Find{kRiff, fourcc("ofs ")}).isOk());
  Bytes rest;
  ASSERT_TRUE(r->readRest(rest).isOk());
  EXPECT_EQ(rest, (Bytes{1, 0}));
  ASSERT_TRUE(r->ascend().isOk());
  EXPECT_EQ(r->tell(), want.size());
  ASSERT_TRUE(r->seek(0).isOk());
  // Id 0 matches any chunk, leaving the form type alone to choose the one whose header is at 16.
  ASSERT_TRUE(r->descend(Find{0, fourcc("info")}, &info).isOk());
  EXPECT_EQ(info.dataOffset, 24u);
}

TEST(RiffRead, WalksToChunksAndReadsStayInside) {
  // Layout: form header 0 to 11, "fmt " from 12, LIST from 36, "data" from 60, end at 72.
  const Bytes file =
      form("RIFF", "WAVE",
           chunk("fmt ", kFmt) + form("LIST", "INFO", chunk("INAM", str("abc"))) + chunk("data", {9, 8, 7, 6}));
  auto f = over(file);
  ChunkInfo riff, c;
  ASSERT_TRUE(f->descend(&riff).isOk());
  EXPECT_EQ(riff.id, kRiff);
  EXPECT_EQ(riff.formType, fourcc("WAVE"));
  EXPECT_EQ(f->tell(), 12u);

  ASSERT_TRUE(f->descend(Find{fourcc("fmt ")}, &c).isOk());
  EXPECT_EQ(c.size, 16u);
  Bytes big(100);
  std::size_t got = 0;
  ASSERT_TRUE(f->read(big, got).isOk());
  EXPECT_EQ(got, 16u);  // no further than the chunk
  EXPECT_TRUE(std::equal(kFmt.begin(), kFmt.end(), big.begin()));
  // The chunk is used up, so a demand for even one exact byte fails, where the plain read above
  // just returned fewer.
  EXPECT_EQ(f->readExact(std::span(big.data(), 1)).code(), platform::Errc::corrupt);
  ASSERT_TRUE(f->ascend().isOk());

  ASSERT_TRUE(f->descend(Find{fourcc("data")}, &c).isOk());  // steps over the LIST
  Bytes data;
  ASSERT_TRUE(f->readRest(data).isOk());
  EXPECT_EQ(data, (Bytes{9, 8, 7, 6}));
  ASSERT_TRUE(f->ascend().isOk());

  // Not found: the error and an unchanged position.
  const std::uint64_t at = f->tell();
  // The position is 72, the end of the form, so there is no chunk left to look at.
  platform::Result r = f->descend(Find{fourcc("cue ")});
  EXPECT_EQ(r.code(), platform::Errc::notFound);
  EXPECT_EQ(r.legacyCode(), kMmioErrChunkNotFound);
  EXPECT_NE(r.message().find("'cue '"), std::string::npos) << r.message();
  EXPECT_EQ(f->tell(), at);
  ASSERT_TRUE(f->ascend().isOk());
  EXPECT_EQ(f->tell(), file.size());
  // Nothing is open any more, so there is no chunk to step out of.
  EXPECT_EQ(f->ascend().code(), platform::Errc::invalidArgument);

  // Into the LIST and its odd chunk, whose pad byte is skipped on the way out.
  ASSERT_TRUE(f->seek(0).isOk());
  ASSERT_TRUE(f->descend().isOk());
  ASSERT_TRUE(f->descend(Find{kList, fourcc("INFO")}, &c).isOk());
  ASSERT_TRUE(f->descend(&c).isOk());
  EXPECT_EQ(c.id, fourcc("INAM"));
  ASSERT_TRUE(f->ascend().isOk());
  // INAM's data starts at 56 and is 3 bytes long: end() is 59, and the pad moves the position to
  // 60.
  EXPECT_EQ(f->tell(), c.end() + 1);
}

// Every size is checked against the chunk around it.
TEST(RiffRead, ChunksRunningPastTheirParentAreRefused) {
  // The nested cases carry extra bytes after the parent so that a check against the file's end
  // alone would pass. In the second, "data" would end at 20 + 20 = 40, inside the 62-byte file but
  // past its form's end at 24. In the last, 8 + 0xFFFFFFFF would wrap to 7 in 32 bits and seem to
  // fit, so the sum needs 64 bits.
  struct Case {
    const char* what;
    Bytes file;
    int depth;  // how many descends succeed before the refusal
    const char* message;
  } cases[] = {
      {"form longer than the file", str("RIFF") + u32(100) + str("WAVE") + chunk("data", {1, 2}), 0,
       "runs past the end of the file"},
      {"child longer than its form",
       form("RIFF", "WAVE", str("data") + u32(20) + Bytes(4, 0)) + chunk("junk", Bytes(30, 0)), 1,
       "chunk 'data' at offset 12 (20 bytes) runs past the end of 'RIFF' at offset 24"},
      {"grandchild longer than its list",
       form("RIFF", "WAVE", form("LIST", "INFO", str("INAM") + u32(9) + str("ab")) + Bytes(20, 0)), 2,
       "runs past the end of 'LIST'"},
      {"form too small for its type", str("RIFF") + u32(2) + Bytes{0, 0}, 0, "too small for its form type"},
      {"size near 4 GB", str("RIFF") + u32(0xFFFFFFFFu) + str("WAVE"), 0, "runs past"},
  };
  for (const Case& c : cases) {
    auto f = over(c.file);
    for (int i = 0; i < c.depth; ++i) ASSERT_TRUE(f->descend().isOk()) << c.what;
    platform::Result r = f->descend();
    EXPECT_EQ(r.code(), platform::Errc::corrupt) << c.what;
    EXPECT_EQ(r.legacyCode(), kMmioErrCannotRead) << c.what;
    EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
    // A refused descend must not leave the bad chunk on the chain.
    EXPECT_EQ(f->depth(), c.depth) << c.what;
  }
}

TEST(RiffRead, TolerantOfAMissingFinalPadAndTrailingBytes) {
  // An odd last chunk without its pad byte, then 3 stray bytes inside the form.
  Bytes body = chunk("abcd", {1, 2, 3}, false) + Bytes{0, 0, 0};
  auto f = over(form("RIFF", "TEST", body));
  ASSERT_TRUE(f->descend().isOk());
  ASSERT_TRUE(f->descend().isOk());
  // The data ends at 23 and the first stray byte is taken as the pad, giving 24. The form ends at
  // 26, so 2 bytes remain.
  ASSERT_TRUE(f->ascend().isOk());
  EXPECT_EQ(f->descend().code(), platform::Errc::notFound);  // fewer than 8 bytes left: no chunk
  auto g = over(chunk("abcd", {1, 2, 3}, false));
  ASSERT_TRUE(g->descend().isOk());
  ASSERT_TRUE(g->ascend().isOk());
  // 8 of header and 3 of data: the position stops at the file's end instead of moving to 12 for a
  // pad that is not there.
  EXPECT_EQ(g->tell(), 11u);
}

TEST(RiffWrite, WritesInsideAReadChunkStayInsideIt) {
  auto f = over(form("RIFF", "WAVE", chunk("data", {0, 0, 0, 0})));
  ASSERT_TRUE(f->descend().isOk());
  ASSERT_TRUE(f->descend(Find{fourcc("data")}).isOk());
  ASSERT_TRUE(f->write(Bytes{1, 2, 3, 4}).isOk());  // in place
  // The four bytes above filled the chunk, so one more would land outside it.
  EXPECT_EQ(f->write(Bytes{5}).code(), platform::Errc::outOfRange);
  ASSERT_TRUE(f->close().isOk());
  // Closing after an in-place write leaves the sizes and the length of the image as they were.
  EXPECT_EQ(bytesOf(*f), form("RIFF", "WAVE", chunk("data", {1, 2, 3, 4})));

  auto ro = std::make_unique<RiffFile>(std::make_unique<MemoryStream>(Bytes{}, false));
  EXPECT_FALSE(ro->createChunk(fourcc("data")).isOk());
  EXPECT_FALSE(ro->createForm(fourcc("data"), fourcc("WAVE")).isOk());
}

TEST(RiffFileOnDisk, CreateThenReadBack) {
  platform::testing::TempDir t;
  const auto path = t / "x.riff";
  std::unique_ptr<RiffFile> f;
  ASSERT_TRUE(RiffFile::open(path, OpenMode::create, f).isOk());
  ASSERT_TRUE(f->createForm(kRiff, fourcc("TEST")).isOk());
  // Well over the 64 KB read-ahead buffer, so the file cannot be served from a single fill.
  Bytes big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(f->createChunk(fourcc("big ")).isOk());
  ASSERT_TRUE(f->write(big).isOk());
  ASSERT_TRUE(f->ascend().isOk());
  ASSERT_TRUE(f->close().isOk());
  // Destroys the writer, and with it the descriptor, before the file is opened again for reading.
  f.reset();

  ASSERT_TRUE(RiffFile::open(path, OpenMode::read, f).isOk());
  ASSERT_TRUE(f->descend(Find{kRiff, fourcc("TEST")}).isOk());
  ASSERT_TRUE(f->descend(Find{fourcc("big ")}).isOk());
  // Small reads through the read-ahead buffer, then one large read.
  Bytes back(big.size());
  std::size_t off = 0;
  // 100 reads of 10 bytes leave `off` at 1000. The remaining 199000 bytes start in the buffer and
  // finish with a direct read, so the comparison also covers the join.
  for (; off < 1000; off += 10) ASSERT_TRUE(f->readExact(std::span(back.data() + off, 10)).isOk());
  ASSERT_TRUE(f->readExact(std::span(back.data() + off, back.size() - off)).isOk());
  EXPECT_EQ(back, big);
  EXPECT_FALSE(f->write(Bytes{1}).isOk());  // read only

  platform::Result r = RiffFile::open(t / "missing.wav", OpenMode::read, f);
  EXPECT_EQ(r.code(), platform::Errc::notFound);
  EXPECT_EQ(r.legacyCode(), kMmioErrFileNotFound);
}

TEST(Riff, FourCCText) {
  EXPECT_EQ(fourccText(fourcc("fmt ")), "fmt ");
  // NUL and DEL are not printable and come out as a backslash, x and two upper-case hex digits;
  // the letters around them stay as they are.
  EXPECT_EQ(fourccText(makeFourCC('a', '\0', '\x7f', 'b')), "a\\x00\\x7Fb");
}

// Bytes of another file copied into a chunk by the storage: the chunk's size and the position
// count them as written ones. Storage that cannot copy (memory) refuses and changes nothing; a
// source shorter than asked for gives what it has.
TEST(RiffWrite, BytesCopiedFromAnotherFileCountAsWritten) {
  platform::testing::TempDir dir;
  Bytes source(300000);
  // i * 7 alone repeats every 256 bytes. Adding i >> 11 makes bytes 2048 apart differ by one, so a
  // copy from an offset wrong by that much shows up.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  platform::testing::writeFile(dir / "source.bin", source);
  const int fd = ::open((dir / "source.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  auto memory = over({});
  ASSERT_TRUE(memory->createForm(kRiff, fourcc("info"), 0).isOk());
  // Starts at 1 so that the check for 0 proves the refused call set it.
  std::uint64_t copied = 1;
  const platform::Result refused = memory->copyFromFile(fd, 0, 100, copied);
  EXPECT_EQ(refused.code(), platform::Errc::unsupported);
  EXPECT_EQ(copied, 0u);
  // Still just after the 8-byte header and the form type.
  EXPECT_EQ(memory->tell(), 12u);

  std::unique_ptr<RiffFile> f;
  ASSERT_TRUE(RiffFile::open(dir / "out.cif", OpenMode::create, f).isOk());
  ChunkInfo info;
  ASSERT_TRUE(f->createForm(kRiff, fourcc("info"), 0).isOk());
  ASSERT_TRUE(f->write(str("ab")).isOk());
  // Starts at file offset 14, behind "ab". The test needs a file system where copy_file_range
  // works, since an unsupported result fails here.
  ASSERT_TRUE(f->copyFromFile(fd, 1000, 250001, copied).isOk());
  EXPECT_EQ(copied, 250001u);
  // The source has 300000 bytes, so only 10 remain from 299990.
  ASSERT_TRUE(f->copyFromFile(fd, 299990, 100, copied).isOk());
  EXPECT_EQ(copied, 10u);  // the end of the source
  EXPECT_EQ(f->tell(), 12u + 2 + 250001 + 10);
  ASSERT_TRUE(f->ascend(&info).isOk());
  // 250017 is odd, which is why the expected image below ends with a zero byte.
  EXPECT_EQ(info.size, 4u + 2 + 250001 + 10);
  ASSERT_TRUE(f->close().isOk());
  ::close(fd);

  const Bytes body =
      str("ab") + Bytes(source.begin() + 1000, source.begin() + 251001) + Bytes(source.begin() + 299990, source.end());
  EXPECT_EQ(platform::testing::readFile(dir / "out.cif"), form("RIFF", "info", body) + Bytes{0});
}

// A FIFO, a folder or a device is no RIFF file in any mode: refused at open, never waited on.
TEST(RiffFileOnDisk, WhatIsNoFileIsRefusedInEveryMode) {
  platform::testing::TempDir dir;
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path()))
    for (OpenMode mode : {OpenMode::read, OpenMode::readWrite, OpenMode::create}) {
      std::unique_ptr<RiffFile> f;
      const platform::Result r = RiffFile::open(path, mode, f);
      EXPECT_FALSE(r.isOk()) << kind << " " << path;
      // A refusal must leave the caller's pointer empty, and the message must name the path that
      // was refused.
      EXPECT_EQ(f, nullptr);
      EXPECT_NE(r.message().find(path.string()), std::string::npos) << r.message();
    }
}
