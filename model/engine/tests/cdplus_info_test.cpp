// The CD Plus information model: packet lists in pack-type order, long texts split into packets,
// the country table's limit, and copies that stand alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "model/engine/cdplus_info.h"
#include "platform/core/testing/archive_io.h"

namespace engine::testing {
namespace {

std::vector<int> types(const CInfoPacketHeader& list) {
  std::vector<int> out;
  for (const auto& p : list.packets) out.push_back(p->packType);
  return out;
}

// The expectation inside the loop makes callers also check that the stored length of a packet
// agrees with the text it holds.
std::vector<std::size_t> lengths(const CInfoPacketHeader& list, std::uint8_t type) {
  std::vector<std::size_t> out;
  for (const auto& p : list.packets)
    if (p->packType == type) {
      EXPECT_EQ(p->length, p->text.size());
      out.push_back(p->text.size());
    }
  return out;
}

TEST(CDPlusInfo, NewListsHoldTheirNumber) {
  const CSubInfo disc;
  ASSERT_EQ(disc.GetCount(), 1);
  // A new list is not empty: it starts with one packet of type 1 whose text is the number in two
  // digits, so 0 gives "00" and 7 gives "07".
  EXPECT_EQ(disc.packets[0]->packType, 1);
  EXPECT_EQ(disc.packets[0]->text, "00");
  EXPECT_EQ(CInfoPacketHeader(7).GetText(1), "07");
  EXPECT_EQ(disc.identifier, "SUB_INFO");
  EXPECT_EQ(disc.version, "0090");
}

// A text ends with a packet shorter than 255, even an empty one. So 600 gives 255, 255 and 90,
// while 510 fills two packets exactly and needs a third of length 0; an empty text still leaves
// one packet.
TEST(CDPlusInfo, SetTextSplitsIntoPacketsOf255) {
  struct Case {
    std::size_t size, length;
    std::vector<std::size_t> packets;
  } cases[] = {
      {600, 0, {255, 255, 90}}, {510, 0, {255, 255, 0}}, {255, 0, {255, 0}}, {0, 0, {0}},
      {300, 40, {40}},  // the length given cuts the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    CSubInfo info;
    // SetText must replace this value: if it were kept, lengths() would report an extra packet of
    // 10.
    info.SetText(8, "old artist");
    info.SetText(2, "title");
    std::string text;
    // 255 is not a multiple of 26, so full packets start on different letters and joining them in
    // the wrong order would show.
    for (std::size_t i = 0; i < c.size; ++i) text += char('a' + i % 26);
    // A length of 0 stands for the whole text, which the expected string below repeats.
    info.SetText(8, text, c.length);
    EXPECT_EQ(lengths(info, 8), c.packets);
    std::string joined;
    for (const auto& p : info.packets)
      if (p->packType == 8) joined += p->text;
    EXPECT_EQ(joined, text.substr(0, c.length ? c.length : text.size()));
    EXPECT_EQ(info.GetText(2), "title");
    EXPECT_EQ(types(info).front(), 1);
  }
  // Binary texts keep their zero bytes.
  CSubInfo info;
  info.SetText(48, std::string(40, '\0'), 40);
  EXPECT_EQ(info.GetText(48), std::string(40, '\0'));
}

TEST(CDPlusInfo, PacketsStayInTypeOrderAndEqualTypesInArrivalOrder) {
  CInfoPacketHeader list;
  // Drops whatever the constructor placed, so the expected order holds just the four inserted
  // packets.
  list.packets.clear();
  list.InsertPacket(8, "first artist");
  list.InsertPacket(2, "album");
  list.InsertPacket(8, "second artist");
  list.InsertPacket(5, "(c)");
  EXPECT_EQ(types(list), (std::vector<int>{2, 5, 8, 8}));
  std::size_t pos = list.GetHeadPosition();
  std::vector<std::string> texts;
  while (pos < list.GetCount()) {
    std::string text;
    // Takes the position by reference and moves it on; the loop ends through this call.
    list.GetNextPacket(pos, text);
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"album", "(c)", "first artist", "second artist"}));
  EXPECT_EQ(list.GetText(8), "first artist");

  CSubInfo info;
  info.SetText(8, "a");
  // InsertPacket adds a second packet of type 8 where SetText would replace the first, so
  // RemoveType has two to take out.
  info.InsertPacket(8, "b");
  info.SetText(14, "publisher");
  info.RemoveType(8);
  EXPECT_EQ(types(info), (std::vector<int>{1, 14}));
}

TEST(CDPlusInfo, CopiesAreDeepAndArchivesRoundTrip) {
  CSubInfo a;
  a.SetText(2, "album");
  a.thirdText = "third";
  CSubInfo b(a);
  a.SetText(2, "changed");
  EXPECT_EQ(b.GetText(2), "album");
  EXPECT_EQ(b.thirdText, "third");
  CSubInfo c;
  // Assignment is tested apart from the copy constructor: b loses its packet next, and c must
  // still have its own.
  c = b;
  b.RemoveType(2);
  EXPECT_EQ(c.GetText(2), "album");

  CSubInfo loaded;
  platform::testing::load(loaded, platform::testing::store(c));
  EXPECT_EQ(types(loaded), (std::vector<int>{1, 2}));
  EXPECT_EQ(loaded.GetText(2), "album");
}

TEST(CDPlusInfo, TheCountryTableStopsAt200) {
  ScopedEnvironment env;
  CInfoCDP info;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(info.AddGroup("US"), 1);
  EXPECT_TRUE(env.messages.shown.empty());
  EXPECT_EQ(info.AddGroup("FR"), 0);
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{234}));
  EXPECT_EQ(env.messages.shown[0].second,
            "You have reached the maximum number of countries that can be added to a CD Plus disc.");
  EXPECT_EQ(info.GetGroupCount(), 200);
  EXPECT_EQ(info.groupCount, 200);

  CC_Group g;
  g.countryCode = "US";
  // The block is held byte-swapped, and swapping again on reading gives 80 back.
  g.subInfoBlock = SwapDword(std::uint32_t(80));
  info.SetGroup(3, g);
  CInfoCDP copy;
  copy = info;
  CC_Group out;
  copy.GetGroup(3, out);
  EXPECT_EQ(SwapDword(out.subInfoBlock), 80u);
  info.SetProductCode("0123456789");
  // The copy was made before the code was set, so it must stay empty.
  EXPECT_EQ(copy.productCode, "");
  info.SetProductCode("");
  EXPECT_EQ(info.productCode, "");
}

}  // namespace
}  // namespace engine::testing
