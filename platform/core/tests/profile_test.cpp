/*
 * Checks that Profile, a section and value view of settings, keeps its data in the user's registry
 * hive. The tests write through Profile and read through RegistryKey, or the other way round, so
 * both must agree on key paths, types and spelling. HomeFixture supplies the configuration root
 * that the hive belongs to.
 */
#include <gtest/gtest.h>

#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

using namespace platform;

class ProfileTest : public platform::testing::HomeFixture {};

// The program writes some names in two spellings; both name one value.
TEST_F(ProfileTest, SectionAndValueNamesAreCaseBlind) {
  RegistryKey stored(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\SETTINGS");
  ASSERT_TRUE(stored.setDword("bUseLogfile", 1).isOk());
  ASSERT_TRUE(stored.setString("MaxMbSize", "x").isOk());

  Profile p;
  EXPECT_EQ(p.GetProfileInt("Settings", "bUseLogFile", 0), 1);
  ASSERT_TRUE(p.WriteProfileInt("settings", "BUSELOGFILE", 0).isOk());
  // The default of 7 tells a stored 0 apart from a value that was not found.
  EXPECT_EQ(stored.getDword("bUseLogfile", 7), 0u);
  EXPECT_EQ(stored.values().size(), 2u);  // rewritten in place, not added
  EXPECT_EQ(stored.values()[0].name, "bUseLogfile");
}

TEST_F(ProfileTest, ReadersGiveTheirOwnDefaults) {
  Profile p;
  EXPECT_EQ(p.GetProfileInt("Settings", "Missing", 17), 17);
  EXPECT_EQ(p.GetProfileInt("No Such Section", "x", -3), -3);
  EXPECT_EQ(p.GetProfileString("Settings", "Missing", "dflt"), "dflt");
  EXPECT_EQ(p.GetProfileBinary("Settings", "Missing", {1, 2}), (std::vector<std::uint8_t>{1, 2}));
  // A value of another type than asked for gives the default too.
  ASSERT_TRUE(p.WriteProfileString("Settings", "Text", "12").isOk());
  // The text "12" is not converted to a number, so the caller's default of 5 comes back.
  EXPECT_EQ(p.GetProfileInt("Settings", "Text", 5), 5);
  ASSERT_TRUE(p.WriteProfileInt("Settings", "Num", 12).isOk());
  EXPECT_EQ(p.GetProfileString("Settings", "Num", "d"), "d");
}

TEST_F(ProfileTest, WritesEachKindAndNestedSections) {
  Profile p;
  // The zeros inside and at the end show that binary data keeps its full length and does not stop
  // at a zero byte.
  const std::vector<std::uint8_t> font = {0xF4, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0};
  ASSERT_TRUE(p.WriteProfileBinary("Font\\Artist", "LogFont", font).isOk());
  ASSERT_TRUE(p.WriteProfileInt("Margin", "Left", -1).isOk());
  ASSERT_TRUE(p.WriteProfileString("Music Cache", "Path", "/var/cache/music").isOk());
  EXPECT_EQ(p.GetProfileBinary("font\\artist", "logfont"), font);
  EXPECT_EQ(p.GetProfileInt("MARGIN", "left", 0), -1);
  EXPECT_EQ(p.GetProfileString("music cache", "PATH"), "/var/cache/music");
  // A backslash in a section name makes nested keys: Artist is a key below Font.
  EXPECT_EQ(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Font").subKeyNames(),
            std::vector<std::string>{"Artist"});

  ASSERT_TRUE(p.DeleteProfileValue("Margin", "LEFT").isOk());
  EXPECT_EQ(p.GetProfileInt("Margin", "Left", 9), 9);
  // Deleting Font takes its subkey Artist along, so the value below it is gone too.
  ASSERT_TRUE(p.DeleteProfileSection("Font").isOk());
  EXPECT_TRUE(p.GetProfileBinary("Font\\Artist", "LogFont").empty());
}

TEST_F(ProfileTest, OtherProgramsUseTheirOwnKey) {
  Profile mine;
  // The path given replaces the default program key, so the same section and value names do not
  // collide.
  Profile other("Software\\Halvane Corp\\Halvane Waveedit");
  ASSERT_TRUE(mine.WriteProfileInt("Settings", "x", 1).isOk());
  ASSERT_TRUE(other.WriteProfileInt("Settings", "x", 2).isOk());
  EXPECT_EQ(mine.GetProfileInt("Settings", "x", 0), 1);
  EXPECT_EQ(other.GetProfileInt("Settings", "x", 0), 2);
  EXPECT_TRUE(RegistryKey(Hive::localMachine, "Software").subKeyNames().empty());  // user hive only
}
