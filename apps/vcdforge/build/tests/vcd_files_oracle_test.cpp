// The information files and the descriptor read back by a reader written from the public Video CD
// 2.0 layout, which follows the offsets a player follows.
#include <gtest/gtest.h>

#include <memory>

#include "apps/vcdforge/build/vcd_files.h"
#include "apps/vcdforge/model/psd_list.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

// Writes the four files for a play list, a menu, a PAL track and a segment still, and compares the
// script's JSON with literal values. The descriptor is compiled first, because the information
// file needs its size.
TEST(VcdFilesOracle, ReaderFollowsTheListsAndEntries) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  CPSDListArray lists;
  auto* start = new CPSDPlayList;
  start->playItems = {0, 1};
  start->waitTime = 10;
  auto* menu = new CPSDSelList;
  menu->playItem = 3;
  lists.AddList(std::unique_ptr<CPSDList>(start));  // 1
  lists.AddList(std::unique_ptr<CPSDList>(menu));   // 2
  // Links are list ids, which CompilePSD turns into offsets in units of 8 bytes. List 1 takes 14 +
  // 2 * 2 = 18 bytes, padded to 24, so list 2 starts at 3.
  start->nextList = 2;
  menu->returnList = 1;
  menu->timeoutList = 1;
  menu->loopCount = 3;
  // High half the target list, low half the number. Number 3 is left out and reads back as 65535.
  menu->selections = {1u << 16 | 1, 2u << 16 | 2, 1u << 16 | 4};
  // Given directly, not derived from the build items below. The menu's playItem 3 counts from 1
  // and picks 1003.
  const std::uint16_t numbers[] = {2, 1000, 1003};
  const CompiledPsd c = CompilePSD(lists, [&](int i) { return numbers[i]; });

  BuildItemList items;
  auto track = std::make_unique<BuildItem>();
  track->number = 1;
  track->videoFormat = 2;
  items.push_back(std::move(track));
  auto segment = std::make_unique<BuildItem>();
  segment->flags = kBuildSegment | kBuildStill;
  segment->number = 2;
  segment->videoFormat = 1;
  segment->audioMode = 2;
  items.push_back(std::move(segment));

  InfoVcdFields f{.albumId = "ALBUM",
                  .volumeCount = 1,
                  .volumeNumber = 1,
                  .restriction = 1,
                  .psdSize = static_cast<std::uint32_t>(c.psd.size()),
                  .firstSegmentSector = FirstSegmentSector(static_cast<std::uint32_t>(c.psd.size())),
                  .listIdCounter = lists.NextListId(),
                  .items = &items};
  Bytes info = MakeInfoVcd(f);
  // Has to follow MakeInfoVcd, which leaves the segment count at 0. The still's two slots become 1
  // << 2 | 2 = 6 and 6 | 0x20 = 38.
  PutSegmentContents(info, *MakeSegmentContents(items));
  const auto lot = MakeLotVcd(&c.lot);
  ASSERT_TRUE(lot);

  pt::TempDir dir;
  pt::writeFile(dir / "INFO.VCD", info);
  pt::writeFile(dir / "ENTRIES.VCD", MakeEntriesVcd({{1, 4350}}));
  pt::writeFile(dir / "LOT.VCD", *lot);
  pt::writeFile(dir / "PSD.VCD", c.psd);
  std::string out;
  ASSERT_EQ(
      pt::runTool({python, DISCFORGE_SOURCE_DIR "/apps/vcdforge/build/tests/vcd_parse.py", dir.path().string()}, &out),
      0)
      << out;
  // The menu takes 20 + 2 * 4 = 28 bytes, padded to 32, so the end list sits at byte 56, written
  // as 7, and the descriptor has 64 bytes. The menu has no next list and so leads to 7.
  EXPECT_EQ(out, R"({"entries": {"entries": [{"sector": 4350, "track": 2}], "version": 2}, )"
                 R"("info": {"album": "ALBUM", "first_segment": 225, "max_lid": 3, "offset_multiplier": 8, )"
                 R"("pal_tracks": [1], "psd_size": 64, "restriction": 1, "segments": [6, 38], "version": 2, )"
                 R"("volume": 1, "volumes": 1}, )"
                 R"("psd": {"lists": {"1": {"autowait": 0, "items": [2, 1000], "kind": "play", "lid": 1, "next": 3, )"
                 R"("prev": 65535, "return": 65535, "wait": 10}, )"
                 R"("2": {"base": 1, "default": 65535, "item": 1003, "kind": "selection", "lid": 2, "loop": 3, )"
                 R"("next": 7, "prev": 65535, "return": 0, "selections": [0, 3, 65535, 0], "timeout": 0, "wait": 0}, )"
                 R"("3": {"kind": "end"}}, "lot0": 0}})");
}

}  // namespace
}  // namespace vcdforge
