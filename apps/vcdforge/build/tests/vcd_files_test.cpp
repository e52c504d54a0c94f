/*
 * Compares the generated Video CD files and the descriptor with literal bytes, in memory and
 * without touching the disk. Build items and lists go through the generators, and fields are
 * picked out by offset and read as big-endian. Many cases sit on a limit: the last track, slot,
 * entry or list id that fits and the first that does not. The list array owns the lists, while the
 * tests go on setting them through raw pointers, so it has to outlive their use.
 */
#include "apps/vcdforge/build/vcd_files.h"

#include <gtest/gtest.h>

#include <memory>

#include "apps/vcdforge/model/psd_list.h"
#include "apps/vcdforge/model/resource.h"

namespace vcdforge {
namespace {

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// For a segment `number` is the count of slots it takes, for a track the track number. The
// resource is borrowed, and its address is what GetPlayItemNumber compares.
std::unique_ptr<BuildItem> item(std::uint8_t flags, std::uint8_t number, std::uint8_t format, std::uint8_t audio = 0,
                                CVideoResource* res = nullptr) {
  auto i = std::make_unique<BuildItem>();
  i->flags = flags;
  i->number = number;
  i->videoFormat = format;
  i->audioMode = audio;
  i->resource = res;
  return i;
}

// Sector 0 lies two seconds into the disc, 150 frames at 75 a second. So 4349 is frame 4499,
// 00:59:74, and one sector more carries to 01:00:00.
TEST(VcdAddress, AbsoluteAddressCarriesSecondsIntoMinutes) {
  struct Case {
    std::uint32_t sector;
    std::array<std::uint8_t, 3> msf;
  } cases[] = {
      {225, {0x00, 0x05, 0x00}}, {4350, {0x01, 0x00, 0x00}}, {0, {0x00, 0x02, 0x00}}, {4349, {0x00, 0x59, 0x74}}};
  for (const auto& c : cases) EXPECT_EQ(BcdAddress(c.sector), c.msf) << c.sector;
}

// The start is psd / 2048 + 185 rounded up to a multiple of 75: 10240 gives 190 and so 225, 83968
// gives 226 and so 300.
TEST(VcdAddress, FirstSegmentSectorFollowsTheDescriptorOnAWholeSecond) {
  struct Case {
    std::uint32_t psd, sector;
  } cases[] = {{0, 225}, {2048, 225}, {10240, 225}, {83968, 300}};
  for (const auto& c : cases) EXPECT_EQ(FirstSegmentSector(c.psd), c.sector) << c.psd;
}

TEST(InfoVcd, HeaderAlbumPalFlagsAndDescriptorFields) {
  BuildItemList items;
  items.push_back(item(0, 1, 2));              // PAL track 1
  items.push_back(item(0, 9, 5));              // PAL still track 9
  items.push_back(item(0, 2, 1));              // NTSC track
  items.push_back(item(kBuildSegment, 3, 2));  // segments have no flag
  InfoVcdFields f;
  f.albumId = "ABCDEFGHIJKLMNOPQRST";
  f.volumeCount = 2;
  f.volumeNumber = 1;
  f.restriction = 3;
  f.psdSize = 32;
  f.firstSegmentSector = 225;
  f.listIdCounter = 2;
  f.items = &items;
  const Bytes b = MakeInfoVcd(f);
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "VIDEO_CD");
  EXPECT_EQ(b[8], 2);
  // Twenty letters are cut to the 16 the field holds, without a terminator, so they do not run
  // into the volume count at 26.
  EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 26), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(be16(b, 26), 2);
  EXPECT_EQ(be16(b, 28), 1);
  // Tracks 1 and 9 are bit 0 of the first and second flag byte; the NTSC track and the segment
  // with number 3 set nothing.
  EXPECT_EQ(slice(b, 30, 3), (Bytes{0x01, 0x01, 0x00}));
  EXPECT_EQ(b[43], 6);
  EXPECT_EQ(slice(b, 44, 4), (Bytes{0, 0, 0, 32}));
  EXPECT_EQ(slice(b, 48, 3), (Bytes{0x00, 0x05, 0x00}));
  EXPECT_EQ(b[51], 8);
  EXPECT_EQ(be16(b, 52), 2) << "the end list, id 2, is the highest list";
  EXPECT_EQ(be16(b, 54), 0);

  f.albumId = "SHORT";
  f.psdSize = 0;
  const Bytes s = MakeInfoVcd(f);
  EXPECT_EQ(slice(s, 10, 16), (Bytes{'S', 'H', 'O', 'R', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slice(s, 48, 3), (Bytes{0, 0, 0})) << "no first segment address without a descriptor";
  EXPECT_EQ(be16(s, 52), 0) << "no lists without a descriptor";
}

TEST(InfoVcd, PalFlagsNeverReachTheFieldsBehindThem) {
  BuildItemList items;
  // Track 105 would be bit 0 of a fourteenth flag byte, but byte 43 holds the restriction. Track
  // 104 is bit 7 of the last flag byte, 42.
  items.push_back(item(0, 105, 2));
  items.push_back(item(0, 104, 2));
  InfoVcdFields f;
  f.items = &items;
  const Bytes b = MakeInfoVcd(f);
  EXPECT_EQ(b[42], 0x80);
  EXPECT_EQ(b[43], 0);
}

TEST(InfoVcd, SegmentContentsPerSlot) {
  BuildItemList items;
  items.push_back(item(kBuildSegment, 3, 2, 2));                // PAL motion, stereo, 3 slots
  items.push_back(item(0, 1, 1, 2));                            // a track takes no slot
  items.push_back(item(kBuildSegment | kBuildStill, 1, 1, 0));  // NTSC still
  items.push_back(item(kBuildSegment | kBuildStill, 1, 5, 1));  // PAL high-resolution still
  items.push_back(item(kBuildSegment, 2, 3, 3));                // film motion, dual channel
  const auto contents = MakeSegmentContents(items);
  ASSERT_TRUE(contents);
  // Audio sits in the low two bits, video from bit 2, and 0x20 marks a slot that continues a
  // segment: PAL stereo motion is 7 << 2 | 2 = 0x1E, then 0x3E twice.
  EXPECT_EQ(*contents, (Bytes{0x1E, 0x3E, 0x3E, 0x04, 0x19, 0x0F, 0x2F}));

  Bytes info = MakeInfoVcd({});
  PutSegmentContents(info, *contents);
  EXPECT_EQ(info.size(), 2048u);
  EXPECT_EQ(be16(info, 54), 7);
  EXPECT_EQ(slice(info, 56, 8), (Bytes{0x1E, 0x3E, 0x3E, 0x04, 0x19, 0x0F, 0x2F, 0}));
}

TEST(InfoVcd, SegmentSlotsBeyondTheTableAreRefused) {
  // Seven segments of 255 take 1,785 slots, so 193 more reach 1,978. One slot more still fits the
  // table's size but not the slot limit; the last case, 2,040, passes the table's size as well.
  struct Case {
    std::vector<int> slots;
    bool fits;
  } cases[] = {
      {{255, 255, 255, 255, 255, 255, 255, 193}, true},   // 1,978
      {{255, 255, 255, 255, 255, 255, 255, 194}, false},  // 1,979
      {{255, 255, 255, 255, 255, 255, 255, 255}, false},  // past 1,980
  };
  for (const auto& c : cases) {
    BuildItemList items;
    for (int k : c.slots) items.push_back(item(kBuildSegment, static_cast<std::uint8_t>(k), 1));
    const auto contents = MakeSegmentContents(items);
    EXPECT_EQ(contents.has_value(), c.fits);
    if (contents) {
      EXPECT_EQ(contents->size(), 1978u);
    }
  }
}

TEST(EntriesVcd, EntriesHoldDiscTrackAndAddress) {
  const Bytes b = MakeEntriesVcd({{1, 4350}, {2, 225}});
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "ENTRYVCD");
  EXPECT_EQ(b[8], 2);
  EXPECT_EQ(be16(b, 10), 2);
  // MPEG tracks 1 and 2 are disc tracks 2 and 3, followed by minute, second and frame in BCD.
  EXPECT_EQ(slice(b, 12, 8), (Bytes{0x02, 0x01, 0x00, 0x00, 0x03, 0x00, 0x05, 0x00}));
  EXPECT_EQ(be16(MakeEntriesVcd({}), 10), 0);
}

TEST(EntriesVcd, AtMostFiveHundredEntriesAndNoThreeDigitTracks) {
  std::vector<TrackEntry> many(600, TrackEntry{1, 0});
  const Bytes table = MakeEntryTable(many);
  EXPECT_EQ(be16(table, 0), 500);
  EXPECT_EQ(table.size(), 2u + 4 * 500);
  EXPECT_EQ(MakeEntriesVcd(many).size(), 2048u);
  // Track 98 is written as 99, the highest two-digit number. Track 99 would need 100, so it is
  // dropped and not counted.
  const Bytes limits = MakeEntryTable({{98, 0}, {99, 0}});
  EXPECT_EQ(be16(limits, 0), 1);
  EXPECT_EQ(limits[2], 0x99);
}

TEST(LotVcd, WithoutListsWithATableAndTooLong) {
  const auto none = MakeLotVcd(nullptr);
  ASSERT_TRUE(none);
  ASSERT_EQ(none->size(), 65536u);
  EXPECT_EQ(slice(*none, 0, 6), (Bytes{0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(std::count(none->begin(), none->end(), 0xFF), 65532);

  const std::vector<std::uint16_t> table{0xFFFF, 0, 3};
  const auto lot = MakeLotVcd(&table);
  ASSERT_TRUE(lot);
  // Word 0 goes out as 0 although the table holds 0xFFFF there; the words behind the table stay
  // 0xFFFF.
  EXPECT_EQ(slice(*lot, 0, 8), (Bytes{0, 0, 0, 0, 0, 3, 0xFF, 0xFF}));

  std::vector<std::uint16_t> longest(kMaxListIdCounter + 1, 1);
  const auto full = MakeLotVcd(&longest);
  ASSERT_TRUE(full);
  // The longest table accepted leaves the last word of the file unused.
  EXPECT_EQ(slice(*full, 65532, 4), (Bytes{0, 1, 0xFF, 0xFF}));
  longest.push_back(1);
  EXPECT_FALSE(MakeLotVcd(&longest));
}

TEST(Psd, OnePlayListAndTheEndList) {
  CPSDListArray lists;
  auto* play = new CPSDPlayList;
  play->playItems = {0, 1, 2};
  play->waitTime = 5;
  play->autoPauseWait = 6;
  lists.AddList(std::unique_ptr<CPSDList>(play));
  ASSERT_EQ(lists.NextListId(), 2);

  const CompiledPsd c = CompilePSD(lists);
  EXPECT_EQ(c.lot, (std::vector<std::uint16_t>{0xFFFF, 0, 3}));
  ASSERT_EQ(c.psd.size(), 32u);
  // 14 + 2 * 3 = 20 bytes, padded to 24, put the end list at 3 units of 8. With no next list the
  // play list leads there, while previous and return stay 0xFFFF. Without a numbering callback the
  // items are 0.
  EXPECT_EQ(slice(c.psd, 0, 20), (Bytes{0x10, 3, 0, 1, 0xFF, 0xFF, 0, 3, 0xFF, 0xFF, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slice(c.psd, 24, 8), (Bytes{0x1F, 0, 0, 0, 0, 0, 0, 0}));

  const CompiledPsd numbered = CompilePSD(lists, [](int i) { return static_cast<std::uint16_t>(1000 + i); });
  EXPECT_EQ(numbered.psd.size(), 32u);
  EXPECT_EQ(slice(numbered.psd, 14, 6), (Bytes{0x03, 0xE8, 0x03, 0xE9, 0x03, 0xEA}));
}

TEST(Psd, SelectionNumbersWithGapsSpanTheCountAndLeadNowhere) {
  CPSDListArray lists;
  auto* target = new CPSDPlayList;
  target->playItems = {0};
  auto* menu = new CPSDSelList;
  menu->playItem = 2;
  menu->waitTime = 7;
  menu->loopCount = 1;
  lists.AddList(std::unique_ptr<CPSDList>(target));  // id 1, offset 0, 16 bytes
  lists.AddList(std::unique_ptr<CPSDList>(menu));    // id 2, offset 16
  menu->prevList = 1;
  menu->returnList = 9;  // no such list
  menu->defaultList = 1;
  // Numbers 2, 4 and 5. Number 4 names list 0, which is no list, and 3 is left out; both come out
  // as 0xFFFF.
  menu->selections = {1u << 16 | 2, 0u << 16 | 4, 1u << 16 | 5};

  const CompiledPsd c = CompilePSD(lists, [](int i) { return static_cast<std::uint16_t>(i == 1 ? 1002 : 2); });
  EXPECT_EQ(menu->firstSelection, 2);
  EXPECT_EQ(menu->lastSelection, 5);
  EXPECT_EQ(c.lot, (std::vector<std::uint16_t>{0xFFFF, 0, 2, 6}));
  ASSERT_EQ(c.psd.size(), 16u + 32 + 8);
  // The count is 5 - 2 + 1 = 4, the first number 2. List 1 lies at offset 0, so a link to it is 0,
  // unlike the 0xFFFF of the unknown list 9. 20 + 2 * 4 = 28 bytes are padded to 32.
  EXPECT_EQ(slice(c.psd, 16, 28), (Bytes{0x18, 0,    4, 2, 0,    2,    0, 0, 0,    6,    0xFF, 0xFF, 0, 0,
                                         0xFF, 0xFF, 7, 1, 0x03, 0xEA, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(slice(c.psd, 44, 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(c.psd[48], 0x1F);
}

// A still's play time reaches the play list: its wait (coded as the menu pages code theirs) and the
// list's playing time in fifteenths of a second; a wait of the list's own stays.
TEST(Psd, AStillsPlayTimeIsTheListsWait) {
  struct Case {
    const char* what;
    std::vector<PlayItemTime> items;
    std::uint8_t ownWait;
    std::uint16_t playing;
    std::uint8_t wait;
  } cases[] = {
      {"a 5 s still", {{5000, true}}, 0, 75, 5},
      {"a 90 s still", {{90000, true}}, 0, 1350, 63},
      {"the longest wait", {{3600000, true}}, 0, 54000, 254},
      {"a clip, then a 3 s still", {{2500, false}, {3000, true}}, 0, 82, 3},
      {"a still, then a clip", {{3000, true}, {2500, false}}, 0, 82, 0},
      {"a still with play time 0", {{0, true}}, 0, 0, 0},
      {"the list's own wait", {{5000, true}}, 7, 75, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPSDListArray lists;
    auto* play = new CPSDPlayList;
    for (std::size_t i = 0; i < c.items.size(); ++i) play->playItems.push_back(static_cast<std::uint16_t>(i));
    play->waitTime = c.ownWait;
    lists.AddList(std::unique_ptr<CPSDList>(play));
    const CompiledPsd psd = CompilePSD(lists, {}, [&](int i) { return c.items[static_cast<std::size_t>(i)]; });
    // Times are summed before the division: 2,500 + 3,000 ms is 82.5 fifteenths, cut to 82. A wait
    // of 90 s is coded (90 - 60) / 10 + 60 = 63, and from 2,000 s on the code stays 254.
    EXPECT_EQ(slice(psd.psd, 10, 3), (Bytes{std::uint8_t(c.playing >> 8), std::uint8_t(c.playing), c.wait}));
  }
}

TEST(Psd, NoListsNoDescriptor) {
  CPSDListArray lists;
  const CompiledPsd c = CompilePSD(lists);
  EXPECT_TRUE(c.psd.empty());
  EXPECT_TRUE(c.lot.empty());
}

TEST(Psd, PlayItemNumbersOfTracksAndSegments) {
  CVideoResource a, b, t;
  BuildItemList items;
  items.push_back(item(kBuildSegment, 2, 1, 0, &a));
  items.push_back(item(0, 1, 1, 0, &t));
  items.push_back(item(kBuildSegment, 1, 2, 0, &b));
  // The first segment takes 1000 and 1001, so the next starts at 1002; the track between them uses
  // up no slot.
  EXPECT_EQ(GetPlayItemNumber(items, &a, 1), 1000);
  EXPECT_EQ(GetPlayItemNumber(items, &b, 2), 1002);
  EXPECT_EQ(GetPlayItemNumber(items, &t, 1), 2);
  EXPECT_EQ(GetPlayItemNumber(items, &b, 1), 0) << "another format is another build item";
  EXPECT_EQ(GetPlayItemNumber(items, nullptr, 1), 0);
}

}  // namespace
}  // namespace vcdforge
