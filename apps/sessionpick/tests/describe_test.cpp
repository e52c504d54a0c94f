// The volume descriptor at a session's start + 16 as the session list shows it, and the command line.
#include <gtest/gtest.h>

#include <cstring>

#include "apps/sessionpick/core/registration.h"
#include "apps/sessionpick/core/session_list.h"

namespace sessionpick {
namespace {

struct DescribeCase {
  const char* name;
  bool highSierra;
  const char* label;  // 14 characters placed in the descriptor
  // False selects the refused descriptor below, and the label, date and shown text of that case
  // are then not used.
  bool valid;
  const char* date;
  const char* shown;
};

TEST(DescribeVolume, IsoAndHighSierraDescriptors) {
  const DescribeCase cases[] = {
      {"iso", false, "SESSION_ONE   ", true, "03-27-98 14:05", "SESSION_ONE   "},
      {"blank label", false, "              ", true, "03-27-98 14:05", "(NO LABEL)"},
      {"high sierra", true, "OLD_DISC      ", true, "03-27-98 14:05", "OLD_DISC      "},
      {"neither", false, "X             ", false, "", ""},
  };
  for (const DescribeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t s[2048] = {};
    if (c.valid && !c.highSierra) {
      s[0] = 1, std::memcpy(s + 1, "CD001", 5), s[6] = 1;
      std::memcpy(s + 40, c.label, 14);
      // Starting at 813, the digits put the year's 98 at 815, the month at 817 and the day at 819.
      // Seconds and hundredths follow the minute and are not shown.
      std::memcpy(s + 813, "1998032714053000", 16);
    } else if (c.valid) {
      s[8] = 1, std::memcpy(s + 9, "CDROM", 5), s[14] = 1;
      // The label is 8 bytes further on than in the ISO layout, like the identifier, while the
      // date starts earlier, at 790.
      std::memcpy(s + 48, c.label, 14);
      std::memcpy(s + 790, "19980327140530", 14);
    } else {
      std::memcpy(s + 1, "CD001", 5);  // a descriptor of another type
      // Identifier and version are right, so type 2 alone must cause the refusal.
      s[0] = 2, s[6] = 1;
    }
    std::string date, label;
    ASSERT_EQ(DescribeVolume(s, date, label), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(label, c.shown);
  }
}

TEST(SessionpickCommandLine, SwitchesAreWholeArgumentsWithoutCase) {
  // The third case gives both switches, where registering wins. The fourth is a path that merely
  // ends in a switch word and must be taken as the drive.
  struct Case {
    std::vector<const char*> args;
    bool reg, unreg;
    const char* drive;
  } cases[] = {
      {{"sp", "/regserver"}, true, false, ""},
      {{"sp", "/UnRegServer"}, false, true, ""},
      {{"sp", "/UNREGSERVER", "/REGSERVER"}, true, false, ""},
      {{"sp", "/media/x/REGSERVER"}, false, false, "/media/x/REGSERVER"},
      {{"sp", "sim:R2"}, false, false, "sim:R2"},
  };
  for (const Case& c : cases) {
    // The vector has no null pointer at its end, so the parser must rely on the count alone.
    const CommandLine l = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(l.regServer, c.reg) << c.args.back();
    EXPECT_EQ(l.unregServer, c.unreg) << c.args.back();
    EXPECT_EQ(l.drive, c.drive);
  }
}

}  // namespace
}  // namespace sessionpick
