// Capability negotiation through the control triplets, the driver first: every supported
// capability by message, the supported-capability list's bytes, MSG_SET of resolutions, pixel
// types, units and sizes, and forged containers.
#include <gtest/gtest.h>

#include "apps/scansrc/capabilities.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "apps/scansrc/triplets.h"
#include "apps/scansrc/tw_container.h"
#include "platform/core/byte_order.h"

namespace scansrc {
namespace {

using namespace platform::twain;
namespace le = platform::le;

// Requests go straight to the bound session's control handler, so a test can also read and change
// the session's own fields. The usual path is open(), then ask(), with one() or enumeration()
// building the container bytes for a MSG_SET.
class CapabilityTest : public testing::ScansrcTest {
 protected:
  // State 4 is set by hand, without MSG_OPENDS, because a capability request below it ends as a
  // sequence error.
  CSourceSession& open(const std::string& lines = "") {
    logToFile();
    CSourceSession& s = bind(lines);
    s.SetState(4);
    return s;
  }
  struct Answer {
    TW_UINT16 rc, cc;
    bool operator==(const Answer&) const = default;
  };
  // One request; the container handed back is freed.
  Answer ask(TW_UINT16 id, TW_UINT16 msg, std::vector<std::uint8_t>* out = nullptr, TW_UINT16 conType = 0,
             const std::vector<std::uint8_t>& in = {}) {
    TW_CAPABILITY cap{id, conType, 0};
    if (!in.empty()) {
      cap.hContainer = TwainAlloc(in.size());
      std::copy(in.begin(), in.end(), TwainLock(cap.hContainer).begin());
    }
    TW_IDENTITY app{};
    const TW_UINT16 rc = session->ControlHandler().Dispatch(&app, DAT_CAPABILITY, msg, &cap);
    // After a MSG_SET the handle is still the block built above, which the test must free itself.
    // A request that made no container gives an empty vector.
    if (out)
      *out = TwainTake(cap.hContainer);
    else if (cap.hContainer)
      TwainFree(cap.hContainer);
    return {rc, session->ConditionCode()};
  }
  // TW_ONEVALUE as 2 type bytes and a 4-byte item, low byte first, so a 16-bit value sits at
  // offset 2 with zeros behind it.
  static std::vector<std::uint8_t> one(TW_UINT16 type, std::uint32_t v) {
    std::vector<std::uint8_t> b(6);
    le::put16(b.data(), type);
    le::put32(b.data() + 2, v);
    return b;
  }
  // The header takes 14 bytes: type at 0, item count at 2, current index at 6, default index at
  // 10. Both indexes stay zero, so the first item is current. Use it for item types of up to four
  // bytes, since the shift by 8 * k must stay below 32.
  static std::vector<std::uint8_t> enumeration(TW_UINT16 type, std::vector<std::uint32_t> items) {
    const std::size_t size = ItemSize(type);
    std::vector<std::uint8_t> b(14 + items.size() * size);
    le::put16(b.data(), type);
    le::put32(b.data() + 2, static_cast<std::uint32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
      for (std::size_t k = 0; k < size; ++k) b[14 + i * size + k] = static_cast<std::uint8_t>(items[i] >> (8 * k));
    return b;
  }
  // Whole goes into the low half and Frac, in 1/65536, into the high half: fix(300, 0x8000) is
  // 0x8000012C, or 300.5. The cast keeps a negative whole part out of the fraction.
  static std::uint32_t fix(int whole, int frac = 0) {
    return static_cast<std::uint16_t>(whole) | std::uint32_t(frac) << 16;
  }
};

TEST_F(CapabilityTest, EverySupportedCapabilityByMessage) {
  open();
  // Return code 1 is TWRC_FAILURE. Of the condition codes, 10 is a bad value, 6 an unsupported
  // capability and 11 a request out of sequence.
  constexpr Answer ok{0, 0}, bad{1, 10};
  struct Row {
    TW_UINT16 id;
    Answer get, current, def, reset, first;
  };
  // 0x1109 is in the supported list, yet each message is refused when the source's own code has to
  // answer it.
  const Row rows[] = {
      {0x0001, ok, ok, ok, ok, bad}, {0x1002, ok, ok, ok, ok, bad},     {0x100B, ok, ok, ok, ok, bad},
      {0x1005, ok, ok, ok, ok, bad}, {0x0100, ok, ok, ok, ok, bad},     {0x0101, ok, ok, ok, ok, bad},
      {0x0102, ok, ok, ok, ok, bad}, {0x0103, ok, ok, ok, ok, bad},     {0x111C, ok, ok, ok, ok, bad},
      {0x1112, ok, ok, ok, ok, bad}, {0x1111, ok, ok, ok, ok, bad},     {0x111F, ok, ok, ok, ok, bad},
      {0x1118, ok, ok, ok, ok, bad}, {0x1119, ok, ok, ok, ok, bad},     {0x112B, ok, ok, ok, ok, bad},
      {0x1114, ok, ok, ok, ok, bad}, {0x1109, bad, bad, bad, bad, bad}, {0x110C, ok, ok, ok, ok, bad},
      {0x111A, ok, ok, ok, ok, bad}, {0x1110, ok, ok, ok, ok, bad},     {0x1120, ok, ok, ok, ok, bad},
      {0x1122, ok, ok, ok, ok, bad},
  };
  // A capability added to the supported list without a row here stops the test at this point.
  ASSERT_EQ(std::size(rows), CScannerCapabilities::SupportedCaps().size());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(ask(r.id, MSG_GET), r.get);
    EXPECT_EQ(ask(r.id, MSG_GETCURRENT), r.current);
    EXPECT_EQ(ask(r.id, MSG_GETDEFAULT), r.def);
    EXPECT_EQ(ask(r.id, MSG_RESET), r.reset);
    EXPECT_EQ(ask(r.id, MSG_GETFIRST), r.first);
  }
  // Not ours: unknown, unimplemented and the gaps of the ranges.
  for (TW_UINT16 id : {0x0000, 0x0002, 0x1000, 0x1121, 0x112D, 0x8000})
    EXPECT_EQ(ask(id, MSG_GET), (Answer{1, 6})) << id;
  EXPECT_EQ(ask(0x1102, MSG_GET), (Answer{1, 6}));
  EXPECT_NE(logText().find("ICAP_DUMMY\n"), std::string::npos);
  // MSG_SET and MSG_RESET belong to state 4.
  session->SetState(5);
  EXPECT_EQ(ask(0x0001, MSG_RESET), (Answer{1, 11}));
  EXPECT_EQ(ask(0x0001, MSG_GET), ok);
  session->SetState(3);
  EXPECT_EQ(ask(0x0001, MSG_GET), (Answer{1, 11}));
}

// The block is a TW_ARRAY: type 4 (TWTY_UINT16), 22 items, then the ids in the order of the rows
// above, low byte first. The items start at offset 6 but the size is 8 + 22 * 2 = 52, so two zero
// bytes follow the last id.
TEST_F(CapabilityTest, SupportedCapsBytes) {
  open();
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ask(0x1005, MSG_GET, &out), (Answer{0, 0}));
  const std::vector<std::uint8_t> expected = {
      4,    0,    22,   0,    0,    0,    0x01, 0x00, 0x02, 0x10, 0x0B, 0x10, 0x05, 0x10, 0x00, 0x01, 0x01, 0x01,
      0x02, 0x01, 0x03, 0x01, 0x1C, 0x11, 0x12, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x18, 0x11, 0x19, 0x11, 0x2B, 0x11,
      0x14, 0x11, 0x09, 0x11, 0x0C, 0x11, 0x1A, 0x11, 0x10, 0x11, 0x20, 0x11, 0x22, 0x11, 0,    0};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ask(0x1005, MSG_SET, nullptr, TWON_ARRAY, {4, 0, 0, 0, 0, 0}), (Answer{1, 10}));
}

TEST_F(CapabilityTest, TransferCountAndUnits) {
  // The bed is given in 1/1200 inch, so 12000 is 10 inches. At 300, the highest of the std values,
  // that makes 10 * 300 = 3000 pixels.
  open("bed=12000,14040\nstd=75,150,300");
  std::vector<std::uint8_t> out;
  EXPECT_EQ(ask(0x0001, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_INT16, 2)), (Answer{0, 0}));
  EXPECT_EQ(session->transferCount, 2);
  EXPECT_EQ(ask(0x0001, MSG_RESET, &out), (Answer{0, 0}));
  EXPECT_TRUE(out.empty());  // no container for a reset
  // 0xFFFF is -1 as a TW_INT16, the TWAIN value for as many images as there are.
  EXPECT_EQ(session->transferCount, 0xFFFF);
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_INT16, 3)), (Answer{1, 10}));
  EXPECT_EQ(session->units, 0);
  ask(0x1111, MSG_GET, &out);
  EXPECT_EQ(le::get16(out.data() + 2), 10);  // 12000 / 1200 inches
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_INT16, 5)), (Answer{0, 0}));
  ask(0x1111, MSG_GET, &out);
  EXPECT_EQ(le::get16(out.data() + 2), 3000);  // pixels at the highest resolution
  // One unsupported unit fails a whole list: 0 and 5 pass together, while the 2 in the next list
  // has it refused.
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_INT16, {0, 5})), (Answer{0, 0}));
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_INT16, {0, 2})), (Answer{1, 10}));
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_RANGE, std::vector<std::uint8_t>(22)), (Answer{1, 10}));
}

TEST_F(CapabilityTest, Resolutions) {
  open("std=75,150");
  // Unlike with the units, an unsupported item does not spoil the list: 9999 is dropped, 75 and
  // 150 stay.
  EXPECT_EQ(ask(0x1118, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_FIX32, {fix(75), fix(150), fix(9999)})),
            (Answer{0, 0}));
  EXPECT_EQ(session->allowedXResolutions, (std::vector<std::uint16_t>{75, 150}));
  EXPECT_EQ(session->Parameters()->GetXResolution(), 150);
  EXPECT_EQ(ask(0x1118, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_FIX32, fix(300, 0x8000))), (Answer{1, 10}));
  EXPECT_EQ(ask(0x1119, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_FIX32, fix(75))), (Answer{0, 0}));
  // The value 75 was accepted one line before, so it is the item type that is refused: a
  // resolution must arrive as TWTY_FIX32.
  EXPECT_EQ(ask(0x1119, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_UINT16, 75)), (Answer{1, 10}));
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ask(0x1118, MSG_GET, &out), (Answer{0, 0}));
  // Type 7 is TWTY_FIX32. The items start at offset 14, four bytes each with the whole part first,
  // and two zero bytes end the 24-byte block.
  EXPECT_EQ(out,
            (std::vector<std::uint8_t>{7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 75, 0, 0, 0, 150, 0, 0, 0, 0, 0}));
  ASSERT_EQ(ask(0x1118, MSG_GETCURRENT, &out), (Answer{0, 0}));
  // The 75 was set through 0x1119 and 0x1118 reads it back too, although GetXResolution() gave 150
  // before that.
  EXPECT_EQ(le::get16(out.data() + 2), 75);
}

TEST_F(CapabilityTest, PixelTypes) {
  open();
  // The answer is a failure, yet the session keeps the list as its allowed types, so this refused
  // MSG_SET is not without effect. The list of one item below succeeds and selects that type.
  EXPECT_EQ(ask(0x0101, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_UINT16, {0, 2})), (Answer{1, 10}));
  EXPECT_EQ(session->allowedPixelTypes, (std::vector<std::uint16_t>{0, 2}));
  EXPECT_EQ(ask(0x0101, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_UINT16, {2})), (Answer{0, 0}));
  EXPECT_EQ(session->Parameters()->GetPixelType(), 2);
  EXPECT_EQ(ask(0x0101, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_UINT16, 7)), (Answer{1, 10}));
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ask(0x0101, MSG_GET, &out), (Answer{0, 0}));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0}));
}

TEST_F(CapabilityTest, SupportedSizes) {
  // This bed is 8.5 by 11.7 inches. Legal paper is 14 inches long, 14 * 1200 = 16800, so size 4 is
  // missing from the list below.
  open("bed=10200,14040");
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ask(0x1122, MSG_GET, &out), (Answer{0, 0}));
  EXPECT_EQ(out,
            (std::vector<std::uint8_t>{4, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 5, 0, 0, 0}));
  // No feeder page sizes: a list of sizes is refused whatever it holds.
  EXPECT_EQ(ask(0x1122, MSG_SET, nullptr, TWON_ENUMERATION, enumeration(TWTY_UINT16, {1, 2})), (Answer{1, 10}));
  EXPECT_EQ(ask(0x1122, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_UINT16, 4)), (Answer{1, 10}));  // legal: too long
  EXPECT_EQ(ask(0x1122, MSG_SET, nullptr, TWON_ONEVALUE, one(TWTY_UINT16, 1)), (Answer{0, 0}));
  EXPECT_EQ(session->supportedSize, 1);
  session->Parameters()->SetOrientedView(false);
  // A4 in 1/1200 inch, rounded down: 210 mm / 25.4 * 1200 = 9921.26, and 297 mm gives 14031.5.
  EXPECT_EQ(session->Parameters()->GetWidth(), 9921);
  EXPECT_EQ(session->Parameters()->GetHeight(), 14031);
}

TEST_F(CapabilityTest, ForgedContainersAreRefused) {
  open();
  std::vector<std::uint8_t> lying = enumeration(TWTY_FIX32, {fix(75)});
  // With 4-byte items, 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits, so a size check on
  // such a product would let the block pass.
  le::put32(lying.data() + 2, 0x40000000);  // NumItems far beyond the block
  EXPECT_EQ(ask(0x1118, MSG_SET, nullptr, TWON_ENUMERATION, lying), (Answer{1, 10}));
  std::vector<std::uint8_t> unknownType = enumeration(TWTY_UINT16, {0});
  // The type is patched in afterwards because enumeration() needs a known one for its item size.
  le::put16(unknownType.data(), 77);
  EXPECT_EQ(ask(0x0101, MSG_SET, nullptr, TWON_ENUMERATION, unknownType), (Answer{1, 10}));
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ONEVALUE, {4, 0}), (Answer{1, 10}));
  EXPECT_EQ(ask(0x0102, MSG_SET, nullptr, TWON_ONEVALUE), (Answer{1, 10}));  // no block at all
}

TEST_F(CapabilityTest, TheDriverAnswersFirst) {
  open("negotiate=0");
  EXPECT_EQ(ask(0x1109, MSG_GET), (Answer{0, 0}));  // the driver took it: ours would refuse
}

}  // namespace
}  // namespace scansrc
