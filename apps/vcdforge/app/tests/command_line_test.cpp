/*
 * Checks the two stages that decide how the program starts. ParseCommandLine turns the raw text
 * into switches and an optional file name; StartupPlan combines that with the two start-up
 * settings and a tick count to decide on the splash and the wizard. Tick values are passed in as
 * plain numbers, so nothing here waits for real time.
 */
#include <gtest/gtest.h>

#include "apps/vcdforge/app/command_line.h"

namespace vcdforge::app {
namespace {

TEST(CommandLine, CasesOfStartUp) {
  struct Case {
    const char* line;
    bool reg, unreg, window, wizard;
    const char* file;  // nullptr: none
  };
  // The rows pin down some uneven rules. Case does not matter, and /WINDOW works with a dash as
  // well, but -UnregServer sets nothing and is not taken for a file either. /WINDOW:10 sets the
  // window switch alone, since the wizard request needs two numbers. A switch behind the file name
  // still counts, yet its text stays part of the name.
  const Case cases[] = {
      {"", false, false, false, false, nullptr},
      {"/REGSERVER", true, false, false, false, nullptr},
      {"demo.vcl /regserver", true, false, false, false, "demo.vcl /regserver"},
      {"/REGSERVER demo.vcl", true, false, false, false, "demo.vcl"},
      {"-UnregServer", false, false, false, false, nullptr},
      {"/UNREGSERVER", false, true, false, false, nullptr},
      {"/WINDOW:10,20", false, false, true, true, nullptr},
      {"/window:-5,+7", false, false, true, true, nullptr},
      {"-WINDOW:10,20", false, false, true, true, nullptr},
      {"/WINDOW:10", false, false, true, false, nullptr},
      {"/WINDOW:x,20", false, false, true, false, nullptr},
      {"  /WINDOW:1,2   /other  layout.vcl", false, false, true, true, "layout.vcl"},
      // Nothing after the start of the name is an option; blanks stay inside the name.
      {"/home/me/My Layout.vcl", false, false, false, false, "/home/me/My Layout.vcl"},
      {"My Layout -WINDOW:1,2.vcl", false, false, true, false, "My Layout -WINDOW:1,2.vcl"},
      {"\"/home/me/a b.vcl\"", false, false, false, false, "/home/me/a b.vcl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLine l = ParseCommandLine(c.line);
    EXPECT_EQ(l.regServer, c.reg);
    EXPECT_EQ(l.unregServer, c.unreg);
    EXPECT_EQ(l.windowSwitch, c.window);
    EXPECT_EQ(l.wizardRequested, c.wizard);
    // Fatal on purpose: the dereference below must not run on an empty optional.
    ASSERT_EQ(l.file.has_value(), c.file != nullptr);
    if (c.file) {
      EXPECT_EQ(*l.file, c.file);
    }
  }
}

TEST(CommandLine, AnUnquotedNameWithBlanksOpensWhole) {
  // The shell has already split the name into three arguments; joining them has to restore the
  // blanks.
  const CommandLine l = ParseCommandLine(JoinArguments({"/tmp/my", "video", "cd.vcl"}));
  ASSERT_TRUE(l.file);
  EXPECT_EQ(*l.file, "/tmp/my video cd.vcl");
}

TEST(StartupPlan, SplashAndWizardOffer) {
  struct Case {
    const char* line;
    bool showSplash, loadOnLaunch;
    bool splash, wizardAtStart;
  };
  // A file name rules out both splash and wizard, as the last row shows with both settings on.
  // Without one, two coordinates ask for the wizard whatever the setting says.
  const Case cases[] = {
      // The disc wizard's start: no splash, the wizard even when the setting says no.
      {"/WINDOW:10,20", true, false, false, true},
      {"/WINDOW:10", true, false, false, false},
      {"/WINDOW:10", true, true, false, true},
      // Started plainly: the splash, and the wizard only once the splash ends.
      {"", true, true, true, false},
      {"", false, true, false, true},
      {"", false, false, false, false},
      {"/WINDOW:1,2 a.vcl", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StartupPlan plan(ParseCommandLine(c.line), c.showSplash, c.loadOnLaunch, 1000);
    EXPECT_EQ(plan.splashShown(), c.splash);
    EXPECT_EQ(plan.wizardAtStart(), c.wizardAtStart);
    if (!c.splash) {
      // Even at the starting tick, a plan without a splash asks for no further idle time.
      EXPECT_FALSE(plan.OnIdle(1000).moreIdle);
    }
  }
}

TEST(StartupPlan, TheFirstIdlePassAfterThreeSecondsEndsTheSplashAndOffersTheWizard) {
  for (bool loadOnLaunch : {true, false}) {
    StartupPlan plan(ParseCommandLine(""), true, loadOnLaunch, 50'000);
    // The last of these is 2,999 ms after the start, one short of the limit; 53,000 below is
    // exactly 3,000 ms.
    for (std::uint32_t now : {50'000u, 51'500u, 52'999u}) {
      const auto step = plan.OnIdle(now);
      EXPECT_TRUE(step.moreIdle);
      EXPECT_FALSE(step.splashEnded);
      EXPECT_FALSE(step.offerWizard);
    }
    const auto end = plan.OnIdle(53'000);
    EXPECT_FALSE(end.moreIdle);
    EXPECT_TRUE(end.splashEnded);
    EXPECT_EQ(end.offerWizard, loadOnLaunch);
    // Only once.
    EXPECT_FALSE(plan.OnIdle(60'000).offerWizard);
    EXPECT_FALSE(plan.splashShown());
  }
  // The tick count wraps while the splash shows.
  StartupPlan plan(ParseCommandLine(""), true, true, 0xFFFFFF00u);
  // Unsigned subtraction carries the elapsed time over the wrap: from 0xFFFFFF00, tick 100 is 356
  // ms later and tick 3000 is 3,256 ms later.
  EXPECT_TRUE(plan.OnIdle(100).moreIdle);
  EXPECT_TRUE(plan.OnIdle(3000).splashEnded);
}

}  // namespace
}  // namespace vcdforge::app
