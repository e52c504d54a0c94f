/*
 * Runs the title database against tables in a temporary folder and checks that what it stores
 * comes back the same. The fixture starts and closes the engine around each of its tests and keeps
 * one description path, so that databases opened one after another in a test share their files.
 * Scopes usually end one database before the files are inspected or opened again. Discs come from
 * made-up track lengths, and their addresses alone decide the signature under which records are
 * stored. Lookups start from a copy with its texts cleared, so the texts they return must have
 * come from storage.
 */
#include "formats/audiodb/audio_title_db.h"

#include <gtest/gtest.h>

#include "platform/core/ini_file.h"
#include "platform/core/testing/test_env.h"

namespace audiodb {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;

struct Program : ProgramList {
  struct Item {
    unsigned track;
    bool selected;
  };
  std::vector<Item> items;
  // Starts as tracks 1 to n in order, all selected, which is the state a loaded program has to
  // change.
  explicit Program(unsigned n) {
    for (unsigned i = 1; i <= n; ++i) items.push_back({i, true});
  }
  unsigned itemCount() const override { return static_cast<unsigned>(items.size()); }
  unsigned trackNumberAt(unsigned p) const override { return items[p].track; }
  bool selectedAt(unsigned p) const override { return items[p].selected; }
  void setSelectedAt(unsigned p, bool s) override { items[p].selected = s; }
  // Unlike a list that is only saved, this one needs a working search and swap: swapItems is the
  // interface's only way to reorder items while a program loads.
  int findTrack(unsigned t) const override {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].track == t) return static_cast<int>(i);
    return -1;
  }
  void swapItems(unsigned a, unsigned b) override { std::swap(items[a], items[b]); }
};

// Lengths grow by 37 blocks per track so that no two tracks are alike. A seed step adds 750 blocks
// to each track: for three tracks the end moves by 2250, which is 15 units of the signature's
// endAddress / 150 part.
PlainTitleDisc disc(unsigned tracks, std::uint32_t seed = 0) {
  std::vector<std::uint32_t> lengths;
  for (unsigned i = 0; i < tracks; ++i) lengths.push_back(10000 + 37 * i + seed * 750);
  return PlainTitleDisc::withTracks(lengths);
}

class TitleDb : public ::testing::Test {
 protected:
  void SetUp() override {
    CAudioTitleDB::InitEngine();
    // Nothing here makes the "db" folder, so OpenOrCreate has to.
    desc = dir / "db" / "caudiodb.cdb";
  }
  // The databases are locals of the test bodies and helpers, so they are gone before the engine
  // closes.
  void TearDown() override { CAudioTitleDB::CloseEngine(); }
  // The database works on the disc through this pointer, so `d` must outlive the returned object.
  // The music box path is set to the temporary folder, which keeps a lookup away from any real
  // MUSICBOX.INI.
  std::unique_ptr<CAudioTitleDB> open(TitleDisc& d) {
    auto db = std::make_unique<CAudioTitleDB>(&d);
    db->setMusicBoxPath(dir / "MUSICBOX.INI");
    EXPECT_EQ(db->OpenOrCreate(desc), 0);
    return db;
  }
  // A fresh record of the same disc, as a drive reads it again.
  PlainTitleDisc lookUp(const PlainTitleDisc& stored, int* answer = nullptr) {
    // The copy keeps its addresses, and with them its signature; only the texts are cleared.
    PlainTitleDisc again = stored;
    again.setArtist("");
    again.setTitle("");
    again.resetTrackNames();
    auto db = open(again);
    int r = db->LookupDisc();
    if (answer) *answer = r;
    return again;
  }
  // Track records of a signature, by record number: (mode, name).
  std::vector<std::pair<std::string, std::string>> trackRecords(std::uint32_t sig) {
    // Opens the table directly, past the database code, and walks it by record number instead of
    // by index, so the result shows the order in the file.
    std::unique_ptr<xbase::Table> t;
    EXPECT_TRUE(xbase::Table::open(dir / "db" / "CDAUDIOT.DBF", t).isOk());
    std::vector<std::pair<std::string, std::string>> out;
    char key[16];
    std::snprintf(key, sizeof key, "%8lX", static_cast<unsigned long>(sig));
    for (std::uint32_t n = 1; n <= t->recordCount(); ++n) {
      EXPECT_TRUE(t->go(n).isOk());
      // raw(0) is compared with its padding, so the key must have all eight characters. Fields 2
      // and 5 are MODE and NAME.
      if (!t->deleted() && t->raw(0) == key) out.push_back({t->text(2), t->text(5)});
    }
    return out;
  }
  TempDir dir;
  std::filesystem::path desc;
};

TEST_F(TitleDb, CreatesTheDescriptionAndThreeTablesBesideIt) {
  PlainTitleDisc d = disc(3);
  auto db = open(d);
  platform::IniFile ini;
  ASSERT_TRUE(ini.load(desc).isOk());
  EXPECT_EQ(ini.get("CAUDIODB", "CDAUDIOD").value_or(""), "CDAUDIOD");
  EXPECT_EQ(ini.get("CAUDIODB", "CDAUDIOP").value_or(""), "CDAUDIOP");
  for (const char* n : {"CDAUDIOD", "CDAUDIOT", "CDAUDIOP"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / "db" / (std::string(n) + ".DBF"))) << n;
    EXPECT_TRUE(std::filesystem::exists(dir / "db" / (std::string(n) + ".CDX"))) << n;
  }
}

TEST_F(TitleDb, NamesRoundTrip) {
  const std::string name95 = std::string(40, 'a') + std::string(40, 'b') + std::string(15, 'c');
  // A track's first record has mode " 0" and its continuations "80". Names are cut after at most
  // 40 bytes: with 39 x's and two blanks, the first piece ends in a blank that must survive. A
  // two-byte character after 39 x's would straddle the cut, so it moves whole into the next piece.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> expectedModes;  // of the track records, in order
  } cases[] = {
      {"95 characters take three records", {"one", name95, "three"}, {" 0", " 0", "80", "80", " 0"}},
      {"an empty name keeps its track", {"one", "", "three"}, {" 0", " 0", " 0"}},
      {"blanks at a piece's end stay", {std::string(39, 'x') + "  tail", "b", "c"}, {" 0", "80", " 0", " 0"}},
      {"UTF-8 cut at characters", {std::string(39, 'x') + "\xc3\xa9" + "nd", "b", "c"}, {" 0", "80", " 0", " 0"}},
  };
  // The cases all have three tracks and share the tables, so each needs its own seed to get its
  // own signature.
  std::uint32_t seed = 0;
  for (const Case& c : cases) {
    PlainTitleDisc d = disc(static_cast<unsigned>(c.names.size()), ++seed);
    d.setArtist("Artist");
    d.setTitle("Title");
    for (unsigned i = 0; i < c.names.size(); ++i) d.setTrackName(i + 1, c.names[i]);
    {
      auto db = open(d);
      EXPECT_EQ(db->AddTitles(), 0) << c.what;
    }
    auto records = trackRecords(d.computeSignature());
    ASSERT_EQ(records.size(), c.expectedModes.size()) << c.what;
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].first, c.expectedModes[i]) << c.what << i;
    int answer = -99;
    PlainTitleDisc back = lookUp(d, &answer);
    EXPECT_EQ(answer, 0) << c.what;
    EXPECT_EQ(back.artist(), "Artist");
    EXPECT_EQ(back.title(), "Title");
    for (unsigned i = 0; i < c.names.size(); ++i) EXPECT_EQ(back.trackName(i + 1), c.names[i]) << c.what << i;
  }
  // The 95-character name's pieces: 40, 40 and 15.
  PlainTitleDisc d = disc(3, 1);
  // Seed 1 rebuilds the disc of the first case, whose records are still stored. Record 0 belongs
  // to track 1, so the pieces are records 1 to 3.
  auto records = trackRecords(d.computeSignature());
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].second.size(), 40u);
  EXPECT_EQ(records[2].second.size(), 40u);
  EXPECT_EQ(records[3].second.size(), 15u);
}

TEST_F(TitleDb, AddingAStoredDiscKeepsTheFilesByteForByte) {
  PlainTitleDisc d = disc(4);
  d.setArtist("A");
  d.setTrackName(2, std::string(50, 'n'));
  {
    auto db = open(d);
    ASSERT_EQ(db->AddTitles(), 0);
  }
  std::vector<std::vector<std::uint8_t>> before;
  for (const char* f : {"CDAUDIOD.DBF", "CDAUDIOT.DBF", "CDAUDIOP.DBF"}) before.push_back(readFile(dir / "db" / f));
  // New texts leave the addresses alone, so this is still the same disc to the database.
  d.setArtist("B");
  d.setTrackName(2, "other");
  {
    auto db = open(d);
    // The answer 2 stands for a disc that is already stored; its records must not be touched.
    EXPECT_EQ(db->AddTitles(), 2);
  }
  int i = 0;
  for (const char* f : {"CDAUDIOD.DBF", "CDAUDIOT.DBF", "CDAUDIOP.DBF"})
    EXPECT_EQ(readFile(dir / "db" / f), before[i++]) << f;
}

TEST_F(TitleDb, ReplacingWithFewerRecordsLeavesNoneBehind) {
  PlainTitleDisc d = disc(3);
  d.setTrackName(3, std::string(100, 'z'));  // three records for the last track
  {
    auto db = open(d);
    ASSERT_EQ(db->AddTitles(), 0);
  }
  d.setTrackName(3, "short");
  {
    auto db = open(d);
    // SaveTitles replaces the stored records, where AddTitles would leave them as they are.
    ASSERT_EQ(db->SaveTitles(), 0);
  }
  // Five live records before (1 + 1 + 3), three now.
  EXPECT_EQ(trackRecords(d.computeSignature()).size(), 3u);
  PlainTitleDisc back = lookUp(d);
  EXPECT_EQ(back.trackName(3), "short");
}

TEST_F(TitleDb, ProgramsRoundTrip) {
  // `order` holds track numbers but `unselected` holds positions: in the last case position 1 is
  // track 3. Track 32 is stored as byte 0x20, which is also a blank, and zero bitmap bytes are
  // just as easily lost, so the second case checks that neither is trimmed away.
  struct Case {
    const char* what;
    unsigned tracks;
    std::vector<unsigned> order;       // track numbers in play order
    std::vector<unsigned> unselected;  // positions
    unsigned records;
  } cases[] = {
      {"41 tracks take records 0 and 1", 41, {}, {3}, 2},
      // Positions 0-7 and 16-23 unselected: bitmap bytes 0 and 2 are zero; track 32 plays last.
      {"zero bitmap bytes and a last track 32", 32, {}, {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}, 1},
      {"reordered", 5, {5, 3, 1, 2, 4}, {1}, 1},
  };
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    PlainTitleDisc d = disc(c.tracks, ++seed);
    Program saved(c.tracks);
    if (!c.order.empty())
      for (unsigned i = 0; i < c.order.size(); ++i) saved.items[i].track = c.order[i];
    for (unsigned p : c.unselected) saved.items[p].selected = false;
    {
      auto db = open(d);
      ASSERT_EQ(db->AddTitles(), 0) << c.what;
      ASSERT_EQ(db->SaveProgram(d, saved), 0) << c.what;
      // Goes one index past the expected count: seek answers 0 for the records that must exist and
      // 1 for the next.
      for (unsigned r = 0; r < c.records + 1; ++r) {
        char key[16];
        // The key is the signature in eight characters followed by the record index in three, so
        // index 1 ends in "  1".
        std::snprintf(key, sizeof key, "%8lX%3d", static_cast<unsigned long>(d.computeSignature()), r);
        EXPECT_EQ(db->table(CAudioTitleDB::kProgram)->seek(key), r < c.records ? 0 : 1) << c.what << r;
      }
    }
    Program loaded(c.tracks);
    auto db = open(d);
    ASSERT_EQ(db->LoadProgram(d, loaded), 0) << c.what;
    for (unsigned i = 0; i < c.tracks; ++i) {
      EXPECT_EQ(loaded.items[i].track, saved.items[i].track) << c.what << " position " << i;
      EXPECT_EQ(loaded.items[i].selected, saved.items[i].selected) << c.what << " position " << i;
    }
  }
}

TEST_F(TitleDb, MusicBoxImport) {
  PlainTitleDisc d = disc(3);
  // The INI names a disc's section by this number in decimal.
  const std::string id = std::to_string(d.musicBoxId());
  struct Case {
    const char* what;
    std::string ini;
    int answer;
    std::string artist, track2;
  } cases[] = {
      {"only DiscTitle", "[" + id + "]\nDiscTitle=Some Disc\n", 0, "Some Disc", "Track 2"},
      {"with a track", "[" + id + "]\ndisctitle=X\nTrack2=Second\n", 0, "X", "Second"},
      {"other disc", "[1]\nDiscTitle=No\n", 1, "", "Track 2"},
      {"no DiscTitle", "[" + id + "]\nTrack2=Second\n", 1, "", "Track 2"},
  };
  for (const Case& c : cases) {
    // Without the tables the lookup cannot find the disc there and has to turn to the INI. It also
    // removes what the previous case imported.
    std::filesystem::remove_all(dir / "db");
    platform::testing::writeFile(dir / "MUSICBOX.INI", std::vector<std::uint8_t>(c.ini.begin(), c.ini.end()));
    int answer = -99;
    PlainTitleDisc back = lookUp(d, &answer);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(back.artist(), c.artist) << c.what;
    // DiscTitle is expected as both artist and title, so one expected value serves both checks.
    EXPECT_EQ(back.title(), c.artist) << c.what;
    EXPECT_EQ(back.trackName(2), c.track2) << c.what;
    if (c.answer == 0) {
      // Imported discs are added to the tables.
      std::filesystem::remove(dir / "MUSICBOX.INI");
      // With the INI gone, only the tables can give this answer.
      PlainTitleDisc again = lookUp(d, &answer);
      EXPECT_EQ(answer, 0) << c.what;
      EXPECT_EQ(again.artist(), c.artist) << c.what;
    }
  }
}

TEST_F(TitleDb, DamagedTables) {
  PlainTitleDisc d = disc(3);
  d.setArtist("Kept");
  {
    auto db = open(d);
    ASSERT_EQ(db->AddTitles(), 0);
  }
  // An index lacking a tag: the open does not use the table; the rebuild makes the index anew
  // over the same records.
  platform::testing::writeFile(
      dir / "db" / "CDAUDIOD.CDX",
      {'d', 'i', 's', 'c', 'f', 'o', 'r', 'g', 'e',  ' ', 't',  'a', 'g', ' ', 'l', 'i', 's', 't', ' ', '1',  '\n',
       'D', 'I', 'S', 'K', '_', 'T', 'A', 'G', '\t', 'U', '\t', 'D', 'I', 'S', 'K', '_', 'S', 'I', 'G', '\t', '\n'});
  {
    CAudioTitleDB db(&d);
    // Open does not repair anything: it reports the failure and leaves the disc table null. The
    // lookup below goes through OpenOrCreate, which does the rebuild.
    EXPECT_NE(db.Open(desc), 0);
    EXPECT_EQ(db.table(CAudioTitleDB::kDisc), nullptr);
  }
  EXPECT_EQ(lookUp(d).artist(), "Kept");

  // A table lacking a field: copied to .BAK and replaced by an empty one.
  std::filesystem::remove(dir / "db" / "CDAUDIOD.DBF");
  std::filesystem::remove(dir / "db" / "CDAUDIOD.CDX");
  {
    std::unique_ptr<xbase::Table> t;
    ASSERT_TRUE(
        xbase::Table::create(dir / "db" / "CDAUDIOD.DBF", {{"DISK_SIG", 'C', 8, 0}, {"TRACKS", 'N', 3, 0}}, t).isOk());
  }
  // Taken before the open, to compare with the .BAK copy byte for byte.
  const auto lacking = readFile(dir / "db" / "CDAUDIOD.DBF");
  {
    auto db = open(d);
    ASSERT_NE(db->table(CAudioTitleDB::kDisc), nullptr);
    EXPECT_EQ(db->table(CAudioTitleDB::kDisc)->fields().size(), 5u);
  }
  EXPECT_EQ(readFile(dir / "db" / "CDAUDIOD.BAK"), lacking);
}

TEST(TitleDbPaths, DescriptionDefaultsToTheDataFolder) {
  platform::testing::TempDir home;
  setenv("DISCFORGE_HOME", home.path().c_str(), 1);
  // An empty name gives the default file, a relative one is placed under the data folder, and an
  // absolute one is used unchanged. MUSICBOX.INI sits in the home folder itself, not under data.
  EXPECT_EQ(descriptionPath(""), home / "data" / "caudiodb.cdb");
  EXPECT_EQ(descriptionPath("sub/My.cdb"), home / "data" / "sub" / "My.cdb");
  EXPECT_EQ(descriptionPath("/abs/Db.cdb"), std::filesystem::path("/abs/Db.cdb"));
  EXPECT_EQ(musicBoxPath(), home / "MUSICBOX.INI");
}

}  // namespace
}  // namespace audiodb
