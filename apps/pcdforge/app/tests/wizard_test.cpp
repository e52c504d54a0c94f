// discforge's disc wizard reads the entry pcdforge's registration wrote, lists it and starts the
// program from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/discforge/shell/disc_wizard.h"
#include "apps/pcdforge/app/registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace photocd::app {
namespace {

class PcdWizard : public platform::testing::XdgHomeFixture {};

TEST_F(PcdWizard, DiscforgesWizardListsTheEntryAndStartsPcdforge) {
  std::string out;
  ASSERT_EQ(platform::testing::runTool({PCDFORGE_PROGRAM, "/REGSERVER"}, &out), 0) << out;
  platform::RegKey key;
  ASSERT_TRUE(platform::RegKey::open(platform::Hive::localMachine, kExtensionKey, key));
  discforge::shell::CDiscWizType type;
  ASSERT_TRUE(type.Load(key, 5));
  EXPECT_EQ(type.kind, discforge::shell::CDiscWizType::kExtension);
  EXPECT_EQ(type.grossType, 0);
  EXPECT_EQ(type.listText.toStdString(), "Create a new Halvane Photo CD.");
  EXPECT_EQ(type.appName.toStdString(), "Halvane Photoforge");
  std::string icon;
  ASSERT_TRUE(key.queryString("ListIcon", icon));
  EXPECT_FALSE(discforge::shell::LoadListIcon(QString::fromStdString(icon)).isNull());

  // Started as the wizard starts it; without discforge's automation server the program stops at
  // once with its message, before any drive.
  pid_t pid = 0;
  ASSERT_EQ(type.Launch(120, 80, &pid), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace photocd::app
