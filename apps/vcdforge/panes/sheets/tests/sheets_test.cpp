// The Video CD and menu page property sheets offscreen: the volume identifier's limit, the
// restriction without selection, the CD-i entries written back (also with "Include" off and the
// page never visited), the wait time codes and loop counts, and a PNG of every page.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

#include "apps/vcdforge/panes/sheets/menu_page_properties.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"

namespace vcdforge::panes {
namespace {

// Plays the user for modal sheets: a test installs a function with answer(), then calls the code
// that opens the sheet, and the function works the controls and returns the dialog's result.
class SheetsTest : public platform::testing::HomeFixture {
 protected:
  void TearDown() override {
    // The runner is static and would outlast the test, while the functions given to it refer to
    // the test's local variables.
    ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  // Runs the sheets that open while `inside` answers for them.
  void answer(std::function<int(ui::CPropertySheet&)> inside) {
    // The cast is unchecked, so only property sheets may open while this runner is set.
    ui::CDialog::setModalRunner([inside](ui::CDialog& d) { return inside(static_cast<ui::CPropertySheet&>(d)); });
  }
  void shoot(ui::CPropertySheet& sheet, const char* name) {
    ui::testing::saveScreenshot(ui::testing::grabImage(&sheet), name);
  }
  platform::Profile profile{"Software\\Halvane Corp\\Test Panes"};
};

// Tries both sides of the limit in one open sheet: 12 characters must fail and 11 must pass.
TEST_F(SheetsTest, VolumeIdentifierOfTwelveCharactersIsRefused) {
  testing::Layout l;
  l.doc.m_strVolumeLabel = "OLD";
  SimpleCdiApplication cdi;
  bool refused = false, accepted = false;
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(0);
    auto* vol = static_cast<CPropVol*>(sheet.GetPage(0));
    EXPECT_EQ(vol->Edit(1078)->text(), "OLD");
    vol->Edit(1078)->setText("ABCDEFGHIJKL");
    // UpdateData(true) reads the controls into the members and answers false when a value is
    // refused, while the sheet stays open for the next try.
    refused = !vol->UpdateData(true);
    vol->Edit(1078)->setText("ABCDEFGHIJK");
    accepted = vol->UpdateData(true);
    shoot(sheet, "vcdforge_properties_volume");
    sheet.SetActivePage(1);
    shoot(sheet, "vcdforge_properties_album");
    sheet.SetActivePage(2);
    shoot(sheet, "vcdforge_properties_cdi");
    // OnOK has the sheet take over the values; the returned IDOK is what the caller of DoModal
    // sees. A test that wants its entries stored does both.
    sheet.OnOK();
    return ui::IDOK;
  });
  EXPECT_TRUE(EditVideoCdProperties(l.doc, cdi, profile));
  EXPECT_TRUE(refused);
  // One box in all: the refused text brought a message and the accepted one did not.
  EXPECT_EQ(l.boxes.shown().size(), 1u);  // the class library's message
  EXPECT_TRUE(accepted);
  EXPECT_EQ(l.doc.m_strVolumeLabel, "ABCDEFGHIJK");
}

TEST_F(SheetsTest, AlbumValuesAndARestrictionWithoutSelection) {
  testing::Layout l;
  // Starts at 2, so that the 0 expected at the end can only come from storing the empty selection.
  l.doc.m_nRestriction = 2;
  SimpleCdiApplication cdi;
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(1);
    auto* album = static_cast<CPropAlbum*>(sheet.GetPage(1));
    EXPECT_EQ(album->Restriction()->currentIndex(), 2);
    album->Restriction()->setCurrentIndex(-1);
    album->Edit(1077)->setText("ALBUM");
    album->Edit(1085)->setText("2");
    album->Edit(1086)->setText("3");  // ordinal 3 of 2 volumes: taken as entered
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(EditVideoCdProperties(l.doc, cdi, profile));
  EXPECT_EQ(l.doc.m_nRestriction, 0);
  EXPECT_EQ(l.doc.m_strAlbumId, "ALBUM");
  EXPECT_EQ(l.doc.m_nVolumeCount, 2);
  EXPECT_EQ(l.doc.m_nVolumeNumber, 3);

  // Out of range: refused.
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(1);
    auto* album = static_cast<CPropAlbum*>(sheet.GetPage(1));
    album->Edit(1085)->setText("256");
    EXPECT_FALSE(album->UpdateData(true));
    return ui::IDCANCEL;
  });
  EXPECT_FALSE(EditVideoCdProperties(l.doc, cdi, profile));
  // Still the 2 from the first run: neither the refused 256 nor the cancelled sheet reached the
  // document.
  EXPECT_EQ(l.doc.m_nVolumeCount, 2);
}

TEST_F(SheetsTest, CdiEntriesAreWrittenBackAlsoWithIncludeOff) {
  testing::Layout l;
  SimpleCdiApplication cdi;
  std::vector<CdiFileEntry> files{{"CDI\\CDI_VCD.APP", 1}, {"CDI\\CDI_TEXT.FNT", 2}, {"CDI\\CDI_IMAG.RTF", 3}};
  cdi.Set(true, files);
  struct Case {
    bool visit;
    bool include;
  } cases[] = {{true, false}, {false, true}};
  // The first case opens the page and clicks "Include" off; the second presses OK without ever
  // showing the page. The file entries must reach the profile both times.
  for (const Case& c : cases) {
    answer([&](ui::CPropertySheet& sheet) {
      if (c.visit) {
        sheet.SetActivePage(2);
        auto* page = static_cast<CPropAppCDI*>(sheet.GetPage(2));
        EXPECT_TRUE(page->IncludeBox()->isChecked());
        page->IncludeBox()->click();
      }
      sheet.OnOK();
      return ui::IDOK;
    });
    ASSERT_TRUE(EditVideoCdProperties(l.doc, cdi, profile));
    EXPECT_EQ(cdi.Include(), c.include);
    EXPECT_EQ(cdi.Files(), files);
    // The default of -1 tells a key that was never written from a stored 0.
    EXPECT_EQ(profile.GetProfileInt("CD-I Application", "bWriteCDIApplication", -1), c.include ? 1 : 0);
    EXPECT_EQ(profile.GetProfileInt("CD-I Application", "bNumberOfFiles", -1), 3);
    EXPECT_EQ(profile.GetProfileString("CD-I Application", "CDIFile1"), "CDI\\CDI_VCD.APP,1");
    EXPECT_EQ(profile.GetProfileString("CD-I Application", "CDIFile3"), "CDI\\CDI_IMAG.RTF,3");
    // The first case left "Include" off, so the starting state is set again for the next one.
    cdi.Set(true, files);
  }
}

TEST_F(SheetsTest, WaitTimeCodes) {
  struct Case {
    int seconds, code, reopened;
  } cases[] = {{0, 0, 0}, {60, 60, 60}, {65, 60, 60}, {70, 61, 70}, {90, 63, 90}, {95, 63, 90}, {2000, 254, 2000}};
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsToWaitCode(c.seconds), c.code) << c.seconds;
    EXPECT_EQ(WaitCodeToSeconds(c.code), c.reopened) << c.seconds;
  }
}

TEST_F(SheetsTest, MenuPageGeneralAndBackground) {
  testing::Layout l;
  // Added against the alphabet, so that row and play item index differ: "Zebra" is index 0 in row
  // 1, "Apple" index 1 in row 0.
  l.AddItem("Zebra");
  l.AddItem("Apple");
  CPSDSelList page;
  page.waitTime = 61;
  page.loopCount = 0;
  page.playItem = 1;
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(0);
    auto* gen = static_cast<CMenuPropGen*>(sheet.GetPage(0));
    EXPECT_EQ(gen->WaitEdit()->text(), "70");
    EXPECT_TRUE(gen->LoopInfinitely()->isChecked());
    // The stored count 0 shows as 1 in a greyed spin box, next to the checked endless button.
    EXPECT_EQ(gen->LoopSpin()->value(), 1);
    EXPECT_FALSE(gen->LoopSpin()->isEnabled());
    // One above the limit of 2000 seconds.
    gen->WaitEdit()->setText("2001");
    EXPECT_FALSE(gen->UpdateData(true));
    gen->WaitEdit()->setText("65");
    shoot(sheet, "vcdforge_menu_page_general");
    sheet.SetActivePage(1);
    auto* bkg = static_cast<CMenuPropBkg*>(sheet.GetPage(1));
    EXPECT_EQ(ui::WindowFaults(*bkg), QStringList());  // "&Play item:" reaches the list
    EXPECT_EQ(bkg->List()->itemText(0), "Apple");      // sorted
    EXPECT_EQ(bkg->List()->currentText(), "Zebra");
    EXPECT_FALSE(bkg->Preview().isNull());
    // Row 0 is "Apple" with index 1, which is stored as play item 2.
    bkg->List()->setCurrentIndex(0);
    shoot(sheet, "vcdforge_menu_page_background");
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(EditMenuPageProperties(l.doc, &page));
  // The 65 entered falls in the gap between codes 60 and 61 and is rounded down.
  EXPECT_EQ(page.waitTime, 60);
  // Still endless: the 1 in the greyed spin box must not be stored.
  EXPECT_EQ(page.loopCount, 0);
  EXPECT_EQ(page.playItem, 2);

  // A loop count of 128 is refused; "Wait infinitely" stores 255 and greys the seconds.
  page.waitTime = 63;
  page.loopCount = 5;
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(0);
    auto* gen = static_cast<CMenuPropGen*>(sheet.GetPage(0));
    EXPECT_EQ(gen->WaitEdit()->text(), "90");
    EXPECT_TRUE(gen->LoopSpin()->isEnabled());
    // Typed into the inner edit, because setValue(128) would be cut to 127 and the check would
    // have nothing to refuse.
    gen->LoopSpin()->findChild<QLineEdit*>()->setText("128");
    EXPECT_FALSE(gen->UpdateData(true));
    gen->LoopSpin()->setValue(7);
    // click() emits clicked and so runs rules(), which greys the seconds; setChecked would not.
    gen->WaitInfinitely()->click();
    EXPECT_FALSE(gen->WaitEdit()->isEnabled());
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(EditMenuPageProperties(l.doc, &page));
  EXPECT_EQ(page.waitTime, kWaitInfinite);
  EXPECT_EQ(page.loopCount, 7);

  // No play items: an empty list, the background number kept.
  testing::Layout empty;
  answer([&](ui::CPropertySheet& sheet) {
    sheet.SetActivePage(1);
    EXPECT_EQ(static_cast<CMenuPropBkg*>(sheet.GetPage(1))->List()->count(), 0);
    sheet.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(EditMenuPageProperties(empty.doc, &page));
  // The empty list selects nothing, so m_nBackground stays at 2 - 1 = 1 and storing sees no
  // change.
  EXPECT_EQ(page.playItem, 2);
  // Without a menu page the function returns before it makes a sheet, so the runner set above is
  // not called.
  EXPECT_FALSE(EditMenuPageProperties(empty.doc, nullptr));
}

}  // namespace
}  // namespace vcdforge::panes
