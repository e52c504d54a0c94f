// The validation dialog offscreen: a valid layout keeps "No errors detected", an item that cannot
// go onto a Video CD is listed each time a list uses it, a still before the end of a sequence is
// named, an empty layout gives the single line 160,
// each with the bar at 100 % once the check ends, and Cancel at once lets the waiting worker go. PNG under
// build/screenshots.
#include "apps/vcdforge/create/validate_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>

#include "apps/vcdforge/build/tests/builder_fixture.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge {
namespace {

using testing::BuilderTest;

class ValidateDialogTest : public BuilderTest {
 public:
  // Opens the dialog and waits for the worker's last report (or presses Cancel at once).
  QStringList run(bool cancelAtOnce = false, const char* screenshot = nullptr) {
    QStringList lines;
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto& v = static_cast<CValidateDlg&>(d);
      v.show();
      if (cancelAtOnce) {
        v.OnCancel();
        return ui::IDCANCEL;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!v.finished() && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
      EXPECT_TRUE(v.finished());
      for (int i = 0; i < v.list()->count(); ++i) lines << v.list()->item(i)->text();
      percent = v.progress()->value();
      okEnabled = v.okButton()->isEnabled();
      fixEnabled = v.fixButton()->isEnabled();
      if (screenshot) ui::testing::saveScreenshot(ui::testing::grabImage(&v), screenshot);
      v.OnOK();
      return ui::IDOK;
    });
    CValidateDlg dlg(*doc);
    result = dlg.DoModal();
    ui::CDialog::setModalRunner(nullptr);
    return lines;
  }
  int percent = -1, result = 0;
  bool okEnabled = false, fixEnabled = true;
};

TEST_F(ValidateDialogTest, AValidLayoutKeepsNoErrorsDetected) {
  trackAndSegment();
  EXPECT_EQ(run(), QStringList{"No errors detected"});
  EXPECT_EQ(percent, 100) << "a finished check is a full bar";
  EXPECT_TRUE(okEnabled);
  EXPECT_FALSE(fixEnabled);
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_FALSE(doc->m_pBuildItems);
}

TEST_F(ValidateDialogTest, AnItemInErrorIsListedForEachListAndAnEmptyLayoutOnce) {
  // A resource that conforms to nothing (audio at 500 kbit/s), used by two play lists.
  auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
  r->frameCount = 100;
  r->audioBitRate = 500000;
  r->sourcePath = (clips / "BAD.MPG").string();
  const int res = doc->m_resources.Add(std::move(r));
  auto p = std::make_unique<CPlayItem>();
  p->name = "Broken clip";
  p->resourceRef = std::uint16_t(res + 1);
  p->SetOutputFormat(kNtsc);
  p->itemFlags |= 1;
  const int bad = doc->m_playItems.AddItem(std::move(p));
  playList({std::uint16_t(bad)});
  playList({std::uint16_t(bad)});
  trackAndSegment();
  const QString line = "Broken clip" + QString::fromStdString(LoadString(IDS_ITEM_HAS_ERRORS));
  EXPECT_EQ(run(false, "vcdforge_validate_errors"), (QStringList{line, line}));
  EXPECT_EQ(percent, 100);

  SetUp();
  EXPECT_EQ(run(), QStringList{QString::fromStdString(LoadString(IDS_LAYOUT_EMPTY))});
  EXPECT_EQ(percent, 100);
}

// A play list waits only after its last item: a still before the end goes by at once on the
// disc, and the check says so without counting it an error.
TEST_F(ValidateDialogTest, AStillBeforeTheEndOfASequenceIsReported) {
  const int still = item("STILL.MPG", 3, 1), movie = item("MOVIE.MPG", 10, 300);
  playList({std::uint16_t(still), std::uint16_t(movie)});  // the still first: reported
  playList({std::uint16_t(movie), std::uint16_t(still)});  // the still last: its play time holds
  doc->m_lists.GetAt(0)->name = "Opening";
  doc->m_lists.GetAt(1)->name = "Closing";
  const QString line = QStringLiteral(
      "STILL.MPG still is held for its play time only at the end of a play sequence; in \"Opening\" the disc goes "
      "straight on to the next item.");
  EXPECT_EQ(run(false, "vcdforge_validate_still"), QStringList{line});
  EXPECT_TRUE(okEnabled);
  // Only a warning: the disc is still made.
  EXPECT_TRUE(doc->CollectBuildItems());
  doc->FreeBuildItems();
}

TEST_F(ValidateDialogTest, CancelAtOnceEndsTheWorker) {
  trackAndSegment();
  run(true);
  EXPECT_EQ(result, ui::IDCANCEL);
}

}  // namespace
}  // namespace vcdforge
