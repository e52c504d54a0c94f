// The wizard offscreen: pages, buttons, message dialogs, the completion list, self-deletion and
// the second start, in a temporary configuration root.
#include "apps/remover/app/remover_app.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <fstream>

#include "platform/core/paths.h"
#include "platform/core/removal_log.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace remover::app {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made and an old file is overwritten, so a test can name a path
// without preparing it and a loop can restore a file that an earlier round removed.
void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file's line in the log as a registration writes it, the fingerprint taken by sha256sum.
std::string written(const fs::path& file, std::string name = {}) {
  // The first 64 characters of the tool's output are the SHA-256 in hexadecimal. For the fixture's
  // remover file, whose text is "program", the line ends in size:7. A `name` is given when the log
  // should hold a relative entry, which the removal resolves against the program folder.
  std::string out;
  EXPECT_EQ(platform::testing::runTool({"sha256sum", file.string()}, &out), 0) << out;
  if (name.empty()) name = file.string();
  return name + "=sha256:" + out.substr(0, 64) + " size:" + std::to_string(fs::file_size(file)) + "\n";
}

// The page's labels carry their number as object name. A label that is not there gives an empty
// string, so a comparison with the expected text fails without a crash.
QString labelText(QWidget* page, int id) {
  auto* l = page->findChild<QLabel*>(QString::number(id));
  return l ? l->text() : QString();
}

// Each test gets its own home with a small file in place of the remover, and drives the real
// wizard through its page callback. Message boxes are answered by `boxes`, which also keeps what
// was shown.
class WizardTest : public platform::testing::XdgHomeFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first, since home() is used right below.
    XdgHomeFixture::SetUp();
    bin = home() / "bin";
    put(bin / "remover", "program");
    ctx = ProgramContext();  // the program's own places, as its main() sets them
    ctx.program = bin / "remover";
    ctx.programDir = bin;
  }
  // DstDir names the folder in which the program lies, so the removal does not ask whether the
  // software was moved and the confirmation stays the single question.
  void writeLog(const std::string& body) { put(ctx.logPath, "[Uninstall]\nDstDir=" + bin.string() + "\n" + body); }
  // Runs the wizard; `act` answers each page as it is shown, by its order.
  void run(const std::vector<std::function<void(CSetupPage&)>>& act, CRemoverApp* app = nullptr) {
    // The application is made here and not in SetUp, because tests change ctx before they call
    // run.
    std::optional<CRemoverApp> own;
    if (!app) app = &own.emplace(ctx);
    std::size_t n = 0;
    app->onPageShown = [&](CSetupPage& page) {
      if (n >= act.size()) {  // ended, so that a failing test does not hang
        ADD_FAILURE() << "one page more than expected";
        // The last page has its Exit button disabled and can be left by Finish alone; the others
        // are left by Exit.
        page.PressButton(dynamic_cast<CRemoverDonePage*>(&page) ? kMainButton : kExitButton);
        return;
      }
      act[n++](page);
    };
    EXPECT_EQ(app->Run(), 0);
    // Catches the opposite case, a wizard that ended before it had shown all the expected pages.
    EXPECT_EQ(n, act.size());
  }

  fs::path bin;
  RemovalContext ctx;
  // A box without a scripted answer is taken as Yes by these tests, which is why they script No
  // alone.
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(WizardTest, MissingLogKeepsTheWelcomePageAndExitRemovesNothing) {
  // A file that a removal could take, so that its survival at the end means something.
  put(data.path() / "applications/halvane-waveedit.desktop");
  run({[&](CSetupPage& page) {
    EXPECT_EQ(page.windowTitle(), "Halvane Discforge 2");
    EXPECT_EQ(labelText(&page, 1100), "Uninstall");
    EXPECT_EQ(page.button(kMainButton)->text(), "&Next >");
    EXPECT_TRUE(page.button(kExitButton)->isEnabled());
    EXPECT_FALSE(page.button(kBackButton)->isEnabled());
    ui::testing::saveScreenshot(ui::testing::grabImage(&page), "remover_welcome");
    page.PressButton(kMainButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Information");
    // The log by the name it has in the data folder.
    EXPECT_EQ(boxes.shown()[0].text.toStdString(),
              "Uninstall cannot find the file remover.log. Without this file the Halvane Discforge software "
              "cannot be removed from your system. Please consult the documentation for an information how to "
              "uninstall the software.");
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(page.button(kMainButton)->isEnabled());  // Next comes back
    // The log appears after the message was shown. Leaving by Exit must remove nothing even though
    // a valid log now lists the file with the right fingerprint.
    writeLog("[Sections]\ns=\n[Section:s]\n" + written(data.path() / "applications/halvane-waveedit.desktop"));
    page.PressButton(kExitButton);
  }});
  EXPECT_TRUE(fs::exists(data.path() / "applications/halvane-waveedit.desktop"));
  EXPECT_TRUE(fs::exists(ctx.logPath));
}

TEST_F(WizardTest, CompletionPageCannotBeClosedAndListsWhatStayed) {
  struct Case {
    const char* name;
    std::string log;
    const char* screenshot;
    bool clean;
  };
  // Made once: the first case removes it, and the second does not list it.
  put(data.path() / "applications/halvane-discdup.desktop");
  // The second log holds two entries that must be refused: a file outside the allowed folders, and
  // a program name with a character that IsBareProgramName does not accept. Hence the two lines
  // expected on the last page.
  const Case cases[] = {
      {"everything went",
       "[Sections]\ns=\n[Section:s]\n" + written(data.path() / "applications/halvane-discdup.desktop"),
       "remover_complete", true},
      {"refusals listed", "[Sections]\ns=\n[Section:s]\n/etc/hostname=\n[Self_Registry]\nx;y=\n",
       "remover_complete_with_list", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLog(c.log);
    // The boxes of the earlier round would otherwise count towards the single question expected
    // below.
    boxes.clear();
    run({[&](CSetupPage& page) { page.PressButton(kMainButton); },
         [&](CSetupPage& page) {
           auto& done = dynamic_cast<CRemoverDonePage&>(page);
           EXPECT_EQ(labelText(&page, 1100), "Uninstall Complete");
           EXPECT_EQ(page.button(kMainButton)->text(), "&Finish");
           EXPECT_FALSE(page.button(kExitButton)->isEnabled());
           if (c.clean) {
             EXPECT_EQ(labelText(&page, 1110), "The Halvane Discforge software has been successfully removed.");
             EXPECT_TRUE(done.listedProblems().isEmpty());
           } else {
             EXPECT_FALSE(labelText(&page, 1110).contains("successfully"));
             const QStringList lines = done.listedProblems();
             ASSERT_EQ(lines.size(), 2);
             EXPECT_TRUE(lines.join('\n').contains("/etc/hostname")) << lines.join('\n').toStdString();
             EXPECT_TRUE(lines.join('\n').contains("x;y"));
           }
           ui::testing::saveScreenshot(ui::testing::grabImage(&page), c.screenshot);
           // Three ways out are tried: closing the window, reject(), which Escape calls, and the
           // disabled Exit button. The cast is needed because CSetupPage makes reject() protected;
           // the call is virtual and still reaches the page's override.
           page.close();
           static_cast<QDialog&>(page).reject();
           page.PressButton(kExitButton);
           EXPECT_TRUE(page.isVisible());
           page.PressButton(kMainButton);
         }});
    // The two questions: nothing else was asked.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Uninstall");
    EXPECT_EQ(boxes.shown()[0].buttonTexts, QStringList({"&Yes", "&No"}));
    // Matters in the case with refusals alone; the other case passes whether or not the machine
    // has this file.
    EXPECT_TRUE(fs::exists("/etc/hostname") || c.clean);
    // The log goes even when entries were refused, since refusals are reported and do not stop the
    // removal.
    EXPECT_FALSE(fs::exists(ctx.logPath));
  }
}

TEST_F(WizardTest, DecliningTheQuestionStaysOnTheWelcomePage) {
  put(data.path() / "applications/halvane-discdup.desktop");
  writeLog("[Sections]\ns=\n[Section:s]\n" + written(data.path() / "applications/halvane-discdup.desktop"));
  // One No for the first press of Next. The page must survive it with its button working, as the
  // second press goes through the whole removal.
  boxes.answer(ui::IDNO);
  run({[&](CSetupPage& page) {
         page.PressButton(kMainButton);
         EXPECT_TRUE(page.isVisible());
         EXPECT_TRUE(fs::exists(data.path() / "applications/halvane-discdup.desktop"));
         page.PressButton(kMainButton);  // Yes this time
       },
       [&](CSetupPage& page) { page.PressButton(kMainButton); }});
  EXPECT_FALSE(fs::exists(data.path() / "applications/halvane-discdup.desktop"));
}

// Remover's own file goes after Finish only when the log lists it; its folder when emptied.
TEST_F(WizardTest, SelfDeletion) {
  struct Case {
    const char* name;
    bool listed;
    bool buildTree;
  };
  // The build tree case has to stay last: it points ctx at the built program, and nothing sets ctx
  // back for a later round.
  const Case cases[] = {{"installed copy", true, false}, {"not listed", false, false}, {"build tree", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round deletes this file and its folder, so both are made again.
    put(bin / "remover", "program");
    if (c.buildTree) {
      ctx.program = fs::path(DISCFORGE_BINARY_DIR) / "bin" / "remover";
      ctx.programDir = ctx.program.parent_path();
      ASSERT_TRUE(fs::is_regular_file(ctx.program));
    }
    // The built program is compared byte for byte afterwards, as a removal that touched it would
    // spoil the build folder.
    const auto before = c.buildTree ? platform::testing::readFile(ctx.program) : std::vector<std::uint8_t>{};
    put(ctx.logPath,
        "[Uninstall]\nDstDir=" + ctx.programDir.string() + "\n" +
            (c.listed ? "[Sections]\nprogram=\n[Section:program]\n" + written(ctx.program, "remover") : std::string()));
    run({[&](CSetupPage& page) { page.PressButton(kMainButton); },
         [&](CSetupPage& page) {
           EXPECT_TRUE(fs::exists(ctx.program));  // still there while the last page shows
           page.PressButton(kMainButton);
         }});
    EXPECT_EQ(fs::exists(ctx.program), !c.listed);
    // The log has no Directories section here, so the folder goes as part of the program's own
    // deletion. It is empty by then, because the remover was its one file.
    EXPECT_EQ(fs::exists(ctx.programDir), !c.listed);
    if (c.buildTree) {
      EXPECT_EQ(platform::testing::readFile(ctx.program), before);
    }
  }
}

// Of the XDG data folder only what the suite's registrations write goes, whatever the log says;
// its own data folder may be emptied but for the discs a user recorded on the simulated drives.
TEST_F(WizardTest, OtherProgramsFilesStayWhateverTheLogLists) {
  const fs::path d = data.path();
  // None of these is a file the suite's registrations write. The .bak name differs from one of
  // them by its ending alone, so a comparison by prefix would wrongly let it go.
  const std::vector<fs::path> theirs = {d / "keyrings/login.keyring", d / "applications/other.desktop",
                                        d / "applications/halvane-discdup.desktop.bak", d / "halvane/x"};
  const std::vector<fs::path> ours = {d / "applications/halvane-discdup.desktop",
                                      d / "kio/servicemenus/halvane-shellmenu.desktop",
                                      platform::dataRoot() / "old.log"};
  const fs::path disc = platform::dataRoot() / "discs/CD-ROM.disc";
  std::string files, folders;
  const std::vector<fs::path> user = {disc};
  // All files get a correct fingerprint and have their folder listed too. What stays therefore
  // stays because of its place, and not because its content differs from the log.
  for (const auto* list : {&theirs, &ours, &user})
    for (const fs::path& f : *list) {
      put(f);
      files += written(f);
      folders += f.parent_path().string() + "=\n";
    }
  writeLog("[Sections]\ns=\n[Section:s]\n" + files + "[Directories]\n" + folders + d.string() + "=\n");
  QStringList listed;
  run({[&](CSetupPage& page) { page.PressButton(kMainButton); },
       [&](CSetupPage& page) {
         listed = dynamic_cast<CRemoverDonePage&>(page).listedProblems();
         page.PressButton(kMainButton);
       }});
  for (const fs::path& f : theirs) {
    EXPECT_TRUE(fs::exists(f)) << f;
    // A refused file must also be named to the user on the last page.
    EXPECT_TRUE(listed.join('\n').contains(QString::fromStdString(f.string()))) << f;
  }
  for (const fs::path& f : ours) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(d / "kio")) << "emptied registration folders go";
  EXPECT_TRUE(fs::exists(disc));
  EXPECT_FALSE(listed.join('\n').contains(QString::fromStdString(disc.string()))) << "kept, not a problem";
  EXPECT_TRUE(fs::is_directory(d));
}

// A file that is not a removal log is refused with a message saying so, and kept as it was.
TEST_F(WizardTest, AFileThatIsNotARemovalLogIsRefusedAndKept) {
  // A fixed seed gives the same bytes in each run. Taking the top eight bits of x yields control
  // characters as well, which no removal log holds.
  std::string random(4096, '\0');
  std::uint32_t x = 12345;
  for (char& c : random) c = char((x = x * 1103515245u + 12345u) >> 24);
  // The cases fail at different points: a control character, a size one byte over the limit, a
  // line before the first section, and sections of which none belongs to a removal log.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"random bytes", random},
      {"larger than any log", std::string(platform::kRemovalLogMaxBytes + 1, ';')},
      {"text of another kind", "just some notes\n[Uninstall]\n"},
      {"INI of another program", "[General]\nName=x\n"},
  };
  put(data.path() / "applications/halvane-discdup.desktop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(ctx.logPath, c.bytes);
    boxes.clear();
    run({[&](CSetupPage& page) {
      page.PressButton(kMainButton);
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text.toStdString(), NotALogText(ctx.logPath.string()));
      EXPECT_NE(boxes.shown()[0].text.toStdString().find("is not a removal log"), std::string::npos);
      EXPECT_TRUE(page.isVisible());
      page.PressButton(kExitButton);
    }});
    const auto kept = platform::testing::readFile(ctx.logPath);
    // The whole content is compared, so a log that was rewritten or cut short would fail too.
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == c.bytes);
  }
  EXPECT_TRUE(fs::exists(data.path() / "applications/halvane-discdup.desktop"));
}

TEST_F(WizardTest, SecondStartBringsTheFirstForward) {
  CRemoverApp first(ctx);
  ASSERT_TRUE(first.TakeInstanceLock());
  QSignalSpy forward(&first, &CRemoverApp::broughtForward);
  CRemoverApp second(ctx);
  EXPECT_FALSE(second.TakeInstanceLock());
  // The signal may have arrived while the second start tried for the lock, and wait() sees new
  // signals alone, so the count is looked at first. Otherwise it waits up to ten seconds.
  EXPECT_TRUE(forward.count() == 1 || forward.wait(10000));
}

}  // namespace
}  // namespace remover::app
