/*
 * Checks what the editor keeps between runs: its settings in the registry, the list of temporary
 * files, and its place as the default application in mimeapps.list. The settings test plants raw
 * registry values and loads them, then saves and looks at the raw values, so reading and writing
 * are judged separately. The dialog tests combine a registry value with a mimeapps.list in a
 * temporary directory, since the decision to show the dialog depends on both. Unregistering comes
 * last in the tests that use it, because it removes what the earlier steps stored.
 */
#include <gtest/gtest.h>

#include "apps/waveedit/model/temp_file_list.h"
#include "apps/waveedit/model/wave_registration.h"
#include "apps/waveedit/model/wave_settings.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::testing::TempDir;
using platform::testing::writeFile;

class SettingsTest : public platform::testing::HomeFixture {
 protected:
  // Reaches the stored values without CWAVESettings, so a test can plant a wrong type or width and
  // see the exact form that Save writes.
  RegistryKey section(const char* name) {
    return RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\" + name);
  }
};

TEST_F(SettingsTest, DefaultsSizesAndRoundTrip) {
  CWAVESettings s;
  s.Load();
  EXPECT_EQ(s.m_blockSize, 131072u);
  EXPECT_EQ(s.m_numberOfBlocks, 16u);
  EXPECT_EQ(s.m_samplingRate, 22050);
  EXPECT_EQ(s.m_previewLength, 5);
  EXPECT_EQ(s.m_maxZoomOnOpen, 512u);
  EXPECT_EQ(s.m_workingDirectory, SystemTempPath());
  // File names are appended directly to the working directory, so the closing slash has to be part
  // of it.
  EXPECT_EQ(s.m_workingDirectory.back(), '/');

  // A 16-bit field stored as a DWORD reads as missing; as two bytes it is taken.
  ASSERT_TRUE(section("Performance").setDword("PreviewLength", 9));
  // The bytes are little-endian: 0x1F40 is 8000.
  ASSERT_TRUE(section("Defaults").setBinary("SamplingRate", std::vector<std::uint8_t>{0x40, 0x1F}));
  // Three bytes are the wrong width for a 16-bit field, so the default of 2 channels stays and the
  // leading 1 is not used.
  ASSERT_TRUE(section("Defaults").setBinary("NumberOfChannels", std::vector<std::uint8_t>{1, 0, 0}));
  // An empty directory counts as not set and falls back to the system's temporary path.
  ASSERT_TRUE(section("Directories").setString("WorkingDirectory", ""));
  s.Load();
  EXPECT_EQ(s.m_previewLength, 5);
  EXPECT_EQ(s.m_samplingRate, 8000);
  EXPECT_EQ(s.m_channels, 2);
  EXPECT_EQ(s.m_workingDirectory, SystemTempPath());

  s.m_blockSize = 65536;
  s.m_bytesPerSample = 1;
  s.m_workingDirectory = "/w/";
  s.Save();
  EXPECT_EQ(section("Performance").getDword("BlockSize", 0), 65536u);
  EXPECT_EQ(section("Defaults").getBinary("BytesPerSample"), (std::vector<std::uint8_t>{1, 0}));
  // The DWORD 9 planted above is replaced by the value in memory, 5, in the two-byte form.
  EXPECT_EQ(section("Performance").getBinary("PreviewLength"), (std::vector<std::uint8_t>{5, 0}));
  // A fresh object can only get these values from the registry, not from what s still holds.
  CWAVESettings t;
  t.Load();
  EXPECT_EQ(t.m_blockSize, 65536u);
  EXPECT_EQ(t.m_workingDirectory, "/w/");

  // After "/UNREGSERVER" nothing is saved, the product key is gone and the maker's key stays.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Other").setDword("x", 1));
  t.Unregister();
  EXPECT_FALSE(RegistryKey(Hive::currentUser, std::string(kProductKey)).exists());
  EXPECT_TRUE(RegistryKey(Hive::currentUser, "Software\\Halvane Corp\\Other").exists());
  // The object has to remember that it was unregistered, since an ordinary Save would create the
  // product key again.
  t.Save();
  EXPECT_FALSE(RegistryKey(Hive::currentUser, std::string(kProductKey)).exists());
}

TEST_F(SettingsTest, TheTemporaryFileListDeletesOnlyTheEditorsOwnFiles) {
  TempDir work, elsewhere;
  const std::string wd = (work.path() / "").string();
  // The flag says whether the file is the editor's own, which takes both the right directory and
  // the right name. T.WRK counts in the working directory but not elsewhere, and "Untitled Wave
  // 12.wav" counts while "Untitled Wave x.wav", without a number, does not.
  const std::vector<std::pair<std::string, bool>> files = {
      {wd + "T.WRK", true},
      {wd + "T.UND", true},
      {wd + "Untitled Wave 12.wav", true},
      {wd + "song.wav", false},
      {wd + "Untitled Wave x.wav", false},
      {(elsewhere.path() / "T.WRK").string(), false},
      {(elsewhere.path() / "precious.doc").string(), false},
  };
  for (const auto& [path, own] : files) {
    writeFile(path, {1});
    RegisterTempFile(path);
    EXPECT_EQ(IsEditorTempFile(path, wd), own) << path;
  }
  // A file in a subdirectory is not in the working directory, so comparing the start of the path
  // is not enough.
  EXPECT_FALSE(IsEditorTempFile(wd + "sub/T.WRK", wd));
  // Unlisting a file that is not the editor's keeps the file.
  UnregisterTempFile((elsewhere.path() / "precious.doc").string(), wd);
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "precious.doc"));
  CleanTempFiles(wd);
  for (const auto& [path, own] : files) EXPECT_EQ(std::filesystem::exists(path), !own) << path;
  // The list ends up empty even though some listed files were kept, so they are not considered
  // again at the next cleaning.
  EXPECT_TRUE(RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\Temp Files").values().empty());
}

TEST_F(SettingsTest, DefaultDialogIsDueAsTheTableSays) {
  TempDir config;
  const std::string ch = config.path().string();
  // The dialog is due when the editor is not the default and the value is not blank. A missing
  // value counts like "SHOW", while "" and a value of blanks and tabs both switch the dialog off.
  struct Row {
    const char* value;       // nullptr: no value
    const char* defaultApp;  // nullptr: none
    bool due;
  } rows[] = {
      {nullptr, nullptr, true},       {"SHOW", nullptr, true},         {"", nullptr, false},
      {"   \t", nullptr, false},      {"SHOW", "other.desktop", true}, {"SHOW", kDesktopFile, false},
      {nullptr, kDesktopFile, false},
  };
  for (const Row& r : rows) {
    // The value and mimeapps.list are both cleared for each row. Otherwise the last row, which
    // wants no value, would find the "SHOW" of the row before it.
    RegistryKey settings(Hive::currentUser, std::string(kProductKey) + "\\Settings");
    (void)settings.deleteValue("Default Dialog");
    if (r.value) {
      ASSERT_TRUE(settings.setString("Default Dialog", r.value));
    }
    std::filesystem::remove(config.path() / "mimeapps.list");
    if (r.defaultApp) {
      ASSERT_TRUE(common::setMimeDefault(ch, WaveMimeTypes(), r.defaultApp));
    }
    EXPECT_EQ(IsDefaultDialogDue(ch), r.due)
        << (r.value ? r.value : "(none)") << " / " << (r.defaultApp ? r.defaultApp : "(none)");
  }
  // OK: the check box writes "", Yes makes the editor the default.
  std::filesystem::remove(config.path() / "mimeapps.list");
  // With neither Yes nor the check box, "SHOW" is stored and the editor does not become the
  // default.
  ApplyDefaultDialog(false, false, ch);
  EXPECT_EQ(RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\Settings").getString("Default Dialog"),
            "SHOW");
  EXPECT_FALSE(IsDefaultWavEditor(ch));
  ApplyDefaultDialog(true, true, ch);
  // The fallback "x" tells a stored empty string from a missing value, which would otherwise look
  // the same.
  EXPECT_EQ(RegistryKey(Hive::currentUser, std::string(kProductKey) + "\\Settings").getString("Default Dialog", "x"),
            "");
  EXPECT_TRUE(IsDefaultWavEditor(ch));
}

// The starting file has audio/x-wav under Added Associations only, audio/wav with another player
// as default, and an unrelated text/plain line. Edits must therefore go by section as well as by
// type.
TEST_F(SettingsTest, MimeappsEditsKeepOtherLines) {
  TempDir config;
  const std::string ch = config.path().string();
  writeFile(config.path() / "mimeapps.list",
            std::vector<std::uint8_t>(
                std::string_view("[Added Associations]\naudio/x-wav=foo.desktop;\n\n[Default Applications]\n"
                                 "text/plain=editor.desktop;\naudio/wav=player.desktop;\n")
                    .begin(),
                std::string_view("[Added Associations]\naudio/x-wav=foo.desktop;\n\n[Default Applications]\n"
                                 "text/plain=editor.desktop;\naudio/wav=player.desktop;\n")
                    .end()));
  ASSERT_TRUE(MakeDefaultWavEditor(ch));
  EXPECT_EQ(common::mimeDefault(ch, "audio/x-wav"), kDesktopFile);
  EXPECT_EQ(common::mimeDefault(ch, "audio/wav"), kDesktopFile);
  EXPECT_EQ(common::mimeDefault(ch, "text/plain"), "editor.desktop");
  // Gives one of the two types back to the player, so that unregistering meets one default that is
  // the editor's and one that is not.
  ASSERT_TRUE(common::setMimeDefault(ch, {"audio/wav"}, "player.desktop"));
  TempDir data;
  // No entry was ever written to this data directory, and unregistering must succeed all the same.
  ASSERT_TRUE(UnregisterDesktop(data.path().string(), ch));
  EXPECT_EQ(common::mimeDefault(ch, "audio/x-wav"), "");
  EXPECT_EQ(common::mimeDefault(ch, "audio/wav"), "player.desktop");
  // The default for audio/x-wav is gone, but the line with the same key in the other section must
  // survive.
  EXPECT_NE(common::readTextFile((config.path() / "mimeapps.list").string()).find("audio/x-wav=foo.desktop;"),
            std::string::npos);
}

}  // namespace
}  // namespace waveedit
