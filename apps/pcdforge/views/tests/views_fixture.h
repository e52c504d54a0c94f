#pragma once
// What the views' tests share: a frame that records what the views ask of it, drives the test
// sets, the document over the recording fake discforge, and sources with visible thumbnails.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/tests/fake_discforge.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/layout/tests/fake_source.h"
#include "apps/pcdforge/views/layout_view.h"
#include "apps/pcdforge/views/source_view.h"
#include "apps/pcdforge/views/view_frame.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/clock.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace photocd::testing {

struct TestFrame : PcdViewFrame {
  // viewKind 0 is the numbered grid, 1 one image a row.
  int mode = 1, custom = 124, viewKind = 0;
  SlideOptions slides;
  LayoutColumns columns;
  QWidget* active = nullptr;
  QString status;
  int ThumbnailMode() const override { return mode; }
  int CustomSize() const override { return custom; }
  int LayoutViewKind() const override { return viewKind; }
  LayoutColumns Columns() const override { return columns; }
  SlideOptions Slides() const override { return slides; }
  // A null view is recorded as no active view and leaves the Qt focus where it is.
  void ActivateView(QWidget* view) override {
    active = view;
    if (view) view->setFocus(Qt::OtherFocusReason);
  }
  QWidget* ActiveView() const override { return active; }
  void SetStatusText(const QString& text) override { status = text; }
  std::string DateFormat() const override { return "%Y-%m-%d"; }
  std::string TimeFormat() const override { return "%H:%M"; }
};

// Drives by number: which are CD-ROM or network drives, whether a disc is in, where its files
// are and the volume's label and serial number.
struct TestDrives : SourceDrives {
  struct Drive {
    // A default drive holds a disc but has no root, so DriveRoot gives an empty string and Facts
    // passes over it.
    bool cdrom = true, network = false, present = true;
    std::string root, label;
    std::uint32_t serial = 0;
  };
  std::map<int, Drive> drives;
  std::map<int, std::string> names;  // a drive not named here is "/dev/srN"
  // count() comes first because operator[] would insert a default Drive, and merely asking about a
  // number would create a CD-ROM drive with a disc in it.
  bool IsCdromDrive(int n) override { return drives.count(n) && drives[n].cdrom; }
  bool IsNetworkCdrom(int n) override { return drives.count(n) && drives[n].network; }
  std::string DriveName(int n) override { return names.count(n) ? names[n] : "/dev/sr" + std::to_string(n); }
  bool IsDiscPresent(int n) override { return drives.count(n) && drives[n].present; }
  std::string DriveRoot(int n) override { return drives.count(n) && drives[n].present ? drives[n].root : ""; }
  VolumeFacts Facts() override {
    // The lambda reads the drives when called, so a label changed later is seen, but it must not
    // outlive this object. Roots match by prefix; an empty root is skipped because it would match
    // every path.
    return [this](const std::string& root, platform::VolumeInfo& out) {
      for (auto& [n, d] : drives)
        if (d.present && !d.root.empty() && root.rfind(d.root, 0) == 0) {
          out.label = d.label, out.serial = d.serial, out.mountPoint = d.root;
          return true;
        }
      // No match still succeeds, so an ejected disc reads as a volume without a label.
      out.label.clear(), out.serial = 0;
      return true;
    };
  }
};

// A source whose thumbnails are w x h pictures in a colour of their own.
class PictureSource : public FakeSource {
 public:
  using FakeSource::FakeSource;
  int w = 40, h = 30;
  std::unique_ptr<CDib> GetThumbnail(int n) override {
    auto d = std::make_unique<CDib>(w, h, 24, nullptr, false);
    const std::uint32_t stride = DibStride(w, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = d->Bits() + std::size_t(y) * stride + 3 * x;
        // The bytes wrap beyond 255: image 7 gets 280 - 256 = 24 in the first. The first two
        // together repeat after 64 images.
        p[0] = static_cast<std::uint8_t>(40 * n), p[1] = static_cast<std::uint8_t>(200 - 20 * n), p[2] = 90;
      }
    return d;
  }
};

// The program's side of the document: the views get what the frame would pass on.
struct ViewDocUi : FakeDocUi {
  // Not owned, and null while there is no view.
  CCDView* source = nullptr;
  CCdcatView* layout = nullptr;
  void PauseDiscPolling(bool pause) override {
    FakeDocUi::PauseDiscPolling(pause);
    if (source) source->PauseDiscPolling(pause);
  }
  void UpdateAllViews() override {
    if (layout) layout->OnUpdate(0, false);
    if (source) source->OnUpdate();
  }
};

class ViewFixture : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    AnswerAsDiscforge(*log);
    doc = std::make_unique<CCdcatDoc>(ui, FakeChannels(log));
    ASSERT_EQ(doc->Connect(), 0);
    doc->OnNewDocument();
  }
  void TearDown() override {
    // A runner may capture a test's locals, which are gone by now.
    ui::CDialog::setModalRunner({});
    layout.reset();
    source.reset();
    // Cleared so that a notice from the dying document finds no deleted view.
    ui.source = nullptr, ui.layout = nullptr;
    doc.reset();
    HomeFixture::TearDown();
  }
  void makeViews(QSize sourceSize = {420, 300}, QSize layoutSize = {150, 400}) {
    source = std::make_unique<CCDView>(*doc, frame, drives);
    layout = std::make_unique<CCdcatView>(*doc, frame);
    ui.source = source.get(), ui.layout = layout.get();
    source->resize(sourceSize), layout->resize(layoutSize);
    layout->move(sourceSize.width() + 10, 0);
  }
  static std::unique_ptr<PictureSource> pictures(int count, const std::string& id = "PCD0001",
                                                 int kind = CSourceDisc::photoCd) {
    // The folder does not exist, so no pack can be read from it and only the thumbnails are
    // available.
    auto s = std::make_unique<PictureSource>(kind, id, "LABEL_" + id, 820000000u, "/nonexistent/" + id + "/");
    for (int i = 1; i <= count; ++i) {
      char name[32];  // room for any int
      std::snprintf(name, sizeof name, "IMG%04d.PCD", i);
      // Times lie an hour apart: picture 2 gets 820007200.
      s->add({name, "title " + std::to_string(i), 1000u * i, 820000000 + i * 3600});
    }
    return s;
  }

  ui::ManualWindowTimers timers;
  ui::ManualClock clock;
  ui::ScriptedMessageBoxes boxes;
  std::shared_ptr<DiscforgeLog> log = std::make_shared<DiscforgeLog>();
  ViewDocUi ui;
  std::unique_ptr<CCdcatDoc> doc;
  TestFrame frame;
  TestDrives drives;
  std::unique_ptr<CCDView> source;
  std::unique_ptr<CCdcatView> layout;
};

}  // namespace photocd::testing
