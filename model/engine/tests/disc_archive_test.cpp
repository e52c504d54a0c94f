/*
 * Stores disc layouts to bytes, loads them into fresh objects and compares the results, both by
 * storing again and field by field. The fixture's fill() builds the richest layout, and the
 * failure tests start from its bytes, changing a single byte or taking away what loading needs.
 * Offsets into the bytes are found by searching for class names, so they hold only while a name is
 * followed directly by the object's data. The name map, the disc signatures and the current file
 * system name are shared by the whole process, so the order of setting, clearing and loading
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_signatures.h"

namespace engine::testing {
namespace {

using platform::CArchiveException;

// Offset of the first occurrence of `text` in `bytes`, or npos.
std::size_t find(const Bytes& bytes, const std::string& text) {
  auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

// The schema word stored with a class name: a new-class tag is FFFF, schema, name length, name.
std::uint16_t schemaOf(const Bytes& bytes, const std::string& className) {
  const std::size_t at = find(bytes, className);
  // FFFF doubles as the answer for a name that was not found, which no expected schema equals.
  if (at == std::string::npos || at < 4) return 0xFFFF;
  // The name is preceded by two bytes of length and, before those, two of schema with the low byte
  // first: 6 is stored as 06 00 at four bytes before the name.
  return static_cast<std::uint16_t>(bytes[at - 4] | bytes[at - 3] << 8);
}

std::unique_ptr<TrackDescriptor> audioTrack(const std::string& name, std::uint8_t seed) {
  auto t = std::make_unique<TrackDescriptor>();
  t->SetTrackType(0);
  t->SetName(name);
  t->SetGuid("{guid-" + name + "}");
  t->SetAudioControl(1);
  // The seed gives each track different data, so mixed-up sources would show. The 12 is the length
  // the track reports, independent of the 64 bytes held.
  t->AddSource(std::make_unique<MemorySource>(pattern(64, seed), 12));
  t->AddSource(std::make_unique<TrackResource>());
  return t;
}

class DiscArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tables outlive a test, so they are emptied before and after to keep entries from
    // leaking between tests.
    ClearNameMap();
    ClearDiscSignatures();
  }
  void TearDown() override {
    ClearNameMap();
    ClearDiscSignatures();
  }

  // A layout with every archived part filled: two sessions, the first with a file system and
  // audio, the second audio only; names, CD Plus information, signatures, the name map.
  void fill(DiscDescriptor& disc) {
    disc.SetArtistName("The Artist");
    disc.SetDiscName("Disc Title");
    disc.SetDiscType(2);
    disc.infoCdpPath = "/tmp/INFO.CDP";
    disc.subInfoPaths = {"/tmp/SUBINFO.US", "/tmp/other"};
    // Loading hands this threshold to the file system as its file size limit, which the round trip
    // checks.
    disc.GetTrackBuffer().SetThreshold(200 * 1024);
    auto g = std::make_unique<CC_Group>();
    g->countryCode = "US";
    g->subInfoBlock = 0x01000000;
    disc.GetCdPlusInfo().groups.push_back(std::move(g));
    disc.GetCdPlusInfo().productCode = "0123456789012";
    auto sub = std::make_unique<CSubInfo>();
    auto packet = std::make_unique<CInfoPacket>();
    packet->packType = 2;
    packet->text = "Album";
    // The packet is built by hand rather than through SetText, so its length must be set to match
    // the five letters.
    packet->length = 5;
    sub->packets.push_back(std::move(packet));
    disc.GetSubInfoMap()["US"] = std::move(sub);
    RegisterDiscSignature(0xABCD1234, "Some Artist", "Some Title");
    SetNameMapEntry("VOL_A", "VOL_B");

    auto first = std::make_unique<SesnDescriptor>();
    first->SetFileSystem(std::make_unique<FakeFileSystem>());
    first->GetPrefs()->Goal = 2;
    first->GetPrefs()->AddPostgap = 1;
    first->AddTrack(audioTrack("one", 1));
    // An empty name takes the unnamed track through the archive too.
    first->AddTrack(audioTrack("", 2));
    disc.AppendSession(std::move(first));
    auto second = std::make_unique<SesnDescriptor>();
    second->SetCloseMode(2);
    second->AddTrack(audioTrack("three", 3));
    disc.AppendSession(std::move(second));
  }

  ScopedEnvironment env;
  ScopedFileSystemFactory factory;
};

TEST_F(DiscArchive, RoundTripIsByteIdentical) {
  SesnDescriptor::SetCurrentFileSystemName("ISO9660");
  DiscDescriptor disc;
  fill(disc);
  const Bytes bytes = storeObject(disc);

  // The class records carry the schemas; sources begin with their version word.
  EXPECT_EQ(schemaOf(bytes, "SesnDescriptor"), 6);
  EXPECT_EQ(schemaOf(bytes, "TrackDescriptor"), 1);
  EXPECT_EQ(schemaOf(bytes, "MemorySource"), 0);
  EXPECT_EQ(schemaOf(bytes, "TrackResource"), 0);
  const std::size_t src = find(bytes, "MemorySource");
  // "MemorySource" has 12 letters, so the bytes at 12 and 13 past its start are the version word.
  EXPECT_EQ(bytes[src + 12], 0);
  EXPECT_EQ(bytes[src + 13], 0);
  // The disc's own part starts with its version word and the owner flag.
  EXPECT_EQ((Bytes{bytes.begin(), bytes.begin() + 4}), (Bytes{0, 0, 1, 0}));

  // Emptied after storing, so the entries found at the end can only have come from the archive.
  ClearNameMap();
  ClearDiscSignatures();
  DiscDescriptor back;
  loadObject(back, bytes);
  // Storing the loaded disc again also catches lost fields that have no check of their own below.
  EXPECT_EQ(storeObject(back), bytes);

  EXPECT_EQ(back.GetArtistName(), "The Artist");
  EXPECT_EQ(back.GetDiscName(), "Disc Title");
  ASSERT_EQ(back.GetSessionCount(), 2);
  const SesnDescriptor& first = *back.GetFirstSession();
  ASSERT_EQ(first.GetTrackCount(), 2);
  EXPECT_EQ(first.GetFirstTrack()->GetName(), "one");
  EXPECT_EQ(first.GetFirstTrack()->GetGuid(), "{guid-one}");
  EXPECT_EQ(first.GetFirstTrack()->GetLength(), 12u);
  EXPECT_EQ(static_cast<MemorySource*>(first.GetFirstTrack()->GetFirstSource())->data, pattern(64, 1));
  EXPECT_EQ(first.GetPrefs()->Goal, 2);
  // One file system for two sessions: the second has none, so loading must not ask the factory for
  // it.
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(factory.made[0]->containerFlag, 1) << "the session version says the container is there";
  EXPECT_EQ(factory.made[0]->fileSizeLimit, 200u * 1024) << "the track buffer's threshold";
  // Compares pointers: the file system must use the session's own preferences, not a copy.
  EXPECT_EQ(factory.made[0]->prefs, first.GetPrefs());
  EXPECT_EQ(back.GetSession(1)->closeMode(), 2u);
  EXPECT_EQ(SesnDescriptor::CurrentFileSystemName(), "ISO9660");
  EXPECT_EQ(MapVolumeName("VOL_A"), "VOL_B");
  ASSERT_TRUE(FindDiscSignature(0xABCD1234).has_value());
  EXPECT_EQ(FindDiscSignature(0xABCD1234)->title, "Some Title");
}

TEST_F(DiscArchive, TaggedRoundTripCarriesDiscSchemaThree) {
  DiscDescriptor disc;
  fill(disc);
  platform::MemoryArchiveStream out;
  {
    // The inner scope ends the storing archive before the bytes are taken from its stream.
    platform::CArchive ar(out, platform::CArchive::store);
    // Writes a class record in front of the disc, which storeObject leaves out; that record is
    // where the disc's schema of 3 is found.
    ar.WriteObject(&disc);
  }
  const Bytes bytes = out.take();
  EXPECT_EQ(schemaOf(bytes, "DiscDescriptor"), 3);
  platform::MemoryArchiveStream in(bytes);
  platform::CArchive ar(in, platform::CArchive::load);
  std::unique_ptr<DiscDescriptor> back = ar.ReadOwned<DiscDescriptor>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(storeObject(*back), storeObject(disc));
}

TEST_F(DiscArchive, DataOnlySessionStoresNoTracks) {
  DiscDescriptor disc;
  auto s = std::make_unique<SesnDescriptor>();
  s->SetFileSystem(std::make_unique<FakeFileSystem>());
  // Unlike audioTrack(), this sets no track type. Beside a file system such a track is not
  // archived, so the loaded session has the file system and a track count of 0.
  auto t = std::make_unique<TrackDescriptor>();
  t->AddSource(std::make_unique<MemorySource>(Bytes{1, 2}, 300));
  s->AddTrack(std::move(t));
  disc.AppendSession(std::move(s));
  const Bytes bytes = storeObject(disc);
  EXPECT_EQ(find(bytes, "TrackDescriptor"), std::string::npos);
  DiscDescriptor back;
  loadObject(back, bytes);
  EXPECT_EQ(back.GetFirstSession()->GetTrackCount(), 0);
  EXPECT_TRUE(back.GetFirstSession()->HasFileSystem());
}

TEST_F(DiscArchive, ImportedFileSystemKeepsTheTargetDisc) {
  DiscDescriptor disc;
  auto s = std::make_unique<SesnDescriptor>();
  auto fs = std::make_unique<FakeFileSystem>();
  // The flag under test: with an imported file system, the target disc's next address and
  // signature must survive loading.
  fs->imported = true;
  s->SetFileSystem(std::move(fs));
  disc.AppendSession(std::move(s));
  disc.GetTargetDisc()->nextAddress = 24000;
  disc.GetTargetDisc()->signature = 77;
  const Bytes bytes = storeObject(disc);
  DiscDescriptor back;
  loadObject(back, bytes);
  EXPECT_EQ(back.GetTargetDisc()->nextAddress, 24000u);
  EXPECT_EQ(back.GetTargetDisc()->signature, 77u);
  EXPECT_EQ(storeObject(back), bytes);
}

TEST_F(DiscArchive, DiscTypeDecidesBackgroundGeneration) {
  for (std::uint32_t type : {4u, 2u}) {
    DiscDescriptor src;
    auto s = std::make_unique<SesnDescriptor>();
    s->SetFileSystem(std::make_unique<FakeFileSystem>());
    s->AddTrack(audioTrack("a", 1));
    src.AppendSession(std::move(s));
    src.SetDiscType(type);
    const Bytes bytes = storeObject(src);
    FakeWorker worker;
    // The worker belongs to the loading disc, so its counts show what loading did: type 4 stops it
    // once and leaves it disabled, type 2 enables it without a stop.
    DiscDescriptor layout(worker);
    loadObject(layout, bytes);
    EXPECT_EQ(worker.enabled, type == 4 ? 0 : 1);
    EXPECT_EQ(worker.stops, type == 4 ? 1 : 0);
    EXPECT_EQ(factory.made.back()->familyOk, type == 4 ? 0 : -1);
  }
}

// Callers must give the disc names beforehand, otherwise the two checks at the end would pass on a
// disc that was never touched.
void expectBadSchema(DiscDescriptor& disc, const Bytes& bytes) {
  try {
    loadObject(disc, bytes);
    ADD_FAILURE() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  EXPECT_TRUE(disc.GetArtistName().empty()) << "a failed load empties the names";
  EXPECT_TRUE(disc.GetDiscName().empty());
}

TEST_F(DiscArchive, WrongSchemaOrVersionIsBadSchema) {
  DiscDescriptor src;
  fill(src);
  const Bytes good = storeObject(src);
  auto patched = [&](std::size_t at, std::uint8_t value) {
    // Works on a fresh copy, so a case differs from the good bytes in one place and its failure
    // has one cause.
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The names anchor the offsets below. Four bytes before a name lies the low byte of its schema,
  // so 5 there replaces the session's 6. Behind it the data starts after the name's own length: 14
  // for "SesnDescriptor", 15 for "TrackDescriptor", 12 for "MemorySource".
  const std::size_t sesn = find(good, "SesnDescriptor");
  const std::size_t track = find(good, "TrackDescriptor");
  const std::size_t source = find(good, "MemorySource");
  const Case cases[] = {
      {"disc version word", patched(0, 1)},
      {"session class schema", patched(sesn - 4, 5)},
      {"session attributes schema word", patched(sesn + 14, 1)},
      {"track class schema", patched(track - 4, 2)},
      // After the class name: the attributes (17 bytes), then the track's version word.
      {"track version word", patched(track + 15 + 17, 1)},
      {"source version word", patched(source + 12, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiscDescriptor disc;
    disc.SetArtistName("old artist");
    disc.SetDiscName("old title");
    expectBadSchema(disc, c.bytes);
  }
}

TEST_F(DiscArchive, FailingFileSystemLoadReleasesTheSession) {
  DiscDescriptor src;
  fill(src);
  const Bytes bytes = storeObject(src);
  // Set after storing, so only the load fails; by then the disc has a name, which must be gone
  // afterwards.
  factory.failLoads = true;
  DiscDescriptor disc;
  disc.SetDiscName("x");
  EXPECT_THROW(loadObject(disc, bytes), CArchiveException);
  EXPECT_TRUE(disc.GetDiscName().empty());
}

// A program that installed no file-system factory cannot load a data session; the error says the
// service is missing, not that the layout's file system is unknown.
TEST_F(DiscArchive, LoadingWithoutAFileSystemFactoryNamesTheMissingService) {
  // The name is stored with the layout and must reappear in the error text checked below.
  SesnDescriptor::SetCurrentFileSystemName("ISO9660");
  DiscDescriptor src;
  fill(src);
  const Bytes bytes = storeObject(src);
  // Removed only once the bytes exist, so the failure comes from loading.
  SesnDescriptor::SetFileSystemFactory(nullptr);
  DiscDescriptor disc;
  try {
    loadObject(disc, bytes);
    ADD_FAILURE() << "loaded without a file system";
  } catch (const CArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("no service configured for session file systems (\"ISO9660\")"),
              std::string::npos)
        << e.what();
  }
  // The half-loaded session must not stay in the disc.
  EXPECT_EQ(disc.GetSessionCount(), 0);
}

TEST_F(DiscArchive, PreferencesAndTrackBufferArchives) {
  CVBTPrefs p;
  p.Goal = 2;
  p.MasterDisc = 1;
  p.MinimizeSwap = 0;
  p.AddPostgap = 1;
  p.ImageOutput = 1;
  // Five words, low byte first: version 0, Goal 2, MasterDisc 1, MinimizeSwap 0, AddPostgap 1.
  // ImageOutput is set to 1 above but has no place here.
  EXPECT_EQ(storeObject(p), (Bytes{0, 0, 2, 0, 1, 0, 0, 0, 1, 0}));
  CVBTPrefs q;
  loadObject(q, storeObject(p));
  EXPECT_EQ(q.Goal, 2);
  EXPECT_EQ(q.ImageOutput, 0) << "never stored";
  // The same bytes with version word 1 instead of 0 must be refused.
  EXPECT_THROW(loadObject(q, Bytes{1, 0, 2, 0, 1, 0, 0, 0, 1, 0}), CArchiveException);

  CVBTPrefs defaults;
  defaults.LoadDefaults();
  EXPECT_EQ(defaults.Goal, 1);
  EXPECT_EQ(defaults.GetSafetyPadSectors(), 10);
  defaults.AddPostgap = 1;
  // Asking for a postgap raises the padding from 10 sectors to 150.
  EXPECT_EQ(defaults.GetSafetyPadSectors(), 150);

  CTrackbufferMgr tb;
  EXPECT_EQ(tb.GetThreshold(), 100u * 1024);
  // The last four bytes are the threshold, low byte first: 100 * 1024 is 102400, or 0x19000,
  // stored as 00 90 01 00.
  EXPECT_EQ(storeObject(tb), (Bytes{0, 0, 0, 0, 0x60, 0, 0, 0x90, 0x01, 0}));
}

}  // namespace
}  // namespace engine::testing
