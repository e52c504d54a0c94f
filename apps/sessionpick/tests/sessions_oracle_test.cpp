// The sessions of discs behind the CD-ROM driver on simulated drives: a two-session disc made by
// genisoimage (-C/-M) lists the labels and creation dates isoinfo reports and presents the chosen
// session's files; discs that cannot be listed give their message and leave the session the
// driver presented before.
#include <gtest/gtest.h>

#include "apps/sessionpick/tests/session_fixture.h"

namespace sessionpick {
namespace {

using testing::NotingCd;
using testing::SessionsOnDrive;

TEST_F(SessionsOnDrive, TwoSessionsListAsIsoinfoReportsThemAndChangeSelectsTheFirst) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  addRDrive(twoSessions());
  ASSERT_TRUE(start());
  NotingCd cd;
  ASSERT_TRUE(cd.IsAvailable());
  const DriveChoice drives = ChooseDrive(cd, "sim:R2", report);
  ASSERT_EQ(drives.names, std::vector<std::string>{"sim:R2"});
  ASSERT_EQ(drives.current, 0);

  SessionLister lister(cd, report);
  ASSERT_TRUE(lister.List(1, drives.names[0]));
  EXPECT_TRUE(messages.empty());
  const auto& s = lister.sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].label, "ALPHA         ");
  EXPECT_EQ(s[1].label, "BRAVO         ");
  const auto flat = flatImage();
  EXPECT_EQ(s[0].date, isoinfoDate(flat, 0));
  EXPECT_EQ(s[1].date, isoinfoDate(flat, next_));
  EXPECT_EQ(+s[0].record.firstDataStart, 0u);
  EXPECT_EQ(+s[1].record.firstDataStart, next_);
  // The driver presented the last session; it is marked and presented again after the reading.
  EXPECT_FALSE(s[0].presented);
  EXPECT_TRUE(s[1].presented);
  EXPECT_EQ(lister.volumeId, "BRAVO         ");
  ASSERT_GE(cd.selected.size(), 2u);
  EXPECT_EQ(cd.selected.front().start, 0u);
  EXPECT_EQ(cd.selected.front().flags, 1u);
  EXPECT_EQ(cd.selected.back().start, next_);
  EXPECT_EQ(cd.selected.back().flags, 0u);

  cd.selected.clear();
  ASSERT_TRUE(lister.Present(0));
  ASSERT_EQ(cd.selected.size(), 1u);
  EXPECT_EQ(cd.selected[0].start, 0u);
  EXPECT_EQ(cd.selected[0].length, +s[0].record.extra);
  EXPECT_TRUE(s[0].presented);
  EXPECT_FALSE(s[1].presented);
  EXPECT_EQ(lister.volumeId, "ALPHA         ");
  // The class driver's next command meets one unit attention; then session 1's files show.
  std::uint8_t sense[18] = {};
  EXPECT_EQ(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).scsiStatus, 2);
  EXPECT_EQ(sense[2], 6);
  EXPECT_EQ(nt::srbStatus(classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense).srbStatus), nt::SRB_STATUS_SUCCESS);
  const std::string files = listing();
  EXPECT_NE(files.find("FIRST.TXT"), std::string::npos) << files;
  EXPECT_EQ(files.find("SECOND.TXT"), std::string::npos) << files;
}

TEST_F(SessionsOnDrive, AnAudioOnlyDiscGivesMessage4AndPresentsTheEarlierSessionAgain) {
  soxTrack("a1.raw", 2, 440, 550);
  addRDrive(discFromCue("audio", "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
  ASSERT_TRUE(start());
  NotingCd cd;
  ASSERT_TRUE(cd.IsAvailable());
  SessionLister lister(cd, report);
  EXPECT_FALSE(lister.List(1, "sim:R2"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 4);
  EXPECT_TRUE(lister.sessions().empty());
  ASSERT_GE(cd.selected.size(), 2u);
  EXPECT_EQ(cd.selected.front().start, 0u);
  EXPECT_EQ(cd.selected.back().flags, 0u);
}

}  // namespace
}  // namespace sessionpick
