// The generator frame: its archive, its factory exports and its small operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "test_layout.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::TestLayout;
using platform::CArchive;
using platform::CArchiveException;
using platform::MemoryArchiveStream;

namespace {

// Checks the generator object without running a generation: how its settings travel through an
// archive, who owns the property container, and the size and block calculations. Settings such as
// the label and block size sit in the container, and the generator's getters read them from there.
// Loading also passes the block size to the database and the data mode to a process-wide setting,
// so the tests look in all three places. Comparing stored bytes serves as a comparison of all
// archived settings at once.
class Generator : public platform::testing::HomeFixture {};

using platform::testing::load;
using platform::testing::store;

// Exposes the protected block arithmetic.
class Probe : public IsoFileSys {
 public:
  using IsoFileSys::CalcNextLBN;
  using IsoFileSys::GetActualFileByteCount;
  using IsoFileSys::GetNumBlocksIn;
};

}  // namespace

TEST_F(Generator, ArchiveBytes) {
  IsoFileSys fs;
  IsoPropertyContainer& c = fs.container();
  fs.SetExceedMaxLevelFlag(1);
  c.SetFileSysType(kFSysLongNames);
  c.SetVolumeLabelA("LABEL");
  c.SetPubId("Pub");
  c.SetBiblioFileId("B.TXT");
  c.SetSpecificDateType(kUseSpecificDate);
  // Four different bytes make the order visible: the archive must hold 78 56 34 12, low byte
  // first.
  c.SetDateToUse(0x12345678);
  c.SetLogicalBlockSize(1024);
  c.SetDataMode(kMode1);
  // Numbers are little-endian, and a string is a length byte followed by its characters, so an
  // unset string is a single 0. The schema words fall at bytes 0 and 4 and the convention at 6,
  // offsets that later tests patch. Changing the order or width of a field changes what already
  // stored archives mean.
  const std::vector<std::uint8_t> want = {
      0, 0,   1,    0,                                          // FileSystem: schema, depth flag
      0, 0,   2,    0,    1,    0,    0,   0,                   // schema, convention, add version, imported
      5, 'L', 'A',  'B',  'E',  'L',  0,   3,   'P', 'u', 'b',  // label, volume set, publisher
      0, 0,   0,    0,    5,    'B',  '.', 'T', 'X', 'T',       // preparer .. abstract, bibliography
      1, 0,   0x78, 0x56, 0x34, 0x12,                           // date choice, date
      0, 4,   1,    0};                                         // block size, data mode
  EXPECT_EQ(store(fs), want);
}

TEST_F(Generator, ArchiveRoundTripGivesTheDatabaseItsSettings) {
  IsoFileSys a;
  IsoPropertyContainer& c = a.container();
  c.SetFileSysType(kFSysIso9660);
  a.SetAddFileVersion(0);
  c.SetFSysImportFlag(1);
  // Each identifier gets its own text, so a field loaded into another's place would change the
  // bytes that b stores afterwards.
  for (auto [set, text] : {std::pair{&IsoPropertyContainer::SetVolumeLabelA, "VOL"},
                           {&IsoPropertyContainer::SetVolSetId, "SET"},
                           {&IsoPropertyContainer::SetPubId, "PUB"},
                           {&IsoPropertyContainer::SetPrepId, "PREP"},
                           {&IsoPropertyContainer::SetAppId, "APP"},
                           {&IsoPropertyContainer::SetCopyFileId, "C.TXT"},
                           {&IsoPropertyContainer::SetAbstFileId, "A.TXT"},
                           {&IsoPropertyContainer::SetBiblioFileId, "B.TXT"}})
    (c.*set)(text);
  c.SetSpecificDateType(kUseWriteDate);
  c.SetDateToUse(1700000000);
  c.SetLogicalBlockSize(512);
  c.SetDataMode(kMode1);
  a.SetExceedMaxLevelFlag(1);
  const auto bytes = store(a);

  TestLayout layout;
  IsoFileSys b(&layout.db, nullptr, true, 18);
  // The global mode starts out different from the archived kMode1, so the last check can pass only
  // if loading sets it.
  Database::SetGlobalDataMode(kMode2Form1);
  load(b, bytes);
  // Storing the loaded object again also covers the fields that have no getter check below, such
  // as the preparer and the application.
  EXPECT_EQ(store(b), bytes);
  EXPECT_EQ(b.GetFileSysType(), kFSysIso9660);
  EXPECT_EQ(b.GetAddFileVersion(), 0);
  EXPECT_EQ(b.IsFSysImported(), 1);
  EXPECT_EQ(b.CanExceedMaxLevel(), 1);
  EXPECT_STREQ(b.GetVolumeLabel(), "VOL");
  EXPECT_STREQ(b.GetVolSetId(), "SET");
  EXPECT_STREQ(b.GetBiblioFileId(), "B.TXT");
  EXPECT_EQ(b.GetSpecificDateType(), kUseWriteDate);
  EXPECT_EQ(b.GetDateToUse(), 1700000000);
  EXPECT_EQ(b.GetLogicalBlockSize(), 512);
  EXPECT_EQ(layout.db.GetCrtBlockSize(), 512);
  EXPECT_EQ(Database::GetGlobalDataMode(), kMode1);
}

TEST_F(Generator, WrongSchemaRaisesBadSchema) {
  IsoFileSys a;
  for (std::size_t schemaAt : {std::size_t(0), std::size_t(4)}) {  // FileSystem part, IsoFileSys part
    auto bytes = store(a);
    // The low byte of the schema word goes from 0 to 1. The bytes are stored afresh on each pass,
    // so only one of the two schemas is wrong at a time.
    bytes[schemaAt] = 1;
    IsoFileSys b;
    try {
      load(b, bytes);
      ADD_FAILURE() << "loaded a schema of 1 at " << schemaAt;
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badSchema) << schemaAt;
    }
  }
  auto cut = store(a);
  // Losing the last byte leaves half of the two-byte data mode. Loading must throw, whatever the
  // cause it reports.
  cut.resize(cut.size() - 1);
  IsoFileSys c;
  EXPECT_THROW(load(c, cut), CArchiveException);
}

// Settings a generation cannot use (it divides by the block size) refuse the layout and leave
// the generator, its database and the process-wide data mode as they were.
TEST_F(Generator, SettingsAGenerationCannotUseRaiseBadSchema) {
  IsoFileSys a;
  const auto good = store(a);
  // Counted from the end because the strings ahead vary in length. The block size is the word at
  // tail + 2 and the data mode the word at tail + 4; tail itself points into the upper half of the
  // date.
  const std::size_t tail = good.size() - 6;  // convention is at 6; block size and mode end it
  struct Case {
    const char* what;
    std::size_t at;
    std::uint16_t value;
  } cases[] = {
      {"block size 0", tail + 2, 0}, {"block size 3000", tail + 2, 3000}, {"block size 4096", tail + 2, 4096},
      {"data mode 0", tail + 4, 0},  {"data mode 5", tail + 4, 5},        {"data mode 99", tail + 4, 99},
      {"convention 4", 6, 4},        {"convention 0x102", 6, 0x102},
  };
  // The data mode outlives the test, so it is saved here and put back after the loop.
  const DataMode modeBefore = Database::GetGlobalDataMode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    // The value goes in low byte first: 3000 is 0x0BB8 and becomes B8 0B. Convention 0x102 has the
    // low byte 2, which alone would read as long names, so the loader must judge all 16 bits.
    bytes[c.at] = static_cast<std::uint8_t>(c.value);
    bytes[c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
    TestLayout layout;
    IsoFileSys b(&layout.db, nullptr, true, 18);
    // The label comes before the block size and the mode in the archive. A loader that assigned
    // fields as it read them would have lost "BEFORE" by the time it met the bad value, so
    // everything has to be checked before anything is assigned.
    b.container().SetVolumeLabelA("BEFORE");
    Database::SetGlobalDataMode(kMode1);
    try {
      load(b, bytes);
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
    }
    EXPECT_STREQ(b.GetVolumeLabel(), "BEFORE");
    EXPECT_EQ(b.GetLogicalBlockSize(), 2048);
    EXPECT_EQ(layout.db.GetCrtBlockSize(), 2048);
    EXPECT_EQ(Database::GetGlobalDataMode(), kMode1);
  }
  Database::SetGlobalDataMode(modeBefore);
  // The setters keep what they hold.
  IsoPropertyContainer& k = a.container();
  for (std::uint16_t size : {0, 256, 3000, 4096}) a.SetLogicalBlockSize(size);
  k.SetDataMode(static_cast<DataMode>(99));
  // The container holds a concrete mode, so even the enumerator that refers to the global one is
  // refused. The three values expected below are those a started with, since nothing else has set
  // them.
  k.SetDataMode(kUseGlobalMode);
  k.SetFileSysType(kFSysNone);
  EXPECT_EQ(a.GetLogicalBlockSize(), 2048);
  EXPECT_EQ(k.GetDataMode(), kMode2Form1);
  EXPECT_EQ(k.GetFileSysType(), kFSysMsDos);
}

TEST_F(Generator, CreatedByItsRunTimeClass) {
  const platform::CRuntimeClass* cls = platform::CRuntimeClass::Find("IsoFileSys");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->m_wSchema, 0u);
  // The created object belongs to the caller, hence the smart pointer.
  std::unique_ptr<platform::CObject> obj(cls->CreateObject());
  auto* fs = dynamic_cast<IsoFileSys*>(obj.get());
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->GetDatabasePtr(), nullptr);
  EXPECT_TRUE(fs->ownsContainer());
  // The default header is 18 blocks of 2048 bytes.
  EXPECT_EQ(fs->headerSize(), 36864u);
  EXPECT_EQ(fs->GetAddFileVersion(), 1);
}

TEST_F(Generator, FactoryOwnsOnlyTheContainerItMade) {
  TestLayout layout;
  Database& db = layout.db;
  // Starting from 512 shows that the 2048 checked below was put there by the factory.
  db.SetBlockSize(512);
  // A null pointer asks the factory to make a container and hand it back through this variable;
  // the generator then owns it. A pointer that already leads to a container is used as it stands
  // and stays the caller's.
  CFileSystemProperties* container = nullptr;
  std::unique_ptr<FileSystem> fs(InitializeFileSystem(&db, &container, 2048, 20));
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(fs->GetFileSystemProperties(), container);
  EXPECT_EQ(fs->GetDatabasePtr(), &db);
  EXPECT_EQ(db.GetCompFunction(), &CompareIsoNames);
  EXPECT_EQ(db.GetCrtBlockSize(), 2048);
  EXPECT_EQ(static_cast<IsoFileSys*>(fs.get())->headerSize(), 20u * 2048);
  fs.reset();  // deletes the container with it (a second delete would show under AddressSanitizer)

  IsoPropertyContainer mine;
  mine.SetLogicalBlockSize(1024);
  CFileSystemProperties* given = &mine;
  fs.reset(InitializeFileSystem(&db, &given, 2048, 18));
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(given, &mine);
  EXPECT_EQ(fs->GetFileSystemProperties(), &mine);
  // The given container's 1024 reaches the database, although 2048 is passed to the factory.
  EXPECT_EQ(db.GetCrtBlockSize(), 1024);
  fs->SetVolumeLabelA("THROUGH");
  EXPECT_STREQ(mine.GetVolumeLabel(), "THROUGH");
  fs.reset();  // `mine` is not the generator's to delete

  container = nullptr;
  fs.reset(InitializeFileSystem(&db, &container, 2048, 0));  // too small a header is taken as 18 blocks
  EXPECT_EQ(static_cast<IsoFileSys*>(fs.get())->headerSize(), 36864u);
}

TEST_F(Generator, FactoryContainersCarryTheUsersDefaults) {
  platform::RegistryKey key(platform::Hive::currentUser,
                            "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\ISO9660");
  // The defaults have to be stored before the factories run, because each of them fills its
  // container while making it.
  ASSERT_TRUE(key.setString("VolumeLabel", "STORED").isOk());
  ASSERT_TRUE(key.setDword("FileNameConvention", kFSysIso9660).isOk());
  std::unique_ptr<CFileSystemProperties> c(InitializePropertyContainer());
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->GetVolumeLabel(), "STORED");
  EXPECT_EQ(c->GetFileSysName(), "ISO9660");
  std::unique_ptr<FileSystem> def(InitializeDefaultFileSystem());
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->GetDatabasePtr(), nullptr);
  EXPECT_STREQ(def->GetVolumeLabel(), "STORED");
  EXPECT_EQ(def->GetFileSysType(), kFSysIso9660);
}

TEST_F(Generator, SizeEstimate) {
  layoutdb::Database unloaded;  // no root: no directories at all
  // With no directory to write the estimate is 0 outright, not the 36864 bytes of the header.
  EXPECT_EQ(IsoFileSys(&unloaded, nullptr, true, 18).EstimateFileSysSize(), 0u);
  EXPECT_EQ(IsoFileSys().EstimateFileSysSize(), 0u);  // no database

  // The estimate is trunc(e × d × 1.3), plus 21 × d rounded up to 2048, plus the header, where d
  // counts the root. The value e depends on the files per directory in integer division: 435 / 10
  // = 43 still gives one block of 2048, while 100 / 2 = 50 gives 4096.
  struct Case {
    int subdirs, files;
    unsigned long bytes;
  } cases[] = {
      {0, 0, 38912},                       // the root alone: e = 0; 21 rounded up to 2048; header
      {1, 100, 10649 + 2048 + 36864},      // 2 directories: e = 4096, trunc(4096 × 2 × 1.3)
      {9, 435, 26624 + 2048 + 36864},      // 10 directories: f / d = 43, e = 2048
      {99, 10000, 798720 + 4096 + 36864},  // 100: e = 6144; 21 × 100 = 2100 rounds up to 4096
  };
  for (const auto& c : cases) {
    TestLayout layout;
    for (int d = 0; d < c.subdirs; ++d) layout.addDirectory("\\D" + std::to_string(d));
    // Every file goes into \D0, so a case with files needs at least one subdirectory. The expected
    // sizes follow from the totals, not from how the files are spread.
    for (int f = 0; f < c.files; ++f) layout.addFile("\\D0\\F" + std::to_string(f) + ".TXT");
    ASSERT_EQ(layout.db.GetTotalDirCount(), c.subdirs + 1);
    ASSERT_EQ(layout.db.GetTotalFileCount(), c.files);
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    EXPECT_EQ(fs.EstimateFileSysSize(), c.bytes) << c.subdirs + 1 << " dirs, " << c.files << " files";
  }
}

TEST_F(Generator, BlockArithmeticAndForwarding) {
  Probe p;
  p.container().SetDataMode(kMode2Form1);
  // In Mode 2 only complete 2048-byte blocks count, each as 2056 bytes: 4095 holds one, 4096 holds
  // two and gives 4112. In Mode 1 the number comes back unchanged.
  EXPECT_EQ(p.GetActualFileByteCount(4095), 2056u);
  EXPECT_EQ(p.GetActualFileByteCount(4096), 4112u);
  p.container().SetDataMode(kMode1);
  EXPECT_EQ(p.GetActualFileByteCount(4095), 4095u);
  EXPECT_EQ(Probe::GetNumBlocksIn(4097, 2048), 3u);
  EXPECT_EQ(Probe::GetNumBlocksIn(0, 2048), 0u);
  // 2049 bytes take two blocks, so the next free one after a start at 20 is 22.
  EXPECT_EQ(Probe::CalcNextLBN(20, 2049, 2048), 22u);

  TestLayout layout;
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.SetLogicalBlockSize(512);
  EXPECT_EQ(layout.db.GetCrtBlockSize(), 512);
  EXPECT_EQ(fs.GetLogicalBlockSize(), 512);
  // Level 8 is the deepest that is accepted; 0 and 9 lie just outside the range.
  for (int level : {0, 9}) EXPECT_EQ(fs.CanAddSubDir(static_cast<std::uint16_t>(level)), 0);
  EXPECT_EQ(fs.CanAddSubDir(8), 1);
  fs.SetFileSysType(kFSysIso9660);
  std::string name = "lower.txt";
  EXPECT_EQ(fs.IsFileNameValid(name), 0);
  // The overload with a convention judges the name by that argument and not by the generator's
  // current setting, under which the same name has just failed.
  EXPECT_EQ(fs.IsFileNameValid(name, kFSysMsDos), 1);
  fs.MakeFileNameValid(name);
  EXPECT_EQ(name, "LOWER.TXT");
  EXPECT_EQ(fs.GetNameMaxChars(), 11);
  fs.SetFileSysType(kFSysLongNames);
  EXPECT_EQ(fs.LongNames(), 1);
  EXPECT_EQ(fs.GetNameMaxChars(), 30);
}
