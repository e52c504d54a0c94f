// "/REGSERVER" and "/UNREGSERVER" of the program, judged by desktop-file-validate and xdg-mime.
#include <gtest/gtest.h>

#include "common/tests/layout_registration_oracle.h"
#include "vcdforge/app/registration.h"

namespace vcdforge::app {
namespace {

class RegistrationOracle : public common::testing::LayoutRegistrationOracle {};

TEST_F(RegistrationOracle, TheDesktopKnowsTheLayoutTypeUntilUnregistered) {
  judgeRegistration({VCDFORGE_PROGRAM, ".vcl", kLayoutMimeType, kDesktopFile, kExtensionKey});
}

}  // namespace
}  // namespace vcdforge::app
