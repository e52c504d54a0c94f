// The layout validation window against a scripted generator, and "Import Session" over the real
// recorder driver and the simulated recorder holding a disc of three sessions that genisoimage
// made: the session lines and the imported layout against what isoinfo reports.
#include "apps/discforge/recording_ui/fsgen_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <QPushButton>

#include "apps/discforge/recording_ui/setup_strings.h"
#include "model/device/null_device.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/tests/fake_generator.h"
#include "model/recording/recorder_list.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "plugins/cdrkern/testing/writer_stand.h"
#include "plugins/isogen/tests/layout_listing.h"
#include "plugins/isogen/tests/support/import_fixtures.h"
#include "ui/core/command.h"
#include "ui/core/standard_commands.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::runTool;

// Tests a validation window and an import dialog with nobody at the screen: a callback takes the
// place of the modal loop, calls the dialog's handlers directly, and the test then compares what
// the dialog left behind. The import tests work from one disc built by outside tools and read it
// twice, once through the dialog and once through isoinfo on a flat copy of the same sessions.
// makeDisc comes before recorder() and isoinfo(), because it inserts the disc and fills starts_
// and flat_. The modal runner is set by a static call, so it is installed for one DoModal and
// cleared afterwards.
int runWith(::ui::CDialog& dlg, const std::function<int(::ui::CDialog&)>& body) {
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) { return body(d); });
  // The value that comes back is the dialog's own and may differ from what body returned: bodies
  // here return IDCANCEL, and where a test still expects IDOK the dialog has closed itself.
  const int result = dlg.DoModal();
  ::ui::CDialog::setModalRunner(nullptr);
  return result;
}

// A generator whose validation sends each progress call, lets the test press Cancel, sends each
// again and stops at the first non-zero answer.
class ScriptedValidation : public engine::testing::FakeGenerator {
 public:
  ScriptedValidation() : FakeGenerator(nullptr, nullptr, "ISO9660") {}
  // w has to be the progress dialog, since the cast result is used at once. The progress calls go
  // through w as a generator makes them; dlg serves to read the widgets.
  fsgen::ISORETURN ValidateFileSys(fsgen::CWnd* w) override {
    auto* dlg = dynamic_cast<CFsGenProgressDlg*>(w);
    caption = dlg->windowTitle();
    // A braced list is evaluated from left to right, so the four calls reach the window in this
    // order and answers[0] to answers[3] belong to them in turn.
    const auto sendAll = [&](std::vector<long>& answers) {
      answers = {w->OnSourceVolume("Going through pass #1"), w->OnStatusText("Adding \\DOCS\\A.TXT"),
                 w->OnProgress({0, 10, 5}), w->OnFileDone()};
    };
    sendAll(before);
    // The widgets are read between the two rounds, so they show what the first round put there,
    // before Cancel can change anything.
    bar = dlg->bar()->value();
    pass = dlg->passText()->text();
    item = dlg->itemText()->text();
    // The hook runs inside the validation, so a decision made in it can show up only in the
    // answers of the second round.
    if (pressCancel) pressCancel(*dlg);
    sendAll(after);
    // A stop request is looked at before fail, so a stopped validation reports kIsoStopped even
    // when fail is set.
    for (long a : after)
      if (a) return fsgen::kIsoStopped;
    return fail ? fsgen::ISORETURN(5) : fsgen::kIsoOk;
  }
  std::function<void(CFsGenProgressDlg&)> pressCancel;
  bool fail = false;
  QString caption, pass, item;
  // Starts at -1 so that a validation that never ran can't pass for one that moved the bar.
  int bar = -1;
  // The return values of the four progress calls before and after the hook; zero means go on,
  // anything else asks the generator to stop.
  std::vector<long> before, after;
};

TEST(FsGenProgressDlgTest, CancelAnswersAndTheResult) {
  struct Case {
    const char* name;
    int answer;  // to 1268; 0: Cancel not pressed
    bool fail;
    // What each of the four calls must return after the hook. Before it they must return 0 in
    // every row.
    long laterAnswers;
    bool result;
  } cases[] = {
      {"undisturbed", 0, false, 0, true},
      {"No keeps it going", ::ui::IDNO, false, 0, true},
      {"Yes stops it", ::ui::IDYES, false, 1, false},
      {"a failed validation", 0, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::ui::ScriptedMessageBoxes boxes;
    // Generator, dialog and message boxes are made anew for each row, so no answer or recorded
    // text carries over to the next.
    ScriptedValidation generator;
    generator.fail = c.fail;
    if (c.answer)
      generator.pressCancel = [&](CFsGenProgressDlg& dlg) {
        // The answer has to be queued first: OnCancel asks its question and acts on the reply
        // before it returns.
        boxes.answer(c.answer);
        dlg.OnCancel();
        // After Yes the button is disabled, so the question can't come up again while the
        // generator winds down; after No it stays usable for another try.
        EXPECT_EQ(dlg.cancelButton()->isEnabled(), c.answer != ::ui::IDYES);
      };
    CFsGenProgressDlg dlg(&generator);
    // OnStart runs the whole validation before it returns, so everything the generator recorded is
    // complete once runWith is back.
    const int result = runWith(dlg, [&](::ui::CDialog&) {
      dlg.show();
      dlg.OnStart();
      return int(::ui::IDCANCEL);
    });
    EXPECT_EQ(result, ::ui::IDOK);  // closed as accepted whatever happened
    EXPECT_EQ(generator.caption, "Validating Layout");
    EXPECT_EQ(generator.before, std::vector<long>(4, 0));
    EXPECT_EQ(generator.after, std::vector<long>(4, c.laterAnswers));
    // The position 5 in the range 0 to 10 that sendAll reports is 50 percent.
    EXPECT_EQ(generator.bar, 50);
    EXPECT_EQ(generator.pass, "Going through pass #1");
    EXPECT_EQ(generator.item, "Adding \\DOCS\\A.TXT");
    // Since DoModal gives IDOK in all four rows, result() is what tells a good validation from a
    // stopped or failed one.
    EXPECT_EQ(dlg.result(), c.result);
    // The question appears once per press of Cancel. The failed validation, where Cancel isn't
    // pressed, brings up no box from the dialog.
    EXPECT_EQ(boxes.shownIds(), c.answer ? std::vector<unsigned>{1268} : std::vector<unsigned>{});
  }
  // What a person sees while the layout is validated.
  ScriptedValidation generator;
  // The hook is borrowed for the picture because at that moment the window holds the first round's
  // texts and a half-filled bar.
  generator.pressCancel = [](CFsGenProgressDlg& dlg) {
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "validating_layout");
  };
  CFsGenProgressDlg dlg(&generator);
  runWith(dlg, [&](::ui::CDialog&) {
    dlg.show();
    dlg.OnStart();
    return int(::ui::IDCANCEL);
  });
}

// The simulated recorder behind the real driver, holding a disc of three sessions: ISO 9660 (or
// Joliet) with a label, Joliet without one (genisoimage -C/-M over the first), and one that no
// file system names.
class ImportSessionTest : public platform::testing::HomeFixture {
 protected:
  // A file of the layout's own at its root, "KEEP.TXT".
  template <typename L>
  void addKeepFile(L& l) {
    // The layout's type is a template parameter because Layout is declared further down in the
    // class and a parameter list can't name it yet. A failed assertion leaves this function alone,
    // so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    layoutdb::FileParams p;
    p.name = "KEEP.TXT";
    p.size = 10;
    // The entry consists of these values only; no KEEP.TXT is written to disk, and the source path
    // is simply the test's home folder.
    p.sourcePath = home().string();
    layoutdb::FNode* f = nullptr;
    ASSERT_TRUE(l.db()->GetRootNode()->AddFile(&p, 0, &f, nullptr));
  }
  void SetUp() override {
    HomeFixture::SetUp();
    // The binding keeps its state in statics that outlive a test, so it is emptied before this
    // test's own list and default go in.
    engine::FileSystemBinding::Reset();
    engine::FileSystemBinding::SetInstalledFileSystems(
        std::vector<fsgen::InstalledFileSystem>{{"ISO9660", "isogen"}, {"JOLIET", "joliet"}});
    engine::FileSystemBinding::SetDefaultFileSystemName("ISO9660");
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }
  void TearDown() override {
    // Taken down in the reverse order of making: the device was created while the stand was
    // serving the drive, and the stand holds a raw pointer to the transport that recorder_ owns.
    device_.reset();
    stand_.reset();
    recorder_.reset();
    engine::FileSystemBinding::Reset();
    HomeFixture::TearDown();
  }
  // A missing tool fails the test by name instead of skipping it, and the empty path returned then
  // makes the following run fail too.
  std::string tool(const char* name) {
    const std::string t = platform::testing::findTool(name);
    EXPECT_FALSE(t.empty()) << "outside tool '" << name << "' is not installed";
    return t;
  }
  // Returns the tool's output. A non-zero exit status is recorded with that output as the message,
  // and the test carries on.
  std::string run(std::vector<std::string> argv) {
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    return out;
  }
  // The "-C" pair discimg prints, as "last,next"; next is the session's start.
  static std::uint32_t nextStart(const std::string& pair) {
    // For "0,11702" and a line end this gives 11702, as stoul stops at the first character that is
    // no digit. Without a comma, npos + 1 wraps to 0 and the text is parsed from its start; empty
    // output makes stoul throw.
    return std::uint32_t(std::stoul(pair.substr(pair.find(',') + 1)));
  }

  // `jolietFirst`: the first session has Joliet names too (the generator names a disc's file
  // system by its first descriptor set).
  void makeDisc(bool jolietFirst = false) {
    // Builds the sessions strictly one after another, since each later one needs the pair of block
    // numbers that discimg prints after storing the one before it.
    const fs::path a = home() / "first", b = home() / "second";
    fs::create_directories(a / "DOCS");
    fs::create_directories(b / "Photos 96");
    platform::testing::writeFile(a / "README.TXT", fsgen::testing::seededBytes(3000, 1));
    platform::testing::writeFile(a / "DOCS" / "PLAN.DOC", fsgen::testing::seededBytes(70000, 2));
    platform::testing::writeFile(b / "New in session two.txt", fsgen::testing::seededBytes(40, 3));
    platform::testing::writeFile(b / "Photos 96" / "Beach.jpeg", fsgen::testing::seededBytes(9000, 4));
    const std::string genisoimage = tool("genisoimage"), discimg = DISCFORGE_BINARY_DIR "/bin/discimg";
    const fs::path disc = home() / "disc.cdd", s1 = home() / "s1.iso", s2 = home() / "s2.iso", s3 = home() / "s3.iso";
    std::vector<std::string> first{genisoimage, "-quiet", "-V", "FIRST", "-o", s1.string(), a.string()};
    // Position 2 lies behind the program name and "-quiet" and ahead of "-V", so the new option
    // doesn't come between another option and its value.
    if (jolietFirst) first.insert(first.begin() + 2, "-J");
    run(first);
    // The first session begins at block 0, so isoinfo() adds no -T for it.
    starts_.push_back(0);
    const std::string pair2 = run({discimg, "load-iso", disc.string(), s1.string()});
    starts_.push_back(nextStart(pair2));
    // The pair tells genisoimage where the session will lie, so the addresses it writes count from
    // the start of the disc. The first line alone is passed, because a line end would become part
    // of the argument. With -M the new tree also takes in the files of the first session.
    run({genisoimage, "-quiet", "-J", "-input-charset", "utf-8", "-V", "", "-C", pair2.substr(0, pair2.find('\n')),
         "-M", s1.string(), "-o", s2.string(), b.string()});
    const std::string pair3 = run({discimg, "append-iso", disc.string(), s2.string()});
    starts_.push_back(nextStart(pair3));
    // 300 blocks of 2048 zero bytes, 614400 in all: readable data, but with no volume descriptor
    // in which a file system could be found.
    platform::testing::writeFile(s3, std::vector<std::uint8_t>(300 * 2048, 0));
    run({discimg, "append-iso", disc.string(), s3.string()});
    run({discimg, "insert", "sim:Recorder", disc.string()});
    // One flat image of the sessions at their blocks, for isoinfo.
    std::vector<std::uint8_t> flat = platform::testing::readFile(s1);
    // Each session is placed at its own start by padding with zeros up to it: a start of 1000 puts
    // the first byte at 2048000. The sessions must be taken in ascending order, because resize
    // would cut off data lying beyond a smaller start.
    for (auto [start, file] : {std::pair{starts_[1], s2}, std::pair{starts_[2], s3}}) {
      flat.resize(std::size_t(start) * 2048, 0);
      const auto bytes = platform::testing::readFile(file);
      flat.insert(flat.end(), bytes.begin(), bytes.end());
    }
    flat_ = home() / "flat.img";
    platform::testing::writeFile(flat_, flat);
  }

  // The driver device over the simulated recorder.
  device::TargetDevice& recorder() {
    // Built on the first call and kept, so a test may call this repeatedly and gets the same
    // device. A disc has to be inserted beforehand if the dialog is to find sessions.
    if (device_) return *device_;
    EXPECT_TRUE(scsi::shareDrive("sim:Recorder", recorder_).isOk());
    // The stand receives a bare pointer; recorder_ stays the owner and has to outlive it.
    stand_ = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{recorder_.get()});
    EXPECT_TRUE(stand_->started());
    CBusScanner scanner;
    // Index 0 below counts on this: with simulated drives left out of the list, the first recorder
    // found is the one reached through the driver.
    scanner.SetListSimulated(false);
    scanner.ScanBus();
    device_ = scanner.CreateRecorderAt(0);
    EXPECT_TRUE(device_ && device_->IsValid());
    return *device_;
  }

  // Runs isoinfo on the flat image. start is the session's first block and is passed with -T; zero
  // leaves the option out and reads the first session.
  std::string isoinfo(std::vector<std::string> args, std::uint32_t start) {
    std::vector<std::string> argv{tool("isoinfo"), "-i", flat_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (start) argv.insert(argv.end(), {"-T", std::to_string(start)});
    return run(argv);
  }

  // A layout whose first session has the named file system.
  struct Layout {
    // One empty session is added at once, so first() has something to refer to.
    Layout() { disc.AppendSession(std::make_unique<engine::SesnDescriptor>()); }
    engine::SesnDescriptor& first() { return *disc.GetFirstSession(); }
    // Looked up on every call and not kept, because an import can switch the session to another
    // file system and with it to another generator.
    layoutdb::Database* db() { return engine::GeneratorFileSystem::Of(first()).GetDatabase(); }
    engine::DiscDescriptor disc;
  };
  void bind(Layout& l, const char* name) {
    ASSERT_NE(engine::GeneratorFileSystem::Of(l.first()).InitializeFileSystemByName(1, name), nullptr);
  }

  // Runs the dialog; `body` acts in it. Answers the dialog's result.
  int runImport(Layout& l, device::TargetDevice& device, const std::function<void(CImportSessionDlg&)>& body,
                std::string* discName = nullptr) {
    // Takes the disc name when the test doesn't ask for it. It is declared ahead of the dialog,
    // which is given its address, and so outlives it.
    std::string name;
    CImportSessionDlg dlg(&device, &l.first(), discName ? discName : &name);
    common::IntlSettings settings;
    // Puts the date in the order and with the blanks that isoinfo prints, so the session lines can
    // be compared as text.
    settings.sShortDate = "yyyy mm dd";
    dlg.SetFormats(settings);
    return runWith(dlg, [&](::ui::CDialog&) {
      body(dlg);
      return int(::ui::IDCANCEL);
    });
  }

  // Reduces the layout to the form that isoinfoListing produces. Both sides are maps keyed by
  // path, so the order in which files were added doesn't matter.
  std::map<std::string, fsgen::testing::Listed> imported(layoutdb::Database& db) {
    std::map<std::string, fsgen::testing::Listed> out;
    for (const auto& [path, item] : fsgen::testing::layoutItems(db))
      out[path] = fsgen::testing::listedItem(item.type, item.size, item.lbn);
    return out;
  }

  ::ui::ScriptedMessageBoxes boxes;
  // The order of these three matters: members are destroyed from the last to the first, so the
  // device goes before the stand and the stand before the transport, as in TearDown.
  std::unique_ptr<scsi::Transport> recorder_;
  std::unique_ptr<cdrkern::testing::WriterStand> stand_;
  std::unique_ptr<device::TargetDevice> device_;
  // The first block of each session, in blocks of 2048 bytes; index 0 is session 1.
  std::vector<std::uint32_t> starts_;
  fs::path flat_;
};

// The window validation shows its progress in belongs to discforge's window: its Help shows the
// program's help.
TEST(FsGenProgressDlgTest, HelpShowsTheProgramsHelp) {
  // Stands in for the main window: it names app as the target of its commands, and the handler on
  // app counts how often help was asked for.
  struct ProgramWindow : QWidget, ::ui::CommandRoute {
    std::vector<::ui::CCmdTarget*> commandTargets() override { return {&app}; }
    ::ui::CCmdTarget app;
  } program;
  int shown = 0;
  program.app.onCommand(::ui::ID_HELP, [&] { ++shown; });
  program.app.onUpdate(::ui::ID_HELP, [](::ui::CCmdUI& cmd) { cmd.Enable(true); });
  ScriptedValidation generator;
  CFsGenProgressDlg dlg(&generator, &program);
  auto* help = dlg.findChild<QPushButton*>(QStringLiteral("ctl_57669"));
  ASSERT_NE(help, nullptr);
  // Checked before the click because click() on a disabled button does nothing, which would
  // otherwise show up only as a wrong count.
  EXPECT_TRUE(help->isEnabled());
  help->click();
  EXPECT_EQ(shown, 1);
}

TEST_F(ImportSessionTest, SessionLinesAreWhatIsoinfoReports) {
  ASSERT_NO_FATAL_FAILURE(makeDisc());
  Layout l;
  bind(l, "ISO9660");
  // Filled inside the callback, since the dialog is gone when runImport returns.
  QStringList lines;
  runImport(l, recorder(), [&](CImportSessionDlg& dlg) {
    for (int i = 0; i < dlg.sessions()->count(); ++i) lines << dlg.sessions()->item(i)->text();
    // The first session is selected from the beginning, so Import works without a choice in the
    // list.
    EXPECT_EQ(dlg.sessions()->currentRow(), 0);
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "import_session");
    // The session no file system names is refused; the dialog stays.
    dlg.sessions()->setCurrentRow(2);
    dlg.OnImport();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{1379});
    EXPECT_TRUE(dlg.importButton()->isEnabled());
    dlg.OnStop();
  });
  // Fatal on a mismatch, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
  // The first pattern drops the blanks that pad the volume name. The second splits off the
  // seconds, the one part of the time that has to be rounded.
  const std::regex volume(R"(Volume id: ?([^\n]*?) *\n)"), created(R"(Creation Date:\s+(\d+ \d+ \d+ \d+:\d+:)(\d+))");
  const char* kinds[] = {"   [ISO-9660]", "   [Microsoft Joliet]"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string dump = isoinfo({"-d", "-debug"}, starts_[std::size_t(i)]);
    std::smatch v, c;
    ASSERT_TRUE(std::regex_search(dump, v, volume)) << dump;
    ASSERT_TRUE(std::regex_search(dump, c, created)) << dump;
    // A session labelled FIRST gives "[FIRST]". The text for a missing label ends in a blank, so
    // with the three that begin the kind, four blanks follow it.
    const std::string label = v[1].str().empty() ? "[NO_LABEL] " : "[" + v[1].str() + "]";
    // The layout keeps times in the packed date form: whole seconds rounded down to even ones.
    const int even = std::stoi(c[2].str()) / 2 * 2;
    // Seconds of 07 become 3 * 2 = 6 and need the zero put back to read "06"; 37 becomes 36.
    const std::string seconds = (even < 10 ? "0" : "") + std::to_string(even);
    EXPECT_EQ(lines[i].toStdString(),
              "Session " + std::to_string(i + 1) + " -  [" + c[1].str() + seconds + "]   " + label + kinds[i]);
  }
  EXPECT_TRUE(lines[1].contains("[NO_LABEL]"));
  EXPECT_EQ(lines[2], "Unrecognized session");
}

TEST_F(ImportSessionTest, ImportedLayoutIsWhatIsoinfoLists) {
  ASSERT_NO_FATAL_FAILURE(makeDisc());
  Layout l;
  bind(l, "ISO9660");
  std::string discName;
  CImportSessionDlg* seen = nullptr;
  const int result = runImport(
      l, recorder(),
      [&](CImportSessionDlg& dlg) {
        seen = &dlg;
        dlg.discNameEdit()->setText("Backup of May");
        dlg.OnImport();
        // Once the import has begun neither the button nor the list can be used, so the same
        // dialog can't start a second one.
        EXPECT_FALSE(dlg.importButton()->isEnabled());
        EXPECT_FALSE(dlg.sessions()->isEnabled());
        EXPECT_EQ(dlg.importResult(), 0);
      },
      &discName);
  // The callback returned IDCANCEL, so IDOK shows that the import itself closed the dialog.
  EXPECT_EQ(result, ::ui::IDOK);
  EXPECT_EQ(discName, "Backup of May");
  EXPECT_TRUE(boxes.shownIds().empty());
  ASSERT_NE(l.db(), nullptr);
  // Start 0 matches the preselected first row; importing another row would call for that session's
  // entry in starts_.
  EXPECT_EQ(imported(*l.db()), fsgen::testing::isoinfoListing(isoinfo({"-l"}, 0)));
  EXPECT_TRUE(l.first().IsFSysImported());
}

TEST_F(ImportSessionTest, AJolietSessionNeedsAnEmptyLayout) {
  ASSERT_NO_FATAL_FAILURE(makeDisc(true));
  // A layout holding ISO 9660 files: refused, nothing imported.
  {
    // The layout lives in its own block, but boxes belongs to the fixture, which is why it is
    // cleared at the end of the block.
    Layout l;
    bind(l, "ISO9660");
    ASSERT_NO_FATAL_FAILURE(addKeepFile(l));
    const auto before = imported(*l.db());
    runImport(l, recorder(), [&](CImportSessionDlg& dlg) {
      dlg.sessions()->setCurrentRow(0);
      dlg.OnImport();
    });
    // Fatal on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{1401});
    EXPECT_EQ(boxes.shown().back().text,
              "You can not import a \"JOLIET\" session with \"ISO9660\" data in the layout.");
    EXPECT_EQ(imported(*l.db()), before);
    EXPECT_FALSE(l.first().IsFSysImported());
    boxes.clear();
  }
  // An empty layout switches to Joliet and takes the session as isoinfo lists its Joliet tree.
  Layout l;
  bind(l, "ISO9660");
  runImport(l, recorder(), [&](CImportSessionDlg& dlg) {
    dlg.sessions()->setCurrentRow(0);
    dlg.OnImport();
  });
  EXPECT_TRUE(boxes.shownIds().empty());
  auto* generator = engine::GeneratorFileSystem::Of(l.first()).GetGenerator();
  ASSERT_NE(generator, nullptr);
  // The generator's own spelling differs from "JOLIET", the name under which it is installed, so
  // the two can't be compared directly.
  EXPECT_EQ(generator->GetFileSystemProperties()->GetFileSysName(), "Joliet");
  // With -J isoinfo walks the Joliet tree; without it the same session would be listed under its
  // ISO 9660 names.
  EXPECT_EQ(imported(*l.db()), fsgen::testing::isoinfoListing(isoinfo({"-J", "-l"}, 0)));
}

// A fresh configuration stores no default file system: the first installed one (ISO9660) is the
// default, so an ISO 9660 session joins an ISO 9660 layout that holds files already.
TEST_F(ImportSessionTest, WithoutAStoredDefaultAnIsoSessionJoinsAnIsoLayoutHoldingFiles) {
  ASSERT_NO_FATAL_FAILURE(makeDisc());
  ASSERT_TRUE(platform::Profile().WriteProfileString("File System Properties", "DefaultFileSystem", "").isOk());
  // This discards what SetUp put into the binding, the list of file systems included, so the list
  // is given again. SetDefaultFileSystemName is deliberately not called this time.
  engine::FileSystemBinding::Reset();
  engine::FileSystemBinding::SetInstalledFileSystems(
      std::vector<fsgen::InstalledFileSystem>{{"ISO9660", "isogen"}, {"JOLIET", "joliet"}});
  Layout l;
  bind(l, "ISO9660");
  ASSERT_NO_FATAL_FAILURE(addKeepFile(l));
  auto expected = fsgen::testing::isoinfoListing(isoinfo({"-l"}, 0));
  const auto before = imported(*l.db());
  // insert keeps an entry that is already there. The first session holds README.TXT and DOCS with
  // PLAN.DOC, so KEEP.TXT collides with nothing and is simply added.
  expected.insert(before.begin(), before.end());
  runImport(l, recorder(), [&](CImportSessionDlg& dlg) {
    dlg.sessions()->setCurrentRow(0);
    dlg.OnImport();
  });
  EXPECT_TRUE(boxes.shownIds().empty());
  EXPECT_TRUE(l.first().IsFSysImported());
  EXPECT_EQ(imported(*l.db()), expected) << "the session's files as isoinfo lists them, and the layout's own";
}

TEST_F(ImportSessionTest, AnUnreadableTableOfContentsEndsTheDialog) {
  Layout l;
  bind(l, "ISO9660");
  // No disc and no driver are needed: from this device the dialog gets no sessions, and it reports
  // that itself with message 1262.
  device::CNullDevice null;
  const int result = runImport(l, null, [&](CImportSessionDlg& dlg) { EXPECT_EQ(dlg.sessions()->count(), 0); });
  EXPECT_EQ(result, ::ui::IDCANCEL);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{1262});
}

}  // namespace
}  // namespace recording::ui
