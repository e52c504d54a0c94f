// The database object: construction, paths, totals, families, locks' values and the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "model/database/iterators.h"
#include "model/database/path_tree.h"
#include "platform/core/utf8.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::Bytes;
using dbtest::DbFixture;

// Only the last extension goes, and only a short one: the cases drop three letters (A.B.CDE keeps
// A.B) and a bare trailing dot, while the seven letters of LONGEXT stay part of the name.
TEST(DatabaseNames, NameLosesAShortExtension) {
  dbtest::ScopedHost host;
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {
      {"LAYOUT.TMP", "LAYOUT"}, {"A.B.CDE", "A.B"}, {"NOEXT", "NOEXT"}, {"A.LONGEXT", "A.LONGEXT"}, {"X.", "X"}};
  for (const Case& c : cases) {
    int result = 0;
    // With 0 as the last argument no root is made, yet the result is still 1. Both look-ups below
    // must therefore cope with a database that has no root and answer nullptr, even for the root
    // path itself.
    Database db(c.given, result, 0);
    std::string name;
    EXPECT_EQ(db.GetDBName(name), c.kept);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(db.GetRootNode(), nullptr);  // not created: no root until loaded
    EXPECT_EQ(db.GetTheNode("\\"), nullptr);
  }
}

TEST(DatabaseNames, TempDirectoryAndPathRoots) {
  dbtest::ScopedHost host;
  struct TempCase {
    const char* env;  // nullptr: unset
    const char* expected;
  } temps[] = {
      {"C:\\", "C:\\"}, {"C:\\TMP\\", "C:\\TMP"}, {"/var/tmp/", "/var/tmp"}, {"/", "/"}, {nullptr, "/faketmp"}};
  for (const TempCase& c : temps) {
    if (c.env)
      setenv("TEMP", c.env, 1);
    else
      unsetenv("TEMP");
    std::string out;
    EXPECT_EQ(GetTempDirectory(out), c.expected) << (c.env ? c.env : "(unset)");
  }
  // The environment belongs to the whole process, so TEMP must be out of the way here for the
  // host's directory to be used. That directory loses its trailing slash just as the variable's
  // value does.
  unsetenv("TEMP");
  host.host.tempDir = "/faketmp/";
  std::string out;
  EXPECT_EQ(GetTempDirectory(out), "/faketmp");

  struct RootCase {
    const char* path;
    const char* root;
  } roots[] = {{"\\\\srv\\share\\a\\b", "\\\\srv\\share\\"},
               {"//srv/share", "//srv/share"},
               {"C:\\a\\b", "C:\\"},
               {"C:", "C:"},
               {"/home/u/x", "/"},
               {"", ""}};
  // A share's root takes in server and share, with the separator after them only when the path has
  // one. Forward slashes work too. A path without a root, here the empty one, gives an empty root
  // and still returns 1.
  for (const RootCase& c : roots) {
    std::string root;
    EXPECT_EQ(GetPathRoot(c.path, root), 1);
    EXPECT_EQ(root, c.root) << c.path;
  }
}

TEST(DatabaseNames, CaseFolding) {
  EXPECT_EQ(CompareNamesNoCase("readme", "README"), 0);
  // Comparing raw bytes would fail here, as 'B' (0x42) is below 'a' (0x61). The next line adds
  // that, with equal letters so far, the shorter name comes first.
  EXPECT_LT(CompareNamesNoCase("a", "B"), 0);
  EXPECT_LT(CompareNamesNoCase("AB", "abc"), 0);
  EXPECT_EQ(CompareNamesNoCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été / ÉTÉ
  EXPECT_EQ(UpperCaseName("\xC3\xA9t\xC3\xA9 x"), "\xC3\x89T\xC3\x89 X");
  EXPECT_NE(CompareNamesNoCase("\xFF", "\xFE"), 0);  // bytes that are not UTF-8 still order
}

TEST(DatabaseNames, FileSizeLimitIsTheTempVolumesCluster) {
  dbtest::ScopedHost host;
  host.host.strings["Settings/TempDir"] = "/scratch";
  // The first number is the cluster size, and it comes back unchanged as the limit. Once the space
  // is reset the host has no answer to give, and the limit falls back to 16384.
  host.host.space = VolumeSpace{8192, 1 << 30};
  int result = 0;
  Database a("A", result, 1);
  EXPECT_EQ(a.GetFileSizeLimit(), 8192);
  host.host.space.reset();
  Database b("B", result, 1);
  EXPECT_EQ(b.GetFileSizeLimit(), 16384);  // the query failed
}

using DatabaseTest = DbFixture;

TEST_F(DatabaseTest, PathLookups) {
  DNode* a = dir(root(), "Alpha");
  DNode* b = dir(a, "Beta");
  FNode* f = file(b, "File.txt");
  // Names match in any letter case, and a leading or trailing backslash changes nothing. The empty
  // path is not the root: it gives nullptr. In the last case the empty part between two
  // backslashes ends the walk, so the result is Alpha, the directory reached so far, and not Beta.
  struct Case {
    const char* path;
    DNode* expected;
  } cases[] = {{"\\", root()},           {"", nullptr},        {"ALPHA", a},
               {"alpha\\beta", b},       {"\\Alpha\\Beta", b}, {"Alpha\\Beta\\", b},
               {"Alpha\\Nope", nullptr}, {"Nope", nullptr},    {"Alpha\\\\Beta", a}};
  for (const Case& c : cases) EXPECT_EQ(db->GetTheNode(c.path), c.expected) << c.path;
  EXPECT_EQ(db->GetFile("\\ALPHA\\BETA\\FILE.TXT"), f);
  EXPECT_EQ(db->GetFile("Alpha\\Beta\\none"), nullptr);
  // The same doubled backslash that gives GetTheNode a directory gives no file here: the part
  // after it is not skipped over to reach File.txt.
  EXPECT_EQ(db->GetFile("Alpha\\\\Beta\\File.txt"), nullptr);
  // Paths start at the root, so a directory further down is not found by its name alone.
  EXPECT_EQ(db->GetFile("Beta\\File.txt"), nullptr);
}

// Source paths come in any order: mostly a folder's files in name order, which need no look-up,
// sometimes one again or one before its siblings, which must find what is there.
TEST(SourcePathTree, EachPathHasOneElementWhateverTheOrderOfAdding) {
  // sameAs is an index into this same table: step 3 adds /s/x/F2 again and must get the element of
  // step 1. /s/y/F1 counts as new although /s/x/F1 exists, because an element is a name within its
  // parent and not a name alone.
  struct Step {
    const char* path;
    int sameAs;  // the earlier step that made its element; -1 for a new one
  } steps[] = {{"/s/x/F1", -1}, {"/s/x/F2", -1}, {"/s/x/F3", -1}, {"/s/x/F2", 1},  {"/s/y/Z", -1},
               {"/s/y/A", -1},  {"/s/y/Z", 4},   {"/s/y/M", -1},  {"/s/x/F0", -1}, {"/s/x/F1", 0},
               {"/s/y/F1", -1}, {"/s/y/M", 7},   {"/s/x/F3", 2},  {"/s/x/F4", -1}, {"/s/x/F4", 13}};
  PathTree tree;
  std::vector<int> ids;
  for (const Step& step : steps) {
    const int before = tree.ElementCount();
    const int id = tree.AddPath(step.path);
    std::string path;
    EXPECT_EQ(tree.GetPath(id, path), step.path);
    if (step.sameAs < 0) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << step.path;
      // A path's missing folders get their elements before its last part does, so the returned id
      // is the highest one. The first step makes several elements at once, which is why the count
      // is only expected to grow, not to grow by one.
      EXPECT_EQ(id, tree.ElementCount() - 1) << step.path;  // the newest element
      EXPECT_GT(tree.ElementCount(), before) << step.path;
    } else {
      EXPECT_EQ(id, ids[static_cast<std::size_t>(step.sameAs)]) << step.path;
      EXPECT_EQ(tree.ElementCount(), before) << step.path;
    }
    ids.push_back(id);
  }

  // Enough names in order that the look-up table grows when it finally takes them.
  std::vector<int> many;
  // Starting at 10000 keeps every number at five digits, so the order of counting, up to f11499,
  // is also the order of the names. Each name comes after the one before, the case that needs no
  // look-up.
  for (int k = 0; k < 1500; ++k) many.push_back(tree.AddPath("/big/f" + std::to_string(10000 + k)));
  const int count = tree.ElementCount();
  // Going backwards, each name after the first lies before the one last asked for, so the in-order
  // shortcut cannot answer and the look-up has to find it. A miss would add a second element and
  // raise the count checked below.
  for (int k = 1499; k >= 0; --k) EXPECT_EQ(tree.AddPath("/big/f" + std::to_string(10000 + k)), many[std::size_t(k)]);
  EXPECT_EQ(tree.ElementCount(), count);

  PathTree loaded;
  dbtest::load(loaded, dbtest::store(tree));
  // A loaded tree must know its paths without having seen them added: the same paths give the same
  // ids. As nothing new is made, the tree still stores to the same bytes afterwards.
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(loaded.AddPath(steps[i].path), ids[i]) << steps[i].path;
  EXPECT_EQ(loaded.AddPath("/big/f10700"), many[700]);
  EXPECT_EQ(loaded.ElementCount(), count);
  EXPECT_EQ(dbtest::store(loaded), dbtest::store(tree));
}

TEST_F(DatabaseTest, TotalsFollowEveryKindOfFile) {
  db->SetFileSizeLimit(5000);
  file(root(), "SMALL", 100);      // small
  file(root(), "BIG", 10000);      // large, fixed disk
  file(root(), "CD", 3000, true);  // removable
  FileParams p;
  p.name = "\\OLD";
  p.size = 7000;
  p.onFileSystem = 1;
  ASSERT_EQ(root()->AddItem(&p, 1), 1);  // already on the disc
  EXPECT_EQ(db->GetTotalFileCount(), 4);
  EXPECT_EQ(db->GetFileRecordsAdded(), 4);
  // The file already on the disc counts as a file and as an added record, but its 7000 bytes are
  // left out of the sizes.
  EXPECT_EQ(db->GetTotalSize(), 100 + 10000 + 3000);
  // Each file is rounded up to whole blocks of 2048 on its own: 100 gives 2048, 10000 gives 5
  // blocks or 10240, and 3000 gives 2 blocks or 4096.
  EXPECT_EQ(db->GetTotalSizeBlocks(), 2048 + 10240 + 4096);
  EXPECT_EQ(db->GetFilesOnRemovableMedia(), 1);
  EXPECT_EQ(db->GetFileBlocksRemMedia(), 4096);
  // Only SMALL counts. CD, with 3000 bytes, is below the limit of 5000 too, but it is on removable
  // media, and those files are kept out of these three totals.
  EXPECT_EQ(db->GetFilesUnderLimit(), 1);
  EXPECT_EQ(db->GetFileSizeUnderLimit(), 100);
  EXPECT_EQ(db->GetFileBlocksUnderLimit(), 2048);

  db->SetBlockSize(512);
  EXPECT_EQ(db->GetTotalSize(), 13100);  // bytes do not depend on the block size
  // A new block size has to round every file again from its byte size, since the old block totals
  // cannot be converted: 10000 takes 20 blocks of 512, again 10240, while 3000 takes 6, which is
  // 3072 in place of 4096.
  EXPECT_EQ(db->GetTotalSizeBlocks(), 512 + 10240 + 3072);
  EXPECT_EQ(db->GetFileBlocksRemMedia(), 3072);
  EXPECT_EQ(db->GetFileBlocksUnderLimit(), 512);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSizeBlocks(), 512 + 10240 + 3072);

  db->SetFileSizeLimit(0);
  EXPECT_EQ(db->GetFilesUnderLimit(), 0);
  EXPECT_EQ(db->GetFileSizeUnderLimit(), 0);
  db->SetFileSizeLimit(1 << 30);
  EXPECT_EQ(db->GetFilesUnderLimit(), 2);  // not the removable one, not the one on the disc
  EXPECT_EQ(db->GetFileSizeUnderLimit(), 10100);

  FNode* big = db->GetFile("BIG");
  // A new size must take the old one out of the totals as well as add its own: 13100 - 10000 +
  // 20000 = 23100, in the database and in the file's family alike.
  big->SetSize(20000);
  EXPECT_EQ(db->GetTotalSize(), 23100);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSize(), 23100);
  ASSERT_TRUE(big->RemoveFile());
  EXPECT_EQ(db->GetTotalFileCount(), 3);
  // This counts additions, not the files there now, so removing one leaves it at 4 while the file
  // count drops to 3.
  EXPECT_EQ(db->GetFileRecordsAdded(), 4);
  EXPECT_EQ(db->GetTotalSize(), 3100);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSize(), 3100);

  // A block size that is not a power of two: the files there and a new one round up to it.
  db->SetBlockSize(2336);
  // Rounding by masking bits works for powers of two only; 2336 needs a division. SMALL takes one
  // block, CD's 3000 bytes take two (4672), and ODD, one byte over a block, takes two as well.
  EXPECT_EQ(db->GetTotalSizeBlocks(), 2336 + 4672);
  file(root(), "ODD", 2337);
  EXPECT_EQ(db->GetTotalSizeBlocks(), 2336 + 4672 + 4672);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSizeBlocks(), 2336 + 4672 + 4672);
  EXPECT_EQ(db->GetFileBlocksUnderLimit(), 2336 + 4672);
}

TEST_F(DatabaseTest, SettingsAndSpeeds) {
  struct Case {
    int speed;
    int code;
  } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {3, 3}, {16, 3}, {0, 3}};
  // Speeds 1, 2 and 4 have codes of their own; every other value tried, 0 and 3 included, gets the
  // code of speed 8.
  for (const Case& c : cases) {
    db->SetRecordingSpeed(c.speed);
    EXPECT_EQ(db->GetRecordingSpeedCode(), c.code) << c.speed;
  }
  EXPECT_EQ(db->GetCrtBlockSize(), 2048);
  db->SetBlockSize(2048);  // no change, no walk
  CVBTPrefs prefs;
  db->SetVBTPrefsPtr(&prefs);
  EXPECT_EQ(db->GetVBTPrefsPtr(), &prefs);
  EXPECT_EQ(db->GetMaxLevel(), 0);
}

TEST_F(DatabaseTest, FamilyListsAndPositions) {
  EXPECT_EQ(db->GetFamilyAt(0), db->GetNormalFamilyPtr());
  EXPECT_EQ(db->GetFamilyPosition(db->GetFixedFamilyPtr()), Database::kOtherFamilyPosition);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetName(), "Normal priority");
  EXPECT_EQ(db->GetFixedFamilyPtr()->GetName(), "Fixed location files");
  // The two built-in families are in neither list, so a name of theirs can be taken once. The
  // second try differs only in letter case and is refused, because the first is now in the list.
  EXPECT_TRUE(db->AddFamily("Normal priority"));  // only the lists are searched
  EXPECT_FALSE(db->AddFamily("NORMAL PRIORITY"));
  ASSERT_TRUE(db->AddFamily("B"));
  ASSERT_TRUE(db->AddFamily("C"));
  Family* a = db->GetFamilyAt(1);
  Family* b = db->GetFamilyAt(2);
  Family* c = db->GetFamilyAt(3);
  EXPECT_EQ(db->GetFamilyAt(4), nullptr);
  EXPECT_EQ(db->GetFamilyAt(-1), nullptr);
  EXPECT_EQ(db->GetFamilyCount(), 3);

  // Moving a family to a position pushes the others down: Normal priority, B, C becomes C, Normal
  // priority, B. A position past the end means the last one, so 9 puts C third.
  EXPECT_EQ(c->SetPosition(1), 1);
  EXPECT_EQ(c->GetPosition(), 1);
  EXPECT_EQ(a->GetPosition(), 2);
  EXPECT_EQ(b->GetPosition(), 3);
  EXPECT_EQ(c->SetPosition(9), 1);
  EXPECT_EQ(c->GetPosition(), 3);
  // A negative position moves the family to a second list, counted from -1 downwards. It leaves
  // the first list, which closes up, and -2 finds nothing because C is alone there.
  EXPECT_EQ(c->SetPosition(-1), 1);
  EXPECT_EQ(c->GetPosition(), -1);
  EXPECT_EQ(db->GetFamilyCountNegative(), 1);
  EXPECT_EQ(db->GetFamilyAt(-2), nullptr);
  // Position 0 belongs to the built-in normal family, so asking for it gives the first free place,
  // 1.
  EXPECT_EQ(a->SetPosition(0), 1);
  EXPECT_EQ(a->GetPosition(), 1);
  EXPECT_EQ(db->GetNormalFamilyPtr()->SetPosition(2), 0);  // the built-in families stay out

  // Ids stay unique after a deletion: one above the highest.
  const int ids[] = {a->GetId(), b->GetId(), c->GetId()};
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[2], 4);
  EXPECT_FALSE(db->DeleteFamilyAt(0));
  EXPECT_FALSE(db->DeleteFamilyAt(5));
  ASSERT_TRUE(db->DeleteFamilyAt(1));  // a
  ASSERT_TRUE(db->AddFamily("D"));
  // The highest id, 4, is C's, and C is in the negative list: a new id has to look at both lists,
  // or D would get 4 as well. D is at position 2 because B moved up when the first family went.
  EXPECT_EQ(db->GetFamilyAt(2)->GetId(), 5);
}

TEST_F(DatabaseTest, DeletingAFamilyKeepsItsFilesInTheNormalOne) {
  ASSERT_TRUE(db->AddFamily("HIGH"));
  FNode* f = file(root(), "F", 100);
  ASSERT_TRUE(f->SetFamily(db->GetFamilyAt(1)));
  EXPECT_EQ(db->GetFamilyAt(1)->GetFileSize(), 100);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSize(), 0);
  // Files must not be left pointing at a family that is gone. They go back to the normal family,
  // and their sizes move with them: its total rises from 0 to 100.
  ASSERT_TRUE(db->DeleteFamilyAt(1));
  EXPECT_EQ(f->GetFamily(), db->GetNormalFamilyPtr());
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSize(), 100);
  EXPECT_NO_THROW(reload(dbtest::store(*db)));
}

namespace {

// Where the record store's region starts in a stored database: after a committed size of 512 KB
// comes a header for 122-byte records whose record 0 is a directory.
std::size_t regionOffset(const Bytes& b) {
  // The search goes byte by byte, because what comes before the region leaves it at no fixed
  // alignment. Three values must fit together: the committed size, the record size 16 bytes into
  // the region, and the type byte of record 0. The loop's bound keeps all three reads inside the
  // bytes.
  for (std::size_t i = 0; i + 4 + 1048 + 122 < b.size(); ++i)
    if (dbtest::le32(b, i) == 0x80000u && dbtest::le32(b, i + 20) == 122u && b[i + 4 + 1048 + 32] == 'D') return i + 4;
  // A region starts at offset 4 or later, as its committed size comes first, so 0 can stand for
  // "not found".
  return 0;
}

// A layout with something of everything the archive carries.
void fillLayout(dbtest::DbFixture& fx, Database& db) {
  (void)fx;
  DNode* root = db.GetRootNode();
  DNode* d = nullptr;
  // One call makes both directories; d receives the last, SUB, where all the files go.
  ASSERT_TRUE(root->AddNode("\\DOCS\\SUB", &d, 11));
  FileParams p;
  // The remainders mix the properties: every fifth file is removable, odd and even ones have
  // different source paths, and every third has another label. F0 has size 0, so an empty file is
  // covered too.
  for (int i = 0; i < 40; ++i) {
    p.name = "F" + std::to_string(i);
    p.size = 1000 * i;
    p.removable = i % 5 == 0;
    p.sourcePath = i % 2 ? "/home/u/docs/" : "/media/cd/x/";
    p.volumeLabel = i % 3 ? "DISC" : "home";
    ASSERT_TRUE(d->AddFile(&p, 0, nullptr, nullptr));
  }
  ASSERT_TRUE(db.AddFamily("FIRST"));
  ASSERT_TRUE(db.AddFamily("LAST"));
  ASSERT_EQ(db.GetFamilyAt(2)->SetPosition(-1), 1);
  ASSERT_TRUE(db.GetFile("DOCS\\SUB\\F3")->SetFamily(db.GetFamilyAt(1)));
  ASSERT_TRUE(db.GetFile("DOCS\\SUB\\F4")->SetFamily(db.GetFamilyAt(-1)));
  db.GetFile("DOCS\\SUB\\F5")->SetNotDeletable(1);
  db.GetFile("DOCS\\SUB\\F6")->SetFixedTrackNumber(3);
  // Unlike the calls around it, this one answers 0 when it has worked: the loaded layout later
  // gives 1000 as the block of F7.
  ASSERT_EQ(db.GetFile("DOCS\\SUB\\F7")->SetFixedLBN(1000), 0);
  // This leaves 39 files and a freed record in the midst of used ones, so storing and loading also
  // have to carry a hole in the allocation bitmap.
  ASSERT_TRUE(db.GetFile("DOCS\\SUB\\F8")->RemoveFile());
  db.SetGlobalNotDeletableFlag(1);
}

}  // namespace

TEST_F(DatabaseTest, ArchiveRoundTripsByteForByte) {
  fillLayout(*this, *db);
  for (int format : {1, 0}) {
    // The setting is read when storing, so the one database can be written in both formats. Each
    // has to load again and then store to the very same bytes.
    host->host.ints["Advanced/NoMFCSerialization"] = format;
    const Bytes first = dbtest::store(*db);
    auto loaded = reload(first);
    EXPECT_EQ(dbtest::store(*loaded), first) << "format " << format;
    EXPECT_EQ(loaded->GetTotalFileCount(), db->GetTotalFileCount());
    EXPECT_EQ(loaded->GetTotalDirCount(), db->GetTotalDirCount());
    EXPECT_EQ(loaded->GetTotalSize(), db->GetTotalSize());
    EXPECT_EQ(loaded->GetFileBlocksRemMedia(), db->GetFileBlocksRemMedia());
    EXPECT_EQ(loaded->GetFileRecordsAdded(), db->GetFileRecordsAdded());
    EXPECT_EQ(loaded->GetGlobalNotDeletableFlag(), 1);
    EXPECT_EQ(loaded->GetCrtBlockSize(), 2048);
    EXPECT_EQ(loaded->GetFilesOnTrack(3), 0);  // track lists are not stored
    EXPECT_EQ(loaded->GetFamilyAt(1)->GetName(), "FIRST");
    EXPECT_EQ(loaded->GetFamilyAt(-1)->GetName(), "LAST");
    FNode* f = loaded->GetFile("docs\\sub\\F6");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsFixedTrackNumber());
    EXPECT_TRUE(loaded->GetFile("docs\\sub\\F5")->IsNotDeletable());
    // The read-only file F5 is in SUB, not directly in DOCS, so a directory's count takes in what
    // lies below it.
    EXPECT_EQ(loaded->GetTheNode("DOCS")->GetROFilesCount(), 1);
    std::string s;
    EXPECT_EQ(f->GetSourcePath(s), "/media/cd/x/");
    EXPECT_EQ(loaded->GetFile("docs\\sub\\F4")->GetFamily(), loaded->GetFamilyAt(-1));
    EXPECT_EQ(loaded->GetFile("docs\\sub\\F7")->GetLBN(), 1000);
    EXPECT_EQ(loaded->GetFile("docs\\sub\\F8"), nullptr);
    EXPECT_FALSE(loaded->AddFamily("first"));
    ASSERT_TRUE(loaded->AddFamily("NEW"));
    // LAST, in the negative list, holds id 3, so NEW gets 4. It is at position 2 because FIRST is
    // the only other family in the positive list.
    EXPECT_EQ(loaded->GetFamilyAt(2)->GetId(), 4);  // one above the highest loaded id
  }
}

TEST_F(DatabaseTest, ArchiveLayoutOffsets) {
  fillLayout(*this, *db);
  const Bytes b = dbtest::store(*db);
  // The first 16 bytes are four equal marker words. A 16-bit format flag follows, which is why the
  // 32-bit words after it start at 18, off any 4-byte boundary.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dbtest::le32(b, 4 * i), 0xBEEFBEEFu);
  EXPECT_EQ(b[16] | b[17] << 8, 1);                                     // format flag
  EXPECT_EQ(dbtest::le32(b, 18), 3u);                                   // directories: root, DOCS, SUB
  EXPECT_EQ(dbtest::le32(b, 22), 39u);                                  // files
  EXPECT_EQ(dbtest::le32(b, 18 + 4 * 11), std::uint32_t(kMode2Form1));  // global data mode
  EXPECT_EQ(dbtest::le32(b, 18 + 48), std::uint32_t(db->SourcePaths().ElementCount()));
  // The record store is last: its committed size, then the region; record 0 is the root "\".
  const std::size_t region = regionOffset(b);
  ASSERT_NE(region, 0u);
  EXPECT_EQ(dbtest::le32(b, region - 4), 0x80000u);
  EXPECT_EQ(dbtest::le32(b, region + 16), 122u);
  EXPECT_EQ(b[region + 1048 + rec::kType], 'D');
  EXPECT_EQ(b[region + 1048 + rec::kName], '\\');
  // All bits set is -1: the root has no parent. Loading refuses any other value there, as the bad
  // archive with 0 for the root's parent shows.
  EXPECT_EQ(dbtest::le32(b, region + 1048 + rec::kParent), 0xFFFFFFFFu);
}

// The counts and totals a layout stores follow from its records: patched ones are not believed,
// and the file saves again as it was.
TEST_F(DatabaseTest, StoredTotalsAreRecountedFromTheRecords) {
  fillLayout(*this, *db);
  const Bytes good = dbtest::store(*db);
  Bytes patched = good;
  // A value of 1 << 30 is far above any true total here, so one taken over from the file could not
  // pass unnoticed. Words 4 and 10 are left as stored.
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9}) dbtest::putLe32(patched, 18 + 4 * std::size_t(i), 1u << 30);
  auto loaded = reload(patched);
  EXPECT_EQ(loaded->GetTotalDirCount(), db->GetTotalDirCount());
  EXPECT_EQ(loaded->GetTotalFileCount(), db->GetTotalFileCount());
  EXPECT_EQ(loaded->GetTotalSize(), db->GetTotalSize());
  EXPECT_EQ(loaded->GetTotalSizeBlocks(), db->GetTotalSizeBlocks());
  EXPECT_EQ(loaded->GetFileBlocksRemMedia(), db->GetFileBlocksRemMedia());
  EXPECT_EQ(loaded->GetFilesOnRemovableMedia(), db->GetFilesOnRemovableMedia());
  EXPECT_EQ(loaded->GetFilesUnderLimit(), db->GetFilesUnderLimit());
  EXPECT_EQ(loaded->GetFileBlocksUnderLimit(), db->GetFileBlocksUnderLimit());
  EXPECT_EQ(loaded->GetFileSizeUnderLimit(), db->GetFileSizeUnderLimit());
  EXPECT_EQ(dbtest::store(*loaded), good);
}

// The format flag is a yes or no: any other profile setting is written as 1, which loads.
TEST_F(DatabaseTest, FormatFlagIsStoredAsZeroOrOne) {
  fillLayout(*this, *db);
  for (auto [setting, flag] : {std::pair{2, 1}, {-1, 1}, {0, 0}, {1, 1}}) {
    host->host.ints["Advanced/NoMFCSerialization"] = setting;
    const Bytes b = dbtest::store(*db);
    EXPECT_EQ(b[16] | b[17] << 8, flag) << setting;
    EXPECT_EQ(reload(b)->GetTotalFileCount(), db->GetTotalFileCount()) << setting;
  }
}

TEST_F(DatabaseTest, LoadingRefusesBadArchives) {
  fillLayout(*this, *db);
  const Bytes good = dbtest::store(*db);
  // Each call damages its own copy and loads it into a new database, so no case affects the next.
  // The result is the exception's cause, or -1 when the damaged bytes load after all, which
  // matches none of the expected causes.
  auto cause = [&](std::function<void(Bytes&)> damage) {
    Bytes b = good;
    damage(b);
    Database fresh;
    try {
      dbtest::load(fresh, b);
    } catch (const platform::CArchiveException& e) {
      EXPECT_EQ(fresh.GetRootNode(), nullptr);  // left empty
      EXPECT_EQ(fresh.GetTotalFileCount(), 0);
      return int(e.m_cause);
    }
    return -1;
  };
  EXPECT_EQ(cause([](Bytes& b) { b[8] = 0; }), 5);   // third marker
  EXPECT_EQ(cause([](Bytes& b) { b[16] = 2; }), 7);  // format flag
  // The data mode is shared by all databases of the process. A refused layout must leave it alone,
  // or a failed load would change how other open layouts are treated.
  const DataMode before = Database::GetGlobalDataMode();
  for (std::uint32_t mode : {0u, 5u, 99u, 0xFFFFFFFFu}) {  // the layout's data mode
    EXPECT_EQ(cause([&](Bytes& b) { dbtest::putLe32(b, 18 + 4 * 11, mode); }), 7) << mode;
    EXPECT_EQ(Database::GetGlobalDataMode(), before) << mode;
  }
  // The region takes up most of the bytes, so half the size cuts it off in its middle.
  EXPECT_EQ(cause([](Bytes& b) { b.resize(b.size() / 2); }), 3);  // end of file
  const std::size_t region = regionOffset(good);
  auto recordField = [&](int record, int field) {
    // This is the store's record address without the page step, so it holds for records below
    // 8192, those of the first page. Record 2, for example, starts at 1048 + 244 = 1292 in the
    // region.
    return region + 1048 + std::size_t(record) * 122 + std::size_t(field);
  };
  const int sub = db->GetTheNode("DOCS\\SUB")->GetRecordNumber();
  const int docs = db->GetTheNode("DOCS")->GetRecordNumber();
  const int f1 = db->GetFile("DOCS\\SUB\\F1")->GetRecordNumber();
  // Each case changes one field and leaves the rest consistent, so that a single check has to
  // catch it. For the cycle, DOCS gets SUB as its parent while SUB still has DOCS, and a walk up
  // to the root would not end.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"parent cycle", [&](Bytes& b) { dbtest::putLe32(b, recordField(docs, rec::kParent), std::uint32_t(sub)); }},
      {"parent is a file", [&](Bytes& b) { dbtest::putLe32(b, recordField(sub, rec::kParent), std::uint32_t(f1)); }},
      {"parent past the end", [&](Bytes& b) { dbtest::putLe32(b, recordField(sub, rec::kParent), 9999); }},
      {"root's parent", [&](Bytes& b) { dbtest::putLe32(b, recordField(0, rec::kParent), 0); }},
      {"label index", [&](Bytes& b) { dbtest::putLe32(b, recordField(f1, rec::kVolLabel), 77); }},
      {"source directory", [&](Bytes& b) { dbtest::putLe32(b, recordField(f1, rec::kSourceDir), 5000); }},
      {"family id", [&](Bytes& b) { dbtest::putLe32(b, recordField(f1, rec::kFamilyId), 3); }},
      {"record type", [&](Bytes& b) { b[recordField(f1, rec::kType)] = 'X'; }},
      {"name terminator", [&](Bytes& b) { std::fill_n(&b[recordField(f1, rec::kName)], 65, 'N'); }},
  };
  for (const Case& c : cases) EXPECT_EQ(cause(c.damage), int(platform::CArchiveException::generic)) << c.what;
}

// `count` characters from `first` on, in UTF-8.
std::string characters(char32_t first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) platform::appendUtf8(first + char32_t(i), out);
  return out;
}

TEST_F(DatabaseTest, NamesOfUpTo64CharactersSurviveSaveAndLoad) {
  const std::string cjk64 = characters(U'\u4E00', 64);                         // 192 bytes
  // A comparison that stops after 64 bytes would take this name for the one above, as they share
  // 63 characters or 189 bytes. Both must fit in one directory and be found apart.
  const std::string twin = characters(U'\u4E00', 63) + "x";                    // the same first 64 bytes
  // The limit is in characters, not bytes: 20 two-byte letters and 44 plain ones make exactly 64.
  const std::string latin = characters(U'\u00E0', 20) + std::string(44, 'a');  // 84 bytes, 64 characters
  DNode* d = dir(root(), characters(U'\u00E0', 64));
  ASSERT_NE(d, nullptr);
  const std::string dirName = d->GetName();
  FNode* f = file(d, cjk64);
  file(d, twin);
  file(d, latin);
  file(d, "short.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetName(), cjk64);
  EXPECT_EQ(d->ValidateName(twin)->GetName(), twin);

  // Over 64 characters, and a twin in another letter case, are refused.
  FileParams p;
  p.sourcePath = "/src/";
  for (const std::string& refused : {characters(U'\u4E00', 65), characters(U'\u00C0', 20) + std::string(44, 'A')}) {
    p.name = refused;
    EXPECT_FALSE(d->AddFile(&p, 0, nullptr, nullptr));
  }
  EXPECT_FALSE(d->AddNode(characters(U'\u4E00', 65), nullptr, 1));
  EXPECT_FALSE(f->SetName(characters(U'\u4E00', 65)));
  EXPECT_EQ(f->GetName(), cjk64);

  const Bytes first = dbtest::store(*db);
  EXPECT_EQ(first[16] | first[17] << 8, 1 | Database::kLongNamesFollow);
  auto loaded = reload(first);
  EXPECT_EQ(dbtest::store(*loaded), first);
  FNode* g = loaded->GetFile(dirName + "\\" + cjk64);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetName(), cjk64);
  DNode* e = loaded->GetTheNode(dirName);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ValidateName(twin)->GetName(), twin);
  EXPECT_EQ(e->ValidateName(latin)->GetName(), latin);
  std::string path;
  EXPECT_EQ(g->GetCompletePathInLayout(path), dirName + "\\" + cjk64);
  p.name = characters(U'\u00C0', 20) + std::string(44, 'A');
  EXPECT_FALSE(e->AddFile(&p, 0, nullptr, nullptr));  // the case twin, after loading too

  // A whole name that does not go on from its record's field is refused.
  Bytes damaged = first;
  // The full 192 bytes cannot lie in a record of 122, so the search finds the separately stored
  // whole name. Changing its byte 10 leaves the record's field as it was, and the two no longer
  // agree.
  damaged[dbtest::find(first, cjk64) + 10] ^= 1;  // inside the field's part
  Database fresh;
  EXPECT_THROW(dbtest::load(fresh, damaged), platform::CArchiveException);

  // Without long names the layout is stored as before.
  ASSERT_TRUE(g->SetName("g.txt"));
  ASSERT_TRUE(e->ValidateName(twin)->SetName("t.txt"));
  ASSERT_TRUE(e->ValidateName(latin)->SetName("l.txt"));
  ASSERT_TRUE(e->SetName("E"));
  const Bytes plain = dbtest::store(*loaded);
  EXPECT_EQ(plain[16] | plain[17] << 8, 1);
  EXPECT_EQ(dbtest::store(*reload(plain)), plain);
}

TEST_F(DatabaseTest, CaseTwinsFromAnOlderLayoutAreKeptByEveryWalk) {
  // Records written straight into the store, as an older layout could hold them.
  DNode* d = dir(root(), "D");
  for (const char* n : {"readme", "README", "ReadMe"}) {
    // AddFile would refuse the second and third name as twins of the first, so the images go past
    // it, straight to the store.
    auto img = dbtest::makeImage('F', d->GetRecordNumber(), n);
    ASSERT_GE(db->Records().InsertRecord(img.data()), 0);
  }
  d->CacheFiles(0);
  d->CacheFiles(1);
  EXPECT_EQ(d->GetFileCount(), 3);
  BFAllIterator walk(d);
  AllNode* e = nullptr;
  std::vector<std::string> seen;
  // GetNext can answer true and still hand over no entry, so each walk here tests the pointer
  // before using it.
  while (walk.GetNext(e))
    if (e) seen.push_back(e->GetName());
  EXPECT_EQ(seen.size(), 3u);
  // A compare function that finds everything equal still loses nothing.
  db->SetCompFunction([](const std::string&, const std::string&) { return 0; });
  BFAllIterator walk2(root());
  int count = 0;
  while (walk2.GetNext(e)) count += e != nullptr;
  EXPECT_EQ(count, 4);
}

TEST_F(DatabaseTest, AFullLayoutSaysSoAndStaysUsable) {
  // A store of 2 MiB fills after about 17,000 entries.
  int result = 0;
  // The region of 2 MiB holds two full pages of 1,000,452 bytes and a third with room for 780
  // slots: 16384 + 780 = 17,164 records at most, of which the root and D take two.
  auto small = std::make_unique<Database>("SMALL", result, 1, RecordManager::kMapStep);
  ASSERT_EQ(result, 1);
  DNode* d = nullptr;
  ASSERT_TRUE(small->GetRootNode()->AddNode("D", &d, 1));
  FileParams p;
  p.sourcePath = "/src/";
  p.name = "F0";
  ASSERT_TRUE(d->AddFile(&p, 0, nullptr, nullptr));
  EXPECT_FALSE(d->AddFile(&p, 0, nullptr, nullptr));  // a name taken: refused, but not for room
  EXPECT_FALSE(small->IsFull());
  int files = 1;
  // F0 is in already, so files starts at 1, and the loop leaves at the first refusal without
  // counting it: files is then exactly the number stored.
  for (;; ++files) {
    p.name = "F" + std::to_string(files);
    if (!d->AddFile(&p, 0, nullptr, nullptr)) break;
  }
  EXPECT_GT(files, 17000);
  EXPECT_TRUE(small->IsFull());
  DNode* more = nullptr;
  EXPECT_FALSE(d->AddNode("MORE", &more, 1));
  EXPECT_EQ(small->GetTotalFileCount(), files);
  // Room made again takes the entry; the full layout saves and loads whole.
  ASSERT_TRUE(d->RemoveFileAt(0));
  EXPECT_FALSE(small->IsFull());
  // Files and directories draw on the same records, so the one freed by a file serves for a
  // directory, and the store is full again at once.
  EXPECT_TRUE(d->AddNode("MORE", &more, 1));
  EXPECT_TRUE(small->IsFull());
  const Bytes bytes = dbtest::store(*small);
  auto loaded = reload(bytes);
  EXPECT_EQ(loaded->GetTotalFileCount(), files - 1);
  EXPECT_EQ(dbtest::store(*loaded), bytes);
}

// Every change to what a generation lays out counts as an edit, a change to nothing does not, and
// the changes of a thread generating from the database are its own: none counts, while the same
// change from another thread still does.
TEST_F(DatabaseTest, LayoutEditsCountEveryChangeButAGenerationsOwn) {
  DNode* a = dir(root(), "A");
  DNode* b = dir(root(), "B");
  FNode* f = file(a, "F.TXT", 1000);
  FNode* g = file(a, "G.TXT", 2000);
  ASSERT_TRUE(db->AddFamily("Fast"));
  Family* fast = db->GetFamilyAt(1);
  // The cases run in order and build on each other: the second renaming and the second resizing
  // change nothing only because the ones before have set that name and size, and the removal of f
  // has to come last.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool counts;
  } cases[] = {
      {"a file entered", [&] { file(b, "H.TXT"); }, true},
      {"a folder entered", [&] { dir(b, "C"); }, true},
      {"a file renamed", [&] { EXPECT_TRUE(f->SetName("F2.TXT")); }, true},
      {"a file renamed as it was", [&] { EXPECT_TRUE(f->SetName("F2.TXT")); }, false},
      {"a file resized", [&] { f->SetSize(1500); }, true},
      {"a file given its own size", [&] { f->SetSize(1500); }, false},
      {"a file given a block", [&] { f->SetLBN(77); }, false},
      {"a file moved", [&] { EXPECT_TRUE(b->MoveFileA(g)); }, true},
      {"a file given a family", [&] { EXPECT_TRUE(f->SetFamily(fast)); }, true},
      {"a family moved", [&] { EXPECT_EQ(fast->SetPosition(-1), 1); }, true},
      {"a file removed", [&] { EXPECT_TRUE(f->RemoveFile()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = db->LayoutEdits();
    {
      // This thread holds the scope while another makes the change, so an edit has to be judged by
      // the thread it comes from, not by whether a generation is going on.
      const Database::GenerationScope generating(*db);
      std::thread other([&] { c.change(); });
      // The join has to come before the count is read, as only then is the change sure to be
      // complete and visible here.
      other.join();
    }
    // Only a difference is asked for, as one change may raise the count by more than one.
    EXPECT_EQ(db->LayoutEdits() != before, c.counts) << "from another thread";
  }
  // The generating thread's own.
  const std::uint64_t before = db->LayoutEdits();
  {
    const Database::GenerationScope generating(*db);
    FNode* own = file(b, "OWN.TXT");
    b->SetSize(4096);
    EXPECT_TRUE(own->RemoveFile());
  }
  EXPECT_EQ(db->LayoutEdits(), before);
  // The scope has ended with its block, so a change by this same thread counts again.
  file(b, "AFTER.TXT");
  EXPECT_NE(db->LayoutEdits(), before);
}
