// The session's optimizer preferences: profile defaults and the five-word archive block.
#include <gtest/gtest.h>

#include "model/database/vbt_prefs.h"
#include "test_support.h"

using namespace layoutdb;

TEST(VbtPrefs, DefaultsComeFromTheProfile) {
  // Must exist before the profile is touched, because LoadDefaults and SaveAsDefault go through
  // the installed host.
  dbtest::ScopedHost host;
  CVBTPrefs p;
  EXPECT_EQ(p.Goal, 0);
  p.LoadDefaults();
  EXPECT_EQ(p.Goal, 1);  // no "Optimizer" values: maximise disc-creation speed
  EXPECT_EQ(p.MasterDisc, 0);
  EXPECT_EQ(p.MinimizeSwap, 0);
  EXPECT_EQ(p.AddPostgap, 0);
  p.Goal = 2;
  p.MinimizeSwap = 1;
  p.AddPostgap = 1;
  // Set so that the test can show it is not saved: the map holds four entries afterwards, and the
  // next object loads 0 here.
  p.ImageOutput = 1;
  p.SaveAsDefault();
  EXPECT_EQ(host.host.ints.size(), 4u);  // exactly the four stored values
  EXPECT_EQ(host.host.ints["Optimizer/Goal"], 2);
  CVBTPrefs next;
  next.LoadDefaults();
  EXPECT_EQ(next.Goal, 2);
  EXPECT_EQ(next.MinimizeSwap, 1);
  EXPECT_EQ(next.AddPostgap, 1);
  EXPECT_EQ(next.ImageOutput, 0);
  host.host.ints["Optimizer/Goal"] = 9;  // out of range in the profile: the default
  next.LoadDefaults();
  EXPECT_EQ(next.Goal, 1);
}

TEST(VbtPrefs, ArchiveBlock) {
  CVBTPrefs p;
  p.Goal = 2;
  p.MasterDisc = 1;
  p.MinimizeSwap = 0;
  p.AddPostgap = 1;
  p.ImageOutput = 1;
  p.SingleTrackFormat = 1;
  const dbtest::Bytes b = dbtest::store(p);
  // Five little-endian 16-bit words: a leading 0, then Goal 2, MasterDisc 1, MinimizeSwap 0 and
  // AddPostgap 1.
  EXPECT_EQ(b, (dbtest::Bytes{0, 0, 2, 0, 1, 0, 0, 0, 1, 0}));
  CVBTPrefs q;
  // Set before loading so that a load which reset the field would be noticed.
  q.SingleTrackFormat = 1;
  dbtest::load(q, b);
  EXPECT_EQ(q.Goal, 2);
  EXPECT_EQ(q.MasterDisc, 1);
  EXPECT_EQ(q.AddPostgap, 1);
  EXPECT_EQ(q.ImageOutput, 0);        // never stored
  EXPECT_EQ(q.SingleTrackFormat, 1);  // keeps its value

  struct Case {
    dbtest::Bytes bytes;
    int cause;
  } cases[] = {
      {{1, 0, 2, 0, 1, 0, 0, 0, 1, 0}, platform::CArchiveException::badSchema},
      {{0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, platform::CArchiveException::generic},  // Goal 3 would order nothing
      {{0, 0, 1, 0}, platform::CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    CVBTPrefs r;
    // The first two rows carry goals 2 and 3, so a load that assigned Goal before checking the
    // block would change this 1.
    r.Goal = 1;
    try {
      dbtest::load(r, c.bytes);
      // Reached only when load does not throw; without it, an accepted bad block could pass
      // unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const platform::CArchiveException& e) {
      EXPECT_EQ(e.m_cause, c.cause);
    }
    EXPECT_EQ(r.Goal, 1);
  }
  // Goals run from 0 to 2. A refused value leaves the previous goal, 2, in place.
  EXPECT_FALSE(p.SetGoal(3));
  EXPECT_FALSE(p.SetGoal(-1));
  EXPECT_EQ(p.Goal, 2);
  EXPECT_TRUE(p.SetGoal(0));
}

// Uses the base class directly, with no fake installed. Profile reads return the caller's default,
// while volume questions are answered from the real machine, so the test needs a mounted /proc.
TEST(HostDefaults, AnswersAsAnEmptyMachine) {
  HostServices host;
  EXPECT_EQ(host.profileInt("Advanced", "SafetyLimitInKB", 640), 640);
  EXPECT_EQ(host.profileString("Settings", "TempDir", "x"), "x");
  EXPECT_FALSE(host.transferRates("/").has_value());
  EXPECT_EQ(host.text(kTextNormalPriority), "Normal priority");
  EXPECT_EQ(host.text(kTextFixedLocation), "Fixed location files");
  EXPECT_EQ(host.volumeRoot("/"), "/");
  // Drive letters and share paths are recognised from their text alone: the root is "C:" or the
  // server and share, without a trailing backslash.
  EXPECT_EQ(host.volumeRoot("C:\\DATA\\X"), "C:");
  EXPECT_EQ(host.volumeRoot("\\\\srv\\share\\x"), "\\\\srv\\share");
  const std::string proc = host.volumeRoot("/proc/self/status");
  EXPECT_EQ(proc, "/proc");  // the mount point that holds the path
  ASSERT_TRUE(host.volumeSpace("/").has_value());
  EXPECT_GT(host.volumeSpace("/")->clusterBytes, 0u);
  // A path that does not exist yields no value rather than zero space.
  EXPECT_FALSE(host.volumeSpace("/no/such/place").has_value());
}
