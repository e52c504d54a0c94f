// The registry values discdup writes, dumped against their table, and what unregistering removes.
#include "apps/discdup/core/registration.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/discdup/core/source_disc.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace discdup {
namespace {

using platform::Hive;
using platform::RegistryKey;

using Dump = std::map<std::string, std::string>;

// "name=text" for strings, "name=dword:N" for DWORDs.
Dump dump(const char* path) {
  Dump out;
  for (const platform::RegValue& v : RegistryKey(Hive::localMachine, path).values()) {
    RegistryKey k(Hive::localMachine, path);
    if (v.type == platform::REG_DWORD)
      out[v.name] = "dword:" + std::to_string(k.getDword(v.name, 0));
    else
      out[v.name] = k.getString(v.name);
  }
  return out;
}

// discforge's first start has made its machine key.
class Registration : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(RegistryKey(Hive::localMachine, kProductKey).setString("Seeded", "yes"));
  }
};

// A registration before discforge ever ran here (README's order: /REGSERVER of each, then the
// programs) opens or makes the keys, product key included, so discforge's wizard lists discdup.
TEST_F(Registration, WrittenAlsoBeforeDiscforgesMachineKeyExists) {
  ASSERT_TRUE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp").deleteTree());
  RegisterWizardExtension("/usr/bin/discdup", "/home/u/.local/share/icons/d.png");
  EXPECT_EQ(RegistryKey(Hive::localMachine, kExtensionKey).getString("CmdLine"),
            "/usr/bin/discdup /WINDOW:%1,%2 /DISCTODISC");
  EXPECT_EQ(RegistryKey(Hive::localMachine, kDuplicationKey).getString("DiscCmdLine"), "/usr/bin/discdup %s");
}

TEST_F(Registration, EveryValueOfTheTableWithThePathQuotedWhenItHoldsBlanks) {
  RegisterWizardExtension("/opt/halvane tools/bin/discdup", "/opt/halvane tools/share/d.png");
  const std::string p = "\"/opt/halvane tools/bin/discdup\"";
  EXPECT_EQ(dump(kDuplicationKey), (Dump{{"DiscCmdLine", p + " %s"}, {"ImageCmdLine", p + " %s"}}));
  EXPECT_EQ(dump(kExtensionKey),
            (Dump{{"AppName", "Halvane Twinforge"},
                  {"ListText", "Create a copy of an existing CD."},
                  {"LaunchText",
                   "Your disc will be duplicated using the Halvane Twinforge.  This wizard will guide you "
                   "step-by-step through the duplication process."},
                  {"GrossType", "dword:1"},
                  {"CmdLine", p + " /WINDOW:%1,%2 /DISCTODISC"},
                  // A picture file as the wizard reads it: the name up to the comma, unquoted.
                  {"ListIcon", "/opt/halvane tools/share/d.png,0"}}));
  // Without blanks the path stands bare; a new start follows the program's location.
  RegisterWizardExtension("/usr/bin/discdup", "/home/u/.local/share/icons/d.png");
  EXPECT_EQ(RegistryKey(Hive::localMachine, kDuplicationKey).getString("DiscCmdLine"), "/usr/bin/discdup %s");
}

TEST_F(Registration, UnregisteringRemovesDiscdupsKeysWithTheirSubkeysOnly) {
  RegisterWizardExtension("/usr/bin/discdup", "/home/u/.local/share/icons/d.png");
  StoreCachedSpeed("sim:Reader", kTypeAudio, 300);
  StoreCachedSpeed("/dev/sr0", kTypeMode1, 150);
  // Drive names as key names: a device path and a simulated drive's name both read back.
  EXPECT_EQ(ReadCachedSpeed("/dev/sr0", kTypeMode1), 150u);
  EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeAudio), 300u);
  ASSERT_TRUE(RegistryKey(Hive::localMachine, kDuplicationKey).setDword("EnforceSafeCopies", 0));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, std::string(kProductKey) + "\\Disc Wizard Extensions\\Other")
                  .setString("CmdLine", "other"));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, std::string(kProductKey) + "\\Settings").setString("X", "y"));
  platform::testing::TempDir data, config;
  ASSERT_TRUE(Unregister(data.path().string(), config.path().string()));
  EXPECT_FALSE(RegistryKey(Hive::localMachine, kDuplicationKey).exists());
  EXPECT_FALSE(RegistryKey(Hive::localMachine, kExtensionKey).exists());
  EXPECT_EQ(RegistryKey(Hive::localMachine, std::string(kProductKey) + "\\Disc Wizard Extensions\\Other")
                .getString("CmdLine"),
            "other");
  EXPECT_TRUE(RegistryKey(Hive::localMachine, std::string(kProductKey) + "\\Settings").exists());
  // Nothing left to remove is no error.
  EXPECT_TRUE(Unregister(data.path().string(), config.path().string()));
}

}  // namespace
}  // namespace discdup
