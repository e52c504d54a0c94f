/*
 * Exercises the registry key wrapper and the helper functions around it against keys that each
 * test creates itself. Setup and final checks mostly go through the platform's own key classes, so
 * a mistake in the wrapper cannot hide itself by being made both ways. Most calls return 1 for
 * success and 0 for failure, but enumeration returns a position. Enumeration needs a QueryInfo
 * call first.
 */
#include "model/preferences/registry_key.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

using platform::RegistryKey;

struct RegistryKeyTest : platform::testing::HomeFixture {};

TEST_F(RegistryKeyTest, OpenWalksEachLevel) {
  // Writing the value also creates the keys on the way to it.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\A\\B").setDword("v", 1).isOk());
  CRegistryKey key;
  // "Software\A" exists and only the last level is missing; the object must still end up closed
  // with an empty path, not left at the level it reached.
  EXPECT_EQ(key.Open(Hive::currentUser, "Software\\A\\Missing"), 0);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.GetPath(), "");
  EXPECT_EQ(key.Open(Hive::currentUser, ""), 0);
  ASSERT_EQ(key.Open(Hive::currentUser, "Software\\A\\B"), 1);
  EXPECT_TRUE(key.IsOpen());
  // A failed open closes a key that was open.
  EXPECT_EQ(key.Open(Hive::currentUser, "Software\\A\\B\\C"), 0);
  EXPECT_FALSE(key.IsOpen());
}

TEST_F(RegistryKeyTest, EnumeratesSubKeysAndValues) {
  RegistryKey tests(Hive::currentUser, "Software\\T");
  // Only the backslash separates levels, so "/media/usb" is the name of one key and counts as one
  // sub-key.
  ASSERT_TRUE(tests.subKey("/data").setDword("Enable Caching", 1).isOk());
  ASSERT_TRUE(tests.subKey("/media/usb").setDword("Rate", 900).isOk());
  ASSERT_TRUE(tests.setString("Name", "x").isOk());
  CRegistryKey key;
  ASSERT_EQ(key.Open(Hive::currentUser, "Software\\T"), 1);
  std::string name;
  EXPECT_EQ(key.EnumSubKey(name, nullptr), -1);  // not prepared
  std::uint32_t subKeys = 0, values = 0;
  ASSERT_EQ(key.QueryInfo(&subKeys, &values), 1);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(values, 1u);
  std::vector<std::string> names;
  // EnumSubKey returns the 1-based position of the name it delivered, and 0 once the names run
  // out.
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(key.EnumSubKey(name, nullptr), i);
    names.push_back(name);
  }
  EXPECT_EQ(key.EnumSubKey(name, nullptr), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"/data", "/media/usb"}));

  CRegistryKey sub;
  ASSERT_EQ(sub.OpenSubKey(key, "/data"), 1);
  std::vector<std::uint8_t> data;
  std::uint32_t size = 0, type = 0;
  ASSERT_EQ(sub.QueryValue("Enable Caching", data, &size, &type), 1);
  EXPECT_EQ(type, platform::REG_DWORD);
  EXPECT_EQ(size, 4u);
  // The buffer holds one zero byte more than the reported size: the number 1 as 1, 0, 0, 0 in
  // little-endian order, then the extra zero.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(sub.QueryValue("Rate", data, &size, &type), 0);
  const std::uint32_t two = 2;
  ASSERT_EQ(sub.SetValue("Enable Caching", &two, 4, platform::REG_DWORD), 1);
  EXPECT_EQ(tests.subKey("/data").getDword("Enable Caching", 0), 2u);
}

TEST_F(RegistryKeyTest, IsKeyEmpty) {
  ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Full").setDword("one", 1).isOk());
  platform::RegKey made;
  ASSERT_TRUE(platform::RegKey::create(Hive::currentUser, "Software\\Empty", made).isOk());
  EXPECT_EQ(IsKeyEmpty(Hive::currentUser, "Software\\Full"), 0);
  // Any non-zero result means empty. A missing key gives 0, just like a full one, so 0 does not
  // prove that the key exists.
  EXPECT_NE(IsKeyEmpty(Hive::currentUser, "Software\\Empty"), 0);
  EXPECT_EQ(IsKeyEmpty(Hive::currentUser, "Software\\Missing"), 0);
}

// The steps build on each other: the program's key cannot be opened until "Software" exists, and
// the write then creates the levels below it.
TEST_F(RegistryKeyTest, ProgramKeyFunctions) {
  platform::RegKey software;
  EXPECT_FALSE(OpenProgramKey(Hive::localMachine).isOpen());  // no "Software" yet
  ASSERT_TRUE(platform::RegKey::create(Hive::localMachine, "Software", software).isOk());
  ASSERT_EQ(WriteMachineDword("devices", "count", 3), 1);
  RegistryKey devices(Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\devices");
  EXPECT_EQ(devices.getDword("count", 0), 3u);
  EXPECT_EQ(ReadRegDword(OpenMachineSubKey("devices"), "count", 9), 3u);
  EXPECT_EQ(ReadRegDword(OpenMachineSubKey("devices"), "missing", 9), 9u);
  const std::string name = "Label", text = "Disc";
  // The null arguments choose the action: name and text store a value, a name without text deletes
  // that value, and no name at all deletes the whole key.
  ASSERT_EQ(SetProgramValue("Extra", &name, &text), 1);
  EXPECT_EQ(ReadRegString(OpenMachineSubKey("Extra"), "Label", ""), "Disc");
  ASSERT_EQ(SetProgramValue("Extra", &name, nullptr), 1);
  EXPECT_EQ(ReadRegString(OpenMachineSubKey("Extra"), "Label", "none"), "none");
  ASSERT_EQ(SetProgramValue("Extra", nullptr, nullptr), 1);
  EXPECT_FALSE(RegistryKey(Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\Extra").exists());
  // The "devices" key is still there at this point, so the call has to remove sub-keys along with
  // their parent.
  ASSERT_EQ(DeleteKeyTree(Hive::localMachine, "Software\\Halvane Corp"), 1);
  EXPECT_FALSE(devices.exists());
}

}  // namespace
}  // namespace discforge::preferences
