// "/REGSERVER" and "/UNREGSERVER" of the program, judged by desktop-file-validate and xdg-mime.
#include <gtest/gtest.h>

#include "apps/pcdforge/app/registration.h"
#include "model/layoutreg/tests/layout_registration_oracle.h"

namespace photocd::app {
namespace {

class PcdRegistrationOracle : public layoutreg::testing::LayoutRegistrationOracle {};

TEST_F(PcdRegistrationOracle, TheDesktopKnowsTheLayoutTypeUntilUnregistered) {
  judgeRegistration({PCDFORGE_PROGRAM, ".pcl", kLayoutMimeType, kDesktopFile, kExtensionKey});
}

}  // namespace
}  // namespace photocd::app
