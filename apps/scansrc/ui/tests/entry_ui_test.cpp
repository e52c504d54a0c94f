// A client scanning through the source manager with the source's own dialog: the dialog opens on
// ShowUI, Prescan writes the preview, Scan tells the application, a native transfer follows and
// its end gives the controls back; Cancel asks the application to close the source.
#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/scansrc/source_profile.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "apps/scansrc/ui/tab_dialog.h"
#include "platform/core/handle_table.h"
#include "platform/core/paths.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace scansrc::ui {
namespace {

using namespace platform::twain;

class EntryUITest : public scansrc::testing::ScansrcTest {
 protected:
  void SetUp() override {
    ScansrcTest::SetUp();
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 5;
    CopyTwainString(app.ProductName, "Dialog Test");
    window.wake = [](void* c) { ++*static_cast<int*>(c); };
    window.context = &wakes;
    parent = platform::HandleTable::process().add(&window);
  }
  void TearDown() override {
    if (dsm) {
      if (open) {
        TW_USERINTERFACE ui{};
        TW_PENDINGXFERS p{};
        call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p);
        call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
      }
      dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    }
    dsm = nullptr;
    dsmLib.reset();
    platform::HandleTable::process().remove(parent);
    ScansrcTest::TearDown();
  }
  void openScanner() {
    scansrc::testing::WriteFinalSet(TWPT_RGB, 16, 12);
    ASSERT_TRUE(platform::DynamicLibrary::load(kSourceManagerLibrary, dsmLib).isOk());
    dsm = dsmLib->function<DSMENTRYPROC>("DSM_Entry");
    scansrc::testing::OpenSimulatedSource(dsm, app, source, parent);
    if (::testing::Test::HasFatalFailure()) return;
    open = true;
  }
  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return dsm(&app, &source, dg, dat, msg, data);
  }
  // What the source has to say after a wake-up.
  TW_UINT16 collect() {
    TW_UINT32 message = kTwainWakeMessage;
    const TW_HANDLE h = platform::HandleTable::process().add(&message);
    TW_EVENT event{h, MSG_NULL};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    platform::HandleTable::process().remove(h);
    return rc == TWRC_DSEVENT ? event.TWMessage : MSG_NULL;
  }
  static QWidget* dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Halvane TWAIN Version 2.5") return w;
    return nullptr;
  }
  static QPushButton* button(QWidget* d, int id) { return d->findChild<QPushButton*>(QString::number(id)); }
  // An application that answers within its wake-up: it takes an image at once, and either way
  // disables the source there and then.
  static void answerInWake(void* context) {
    auto& t = *static_cast<EntryUITest*>(context);
    const TW_UINT16 msg = t.collect();
    t.heard.push_back(msg);
    if (msg == MSG_XFERREADY) {
      TW_UINT32 handle = 0;
      t.transferRc.push_back(t.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
      if (handle) (void)TwainTake(handle);
      TW_PENDINGXFERS pending{};
      t.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }
    TW_USERINTERFACE off{};
    t.disableRc.push_back(t.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off));
  }

  std::shared_ptr<platform::DynamicLibrary> dsmLib;
  DSMENTRYPROC dsm = nullptr;
  TW_IDENTITY app{}, source{};
  TwainWindow window;
  int wakes = 0;
  std::vector<TW_UINT16> heard, transferRc, disableRc;
  TW_HANDLE parent = 0;
  bool open = false;
};

TEST_F(EntryUITest, ScanThroughTheDialog) {
  openScanner();
  TW_USERINTERFACE ui{1, 0, parent};
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  QWidget* d = dialog();
  ASSERT_TRUE(d);
  // The library's own tab strip: the same class, made by the data source's copy of it.
  auto* strip = static_cast<CTabStrip*>(d->findChild<QWidget*>("4642"));
  ASSERT_TRUE(strip);
  ASSERT_EQ(strip->GetTabCount(), 4);
  EXPECT_EQ(strip->GetTabLabel(0), "Layout");
  EXPECT_EQ(strip->GetTabLabel(1), "Custom");
  EXPECT_EQ(strip->GetTabLabel(2), "Options");
  EXPECT_EQ(strip->GetTabLabel(3), "About");
  EXPECT_EQ(collect(), MSG_NULL);  // nothing to say yet

  // Prescan: the whole bed into the preview bitmap, sized as the preview shows it.
  button(d, 4417)->click();
  const std::filesystem::path preview = platform::cacheRoot() / "simscan";
  ASSERT_TRUE(std::filesystem::exists(preview));
  std::string out;
  ASSERT_EQ(platform::testing::runTool({"identify", "-format", "%m %w", preview.string()}, &out), 0) << out;
  EXPECT_EQ(out.substr(0, 3), "BMP");
  EXPECT_TRUE(button(d, 4416)->isEnabled());
  for (int tab = 0; tab < 4; ++tab) {
    strip->SetCurSel(tab);
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(d), QString("scansrc_dialog_tab%1").arg(tab));
  }

  // Scan: the application hears of the image; the controls wait for the transfers.
  const int before = wakes;
  button(d, 4416)->click();
  EXPECT_EQ(wakes, before + 1);
  EXPECT_EQ(collect(), MSG_XFERREADY);
  EXPECT_FALSE(button(d, 4416)->isEnabled());
  EXPECT_FALSE(button(d, 4417)->isEnabled());
  TW_UINT32 handle = 0;
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  const std::vector<std::uint8_t> dib = TwainTake(handle);
  EXPECT_EQ(dib.size(), 40u + 16 * 3 * 12);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
  EXPECT_TRUE(button(d, 4416)->isEnabled());

  // Cancel asks the application to close the source.
  button(d, 2)->click();
  EXPECT_EQ(collect(), MSG_CLOSEDSREQ);
  TW_USERINTERFACE off{};
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off), TWRC_SUCCESS);
  EXPECT_FALSE(dialog());
}

// Disabling the source closes its dialog even from inside the dialog's own Scan or Cancel (the
// application woken there answers at once): the dialog goes once its handler has returned.
TEST_F(EntryUITest, DisabledWithinTheWakeUpOfItsOwnHandler) {
  openScanner();
  window.wake = &EntryUITest::answerInWake;
  window.context = this;
  struct Case {
    int button;
    TW_UINT16 told;
  };
  for (const Case& c : {Case{4416, MSG_XFERREADY}, Case{2, MSG_CLOSEDSREQ}}) {
    SCOPED_TRACE(c.button);
    heard.clear();
    transferRc.clear();
    disableRc.clear();
    TW_USERINTERFACE ui{1, 0, parent};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    QPointer<QWidget> d = dialog();
    ASSERT_TRUE(d);
    button(d, c.button)->click();
    EXPECT_EQ(heard, std::vector<TW_UINT16>{c.told});
    if (c.told == MSG_XFERREADY) {
      EXPECT_EQ(transferRc, std::vector<TW_UINT16>{TWRC_XFERDONE});
    }
    EXPECT_EQ(disableRc, std::vector<TW_UINT16>{TWRC_SUCCESS});
    EXPECT_FALSE(dialog());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.isNull());  // and the next round finds the source in state 4 again
  }
  window.wake = [](void* c) { ++*static_cast<int*>(c); };
  window.context = &wakes;
}

// Pages after the first: flat-bed batch mode asks before each one, a feeder goes on by itself.
// With the dialog open, the dialog scans the next page without telling the application again.
TEST_F(EntryUITest, FurtherPages) {
  // Records whether Scan could be pressed while the question was up.
  struct Boxes : ::ui::ScriptedMessageBoxes {
    int show(const ::ui::MessageBoxRequest& r) override {
      QWidget* d = dialog();
      scanEnabled.push_back(d && button(d, 4416)->isEnabled());
      return ScriptedMessageBoxes::show(r);
    }
    std::vector<bool> scanEnabled;
  };
  struct Case {
    const char* what;
    const char* script;
    bool batch;
    TW_UINT16 showUI;
  };
  for (const Case& c : {Case{"batch, dialog", "", true, 1}, Case{"batch, no dialog", "", true, 0},
                        Case{"feeder, dialog", "type=6\npages=2", false, 1}}) {
    SCOPED_TRACE(c.what);
    Boxes boxes;
    script(c.script);
    profile::writeInt("simscan", "FINALBatchMode", c.batch ? 1 : 0);
    openScanner();
    ASSERT_FALSE(HasFatalFailure());
    TW_USERINTERFACE ui{c.showUI, 0, parent};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    QWidget* d = dialog();
    ASSERT_EQ(d != nullptr, c.showUI != 0);
    if (d) button(d, 4416)->click();
    EXPECT_EQ(collect(), MSG_XFERREADY);
    const int woken = wakes;
    const auto transfer = [&] {
      TW_UINT32 handle = 0;
      ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
      EXPECT_EQ(TwainTake(handle).size(), 40u + 16 * 3 * 12);
    };
    transfer();
    boxes.answer(::ui::IDOK);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, c.batch ? 0xFFFF : 2);
    // The next image is ready at once: nobody is woken for it, and Scan waits for its transfer.
    EXPECT_EQ(wakes, woken);
    if (d) {
      EXPECT_FALSE(button(d, 4416)->isEnabled());
    }
    transfer();
    boxes.answer(::ui::IDCANCEL);
    if (!c.batch) script("type=6\npages=0");
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    if (d) {
      EXPECT_TRUE(button(d, 4416)->isEnabled());
    }
    ASSERT_EQ(boxes.shown().size(), c.batch ? 2u : 0u);
    for (const ::ui::MessageBoxRequest& box : boxes.shown()) {
      EXPECT_EQ(box.text, "Ready to Scan Next Page?");
      EXPECT_EQ(box.caption, "Batch Scan");
      EXPECT_EQ(box.flags, ::ui::MB_OKCANCEL | ::ui::MB_ICONQUESTION);
    }
    EXPECT_EQ(boxes.scanEnabled, std::vector<bool>(boxes.shown().size(), false));
    TW_USERINTERFACE off{};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off), TWRC_SUCCESS);
    ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
    open = false;
  }
}

// A driver library that is not there is told to the user, not only to the log.
TEST_F(EntryUITest, MissingDriverIsShown) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  ASSERT_TRUE(platform::DynamicLibrary::load("scansrc", lib).isOk());
  auto reg = lib->function<int (*)(const TW_IDENTITY*, const char*, const char*)>("Register");
  auto entry = lib->function<DSENTRYPROC>("DS_Entry");
  ASSERT_TRUE(reg && entry);
  ::ui::ScriptedMessageBoxes boxes;
  ASSERT_EQ(reg(nullptr, "nosuchscanner", "Missing Scanner"), 1);
  TW_IDENTITY id{};
  EXPECT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Could not find nosuchscanner");
  EXPECT_EQ(boxes.shown()[0].caption, "Fatal Error");
  EXPECT_EQ(boxes.shown()[0].flags, ::ui::MB_ICONSTOP);
}

// The exported about box, as a scanner driver calls it.
TEST_F(EntryUITest, AboutBoxExport) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  ASSERT_TRUE(platform::DynamicLibrary::load("scansrc", lib).isOk());
  auto about = lib->function<void (*)(std::uint32_t, const char*, const char*)>("AboutBox");
  ASSERT_TRUE(about);
  QStringList shown;
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    shown << d.windowTitle();
    return ::ui::IDOK;
  });
  about(0, "About Halvane TWAIN", "Halvane TWAIN Data Source");
  about(12345, nullptr, nullptr);  // an unknown parent and no texts
  ::ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(shown, (QStringList{"About Halvane TWAIN", ""}));
  // The driver's exchange calls are there too; an unknown record is refused.
  auto text = lib->function<std::int32_t (*)(std::uint32_t, std::int32_t, char*, std::uint32_t)>("ExchangeText");
  ASSERT_TRUE(text);
  char buffer[8] = "x";
  EXPECT_EQ(text(0, 1, buffer, sizeof buffer), 0);
  EXPECT_TRUE((lib->function<std::int32_t (*)(std::uint32_t, std::int32_t, std::int32_t*)>("ExchangeCheck")));
  EXPECT_TRUE((lib->function<std::int32_t (*)(std::uint32_t, std::int32_t, std::int32_t*)>("ExchangeIndex")));
}

}  // namespace
}  // namespace scansrc::ui
