// The Preferences pages: power-of-two stepping and the bounds of the number fields, the default
// format against an input that refuses some formats, OK and Cancel through the sheet, the bars
// after OK, and the folder tree over a small temporary tree.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/preferences.h"
#include "apps/waveedit/model/wave_devices.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {

class PreferencesTest : public platform::testing::HomeFixture {
 protected:
  void TearDown() override {
    SetAcceptedFormats(nullptr);
    ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  CWAVESettings settings;
};

TEST_F(PreferencesTest, NumberFieldsStepWithinTheirRulesAndBounds) {
  struct Case {
    unsigned edit;
    std::uint32_t stored;  // kilobytes for the block size
    const char* keys;      // '+' Up, '-' Down
    std::vector<int> shown;
  };
  const Case cases[] = {
      {1160, 128, "++++", {256, 512, 1024, 1024}},
      {1160, 128, "---+", {64, 32, 32, 64}},
      {1160, 256, "-+", {128, 256}},
      {1165, 512, "++++++", {1024, 2048, 4096, 8192, 16384, 16384}},
      {1165, 512, "----------+", {256, 128, 64, 32, 16, 8, 4, 2, 1, 1, 2}},
      {1165, 2, "+-", {4, 2}},
      {1161, 3, "--", {2, 2}},
      {1161, 99, "++-", {100, 100, 99}},
      {1166, 2, "--", {1, 1}},
      {1166, 998, "++", {999, 999}},
      // Stored out of range: shown where the spin button puts it, and that is what OK writes.
      {1161, 500, "", {}},
      {1166, 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.edit << " from " << c.stored << " keys " << c.keys);
    CWAVESettings s;
    if (c.edit == 1160) s.m_blockSize = c.stored << 10;
    if (c.edit == 1161) s.m_numberOfBlocks = c.stored;
    if (c.edit == 1165) s.m_maxZoomOnOpen = c.stored;
    if (c.edit == 1166) s.m_previewLength = std::uint16_t(c.stored);
    CMemPage page(s);
    page.OnSetActive();
    QLineEdit* edit = page.Edit(c.edit);
    ASSERT_TRUE(edit);
    for (std::size_t i = 0; c.keys[i]; ++i) {
      QTest::keyClick(edit, c.keys[i] == '+' ? Qt::Key_Up : Qt::Key_Down);
      EXPECT_EQ(edit->text().toInt(), c.shown[i]) << "after key " << i;
    }
    const int expected = c.shown.empty() ? (c.edit == 1161 ? 100 : 1) : c.shown.back();
    EXPECT_EQ(edit->text().toInt(), expected);
    page.OnKillActive();
    page.OnOK();
    const std::uint32_t written[] = {s.GetBlockSize() >> 10, s.GetNumberOfBlocks(), s.GetMaxZoomOnOpen(),
                                     s.GetPreviewLength()};
    const unsigned ids[] = {1160, 1161, 1165, 1166};
    for (int i = 0; i < 4; ++i) {
      if (ids[i] != c.edit) continue;
      EXPECT_EQ(written[i], std::uint32_t(expected));
    }
    EXPECT_EQ(s.GetBlockSize() % 1024, 0u);
  }
}

TEST_F(PreferencesTest, DefaultFormatFollowsWhatTheInputAccepts) {
  // An input that takes no 8-bit stereo, no 44100 Hz at 16-bit stereo, and nothing of 9000 Hz.
  SetAcceptedFormats([](const WaveFormat& f, bool output) {
    if (output) return true;
    if (f.bitsPerSample == 8 && f.channels == 2) return false;
    if (f.samplesPerSec == 44100 && f.bitsPerSample == 16 && f.channels == 2) return false;
    return f.samplesPerSec != 9000;
  });
  settings.m_samplingRate = 22050;
  settings.m_bytesPerSample = 2;
  settings.m_channels = 2;
  CGeneralPage page(settings);
  page.OnSetActive();
  EXPECT_EQ(page.CurrentFormat()->text(), "22050 Hz, 16 Bit, Stereo");
  EXPECT_EQ(page.NewFormat()->text(), "22050 Hz, 16 Bit, Stereo");
  EXPECT_EQ(page.RateCombo()->currentText(), "22050");
  EXPECT_EQ(page.RateEdit()->text(), "22050");

  // Refused choices are undone on screen; accepted ones rewrite the new format only.
  page.Radio(1173)->click();
  EXPECT_TRUE(page.Radio(1174)->isChecked());
  EXPECT_FALSE(page.Radio(1173)->isChecked());
  EXPECT_EQ(page.NewFormat()->text(), "22050 Hz, 16 Bit, Stereo");
  page.RateCombo()->setCurrentIndex(3);
  page.OnRateChosen(3);
  EXPECT_EQ(page.RateCombo()->currentText(), "22050");
  EXPECT_EQ(page.RateEdit()->text(), "22050");
  page.Radio(1175)->click();
  page.Radio(1173)->click();
  EXPECT_TRUE(page.Radio(1173)->isChecked());
  EXPECT_EQ(page.NewFormat()->text(), "22050 Hz, 8 Bit, Mono");
  page.RateCombo()->setCurrentIndex(0);
  page.OnRateChosen(0);
  EXPECT_EQ(page.RateEdit()->text(), "8000");
  EXPECT_EQ(page.NewFormat()->text(), "8000 Hz, 8 Bit, Mono");

  // The rate's spin button: each accepted step moves the rate and returns to 0.
  struct Step {
    int offset;
    const char* rate;
  };
  const Step steps[] = {{1, "8001"},  {2, "8011"},  {3, "8111"}, {-1, "8110"}, {-2, "8100"},
                        {-3, "8000"}, {-4, "7900"}, {5, "7900"}, {-5, "7900"}};
  for (const Step& st : steps) {
    page.OnRateStep(st.offset);
    EXPECT_EQ(page.RateEdit()->text(), st.rate) << st.offset;
    EXPECT_EQ(page.RateSpin()->GetPos(), 0);
  }
  QTest::keyClick(page.RateEdit(), Qt::Key_Up);
  EXPECT_EQ(page.RateEdit()->text(), "7901");
  EXPECT_EQ(page.NewFormat()->text(), "7901 Hz, 8 Bit, Mono");
  EXPECT_EQ(page.CurrentFormat()->text(), "22050 Hz, 16 Bit, Stereo");

  page.OnKillActive();
  page.OnOK();
  EXPECT_EQ(settings.GetSamplingRate(), 7901);
  EXPECT_EQ(settings.GetBytesPerSample(), 1);
  EXPECT_EQ(settings.GetNumberOfChannels(), 1);
}

TEST_F(PreferencesTest, RateEdgesAndARefusedFormatAtOk) {
  struct Case {
    std::uint16_t stored;
    int comboIndex;  // the preselected entry, -1 for none
    int offset;      // one step of the spin button
    const char* after;
  };
  const Case cases[] = {
      {22050, 2, 0, "22050"},  {11025, 1, 1, "11026"},
      {12345, -1, 3, "12445"}, {65535, -1, 1, "65535"},  // the record holds 16 bits
      {1, 1, -1, "1"},                                   // "11025" is the first entry to begin with "1"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CWAVESettings s;
    s.m_samplingRate = c.stored;
    CGeneralPage page(s);
    page.OnSetActive();
    EXPECT_EQ(page.RateCombo()->currentIndex(), c.comboIndex);
    if (c.offset) page.OnRateStep(c.offset);
    EXPECT_EQ(page.RateEdit()->text(), c.after);
  }

  // No input takes the format: OK leaves the three settings alone.
  SetAcceptedFormats([](const WaveFormat&, bool output) { return output; });
  settings.m_samplingRate = 11025;
  settings.m_channels = 1;
  settings.m_bytesPerSample = 1;
  CGeneralPage page(settings);
  page.OnSetActive();
  page.Radio(1176)->click();
  EXPECT_TRUE(page.Radio(1175)->isChecked());
  page.OnKillActive();
  page.OnOK();
  EXPECT_EQ(settings.GetSamplingRate(), 11025);
  EXPECT_EQ(settings.GetNumberOfChannels(), 1);
  EXPECT_EQ(settings.GetBytesPerSample(), 1);
}

// Runs the Preferences command with `act` standing in for the user.
void runSheet(CWAVESettings& settings, CMainFrame* frame, const std::function<void(ui::CPropertySheet&)>& act) {
  ui::CDialog::setModalRunner([&act](ui::CDialog& d) {
    auto& sheet = dynamic_cast<ui::CPropertySheet&>(d);
    act(sheet);
    return ui::IDCANCEL;
  });
  RunPreferences(settings, frame, nullptr);
  ui::CDialog::setModalRunner(nullptr);
}

TEST_F(PreferencesTest, SheetWritesOnlyVisitedPagesOnOkAndTheBarsFollow) {
  settings.m_samplingRate = 11025;
  settings.m_channels = 1;
  settings.m_bytesPerSample = 1;
  CMainFrame frame(settings);
  QToolBar* standard = frame.findChild<QToolBar*>("61226");
  QToolBar* meter = frame.findChild<QToolBar*>("61225");
  ASSERT_TRUE(standard && meter);
  standard->hide();

  // Cancel: nothing changes, though the pages were edited.
  runSheet(settings, &frame, [](ui::CPropertySheet& sheet) {
    QTest::keyClick(sheet.findChild<QLineEdit*>("1160"), Qt::Key_Up);
    sheet.OnCancel();
  });
  EXPECT_EQ(settings.GetBlockSize(), 131072u);
  EXPECT_EQ(settings.m_showMainToolbar, 0u);  // the page showed the bar as it was

  runSheet(settings, &frame, [](ui::CPropertySheet& sheet) {
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    QTest::keyClick(sheet.findChild<QLineEdit*>("1160"), Qt::Key_Up);
    ASSERT_TRUE(sheet.SetActivePage(2));
    auto* main = sheet.findChild<QCheckBox*>("1177");
    EXPECT_FALSE(main->isChecked());
    main->setChecked(true);
    sheet.findChild<QCheckBox*>("1195")->setChecked(false);
    sheet.OnOK();
  });
  EXPECT_EQ(settings.GetBlockSize(), 262144u);
  EXPECT_EQ(settings.GetSamplingRate(), 11025);  // Defaults never shown
  EXPECT_EQ(settings.GetNumberOfChannels(), 1);
  EXPECT_EQ(settings.GetBytesPerSample(), 1);
  EXPECT_EQ(settings.m_showLevelMeter, 0u);
  EXPECT_FALSE(standard->isHidden());
  EXPECT_TRUE(meter->isHidden());
}

TEST_F(PreferencesTest, PicturesOfThePages) {
  const char* names[] = {"waveedit_prefs_resource_usage", "waveedit_prefs_directories", "waveedit_prefs_display",
                         "waveedit_prefs_defaults"};
  settings.m_workingDirectory = "/";
  runSheet(settings, nullptr, [&](ui::CPropertySheet& sheet) {
    sheet.resize(520, 400);
    sheet.show();
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(sheet.SetActivePage(i));
      ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), names[i]);
    }
    sheet.OnCancel();
  });
}

class FolderTreeTest : public PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    for (const char* d : {"a/b/c", "a/x", "a/B"}) std::filesystem::create_directories(tree.path() / d);
    base = std::filesystem::canonical(tree.path()).string() + "/";
  }
  platform::testing::TempDir tree;
  std::string base;
};

TEST_F(FolderTreeTest, SelectsTheWorkingFolderAndWritesTheChoice) {
  struct Case {
    std::string stored;
    std::string selected;  // the selected item's path, "" for none
  };
  const Case cases[] = {
      {base + "a/b/", base + "a/b/"},
      {base + "a/b", base + "a/b/"},
      {base + "a/B/", base + "a/B/"},
      {base + "a/q/", ""},  // no such folder
      {"/", "/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CWAVESettings s;
    s.m_workingDirectory = c.stored;
    CDirectoriesPage page(s);
    page.OnSetActive();
    QTreeWidgetItem* sel = page.Tree()->selectedItems().value(0);
    EXPECT_EQ(sel ? page.GetItemPath(sel) : std::string(), c.selected);
    page.OnOK();
    EXPECT_EQ(s.GetWorkingDirectory(), c.selected.empty() ? c.stored : c.selected);
  }

  settings.m_workingDirectory = base + "a/";
  CDirectoriesPage page(settings);
  page.OnSetActive();
  QTreeWidgetItem* a = page.Tree()->selectedItems().value(0);
  ASSERT_TRUE(a);
  // Sorted children; only a folder with folders inside has an expand button.
  ASSERT_EQ(a->childCount(), 3);
  EXPECT_EQ(a->child(2)->text(0), "x");
  EXPECT_NE(page.FindChildItem(a, "B"), page.FindChildItem(a, "b"));
  EXPECT_EQ(page.FindChildItem(a, "b")->text(0), "b");
  EXPECT_EQ(page.FindChildItem(a, "b")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(page.FindChildItem(a, "x")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  // A collapsed branch is read again from the disk when it opens.
  a->setExpanded(false);
  EXPECT_EQ(a->childCount(), 0);
  std::filesystem::create_directories(tree.path() / "a/new");
  a->setExpanded(true);
  EXPECT_EQ(a->childCount(), 4);
  QTreeWidgetItem* x = page.FindChildItem(a, "x");
  ASSERT_TRUE(x);
  page.Tree()->setCurrentItem(x);
  page.OnOK();
  EXPECT_EQ(settings.GetWorkingDirectory(), base + "a/x/");

  // The root selected keeps the folder.
  page.Tree()->setCurrentItem(page.RootItem());
  page.OnOK();
  EXPECT_EQ(settings.GetWorkingDirectory(), base + "a/x/");

  // Collapse All: the root and its mount points, nothing open, nothing selected.
  page.OnCollapseAll();
  EXPECT_EQ(page.Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* root = page.RootItem();
  EXPECT_EQ(root->text(0), "/");
  EXPECT_TRUE(page.Tree()->selectedItems().isEmpty());
  ASSERT_TRUE(page.FindChildItem(root, "/"));
  for (int i = 0; i < root->childCount(); ++i) {
    const QString drive = root->child(i)->text(0);
    EXPECT_TRUE(drive.endsWith('/')) << drive.toStdString();
    EXPECT_EQ(root->child(i)->childCount(), 0) << drive.toStdString();
    EXPECT_TRUE(drive != "/proc/" && drive != "/sys/" && drive != "/dev/pts/") << drive.toStdString();
  }
  page.OnOK();
  EXPECT_EQ(settings.GetWorkingDirectory(), base + "a/x/");
}

}  // namespace
}  // namespace waveedit
