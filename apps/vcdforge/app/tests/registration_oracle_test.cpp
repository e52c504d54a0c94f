// "/REGSERVER" and "/UNREGSERVER" of the program, judged by desktop-file-validate and xdg-mime.
#include <gtest/gtest.h>

#include "apps/vcdforge/app/registration.h"
#include "model/layoutreg/tests/layout_registration_oracle.h"

namespace vcdforge::app {
namespace {

class RegistrationOracle : public layoutreg::testing::LayoutRegistrationOracle {};

TEST_F(RegistrationOracle, TheDesktopKnowsTheLayoutTypeUntilUnregistered) {
  judgeRegistration({VCDFORGE_PROGRAM, ".vcl", kLayoutMimeType, kDesktopFile, kExtensionKey, {0x99, 0x65, 0, 0}});
}

}  // namespace
}  // namespace vcdforge::app
