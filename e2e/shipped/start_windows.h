#pragma once
// What the shipped programs show on a test's desktop before their main window, and the runner's
// problems as failures: said once for every scenario.
#include <gtest/gtest.h>

#include <string>

#include "ui/core/testing/dialog_runner.h"

namespace e2e {

// The test machine has no sound card: every program that plays says so at its start.
inline const ui::testing::ExpectedWindow kNoSoundOutput{"no sound output can be opened", "OK", 0};
// The splash a program shows at its start (discforge, vcdforge, pcdforge), gone by itself.
inline const ui::testing::ExpectedWindow kSplash{"Protected by copyright law", "", 0};
// A first start offers the System Tests; a scenario that is not about them declines.
inline const ui::testing::ExpectedWindow kNoSystemTestsNow{"Since you have just installed", "No", 0};

// The disc wizard a first start of discforge opens, cancelled.
inline const ui::testing::ExpectedWindow kNoDiscWizardNow{"Discforge Disc Wizard", "Cancel", 0};

// Each problem the dialog runner found (a window nobody expected, a button missing, an expected
// window never shown) a failure of the test.
inline void failOnProblems(ui::testing::DialogRunner& runner) {
  for (const std::string& p : runner.takeProblems()) ADD_FAILURE() << p;
}

}  // namespace e2e
