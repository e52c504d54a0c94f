// Session listing against a stand-in for the CD-ROM driver at the door: what a disc reports
// beyond the listing's 40 records, and the session presented before a listing that fails.
#include <gtest/gtest.h>

#include <cstring>

#include "apps/sessionpick/core/session_list.h"
#include "model/cdrom/tests/fake_driver.h"

namespace sessionpick {
namespace {

using cdrom::testing::get16;
using cdrom::testing::get32;
using cdrom::testing::put16;
using cdrom::testing::put32;

constexpr std::uint32_t kPresented = 7000;

class ListingAtTheDoor : public cdrom::testing::FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    driver->answers[0x8D] = [](std::uint8_t* b, std::uint32_t) {
      if (std::uint8_t* rec = ntdoor::resolve(get32(b + 4), get16(b + 8))) {
        put16(rec + 110, 9);
        put32(rec + 112, kPresented);
      }
    };
    // Session n of `sessions` starts at n * 1000 - 1000.
    driver->answers[0x0B] = [this](std::uint8_t* b, std::uint32_t) {
      if (!(b[28] & 4)) return;
      b[16] = 1;
      b[17] = sessions;
      b[19] = b[18];
      put32(b + 20, (b[18] - 1u) * 1000u);
      put32(b + 24, 5);
    };
    // Every sector 16 of a session is a primary volume descriptor, unless reads fail.
    driver->answers[0x87] = [this](std::uint8_t* b, std::uint32_t) {
      if (failReads) {
        put32(b, 0x305 | (3u << 16));
        return;
      }
      std::uint8_t* s = ntdoor::resolve(get32(b + 12), 2048);
      if (!s) return;
      std::memset(s, 0, 2048);
      s[0] = 1, std::memcpy(s + 1, "CD001", 5), s[6] = 1;
      std::memcpy(s + 40, "LABEL         ", 14);
      std::memcpy(s + 813, "1999010203040500", 16);
    };
  }
  std::vector<cdrom::testing::Seen> selections() const { return driver->of(0x83); }

  std::uint8_t sessions = 2;
  bool failReads = false;
  std::vector<int> messages;
  Report report = [this](int id, const std::string&) { messages.push_back(id); };
};

TEST_F(ListingAtTheDoor, ADiscOf255SessionsListsTheFirst40) {
  sessions = 255;
  cdrom::cWinNTcd cd;
  SessionLister lister(cd, report);
  ASSERT_TRUE(lister.List(1, "sim:FAKE0"));
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(lister.sessions().size(), 40u);
  EXPECT_EQ(+lister.sessions().back().record.firstDataStart, 39000u);
  // The session at the presented start is marked.
  EXPECT_TRUE(lister.sessions()[7].presented);
  EXPECT_EQ(lister.sessions()[7].date, "01-02-99 03:04");
}

TEST_F(ListingAtTheDoor, TheTrackSearchOverA45TrackDiscListsTheFirst40) {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t t = 0; t < 45; ++t) starts.push_back(150 + t * 500);
  toc(1, 45, 150 + 45 * 500, starts, std::vector<std::uint8_t>(45, 0x40));
  cdrom::cWinNTcd cd;
  SessionLister lister(cd, report);
  lister.trackSearch = true;
  ASSERT_TRUE(lister.List(1, "sim:FAKE0"));
  EXPECT_TRUE(messages.empty());
  const auto& s = lister.sessions();
  ASSERT_EQ(s.size(), 40u);
  // Starts lose the first track's 150; the length value is the unit's.
  EXPECT_EQ(+s[1].record.firstDataStart, 500u);
  EXPECT_EQ(+s[0].record.lastTrack, 1u);
  EXPECT_EQ(+s.back().record.firstTrack, 40u);
  EXPECT_EQ(+s.back().record.lastTrack, 45u);
  EXPECT_EQ(+s[3].record.extra, 9u);
  EXPECT_EQ(+s[3].record.lastSession, 40u);
}

TEST_F(ListingAtTheDoor, AFailedListingPresentsTheEarlierSessionAgain) {
  failReads = true;
  cdrom::cWinNTcd cd;
  SessionLister lister(cd, report);
  EXPECT_FALSE(lister.List(1, "sim:FAKE0"));
  EXPECT_EQ(messages, std::vector<int>{4});
  const auto sel = selections();
  ASSERT_EQ(sel.size(), 2u);
  // Start 0 without a media change report while reading, then the presented session with one.
  EXPECT_EQ(get32(sel[0].block.data() + 20), 0u);
  EXPECT_EQ(get32(sel[0].block.data() + 28), 1u);
  EXPECT_EQ(get32(sel[1].block.data() + 20), kPresented);
  EXPECT_EQ(get32(sel[1].block.data() + 24), 9u);
  EXPECT_EQ(get32(sel[1].block.data() + 28), 0u);
}

// A drive that cannot be opened or whose status cannot be read gives message 20 before anything
// is selected, so the driver keeps presenting the session it had.
TEST_F(ListingAtTheDoor, DriveErrorsGiveMessage20AndSelectNothing) {
  struct Case {
    const char* what;
    int position;
    bool failStatus;
  };
  for (const Case& c : {Case{"no such drive", 9, false}, Case{"status read fails", 1, true}}) {
    SCOPED_TRACE(c.what);
    messages.clear();
    driver->log.clear();
    if (c.failStatus) driver->answers[0x02] = [](std::uint8_t* b, std::uint32_t) { put32(b, 0x305 | (2u << 16)); };
    cdrom::cWinNTcd cd;
    SessionLister lister(cd, report);
    EXPECT_FALSE(lister.List(c.position, "sim:FAKE0"));
    EXPECT_EQ(messages, std::vector<int>{20});
    EXPECT_TRUE(selections().empty());
    EXPECT_TRUE(lister.sessions().empty());
  }
}

}  // namespace
}  // namespace sessionpick
