// The disc wizard driven through its pages on the real application: finish codes and the
// document's reaction, the page flow, the pages, the capacity graph, extension programs from the
// registry and the disc image page.
#include "disc_wizard_fixture.h"

using namespace discforge::shell;
using namespace discforge::shell::testing;
namespace fs = std::filesystem;
using platform::testing::runTool;
using wizard::kIdBack;
using wizard::kIdNext;

// ---- finish codes and the document's reaction

TEST_F(WizardTest, ClosingOnFirstExtTermOrMainTermKeepsTheLayoutAndItsModifiedFlag) {
  addDataFile("KEEP.TXT", 4000);
  doc->SetModifiedFlag();
  // Cancel on the first page closes without a question and leaves the layout alone; no answer is
  // queued, and the next check proves that none was needed.
  EXPECT_EQ(run([](CDiscWizShell& w) { w.OnCancel(); }), kFinishKeep);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(doc->HasContents());
  EXPECT_TRUE(doc->IsModified());  // a later close still asks to save

  // The same layout goes through a second run, this time finished from MainTerm with its third
  // choice.
  EXPECT_EQ(run([](CDiscWizShell& w) {
              w.SetActivePage(kPageMainTerm);
              page<CDwMainTermPage>(w, kPageMainTerm)->radio(2)->setChecked(true);
              w.OnFinish();
            }),
            kFinishKeep);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(WizardTest, CancelAsksAndNoStaysYesStartsANewLayoutAfterTheSaveQuestion) {
  addDataFile("OLD.TXT", 4000);
  doc->SetModifiedFlag();
  boxes.answer(ui::IDNO);   // 7028: stay
  boxes.answer(ui::IDYES);  // 7028: leave
  boxes.answer(ui::IDNO);   // save changes? no
  int stayedOn = -1;
  EXPECT_EQ(run([&](CDiscWizShell& w) {
              // Cancel asks only after the wizard has left its first page, so one Next comes
              // before it.
              w.OnNext();
              w.OnCancel();
              stayedOn = w.GetActiveIndex();
              w.OnCancel();
            }),
            kFinishNewLayout);
  EXPECT_EQ(stayedOn, kPageGrossType);
  // Each Cancel asks 7028 once. The save question 0xF103 follows the Yes, because that finish code
  // makes the document start a new layout while this one is modified.
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{7028, 7028, 0xF103}));
  EXPECT_FALSE(doc->HasContents());
  EXPECT_FALSE(doc->IsModified());

  // An unmodified layout is replaced without the save question.
  boxes.clear();
  // SetModifiedFlag is not called this time, so a single answer is enough.
  addDataFile("NEW.TXT", 4000);
  boxes.answer(ui::IDYES);
  EXPECT_EQ(run([](CDiscWizShell& w) {
              w.OnNext();
              w.OnCancel();
            }),
            kFinishNewLayout);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{7028});
  EXPECT_FALSE(doc->HasContents());
}

TEST_F(WizardTest, MainTermFinishesCreateOrShow109OnAnEmptyLayout) {
  // The order of the cases matters: the document is not emptied between them, so both empty cases
  // have to run before A.TXT and then B.TXT are added.
  struct Case {
    int choice;
    bool contents;
    int code;
    std::vector<unsigned> boxes;
    std::vector<unsigned> posted;
  } const cases[] = {{0, false, kFinishCreateCD, {109}, {}},
                     {1, false, kFinishCreateImage, {109}, {}},
                     {0, true, kFinishCreateCD, {}, {32771}},
                     {1, true, kFinishCreateImage, {}, {32816}}};
  std::vector<unsigned> posted;
  // The document serves the two commands; the stand-ins only note that they arrived.
  for (unsigned id : {32771u, 32816u}) doc->onCommand(id, [&posted, id] { posted.push_back(id); });
  for (const Case& c : cases) {
    // The trace number is the choice in tens plus the contents flag: 11 is the disc image choice
    // on a filled layout.
    SCOPED_TRACE(c.choice * 10 + c.contents);
    boxes.clear();
    // The command handlers hold this vector by reference, so clearing it starts each case afresh
    // without registering them again.
    posted.clear();
    if (c.contents) addDataFile(c.choice ? "B.TXT" : "A.TXT", 100);
    EXPECT_EQ(run([&](CDiscWizShell& w) {
                w.SetActivePage(kPageMainTerm);
                page<CDwMainTermPage>(w, kPageMainTerm)->radio(c.choice)->setChecked(true);
                w.OnFinish();
              }),
              c.code);
    EXPECT_EQ(boxes.shownIds(), c.boxes);
    EXPECT_TRUE(posted.empty());  // posted, not run inside the command
    QApplication::processEvents();
    // On an empty layout the finish code is returned all the same, but box 109 takes the place of
    // the command.
    EXPECT_EQ(posted, c.posted);
  }
}

// ---- the page flow of a data disc

TEST_F(WizardTest, JolietSkipsFileNamesAndBackFromFSysDropsTheFileSystem) {
  int afterNext = -1, afterBackVol = -1, afterBackFSys = -1;
  int type = -1;
  // It starts as true, so the check for a dropped file system cannot pass unless the callback has
  // run.
  bool fsAfterBack = true;
  bool jolietName = false;
  run([&](CDiscWizShell& w) {
    // The Joliet choice makes Next on the FSys page go straight to Vol, and Back from Vol has to
    // skip FNames in the same way.
    toVolume(w, 1);
    afterNext = w.GetActiveIndex();
    if (fsgen::FileSystem* f = w.fileSystem()) {
      type = int(f->GetFileSysType());
      jolietName = f->GetFileSystemProperties()->GetFileSysName() == "Joliet";
    }
    w.OnBack();
    afterBackVol = w.GetActiveIndex();
    // Going back past FSys gives up the file system that leaving the page forwards had made.
    w.OnBack();
    afterBackFSys = w.GetActiveIndex();
    fsAfterBack = w.fileSystem() != nullptr;
    w.OnCancel();
  });
  EXPECT_EQ(afterNext, kPageVol);
  EXPECT_EQ(type, 3);
  EXPECT_TRUE(jolietName);
  EXPECT_EQ(afterBackVol, kPageFSys);
  EXPECT_EQ(afterBackFSys, kPageDataTrans);
  EXPECT_FALSE(fsAfterBack);
}

TEST_F(WizardTest, LongNamesWithNoStayOnFileNamesWithType2) {
  int stayed = -1, type = -1, jolietChoice = -1;
  boxes.answer(ui::IDNO);
  run([&](CDiscWizShell& w) {
    choose(w, 0, 0);
    w.OnNext();
    w.OnNext();  // ISO 9660 -> FNames
    page<CDwFNames>(w, kPageFNames)->radio(2)->setChecked(true);
    // This Next asks 7036. No keeps the wizard on FNames, yet the file system already has type 2.
    w.OnNext();
    stayed = w.GetActiveIndex();
    type = int(w.fileSystem()->GetFileSysType());
    // Joliet chosen later: FNames shows MS-DOS names (type 3 maps to choice 1).
    w.OnBack();
    // This second Back leaves FSys and drops the file system with type 2, so Joliet is then chosen
    // for a new one.
    w.OnBack();  // DataTrans
    w.OnNext();
    page<CDwFSysPage>(w, kPageFSys)->radio(1)->setChecked(true);
    w.OnNext();  // Vol
    // With Joliet the normal flow never shows FNames, so the page is opened directly.
    w.SetActivePage(kPageFNames);
    jolietChoice = page<CDwFNames>(w, kPageFNames)->radio(1)->isChecked() ? 1 : 0;
    // FNames is not a page that closes silently: this Cancel asks 7028, the second id expected
    // below.
    w.OnCancel();
  });
  EXPECT_EQ(stayed, kPageFNames);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(jolietChoice, 1);
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{7036, 7028}));
}

TEST_F(WizardTest, DataAnchorPassesACapacityLayoutAndRefusesOneBlockMore) {
  std::vector<unsigned> at344250, at344251, empty;
  boxes.answer(ui::IDNO);  // 7008
  run([&](CDiscWizShell& w) {
    toVolume(w, 0);
    w.OnNext();  // DataAnchor
    w.OnNext();  // empty: stays, says nothing
    empty = boxes.shownIds();
    // The capacity is 344250 blocks, or 76:30 at 75 blocks a second. A layout of exactly that size
    // is still allowed and gets only the question 7008.
    setLayoutBlocks(kDiscCapacityBlocks);
    // The No queued for 7008 holds the wizard on DataAnchor, so the next try with one block more
    // starts from the same page.
    w.OnNext();
    at344250 = boxes.shownIds();
    boxes.clear();
    setLayoutBlocks(kDiscCapacityBlocks + 1);
    w.OnNext();
    at344251 = boxes.shownIds();
    EXPECT_EQ(w.GetActiveIndex(), kPageDataAnchor);
    doc->SetModifiedFlag(false);
    // Closing from MainTerm avoids the question that Cancel would ask here.
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(at344250, std::vector<unsigned>{7008});
  EXPECT_EQ(at344251, std::vector<unsigned>{7035});
}

// ---- the capacity graph

TEST_F(WizardTest, CapacityGraphIconsTextsAndSegments) {
  CDwCapacityGraph graph;
  graph.SetDocument(doc);
  const QRect control(0, 0, 300, 34);
  // The first two cases sit on either side of a limit 49500 blocks below capacity, where the icon
  // changes from 0 to 1. A layout that is exactly full already has icon 2 and reads "0:00
  // OVERTIME.". The times count 75 blocks a second: 4500 free blocks are 1:00, and 9000 too many
  // are 2:00.
  struct Case {
    std::uint32_t blocks;
    int mode;
    int icon;
    const char* text;
  } const cases[] = {
      {294750, 1, 0, nullptr},
      {294751, 1, 1, nullptr},
      {344250, 0, 2, "0:00 OVERTIME."},
      {344250 - 4500, 0, 1, "1:00 available for additional audio"},
      {344250 + 9000, 0, 2, "2:00 OVERTIME."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    setLayoutBlocks(c.blocks);
    graph.SetMode(c.mode);
    const CDwCapacityGraph::Figures f = graph.compute(control);
    EXPECT_EQ(f.state, c.icon);
    if (c.text) {
      EXPECT_EQ(f.text, c.text);
    }
    // Over capacity the 16 pixel icon moves to the right end, at 284, and the bar's last pixel is
    // 281. Otherwise the icon is at 0 and the bar starts at 18. Both ways leave a gap of two
    // pixels.
    if (c.icon == 2) {
      EXPECT_EQ(f.icon, QPoint(300 - 16, 0));
      EXPECT_EQ(f.bar.right(), 300 - 18 - 1);
    } else {
      EXPECT_EQ(f.icon, QPoint(0, 0));
      EXPECT_EQ(f.bar.left(), 18);
    }
    ASSERT_FALSE(f.segments.empty());
    // A segment's right edge is exclusive, while QRect::right() is the last pixel inside, so the
    // limit is left plus width.
    for (const auto& s : f.segments) EXPECT_LE(s.right, f.bar.left() + f.bar.width());
  }
  // Over the scale the last segment ends at the bar's edge.
  setLayoutBlocks(400000);
  CDwCapacityGraph::Figures over = graph.compute(control);
  EXPECT_EQ(over.segments.back().right, over.bar.left() + over.bar.width());
  // Data mode: the room as a size.
  doc->SetModifiedFlag(false);
  doc->OnNewDocument();
  graph.SetMode(1);
  EXPECT_EQ(graph.compute(control).state, 0);
  EXPECT_TRUE(graph.compute(control).segments.empty());
  EXPECT_TRUE(graph.compute(control).text.endsWith(" available for additional data."))
      << graph.compute(control).text.toStdString();
  // A family under 2048 bytes adds no segment; one of 2048 bytes does.
  Database* db = doc->CreateDefaultFileSystem();
  ASSERT_TRUE(db->AddFamily("SMALL"));
  // Index 0 is taken by a family the database already has; the added one follows it.
  Family* small = db->GetFamilyAt(1);
  ASSERT_NE(small, nullptr);
  addDataFile("NORMAL.DAT", 2048 * 100);
  // The count is taken with NORMAL.DAT in place, so the two steps below show the effect of SMALL
  // alone: 0 bytes add nothing, and 2048 bytes add exactly one segment.
  const std::size_t before = graph.compute(control).segments.size();
  addDataFile("TINY.DAT", 0, small);
  EXPECT_EQ(graph.compute(control).segments.size(), before);
  addDataFile("BLOCK.DAT", 2048, small);
  EXPECT_EQ(graph.compute(control).segments.size(), before + 1);
  // Audio tracks have their pattern colours.
  EXPECT_EQ(discforge::preferences::GetTrackPattern(1), 0x000080u);
  // The colours repeat after six tracks: track 7 has the colour of track 1.
  EXPECT_EQ(discforge::preferences::GetTrackPattern(7), 0x000080u);
  EXPECT_EQ(discforge::preferences::GetTrackPattern(6), 0x808000u);
}

// ---- extension programs

TEST_F(WizardTest, ExtensionsFromTheRegistryAreListedStartedAndReported) {
  // A helper that writes its arguments, one a line.
  const std::string recorder = spath("record args.sh");
  const std::string outFile = spath("args.txt");
  platform::testing::writeFile(recorder, std::vector<std::uint8_t>{});
  {
    QFile f(QString::fromStdString(recorder));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The quoted "$@" keeps each argument whole, so one with blanks or shell characters still
    // fills a single line.
    f.write(("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + outFile + "'\n").c_str());
  }
  fs::permissions(recorder, fs::perms::owner_all);
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(path("icon.png")));
  // Plain text that cannot be loaded as an icon, for the entry that must be left out of the list.
  platform::testing::writeFile(dir.path() / "noicon.txt", {'x'});
  // Writes one extension key for the whole machine. ASSERT_TRUE returns from the function it
  // stands in, so this lambda has to return nothing, and a failure in it does not end the test.
  auto add = [&](const char* name, std::uint32_t gross, const std::string& cmd, const std::string& iconText) {
    platform::RegKey k;
    ASSERT_TRUE(
        platform::RegKey::create(platform::Hive::localMachine,
                                 std::string(platform::kDiscforgeProductKey) + "\\Disc Wizard Extensions\\" + name, k)
            .isOk());
    ASSERT_TRUE(k.setString("AppName", std::string(name) + " Program").isOk());
    ASSERT_TRUE(k.setString("ListText", std::string("Run ") + name).isOk());
    ASSERT_TRUE(k.setString("LaunchText", "It does things.").isOk());
    ASSERT_TRUE(k.setDword("GrossType", gross).isOk());
    ASSERT_TRUE(k.setString("CmdLine", cmd).isOk());
    ASSERT_TRUE(k.setString("ListIcon", iconText).isOk());
  };
  // The recorder's path has a blank and needs its quotes. The window position replaces %1 and %2,
  // the quoted text must arrive as one argument without its quotes, and $HOME must arrive
  // unexpanded because no shell reads the line. The icon path may carry an index after a comma.
  add("Dup", 1, "\"" + recorder + "\" /WINDOW:%1,%2 /DISCTODISC \"a;b|c\" $HOME", spath("icon.png") + ",0");
  // Three has a GrossType that is not offered and NoIcon has no usable icon, so neither is listed.
  // Missing is listed although its program does not exist; that shows only when it is launched.
  add("Three", 3, "\"" + recorder + "\"", spath("icon.png"));
  add("NoIcon", 1, "\"" + recorder + "\"", spath("noicon.txt"));
  add("Missing", 1, spath("nowhere/prog") + " %1", spath("icon.png"));

  QStringList dupList;
  bool multisession = true;
  bool exitPosted = false;
  // This handler takes the place of the real exit command and only notes that it arrived.
  frame->onCommand(57665, [&exitPosted] { exitPosted = true; });
  doc->SetModifiedFlag();  // modified before the wizard: the exit must still ask
  QString clickText;
  int code = run([&](CDiscWizShell& w) {
    EXPECT_EQ(w.discTypes().size(), 6u);  // four built in, Dup and Missing
    w.OnNext();
    // No extension has GrossType 2 here, so the third choice has to be disabled.
    multisession = page<CDwGrossType>(w, kPageGrossType)->radio(2)->isEnabled();
    page<CDwGrossType>(w, kPageGrossType)->radio(1)->setChecked(true);
    w.OnNext();
    auto* list = page<CDwFineTypePage>(w, kPageFineType)->list();
    for (int i = 0; i < list->count(); ++i) dupList << list->item(i)->text();
    saveShot(&w, "disc_wizard_fine_type");
    list->setCurrentRow(1);  // Dup
    w.OnNext();
    EXPECT_EQ(w.GetActiveIndex(), kPageExtTerm);
    clickText = w.findChild<QLabel*>("control_7018")->text();
    saveShot(&w, "disc_wizard_ext_term");
    // The position is set just before Finish, because these are the numbers the started program
    // has to receive.
    w.move(120, 80);
    w.OnFinish();
  });
  EXPECT_EQ(code, kFinishExtension);
  EXPECT_TRUE(doc->IsModified());
  QApplication::processEvents();
  EXPECT_TRUE(exitPosted);
  EXPECT_FALSE(multisession);
  EXPECT_EQ(dupList, (QStringList{"Record a Disc Image file to CD.", "Run Dup", "Run Missing"}));
  EXPECT_EQ(clickText, "Click \"Finish\" to launch \"Dup Program\".");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string args;
  // The shell creates the output file before the script has written to it, so its existence is not
  // enough: the loop waits for the last argument's line, for at most ten seconds.
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(outFile)) {
      const auto bytes = platform::testing::readFile(outFile);
      args.assign(bytes.begin(), bytes.end());
      if (args.find("$HOME\n") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Collects the children that have ended without waiting for any still running; waitpid gives 0
  // or -1 when there is nothing more to collect.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  EXPECT_EQ(args, "/WINDOW:120,80\n/DISCTODISC\na;b|c\n$HOME\n");

  // "%2" first, directly; a command line without placeholders goes unchanged.
  CDiscWizType t;
  t.commandLine = "\"" + recorder + "\" %2 %1";
  // The old output is removed, so the check below cannot read the arguments of the first launch.
  fs::remove(outFile);
  pid_t pid = 0;
  ASSERT_EQ(t.Launch(120, 80, &pid), 1);
  ASSERT_GT(pid, 0);
  int status = 0;
  // With the process id at hand the test waits for the program's end, after which its output is
  // complete and no polling is needed.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const auto bytes = platform::testing::readFile(outFile);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "80\n120\n");

  // A program that is not there: 7021 with the reason, code 0.
  doc->SetModifiedFlag(false);
  boxes.clear();
  code = run([&](CDiscWizShell& w) {
    // Index 2 is the row of Missing in the list checked above, after the built-in entry and Dup.
    choose(w, 1, 2);  // Missing
    w.OnFinish();
  });
  EXPECT_EQ(code, kFinishNewLayout);
  // The layout is unmodified, so code 0 replaces it without the save question and 7021 is the only
  // box.
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{7021});
  const std::string text = boxes.shown()[0].text.toStdString();
  // rfind from position 0 tests the start of the text. Only start and end are compared, because
  // the replaced %1 between them depends on where the window stands.
  EXPECT_EQ(text.rfind("Discforge Could not execute the command \"" + spath("nowhere/prog") + " ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\".\nNo such file or directory")) << text;
  // The mask keeps the icon bits of the message box flags and leaves the buttons out.
  EXPECT_EQ(boxes.shown()[0].flags & 0xF0u, unsigned(ui::MB_ICONSTOP));
}

TEST_F(WizardTest, GrossTypeTwoEnablesTheMultisessionChoice) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::blue);
  ASSERT_TRUE(icon.save(path("i.png")));
  platform::RegKey k;
  ASSERT_TRUE(platform::RegKey::create(platform::Hive::localMachine,
                                       std::string(platform::kDiscforgeProductKey) + "\\Disc Wizard Extensions\\More",
                                       k)
                  .isOk());
  ASSERT_TRUE(k.setString("AppName", "More").isOk());
  ASSERT_TRUE(k.setString("ListText", "Add more").isOk());
  ASSERT_TRUE(k.setString("LaunchText", "Adds more.").isOk());
  // One listed extension of this type is enough to enable the third choice, which stays disabled
  // in the test above.
  ASSERT_TRUE(k.setDword("GrossType", 2).isOk());
  ASSERT_TRUE(k.setString("CmdLine", "/bin/true").isOk());
  ASSERT_TRUE(k.setString("ListIcon", spath("i.png")).isOk());
  bool enabled = false;
  QString prompt;
  run([&](CDiscWizShell& w) {
    w.OnNext();
    enabled = page<CDwGrossType>(w, kPageGrossType)->radio(2)->isEnabled();
    page<CDwGrossType>(w, kPageGrossType)->radio(2)->setChecked(true);
    saveShot(&w, "disc_wizard_gross_type");
    w.OnNext();
    // The prompt on the next page follows the choice made on GrossType, so it is read after Next.
    prompt = w.findChild<QLabel*>("control_7007")->text();
    w.OnCancel();
  });
  EXPECT_TRUE(enabled);
  EXPECT_EQ(prompt, "What type of disc do you want to add to?");
}

// ---- the disc image page

TEST_F(WizardTest, ImagePageTakesCifRefusesIsoUnopenedAndNetworkImages) {
  // The capital letters are deliberate: the extension has to be accepted in either case.
  writeDiscImage(dir.path() / "good.CIF");
  writeDiscImage(dir.path() / "image.iso");  // a valid image under another extension
  writeDiscImage(dir.path() / "remote.cif");
  std::vector<unsigned> afterIso, afterRemote;
  bool nextBefore = true, nextAfter = false;
  QString shownEmpty;
  const int code = run([&](CDiscWizShell& w) {
    choose(w, 1, 0);
    EXPECT_EQ(w.GetActiveIndex(), kPageImageSel);
    auto* sel = w.imageSelPage();
    nextBefore = w.button(kIdNext)->isEnabled();
    shownEmpty = sel->pathLabel()->text();
    // The content is a valid image, so the refusal with 7029 can only come from the name.
    sel->OnDropFiles({spath("image.iso")});
    afterIso = boxes.shownIds();
    boxes.clear();
    volumes.type = discforge::preferences::DriveType::remote;
    sel->OnDropFiles({spath("remote.cif")});
    afterRemote = boxes.shownIds();
    volumes.type = discforge::preferences::DriveType::fixed;
    sel->OnDropFiles({spath("good.CIF"), spath("remote.cif")});  // two files: ignored
    // After two refusals and one ignored drop, no path may be left behind.
    EXPECT_TRUE(w.discImagePath().isEmpty());
    sel->OnDropFiles({spath("good.CIF")});
    nextAfter = w.button(kIdNext)->isEnabled();
    saveShot(&w, "disc_wizard_image_sel");
    w.OnNext();
    EXPECT_EQ(w.GetActiveIndex(), kPageImageTerm);
    saveShot(&w, "disc_wizard_image_term");
    w.OnFinish();
  });
  EXPECT_FALSE(nextBefore);
  EXPECT_TRUE(nextAfter);
  EXPECT_EQ(shownEmpty, "No image file selected.");
  EXPECT_EQ(afterIso, std::vector<unsigned>{7029});
  EXPECT_EQ(afterRemote, std::vector<unsigned>{7030});
  EXPECT_EQ(code, kFinishRecordImage);
  // The finish code only says that an image is to be recorded; its path has to reach the document
  // separately.
  EXPECT_EQ(doc->imageToRecord(), path("good.CIF"));
}

// Paths are taken whole, however long.
TEST_F(WizardTest, LongPathsOfWavesAndImagesAreTakenWhole) {
  fs::path deep = dir.path();
  // Eight folders of 40 letters with their separators add 328 characters, past the 300 checked
  // below, while each single name stays short enough for the file system.
  for (int i = 0; i < 8; ++i) deep /= std::string(40, char('a' + i));
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 300u);
  platform::testing::writeSilentWave(deep / "song.wav");
  writeDiscImage(deep / "disc.cif");
  QString image;
  run([&](CDiscWizShell& w) {
    choose(w, 0, 1);
    w.OnNext();
    w.OnNext();
    w.audioAnchor()->OnDropFiles({(deep / "song.wav").string()});
    // The jump from the audio page to the image page lets one run cover both kinds of path.
    w.SetActivePage(kPageImageSel);
    w.imageSelPage()->OnDropFiles({(deep / "disc.cif").string()});
    image = w.discImagePath();
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
  EXPECT_TRUE(boxes.shownIds().empty());
  ASSERT_EQ(doc->CountAudioTracks(), 1);
  EXPECT_EQ(doc->GetTrack(0)->GetName(), (deep / "song.wav").string());
  EXPECT_EQ(image.toStdString(), (deep / "disc.cif").string());
}

// ---- pictures of every page and of the small dialogs

TEST_F(WizardTest, ScreenshotsOfEveryPageAndTheSelectFolderDialog) {
  makeFile(dir.path() / "src" / "d1" / "F.TXT", {'f'});
  run([&](CDiscWizShell& w) {
    // The names only label the pictures and are matched by page index, so their order has to
    // follow the page constants: a swapped pair would misname two pictures and fail no check.
    const char* names[kPageCount] = {"first",       "gross_type",  "fine_type",  "ext_term",     "image_sel",
                                     "image_term",  "data_trans",  "fsys",       "fnames",       "vol",
                                     "data_anchor", "audio_trans", "audio_info", "audio_anchor", "main_term"};
    toVolume(w, 0);
    w.OnNext();
    // The drop puts \SRC into the layout, which the folder dialog below needs as its starting
    // folder.
    w.dataAnchor()->OnDropFiles({spath("src")});
    for (int i = 0; i < kPageCount; ++i) {
      w.SetActivePage(i);
      EXPECT_EQ(w.GetActiveIndex(), i);
      // The index is padded to two digits, so the pictures sort in page order: page 3 gives
      // "disc_wizard_page_03_ext_term".
      saveShot(&w, QStringLiteral("disc_wizard_page_%1_%2").arg(i, 2, 10, QChar('0')).arg(names[i]));
    }
    Database* db = doc->GetDatabase();
    CDwSelectFolderDlg dlg(db, db->GetTheNode("\\SRC"), QStringLiteral("MY_DISC"), &w);
    dialogs = [&](ui::CDialog& d) {
      saveShot(&d, "disc_wizard_select_folder");
      EXPECT_EQ(dlg.tree()->topLevelItem(0)->text(0), QStringLiteral("MY_DISC"));
      d.OnOK();
      return int(ui::IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), ui::IDOK);
    // Nothing is clicked in the tree, so OK has to return the folder the dialog was opened with.
    EXPECT_EQ(dlg.chosen, db->GetTheNode("\\SRC"));
    // The handler refers to dlg, a local of this callback, and must not outlive it.
    dialogs = nullptr;
    w.SetActivePage(kPageMainTerm);
    w.OnCancel();
  });
}
