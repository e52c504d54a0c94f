// Node handles, directory handles and the tree operations.
#include <gtest/gtest.h>

#include "model/database/iterators.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::DbFixture;

using Nodes = DbFixture;

// A file with no mode of its own answers with the global mode at the time of the call, so changing
// the global mode changes the answer for existing files. Once SetDataMode has stored a mode, that
// one is returned.
TEST_F(Nodes, FileFieldsAndFlags) {
  FNode* f = file(root(), "A.TXT", 3000);
  EXPECT_EQ(f->GetDataMode(), kMode2Form1);  // stored 5: the global mode
  // The setter is static, so the mode is not tied to this db. It is set back before the file gets
  // its own mode, or the rest of the test would run under kMode1.
  Database::SetGlobalDataMode(kMode1);
  EXPECT_EQ(f->GetDataMode(), kMode1);
  Database::SetGlobalDataMode(kMode2Form1);
  f->SetDataMode(kMode2Form2);
  EXPECT_EQ(f->GetDataMode(), kMode2Form2);

  f->SetCDPlus(1);
  f->SetRealTimeFlag(1);
  f->SetFileNumber(3);
  // The file number sits above the low byte and the flags sit in it: 3 * 256, plus 1 for CD Plus,
  // plus 2 for real time, is 0x303. The real-time getter returns the masked bit, hence 2 although
  // 1 was passed in.
  EXPECT_EQ(f->GetPacketNumber(), 0x303u);
  EXPECT_EQ(f->GetFileNumber(), 3);
  EXPECT_EQ(f->IsCDPlus(), 1);
  EXPECT_EQ(f->GetRealTimeFlag(), 2);
  // A negative number comes back with its sign, and the flags in the low byte must survive the
  // write.
  f->SetFileNumber(-2);
  EXPECT_EQ(f->GetFileNumber(), -2);
  EXPECT_EQ(f->GetPacketNumber() & 0xFF, 3u);

  EXPECT_EQ(f->GetSourceFileSize(), 3000);
  // With the flag set, the source size is a value of its own, given here as 2900, and SetSize no
  // longer moves it.
  f->SetEmbeddedSubheadersFlag(1, 2900);
  EXPECT_EQ(f->GetSourceFileSize(), 2900);
  f->SetSize(3100);
  EXPECT_EQ(f->GetSourceFileSize(), 2900);  // embedded: the source size stays
  // Clearing the flag ties the source size to the file size again, so the answer is 3100 and not
  // the 0 passed here.
  f->SetEmbeddedSubheadersFlag(0, 0);
  EXPECT_EQ(f->GetSourceFileSize(), 3100);

  EXPECT_EQ(f->GetCopyStatus(), kCopyUndecided);
  // A handle can be made for a record number that holds no record. Its status is then
  // kCopyUnknown, which is distinct from the kCopyUndecided of a real file nobody has decided on.
  FNode beyond(db.get(), nullptr, 100000);
  EXPECT_EQ(beyond.GetCopyStatus(), kCopyUnknown);
  f->SetCopyStatus(kReadDirect);
  EXPECT_EQ(f->GetCopyStatus(), kReadDirect);

  std::string s;
  EXPECT_EQ(f->GetSourcePath(s), "/src/");
  EXPECT_EQ(f->GetVolumeLabel(s), "VOL");
  // Without an argument this reads the mark; with one it sets it.
  EXPECT_EQ(f->IsAlreadyOnFSys(), 0);
  f->IsAlreadyOnFSys(1);
  EXPECT_EQ(f->IsAlreadyOnFSys(), 1);
}

TEST_F(Nodes, PathsLevelsAndRenames) {
  DNode* a = dir(root(), "A");
  DNode* b = dir(a, "B");
  FNode* f = file(b, "F");
  FNode* g = file(b, "G");
  std::string path;
  // Layout paths have no leading separator, and the root's own path is empty.
  EXPECT_EQ(f->GetCompletePathInLayout(path), "A\\B\\F");
  EXPECT_EQ(b->GetCompletePathInLayout(path), "A\\B");
  EXPECT_EQ(root()->GetCompletePathInLayout(path), "");
  EXPECT_EQ(f->GetTheLevel(), 3);
  EXPECT_EQ(root()->GetTheLevel(), 0);
  EXPECT_EQ(b->GetLevel(), 2);

  EXPECT_TRUE(f->SetName("f"));   // its own name in another case
  EXPECT_FALSE(f->SetName("g"));  // a sibling's, in another case
  // The limit is inclusive: 64 characters pass, 65 do not. The refused call leaves the old name in
  // place.
  EXPECT_FALSE(f->SetName(std::string(65, 'X')));
  EXPECT_TRUE(f->SetName(std::string(64, 'X')));
  // A rename also moves the handle to its new place in name order: the run of X sorts behind G,
  // and A0 then sorts before it.
  EXPECT_EQ(fileNames(b), (std::vector<std::string>{"G", std::string(64, 'X')}));
  EXPECT_TRUE(f->SetName("A0"));
  EXPECT_EQ(fileNames(b), (std::vector<std::string>{"A0", "G"}));
  (void)g;

  dir(root(), "C");
  EXPECT_FALSE(a->SetName("c"));  // a sibling directory in another case
  EXPECT_FALSE(b->SetName(std::string(65, 'D')));
  // Directories are put back in order as well, so the former A now follows C.
  EXPECT_TRUE(a->SetName("Z"));
  EXPECT_EQ(subdirNames(root()), (std::vector<std::string>{"C", "Z"}));
}

TEST_F(Nodes, RefusesDuplicateAndLongNames) {
  DNode* d = dir(root(), "DATA");
  file(root(), "README");
  file(root(), "LONGER.NAME.TXT");
  file(root(), "@[Z]^");
  FileParams p;
  // The cases run in order against one folder, and accepted names stay there for the later ones.
  // Files and directories share one name space, so "Data" as a file clashes with the directory
  // DATA. Only letters may match across the case bit: @ is 0x40 and the backquote 0x60, yet they
  // are different characters, so the names made of them are different too.
  struct Case {
    const char* name;
    bool asFile;
    bool ok;
  } cases[] = {
      {"DATA", false, false},
      {"data", false, false},
      {"Data", true, false},
      {"readme", true, false},
      {"README", false, false},
      {"README2", true, true},
      {"DATA2", false, true},
      // Names over eight bytes, and the characters next to the letters, which differ from
      // others by the case bit too.
      {"longer.name.txt", true, false},
      {"LONGER.NAME.tXT", true, false},
      {"LONGER.NAME.TXU2", true, true},
      {"LONGER.NAME.TX", true, true},
      {"@[z]^", true, false},
      {"`{z}~", true, true},
      {"@[Z]~", true, true},
  };
  for (const Case& c : cases) {
    if (c.asFile) {
      p.name = c.name;
      EXPECT_EQ(root()->AddFile(&p, 0, nullptr, nullptr), c.ok) << c.name;
    } else {
      EXPECT_EQ(root()->AddNode(c.name, nullptr, 0), c.ok) << c.name;
    }
  }
  p.name = std::string(65, 'L');
  EXPECT_FALSE(root()->AddFile(&p, 0, nullptr, nullptr));
  EXPECT_FALSE(root()->AddNode(std::string(65, 'L'), nullptr, 0));
  // The explicit length keeps the zero byte and the X behind it; built from the bare literal, the
  // string would end at "NUL" and test nothing. A name with a zero byte inside is refused.
  p.name = std::string("NUL\0X", 5);
  EXPECT_FALSE(root()->AddFile(&p, 0, nullptr, nullptr));
  // Three files from the start plus the five accepted in the table.
  EXPECT_EQ(db->GetTotalFileCount(), 8);
  EXPECT_EQ(db->GetTotalDirCount(), 3);  // root, DATA, DATA2
  (void)d;
}

TEST_F(Nodes, NamesOfALargeFolderStayKnownAsItGrowsAndShrinks) {
  DNode* d = dir(root(), "BIG");
  FileParams p;
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    p.name = "FILE" + std::to_string(i) + ".DAT";
    ASSERT_TRUE(d->AddFile(&p, 0, nullptr, nullptr)) << i;
  }
  // Takes a use of the file handles, so that the positions below refer to a loaded, sorted list.
  d->CacheFiles(1);
  // Runs from the end, because a removal shifts the files behind it; counting up would skip the
  // one that slides into the gap.
  for (int i = d->GetFileCount() - 1; i >= 0; --i) {
    // A copy, since the failure message below still prints it after the file has been removed.
    const std::string name = d->GetFileAt(i)->GetName();
    // Skips the four letters of FILE; stoi stops at the dot, so "FILE12.DAT" gives 12. Every third
    // file goes, 1000 of the 3000.
    if (std::stoi(name.substr(4)) % 3 == 0) {
      ASSERT_TRUE(d->RemoveFileAt(i)) << name;
    }
  }
  d->CacheFiles(0);
  // The name of a removed file is free in any case; the others are still taken.
  for (int i = 0; i < n; ++i) {
    p.name = "file" + std::to_string(i) + ".dat";
    EXPECT_EQ(d->AddFile(&p, 0, nullptr, nullptr), i % 3 == 0) << i;
  }
  // The 1000 freed names were added again and the other 2000 refused, so the count is back at n.
  EXPECT_EQ(db->GetTotalFileCount(), n);
}

TEST_F(Nodes, ExpandAndCacheOnDemand) {
  DNode* d = dir(root(), "D");
  // False because D has no subdirectories to make handles for.
  EXPECT_FALSE(d->ExpandNode(1));
  EXPECT_EQ(d->GetSDirCount(), 0);
  FileParams p;
  p.name = "\\D\\SUB";
  // Adds the record by path without making a handle, so D does not know of SUB until it is
  // expanded again.
  ASSERT_TRUE(root()->AddItem(&p, 0));
  EXPECT_TRUE(d->ExpandNode(1));  // asks the store again
  EXPECT_EQ(subdirNames(d), std::vector<std::string>{"SUB"});

  for (const char* n : {"b", "A", "c"}) dir(root(), n);
  root()->ExpandNode(0);
  EXPECT_EQ(root()->GetSDirCount(), 0);
  EXPECT_TRUE(root()->ExpandNode(1));
  // The order ignores case. By plain byte values D would come before b.
  EXPECT_EQ(subdirNames(root()), (std::vector<std::string>{"A", "b", "c", "D"}));

  DNode* e = dir(root(), "E");
  for (const char* n : {"y", "X", "z"}) file(e, n);
  // One release empties the list although three files were added, so the adds left a single use
  // between them.
  e->CacheFiles(0);  // the adder's use
  EXPECT_EQ(e->GetFileCount(), 0);
  EXPECT_TRUE(e->CacheFiles(1));
  // Now there are two uses. The handles stay until the last is given back: three files after the
  // first release, none after the second.
  EXPECT_TRUE(e->CacheFiles(1));
  EXPECT_EQ(fileNames(e), (std::vector<std::string>{"X", "y", "z"}));
  e->CacheFiles(0);
  EXPECT_EQ(e->GetFileCount(), 3);
  e->CacheFiles(0);
  EXPECT_EQ(e->GetFileCount(), 0);
  d = db->GetTheNode("D");         // the old handle went with ExpandNode(0)
  EXPECT_FALSE(d->CacheFiles(1));  // no files: false, the use still counts
  EXPECT_EQ(d->CacheUsers(), 1);
}

TEST_F(Nodes, ValidateNameFindsDirectoriesByAnyCaseFilesExactly) {
  DNode* data = dir(root(), "Data");
  FNode* f = file(root(), "File");
  EXPECT_EQ(root()->ValidateName("DATA"), data);
  EXPECT_EQ(root()->ValidateName("File"), f);
  // AddFile would still refuse FILE as a duplicate, so null from ValidateName does not mean that a
  // name is free.
  EXPECT_EQ(root()->ValidateName("FILE"), nullptr);
  EXPECT_EQ(root()->ValidateName("none"), nullptr);
}

TEST_F(Nodes, AddItemBuildsPathsWithoutHandles) {
  FileParams p;
  p.name = "\\X\\Y\\f.txt";
  p.size = 4096;
  p.lbn = 77;
  p.onFileSystem = 1;
  // With 1 as second argument the last part of the path becomes a file, and the missing X and Y
  // are made on the way. With 0 the last part becomes a directory.
  ASSERT_EQ(root()->AddItem(&p, 1), 1);
  EXPECT_EQ(root()->GetSDirCount(), 0);  // no handles made
  FNode* f = db->GetFile("X\\Y\\f.txt");
  ASSERT_NE(f, nullptr);
  // This item came with an address and the onFileSystem mark, and it belongs to the fixed family
  // without a call to SetFixedLBN.
  EXPECT_EQ(f->GetFamily(), db->GetFixedFamilyPtr());
  EXPECT_EQ(f->GetLBN(), 77);
  const int record = f->GetRecordNumber();
  p.lbn = 99;
  ASSERT_EQ(root()->AddItem(&p, 1), 1);  // rewrites the same record
  EXPECT_EQ(db->GetTotalFileCount(), 1);
  EXPECT_EQ(db->GetTotalDirCount(), 3);
  // A fresh handle on the same record number shows that the new address is in the record itself
  // and that the number did not change.
  FNode again(db.get(), nullptr, record);
  EXPECT_EQ(again.GetLBN(), 99);
  // A directory of another case is entered, not doubled; a file in the way stops the path.
  p.name = "\\x\\y\\g.txt";
  ASSERT_EQ(root()->AddItem(&p, 1), 1);
  EXPECT_EQ(db->GetTotalDirCount(), 3);
  p.name = "\\X\\Y\\f.txt\\h.txt";
  EXPECT_EQ(root()->AddItem(&p, 1), 0);
  // Rewriting takes the exact name. Another case is neither an update nor a new file, but a
  // refusal.
  p.name = "\\X\\Y\\F.TXT";
  EXPECT_EQ(root()->AddItem(&p, 1), 0);  // a file of that name in another case
}

TEST_F(Nodes, AddNodeByPath) {
  DNode* out = nullptr;
  // Missing directories along the path are made, and out receives the last one. The path counts
  // from the node called on, as the next AddNode from B shows.
  ASSERT_TRUE(root()->AddNode("\\A\\B\\C", &out, 7));
  EXPECT_EQ(out, db->GetTheNode("a\\b\\c"));
  DNode* b = db->GetTheNode("A\\B");
  ASSERT_TRUE(b->AddNode("C\\D", &out, 7));  // C exists: entered
  EXPECT_EQ(out->GetName(), "D");
  file(b, "F");
  // F is a file, so nothing can be put below it.
  EXPECT_FALSE(b->AddNode("F\\G", &out, 7));
  // Root, A, B, C and D; the refused path added nothing.
  EXPECT_EQ(db->GetTotalDirCount(), 5);
}

TEST_F(Nodes, MovesRefuseClashesAndOwnSubtrees) {
  DNode* a = dir(root(), "A");
  DNode* b = dir(a, "B");
  DNode* c = dir(b, "C");
  DNode* other = dir(root(), "OTHER");
  dir(other, "b");
  // The object called on is the new parent and the argument is what moves. Here A would end up
  // inside its own subtree and be cut off from the root.
  EXPECT_FALSE(b->MoveNode(a));  // its own subtree
  EXPECT_FALSE(c->MoveNode(a));
  EXPECT_FALSE(a->MoveNode(a));      // itself
  EXPECT_FALSE(a->MoveNode(b));      // already its parent
  EXPECT_FALSE(other->MoveNode(b));  // "b" is there
  EXPECT_FALSE(root()->MoveNode(root()));
  DNode* target = dir(root(), "T");
  ASSERT_TRUE(target->MoveNode(b));
  std::string path;
  // The subtree follows its top: the handle c was not touched itself, yet its path starts at T
  // now.
  EXPECT_EQ(c->GetCompletePathInLayout(path), "T\\B\\C");
  EXPECT_EQ(subdirNames(a), std::vector<std::string>{});
  EXPECT_EQ(subdirNames(target), std::vector<std::string>{"B"});

  FNode* f = file(a, "NAME");
  file(target, "name");
  // Files follow the same rules as directories: a name taken in any case refuses the move, and so
  // does a target that is already the parent.
  EXPECT_FALSE(target->MoveFileA(f));
  EXPECT_FALSE(a->MoveFileA(f));
  ASSERT_TRUE(c->MoveFileA(f));
  EXPECT_EQ(f->GetParent(), c);
  EXPECT_EQ(fileNames(c), std::vector<std::string>{"NAME"});
  EXPECT_EQ(fileNames(a), std::vector<std::string>{});
  EXPECT_EQ(f->GetCompletePathInLayout(path), "T\\B\\C\\NAME");
}

TEST_F(Nodes, NotDeletableCountsAndRefusedRemoval) {
  DNode* a = dir(root(), "A");
  DNode* b = dir(a, "B");
  FNode* keep = file(b, "KEEP");
  file(b, "GO");
  file(a, "ALSO");
  keep->SetNotDeletable(1);
  keep->SetNotDeletable(1);  // counted once
  // The count is kept in each directory on the way up, so one marked file in B shows in A and in
  // the root too.
  for (DNode* d : {root(), a, b}) {
    EXPECT_EQ(d->GetROFilesCount(), 1);
    EXPECT_TRUE(d->HasRO());
  }
  db->SetGlobalNotDeletableFlag(1);
  // A refused removal is not rolled back. It goes down into B first, deletes GO, meets KEEP and
  // gives up before A's own file, so false can still mean that files are gone.
  EXPECT_FALSE(a->RemoveNode());
  EXPECT_NE(db->GetTheNode("A\\B"), nullptr);  // the way to the file stays
  EXPECT_EQ(db->GetTotalFileCount(), 2);       // GO went; KEEP and A's own file stay
  EXPECT_FALSE(keep->RemoveFile());
  // The mark on KEEP blocks removal only while this flag is set. With it off, T and the marked
  // file in it can be removed below.
  db->SetGlobalNotDeletableFlag(0);
  // Moving carries the count to the new ancestors.
  DNode* t = dir(root(), "T");
  ASSERT_TRUE(t->MoveNode(b));
  EXPECT_EQ(a->GetROFilesCount(), 0);
  EXPECT_EQ(t->GetROFilesCount(), 1);
  // The root is an ancestor both before and after the move, so its count must neither drop nor
  // double.
  EXPECT_EQ(root()->GetROFilesCount(), 1);
  ASSERT_TRUE(t->RemoveNode());
  EXPECT_EQ(root()->GetROFilesCount(), 0);
  EXPECT_EQ(db->GetTotalFileCount(), 1);
  EXPECT_EQ(db->GetTotalDirCount(), 2);  // root and A
}

TEST_F(Nodes, CopyingADirectory) {
  DNode* src = dir(root(), "SRC");
  DNode* sub = dir(src, "SUB");
  file(src, "ONE", 100);
  file(sub, "TWO", 200, true, "/media/cd/", "DISC1");
  dir(sub, "EMPTY");
  ASSERT_TRUE(db->AddFamily("HIGH"));
  FNode* two = db->GetFile("SRC\\SUB\\TWO");
  // Puts TWO outside the default family, so the copy can be seen to take its family from the
  // source.
  ASSERT_TRUE(two->SetFamily(db->GetFamilyAt(1)));

  // Given a handle instead of a name, AddNode copies the whole directory into the one it is called
  // on. Copying a directory into itself or below itself is refused, as the copy would contain its
  // own target.
  EXPECT_FALSE(sub->AddNode(src, nullptr));  // into its own subtree
  EXPECT_FALSE(src->AddNode(src, nullptr));
  EXPECT_FALSE(root()->AddNode(src, nullptr));  // already its parent
  DNode* dest = dir(root(), "DEST");
  DNode* copy = nullptr;
  ASSERT_TRUE(dest->AddNode(src, &copy));
  FNode* copied = db->GetFile("DEST\\SRC\\SUB\\TWO");
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetSize(), 200);
  EXPECT_EQ(copied->GetFamily(), db->GetFamilyAt(1));
  EXPECT_EQ(copied->IsOnRemovableMedia(), 1);
  std::string s;
  EXPECT_EQ(copied->GetSourcePath(s), "/media/cd/");
  EXPECT_EQ(copied->GetVolumeLabel(s), "DISC1");
  EXPECT_NE(db->GetTheNode("DEST\\SRC\\SUB\\EMPTY"), nullptr);
  // ONE and TWO, twice each: the originals stay.
  EXPECT_EQ(db->GetTotalFileCount(), 4);
  EXPECT_EQ(db->GetFamilyAt(1)->GetFileCount(), 2);
  EXPECT_FALSE(dest->AddNode(src, nullptr));  // the name is taken now
}

TEST_F(Nodes, RemovingFiles) {
  DNode* d = dir(root(), "D");
  for (const char* n : {"C", "A", "B"}) file(d, n, 10);
  // Positions follow name order, not the order of adding, so 1 is B although B was added last.
  ASSERT_TRUE(d->RemoveFileAt(1));  // B
  EXPECT_EQ(fileNames(d), (std::vector<std::string>{"A", "C"}));
  FNode* a = d->GetFileAt(0);
  a->SetNotDeletable(1);
  db->SetGlobalNotDeletableFlag(1);
  EXPECT_FALSE(d->DeleteFiles());  // stops at A, the first in name order
  // A comes first and is refused, so C is not reached and stays too.
  EXPECT_EQ(db->GetTotalFileCount(), 2);
  db->SetGlobalNotDeletableFlag(0);
  EXPECT_TRUE(d->DeleteFiles());
  EXPECT_EQ(db->GetTotalFileCount(), 0);
  EXPECT_EQ(d->GetFileCount(), 0);
  EXPECT_EQ(d->HasItems(), -1);
}

TEST_F(Nodes, FixedLocations) {
  db->SetBlockSize(2048);
  FNode* a = file(root(), "A", 2049);  // two blocks
  FNode* b = file(root(), "B", 100);
  FNode* c = file(root(), "C", 100);
  // The answer 0 means accepted; otherwise it is the start address of the file in the way.
  EXPECT_EQ(a->SetFixedLBN(500), 0);
  EXPECT_TRUE(a->IsFixed());
  EXPECT_EQ(a->SetFixedLBN(600), 0);  // already fixed: nothing changes
  EXPECT_EQ(a->GetLBN(), 500);
  // A starts at 500 and 2049 bytes need two blocks of 2048, so it covers 500 and 501. A request
  // for 501 therefore clashes and answers 500, where A begins, while 499 and 502 just touch its
  // ends and are free.
  struct Case {
    int lbn;
    int answer;
  } cases[] = {{500, 500}, {501, 500}, {499, 0}, {502, 0}};
  EXPECT_EQ(b->SetFixedLBN(cases[0].lbn), cases[0].answer);
  EXPECT_EQ(b->SetFixedLBN(cases[1].lbn), cases[1].answer);
  EXPECT_EQ(b->SetFixedLBN(cases[2].lbn), cases[2].answer);  // one block ending where A starts
  EXPECT_EQ(c->SetFixedLBN(cases[3].lbn), cases[3].answer);
  // The fixed family is kept by address, 499, 500, 502, not in the order the files were fixed.
  EXPECT_EQ(db->GetFixedFamilyPtr()->Records(),
            (std::vector<std::int32_t>{b->GetRecordNumber(), a->GetRecordNumber(), c->GetRecordNumber()}));
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileCount(), 0);
  // Counts real bytes, 2049 + 100 + 100, not whole blocks.
  EXPECT_EQ(db->GetFixedFamilyPtr()->GetFileSize(), 2249);
}

TEST_F(Nodes, TrackNumbers) {
  FNode* a = file(root(), "A", 10);
  FNode* b = file(root(), "B", 20);
  a->SetTrackNumber(2);
  b->SetFixedTrackNumber(2);
  // Out of range, so the call leaves both the number and the fixed mark as they were.
  b->SetTrackNumber(100);  // refused
  EXPECT_EQ(b->GetTrackNumber(), 2);
  EXPECT_TRUE(b->IsFixedTrackNumber());
  EXPECT_FALSE(a->IsFixedTrackNumber());
  EXPECT_EQ(db->GetFilesOnTrack(2), 2);
  EXPECT_EQ(db->GetTotalFileSizeTrack(2), 30);
  EXPECT_EQ(db->GetFilesOnTrack(0), 0);
  EXPECT_EQ(db->GetFilesOnTrack(100), 0);
  TrackObj* t = db->GetTrackObject(2);
  ASSERT_NE(t, nullptr);
  std::vector<std::string> names;
  while (FNode* f = t->GetNext()) {
    names.push_back(f->GetName());
    // The handles from a track cursor belong to the caller, so each one is deleted here once its
    // name is copied.
    delete f;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(db->GetTrackObject(5)->GetNext(), nullptr);
  EXPECT_EQ(db->GetTrackObject(0), nullptr);
}
