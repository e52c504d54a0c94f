// The CD Plus track sheet: what it shows for a track, the packets it stores, the dates it refuses.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <ctime>

#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_sheet.h"
#include "model/engine/disc_descriptor.h"
#include "ui/core/dialog.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::audioview::testing {
namespace {

// Runs the track sheet against a real audio track and checks what ends up in the track's source
// and in the disc. run() sets up the sheet, installs a runner that plays the user, and gives back
// what DoModal answers; stored() then reads the packets back from the source. Edits live in the
// sheet's working copy until OK, so the tests compare the stored state after a cancelled, an
// accepted and a refused run.
class TrackSheetTest : public AudioViewTest {
 protected:
  void SetUp() override {
    AudioViewTest::SetUp();
    track = addTrack("Song");
    source = dynamic_cast<engine::AudioResource*>(track->GetFirstSource());
    doc->disc().SetArtistName("The Band");
  }
  void TearDown() override {
    ui::CDialog::setModalRunner({});
    AudioViewTest::TearDown();
  }
  // Runs the sheet as the document does; `edit` plays the user and answers the runner's result.
  int run(const std::function<int(CTrackSheet&)>& edit) {
    ui::CDialog::setModalRunner([&](ui::CDialog& d) { return edit(dynamic_cast<CTrackSheet&>(d)); });
    CTrackSheet sheet(238, doc->disc(), *source, 1);
    sheet.setIntlSettings(common::IntlSettings{});
    // Starting texts go into the pages before DoModal, and the edits show them once the sheet is
    // up.
    sheet.generalPage().title.text = QStringLiteral("Song.wav");
    sheet.generalPage().artist.text = QString::fromStdString(doc->disc().GetArtistName());
    return sheet.DoModal();
  }
  // Null when the source has no "US" entry or the entry is of another type. The source keeps the
  // object; the tests fetch it again after a run instead of holding on to the pointer.
  const engine::CInfoPacketHeader* stored() const {
    platform::CObject* o = nullptr;
    return source->LookupSubInfo("US", o) ? dynamic_cast<engine::CInfoPacketHeader*>(o) : nullptr;
  }
  engine::TrackDescriptor* track = nullptr;
  engine::AudioResource* source = nullptr;
};

// Builds the expected text with the formatter and default settings the sheet is given. tm counts
// years from 1900 and months from 0, so 1996, 7, 4 become 96, 6, 4. With tm_isdst at -1 mktime
// works out daylight saving itself; a wrong fixed value could move midnight into the day before.
QString localDate(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  return QString::fromStdString(common::CIntlFormats(common::IntlSettings{}).FormatDate(std::mktime(&tm)));
}

TEST_F(TrackSheetTest, ANewTrackStoresItsPacketsAndTheGroupOnOkOnly) {
  // Cancel changes nothing.
  EXPECT_EQ(run([](CTrackSheet& s) {
              s.generalPage().title.edit->setText(QStringLiteral("Other"));
              s.OnCancel();
              return ui::IDCANCEL;
            }),
            ui::IDCANCEL);
  EXPECT_EQ(stored(), nullptr);
  EXPECT_EQ(doc->disc().GetCdPlusInfo().GetGroupCount(), 0);

  EXPECT_EQ(run([](CTrackSheet& s) {
              EXPECT_TRUE(s.newGroup());
              EXPECT_EQ(s.workingHeader().GetText(6), "Song.wav");
              EXPECT_EQ(s.generalPage().title.edit->text(), QStringLiteral("Song.wav"));
              EXPECT_EQ(s.generalPage().artist.edit->text(), QStringLiteral("The Band"));
              s.generalPage().composer.edit->setText(QStringLiteral("Writer"));
              s.SetActivePage(1);
              CTrackMiscPage& m = s.miscPage();
              EXPECT_EQ(m.datesGroup()->title(), QStringLiteral("Dates (mm/dd/yy)"));
              m.creationDate.edit->setText(QStringLiteral("7/4/96"));
              m.isrc.edit->setText(QStringLiteral("USABC9600001"));
              m.genreList()->setCurrentIndex(0);
              // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the
              // user, so the test emits it by hand. The same goes for the key list below.
              emit m.genreList()->activated(0);
              m.keyList()->setCurrentIndex(14);
              emit m.keyList()->activated(14);
              ui::testing::saveScreenshot(ui::testing::grabImage(&s), QStringLiteral("track_sheet_misc"));
              s.OnOK();
              return ui::IDOK;
            }),
            ui::IDOK);
  const engine::CInfoPacketHeader* h = stored();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetText(6), "Song.wav");
  EXPECT_EQ(h->GetText(10), "Writer");
  // The typed 7/4/96 is stored as year, month and day in eight digits, independent of the locale's
  // order.
  EXPECT_EQ(h->GetText(12), "19960704");
  EXPECT_EQ(h->GetText(15), "USABC9600001");
  // The genre is two bytes and the first is zero. Without the explicit length the string would end
  // there and compare as empty.
  EXPECT_EQ(h->GetText(65), std::string("\0\1", 2));
  // Row 14 of the key list is stored as the single byte 33: the packet holds a code, not the row
  // number.
  EXPECT_EQ(h->GetText(67), std::string(1, char(33)));
  EXPECT_EQ(h->GetText(8), "");  // the artist was never touched and had no packet
  engine::CSubInfo* sub = nullptr;
  EXPECT_TRUE(doc->disc().LookupSubInfo("US", sub));
  EXPECT_EQ(doc->disc().GetCdPlusInfo().GetGroupCount(), 1);

  // Reopened: the stored values, the date in the locale's format; a cleared field loses its
  // packet, an untouched one keeps it.
  run([](CTrackSheet& s) {
    // The group stored by the first OK is found again, so the sheet does not start a new one.
    EXPECT_FALSE(s.newGroup());
    EXPECT_EQ(s.generalPage().composer.edit->text(), QStringLiteral("Writer"));
    ui::testing::saveScreenshot(ui::testing::grabImage(&s), QStringLiteral("track_sheet_general"));
    s.generalPage().composer.edit->setText(QString());
    s.SetActivePage(1);
    EXPECT_EQ(s.miscPage().creationDate.edit->text(), localDate(1996, 7, 4));
    EXPECT_EQ(s.miscPage().keyList()->currentIndex(), 14);
    s.OnOK();
    return ui::IDOK;
  });
  h = stored();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetText(10), "");
  EXPECT_EQ(h->GetText(12), "19960704");
  EXPECT_EQ(h->GetText(15), "USABC9600001");
}

// February 30 passes as typed text but is no date. Both ways out of the page must refuse it.
TEST_F(TrackSheetTest, AnImpossibleDateIsRefusedOnLeavingThePageAndOnOk) {
  run([&](CTrackSheet& s) {
    s.show();
    s.SetActivePage(1);
    CTrackMiscPage& m = s.miscPage();
    m.publishingDate.edit->setText(QStringLiteral("2/30/96"));
    EXPECT_FALSE(s.SetActivePage(0));
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6036});
    // The focus goes back to the field at fault, so the user can correct it at once.
    EXPECT_EQ(s.focusWidget(), m.publishingDate.edit);
    s.OnOK();
    // The box list was not cleared in between, so the second 6036 is the one from OnOK.
    EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{6036, 6036}));
    return ui::IDCANCEL;
  });
  EXPECT_EQ(stored(), nullptr);
}

}  // namespace
}  // namespace discforge::audioview::testing
