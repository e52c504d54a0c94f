/*
 * Checks that a layout survives storing and loading, and that failures become the right message
 * numbers. The fixture tests store a layout with StoreLayoutBytes, compare or damage the bytes,
 * and load them again with LoadLayoutBytes. The plain tests need no generator: they map errors to
 * messages and run readLayoutFile and writeLayoutFile on real files, a full device and a tiny
 * mounted file system. The installed file systems, name map, signatures and session factory are
 * shared by the whole process, so the fixture sets up what it needs before a test and clears it
 * afterwards.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "model/document/layout_container.h"
#include "model/document/layout_file.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/session_binding.h"
#include "model/jewel/jewel_doc.h"
#include "platform/core/testing/test_env.h"

namespace discforge::document {
namespace {

namespace fs = std::filesystem;
using engine::FileSystemBinding;
using engine::GeneratorFileSystem;
using layoutdb::Database;
using Bytes = std::vector<std::uint8_t>;
using platform::CArchiveException;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

// A layout as the document holds it: items, disc model with one session, insert.
struct Layout {
  // The session is appended up front because first() dereferences GetFirstSession() without a
  // check. After RemoveAllSessions, first() must not be called until a load has put a session
  // back.
  Layout() { disc.AppendSession(std::make_unique<engine::SesnDescriptor>()); }
  // The parts refer to the members, which is how loading through parts() fills this Layout, so the
  // Layout has to outlive them.
  LayoutParts parts() { return {items, disc, insert}; }
  engine::SesnDescriptor& first() { return *disc.GetFirstSession(); }

  DocItemList items;
  engine::DiscDescriptor disc;
  jewel::CJewelDoc insert;
};

// Gives null when the session or its file system is missing, so a test can assert on the result
// instead of crashing after an incomplete load.
Database* databaseOf(engine::SesnDescriptor* session) {
  const engine::SessionFileSystem* fs = session ? session->GetFileSystem() : nullptr;
  return fs ? fs->GetLayoutDatabase() : nullptr;
}

// Sessions that are loaded bind their file system by name through the installed list.
void installFileSystems(std::vector<fsgen::InstalledFileSystem> list) {
  // Starting from Reset lets a test swap the list midway: SetUp installs ISO9660, and the
  // unknown-name test later replaces it with UDF alone before it loads.
  FileSystemBinding::Reset();
  FileSystemBinding::SetInstalledFileSystems(std::move(list));
  FileSystemBinding::InstallSessionFactory();
}

Bytes archived(platform::CObject& obj) {
  platform::MemoryArchiveStream s;
  {
    // The inner scope destroys the archive before take(), so bytes it might still hold cannot be
    // missing from the result.
    platform::CArchive ar(s, platform::CArchive::store);
    obj.Serialize(ar);
  }
  return s.take();
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Installs the ISO 9660 generator for loading, as the program does (the library is loaded by
// name from the build's library folder).
class LayoutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument overwrites a value already in the environment, so the caller's shell
    // cannot redirect the test to another library folder.
    setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
    installFileSystems({{"ISO9660", "isogen"}});
  }
  void TearDown() override {
    // These registries are static and outlive the test object. Without the clearing, names,
    // signatures or a factory left by one test could reach the next.
    engine::ClearNameMap();
    engine::ClearDiscSignatures();
    engine::SesnDescriptor::SetFileSystemFactory(nullptr);
    FileSystemBinding::Reset();
  }

  // A data layout with two files and a folder, an audio track, and a coloured insert.
  void fill(Layout& l) {
    // A failed ASSERT returns from fill only, which must therefore stay void; the calling test
    // goes on with a partly filled layout.
    ASSERT_NE(GeneratorFileSystem::Of(l.first()).InitializeFileSystemByName(1, "ISO9660"), nullptr);
    // What the Data Files view does when it opens the database (and the disc model's load).
    l.first().SetFileSizeLimit(l.disc.GetTrackBuffer().GetThreshold());
    Database* db = databaseOf(&l.first());
    ASSERT_NE(db, nullptr);
    DNode* sub = nullptr;
    // The round-trip test looks up \DOCS\B.TXT and counts two files, so the folder and file names
    // here are tied to it.
    ASSERT_TRUE(db->GetRootNode()->AddNode("DOCS", &sub, 0));
    for (const char* name : {"A.TXT", "B.TXT"}) {
      FileParams p;
      p.name = name;
      p.size = 5000;
      p.sourcePath = "/home/user/docs";
      FNode* f = nullptr;
      ASSERT_TRUE(sub->AddFile(&p, 0, &f, nullptr)) << name;
    }
    auto track = std::make_unique<engine::TrackDescriptor>();
    track->SetTrackType(common::kTrackAudio);
    track->SetName("/music/song.wav");
    ASSERT_EQ(l.first().AddTrack(std::move(track)), 1);
    l.disc.SetArtistName("Artist");
    l.disc.SetDiscName("Disc");
    l.insert.m_crFrontCover = 0x123456;
    l.insert.m_ptDiscOrigin = {7, 9};
  }
};

TEST_F(LayoutFileTest, NewLayoutIsItemPartZeroWordAndThePartsBetweenMarkers) {
  Layout l;
  const Bytes bytes = StoreLayoutBytes(l.parts());
  // The disc model and the insert are archived alone and then expected unchanged inside the
  // container. That holds only while neither part's bytes depend on what was stored before it.
  const Bytes disc = archived(l.disc);
  const Bytes insert = archived(l.insert);
  ASSERT_GE(disc.size(), 2u);
  EXPECT_EQ(disc[0], 0);  // the disc model's own version word 0
  EXPECT_EQ(disc[1], 0);
  ASSERT_GE(insert.size(), 2u);
  EXPECT_EQ(insert[0], 41);  // the insert's version 41
  EXPECT_EQ(insert[1], 0);
  // These are the bytes of 0xDEADBEEF in little-endian order.
  const Bytes marker = {0xEF, 0xBE, 0xAD, 0xDE};
  // With no items, the item part is two zero bytes. Four reserved zero bytes and a four-byte
  // marker follow, so the disc model starts at offset 2 + 4 + 4 = 10.
  const Bytes expected = concat({{0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, marker, disc, marker, insert, marker});
  EXPECT_EQ(bytes, expected);
}

TEST_F(LayoutFileTest, OpenThenSaveIsByteIdentical) {
  Layout original;
  fill(original);
  original.items.push_back(std::make_unique<CDocItem>());
  const Bytes first = StoreLayoutBytes(original.parts());

  Layout loaded;
  loaded.disc.RemoveAllSessions();  // as the document empties itself before a load
  LoadLayoutBytes(first, loaded.parts());
  ASSERT_EQ(loaded.disc.GetSessionCount(), 1);
  EXPECT_EQ(loaded.disc.GetArtistName(), "Artist");
  EXPECT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.insert.m_crFrontCover, 0x123456u);
  Database* db = databaseOf(loaded.disc.GetFirstSession());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetTotalFileCount(), 2);
  EXPECT_NE(db->GetFile("\\DOCS\\B.TXT"), nullptr);
  EXPECT_EQ(loaded.disc.GetFirstSession()->GetTrackCount(), 1);
  // The data files and the one audio track together make the session mixed, so this fails if
  // either kind is lost in the load.
  EXPECT_EQ(loaded.disc.GetFirstSession()->GetSessionType(), engine::kDiscMixed);

  const Bytes second = StoreLayoutBytes(loaded.parts());
  // Passing both ends stops the search at the shorter sequence, so the reported offset is valid
  // even when the sizes differ.
  auto diff = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
  EXPECT_TRUE(second == first) << "sizes " << first.size() << " " << second.size() << ", first difference at "
                               << (diff.first - first.begin());
}

// What each damaged file raises, and the message a load reports for it.
TEST_F(LayoutFileTest, DamagedContainersRaiseArchiveErrorsReportedAs181) {
  Layout good;
  fill(good);
  const Bytes bytes = StoreLayoutBytes(good.parts());
  // Two bytes of item part, then the reserved word and the first marker. This offset is right only
  // because fill adds no items.
  const std::size_t discStart = 2 + 8;
  const std::size_t discSize = archived(good.disc).size();

  struct Case {
    const char* what;
    Bytes bytes;
    int cause;
  };
  Bytes reserved = bytes;
  // Each copy below is damaged in one place, so the cause can be tied to a single check. Byte 2 is
  // the low byte of the reserved word, which becomes 1.
  reserved[2] = 1;
  Bytes firstMarker = bytes;
  firstMarker[6] = 0xEE;
  Bytes secondMarker = bytes;
  // The XOR flips all eight bits, so the byte is sure to differ from the marker's.
  secondMarker[discStart + discSize] ^= 0xFF;
  Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(discStart + discSize / 2));
  Bytes discVersion = bytes;
  discVersion[discStart] = 1;
  const Case cases[] = {
      {"reserved word 1", reserved, CArchiveException::badSchema},
      {"wrong first marker", firstMarker, CArchiveException::badIndex},
      {"wrong marker after the disc model", secondMarker, CArchiveException::badIndex},
      {"cut inside the disc model", cut, CArchiveException::endOfFile},
      {"disc model version 1", discVersion, CArchiveException::badSchema},
      {"empty file", Bytes{}, CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    // A fresh target for each case keeps whatever a failed load left behind out of the next one.
    Layout target;
    LayoutFileError e;
    try {
      LoadLayoutBytes(c.bytes, target.parts());
      ADD_FAILURE() << c.what << " loaded";
      continue;
    } catch (...) {
      // Passing on whatever was thrown tests the sorting into kinds as well; catching one
      // exception type would presuppose it.
      e = LayoutFileError::fromException(std::current_exception());
    }
    EXPECT_EQ(e.kind, LayoutFileError::Kind::archive) << c.what;
    EXPECT_EQ(e.cause, c.cause) << c.what;
    // The flag picks the direction: the same error gives 181 for a load (true) and 182 for a save
    // (false).
    EXPECT_EQ(layoutFailureMessage(e, true), 181u) << c.what;
    EXPECT_EQ(layoutFailureMessage(e, false), 182u) << c.what;
  }
}

TEST_F(LayoutFileTest, UnknownFileSystemNameIsAnArchiveErrorOfAnotherCause) {
  Layout l;
  fill(l);
  const Bytes bytes = StoreLayoutBytes(l.parts());
  // The stored bytes still name ISO9660, but only UDF is installed now, so the load cannot bind
  // the session's file system.
  installFileSystems({{"UDF", "udfgen"}});
  Layout target;
  try {
    LoadLayoutBytes(bytes, target.parts());
    FAIL() << "loaded without its file system";
  } catch (...) {
    LayoutFileError e = LayoutFileError::fromException(std::current_exception());
    EXPECT_EQ(e.kind, LayoutFileError::Kind::archive);
    EXPECT_EQ(layoutFailureMessage(e, true), 186u);
  }
}

TEST(LayoutFailureMessage, FollowsTheTableInBothDirections) {
  struct Case {
    int err;
    unsigned load, save;
  };
  const Case cases[] = {
      {ENOENT, 174, 184}, {ENOTDIR, 183, 184}, {ENAMETOOLONG, 183, 184}, {EACCES, 177, 178},
      {EROFS, 177, 178},  {EISDIR, 175, 176},  {EBUSY, 179, 180},        {ETXTBSY, 179, 180},
      {ENOSPC, 185, 185}, {EDQUOT, 185, 185},  {EIO, 186, 187},          {EINVAL, 186, 187},
  };
  for (const Case& c : cases) {
    const LayoutFileError e = LayoutFileError::fromErrno(c.err);
    EXPECT_EQ(layoutFailureMessage(e, true), c.load) << c.err;
    EXPECT_EQ(layoutFailureMessage(e, false), c.save) << c.err;
  }
  LayoutFileError cancel;
  cancel.kind = LayoutFileError::Kind::canceled;
  EXPECT_EQ(layoutFailureMessage(cancel, true), 0u);
  const LayoutFileError memory = LayoutFileError::fromException(std::make_exception_ptr(std::bad_alloc()));
  EXPECT_EQ(layoutFailureMessage(memory, true), 186u);
  EXPECT_EQ(layoutFailureMessage(memory, false), 187u);
  // The archive kind alone does not lead to 181: a generic cause gets 186, as the unknown file
  // system name does.
  const LayoutFileError generic =
      LayoutFileError::fromException(std::make_exception_ptr(CArchiveException(CArchiveException::generic)));
  EXPECT_EQ(layoutFailureMessage(generic, true), 186u);
}

TEST(LayoutFileIo, ReadErrorsCarryTheirErrno) {
  TempDir dir;
  // The 9 is a sentinel: a failed read must leave the caller's buffer as it was, which is checked
  // after each case.
  Bytes out = {9};
  writeFile(dir / "plain", {1, 2, 3});
  struct Case {
    fs::path path;
    unsigned message;
  };
  const Case cases[] = {
      {dir / "missing.cl2", 174},
      {dir / "plain" / "below.cl2", 183},  // a file used as a folder
      {dir.path(), 175},                   // a folder: said to be one
  };
  for (const Case& c : cases) {
    const LayoutFileError e = readLayoutFile(c.path, out);
    EXPECT_EQ(e.kind, LayoutFileError::Kind::file) << c.path;
    EXPECT_EQ(layoutFailureMessage(e, true), c.message) << c.path;
    EXPECT_EQ(out, Bytes{9}) << c.path;
  }
  ASSERT_TRUE(readLayoutFile(dir / "plain", out).ok());
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(LayoutFileIo, SaveReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "DISC.cl2";
  // The old content is much longer than the new, so a write in place without truncation would
  // leave a visible tail.
  writeFile(target, Bytes(10000, 7));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(writeLayoutFile(target, {1, 2, 3}).ok());
  EXPECT_EQ(readFile(target), (Bytes{1, 2, 3}));
  // The replaced file has to keep its old mode, 0640, and not take the default of a newly created
  // one.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const LayoutFileError e = writeLayoutFile(dir / "no" / "folder.cl2", {1});
  EXPECT_EQ(layoutFailureMessage(e, false), 184u);
}

TEST(LayoutFileIo, ReadOnlyFileIsRefusedWith178AndKept) {
  TempDir dir;
  const fs::path target = dir / "LOCKED.cl2";
  const Bytes old(300, 5);
  writeFile(target, old);
  ::chmod(target.c_str(), 0444);
  // On Linux, renaming over a read-only file needs only a writable folder, so a refusal depends on
  // looking at the target itself.
  const LayoutFileError e = writeLayoutFile(target, {1, 2});
  EXPECT_EQ(e.kind, LayoutFileError::Kind::file);
  EXPECT_EQ(layoutFailureMessage(e, false), 178u);
  EXPECT_EQ(readFile(target), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(LayoutFileIo, DevFullGives185AndStaysADevice) {
  const LayoutFileError e = writeLayoutFile("/dev/full", Bytes(5000, 1));
  EXPECT_EQ(e.errnoValue, ENOSPC);
  EXPECT_EQ(layoutFailureMessage(e, false), 185u);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  // A save that replaced its target by renaming could, with enough rights, turn the device into a
  // regular file.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A 64 KB tmpfs, mounted in a mount namespace of a child process (so nothing outside sees it):
// a small layout fits, a larger one does not, and the small one survives the failed save.
TEST(LayoutFileIo, FullFileSystemGives185AndKeepsThePreviousFile) {
  TempDir dir;
  const fs::path mnt = dir / "small";
  fs::create_directory(mnt);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports by exit code and leaves through _exit, so it runs neither the TempDir
  // destructor nor the test framework's remaining code in a second process.
  if (pid == 0) {
    // A mount namespace alone needs privileges. The second attempt adds a user namespace, in which
    // an ordinary user may be allowed to mount.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(10);
    // Where mounts are shared, the tmpfs would otherwise propagate back to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(11);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(12);
    const fs::path target = mnt / "DISC.cl2";
    const Bytes old(8000, 3);
    if (!writeLayoutFile(target, old).ok()) _exit(13);
    // 200000 bytes exceed the 65536 of the tmpfs even on their own, while the 8000 saved before
    // fit.
    const LayoutFileError e = writeLayoutFile(target, Bytes(200000, 4));
    if (layoutFailureMessage(e, false) != 185) _exit(14);
    if (readFile(target) != old) _exit(15);
    if (std::distance(fs::directory_iterator(mnt), fs::directory_iterator()) != 1) _exit(16);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Tells a child killed by a signal from one that returned a code; the code is only meaningful in
  // the second case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: no private tmpfs could be mounted; 13-16: see the test";
}

}  // namespace
}  // namespace discforge::document
