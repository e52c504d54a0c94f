// The CD Plus sheet offscreen: what it shows for a disc with and without CD Plus information,
// what OK stores (cleared and untouched fields, dates, the UPC's product code), refused dates,
// and Cancel; a PNG of each page goes to build/screenshots.
#include "apps/discforge/recording_ui/cdplus_sheet.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "model/engine/disc_descriptor.h"
#include "platform/core/testing/archive_io.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {
using engine::CSubInfo;
using engine::DiscDescriptor;

// Pins the short date order, so the typed dates, the group caption and the dates read back do not
// depend on the settings of the machine running the tests.
common::IntlSettings usSettings() {
  common::IntlSettings s;
  s.sShortDate = "M/d/yyyy";
  return s;
}

// Handed to a test's body while the sheet is up. It holds only a reference, so it must not outlive
// the runSheet call that made it.
struct Running {
  CCDPlusSheet& sheet;
  QLineEdit* edit(unsigned id) {
    // Controls are found by object name, which is the control id in decimal: edit(1170) looks for
    // "1170".
    auto* e = sheet.findChild<QLineEdit*>(QString::number(id));
    EXPECT_NE(e, nullptr) << id;
    return e;
  }
  void type(unsigned id, const QString& text) {
    QLineEdit* e = edit(id);
    // With everything selected, insert or del replaces the old text as a user's typing would;
    // setText would also reset the field's modified flag and undo history.
    e->selectAll();
    if (text.isEmpty())
      e->del();
    else
      e->insert(text);
  }
  // Gives the id of the focused control as text, or an empty string when nothing in the sheet has
  // focus.
  QString focused() const { return sheet.focusWidget() ? sheet.focusWidget()->objectName() : QString(); }
};

// Opens the sheet for the disc (with the Disc Properties page's title and artist), lets `body`
// drive it, and answers how it ended.
int runSheet(DiscDescriptor& disc, const std::function<void(Running&)>& body, const QString& title = {},
             const QString& artist = {}) {
  CCDPlusSheet sheet(230, &disc);
  sheet.setIntlSettings(usSettings());
  // Set before DoModal, so the page already has them when the body first looks at its fields.
  sheet.generalPage().albumTitle.text = title;
  sheet.generalPage().artist.text = artist;
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    // The runner stands in for the modal loop: it shows the dialog, runs the body to its end and
    // returns the dialog's result. The body therefore has to finish with OnOK or OnCancel itself.
    d.show();
    Running r{sheet};
    body(r);
    return d.result();
  });
  const int result = sheet.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
  return result;
}

// Collects the texts of one pack type in packet order; an empty vector means the disc has no
// packet of that type.
std::vector<std::string> texts(const CSubInfo& info, std::uint8_t type) {
  std::vector<std::string> out;
  for (const auto& p : info.packets)
    if (p->packType == type) out.push_back(p->text);
  return out;
}

// The result stays null when the lookup finds no "US" entry, which is how a test sees that nothing
// was stored. The caller does not own the pointer.
CSubInfo* us(DiscDescriptor& disc) {
  CSubInfo* info = nullptr;
  disc.LookupSubInfo("US", info);
  return info;
}

TEST(CDPlusSheet, ADiscWithoutCdPlusShowsTheDiscPropertiesTitleAndArtist) {
  DiscDescriptor disc;
  const int result = runSheet(
      disc,
      [](Running& r) {
        EXPECT_EQ(r.sheet.windowTitle(), "CD Plus Disc Information");
        EXPECT_TRUE(r.sheet.applyButton()->isHidden());
        EXPECT_EQ(r.edit(1169)->text(), "Tour Live");
        EXPECT_EQ(r.edit(1170)->text(), "The Band");
        EXPECT_EQ(r.edit(1169)->maxLength(), 255);
        ::ui::testing::saveScreenshot(::ui::testing::grabImage(&r.sheet), "cdplus_sheet_general");
        ASSERT_TRUE(r.sheet.SetActivePage(1));
        auto* dates = r.sheet.findChild<QGroupBox*>("1211");
        ASSERT_NE(dates, nullptr);
        EXPECT_EQ(dates->title(), "Dates (mm/dd/yyyy)");
        r.sheet.OnOK();
      },
      "Tour Live", "The Band");
  EXPECT_EQ(result, ::ui::IDOK);
  ASSERT_NE(us(disc), nullptr);
  EXPECT_EQ(texts(*us(disc), 2), (std::vector<std::string>{"Tour Live"}));
  EXPECT_EQ(texts(*us(disc), 8), (std::vector<std::string>{"The Band"}));
  // The length is given explicitly because a literal of NULs would end at the first one.
  EXPECT_EQ(texts(*us(disc), 48), (std::vector<std::string>{std::string(40, '\0')}));
  ASSERT_EQ(disc.GetCdPlusInfo().GetGroupCount(), 1);
  EXPECT_EQ(disc.GetCdPlusInfo().GetGroupCode(0), "US");
}

TEST(CDPlusSheet, AClearedArtistLosesEveryArtistPacketAnUntouchedOneKeepsThem) {
  // Both cases start from the same disc with three packets of type 8, two from the long text and
  // one "guest". Clearing the field must leave 0; leaving it alone must keep all 3, although only
  // "guest" was shown.
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear);
    DiscDescriptor disc;
    auto info = std::make_unique<CSubInfo>();
    info->SetText(8, std::string(300, 'a'));  // two packets
    info->InsertPacket(8, "guest");
    info->SetText(14, "Label");
    disc.SetSubInfo("US", std::move(info));
    disc.GetCdPlusInfo().AddGroup("US");
    runSheet(disc, [&](Running& r) {
      EXPECT_EQ(r.edit(1170)->text(), "guest");  // the last packet of a type is shown
      EXPECT_EQ(r.edit(1200)->text(), "Label");
      if (clear) r.type(1170, "");
      r.sheet.OnOK();
    });
    EXPECT_EQ(texts(*us(disc), 8).size(), clear ? 0u : 3u);
    EXPECT_EQ(texts(*us(disc), 14), (std::vector<std::string>{"Label"}));
    EXPECT_EQ(disc.GetCdPlusInfo().GetGroupCount(), 1);  // "US" was there already
  }
}

TEST(CDPlusSheet, AnInvalidDateIsRefusedWhenLeavingThePageAndOnOk) {
  ::ui::ScriptedMessageBoxes boxes;
  DiscDescriptor disc;
  const int result = runSheet(disc, [&](Running& r) {
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    r.type(1173, "2/30/96");
    EXPECT_FALSE(r.sheet.SetActivePage(0));
    EXPECT_EQ(r.sheet.GetActiveIndex(), 1);
    ASSERT_EQ(boxes.shownIds(), (std::vector<unsigned>{6036}));
    EXPECT_EQ(boxes.shown()[0].text, "The date \"2/30/96\" is invalid.");
    EXPECT_EQ(boxes.shown()[0].flags, ::ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(r.focused(), "1173");
    // Moves the focus away first, so the check after OnOK proves that the refusal brought it back
    // to the bad date.
    r.edit(1174)->setFocus();
    r.sheet.OnOK();
    // The list accumulates, so the second 6036 is the message from OnOK.
    EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{6036, 6036}));
    EXPECT_EQ(r.focused(), "1173");
    EXPECT_TRUE(r.sheet.isVisible());
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&r.sheet), "cdplus_sheet_product");
    // The refused OnOK left the sheet open, so the body still has to close it.
    r.sheet.OnCancel();
  });
  EXPECT_EQ(result, ::ui::IDCANCEL);
  EXPECT_EQ(us(disc), nullptr);
}

TEST(CDPlusSheet, DatesAreStoredAsDigitsAndShownInTheUsersFormat) {
  DiscDescriptor disc;
  runSheet(disc, [](Running& r) {
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    // A two-digit year and unpadded parts: "7/4/96" is stored as "19960704" and shown as
    // "7/4/1996" when the sheet is opened again.
    r.type(1173, "7/4/96");
    r.type(1174, "12/31/2099");
    r.sheet.OnOK();
  });
  ASSERT_NE(us(disc), nullptr);
  EXPECT_EQ(texts(*us(disc), 12), (std::vector<std::string>{"19960704"}));
  EXPECT_EQ(texts(*us(disc), 13), (std::vector<std::string>{"20991231"}));
  runSheet(disc, [](Running& r) {
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    EXPECT_EQ(r.edit(1173)->text(), "7/4/1996");
    EXPECT_EQ(r.edit(1174)->text(), "12/31/2099");
    r.sheet.OnCancel();
  });
}

TEST(CDPlusSheet, ALongUpcGivesTheFirst16CharactersAsProductCode) {
  DiscDescriptor disc;
  // An earlier code, so the test shows that the UPC replaces it and does not merely fill an empty
  // one.
  disc.GetCdPlusInfo().SetProductCode("OLD");
  runSheet(disc, [](Running& r) {
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    // Twenty characters: the product code takes the first 16, while the type 3 packet keeps all
    // 20.
    r.type(1171, "01234567890123456789");
    r.type(1172, "0-123-45678-9");
    r.sheet.OnOK();
  });
  EXPECT_EQ(disc.GetCdPlusInfo().productCode, "0123456789012345");
  EXPECT_EQ(texts(*us(disc), 3), (std::vector<std::string>{"01234567890123456789"}));
  EXPECT_EQ(texts(*us(disc), 4), (std::vector<std::string>{"0-123-45678-9"}));

  // An empty UPC leaves the product code as it was.
  runSheet(disc, [](Running& r) {
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    r.type(1171, "");
    r.sheet.OnOK();
  });
  // The cleared field did reach the disc: its packet is gone, and only the product code stays.
  EXPECT_TRUE(texts(*us(disc), 3).empty());
  EXPECT_EQ(disc.GetCdPlusInfo().productCode, "0123456789012345");
}

TEST(CDPlusSheet, CancelChangesNothing) {
  DiscDescriptor disc;
  auto info = std::make_unique<CSubInfo>();
  info->SetText(2, "Album");
  disc.SetSubInfo("US", std::move(info));
  disc.GetCdPlusInfo().AddGroup("US");
  // Compares the serialized form from before and after, so a change to any stored field shows up,
  // not just to those typed into.
  const auto subBefore = platform::testing::store(*us(disc));
  const auto infoBefore = platform::testing::store(disc.GetCdPlusInfo());
  const int result = runSheet(disc, [](Running& r) {
    r.type(1169, "Another");
    r.type(1199, "(c) someone");
    // Leaving the first page with edits on it must not write them to the disc either; Cancel comes
    // after both pages were changed.
    ASSERT_TRUE(r.sheet.SetActivePage(1));
    r.type(1171, "99999999999999999999");
    r.type(1173, "1/2/99");
    r.sheet.OnCancel();
  });
  EXPECT_EQ(result, ::ui::IDCANCEL);
  EXPECT_EQ(platform::testing::store(*us(disc)), subBefore);
  EXPECT_EQ(platform::testing::store(disc.GetCdPlusInfo()), infoBefore);
}

}  // namespace
}  // namespace recording::ui
