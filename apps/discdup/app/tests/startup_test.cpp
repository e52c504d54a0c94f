// discdup's start: registration switches, the discforge check, the reader, the command line and
// dropped paths, and the disc poll.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "apps/discdup/app/tests/app_fixture.h"
#include "apps/discdup/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"

namespace discdup::app::testing {
namespace {

using platform::Hive;
using platform::RegistryKey;

class Startup : public AppFixture {};

// Goes through registering, registering again and unregistering. The switches work in upper and
// lower case, a second registration leaves the same entries, and none of the three runs opens the
// wizard.
TEST_F(Startup, RegServerWritesTheEntriesAndShowsNoWindow) {
  // Also before discforge's first start: its wizard then lists discdup.
  EXPECT_EQ(run({"/REGSERVER"}), RunOutcome::registered);
  EXPECT_EQ(RegistryKey(Hive::localMachine, kExtensionKey).getString("CmdLine"),
            "/usr/bin/discdup /WINDOW:%1,%2 /DISCTODISC");
  EXPECT_EQ(common::mimeDefault(common::registrationConfigHome(), kDiscImageMimeType), kDesktopFile);

  EXPECT_EQ(run({"/regserver"}), RunOutcome::registered);
  EXPECT_EQ(modalRuns, 0);
  EXPECT_TRUE(messages->shown().empty());
  EXPECT_EQ(RegistryKey(Hive::localMachine, kExtensionKey).getString("CmdLine"),
            "/usr/bin/discdup /WINDOW:%1,%2 /DISCTODISC");
  EXPECT_EQ(common::mimeDefault(common::registrationConfigHome(), kDiscImageMimeType), kDesktopFile);

  EXPECT_EQ(run({"/UNREGSERVER"}), RunOutcome::unregistered);
  EXPECT_EQ(modalRuns, 0);
  // Unregistering takes away the whole extension key and also the default program for disc images,
  // which then reads as empty.
  EXPECT_FALSE(RegistryKey(Hive::localMachine, kExtensionKey).exists());
  EXPECT_EQ(common::mimeDefault(common::registrationConfigHome(), kDiscImageMimeType), "");
}

// The discforge check comes before the registration: the start ends with its message, and the
// duplication key must not exist afterwards.
TEST_F(Startup, WithoutDiscforgeString130AndNothingWritten) {
  EXPECT_EQ(run({}), RunOutcome::notInstalled);
  EXPECT_EQ(messages->shownIds(), std::vector<unsigned>{130});
  EXPECT_EQ(modalRuns, 0);
  EXPECT_FALSE(RegistryKey(Hive::localMachine, kDuplicationKey).exists());
}

TEST_F(Startup, WithoutAUsableReaderString146AndNoPoll) {
  registerDiscforge();
  // The factory returns a null pointer, which stands for a machine without a usable reader.
  services.backend = [] { return std::unique_ptr<cdrom::cdrom_cl>(); };
  // The expectations inside the lambda count for nothing if it is never called, so this flag
  // proves that the wizard did open.
  bool sawPage = false;
  EXPECT_EQ(run({"/WINDOW:40,60", "/DISCTODISC"},
                [&](CDiscdup& s) {
                  EXPECT_EQ(s.player(), nullptr);
                  EXPECT_FALSE(timers->isSet(&s, kPollTimer));
                  // The disc page still opens; it has no reader to offer.
                  EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
                  EXPECT_EQ(s.discPage().readers()->count(), 0);
                  s.GoToPage(kPageSource);
                  // Without a reader the choice to copy a disc is disabled, while the wizard
                  // itself still runs.
                  EXPECT_FALSE(s.sourcePage().findChild<QWidget*>("control_1011")->isEnabled());
                  sawPage = true;
                }),
            RunOutcome::ran);
  EXPECT_TRUE(sawPage);
  EXPECT_EQ(messages->shownIds(), std::vector<unsigned>{146});
  // Every normal start registers.
  EXPECT_EQ(RegistryKey(Hive::localMachine, kDuplicationKey).getString("DiscCmdLine"), "/usr/bin/discdup %s");
}

TEST_F(Startup, CommandLines) {
  registerDiscforge();
  // The capital extension is deliberate: it must be accepted like ".cif".
  const std::string image = imageFile("X.CIF").string();
  const std::string bad = (files.path() / "bad.cif").string();
  // Has the right extension but holds just the four bytes "RIFF", so it is refused for its content
  // with 7029. The ".wav" path in the table is passed over without a message.
  platform::testing::writeFile(bad, {'R', 'I', 'F', 'F'});
  const struct {
    const char* what;
    std::vector<std::string> args;
    int page;
    std::optional<QPoint> pos;
    std::string drive;
    QString imagePath;
    std::vector<unsigned> messages;
  } cases[] = {
      {"wizard extension", {"/WINDOW:40,60", "/DISCTODISC"}, kPageDisc, QPoint(40, 60), "sim:Reader", {}, {}},
      {"drive", {"sim:Other"}, kPageDisc, {}, "sim:Other", {}, {}},
      {"hard-disk folder", {files.path().string()}, kPageFirst, {}, "", {}, {}},
      {"image file", {image}, kPageImage, {}, "", QString::fromStdString(image), {}},
      {"not an image", {bad}, kPageFirst, {}, "", {}, {7029}},
      {"other extension", {(files.path() / "x.wav").string()}, kPageFirst, {}, "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    bool looked = false;
    // A path that cannot be opened does not stop the wizard: it starts on the first page, and the
    // poll timer runs there as on the others.
    run(c.args, [&](CDiscdup& s) {
      looked = true;
      EXPECT_EQ(s.GetActiveIndex(), c.page);
      if (c.pos) {
        EXPECT_EQ(s.pos(), *c.pos);
      }
      if (!c.drive.empty()) {
        EXPECT_EQ(s.player()->CurrentDriveName(), c.drive);
      }
      EXPECT_EQ(s.imagePage().path, c.imagePath);
      EXPECT_TRUE(timers->isSet(&s, kPollTimer));
      EXPECT_EQ(timers->period(&s, kPollTimer), kPollPeriodMs);
      // Back has nowhere to go from page 0, so it must be disabled there and enabled when the
      // command line opened a later page.
      EXPECT_EQ(s.button(wizard::kIdBack)->isEnabled(), c.page != 0);
    });
    EXPECT_TRUE(looked);
    EXPECT_EQ(messages->shownIds(), c.messages);
  }
}

TEST_F(Startup, DropsOfOneKnownPathOpenIt) {
  registerDiscforge();
  const std::string image = imageFile("drop.cif").string();
  run({}, [&](CDiscdup& s) {
    // Sends the event a drag would cause, offering both copy and move. The drop counts as welcome
    // only if the window accepts it and settles on copy. sendEvent returns after the event is
    // handled, so the local data lives long enough.
    auto enter = [&](const QList<QUrl>& urls) {
      QMimeData data;
      data.setUrls(urls);
      QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&s, &e);
      return e.isAccepted() && e.dropAction() == Qt::CopyAction;
    };
    const QUrl one = QUrl::fromLocalFile(QString::fromStdString(image));
    const QUrl other = QUrl::fromLocalFile(QString::fromStdString((files.path() / "a.txt").string()));
    // The same known file given twice is refused, so it is the number of paths that counts here,
    // not their kind.
    EXPECT_FALSE(enter({one, one}));
    EXPECT_FALSE(enter({other}));
    EXPECT_TRUE(enter({one}));
    // Two files do nothing, whatever they are.
    s.OpenDroppedPath({image, image});
    EXPECT_EQ(s.GetActiveIndex(), kPageFirst);
    // A drive name opens the disc page and makes that drive the current one, while an image path
    // opens the image page, even from the disc page.
    s.OpenDroppedPath({"sim:Other"});
    EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
    EXPECT_EQ(s.player()->CurrentDriveName(), "sim:Other");
    s.OpenDroppedPath({image});
    EXPECT_EQ(s.GetActiveIndex(), kPageImage);
  });
  EXPECT_TRUE(messages->shown().empty());
}

// The timer is ticked by hand, so each poll happens at a known point between the changes to the
// drive.
TEST_F(Startup, ThePollFollowsTheDiscOnlyOnTheDiscPage) {
  registerDiscforge();
  run({}, [&](CDiscdup& s) {
    // Away from the disc page the poll reads nothing.
    fake->present = false;
    ASSERT_TRUE(timers->tick(&s, kPollTimer));
    // The drive is empty by now, yet the state has not moved to "no disc", because the poll did
    // not ask on this page.
    EXPECT_EQ(s.player()->discState(), 2);
    fake->present = true;
    s.GoToPage(kPageDisc);
    // A CD plays 75 blocks per second at single speed, so 300 blocks per second are 4X.
    EXPECT_EQ(s.discPage().discText(), "Maximum Read Speed: 4X  (300 blocks per second)");
    EXPECT_EQ(s.discPage().mediaText(), "Required Blank Media:  63 minute or 74 minute CD");
    EXPECT_EQ(s.discPage().discName, "<Untitled> Source disc for duplication");
    ASSERT_TRUE(timers->tick(&s, kPollTimer));
    EXPECT_EQ(s.lastDiscState, 1);
    // Taking the disc out is noticed by the next poll, which clears the text and the name and
    // disables the control below, so nothing of the old disc stays on the page.
    fake->present = false;
    ASSERT_TRUE(timers->tick(&s, kPollTimer));
    EXPECT_EQ(s.lastDiscState, 0);
    EXPECT_EQ(s.discPage().discText(), "");
    EXPECT_EQ(s.discPage().discName, "");
    EXPECT_FALSE(s.discPage().findChild<QWidget*>("control_1013")->isEnabled());
  });
  EXPECT_TRUE(messages->shown().empty());
}

// The disc the page has read is not read again by the poll: an unreadable one is told once (166)
// when the page reads it, not again at the next poll, nor when the poll runs while the drive is
// measured and answers "no disc" (it holds the drive) and the drive turns ready again after.
TEST_F(Startup, ThePollDoesNotReadTheDiscThePageReadAgain) {
  registerDiscforge();
  const struct {
    const char* what;
    int failReadsFrom;
  } cases[] = {{"unreadable", 1}, {"readable", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    useDrives({"sim:Reader"}, {{{1, 9000}}});
    run({}, [&](CDiscdup& s) {
      fake->failReadsFrom = c.failReadsFrom;
      int pollsWhileMeasured = 0;
      // Runs a poll in the middle of the page's own reading. The counter lets just the first read
      // do so; for that one poll the drive reports no disc, then is ready again.
      fake->onRead = [&] {
        if (pollsWhileMeasured++ > 0) return;
        fake->present = false;
        ASSERT_TRUE(timers->tick(&s, kPollTimer));
        fake->present = true;
      };
      s.GoToPage(kPageDisc);
      // The hook is removed before the polls below, which should meet the drive in its normal
      // state.
      fake->onRead = nullptr;
      // The number of reads the page needed. Three more polls must leave it unchanged, which shows
      // that the disc is not measured again.
      const int reads = fake->readCalls;
      const std::vector<unsigned> told = c.failReadsFrom >= 0 ? std::vector<unsigned>{166} : std::vector<unsigned>{};
      EXPECT_EQ(messages->shownIds(), told);
      // Proves that a poll really ran during the reading; otherwise the case would pass without
      // testing it.
      EXPECT_GT(pollsWhileMeasured, 0);
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(timers->tick(&s, kPollTimer));
      EXPECT_EQ(messages->shownIds(), told);
      EXPECT_EQ(fake->readCalls, reads) << "measured again";
      EXPECT_EQ(s.discPage().discText(),
                c.failReadsFrom >= 0 ? "Disc cannot be read." : "Maximum Read Speed: 4X  (300 blocks per second)");
    });
  }
}

}  // namespace
}  // namespace discdup::app::testing

namespace discdup::app::testing {
namespace {

TEST_F(Startup, TheDiscPageLetsOnlyACopyableNamedDiscOn) {
  registerDiscforge();
  // The cases also fix the order of the checks. The disc that is too large has a 250-block track
  // and no name as well, but gives 176 alone. Its 340000 blocks are about 75.5 minutes at 75 per
  // second.
  const struct {
    const char* what;
    FakeBackend::Disc disc;
    bool present;
    const char* name;
    std::vector<unsigned> messages;
  } cases[] = {
      {"no disc", {{{3, 9000}}}, false, "x", {177}},
      {"too large before the other checks", {{{3, 250}, {1, 340000}}, 1, 2}, true, "", {176}},
      {"CD Plus", {{{3, 9000}, {1, 9000}}, 1, 2}, true, "x", {179}},
      {"a 250-block track, though named", {{{3, 9000}, {3, 250}}}, true, "x", {178}},
      {"no name", {{{3, 9000}}}, true, "", {172}},
      {"copyable", {{{3, 9000}}}, true, "Mine", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    useDrives({"sim:Reader"}, c.disc);
    run({}, [&](CDiscdup& s) {
      fake->present = c.present;
      s.GoToPage(kPageDisc);
      // Set after the page has opened, because reading a disc fills in a name of its own, which
      // would hide the case without a name.
      s.discPage().findChild<QLineEdit*>("control_1007")->setText(QString::fromUtf8(c.name));
      s.OnNext();
      EXPECT_EQ(messages->shownIds(), c.messages);
      EXPECT_EQ(s.GetActiveIndex(), c.messages.empty() ? kPageDevice : kPageDisc);
      // Leaves the lambda for this case; the values below are handed to the wizard only when the
      // page lets the disc on.
      if (!c.messages.empty()) return;
      EXPECT_EQ(s.GetMode(), 1);
      EXPECT_EQ(s.sourceDrive, "sim:Reader");
      EXPECT_EQ(s.discName, "Mine");
      EXPECT_EQ(s.readerSpeed, 300);
      // Back returns to the page that led there.
      s.OnBack();
      EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
    });
  }
}

}  // namespace
}  // namespace discdup::app::testing

namespace discdup::app::testing {
namespace {

// Next and Finish judge the disc in the reader when they are pressed, not the one the page read: a
// disc put in for it (the drive telling of the change once, which a poll may take first) is read
// again, shown, and refused with its own message or let on; one taken out gives 177. Finish over a
// changed disc records nothing and returns to the disc page, also when the new disc would do (180).
TEST_F(Startup, NextAndFinishJudgeTheDiscInTheReaderNow) {
  registerDiscforge();
  // `good` and `other` would both be accepted and differ by one track, which lets the tests tell
  // "changed" apart from "not copyable".
  const FakeBackend::Disc good{{{3, 9000}}}, other{{{3, 9000}, {3, 4000}}};
  const FakeBackend::Disc shortTrack{{{3, 9000}, {3, 250}}}, cdPlus{{{3, 9000}, {1, 9000}}, 1, 2},
      tooLarge{{{3, 250}, {1, 340000}}, 1, 2};
  const struct {
    const char* what;
    FakeBackend::Disc first, second;
    bool present, polled;
    std::vector<unsigned> messages;
  } cases[] = {
      {"a short track put in", good, shortTrack, true, false, {178}},
      {"a CD Plus disc put in, a poll first", good, cdPlus, true, true, {179}},
      {"too large a disc put in", good, tooLarge, true, false, {176}},
      {"the disc taken out", good, good, false, false, {177}},
      {"a good disc for a short one", shortTrack, good, true, false, {}},
      {"a good disc for a short one, a poll first", shortTrack, other, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages->clear();
    useDrives({"sim:Reader"}, c.first);
    run({}, [&](CDiscdup& s) {
      s.GoToPage(kPageDisc);
      s.discPage().findChild<QLineEdit*>("control_1007")->setText(QStringLiteral("Mine"));
      // The page has read the first disc by now, so what it shows is out of date when Next is
      // pressed.
      fake->swapDisc(c.second);
      fake->present = c.present;
      // This poll uses up the drive's one report of the change. Next must then still judge the
      // second disc and not rely on being told again.
      if (c.polled) ASSERT_TRUE(timers->tick(&s, kPollTimer));
      s.OnNext();
      EXPECT_EQ(messages->shownIds(), c.messages);
      EXPECT_EQ(s.GetActiveIndex(), c.messages.empty() ? kPageDevice : kPageDisc);
      // The control follows the presence of a disc, not its fitness: it is enabled for a refused
      // disc too.
      EXPECT_EQ(s.discPage().findChild<QWidget*>("control_1013")->isEnabled(), c.present);
    });
  }

  const struct {
    const char* what;
    FakeBackend::Disc second;
    std::vector<unsigned> messages;
  } finishes[] = {{"a short track put in", shortTrack, {178}}, {"another good disc put in", other, {180}}};
  for (const auto& c : finishes) {
    SCOPED_TRACE(c.what);
    messages->clear();
    useDrives({"sim:Reader"}, good);
    run({}, [&](CDiscdup& s) {
      s.GoToPage(kPageDisc);
      // No name is typed in here; the one the page filled in when reading the disc is enough to go
      // on.
      s.OnNext();
      ASSERT_EQ(s.GetActiveIndex(), kPageDevice);
      s.GoToPage(kPageFinal);
      // The swap comes after the disc page has been left, so Finish is the step that has to
      // discover it.
      fake->swapDisc(c.second);
      s.OnFinish();
      EXPECT_EQ(messages->shownIds(), c.messages);
      EXPECT_EQ(s.GetActiveIndex(), kPageDisc);
      // Refusing must leave the wizard open, so the user can look at the new disc on the disc page
      // and go on from there.
      EXPECT_FALSE(s.recorded());
      EXPECT_FALSE(s.closedItself());
    });
  }
}

// discforge's stored drive decides which reader is current at the start, even if it is not the
// first in the list. A choice by the user then replaces it.
TEST_F(Startup, DiscforgesDriveFirstThenTheReaderTheUserPicks) {
  registerDiscforge();
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::currentUser, std::string(kProductKey) + "\\Settings")
                  .setString("CDROM_Drive", "sim:Other"));
  run({"/DISCTODISC"}, [&](CDiscdup& s) {
    EXPECT_EQ(s.player()->CurrentDriveName(), "sim:Other");
    QComboBox* readers = s.discPage().readers();
    ASSERT_EQ(readers->count(), 2);
    EXPECT_EQ(readers->currentIndex(), 1);
    EXPECT_EQ(readers->itemText(0), "CD-ROM Drive sim:Reader");
    readers->setCurrentIndex(0);
    // Setting the index alone does not emit `activated`, so the signal is sent by hand, as a click
    // in the list would do.
    emit readers->activated(0);
    EXPECT_EQ(s.player()->CurrentDriveName(), "sim:Reader");
    // Choosing a reader also reads its disc at once, without waiting for a poll.
    EXPECT_EQ(s.discPage().discText(), "Maximum Read Speed: 4X  (300 blocks per second)");
  });
  EXPECT_TRUE(messages->shown().empty());
}

}  // namespace
}  // namespace discdup::app::testing
