// A small image made with the descriptor, record and table writers, read by outside tools:
// isoinfo (descriptor fields, path table, directory listing, file extraction) and xorriso (dates).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/pt_file.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/isogen/xa_subheader.h"

using namespace fsgen::isogen;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;

namespace {

// buildImage lays out 23 zeroed blocks and fills the used ones through one file descriptor, either
// as plain 2048-byte blocks or, for XA, as 2056-byte blocks with subheaders. Each test builds its
// image in a temporary directory, runs a tool over it and searches the printed text for expected
// pieces. The Mode 2 image first passes through stripSubheaders, because the tool is given plain
// 2048-byte blocks. The descriptor, path tables and directory records all use the block constants
// below and must agree, or the image cannot be walked.
constexpr std::uint32_t kRootBlock = 20, kSubBlock = 21, kFileBlock = 22, kVolumeBlocks = 23;
const std::string kFileData = "hello\n";

CDDirRecord dirRecord(const std::string& id, std::uint32_t extent, bool xa) {
  CDDirRecord r;
  // The record's length depends on both the identifier and the XA fields, so the two are given
  // together. The identifier may be the single byte 0 or 1, which stand for '.' and '..'.
  r.SetNameAndSize(id, xa);
  r.extent = extent;
  r.dataLength = 2048;
  r.SetSubdir(1);
  r.time = CDFileTime(2023, 6, 7, 8, 9, 10, 0);
  return r;
}

// Blocks 16 and 17 descriptors, 18/19 path tables, 20 root, 21 "SUB", 22 the file's data. In
// Mode 2 every block is 2056 bytes with its subheader first.
void buildImage(const std::filesystem::path& path, bool xa) {
  const std::uint32_t unit = xa ? kMode2ImageBlock : 2048;
  // Added only where raw data is written with writeAt. The path table and directory writers get
  // the start of the block and the xa flag, and put the subheaders in themselves.
  const std::uint32_t skip = xa ? kSubheaderSize : 0;
  // Zeroing the full size first defines every gap and keeps the image at 23 blocks, although the
  // last block receives just 6 bytes of data.
  writeFile(path, std::vector<std::uint8_t>(std::size_t(kVolumeBlocks) * unit, 0));
  const int fd = ::open(path.c_str(), O_RDWR);
  // A failed assertion leaves only this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_GE(fd, 0);

  CDIsoPrimaryVd vd;
  vd.SetSystemId("LINUX");
  // Lower case and a space go in, and the tools must print DISCFORGETEST. The publisher is also
  // put in upper case but keeps its space.
  vd.SetVolumeId("discforge test");
  vd.SetVolumeSetId("SET_1");
  vd.SetPublisherId("Halvane Corp");
  vd.SetPreparerId("PREPARER");
  vd.SetApplicationId("DISCFORGE");
  vd.SetCopyrightFileId("COPY.TXT;1");
  vd.volumeSpaceSize = kVolumeBlocks;
  // An entry is 8 bytes plus the name padded to an even length: 8 + 1 + 1 for the root and 8 + 3 +
  // 1 for "SUB".
  vd.pathTableSize = 10 + 12;  // root and "SUB"
  vd.SetTypeLPathTableLBN(18, 0);
  vd.SetTypeMPathTableLBN(19, 0);
  // The descriptor has a fixed 34-byte place for this record, so it carries no XA fields in either
  // mode.
  vd.SetRootDir(dirRecord(std::string(1, '\0'), kRootBlock, false));
  vd.creationDate = CDFileTime(2024, 2, 29, 12, 34, 56, 0);
  vd.modificationDate = CDFileTime(2024, 3, 1, 1, 2, 3, 0);
  vd.xa = xa;

  std::vector<std::uint8_t> block(2048);
  FormatIsoPrimeVd pvd(block.data(), 2048);
  ASSERT_TRUE(pvd << vd);
  if (xa) {
    ASSERT_EQ(writeAt(fd, 16 * unit, makeSubheader(kSubmodeDescriptor).data(), 8), 8u);
  }
  ASSERT_EQ(writeAt(fd, 16 * unit + skip, block.data(), 2048), 2048u);
  // The buffer is reused; without clearing it, remains of the primary descriptor would end up in
  // the terminator's block.
  std::fill(block.begin(), block.end(), 0);
  FormatIsoTermVd term(block.data(), 2048);
  ASSERT_TRUE(term << CDIsoTerminatorVd{});
  if (xa) {
    ASSERT_EQ(writeAt(fd, 17 * unit, makeSubheader(kSubmodeEndOfFile).data(), 8), 8u);
  }
  ASSERT_EQ(writeAt(fd, 17 * unit + skip, block.data(), 2048), 2048u);

  {
    // Both tables hold the same entries and differ in byte order, little-endian for type L and
    // big-endian for type M. The windows are declared first so that they outlive the writers
    // holding their addresses.
    TypeL_IsoPtRec lw;
    TypeM_IsoPtRec mw;
    CDPtFileOnDisk l(fd, 18 * unit, CDPtType::typeL, CDPtMode::writing, &lw, xa, vd.pathTableSize);
    CDPtFileOnDisk m(fd, 19 * unit, CDPtType::typeM, CDPtMode::writing, &mw, xa, vd.pathTableSize);
    // The 1 in both entries is the parent's number: the root is directory 1 and its own parent.
    for (CDPtFile* t : {static_cast<CDPtFile*>(&l), static_cast<CDPtFile*>(&m)}) {
      *t << CDPtRecord("", 1, 0, kRootBlock) << CDPtRecord("SUB", 1, 0, kSubBlock);
      ASSERT_FALSE(t->hasError());
    }
  }
  {
    IsoDirRec window;
    CDDirFileOnDisk dirs(fd, kRootBlock * unit, CDDirType::iso, CDDirMode::writing, &window, xa);
    // One writer makes both directories, each begun here and ended by Flush. It is told only the
    // root's position, so "SUB" lands in block 21 because it follows directly.
    ASSERT_EQ(dirs.StartNewDirFile(2048), 1);
    CDDirRecord file("HELLO.TXT;1", std::uint32_t(kFileData.size()), 0, 0, 0, 0, kFileBlock, 0, 1);
    file.time = CDFileTime(2022, 12, 25, 18, 30, 0, 0);
    // The constructor is not told about XA, so the name is set again to give the record the right
    // length for the mode.
    file.SetNameAndSize(file.name, xa);
    file.xaFileNumber = 1;
    dirs << dirRecord(std::string(1, '\0'), kRootBlock, xa) << dirRecord(std::string(1, '\1'), kRootBlock, xa) << file
         << dirRecord("SUB", kSubBlock, xa);
    ASSERT_EQ(dirs.Flush(), 1);
    ASSERT_EQ(dirs.StartNewDirFile(2048), 1);
    dirs << dirRecord(std::string(1, '\0'), kSubBlock, xa) << dirRecord(std::string(1, '\1'), kRootBlock, xa);
    ASSERT_EQ(dirs.Flush(), 1);
    ASSERT_FALSE(dirs.hasError());
  }
  if (xa) {
    ASSERT_EQ(writeAt(fd, kFileBlock * unit, makeSubheader(kSubmodeEndOfFile).data(), 8), 8u);
  }
  ASSERT_EQ(writeAt(fd, kFileBlock * unit + skip, kFileData.data(), kFileData.size()), kFileData.size());
  ::close(fd);
}

// The 2048 data bytes of every 2056-byte block, as a drive reading Mode 2 Form 1 returns them.
void stripSubheaders(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto in = readFile(from);
  std::vector<std::uint8_t> out;
  // The first 8 bytes of each block are left out, and an incomplete block at the end is ignored.
  for (std::size_t b = 0; b + kMode2ImageBlock <= in.size(); b += kMode2ImageBlock)
    out.insert(out.end(), in.begin() + long(b + 8), in.begin() + long(b + kMode2ImageBlock));
  writeFile(to, out);
}

using platform::testing::runChecked;

}  // namespace

TEST(IsoImageOracle, IsoinfoReadsThePrimaryDescriptor) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(buildImage(dir / "m1.iso", false));
  const std::string d = runChecked({isoinfo, "-d", "-i", (dir / "m1.iso").string()});
  for (const char* line :
       {"CD-ROM is in ISO 9660 format", "System id: LINUX\n", "Volume id: DISCFORGETEST\n", "Volume set id: SET_1\n",
        "Publisher id: HALVANE CORP\n", "Data preparer id: PREPARER\n", "Application id: DISCFORGE\n",
        "Copyright File id: COPY.TXT\n", "Volume set size is: 1\n", "Volume set sequence number is: 1\n",
        "Logical block size is: 2048\n", "Volume size is: 23\n"})
    EXPECT_NE(d.find(line), std::string::npos) << line << "\n" << d;

  const std::string p = runChecked({isoinfo, "-p", "-i", (dir / "m1.iso").string()});
  EXPECT_NE(p.find("Path table starts at block 18, size 22"), std::string::npos) << p;
  EXPECT_NE(p.find("2:    1 15 SUB"), std::string::npos) << p;  // isoinfo prints extents in hex

  const std::string l = runChecked({isoinfo, "-l", "-i", (dir / "m1.iso").string()});
  // The 6 is the length of "hello" with its newline, and 22 is kFileBlock.
  EXPECT_NE(l.find("6 Dec 25 2022 [     22 00]  HELLO.TXT;1"), std::string::npos) << l;
  EXPECT_NE(l.find("Directory listing of /SUB/"), std::string::npos) << l;
  EXPECT_EQ(runChecked({isoinfo, "-i", (dir / "m1.iso").string(), "-x", "/HELLO.TXT;1"}), kFileData);
}

TEST(IsoImageOracle, XorrisoReadsTheDescriptorDates) {
  REQUIRE_TOOL(xorriso, "xorriso");
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(buildImage(dir / "m1.iso", false));
  const std::string out = runChecked({xorriso, "-indev", (dir / "m1.iso").string(), "-pvd_info"});
  // A descriptor date prints as 16 digits from the year down to hundredths of a second. The
  // expiration and effective dates are never set and must stay all zeros.
  for (const char* line :
       {"Creation Time: 2024022912345600", "Modif. Time  : 2024030101020300", "Expir. Time  : 0000000000000000",
        "Eff. Time    : 0000000000000000", "Volume Id    : DISCFORGETEST", "Biblio File  : \n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(IsoImageOracle, Mode2ImageReadsBackThroughItsDataBytes) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(buildImage(dir / "m2.img", true));
  stripSubheaders(dir / "m2.img", dir / "m2.iso");
  const auto raw = readFile(dir / "m2.img");
  ASSERT_EQ(raw.size(), std::size_t(kVolumeBlocks) * kMode2ImageBlock);
  EXPECT_EQ(raw[16 * kMode2ImageBlock + 2], kSubmodeDescriptor);
  EXPECT_EQ(raw[17 * kMode2ImageBlock + 2], kSubmodeEndOfFile);
  // Byte 2 of a subheader is the submode. The path table and the root directory take one block
  // each, so their first block is also their last and carries the end-of-file mark.
  EXPECT_EQ(raw[18 * kMode2ImageBlock + 2], kSubmodeEndOfFile);
  EXPECT_EQ(raw[kRootBlock * kMode2ImageBlock + 2], kSubmodeEndOfFile);

  const std::string d = runChecked({isoinfo, "-d", "-i", (dir / "m2.iso").string()});
  // buildImage asks for LINUX in both modes; with xa set the descriptor writer puts the bridge
  // identifier in its place.
  EXPECT_NE(d.find("System id: CD-RTOS CD-BRIDGE\n"), std::string::npos) << d;
  // Records with their XA fields still walk: isoinfo steps by each record's length byte.
  const std::string l = runChecked({isoinfo, "-l", "-i", (dir / "m2.iso").string()});
  EXPECT_NE(l.find("HELLO.TXT;1"), std::string::npos) << l;
  EXPECT_NE(l.find("SUB"), std::string::npos) << l;
  EXPECT_EQ(runChecked({isoinfo, "-i", (dir / "m2.iso").string(), "-x", "/HELLO.TXT;1"}), kFileData);
}
