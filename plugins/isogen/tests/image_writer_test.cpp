// Generation pass 3 read back byte by byte: where the descriptor points, what the records say
// (identifiers, dates, flags, extents of imported files), and the temporary image's failures.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/isogen/xa_subheader.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGenerationTo;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;
using platform::testing::readFile;

namespace {

// Runs whole generations into an image file and parses the written bytes with the plugin's own
// descriptor and record windows. Each test lays out source files, takes a generator from the
// fixture, runs it to an image path and then reads blocks by number: 16 and 17 hold descriptors,
// 18 and 19 path tables, 20 the root directory. A block takes 2048 bytes in Mode 1 and 2056 in
// Mode 2 Form 1. The scripted questions belong to the fixture, so answers must be set before the
// run that needs them.
class ImageWriter : public platform::testing::HomeFixture {
 protected:
  std::unique_ptr<IsoFileSys> generator(SourceLayout& layout, DataMode mode) {
    layout.db.SetCompFunction(CompareIsoNames);
    auto fs = std::make_unique<IsoFileSys>(&layout.db, nullptr, true, 18);
    fs->container().SetDataMode(mode);
    // The mode is held in the container and also process-wide. Both are set together so that a run
    // does not depend on what an earlier test left behind.
    layoutdb::Database::SetGlobalDataMode(mode);
    return fs;
  }
  std::uint32_t run(IsoFileSys& fs, const std::filesystem::path& image) {
    RecordingDisc disc;
    return runGenerationTo(image, fs, disc, questions);
  }
  ScriptedQuestions questions;
};

// The records of the directory file at `block` of a Mode 1 image, '.' and '..' first.
std::vector<CDDirRecord> records(const std::vector<std::uint8_t>& image, std::uint32_t block) {
  std::vector<CDDirRecord> out;
  std::size_t at = std::size_t(block) * 2048;
  const std::size_t end = at + 2048;
  // Each record begins with its own length, so the walk steps by that byte, and a zero ends it.
  // Only one block is read, so a longer directory would be cut off.
  while (at < end && image[at] != 0) {
    IsoDirRec window(const_cast<std::uint8_t*>(image.data() + at), image[at]);
    CDDirRecord r;
    window.SetDirRec(r, 0);
    out.push_back(r);
    at += image[at];
  }
  return out;
}

}  // namespace

TEST_F(ImageWriter, DescriptorTablesAndRecords) {
  SourceLayout layout;
  layout.file("\\NOEXT", 10);
  FNode* hidden = layout.file("\\HIDDEN.TXT", 10);
  hidden->SetAttributes(0x02);
  // A file of an earlier session, entered as an import enters it: kept at its block.
  layoutdb::FileParams old;
  old.name = "\\OLD.DAT";
  old.size = 4096;
  old.lbn = 1234;
  old.onFileSystem = 1;
  ASSERT_EQ(layout.db.GetRootNode()->AddItem(&old, 1), 1);
  auto fs = generator(layout, kMode1);
  fs->SetSpecificDateType(kUseWriteDate);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(run(*fs, layout.folder() / "fsys.img"), 0u);
  const auto image = readFile(layout.folder() / "fsys.img");
  // Blocks 0 to 20: sixteen ahead of the descriptors, two descriptors, two path tables and the
  // root directory. The source files' data is not part of this image.
  ASSERT_EQ(image.size(), 21u * 2048);

  CDIsoPrimaryVd vd;
  FormatIsoPrimeVd window(const_cast<std::uint8_t*>(image.data() + 16 * 2048), 2048);
  ASSERT_TRUE(window.SetVd(vd, 0));
  EXPECT_EQ(vd.typeLTable, 18u);
  EXPECT_EQ(vd.typeMTable, 19u);
  EXPECT_EQ(vd.rootDir.extent, 20u);
  EXPECT_EQ(vd.rootDir.dataLength, 2048u);
  // The root's entry alone: 8 fixed bytes, a one-byte identifier and one byte of padding.
  EXPECT_EQ(vd.pathTableSize, 10u);
  EXPECT_EQ(vd.volumeSpaceSize, fs->sessionEndBlock());
  EXPECT_EQ(image[17 * 2048], 255);  // the terminator
  // The moment of generation is the container's date now, the descriptor's and every record's.
  EXPECT_GE(fs->GetDateToUse(), before);
  EXPECT_EQ(vd.creationDate.toTime(), fs->GetDateToUse());

  const auto recs = records(image, 20);
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[2].name, "HIDDEN.TXT;1");
  EXPECT_TRUE(recs[2].IsHidden());
  // A name without an extension still gets its dot before the version number.
  EXPECT_EQ(recs[3].name, "NOEXT.;1");
  EXPECT_FALSE(recs[3].IsHidden());
  EXPECT_EQ(recs[4].name, "OLD.DAT;1");
  EXPECT_EQ(recs[4].extent, 1234u);
  EXPECT_EQ(recs[4].dataLength, 4096u);
  for (const CDDirRecord& r : recs) EXPECT_EQ(r.time.toTime(), fs->GetDateToUse()) << r.name;
}

// A date of the user's choice dates files and folders; the descriptor keeps the time of writing.
TEST_F(ImageWriter, ChosenDateOnTheRecordsWritingTimeOnTheDescriptor) {
  SourceLayout layout;
  layout.file("\\DIR\\A.TXT", 10);
  layout.file("\\B.TXT", 10);
  auto fs = generator(layout, kMode1);
  fs->SetSpecificDateType(kUseSpecificDate);
  const std::time_t chosen = 951825600;  // 2000-02-29 12:00:00 UTC
  fs->SetDateToUse(chosen);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(run(*fs, layout.folder() / "fsys.img"), 0u);
  const std::time_t after = std::time(nullptr);
  const auto image = readFile(layout.folder() / "fsys.img");
  CDIsoPrimaryVd vd;
  FormatIsoPrimeVd window(const_cast<std::uint8_t*>(image.data() + 16 * 2048), 2048);
  ASSERT_TRUE(window.SetVd(vd, 0));
  // The bounds are inclusive because the clock counts whole seconds and a run can finish within
  // one.
  EXPECT_GE(vd.creationDate.toTime(), before);
  EXPECT_LE(vd.creationDate.toTime(), after);
  EXPECT_EQ(vd.modificationDate.toTime(), vd.creationDate.toTime());
  EXPECT_EQ(fs->GetDateToUse(), chosen) << "the choice stays";
  EXPECT_EQ(vd.rootDir.time.toTime(), chosen);
  const auto root = records(image, vd.rootDir.extent);
  ASSERT_EQ(root.size(), 4u);
  for (const CDDirRecord& r : root) EXPECT_EQ(r.time.toTime(), chosen) << r.name;
  // Records 0 and 1 are '.' and '..', B.TXT sorts third and DIR fourth, so index 3 leads to the
  // subdirectory's block.
  const auto dir = records(image, root[3].extent);
  ASSERT_EQ(dir.size(), 3u);
  for (const CDDirRecord& r : dir) EXPECT_EQ(r.time.toTime(), chosen) << r.name;
}

TEST_F(ImageWriter, Mode2DescriptorsBehindTheirSubheaders) {
  SourceLayout layout;
  layout.file("\\A.TXT", 10);
  auto fs = generator(layout, kMode2Form1);
  ASSERT_EQ(run(*fs, layout.folder() / "fsys.img"), 0u);
  const auto image = readFile(layout.folder() / "fsys.img");
  ASSERT_EQ(image.size(), 21u * 2056);
  const std::vector<std::uint8_t> pvd(image.begin() + 16 * 2056, image.begin() + 16 * 2056 + 8);
  const std::vector<std::uint8_t> term(image.begin() + 17 * 2056, image.begin() + 17 * 2056 + 8);
  // A subheader is four bytes written twice. The third is the submode: 0x09 on the primary
  // descriptor, and 0x89 on the terminator, where the end-of-file bit 0x80 is added.
  EXPECT_EQ(pvd, (std::vector<std::uint8_t>{0, 0, 9, 0, 0, 0, 9, 0}));
  EXPECT_EQ(term, (std::vector<std::uint8_t>{0, 0, 0x89, 0, 0, 0, 0x89, 0}));
  // The 8 subheader bytes and the descriptor's type byte come first, so the identifier starts at
  // offset 9. The XA signature lies 1024 bytes into the data, hence 8 + 1024 below.
  EXPECT_EQ(std::string(image.begin() + 16 * 2056 + 9, image.begin() + 16 * 2056 + 14), "CD001");
  EXPECT_EQ(std::string(image.begin() + 16 * 2056 + 8 + 1024, image.begin() + 16 * 2056 + 8 + 1032), "CD-XA001");
}

TEST_F(ImageWriter, TemporaryImageFailures) {
  struct Case {
    std::filesystem::path image;
    std::uint32_t result;
    int message;
  } cases[] = {
      {"/nonexistent-folder/fsys.img", kIsoCannotCreateTemp, 1302},
      {"/dev/full", kIsoCannotCreateTemp, 1302},  // a device is no image file
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    layout.file("\\A.TXT", 10);
    auto fs = generator(layout, kMode1);
    // Both cases share the fixture's questions. Without the reset the second would also see the
    // first one's message.
    questions.reset();
    questions.always(c.message, kIdOk);
    EXPECT_EQ(run(*fs, c.image), c.result) << c.image;
    // An assertion that returns, since the next line indexes the first question.
    ASSERT_EQ(questions.askedIds(), std::vector<int>{c.message}) << c.image;
    EXPECT_NE(questions.asked()[0].text.find(c.image.string()), std::string::npos);
  }
}
