#include <gtest/gtest.h>

#include "apps/vcdforge/app/cdi_settings.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge::app {
namespace {

using panes::CdiFileEntry;

class CdiSettings : public platform::testing::HomeFixture {};

TEST_F(CdiSettings, TheProfilesFilesElseTheDefaults) {
  platform::Profile profile("Software\\Halvane Corp\\Halvane Reelforge");
  panes::SimpleCdiApplication app;
  // A fresh installation without the player: the defaults listed, but not written.
  LoadCdiSettings(profile, "/opt/vcd", app);
  EXPECT_FALSE(app.Include());
  ASSERT_EQ(app.Files().size(), 7u);
  EXPECT_EQ(app.Files().front(), (CdiFileEntry{"/opt/vcd/CDI/cdi_vcd.app", 1}));
  EXPECT_EQ(app.Files().back(), (CdiFileEntry{"/opt/vcd/CDI/cdi_bum.dat", 3}));
  // One that ships its start-up file writes it unless told otherwise.
  const std::filesystem::path program = home() / "program";
  std::filesystem::create_directories(program / "CDI");
  platform::testing::writeFile(program / "CDI" / "cdi_vcd.app", {0x43});
  LoadCdiSettings(profile, program.string(), app);
  EXPECT_TRUE(app.Include());

  ASSERT_TRUE(profile.WriteProfileInt("CD-I Application", "bWriteCDIApplication", 0));
  ASSERT_TRUE(profile.WriteProfileInt("CD-I Application", "bNumberOfFiles", 6));
  const char* values[] = {"/x/a,b.app,1", "nocomma", "/x/trailing,", ",2", "/x/b.rtf,3"};
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(profile.WriteProfileString("CD-I Application", "CDIFile" + std::to_string(i + 1), values[i]));
  LoadCdiSettings(profile, "/opt/vcd", app);
  EXPECT_FALSE(app.Include());
  // The sixth entry is missing; the malformed ones are skipped.
  EXPECT_EQ(app.Files(), (std::vector<CdiFileEntry>{{"/x/a,b.app", 1}, {"/x/b.rtf", 3}}));
}

}  // namespace
}  // namespace vcdforge::app
