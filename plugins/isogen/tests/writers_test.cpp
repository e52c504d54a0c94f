// Directory and path-table writers: block filling, padding and the Mode 2 subheaders.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/pt_file.h"
#include "plugins/isogen/xa_subheader.h"

using namespace fsgen::isogen;
using platform::testing::readFile;
using platform::testing::TempDir;

namespace {

// An image file in a temporary directory of its own. dir_ is declared before fd_ because the
// constructor needs its path to open the file; on destruction the descriptor is closed before the
// directory object goes. bytes() reads through the path, so tests end the writer's scope first to
// have pending blocks written.
class ImageFile {
 public:
  explicit ImageFile(int flags = O_RDWR | O_CREAT | O_TRUNC) { fd_ = ::open((dir_ / "image").c_str(), flags, 0644); }
  ~ImageFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  std::vector<std::uint8_t> bytes() const { return readFile(dir_ / "image"); }
  std::filesystem::path path() const { return dir_ / "image"; }

 private:
  TempDir dir_;
  int fd_ = -1;
};

// A record of exactly `size` bytes (odd identifier lengths, so no pad byte).
CDDirRecord recordOfSize(std::uint16_t size, bool xa) {
  CDDirRecord r;
  // A record has 33 fixed bytes, then the identifier, then 14 bytes of XA field if wanted: 250
  // gives a name of 217 characters, and 244 with XA gives 197. The size must be even and larger
  // than the fixed parts.
  const std::size_t n = size - 33 - (xa ? 14 : 0);
  r.SetNameAndSize(std::string(n, 'F'), xa);
  // Catches a size that cannot be met exactly, which would upset the block sums in the tests.
  EXPECT_EQ(r.recordSize, size);
  return r;
}

// The identifiers '\0' and '\1' stand for '.' and '..'. Such a record takes 34 bytes, or 48 with
// the XA field.
CDDirRecord dot(char id, bool xa) {
  CDDirRecord r;
  r.SetNameAndSize(std::string(1, id), xa);
  r.SetSubdir(1);
  return r;
}

std::vector<std::uint8_t> subheader(std::uint8_t submode) {
  const auto s = makeSubheader(submode);
  return {s.begin(), s.end()};
}

// The range is not checked, so tests assert the vector's size before slicing.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

}  // namespace

// The four subheader bytes are stored twice, which puts the submode at indexes 2 and 6.
TEST(Subheader, Bytes) {
  EXPECT_EQ(subheader(kSubmodeDescriptor), (std::vector<std::uint8_t>{0, 0, 0x09, 0, 0, 0, 0x09, 0}));
  EXPECT_EQ(subheader(kSubmodeEndOfFile), (std::vector<std::uint8_t>{0, 0, 0x89, 0, 0, 0, 0x89, 0}));
  EXPECT_EQ(subheader(kSubmodeData), (std::vector<std::uint8_t>{0, 0, 0x08, 0, 0, 0, 0x08, 0}));
  // The argument is what remains to be written: 2048 bytes fit into this block, making it the
  // last, while one byte more needs another block.
  EXPECT_EQ(submodeFor(2048), kSubmodeEndOfFile);
  EXPECT_EQ(submodeFor(2049), kSubmodeData);
}

TEST(DirFileWriter, ARecordNeverCrossesABlock) {
  ImageFile img;
  IsoDirRec window;
  {
    CDDirFileOnDisk out(img.fd(), 0, CDDirType::iso, CDDirMode::writing, &window, 0);
    // The size covers whole blocks except for the last: 2048 for the first with its unused tail,
    // then 250 for the ninth record. With the bare sum of the records, 2250, the tail would not be
    // accounted for.
    ASSERT_EQ(out.StartNewDirFile(2048 + 250), 1);
    for (int i = 0; i < 9; ++i) out << recordOfSize(250, false);  // 8 fill 2000 bytes
    EXPECT_EQ(out.Flush(), 1);
    EXPECT_EQ(out.HowMuchLeft(), 0u);
    EXPECT_FALSE(out.hasError());
  }
  const auto b = img.bytes();
  ASSERT_EQ(b.size(), 4096u);
  EXPECT_EQ(b[7 * 250], 250);                                       // the eighth record
  EXPECT_EQ(slice(b, 2000, 48), std::vector<std::uint8_t>(48, 0));  // the first block's tail
  EXPECT_EQ(b[2048], 250);                                          // the ninth starts the next block
  // The last block is filled up with zeros to its full 2048 bytes.
  EXPECT_EQ(b[2048 + 250], 0);
}

// The edge case is a directory that ends exactly at a block's end: 96 + 1952 = 2048. Starting the
// next block too early would leave a stray subheader behind it.
TEST(DirFileWriter, Mode2ExactBlockHasOneSubheader) {
  ImageFile img;
  IsoDirRec window;
  {
    CDDirFileOnDisk out(img.fd(), 0, CDDirType::iso, CDDirMode::writing, &window, 1);
    ASSERT_EQ(out.StartNewDirFile(2048), 1);
    out << dot('\0', true) << dot('\1', true);                   // 48 + 48
    for (int i = 0; i < 8; ++i) out << recordOfSize(244, true);  // 8 × 244 = 1952: exactly full
    EXPECT_EQ(out.Flush(), 1);
    EXPECT_EQ(out.HowMuchLeft(), 0u);
  }
  const auto b = img.bytes();
  ASSERT_EQ(b.size(), kMode2ImageBlock);  // no second subheader after the block
  EXPECT_EQ(slice(b, 0, 8), subheader(0x89));
  EXPECT_EQ(b[8], 48);
  // Skips the subheader (8) and the first record (48), then goes to the second record's identifier
  // at byte 33.
  EXPECT_EQ(b[8 + 48 + 32 + 1], 1);  // '..'
  EXPECT_EQ(b[8 + 2048 - 244], 244);
}

TEST(DirFileWriter, Mode2SubheadersOfATwoBlockDirectory) {
  ImageFile img;
  IsoDirRec window;
  {
    CDDirFileOnDisk out(img.fd(), 0, CDDirType::iso, CDDirMode::writing, &window, 1);
    // The layout pass's size: first block's records and tail, then 244 bytes.
    ASSERT_EQ(out.StartNewDirFile(2048 + 244), 1);
    out << dot('\0', true) << dot('\1', true);
    for (int i = 0; i < 9; ++i) out << recordOfSize(244, true);
    EXPECT_EQ(out.Flush(), 1);
    EXPECT_EQ(out.HowMuchLeft(), 0u);
  }
  const auto b = img.bytes();
  ASSERT_EQ(b.size(), 2u * kMode2ImageBlock);
  // At the first block 2292 bytes remain, more than one block holds, so it is marked as data; at
  // the second 244 remain, which makes it the last.
  EXPECT_EQ(slice(b, 0, 8), subheader(0x08));
  EXPECT_EQ(slice(b, kMode2ImageBlock, 8), subheader(0x89));
  EXPECT_EQ(b[kMode2ImageBlock + 8], 244);
}

TEST(DirFileWriter, AFailedWriteDropsTheRestAndReportsIt) {
  ImageFile made;
  // A second descriptor on the existing file, without write access, makes each write fail while
  // the writer itself is set up normally.
  const int readOnly = ::open(made.path().c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  IsoDirRec window;
  {
    CDDirFileOnDisk out(readOnly, 0, CDDirType::iso, CDDirMode::writing, &window, 0);
    ASSERT_EQ(out.StartNewDirFile(4096), 1);
    // Eight records take 2000 bytes and stay in the buffer, so no error can show before the ninth
    // finds just 48 bytes free.
    for (int i = 0; i < 9; ++i) out << recordOfSize(250, false);  // the ninth needs a flush
    EXPECT_TRUE(out.hasError());
    // The 1 returned here does not mean that the directory was written: hasError is what tells of
    // the loss.
    EXPECT_EQ(out.Flush(), 1);  // nothing pending: the record after the failed flush was dropped
  }
  ::close(readOnly);
  EXPECT_TRUE(made.bytes().empty());
}

TEST(DirFileWriter, WritesAtItsOffset) {
  ImageFile img;
  IsoDirRec window;
  {
    CDDirFileOnDisk out(img.fd(), 3 * 2048, CDDirType::iso, CDDirMode::writing, &window, 0);
    ASSERT_EQ(out.StartNewDirFile(68), 1);
    out << dot('\0', false) << dot('\1', false);
  }  // the destructor flushes the pending block
  const auto b = img.bytes();
  // Three blocks lie before the offset, and the 68 bytes of records are padded to a fourth.
  ASSERT_EQ(b.size(), 4u * 2048);
  EXPECT_EQ(b[3 * 2048], 34);
  EXPECT_EQ(b[3 * 2048 + 34], 34);
}

namespace {
// A path table made of records of `recordSize` bytes, written through a type L writer.
std::vector<std::uint8_t> writeTable(std::uint32_t tableSize, std::uint16_t recordSize, int xa) {
  ImageFile img;
  TypeL_IsoPtRec window;
  {
    CDPtFileOnDisk out(img.fd(), 0, CDPtType::typeL, CDPtMode::writing, &window, xa, tableSize);
    // A path table record has 8 fixed bytes before its name, so 128 leaves 120 characters. An odd
    // name would gain a pad byte and no longer match recordSize.
    const std::size_t n = recordSize - 8u;
    CDPtRecord rec(std::string(n, 'D'), 1, 0, 20);  // even n: no pad byte
    // tableSize must be a multiple of recordSize, or the last record would go past the size
    // announced to the writer.
    for (std::uint32_t done = 0; done < tableSize; done += recordSize) out << rec;
    EXPECT_FALSE(out.hasError());
    EXPECT_EQ(out.HowMuchLeft(), 0u);
  }
  return img.bytes();
}
}  // namespace

TEST(PathTableWriter, Mode2SubheadersAtBlockBoundaries) {
  const auto one = writeTable(2048, 128, 1);  // 16 records of 128 bytes
  ASSERT_EQ(one.size(), kMode2ImageBlock);
  EXPECT_EQ(slice(one, 0, 8), subheader(0x89));

  const auto two = writeTable(4096, 128, 1);
  ASSERT_EQ(two.size(), 2u * kMode2ImageBlock);
  EXPECT_EQ(slice(two, 0, 8), subheader(0x08));
  EXPECT_EQ(slice(two, kMode2ImageBlock, 8), subheader(0x89));

  const auto plain = writeTable(4096, 128, 0);
  ASSERT_EQ(plain.size(), 4096u);
  // 2048 / 128 = 16, so the seventeenth record starts right at the second block; its first byte is
  // the name's length.
  EXPECT_EQ(plain[2048], 120);  // records run on without anything between them
}

// Path table records, unlike directory records, may cross a block's end. In Mode 2 the subheader
// then falls into the middle of a record, and a reader has to take it out to get the record back.
TEST(PathTableWriter, ARecordAcrossABlockEndIsSplitAroundTheSubheader) {
  ImageFile img;
  TypeL_IsoPtRec window;
  {
    CDPtFileOnDisk out(img.fd(), 0, CDPtType::typeL, CDPtMode::writing, &window, 1, 2040 + 16);
    CDPtRecord filler(std::string(112, 'A'), 1, 0, 0);  // 120 bytes; 17 of them reach 2040
    for (int i = 0; i < 17; ++i) out << filler;
    CDPtRecord split("ABCDEFGH", 1, 0, 0x01020304);  // 16 bytes starting at 2040
    out << split;
    EXPECT_FALSE(out.hasError());
  }
  const auto b = img.bytes();
  // The second block holds the remaining 8 bytes and is not padded, unlike a directory's last
  // block.
  ASSERT_EQ(b.size(), 8u + 2048 + 8 + 8);
  // The fixed part fits exactly before the boundary: name length 8, a zero, the block number with
  // its low byte first, then the parent number 1. The name follows after the subheader.
  EXPECT_EQ(slice(b, 8 + 2040, 8), (std::vector<std::uint8_t>{8, 0, 4, 3, 2, 1, 1, 0}));
  EXPECT_EQ(slice(b, 8 + 2048, 8), subheader(0x89));
  EXPECT_EQ(std::string(b.begin() + 8 + 2048 + 8, b.end()), "ABCDEFGH");
}

TEST(PathTableWriter, RefusesRecordsItCannotWriteWhole) {
  ImageFile img;
  TypeM_IsoPtRec window;
  CDPtFileOnDisk out(img.fd(), 0, CDPtType::typeM, CDPtMode::writing, &window, 0, 1000);
  CDPtRecord tooLong(std::string(129, 'L'), 1, 0, 0);  // 138 bytes: more than the record buffer
  out << tooLong;
  EXPECT_TRUE(out.hasError());

  // A new writer, because the first one already reports an error and could not show that this
  // record causes one too.
  CDPtFileOnDisk out2(img.fd(), 0, CDPtType::typeM, CDPtMode::writing, &window, 0, 1000);
  CDPtRecord unsized;  // identifier length left at 0 while the name is longer
  unsized.name = "SUBDIR";
  out2 << unsized;
  EXPECT_TRUE(out2.hasError());
  EXPECT_TRUE(img.bytes().empty());
}

namespace {
// Hands out prepared blocks, as a reader of a recorded directory would.
class BlockSource : public CDDirFile {
 public:
  BlockSource(std::vector<std::vector<std::uint8_t>> blocks, FormatDirRec* window)
      : CDDirFile(CDDirType::iso, CDDirMode::reading, window, 0), blocks_(std::move(blocks)) {}
  std::uint16_t Write(const char*, std::uint16_t) override { return 0; }
  // Each call hands over one block and returns its size; 0 means there are no more. A block must
  // fit the buffer behind blockData(), which is not checked here.
  int Read() override {
    if (next_ >= blocks_.size()) return 0;
    const auto& b = blocks_[next_++];
    std::copy(b.begin(), b.end(), blockData());
    return static_cast<int>(b.size());
  }

 private:
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::size_t next_ = 0;
};
}  // namespace

TEST(DirFileReader, SkipsBlockPaddingAndEndsWithAnEmptyRecord) {
  std::vector<std::uint8_t> first(2048, 0), second(2048, 0);
  IsoDirRec w;
  const auto put = [&](std::vector<std::uint8_t>& block, std::size_t at, const CDDirRecord& r) {
    // Moves the window to the record's place and gives it just the rest of the block, so a record
    // that does not fit is refused.
    w.SetBuffer(block.data() + at, static_cast<std::uint16_t>(2048 - at));
    // ASSERT_TRUE returns from the lambda alone, which is why the lambda has no return value.
    ASSERT_TRUE(w << r);
  };
  put(first, 0, dot('\0', false));
  put(first, 34, recordOfSize(250, false));  // then zero padding to the block's end
  CDDirRecord named;
  named.SetNameAndSize("LAST.TXT;1", false);
  put(second, 0, named);

  IsoDirRec window;
  BlockSource in({first, second}, &window);
  std::vector<std::string> names;
  // One read more than there are records: the fourth must yield a record of size 0, which is how a
  // reader learns of the end.
  for (int i = 0; i < 4; ++i) {
    CDDirRecord r;
    in >> r;
    // Ten characters are enough to tell the names apart: the 217 letters F shrink to 10, while
    // LAST.TXT;1 fits exactly.
    names.push_back(r.recordSize ? r.name.substr(0, 10) : "<none>");
  }
  EXPECT_EQ(names, (std::vector<std::string>{std::string(1, '\0'), std::string(10, 'F'), "LAST.TXT;1", "<none>"}));
}
