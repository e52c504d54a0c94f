// The About option page offscreen: logging choices, the folder dialog, the figures.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/ui/option_pages.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

class SentDialog : public CTabDialog {
 public:
  SentDialog() {
    resize(400, 440);
    Strip().setGeometry(8, 8, 384, 24);
    Placeholder().resize(384, 400);
    FitPlaceholder();
  }
  void OnBroadcast(std::uint32_t command, std::uint32_t w, std::uint32_t l) override {
    sent.push_back({command, w, BroadcastText(l)});
  }
  struct Sent {
    std::uint32_t command, w;
    std::string text;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;
};

class OptionPages : public platform::testing::HomeFixture {};

TEST_F(OptionPages, AboutPageLoggingAndFolder) {
  CErrorLog log;
  log.SetMode(1);
  log.SetFileName("/tmp/Scans/halvaneds.log");
  SentDialog dlg;
  CAboutPage page(log, "/tmp/Scan Temp/", &dlg);
  // The log's mode and the folder are told at construction, before any tab is shown.
  EXPECT_EQ(dlg.sent,
            (std::vector<SentDialog::Sent>{{4120, 1, "/tmp/Scans/halvaneds.log"}, {4119, 0, "/tmp/Scan Temp/"}}));
  page.figures = [] { return MemoryFigures{1000, 100, 42}; };
  dlg.AddPage("About", &page);
  dlg.SelectPage(0);
  page.UpdateData(false);
  EXPECT_TRUE(page.Item<QAbstractButton>(4675)->isChecked());
  EXPECT_EQ(page.Item<QLineEdit>(4635)->text(), "/tmp/Scan Temp/");
  // The folder's caption takes the keyboard to its field by its Alt key.
  const auto captions = dlg.findChildren<QLabel*>();
  const auto temp = std::find_if(captions.begin(), captions.end(),
                                 [](QLabel* l) { return l->text() == QStringLiteral("&Temp Directory:"); });
  ASSERT_NE(temp, captions.end());
  EXPECT_EQ((*temp)->buddy(), page.Item<QLineEdit>(4635));
  EXPECT_EQ(page.Item<QLabel>(4697)->text(), "Free Swap: 1,000");
  EXPECT_EQ(page.Item<QLabel>(4698)->text(), "Free Physical Memory: 100");
  EXPECT_EQ(page.Item<QLabel>(4699)->text(), "Memory Load: 42%");
  EXPECT_EQ(page.ShowFigures({1000, 100, 42}), 0);  // nothing rewritten
  EXPECT_EQ(page.ShowFigures({123456, 100, 42}), 1);
  EXPECT_EQ(page.Item<QLabel>(4697)->text(), "Free Swap: 123,456");
  dlg.show();
  ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "scansrc_about_page");
  // "None" and back to "To File" with the name kept.
  dlg.sent.clear();
  page.Item<QAbstractButton>(4637)->click();
  EXPECT_EQ(page.Choice(), 0);
  EXPECT_FALSE(page.Item(4672)->isEnabled());
  page.Item<QAbstractButton>(4675)->click();
  EXPECT_EQ(page.Choice(), 3);
  EXPECT_EQ(dlg.sent, (std::vector<SentDialog::Sent>{{4120, 3, ""}, {4120, 1, "/tmp/Scans/halvaneds.log"}}));
  // "To File" without a name asks for one; Cancel falls back to no logging instead of asking again.
  ::ui::ScriptedFileDialogs files;
  page.Item<QLineEdit>(4672)->clear();
  page.Item<QAbstractButton>(4637)->click();
  page.UpdateData(true);
  dlg.sent.clear();
  page.Item<QAbstractButton>(4675)->click();
  EXPECT_EQ(files.shown().size(), 1u);
  EXPECT_EQ(page.Choice(), 0);
  EXPECT_TRUE(page.Item<QAbstractButton>(4637)->isChecked());
  EXPECT_EQ(dlg.sent, (std::vector<SentDialog::Sent>{{4120, 3, ""}}));
  // Browsing gives a name, ".log" added when it has no extension.
  files.answer("/tmp/Scans/Today");
  dlg.sent.clear();
  page.Item<QAbstractButton>(4675)->click();
  EXPECT_EQ(page.LogFileName(), "/tmp/Scans/Today.log");
  EXPECT_EQ(dlg.sent, (std::vector<SentDialog::Sent>{{4120, 1, "/tmp/Scans/Today.log"}}));
  // The folder dialog (a picker offering Help): the chosen folder keeps its case and gets its trailing "/".
  files.answer("/home/Ana/ScanTemp");
  dlg.sent.clear();
  page.Item<QAbstractButton>(4696)->click();
  EXPECT_TRUE(files.shown().back().folder && files.shown().back().help);
  EXPECT_EQ(page.TempDirectory(), "/home/Ana/ScanTemp/");
  EXPECT_EQ(page.Item<QLineEdit>(4635)->text(), "/home/Ana/ScanTemp/");
  EXPECT_EQ(dlg.sent, (std::vector<SentDialog::Sent>{{4119, 0, "/home/Ana/ScanTemp/"}}));
  // Cancel leaves it.
  page.Item<QAbstractButton>(4696)->click();
  EXPECT_EQ(page.TempDirectory(), "/home/Ana/ScanTemp/");
  // Leaving the log file's edit keeps what was typed.
  page.Item<QLineEdit>(4672)->setText("/tmp/typed.log");
  QMetaObject::invokeMethod(page.Item<QLineEdit>(4672), "editingFinished");
  EXPECT_EQ(page.LogFileName(), "/tmp/typed.log");
  // An operation disables the folder controls until it ends.
  dlg.BroadcastToPages(4134, 0, 0);
  EXPECT_FALSE(page.Item(4635)->isEnabled());
  dlg.BroadcastToPages(4135, 0, 0);
  EXPECT_TRUE(page.Item(4696)->isEnabled());
  dlg.DestroyPageControls();
}

TEST_F(OptionPages, ClearLogAsksFirst) {
  const std::string file = (home() / "scan.log").string();
  std::ofstream(file) << "old";
  CErrorLog log;
  log.SetMode(1);
  log.SetFileName(file);
  SentDialog dlg;
  CAboutPage page(log, "/tmp/", &dlg);
  page.figures = [] { return std::nullopt; };
  dlg.AddPage("About", &page);
  dlg.SelectPage(0);
  ::ui::ScriptedMessageBoxes boxes;
  boxes.answer(::ui::IDCANCEL);
  page.Item<QAbstractButton>(4708)->click();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Clear Log File");
  EXPECT_EQ(boxes.shown()[0].text, QString::fromStdString(file) + "\nLog file will be deleted!");
  EXPECT_TRUE(std::filesystem::exists(file));
  page.Item<QAbstractButton>(4708)->click();
  EXPECT_FALSE(std::filesystem::exists(file));
  dlg.DestroyPageControls();
}

TEST(OptionFigures, DigitGroupsAndMeminfo) {
  EXPECT_EQ(GroupDigits(0), "0");
  EXPECT_EQ(GroupDigits(123), "123");
  EXPECT_EQ(GroupDigits(1000), "1,000");
  EXPECT_EQ(GroupDigits(1234567), "1,234,567");
  EXPECT_EQ(GroupDigits(17179869184ull), "17,179,869,184");  // past 32 bits
  platform::testing::TempDir dir;
  const auto path = (dir / "meminfo").string();
  std::ofstream(path) << "MemTotal:       8000000 kB\nMemFree:  1 kB\nMemAvailable:   2000000 kB\nSwapFree: 3 kB\n";
  const auto f = ReadMemoryFigures(path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->freePhysical, 2000000ull * 1024);
  EXPECT_EQ(f->freeSwap, 3072u);
  EXPECT_EQ(f->loadPercent, 75u);
  EXPECT_FALSE(ReadMemoryFigures((dir / "none").string()));
}

}  // namespace
}  // namespace scansrc::ui
