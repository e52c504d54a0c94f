// "/REGSERVER" and "/UNREGSERVER" of the program, judged by desktop-file-validate and xdg-mime.
#include <gtest/gtest.h>

#include "apps/pcdforge/app/registration.h"
#include "model/layoutreg/tests/layout_registration_oracle.h"

namespace photocd::app {
namespace {

class PcdRegistrationOracle : public layoutreg::testing::LayoutRegistrationOracle {};

TEST_F(PcdRegistrationOracle, TheDesktopKnowsTheLayoutTypeUntilUnregistered) {
  // "CDCATALOG" and its zero, then the counts of an empty layout; the system names ".pcl" files HP's
  // printer language, so only these bytes make it ours.
  judgeRegistration(
      {PCDFORGE_PROGRAM, ".pcl", kLayoutMimeType, kDesktopFile, kExtensionKey, {'C', 'D', 'C', 'A', 'T', 'A', 'L', 'O',
                                                                                'G', 0,   0,   0,   0,   0,   0,   0,
                                                                                0,   0,   0,   0,   0,   0}});
}

}  // namespace
}  // namespace photocd::app
