/*
 * Checks that profile text is looked up without regard to case, edited without disturbing other
 * lines, saved and loaded unchanged, and cut to a byte limit.
 */
#include "platform/core/ini_file.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace platform {
namespace {

TEST(IniFile, ReadsAsThePrivateProfileFunctionsDid) {
  IniFile ini;
  ini.parse("top=1\r\n[Disc]\r\n DiscTitle = Some Title \r\n; Track1=no\r\nTrack1=One\r\n[disc]\nlater=x\n[Other]\n");
  EXPECT_EQ(ini.get("DISC", "disctitle").value_or("-"), "Some Title");
  EXPECT_EQ(ini.get("Disc", "Track1").value_or("-"), "One");
  EXPECT_FALSE(ini.get("Disc", "later"));  // the first section of a name answers
  // A key above the first section header belongs to no section, not even one with an empty name.
  EXPECT_FALSE(ini.get("", "top"));
  EXPECT_FALSE(ini.get("Missing", "x"));
  EXPECT_TRUE(ini.hasSection("other"));
  EXPECT_EQ(ini.getString("Disc", "none", "def"), "def");
  EXPECT_EQ(ini.getString("Disc", "DiscTitle", "", 4), "Some");
}

TEST(IniFile, SetKeepsOtherLinesAndSavesAtomically) {
  testing::TempDir dir;
  IniFile ini;
  ini.parse("; made by hand\n[CAUDIODB]\nCDAUDIOD=discs\n\n[Other]\nx=1\n");
  ini.set("caudiodb", "CDAUDIOT", "CDAUDIOT");
  // The key is found whatever its case, and the file's spelling CDAUDIOD stays; only the value
  // changes.
  ini.set("CAUDIODB", "cdaudiod", "DISCS");
  ini.set("New", "a", "b");
  EXPECT_EQ(ini.text(), "; made by hand\n[CAUDIODB]\nCDAUDIOD=DISCS\nCDAUDIOT=CDAUDIOT\n\n[Other]\nx=1\n[New]\na=b\n");
  ASSERT_TRUE(ini.save(dir / "d.cdb").isOk());
  IniFile back;
  ASSERT_TRUE(back.load(dir / "d.cdb").isOk());
  EXPECT_EQ(back.text(), ini.text());
  EXPECT_FALSE(back.load(dir / "missing.ini").isOk());
}

TEST(IniFile, CutsAtCharacterBoundaries) {
  // The last character takes two bytes, so a limit of 4 drops it whole.
  EXPECT_EQ(cutUtf8("abc\xc3\xa9", 4), "abc");
  EXPECT_EQ(cutUtf8("abc\xc3\xa9", 5), "abc\xc3\xa9");
  // Each character takes three bytes, so 5 has room for one.
  EXPECT_EQ(cutUtf8("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac");
  EXPECT_EQ(cutUtf8("ab", 0), "");
}

}  // namespace
}  // namespace platform
