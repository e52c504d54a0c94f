// The command line split into switches and the rest, and what a path names.
#include "apps/discdup/core/command_line.h"

#include <gtest/gtest.h>

namespace discdup {
namespace {

// Each row states all four results, so a switch that also sets a wrong flag fails. The last window
// rows show that a missing second number, trailing text or a value too large for int leaves the
// window unset, not half filled.
TEST(CommandLine, SwitchesAreWholeArgumentsWithoutRegardToCase) {
  const struct {
    std::vector<std::string> args;
    bool reg, unreg, discToDisc;
    std::optional<std::pair<int, int>> window;
  } cases[] = {
      {{"/REGSERVER"}, true, false, false, {}},
      {{"/unregserver"}, false, true, false, {}},
      {{"/WINDOW:40,60", "/DISCTODISC"}, false, false, true, std::pair{40, 60}},
      {{"/window:-5,7"}, false, false, false, std::pair{-5, 7}},
      // A path that merely holds a switch's text is a path.
      {{"/home/u/REGSERVER/x.cif"}, false, false, false, {}},
      {{"/tmp/a/DISCTODISC"}, false, false, false, {}},
      {{"/WINDOW:40"}, false, false, false, {}},
      {{"/WINDOW:40,60x"}, false, false, false, {}},
      {{"/WINDOW:99999999999,1"}, false, false, false, {}},
      {{}, false, false, false, {}},
  };
  for (const auto& c : cases) {
    const CommandLine l = ParseCommandLine(c.args);
    // Labels a failure with the joined arguments, since the expectations alone do not tell which
    // row failed.
    SCOPED_TRACE(l.whole);
    EXPECT_EQ(l.regServer, c.reg);
    EXPECT_EQ(l.unregServer, c.unreg);
    EXPECT_EQ(l.discToDisc, c.discToDisc);
    EXPECT_EQ(l.window, c.window);
  }
  // A path with a space in it can arrive as two arguments; `whole` must join them again with one
  // space.
  EXPECT_EQ(ParseCommandLine({"/home/u/My", "Discs/x.cif"}).whole, "/home/u/My Discs/x.cif");
}

TEST(CommandLine, PathsNameDrivesImageFilesOrNothing) {
  // Answers from two fixed names, so the result does not depend on the machine's drives.
  // "/media/u/DISC" and "/home/u" both lack an extension, and only this answer tells them apart.
  const auto isDrive = [](const std::string& p) { return p == "sim:Reader" || p == "/media/u/DISC"; };
  const struct {
    const char* path;
    PathKind kind;
  } cases[] = {
      {"sim:Reader", PathKind::cdromDrive},
      {"/media/u/DISC", PathKind::cdromDrive},
      {"/home/u", PathKind::none},
      {"/home/u/X.CIF", PathKind::imageFile},
      {"/home/u/x.Cif", PathKind::imageFile},
      {"/home/u/x.cif2", PathKind::none},
      {"/home/u/x.wav", PathKind::none},
      // The text from the last dot decides, wherever that dot is.
      {"/home/u.cif/x", PathKind::none},
      {".cif", PathKind::imageFile},
      {"/WINDOW:40,60 /DISCTODISC", PathKind::none},
      {"", PathKind::none},
  };
  // For "/home/u.cif/x" the text from the last dot is ".cif/x", which is not ".cif", so the kind
  // is none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ClassifyPath(c.path, isDrive), c.kind);
  }
}

}  // namespace
}  // namespace discdup
