// The pages as a user steps through them, without discforge: the image checks, the disc page's
// checks, the flow back and forth, the simulation page's copies; PNGs of the pages go to
// build/screenshots (the recorder page's, with its recorders, comes from the link test).
#include <QLineEdit>
#include <QRadioButton>

#include "apps/discdup/app/tests/app_fixture.h"
#include "ui/core/testing/ui_testing.h"

namespace discdup::app::testing {
namespace {

namespace uitest = ui::testing;

class Pages : public AppFixture {
 protected:
  // Without a registered discforge the start ends with message 130 and no page is ever shown, so
  // each test here needs the registration.
  void SetUp() override {
    AppFixture::SetUp();
    registerDiscforge();
  }
  QLineEdit* edit(QWidget& page, int id) { return page.findChild<QLineEdit*>(QStringLiteral("control_%1").arg(id)); }
};

// An image passes if it has the right extension, its forms in order and a place on a fixed disk. A
// fault in the file gives 7029, a fault in its place 7028.
TEST_F(Pages, ImageChecks) {
  const std::string good = imageFile("Good.cif").string();
  const std::string iso = imageFile("Disc.iso").string();
  // The three forms, "disc" first.
  const auto outOfOrder = imageFile("Swapped.cif", {"disc", "imag", "ofs "});
  const struct {
    const char* what;
    std::string path;
    platform::DriveType volume;
    std::vector<unsigned> messages;
  } cases[] = {
      {"an image on a local disk", good, platform::DriveType::fixed, {}},
      {"another extension", iso, platform::DriveType::fixed, {7029}},
      {"forms out of order", outOfOrder.string(), platform::DriveType::fixed, {7029}},
      {"on a network mount", good, platform::DriveType::remote, {7028}},
      {"on a removable disk", good, platform::DriveType::removable, {7028}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    // Replaces the drive lookup, so a local test file can pass for one on a network or removable
    // disk.
    services.driveType = [&c](const std::string&) { return c.volume; };
    run({}, [&](CDiscdup& s) {
      // The check must succeed exactly when the case expects no message.
      EXPECT_EQ(s.imagePage().CheckImageFile(QString::fromStdString(c.path)), c.messages.empty());
      EXPECT_EQ(messages->shownIds(), c.messages);
      if (!c.messages.empty()) {
        EXPECT_NE(messages->shown().front().text.indexOf(QString::fromStdString(c.path)), -1);
      }
    });
  }
}

// Each case brings its disc, its steps, and the page and messages they must end with.
// `failReadsFrom` is -1 where reads should work and 0 where they fail from the start.
TEST_F(Pages, FlowAndChecks) {
  const std::string image = imageFile("Good.cif").string();
  const struct {
    const char* what;
    FakeBackend::Disc disc;
    int failReadsFrom;
    std::function<void(CDiscdup&)> steps;
    int page;
    std::vector<unsigned> messages;
  } cases[] = {
      {"Next with no image path stays",
       {{{1, 9000}}},
       -1,
       [](CDiscdup& s) {
         s.GoToPage(kPageImage);
         // An empty path is refused without a word: the page stays and no message is expected.
         s.OnNext();
       },
       kPageImage,
       {}},
      {"an image path leads to the recorder page and Back returns",
       {{{1, 9000}}},
       -1,
       [&](CDiscdup& s) {
         s.GoToPage(kPageImage);
         s.findChild<QLineEdit*>("control_1003")->setText(QString::fromStdString(image));
         s.OnNext();
         EXPECT_EQ(s.GetActiveIndex(), kPageDevice);
         EXPECT_EQ(s.GetMode(), 0);
         EXPECT_EQ(s.imageFile.toStdString(), image);
         s.OnBack();
       },
       kPageImage,
       {}},
      {"an unreadable disc",
       {{{1, 9000}}},
       0,
       [this](CDiscdup& s) {
         s.GoToPage(kPageDisc);
         // A name is filled in so that a missing name (172) cannot be what holds the page back.
         s.findChild<QLineEdit*>("control_1007")->setText("Mine");
         // (The reading said so once already.)
         messages->clear();
         s.OnNext();
       },
       kPageDisc,
       {166}},
      {"the CD choice goes to the disc page, Back to the source page",
       {{{1, 9000}}},
       -1,
       [](CDiscdup& s) {
         s.OnNext();
         s.findChild<QRadioButton*>("control_1011")->click();
         s.OnNext();
         EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
         s.OnBack();
       },
       kPageSource,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    useDrives({"sim:Reader"}, c.disc);
    run({}, [&](CDiscdup& s) {
      // Set once the wizard is open but before the steps run, so the reading that the disc page
      // does already meets the failure.
      fake->failReadsFrom = c.failReadsFrom;
      c.steps(s);
      EXPECT_EQ(s.GetActiveIndex(), c.page);
      EXPECT_EQ(messages->shownIds(), c.messages);
    });
  }
}

TEST_F(Pages, SimulationChoiceAndCopies) {
  run({}, [&](CDiscdup& s) {
    s.GoToPage(kPageSimulation);
    CSimulationPage& page = s.simulationPage();
    QLineEdit* copies = page.copiesEdit();
    EXPECT_TRUE(page.radio(0)->isChecked());
    EXPECT_EQ(copies->text(), "1");
    // The 5 shows that choice 1 really resets the copies: the field falls back to 1 and is locked,
    // and going back to choice 0 unlocks it without bringing the 5 back.
    copies->setText("5");
    page.radio(1)->click();
    EXPECT_EQ(copies->text(), "1");
    EXPECT_FALSE(copies->isEnabled());
    EXPECT_EQ(s.copies, 1);
    page.radio(0)->click();
    EXPECT_TRUE(copies->isEnabled());
    EXPECT_EQ(copies->text(), "1");
    // Out of range: the page keeps the wizard with the range message.
    for (const char* refused : {"0", "100"}) {
      messages->clear();
      copies->setText(refused);
      s.OnNext();
      EXPECT_EQ(s.GetActiveIndex(), kPageSimulation) << refused;
      EXPECT_EQ(messages->shown().size(), 1u) << refused;
    }
    copies->setText("99");
    s.OnNext();
    EXPECT_EQ(s.GetActiveIndex(), kPageFinal);
    EXPECT_EQ(s.copies, 99);
    EXPECT_EQ(s.simulation, 0);
  });
}

TEST_F(Pages, PicturesOfThePages) {
  run({}, [&](CDiscdup& s) {
    EXPECT_EQ(s.firstPage().findChild<QWidget*>("control_1010") != nullptr, true);
    EXPECT_EQ(s.firstPage().version, QStringLiteral("Version " DISCFORGE_VERSION));
    // Indexed by page number. The recorder page, number 5, has no name and is skipped, as its
    // lists would need recorders from a running discforge.
    const char* names[] = {"first", "source", "image_file", "disc", "disc_redbook", nullptr, "simulation", "final"};
    for (int i = 0; i < 8; ++i) {
      if (!names[i]) continue;
      s.GoToPage(i);
      // Checked before the picture is taken, so a page that did not open cannot be saved under
      // another page's name.
      ASSERT_EQ(s.GetActiveIndex(), i);
      uitest::saveScreenshot(uitest::grabImage(&s), QStringLiteral("discdup_page_%1_%2").arg(i).arg(names[i]));
    }
  });
}

}  // namespace
}  // namespace discdup::app::testing
