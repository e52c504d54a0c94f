#include <gtest/gtest.h>

#include <QLabel>

#include "apps/vcdforge/app/about_dlg.h"
#include "ui/core/version_info.h"

namespace vcdforge::app {
namespace {

TEST(AboutBox, TheVersionLineCarriesTheBuildsVersion) {
  InstallVersionTable();
  CAboutDlg dlg;
  EXPECT_EQ(dlg.version()->objectName(), "1092");
  EXPECT_EQ(dlg.version()->text(), QStringLiteral("Version ") + QStringLiteral(VCDFORGE_VERSION));
  EXPECT_EQ(dlg.title()->text(), "Halvane Reelforge");
  // Without a version table the number is left out, not the line.
  ui::setProgramVersionTable(nullptr);
  EXPECT_EQ(VersionLine(), "Version ");
  InstallVersionTable();
}

}  // namespace
}  // namespace vcdforge::app
