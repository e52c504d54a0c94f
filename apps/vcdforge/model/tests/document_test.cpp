/*
 * Exercises CReelfxDoc by adding, editing, copying, saving and reloading layouts, then checks the
 * document, its stored bytes and the calls the fakes recorded. Media files are short headers
 * padded with zeros, and the fake sheet's `respond` decides what an import yields, so a test sets
 * that hook before it adds a file. Reloads go through OnSaveDocument and OnOpenDocument on a real
 * temporary file, while byte comparisons use an archive in memory. Damaged layouts start from a
 * good one with a byte or an index changed, and have to be refused with badIndex and leave an
 * empty document.
 */
#include "apps/vcdforge/model/document.h"

#include <gtest/gtest.h>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "platform/core/atomic_file.h"
#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

using platform::CArchiveException;
namespace pt = platform::testing;
using namespace vcdforge::testing;

// A string in the archive's short form: one length byte, then the characters. The vector is filled
// with the length first and overwritten from index 1, so "AB" gives 2, 'A', 'B'. The length is cut
// to one byte, so the 300-character publisher used further down cannot be written this way.
std::vector<std::uint8_t> str(const std::string& s) {
  std::vector<std::uint8_t> b(s.size() + 1, static_cast<std::uint8_t>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) b[i + 1] = static_cast<std::uint8_t>(s[i]);
  return b;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A 256-byte file whose first bytes are `head`.
void writeMedia(const std::filesystem::path& p, std::vector<std::uint8_t> head) {
  // Zeros fill the rest; a head longer than 256 bytes would be cut.
  head.resize(256, 0);
  pt::writeFile(p, head);
}
// Enough for a file to be detected as an MPEG system stream, the default kind of `media`.
const std::vector<std::uint8_t> kPackHeader{0, 0, 1, 0xBA};
// Headers for separate audio files: this one reads as 192 kbit/s with channel mode 2 and is
// accepted, the next as 224 kbit/s on a single channel and is refused.
const std::vector<std::uint8_t> kMp2Stereo192{0xFF, 0xFD, 0xA0, 0x00};
const std::vector<std::uint8_t> kMp2Mono224{0xFF, 0xFD, 0xB0, 0xC0};

// A new layout wired to fakes. `services` points at the members declared beside it, which must
// outlive the document; `doc` is declared last, so it is destroyed first.
class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    // Files in the temporary directory match the longer folder and belong to MEDIA; other absolute
    // paths fall to ROOT. Media files made by a test therefore share one drive entry.
    volumes.Mount("/", "ROOT", 0x1111);
    volumes.Mount(dir.path().string(), "MEDIA", 0xABCD0001);
    services.links = &links;
    services.ui = &ui;
    services.importSheet = &sheet;
    services.volumes = &volumes;
    // The low 16 bits of this time become the default label, REEL1234.
    services.clock = [] { return std::int64_t(0x51234); };
    doc = std::make_unique<CReelfxDoc>(services);
    ASSERT_TRUE(doc->OnNewDocument());
  }
  std::string media(const std::string& name, const std::vector<std::uint8_t>& head = kPackHeader) {
    auto p = dir / name;
    writeMedia(p, head);
    return p.string();
  }
  // Returns the index of the new play item, or -1 when nothing was added. The drive starts out
  // null on each call, so no drive is carried over from the file before.
  int add(const std::string& path) {
    std::unique_ptr<SourceDrive> drive;
    return doc->AddMediaFile(path, drive);
  }
  // Saves to a file and opens it again in a fresh document.
  std::unique_ptr<CReelfxDoc> reopen(int* cause = nullptr) {
    // The result of opening is not asserted here, so callers judge the reload by `cause` or by the
    // contents.
    auto p = dir / "layout.vcl";
    EXPECT_TRUE(doc->OnSaveDocument(p).isOk());
    auto other = std::make_unique<CReelfxDoc>(services);
    other->OnOpenDocument(p, cause);
    return other;
  }
  // Empty means without the start list too, and with list ids beginning again at 1. A new layout
  // would show one list and a next id of 2.
  static void expectEmpty(const CReelfxDoc& d) {
    EXPECT_EQ(d.m_lists.GetSize(), 0);
    EXPECT_EQ(d.m_playItems.GetSize(), 0);
    EXPECT_EQ(d.m_resources.GetSize(), 0);
    EXPECT_EQ(d.m_drives.GetSize(), 0);
    EXPECT_EQ(d.m_lists.NextListId(), 1);
  }

  pt::TempDir dir;
  FakeVolumes volumes;
  FakeUi ui;
  FakeLinks links;
  FakeSheet sheet;
  CReelfxDoc::Services services;
  std::unique_ptr<CReelfxDoc> doc;
};

// Spells out the stored form piece by piece, so a change of order or width in Serialize appears as
// a byte difference. Counts take 16 bits, low byte first: the lists open with 1, 0 for the single
// start list, followed by its kind 'P'.
TEST_F(Document, NewLayoutSavesToItsKnownBytesAndReloadsEqual) {
  std::vector<std::uint8_t> expect{0x99, 0x65};
  append(expect, str("REEL1234"));
  append(expect, {0, 0});
  append(expect, str("HALVANE REELFORGE"));
  append(expect, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0});
  append(expect, {0, 0, 0, 0, 0, 0});  // drives, resources, play items
  append(expect, {1, 0, 'P'});
  append(expect, str("START_SEQUENCE"));
  append(expect, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const auto bytes = pt::store(*doc);
  EXPECT_EQ(bytes, expect);

  auto again = reopen();
  EXPECT_EQ(pt::store(*again), expect);
  EXPECT_EQ(again->m_lists.NextListId(), 2);
  EXPECT_EQ(again->m_lists.GetListName(0), "START_SEQUENCE");
}

// The label is REEL plus the low 16 bits of the time in upper-case hex without leading zeros:
// 0xABCDE keeps BCDE, and 0x10000 keeps nothing but a 0.
TEST_F(Document, DefaultVolumeLabelIsHexOfTheTime) {
  struct Case {
    std::int64_t seconds;
    const char* label;
  } cases[] = {{0x10000, "REEL0"}, {0xABCDE, "REELBCDE"}, {0x7, "REEL7"}};
  for (const Case& c : cases) {
    // Set before the document is built, because the label is already there after construction,
    // without OnNewDocument.
    services.clock = [&] { return c.seconds; };
    CReelfxDoc d(services);
    EXPECT_EQ(d.m_strVolumeLabel, c.label);
  }
}

TEST_F(Document, PropertiesAndListsSurviveSaving) {
  doc->m_strVolumeLabel = "HOLIDAY";
  doc->m_strAlbumId = "ALBUM";
  doc->m_strPublisher = std::string(300, 'p');  // the long string form
  // Count and number differ, so swapping the two fields in the file would be noticed.
  doc->m_nVolumeCount = 3;
  doc->m_nVolumeNumber = 2;
  doc->m_nRestriction = 3;
  doc->m_nPlayItemCounter = 7;
  // The start list has id 1 and this one gets 2, which is why the reloaded document goes on with
  // 3.
  doc->m_lists.AddList(std::make_unique<CPSDSelList>());
  auto again = reopen();
  EXPECT_EQ(again->m_strVolumeLabel, "HOLIDAY");
  EXPECT_EQ(again->m_strAlbumId, "ALBUM");
  EXPECT_EQ(again->m_strPublisher, std::string(300, 'p'));
  EXPECT_EQ(again->m_nVolumeCount, 3);
  EXPECT_EQ(again->m_nVolumeNumber, 2);
  EXPECT_EQ(again->m_nRestriction, 3);
  EXPECT_EQ(again->m_nPlayItemCounter, 7);
  EXPECT_EQ(again->m_lists.NextListId(), 3);
  // Covers the stored fields that are not compared by name above.
  EXPECT_EQ(pt::store(*again), pt::store(*doc));
}

// The two magic bytes are checked one at a time: after a right 0x99 the wrong 0x66 stops loading
// at 2 bytes, while a wrong 0x98 stops it at 1. The position is the stream's own, so the archive
// must not read ahead either.
TEST_F(Document, WrongMagicStopsAfterTheByteThatIsWrong) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t consumed;
  } cases[] = {{{0x99, 0x66, 1, 2, 3}, 2}, {{0x98, 0x65, 1, 2}, 1}};
  for (const Case& c : cases) {
    platform::MemoryArchiveStream s(c.bytes);
    platform::CArchive ar(s, platform::CArchive::load);
    try {
      doc->Serialize(ar);
      FAIL();
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    EXPECT_EQ(s.position(), c.consumed);
  }
}

TEST_F(Document, ListIdsOfAFileGiveTheNextId) {
  // Drops the start list, so that just the three ids below decide the result.
  doc->m_lists.RemoveAll();
  for (std::uint16_t id : {4, 9, 2}) {
    auto l = std::make_unique<CPSDPlayList>();
    CPSDPlayList* raw = l.get();
    doc->m_lists.AddList(std::move(l));
    // Set after adding, so that it replaces whatever id AddList gave. The highest id counts, not
    // the last or the number of lists: 4, 9, 2 lead to 10.
    raw->listId = id;
  }
  auto again = reopen();
  EXPECT_EQ(again->m_lists.NextListId(), 10);
}

// A layout with one resource holding audio, one item with a thumbnail and the start list.
class DamagedDocument : public Document {
 protected:
  void SetUp() override {
    Document::SetUp();
    // The picture gives the item a thumbnail, without which there would be no 'D' marker to
    // damage.
    sheet.respond = [](const ImportRequest&, ImportResult& r) {
      r.picture = std::make_unique<CDib>();
      r.picture->Create(8, 8, 24);
    };
    ASSERT_EQ(add(media("clip.mpg")), 0);
    doc->m_resources.GetAt(0)->audio =
        std::make_unique<CAudioResource>(media("a.mp2", kMp2Stereo192), kAudioMpeg, MPEGAudioInfo{});
    doc->m_playItems.GetAt(0)->name = "ITEM";
    bytes = pt::store(*doc);
    // Lists, play items and resources are stored last, in reverse of this order, so each start is
    // found by stepping back from the end by the size the part has when stored alone.
    const std::size_t listsStart = bytes.size() - pt::store(doc->m_lists).size();
    const std::size_t itemsStart = listsStart - pt::store(doc->m_playItems).size();
    const std::size_t resourcesStart = itemsStart - pt::store(doc->m_resources).size();
    // Skips the 16-bit list count to reach the kind of the first list.
    kindByte = listsStart + 2;
    // The 2 is the item count and the 5 is the name "ITEM" with its length byte, so another name
    // in the setup needs another offset here.
    markerByte = itemsStart + 2 + 5 + 1 + 2;
    // The path length depends on the temporary directory and has to be added at run time.
    audioTag = resourcesStart + 2 + 2 + 1 + doc->m_resources.GetAt(0)->sourcePath.size() + 17;
    // If the stored form changes, these stop the setup before a test damages the wrong byte.
    ASSERT_EQ(bytes[kindByte], 'P');
    ASSERT_EQ(bytes[markerByte], 'D');
    ASSERT_EQ(bytes[audioTag], 'A');
  }
  std::vector<std::uint8_t> bytes;
  std::size_t kindByte = 0, markerByte = 0, audioTag = 0;
};

TEST_F(DamagedDocument, AnUnknownKindMarkerOrTagLeavesTheDocumentEmpty) {
  for (std::size_t at : {kindByte, markerByte, audioTag}) {
    auto damaged = bytes;
    damaged[at] = 'X';
    auto p = dir / "damaged.vcl";
    pt::writeFile(p, damaged);
    CReelfxDoc d(services);
    // Gives the document a start list first, so expectEmpty also shows that a failed load clears
    // what was there before.
    ASSERT_TRUE(d.OnNewDocument());
    int cause = 0;
    EXPECT_FALSE(d.OnOpenDocument(p, &cause)) << at;
    EXPECT_EQ(cause, CArchiveException::badIndex) << at;
    expectEmpty(d);
  }
  // The undamaged bytes load.
  auto p = dir / "good.vcl";
  pt::writeFile(p, bytes);
  CReelfxDoc d(services);
  EXPECT_TRUE(d.OnOpenDocument(p));
  EXPECT_EQ(pt::store(d), bytes);
}

// Saving does not check references, so a good layout can be loaded, damaged in memory and written
// out again; the refusal has to come from loading. The layout has one drive, one resource and one
// play item, so volume 1 is already outside, and in the play list 0, 1 the second entry is.
TEST_F(DamagedDocument, IndexesOutsideTheirArraysAreRefused) {
  struct Case {
    const char* what;
    std::function<void(CReelfxDoc&)> damage;
  } cases[] = {
      {"item resource", [](CReelfxDoc& d) { d.m_playItems.GetAt(0)->resourceRef = 2; }},
      {"resource volume", [](CReelfxDoc& d) { d.m_resources.GetAt(0)->sourceVolume = 1; }},
      {"audio volume", [](CReelfxDoc& d) { d.m_resources.GetAt(0)->audio->sourceVolume = 4; }},
      {"play list item",
       [](CReelfxDoc& d) {
         // The cast relies on list 0 being the start list, which is a play list.
         static_cast<CPSDPlayList*>(d.m_lists.GetAt(0))->playItems = {0, 1};
       }},
      {"menu item",
       [](CReelfxDoc& d) {
         auto s = std::make_unique<CPSDSelList>();
         s->playItem = 2;
         d.m_lists.AddList(std::move(s));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = dir / "bad.vcl";
    pt::writeFile(p, bytes);
    CReelfxDoc d(services);
    ASSERT_TRUE(d.OnOpenDocument(p));
    c.damage(d);
    ASSERT_TRUE(d.OnSaveDocument(p).isOk());
    CReelfxDoc loaded(services);
    int cause = 0;
    EXPECT_FALSE(loaded.OnOpenDocument(p, &cause));
    EXPECT_EQ(cause, CArchiveException::badIndex);
    expectEmpty(loaded);
  }
}

TEST_F(Document, AFailedSaveKeepsTheGoodFile) {
  auto p = dir / "keep.vcl";
  ASSERT_TRUE(doc->OnSaveDocument(p).isOk());
  const auto good = pt::readFile(p);
  // The hook fails the save at its last step, when the new contents would take the place of the
  // old file.
  platform::AtomicFile::setCommitHook(
      [](const std::filesystem::path&) { return platform::Result::error(platform::Errc::io, "disk full"); });
  // Makes the new contents differ, so an overwritten file could not pass for the good one.
  doc->m_strVolumeLabel = "OTHER";
  EXPECT_FALSE(doc->OnSaveDocument(p).isOk());
  // The hook is global to the process and would make saves in later tests fail if it stayed.
  platform::AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(pt::readFile(p), good);
}

// Names come from a running counter and not from the number of items. Four adds give PLAY_ITEM1 to
// PLAY_ITEM4; after one removal the next item takes index 3 but the name PLAY_ITEM5. Once the list
// is empty, the following add starts again at PLAY_ITEM1.
TEST_F(Document, PlayItemNamesCountOnUntilTheLayoutIsEmpty) {
  const std::string clip = media("clip.mpg");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(add(clip), i);
  EXPECT_EQ(doc->m_playItems.GetItemName(3), "PLAY_ITEM4");
  // Each file gets a resource of its own.
  EXPECT_EQ(doc->m_resources.GetSize(), 4);
  // One drive for four resources, since the files lie on the same volume.
  EXPECT_EQ(doc->m_drives.GetSize(), 1);
  doc->m_playItems.RemoveAt(1);
  ASSERT_EQ(add(clip), 3);
  EXPECT_EQ(doc->m_playItems.GetItemName(3), "PLAY_ITEM5");
  doc->m_playItems.RemoveAll();
  ASSERT_EQ(add(clip), 0);
  EXPECT_EQ(doc->m_playItems.GetItemName(0), "PLAY_ITEM1");
  EXPECT_EQ(sheet.requests.back().caption, IDS_ADD_PLAY_ITEM);
  EXPECT_EQ(sheet.requests.back().typeCode, kMediaMpegSystem);
}

// The suffix _1 goes on the name of the item being copied, so a copy of a copy ends in _1_1.
// Copies take over the output format and point at the same resource, and an index past the end is
// refused.
TEST_F(Document, CopiesShareTheResourceAndAddASuffix) {
  sheet.respond = [](const ImportRequest&, ImportResult& r) {
    r.picture = std::make_unique<CDib>();
    r.picture->Create(352, 240, 24);
    r.outputFormat = kPal;
  };
  ASSERT_EQ(add(media("clip.mpg")), 0);
  EXPECT_TRUE(doc->DuplicatePlayItem(0));
  EXPECT_TRUE(doc->DuplicatePlayItem(1));
  EXPECT_EQ(doc->m_playItems.GetItemName(1), "PLAY_ITEM1_1");
  EXPECT_EQ(doc->m_playItems.GetItemName(2), "PLAY_ITEM1_1_1");
  EXPECT_EQ(doc->GetItemResource(2), doc->GetItemResource(0));
  EXPECT_EQ(doc->m_playItems.GetAt(2)->OutputFormat(), kPal);
  EXPECT_EQ(doc->m_resources.GetSize(), 1);
  EXPECT_FALSE(doc->DuplicatePlayItem(7));
  // Without the hook the fake sheet returns no picture, so the next item has no thumbnail.
  sheet.respond = nullptr;
  ASSERT_EQ(add(media("clip2.mpg")), 3);
  EXPECT_EQ(doc->m_playItems.GetItemPicture(3), nullptr);
  EXPECT_FALSE(doc->DuplicatePlayItem(3));  // nothing to copy the picture from
}

// The box is 116 by 95 and the tighter side decides, rounding down. 352x240 fills the width and
// gets 240 * 116 / 352 = 79 rows; 100x200 fills the height and gets 100 * 95 / 200 = 47 columns.
// Smaller pictures are enlarged, as 50x40 shows, and the bit depth is kept.
TEST_F(Document, ThumbnailsFitTheirBox) {
  struct Case {
    int w, h, bits, tw, th;
  } cases[] = {{352, 240, 24, 116, 79}, {100, 200, 24, 47, 95}, {704, 576, 16, 116, 94}, {50, 40, 8, 116, 92}};
  for (const Case& c : cases) {
    sheet.respond = [&](const ImportRequest&, ImportResult& r) {
      r.picture = std::make_unique<CDib>();
      r.picture->Create(c.w, c.h, c.bits);
    };
    const int i = add(media("still.bmp", {'B', 'M'}));
    ASSERT_GE(i, 0);
    const CDib* t = doc->m_playItems.GetItemPicture(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), c.tw);
    EXPECT_EQ(t->Height(), c.th);
    EXPECT_EQ(t->BitCount(), c.bits);
  }
  // A picture no thumbnail can be made of adds nothing.
  sheet.respond = [](const ImportRequest&, ImportResult& r) {
    r.picture = std::make_unique<CDib>();
    r.picture->Create(4, 4, 1);
  };
  const int before = doc->m_playItems.GetSize();
  EXPECT_EQ(add(media("mono.bmp", {'B', 'M'})), -1);
  EXPECT_EQ(doc->m_playItems.GetSize(), before);
}

// A refused file does not end the drop: the third is still added, as item 1, and the call returns
// true. The status text is set for all three files, but the layout is marked modified just for the
// two that were added.
TEST_F(Document, DroppedFilesWithABadOneInTheMiddle) {
  DroppedFiles drop{{media("one.mpg"), media("two.txt", {'h', 'e', 'l', 'l', 'o'}), media("three.mpg")}, {12, 34}};
  int target = 0;
  EXPECT_TRUE(doc->DropFiles(&drop, &target, 5));
  EXPECT_EQ(doc->m_playItems.GetSize(), 2);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].id, IDS_UNKNOWN_FORMAT);
  // The message names the file without its folder, whereas the status text shows the full path.
  EXPECT_EQ(ui.messages[0].text, "Can not add to VCD Layout: file two.txt is an unknown format.");
  ASSERT_EQ(ui.added.size(), 2u);
  EXPECT_EQ(ui.added[1].first, 1);
  EXPECT_EQ(ui.added[1].second.y, 34);
  EXPECT_EQ(ui.modified, 2);
  EXPECT_EQ(ui.status.size(), 3u);
  EXPECT_EQ(ui.status[1], "Inserting " + drop.paths[1] + " file into the Video CD Layout ...");
  EXPECT_FALSE(doc->DropFiles(nullptr, &target, 0));
}

// A cancelled sheet and a confirmed one without a resource end alike: -1 and nothing left behind.
TEST_F(Document, CancelledOrEmptySheetsAddNothing) {
  sheet.respond = [](const ImportRequest&, ImportResult& r) { r.ok = false; };
  EXPECT_EQ(add(media("a.mpg")), -1);
  sheet.respond = [](const ImportRequest&, ImportResult& r) { r.resource.reset(); };
  EXPECT_EQ(add(media("a.mpg")), -1);
  EXPECT_EQ(doc->m_playItems.GetSize(), 0);
  EXPECT_EQ(doc->m_resources.GetSize(), 0);
  // The counter has not moved, so a failed import uses up no item name.
  EXPECT_EQ(doc->m_nPlayItemCounter, 1);
}

// Follows one item through import and editing, then tries the audio functions directly. Audio is
// opened and judged after the sheet closes, so a file chosen there can still be turned down.
TEST_F(Document, SeparateAudioIsAttachedWhenItConforms) {
  const std::string good = media("good.mp2", kMp2Stereo192);
  const std::string bad = media("bad.mp2", kMp2Mono224);
  sheet.respond = [&](const ImportRequest&, ImportResult& r) {
    r.containsAudio = r.otherAudioFile = true;
    r.audioPath = good;
  };
  ASSERT_EQ(add(media("v.mpg", {0, 0, 1, 0xB3})), 0);
  const CAudioResource* a = doc->GetItemResource(0)->audio.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->bitRate, 192);
  EXPECT_EQ(a->channelMode, 2);
  EXPECT_EQ(a->GetFormatText(), " MPEG Audio");

  // Editing: other conforming audio replaces it, no audio detaches it.
  sheet.respond = [&](const ImportRequest& q, ImportResult& r) {
    EXPECT_EQ(q.caption, IDS_PLAY_ITEM_PROPERTIES);
    r.containsAudio = r.audioChosen = r.otherAudioFile = true;
    r.audioPath = bad;
    r.name = "RENAMED";
    r.outputFormat = kFilm;
  };
  // The name and output format from the sheet are applied even though the chosen audio is refused,
  // and the refused file also costs the item its earlier audio.
  doc->EditPlayItem(0);
  EXPECT_EQ(doc->m_playItems.GetItemName(0), "RENAMED");
  EXPECT_EQ(doc->m_playItems.GetAt(0)->OutputFormat(), kFilm);
  EXPECT_EQ(doc->GetItemResource(0)->audio, nullptr);  // 224 kbit/s single channel does not conform
  sheet.respond = [&](const ImportRequest&, ImportResult& r) { r.containsAudio = false; };
  doc->EditPlayItem(0);
  EXPECT_EQ(doc->GetItemResource(0)->audio, nullptr);

  // Readable MPEG audio of the wrong kind gets a message of its own; another format and a file
  // that does not exist share one.
  struct Case {
    std::string path;
    int message;
  } cases[] = {{bad, IDS_NOT_CONVERTIBLE},
               {media("x.mpg"), IDS_UNSUPPORTED_AUDIO},
               {(dir / "none").string(), IDS_UNSUPPORTED_AUDIO}};
  for (const Case& c : cases) {
    ui.messages.clear();
    EXPECT_EQ(doc->CreateAudioResource(c.path, true), nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].id, c.message);
  }
  ui.browsePath = good;
  std::string chosen;
  auto browsed = doc->BrowseAudioFile(chosen);
  EXPECT_EQ(chosen, good);
  ASSERT_NE(browsed, nullptr);
  // The audio file lies on the volume already listed for the video, so it reuses drive 0.
  EXPECT_EQ(browsed->sourceVolume, 0);
}

// A layout with nothing but its start list is emptied without a word to Discforge; with a play
// item in it, Discforge is told. If that call fails, the user sees a message and the document is
// emptied all the same.
TEST_F(Document, EmptyingTellsDiscforgeOnlyWhenThereIsALayout) {
  doc->DeleteContents();
  EXPECT_EQ(links.emptied, 0);
  // The first DeleteContents removed the start list as well, so a new layout is set up before
  // adding.
  ASSERT_TRUE(doc->OnNewDocument());
  ASSERT_EQ(add(media("a.mpg")), 0);
  links.fail = true;
  doc->DeleteContents();
  EXPECT_EQ(links.emptied, 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "An automation error occurred while trying to talk to Discforge.");
  expectEmpty(*doc);
  EXPECT_EQ(doc->m_nCurrentItem, -1);
}

// GetSelList counts selection lists and skips others. The start list sits at index 0 of `m_lists`,
// so selection list 0 is entry 1 there, and a number past the last gives null.
TEST_F(Document, SelectionListsCountedAlone) {
  doc->m_lists.AddList(std::make_unique<CPSDSelList>());
  auto second = std::make_unique<CPSDSelList>();
  CPSDSelList* raw = second.get();
  doc->m_lists.AddList(std::move(second));
  EXPECT_EQ(doc->GetSelList(1), raw);
  EXPECT_EQ(doc->GetSelList(0), doc->m_lists.GetAt(1));
  EXPECT_EQ(doc->GetSelList(2), nullptr);
}

// Settings 0, 1 and 2 are half, three quarters and the whole of 116. Setting 3 takes the custom
// size, and values outside 0 to 3 fall back to 50.
TEST(ThumbSize, FromTheViewSetting) {
  struct Case {
    int val, custom, size;
  } cases[] = {{0, 9, 58}, {1, 9, 87}, {2, 9, 116}, {3, 70, 70}, {4, 70, 50}, {-1, 70, 50}};
  for (const Case& c : cases) EXPECT_EQ(CReelfxDoc::ThumbSizeFromSetting(c.val, c.custom), c.size);
}

}  // namespace
}  // namespace vcdforge

namespace vcdforge {
namespace {

// The fuzzer's hand-written seed holds every class of the file: it loads and saves to its own bytes.
TEST(LayoutFile, HandWrittenLayoutWithEveryClass) {
  const auto bytes = platform::testing::readFile(std::filesystem::path(DISCFORGE_SOURCE_DIR) /
                                                 "apps/vcdforge/fuzz/seeds/vcl_load_fuzz/full_layout");
  // Built with empty services: loading and storing have to work without a user interface, volumes
  // or a clock.
  CReelfxDoc doc(CReelfxDoc::Services{});
  platform::testing::load(doc, bytes);
  EXPECT_EQ(platform::testing::store(doc), bytes);
  EXPECT_EQ(doc.m_drives.GetAt(0)->volumeLabel, "HOLIDAY");
  ASSERT_EQ(doc.m_resources.GetSize(), 4);
  EXPECT_EQ(doc.m_resources.GetAt(0)->GetConformance(), 1);
  EXPECT_EQ(doc.m_resources.GetAt(1)->GetFormatText(), "AVI File");
  EXPECT_EQ(doc.m_playItems.GetAt(0)->OutputFormat(), kPal);
  EXPECT_EQ(doc.m_playItems.GetItemPicture(0)->Width(), 2);
  // Item 1 uses resource 2, so a mix-up of item and resource numbers would be caught.
  EXPECT_EQ(doc.GetItemResource(1), doc.m_resources.GetAt(2));
  EXPECT_EQ(doc.m_playItems.GetItemPicture(1), nullptr);
  EXPECT_EQ(doc.m_lists.NextListId(), 4);
  EXPECT_EQ(doc.GetSelList(0)->GetLink(kLinkSelection + 2), 3);
}

}  // namespace
}  // namespace vcdforge
