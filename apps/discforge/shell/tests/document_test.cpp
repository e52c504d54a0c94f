// The layout document's commands in the running shell: File Open, Save, Save As, the recent-file
// list, dropped layouts, failures and their messages, the tab a loaded layout brings forward, and
// the background file-system worker as the idle pass, the layout changes and the UI thread drive it.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/program_host.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "apps/discforge/shell/vbt_services.h"
#include "model/database/database.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/file_system.h"
#include "model/engine/jacket_pictures.h"
#include "model/engine/session_binding.h"
#include "model/engine/tests/fake_generator.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/ui_requests.h"
#include "model/engine/vbt.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/global_preferences.h"
#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/profile_store.h"
#include "platform/core/profile.h"
#include "platform/core/sync.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::shell;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using platform::testing::readFile;
using platform::testing::writeFile;

namespace {

constexpr unsigned kOpen = 57601, kSave = 57603, kSaveAs = 57604, kFirstRecent = 57616;
constexpr unsigned kDataTab = 32799, kAudioTab = 32795, kJewelTab = 32796;

// Runs the event loop until the worker's thread has ended, then once more for what it queued.
bool waitForWorker(engine::CVbt& vbt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  QApplication::processEvents();
  return !vbt.IsThreadRunning();
}

// A real generation stops at the hand-over of its tracks and waits there for the disc creation
// to let it go on; the controller's Continue plays that part here.
bool finishGeneration(engine::CVbt& vbt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (vbt.IsThreadRunning() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents();
    if (vbt.WaitTracksReady(2) == engine::kVbtWaitRequest) {
      vbt.Continue();
      break;
    }
  }
  return waitForWorker(vbt);
}

// A scripted generator over the layout's database that the worker runs in place of the session's
// own while it lives; by default it counts its runs and succeeds.
struct CountingGenerator {
  CountingGenerator(engine::CVbt& worker, CCDWriterDoc& doc)
      : vbt(worker), previous(worker.GetGenerator()), fake(doc.GetDatabase(), nullptr, "ISO9660") {
    fake.script = [this](engine::CVbt&, const std::string&) {
      ++runs;
      return fsgen::kIsoOk;
    };
    vbt.SetGenerator(&fake);
  }
  ~CountingGenerator() {
    vbt.StopThread();
    vbt.SetGenerator(previous);
  }
  engine::CVbt& vbt;
  fsgen::FileSystem* previous;
  engine::testing::FakeGenerator fake;
  std::atomic<int> runs{0};
};

// A clock whose ticks the test moves.
class StepClock : public platform::Clock {
 public:
  StepClock() { platform::Clock::set(this); }
  ~StepClock() override { platform::Clock::set(nullptr); }
  std::uint64_t tickMs() const override { return ticks; }
  std::atomic<std::uint64_t> ticks{1'000'000};  // timed waits read it on other threads
};

class DocumentTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto profile = discforge::shell::testing::QuietProfile();
    profileView = profile.get();
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge"}, std::move(profile));
    ASSERT_TRUE(app->InitInstance());
    doc = app->document();
    frame = app->mainFrame();
    platform::testing::writeSilentWave(dir / "SONG.WAV");
  }
  void TearDown() override {
    if (app) {
      doc->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }

  // A data file in the layout's database (the first session gets its file system).
  void addDataFile(const char* name, int size = 4000) {
    Database* db = doc->CreateDefaultFileSystem();
    ASSERT_NE(db, nullptr);
    FileParams p;
    p.name = name;
    p.size = size;
    p.sourcePath = dir.path().string();
    FNode* f = nullptr;
    ASSERT_TRUE(db->GetRootNode()->AddFile(&p, 0, &f, nullptr));
    doc->SetModifiedFlag();
  }
  // A real file in dir/src, added to the layout's root.
  void addSourceFile(const char* name, const std::string& content) {
    writeFile(dir / "src" / name, std::vector<std::uint8_t>(content.begin(), content.end()));
    Database* db = doc->CreateDefaultFileSystem();
    ASSERT_NE(db, nullptr);
    FileParams p;
    p.name = name;
    p.size = int(content.size());
    p.sourcePath = (dir / "src").string();
    FNode* f = nullptr;
    ASSERT_TRUE(db->GetRootNode()->AddFile(&p, 0, &f, nullptr));
    doc->SetModifiedFlag();
  }
  // An audio track named after `file` at the end of the first session (a dropped WAV file makes
  // none until WAV files can be read).
  void addAudioTrack(const std::string& file) {
    auto track = std::make_unique<engine::TrackDescriptor>();
    track->SetTrackType(common::kTrackAudio);
    track->SetName(file);
    ASSERT_TRUE(doc->disc().GetFirstSession()->AddTrack(std::move(track)));
    doc->SetModifiedFlag();
  }
  QString path(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
  // Saves the current layout under `name` with Save As.
  void saveAs(const std::string& name) {
    dialogs.answer(path(name));
    ASSERT_TRUE(frame->executeCommand(kSaveAs));
  }

  platform::testing::TempDir dir;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs dialogs;
  discforge::preferences::MemoryProfile* profileView = nullptr;
  std::unique_ptr<CCDWriterApp> app;
  CCDWriterDoc* doc = nullptr;
  CMainFrame* frame = nullptr;
};

}  // namespace

// The sniffer takes only what the RIFF reader reads: a chunk size of 0xFFFFFFFF (which would
// wrap to a skip of nothing) runs past its parent and is refused.
TEST(WaveSniffer, TakesWhatTheRiffReaderReads) {
  const auto le32 = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  };
  const std::string fmt =
      "fmt " + le32(16) + std::string("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 16);
  const std::string data = "data" + le32(8) + std::string(8, '\0');
  const auto wave = [&](const std::string& body) {
    return "RIFF" + le32(std::uint32_t(4 + body.size())) + "WAVE" + body;
  };
  std::string notPcm = fmt;
  notPcm[8] = 3;
  struct Case {
    const char* what;
    std::string bytes;
    bool wave;
  };
  const Case cases[] = {
      {"PCM", wave(fmt + data), true},
      {"a chunk before fmt of 0xFFFFFFFF bytes", wave("junk" + le32(0xFFFFFFFF) + fmt + data), false},
      {"data of 0xFFFFFFFF bytes", wave(fmt + "data" + le32(0xFFFFFFFF) + std::string(8, '\0')), false},
      {"RIFF size past the file", "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + data, false},
      {"no data chunk", wave(fmt), false},
      {"not PCM", wave(notPcm + data), false},
      {"not WAVE", "RIFF" + le32(4 + fmt.size() + data.size()) + "AVI " + fmt + data, false},
  };
  platform::testing::TempDir dir;
  for (const Case& c : cases) {
    const auto file = dir.path() / "x.wav";
    platform::testing::writeFile(file, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(isWaveFile(file.string()), c.wave) << c.what;
  }
  const auto silent = dir.path() / "silent.wav";
  platform::testing::writeSilentWave(silent);
  EXPECT_TRUE(isWaveFile(silent.string()));
}

// Send: the desktop's mail composer gets the layout as an attachment, its path an argument of its
// own (no shell reads it); a changed layout goes as a copy and keeps its name and its changes.
TEST_F(DocumentTest, SendAttachesTheLayoutThroughTheMailComposer) {
  const QString saved = path("it's a \"layout\" $HOME.cl2");
  ASSERT_TRUE(doc->DoSave(saved));
  addDataFile("A.TXT");
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-email");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args").string() << "'\n";
  }
  fs::permissions(bin / "xdg-email", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const bool sent = frame->executeCommand(57611);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(sent);
  std::ifstream argsFile(dir / "args");
  std::vector<std::string> args;
  for (std::string line; std::getline(argsFile, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "--attach");
  const fs::path attached = args[1];
  EXPECT_EQ(attached.filename(), "it's a \"layout\" $HOME.cl2");
  EXPECT_NE(attached, fs::path(saved.toStdString()));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetPathName(), saved);
  // What was sent is the layout with its change: it opens with the file in it.
  doc->SetModifiedFlag(false);
  ASSERT_TRUE(doc->OnOpenDocument(QString::fromStdString(attached.string())));
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_NE(doc->GetDatabase()->GetFile("\\A.TXT"), nullptr);
}

TEST_F(DocumentTest, SaveAsOpenAndSaveGiveTheSameBytes) {
  addDataFile("README.TXT");
  addAudioTrack((dir / "SONG.WAV").string());
  dialogs.answer(path("MIXED"));  // no extension: ".cl2" is added
  ASSERT_TRUE(frame->executeCommand(kSaveAs));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_TRUE(dialogs.shown()[0].save);
  EXPECT_EQ(dialogs.shown()[0].caption, "Save As");
  EXPECT_EQ(dialogs.shown()[0].fileName, "Untitled.cl2");
  const fs::path file = dir / "MIXED.cl2";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetTitle(), "MIXED.cl2");
  EXPECT_EQ(doc->GetPathName(), QString::fromStdString(file.string()));
  EXPECT_EQ(profileView->getString("Recent File List", "File1", ""), file.string());
  const Bytes saved = readFile(file);

  ASSERT_TRUE(frame->executeCommand(57600));  // File New
  EXPECT_FALSE(doc->HasContents());
  EXPECT_EQ(doc->disc().GetSessionCount(), 1);
  EXPECT_EQ(doc->GetTitle(), "Untitled");

  dialogs.answer(QString::fromStdString(file.string()));
  ASSERT_TRUE(frame->executeCommand(kOpen));
  EXPECT_EQ(dialogs.shown().back().caption, "Open");
  EXPECT_FALSE(dialogs.shown().back().save);
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_NE(doc->GetDatabase()->GetFile("\\README.TXT"), nullptr);
  EXPECT_EQ(doc->trackFiles(), std::vector<std::string>{(dir / "SONG.WAV").string()});
  EXPECT_FALSE(doc->IsModified());

  // Save of a named layout writes in place, without a dialog, and changes no byte.
  const std::size_t dialogsBefore = dialogs.shown().size();
  doc->SetModifiedFlag();
  ASSERT_TRUE(frame->executeCommand(kSave));
  EXPECT_EQ(dialogs.shown().size(), dialogsBefore);
  EXPECT_EQ(readFile(file), saved);
  // No message for the file operations.
  EXPECT_TRUE(boxes.shown().empty());
}

// A dropped WAV file becomes a track that a saved layout keeps; a file that only claims to be one
// is refused with message 60.
TEST_F(DocumentTest, DroppedWaveBecomesATrackAndAFakeOneIsRefused) {
  platform::testing::writeFile(dir / "NOT.WAV", {'R', 'I', 'F', 'F'});
  ASSERT_TRUE(frame->executeCommand(kAudioTab));
  frame->OnDropFiles({path("SONG.WAV"), path("NOT.WAV")});
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{60}));
  EXPECT_EQ(boxes.shown()[0].text,
            path("NOT.WAV") + " will not be added to the track list since it is not a valid WAV file.");
  EXPECT_EQ(doc->trackFiles(), std::vector<std::string>{path("SONG.WAV").toStdString()});
  EXPECT_TRUE(doc->IsModified());
  saveAs("AFTER.cl2");
  ASSERT_NE(app->OpenDocumentFile(path("AFTER.cl2")), nullptr);
  EXPECT_EQ(doc->trackFiles(), std::vector<std::string>{path("SONG.WAV").toStdString()});
  EXPECT_EQ(doc->CountAudioTracks(), 1);
}

// A WAV file dropped on Audio Tracks, File New answered No, a layout dropped on the window, then
// the File menu opened: the dropped layout stays, and nothing replaces it without the question.
TEST_F(DocumentTest, LayoutDroppedAfterNewStaysWhenTheFileMenuOpens) {
  addDataFile("KEEP.TXT");
  saveAs("KEEP.cl2");
  auto drop = [&](const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPointF at(frame->width() / 2.0, frame->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
  };
  ASSERT_TRUE(frame->executeCommand(kAudioTab));
  addDataFile("CHANGED.TXT");
  drop(path("SONG.WAV"));
  QApplication::processEvents();
  EXPECT_EQ(doc->GetTrackCount(), 1);
  boxes.clear();
  boxes.answer(ui::IDNO);
  ASSERT_TRUE(frame->executeCommand(57600));
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{0xF103u}));
  QApplication::processEvents();
  EXPECT_FALSE(doc->HasContents());

  // The layout opens once the drop has returned to the drag source, not inside its loop.
  drop(path("KEEP.cl2"));
  EXPECT_TRUE(doc->GetPathName().isEmpty());
  QApplication::processEvents();
  EXPECT_EQ(doc->GetPathName(), path("KEEP.cl2"));
  QMenu* file = frame->commandBars().popup(0);
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < 2; ++i) {
    file->popup(frame->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    file->hide();
    QApplication::processEvents();
    app->OnIdle(0);
  }
  EXPECT_EQ(doc->GetPathName(), path("KEEP.cl2"));
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_NE(doc->GetDatabase()->GetFile("\\KEEP.TXT"), nullptr);
  EXPECT_EQ(boxes.shown().size(), 1u);

  // A changed layout is replaced by a dropped one only after the save question.
  fs::copy_file(dir / "KEEP.cl2", dir / "OTHER.cl2");
  addDataFile("EDIT.TXT");
  boxes.clear();
  boxes.answer(ui::IDCANCEL);
  ASSERT_TRUE(frame->executeCommand(kAudioTab));  // the data layout brought Data Files forward, which adds files
  drop(path("OTHER.cl2"));
  QApplication::processEvents();
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{0xF103u});
  EXPECT_EQ(doc->GetPathName(), path("KEEP.cl2"));
  EXPECT_NE(doc->GetDatabase()->GetFile("\\EDIT.TXT"), nullptr);
}

TEST_F(DocumentTest, SavedNewLayoutHasTheContainerWords) {
  saveAs("NEW.cl2");
  const Bytes bytes = readFile(dir / "NEW.cl2");
  ASSERT_GT(bytes.size(), 20u);
  // No items, the reserved word, the marker, then the disc model's version word 0.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0}));
  // The insert's record (version 41) and the final marker end the file.
  const Bytes tail = {0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), tail);
  const Bytes insertStart = {0xEF, 0xBE, 0xAD, 0xDE, 41, 0};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), insertStart.begin(), insertStart.end()), bytes.end());
}

TEST_F(DocumentTest, RecentFileListKeepsFourAndDropsOneThatCannotOpen) {
  addDataFile("A.TXT");
  for (const char* name : {"ONE.cl2", "TWO.cl2", "THREE.cl2", "FOUR.cl2", "FIVE.cl2"}) saveAs(name);
  const QStringList expected = {path("FIVE.cl2"), path("FOUR.cl2"), path("THREE.cl2"), path("TWO.cl2")};
  EXPECT_EQ(app->recentFiles()->files(), expected);
  EXPECT_EQ(profileView->getString("Recent File List", "File4", ""), path("TWO.cl2").toStdString());

  // The File menu shows one item per entry, numbered, after the list's place.
  QMenu* file = frame->commandBars().popup(0);
  ASSERT_NE(file, nullptr);
  frame->updateRecentFileMenu();
  QStringList texts;
  for (QAction* a : file->actions()) {
    const unsigned id = a->property("commandId").toUInt();
    if (id >= kFirstRecent && id < kFirstRecent + 4) {
      texts << a->text();
      EXPECT_TRUE(a->isEnabled());
    }
  }
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[0], "&1 " + path("FIVE.cl2"));
  EXPECT_EQ(texts[3], "&4 " + path("TWO.cl2"));

  // Opening an entry puts it first; an entry whose file is gone is reported as missing and leaves
  // the list.
  ASSERT_TRUE(frame->executeCommand(kFirstRecent + 2));
  EXPECT_EQ(doc->GetPathName(), path("THREE.cl2"));
  EXPECT_EQ(app->recentFiles()->files().first(), path("THREE.cl2"));
  fs::remove(dir / "TWO.cl2");
  ASSERT_TRUE(frame->executeCommand(kFirstRecent + 3));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{174});
  EXPECT_FALSE(app->recentFiles()->files().contains(path("TWO.cl2")));
  EXPECT_EQ(doc->GetPathName(), path("THREE.cl2"));  // a file that could not be read changes nothing
  EXPECT_TRUE(doc->HasContents());
}

// Help Topics (and F1) ask the viewer for discforge's section of the page beside the program;
// Context Help (Shift+F1, the bars' "?") does so at the next click, which does nothing else.
TEST_F(DocumentTest, HelpTopicsOpensTheProgramsSection) {
  std::ofstream(dir / "discforge.html") << "<html></html>";
  std::vector<QUrl> shown;
  const ui::testing::HelpRecorder recording(shown, QString::fromStdString(dir.path().string()));
  EXPECT_TRUE(frame->executeCommand(57666));
  EXPECT_TRUE(frame->commandBars().updateCommand(57668).enabled());
  EXPECT_TRUE(frame->executeCommand(57668));
  EXPECT_TRUE(ui::InContextHelpMode());
  const QPointF at(10, 10);
  QMouseEvent press(QEvent::MouseButtonPress, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(frame, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(frame, &release);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown.size() < 2 && std::chrono::steady_clock::now() < until) QApplication::processEvents();
  EXPECT_FALSE(ui::InContextHelpMode());
  ASSERT_EQ(shown.size(), 2u);
  for (const QUrl& url : shown) {
    EXPECT_EQ(url.toLocalFile().toStdString(), (dir / "discforge.html").string());
    EXPECT_EQ(url.fragment(), "discforge");
  }
}

// Damaged layouts: each is reported with 181 and leaves the open layout as it was.
TEST_F(DocumentTest, InvalidLayoutsGive181AndLeaveTheOpenLayout) {
  addDataFile("A.TXT");
  saveAs("GOOD.cl2");
  const Bytes good = readFile(dir / "GOOD.cl2");
  Bytes reserved = good;
  reserved[2] = 1;  // after the empty item part's count
  Bytes marker = good;
  marker[6] = 0;
  const Bytes cut(good.begin(), good.begin() + 40);  // inside the disc model
  writeFile(dir / "RESERVED.cl2", reserved);
  writeFile(dir / "MARKER.cl2", marker);
  writeFile(dir / "CUT.cl2", cut);
  for (const char* name : {"RESERVED.cl2", "MARKER.cl2", "CUT.cl2"}) {
    ASSERT_TRUE(app->OpenDocumentFile(path("GOOD.cl2")) || doc->GetPathName() == path("GOOD.cl2"));
    ASSERT_TRUE(doc->HasContents());
    boxes.clear();
    EXPECT_EQ(app->OpenDocumentFile(path(name)), nullptr) << name;
    ASSERT_EQ(boxes.shown().size(), 1u) << name;
    EXPECT_EQ(boxes.shown()[0].stringId, 181u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Discforge cannot read from \"" + path(name) + "\".  This file is not a valid CD Layout file.");
    EXPECT_EQ(doc->disc().GetSessionCount(), 1) << name;
    EXPECT_TRUE(doc->HasContents()) << name;
    ASSERT_NE(doc->GetDatabase(), nullptr) << name;
    EXPECT_EQ(doc->GetDatabase()->GetTotalFileCount(), 1) << name;
    EXPECT_EQ(doc->GetTitle(), "GOOD.cl2") << name;
    EXPECT_EQ(doc->GetPathName(), path("GOOD.cl2")) << name;
    EXPECT_FALSE(doc->IsModified()) << name;
  }
}

// A layout that is not there (a recent file since removed, a name mistyped on the command line) is
// said to be missing, not to be no layout; the open layout stays.
TEST_F(DocumentTest, AMissingLayoutIsSaidToBeMissing) {
  addDataFile("A.TXT");
  saveAs("GOOD.cl2");
  boxes.clear();
  EXPECT_EQ(app->OpenDocumentFile(path("GONE.cl2")), nullptr);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{174});
  EXPECT_EQ(boxes.shown()[0].text, "Discforge cannot read from \"" + path("GONE.cl2") + "\".  There is no such file.");
  EXPECT_EQ(doc->GetPathName(), path("GOOD.cl2"));
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_EQ(doc->GetDatabase()->GetTotalFileCount(), 1);
}

// Layout files whose settings a generation cannot use or the loader does not know: each is refused
// with the layout-file message and the open layout stays. Patched totals are not believed.
TEST_F(DocumentTest, HostileLayoutsAreRefusedWith181) {
  addDataFile("A.TXT", 5000);
  saveAs("GOOD.cl2");
  const Bytes good = readFile(dir / "GOOD.cl2");
  const Bytes marker = {0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE};  // the database's first words
  const auto at = std::search(good.begin(), good.end(), marker.begin(), marker.end());
  ASSERT_NE(at, good.end());
  const std::size_t db = std::size_t(at - good.begin());
  auto put16 = [](Bytes& b, std::size_t i, std::uint16_t v) {
    b[i] = std::uint8_t(v);
    b[i + 1] = std::uint8_t(v >> 8);
  };
  auto put32 = [&](Bytes& b, std::size_t i, std::uint32_t v) {
    put16(b, i, std::uint16_t(v));
    put16(b, i + 2, std::uint16_t(v >> 16));
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> patch;
  } cases[] = {
      // The generator's settings end with its block size and data mode, just before the database.
      {"BLOCK0.cl2", [&](Bytes& b) { put16(b, db - 4, 0); }},
      {"BLOCK3000.cl2", [&](Bytes& b) { put16(b, db - 4, 3000); }},
      {"BLOCK4096.cl2", [&](Bytes& b) { put16(b, db - 4, 4096); }},
      {"GENMODE99.cl2", [&](Bytes& b) { put16(b, db - 2, 99); }},
      {"DBMODE99.cl2", [&](Bytes& b) { put32(b, db + 18 + 4 * 11, 99); }},
      {"FORMAT2.cl2", [&](Bytes& b) { put16(b, db + 16, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.patch(bytes);
    writeFile(dir / c.name, bytes);
    ASSERT_NE(app->OpenDocumentFile(path("GOOD.cl2")), nullptr);
    const layoutdb::DataMode mode = Database::GetGlobalDataMode();
    boxes.clear();
    EXPECT_EQ(app->OpenDocumentFile(path(c.name)), nullptr);
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{181});
    EXPECT_EQ(boxes.shown()[0].text,
              "Discforge cannot read from \"" + path(c.name) + "\".  This file is not a valid CD Layout file.");
    EXPECT_EQ(doc->GetPathName(), path("GOOD.cl2"));
    ASSERT_NE(doc->GetDatabase(), nullptr);
    EXPECT_EQ(doc->GetDatabase()->GetTotalSize(), 5000);
    EXPECT_EQ(Database::GetGlobalDataMode(), mode);
  }

  Bytes totals = good;
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9}) put32(totals, db + 18 + 4 * std::size_t(i), 1u << 30);
  writeFile(dir / "TOTALS.cl2", totals);
  boxes.clear();
  ASSERT_NE(app->OpenDocumentFile(path("TOTALS.cl2")), nullptr);
  EXPECT_TRUE(boxes.shown().empty());
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_EQ(doc->GetDatabase()->GetTotalSize(), 5000);
  EXPECT_EQ(doc->GetDatabase()->GetTotalFileCount(), 1);
}

TEST_F(DocumentTest, FailedSavesReportAndKeepTheOldFile) {
  addDataFile("A.TXT");
  const Bytes old(123, 9);
  writeFile(dir / "LOCKED.cl2", old);
  ::chmod((dir / "LOCKED.cl2").c_str(), 0444);
  dialogs.answer(path("LOCKED.cl2"));
  ASSERT_TRUE(frame->executeCommand(kSaveAs));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{178});
  EXPECT_EQ(readFile(dir / "LOCKED.cl2"), old);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->GetPathName().isEmpty());

  boxes.clear();
  dialogs.answer("/dev/full");
  ASSERT_TRUE(frame->executeCommand(kSaveAs));
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{185});
  EXPECT_EQ(boxes.shown()[0].text, "Discforge cannot write to \"/dev/full\".  The disk is full.");
  EXPECT_TRUE(doc->IsModified());

  // A layout whose file became read-only: File Save asks for another name; Cancel saves nothing.
  saveAs("MINE.cl2");
  const Bytes mine = readFile(dir / "MINE.cl2");
  ::chmod((dir / "MINE.cl2").c_str(), 0444);
  addDataFile("B.TXT");
  const std::size_t asked = dialogs.shown().size();
  ASSERT_TRUE(frame->executeCommand(kSave));
  EXPECT_EQ(dialogs.shown().size(), asked + 1);
  EXPECT_EQ(readFile(dir / "MINE.cl2"), mine);
  EXPECT_TRUE(doc->IsModified());
  // The folder holds the files the test made and no leftover temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST_F(DocumentTest, LoadedLayoutTypeChoosesTheTabUnlessTheInsertIsShown) {
  addDataFile("DATA.TXT");
  saveAs("DATA.cl2");
  fs::copy_file(dir / "DATA.cl2", dir / "DATA2.cl2");
  ASSERT_TRUE(frame->executeCommand(57600));
  addAudioTrack((dir / "SONG.WAV").string());
  saveAs("AUDIO.cl2");

  ASSERT_TRUE(frame->executeCommand(kAudioTab));
  ASSERT_NE(app->OpenDocumentFile(path("DATA.cl2")), nullptr);
  EXPECT_EQ(frame->activeTab(), 0);

  ASSERT_NE(app->OpenDocumentFile(path("AUDIO.cl2")), nullptr);
  EXPECT_EQ(frame->activeTab(), 2);

  ASSERT_TRUE(frame->executeCommand(kJewelTab));
  ASSERT_NE(app->OpenDocumentFile(path("DATA2.cl2")), nullptr);
  EXPECT_EQ(frame->activeTab(), 3);
  EXPECT_NE(doc->GetDatabase(), nullptr);
}

TEST_F(DocumentTest, ModifiedLayoutAsksBeforeItGoes) {
  addAudioTrack((dir / "SONG.WAV").string());
  boxes.answer(ui::IDCANCEL);
  ASSERT_TRUE(frame->executeCommand(57600));
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{0xF103u});
  EXPECT_EQ(boxes.shown()[0].text, "Save changes to Untitled?");
  EXPECT_EQ(doc->trackFiles().size(), 1u);

  boxes.answer(ui::IDYES);  // then the Save As dialog is cancelled: the layout stays
  ASSERT_TRUE(frame->executeCommand(57600));
  EXPECT_EQ(doc->trackFiles().size(), 1u);

  boxes.answer(ui::IDNO);
  ASSERT_TRUE(frame->executeCommand(57600));
  EXPECT_TRUE(doc->trackFiles().empty());

  addAudioTrack((dir / "SONG.WAV").string());
  boxes.clear();
  doc->SetDiscardOnce();
  ASSERT_TRUE(frame->executeCommand(57600));
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(doc->trackFiles().empty());
}

TEST_F(DocumentTest, DroppedLayoutOpensThroughTheDocument) {
  addDataFile("DROP.TXT");
  saveAs("DROP.cl2");
  ASSERT_TRUE(frame->executeCommand(57600));
  ASSERT_TRUE(frame->executeCommand(kAudioTab));
  frame->OnDropFiles({path("DROP.cl2")});
  EXPECT_EQ(doc->GetPathName(), path("DROP.cl2"));
  ASSERT_NE(doc->GetDatabase(), nullptr);
  EXPECT_NE(doc->GetDatabase()->GetFile("\\DROP.TXT"), nullptr);
  EXPECT_EQ(frame->activeTab(), 0);
}

TEST_F(DocumentTest, GeneratedTrackHandedOverReachesTheDiscModel) {
  addDataFile("DATA.TXT");
  auto record = std::make_unique<engine::tagTRACK_N_RESOURCE>();
  record->track = std::make_unique<engine::TrackDescriptor>();
  struct Source : engine::FileSysTrackSource {
    bool HasImageFile() const override { return false; }
    void SetDataMode(engine::DataMode) override {}
  };
  record->source = std::make_unique<Source>();
  std::thread worker([&] { EXPECT_EQ(doc->disc().AddTrack(*record, engine::kMode1), 1); });
  worker.join();
  EXPECT_EQ(doc->disc().GetFirstSession()->GetTrackCount(), 0);  // queued until the UI thread runs
  QApplication::processEvents();
  EXPECT_EQ(doc->disc().GetFirstSession()->GetTrackCount(), 1);
}

// The CD player's copy services reach a copy only through the document that was given them: one
// made without them says so instead of reporting an unreadable disc.
TEST_F(DocumentTest, ACopyWithoutTheCopyServicesIsReported) {
  DocumentServices services;
  services.creationPrefs = &app->preferences()->GetDiscCreationPrefs();
  CCDWriterDoc bare(std::move(services));
  EXPECT_EQ(bare.CopyDisc("sim:CD-ROM", "Source", nullptr), 0);
  QStringList texts;
  for (const auto& box : boxes.shown()) texts << box.text;
  EXPECT_EQ(texts, QStringList{"No service configured for disc copying (the CD player's drive)."});
}

TEST_F(DocumentTest, StartUpMakesTheServicesAndInstallsOneHost) {
  ASSERT_NE(app->tempFiles(), nullptr);
  EXPECT_EQ(app->tempFiles()->GetDirectory(), app->tempDirectory() + "/");
  EXPECT_EQ(app->tempFiles()->GetPrefix(), "CDWO");
  EXPECT_NE(app->preferences(), nullptr);
  ASSERT_NE(app->watcher(), nullptr);
  EXPECT_TRUE(app->watcher()->IsThreadRunning());
  EXPECT_EQ(layoutdb::HostServices::current().text(213), "Normal priority");
  EXPECT_EQ(engine::CurrentEnvironment().strings->Text(185), "Discforge cannot write to \"%1\".  The disk is full.");
  profileView->writeInt("Advanced", "SafetyPadInSectors", 33);
  EXPECT_EQ(engine::ProfileInt("Advanced", "SafetyPadInSectors", 10), 33);
  EXPECT_EQ(layoutdb::HostServices::current().profileInt("advanced", "safetypadinsectors", 10), 33);

  discforge::preferences::CFileWatcher* watcher = app->watcher();
  app->ExitInstance();
  app.reset();
  (void)watcher;
  EXPECT_EQ(layoutdb::HostServices::current().profileInt("Advanced", "SafetyPadInSectors", 10), 10);
  EXPECT_EQ(engine::ProfileInt("Advanced", "SafetyPadInSectors", 10), 10);
}

TEST_F(DocumentTest, IdleRestartsTheWorkerAfterASourceFolderChanged) {
  StepClock clock;
  engine::CVbt& vbt = *app->worker();
  fs::create_directories(dir / "src" / "deep");
  ASSERT_TRUE(app->watcher()->AddDirectory((dir / "src").string()));
  ASSERT_EQ(app->watcher()->SendCommand(discforge::preferences::CFileWatcher::kWatchAll),
            discforge::preferences::CFileWatcher::CommandResult::acknowledged);

  // No layout database: the idle handler leaves the worker alone.
  app->OnIdle(1);
  EXPECT_FALSE(vbt.IsThreadRunning());
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateNotRun);

  addDataFile("A.TXT");
  CountingGenerator generator(*app->worker(), *doc);
  app->OnIdle(1);  // it has work: it runs once
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(generator.runs.load(), 1);
  app->OnIdle(1);
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(generator.runs.load(), 1);

  // Made outside and moved in, so that the change is one event and none comes after the reset.
  std::ofstream(dir / "new.txt") << "x";
  fs::rename(dir / "new.txt", dir / "src" / "deep" / "new.txt");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!app->watcher()->AnyChanged() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(app->watcher()->AnyChanged());
  app->OnIdle(1);  // the interval has not passed yet
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(generator.runs.load(), 1);
  clock.ticks += app->watcher()->GetIntervalMs() + 1;
  app->OnIdle(1);  // stopped (the ready state goes) and started again
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(generator.runs.load(), 2);
  EXPECT_FALSE(app->watcher()->AnyChanged());  // starting the worker reset the watcher
}

// The real ISO 9660 plug-in as the idle pass runs it over a layout of real files.
TEST_F(DocumentTest, IdlePassRunsTheSessionsIsoGeneratorOnTheWorker) {
  fs::create_directories(dir / "src");
  addSourceFile("ONE.TXT", std::string(3000, 'a'));
  addSourceFile("TWO.TXT", std::string(70000, 'b'));
  engine::CVbt& vbt = *app->worker();
  // Pass 1 may find the sources newer than their entries: continue.
  ui::CDialog::setModalRunner([](ui::CDialog&) { return int(fsgen::kPass1Continue); });
  struct Restore {
    ~Restore() { ui::CDialog::setModalRunner(nullptr); }
  } restore;
  auto& binding = engine::GeneratorFileSystem::Of(*doc->disc().GetFirstSession());
  ASSERT_NE(binding.GetGenerator(), nullptr);
  EXPECT_EQ(vbt.GetGenerator(), binding.GetGenerator()) << "the session registered its generator";
  EXPECT_TRUE(vbt.NeedsRun());

  app->OnIdle(1);
  ASSERT_TRUE(finishGeneration(vbt));
  const std::uint32_t state = vbt.GetState();
  EXPECT_NE(state, engine::kVbtStateGenerating);
  EXPECT_FALSE(vbt.NeedsRun()) << "finished, successfully or not: no new run until the layout changes";
  app->OnIdle(1);
  EXPECT_FALSE(vbt.IsThreadRunning());
  if (state == engine::kVbtStateSucceeded) {
    // A generation that succeeded has handed its data tracks over to the session.
    EXPECT_TRUE(vbt.IsTracksReady());
    EXPECT_GE(doc->disc().GetFirstSession()->GetTrackCount(), 1);
  }

  // A change of the layout stops the worker; the next idle pass generates again.
  doc->StopWorker();
  EXPECT_TRUE(vbt.NeedsRun());
  EXPECT_EQ(doc->disc().GetFirstSession()->GetTrackCount(), 0);
  app->OnIdle(1);
  ASSERT_TRUE(finishGeneration(vbt));
  EXPECT_EQ(vbt.GetState(), state);
}

TEST_F(DocumentTest, GeneratedTrackReachesTheSessionThroughTheMainFrame) {
  fs::create_directories(dir / "src");
  addSourceFile("DATA.BIN", std::string(5000, 'd'));
  CountingGenerator generator(*app->worker(), *doc);
  std::string imagePath;
  generator.fake.script = [&](engine::CVbt& w, const std::string& path) {
    imagePath = path;
    engine::tagTRACK_N_RESOURCE record;
    engine::DiscDescriptorBase* disc = w.GetDisc();
    if (!disc || !disc->BeginFileSysTrack(record, 1, path)) return fsgen::kIsoNotUsable;
    if (!disc->AddTrack(record, engine::kMode1)) return fsgen::kIsoTrackRefused;
    w.SetTracksReady(1);
    return fsgen::kIsoOk;
  };
  engine::CVbt& vbt = *app->worker();
  app->OnIdle(1);
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateSucceeded);
  EXPECT_TRUE(vbt.IsTracksReady());
  // The image file is one of the application's numbered temporary files.
  EXPECT_EQ(fs::path(imagePath).parent_path().string() + "/", app->tempFiles()->GetDirectory());
  EXPECT_EQ(fs::path(imagePath).filename().string().substr(0, 4), "CDWO");
  const engine::SesnDescriptor& first = *doc->disc().GetFirstSession();
  ASSERT_EQ(first.GetTrackCount(), 1);
  EXPECT_EQ(first.GetTrack(0)->trackType(), common::kTrackMode1);
  EXPECT_FALSE(doc->disc().HandOverFailed());

  // Stopping drops the generated track again.
  doc->StopWorker();
  EXPECT_EQ(first.GetTrackCount(), 0);
  EXPECT_FALSE(vbt.IsTracksReady());
}

// The stop comes while the run's track still waits in the UI thread's queue: it arrives after the
// stop and is dropped, so the next run's track is the session's first.
TEST_F(DocumentTest, TrackQueuedByAStoppedRunDoesNotReachTheSession) {
  fs::create_directories(dir / "src");
  addSourceFile("DATA.BIN", std::string(5000, 'd'));
  CountingGenerator generator(*app->worker(), *doc);
  std::vector<std::string> images;  // written by the worker, read once it has ended
  generator.fake.script = [&](engine::CVbt& w, const std::string& path) {
    const bool first = images.empty();
    images.push_back(path);
    engine::tagTRACK_N_RESOURCE record;
    engine::DiscDescriptorBase* disc = w.GetDisc();
    if (!disc || !disc->BeginFileSysTrack(record, 1, path)) return fsgen::kIsoNotUsable;
    if (!disc->AddTrack(record, engine::kMode1)) return fsgen::kIsoTrackRefused;
    w.SetTracksReady(1);
    if (!first) return fsgen::kIsoOk;
    while (!w.IsAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fsgen::kIsoStopped;
  };
  engine::CVbt& vbt = *app->worker();
  app->OnIdle(1);
  ASSERT_EQ(vbt.WaitTracksReady(20000), engine::kVbtWaitTracksReady);  // no event loop meanwhile
  doc->StopWorker();
  QApplication::processEvents();
  const engine::SesnDescriptor& first = *doc->disc().GetFirstSession();
  EXPECT_EQ(first.GetTrackCount(), 0);
  EXPECT_FALSE(doc->disc().HandOverFailed());

  app->OnIdle(1);
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateSucceeded);
  ASSERT_EQ(images.size(), 2u);
  ASSERT_EQ(first.GetTrackCount(), 1);
  auto* source = dynamic_cast<engine::FileSysDataResource*>(first.GetTrack(0)->GetFirstSource());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetImageFile(), images[1]);
}

TEST_F(DocumentTest, StoppingAGenerationThatRunsReturns) {
  addDataFile("A.TXT");
  CountingGenerator generator(*app->worker(), *doc);
  std::atomic<bool> entered{false};
  generator.fake.script = [&](engine::CVbt& w, const std::string&) {
    entered = true;
    while (!w.IsAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fsgen::kIsoStopped;
  };
  engine::CVbt& vbt = *app->worker();
  app->OnIdle(1);
  ASSERT_TRUE(vbt.IsThreadRunning());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!entered && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(entered.load());
  EXPECT_TRUE(app->IsOptimizing());
  QLabel* pane = frame->commandBars().pane(44029);
  ASSERT_NE(pane, nullptr);
  frame->idleUpdate();
  EXPECT_TRUE(pane->isEnabled());
  EXPECT_EQ(pane->text(), " Optimizing...");
  vbt.Pause();        // also a paused generation stops
  doc->StopWorker();  // what every change of the layout does first
  EXPECT_FALSE(vbt.IsThreadRunning());
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateStopped);
  EXPECT_FALSE(app->IsOptimizing());
  frame->idleUpdate();
  EXPECT_FALSE(pane->isEnabled());
  EXPECT_TRUE(vbt.NeedsRun());
}

TEST_F(DocumentTest, WorkersQuestionIsAnsweredByAMessageBoxOnTheUiThread) {
  addDataFile("A.TXT");
  CountingGenerator generator(*app->worker(), *doc);
  std::atomic<int> answer{-1};
  generator.fake.script = [&](engine::CVbt& w, const std::string&) {
    if (w.SyncWithController()) return fsgen::kIsoStopped;
    engine::VbtQuestion q;
    q.id = 7001;
    q.text = "Keep going?";
    q.flags = 0x4 | 0x20;  // yes/no, question icon
    answer = w.Ask(q);
    return answer == 6 ? fsgen::kIsoOk : fsgen::kIsoStopped;
  };
  engine::CVbt& vbt = *app->worker();
  boxes.answer(ui::IDYES);
  app->OnIdle(1);
  // The generator waits for the controller; the optimizing pane goes off while it does.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!vbt.RequestEvent().IsSet() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(vbt.RequestEvent().IsSet());
  EXPECT_FALSE(app->IsOptimizing());
  vbt.Continue();
  ASSERT_TRUE(waitForWorker(vbt));
  EXPECT_EQ(answer.load(), ui::IDYES);
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateSucceeded);
  ASSERT_FALSE(boxes.shown().empty());
  const ui::MessageBoxRequest& box = boxes.shown().back();
  EXPECT_EQ(box.stringId, 7001u);
  EXPECT_EQ(box.text, "Keep going?");
  EXPECT_EQ(box.flags, unsigned(ui::MB_YESNO | ui::MB_ICONQUESTION));
}

// The generator's prompt dialogs: each button answers its result, Help shows discforge's help and
// answers nothing, closing the window answers Stop; 10022 and 10023 carry their fixed texts.
TEST_F(DocumentTest, GeneratorPromptDialogsAnswerTheirButtons) {
  VbtServices& services = *app->workerServices();
  std::ofstream(dir / "discforge.html") << "<html></html>";
  std::vector<QUrl> helpShown;
  const ui::testing::HelpRecorder recording(helpShown, QString::fromStdString(dir.path().string()));
  struct Case {
    int id;
    QString text;  // "" none given
    std::vector<int> buttons;
    int stop;
    std::vector<std::pair<const char*, const char*>> texts;  // control, start of its text
  } cases[] = {
      {10020,
       "The layout file entry \"A.TXT\" from \"/x/a.txt\" has been modified.",
       {1, 6040, 6032, 6033, 2},
       2,
       {{"6049", "The layout file entry \"A.TXT\""}}},
      {10021,
       "The file \"/x/a.txt\" could not be found. Would you like to delete it from the layout?",
       {1, 2, 6042},
       6042,
       {{"6050", "The file \"/x/a.txt\" could not be found."}}},
      {10022,
       "",
       {1, 2},
       1,
       {{"2151", "WARNING: Some source files have changed since"},
        {"2153", "If you choose to continue, the files will"}}},
      {10023,
       "",
       {1, 2},
       1,
       {{"2151", "WARNING: Some source files have been moved or deleted"},
        {"2154", "If you choose to continue, the missing or moved files"}}},
  };
  for (const Case& c : cases) {
    for (int button : c.buttons) {
      engine::VbtQuestion q;
      q.kind = engine::VbtQuestion::Kind::dialog;
      q.id = c.id;
      q.text = c.text.toStdString();
      QString title;
      std::vector<QString> texts;
      ui::CDialog::setModalRunner([&](ui::CDialog& d) {
        EXPECT_EQ(d.templateId(), unsigned(c.id));
        title = d.windowTitle();
        for (auto [control, start] : c.texts) {
          auto* l = d.findChild<QLabel*>(QString::fromLatin1(control));
          texts.push_back(l ? l->text() : QString());
        }
        if (button == c.buttons.front()) {
          ui::testing::saveScreenshot(ui::testing::grabImage(&d), QStringLiteral("generator_prompt_%1").arg(c.id));
          const std::size_t before = helpShown.size();
          QPushButton* help = d.findChild<QPushButton*>(QStringLiteral("57669"));
          EXPECT_TRUE(help->isEnabled()) << c.id;
          help->click();  // Help: the help page, and the prompt stays open
          EXPECT_EQ(helpShown.size(), before + 1) << c.id;
          if (helpShown.size() == before + 1) {
            EXPECT_EQ(helpShown.back().fragment(), "discforge") << c.id;
          }
        }
        d.findChild<QPushButton*>(QString::number(button))->click();
        return -1;
      });
      EXPECT_EQ(services.Ask(q), button) << c.id;
      EXPECT_EQ(title, c.id < 10022 ? "Validating Layout" : "Halvane Discforge");
      for (std::size_t i = 0; i < c.texts.size(); ++i)
        EXPECT_TRUE(texts[i].startsWith(QString::fromLatin1(c.texts[i].second))) << texts[i].toStdString();
    }
    ui::CDialog::setModalRunner([](ui::CDialog& d) {
      d.reject();
      return -1;
    });
    engine::VbtQuestion q;
    q.kind = engine::VbtQuestion::Kind::dialog;
    q.id = c.id;
    EXPECT_EQ(services.Ask(q), c.stop) << c.id;
  }
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(DocumentTest, QuestionPendingWhileTheLayoutChangesIsAnsweredAndTheStopReturns) {
  addDataFile("A.TXT");
  CountingGenerator generator(*app->worker(), *doc);
  std::atomic<bool> asking{false};
  generator.fake.script = [&](engine::CVbt& w, const std::string&) {
    engine::VbtQuestion q;
    q.kind = engine::VbtQuestion::Kind::dialog;
    q.id = 10023;
    asking = true;
    const int reply = w.Ask(q);
    return reply == 1 || w.IsAborted() ? fsgen::kIsoStopped : fsgen::kIsoOk;
  };
  engine::CVbt& vbt = *app->worker();
  std::vector<unsigned> dialogs;
  ui::CDialog::setModalRunner([&dialogs](ui::CDialog& d) {
    dialogs.push_back(d.templateId());
    return 1;  // Stop
  });
  app->OnIdle(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!asking && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(asking.load());
  // No event loop runs here: the stop itself serves the question.
  doc->StopWorker();
  EXPECT_FALSE(vbt.IsThreadRunning());
  EXPECT_EQ(vbt.GetState(), engine::kVbtStateStopped);
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(dialogs, std::vector<unsigned>{10023});
}

TEST_F(DocumentTest, WorkerServicesNumberTemporaryFilesInTheApplicationsFolder) {
  VbtServices& services = *app->workerServices();
  const std::string name = services.NewTempFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::path(name).parent_path().string() + "/", app->tempFiles()->GetDirectory());
  EXPECT_TRUE(fs::exists(name));
  // The engine's own temporary files come from the same folder.
  const std::string engineName = engine::CurrentEnvironment().temp->MakeNewFileName();
  EXPECT_EQ(fs::path(engineName).parent_path(), fs::path(name).parent_path());
  EXPECT_NE(engineName, name);
  services.ReleaseFile(name, true);
  EXPECT_TRUE(fs::exists(name)) << "kept";
  fs::remove(name);
  engine::CurrentEnvironment().temp->ReleaseFile(engineName, false);
  EXPECT_FALSE(fs::exists(engineName));

  app->preferences()->GetDiscCreationPrefs().WritingSpeed = 4;
  EXPECT_EQ(services.GetWritingSpeed(), 4);
}

TEST_F(DocumentTest, HostReadsTransferRatesFromTheUsersProductKey) {
  ProgramHost host(*profileView);
  platform::RegistryKey rates(platform::Hive::currentUser,
                              std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests\\/data");
  ASSERT_TRUE(rates.setDword("Rate", 1234).isOk());
  ASSERT_TRUE(rates.setDword("Enable Caching", 1).isOk());
  ASSERT_TRUE(rates.setString("Note", "not a number").isOk());
  auto key = host.transferRates("/data");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->get("Rate"), 1234u);
  EXPECT_EQ(key->get("Enable Caching"), 1u);
  EXPECT_FALSE(key->get("Note").has_value());
  EXPECT_FALSE(host.transferRates("/elsewhere").has_value());
}

// "Create Disc image from Layout" is greyed for a layout that continues a disc (its file system
// imported) and while Disc-At-Once is on; Create CD stays.
TEST_F(DocumentTest, DiscImageIsGreyedForAContinuedDiscAndForDiscAtOnce) {
  constexpr unsigned kCreateCd = 32771, kCreateImage = 32816, kDiscAtOnce = 32823;
  profileView->writeInt("Settings", "bUseDiscAtOnce", 1);
  auto enabled = [this](unsigned id) { return frame->commandBars().updateCommand(id).enabled(); };
  EXPECT_FALSE(enabled(kCreateImage)) << "an empty layout";
  addDataFile("A.TXT");
  EXPECT_TRUE(enabled(kCreateImage));
  ASSERT_TRUE(frame->executeCommand(kDiscAtOnce));
  EXPECT_TRUE(doc->disc().GetUseDiscAtOnce());
  EXPECT_FALSE(enabled(kCreateImage));
  EXPECT_TRUE(enabled(kCreateCd));
  ASSERT_TRUE(frame->executeCommand(kDiscAtOnce));
  EXPECT_TRUE(enabled(kCreateImage));
  fsgen::FileSystem* fs = frame->dataView()->GetFileSystem();
  ASSERT_NE(fs, nullptr);
  fs->SetFSysImportFlag(1);
  EXPECT_FALSE(enabled(kCreateImage));
  EXPECT_TRUE(enabled(kCreateCd));
  fs->SetFSysImportFlag(0);
  EXPECT_TRUE(enabled(kCreateImage));
}

// A CD Plus image: without audio tracks message 255 and no image asked for; when the jacket
// pictures cannot be made, 256 asks with the OK and Cancel its text names: Cancel stops before
// the image's name, OK goes on to it.
TEST_F(DocumentTest, CdPlusDiscImageNeedsAudioAndAsksWhenTheJacketsFail) {
  constexpr unsigned kCreateImage = 32816;
  const engine::JacketServices saved = engine::CurrentJacketServices();
  engine::SetJacketServices({});  // no front page to picture: the jackets cannot be made
  addDataFile("A.TXT");
  doc->disc().SetDiscType(engine::kDiscCdPlus);
  ASSERT_TRUE(frame->executeCommand(kCreateImage));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.startsWith(
      "A CD Plus disc cannot be created if no audio tracks are present in the layout."))
      << boxes.shown()[0].text.toStdString();
  EXPECT_TRUE(dialogs.shown().empty());

  addAudioTrack(path("SONG.WAV").toStdString());
  for (int answer : {int(ui::IDCANCEL), int(ui::IDOK)}) {
    boxes.clear();
    const std::size_t asked = dialogs.shown().size();
    boxes.answer(ui::IDOK);  // the missing renderer is told
    boxes.answer(answer);
    frame->executeCommand(kCreateImage);
    ASSERT_FALSE(boxes.shownIds().empty());
    const ui::MessageBoxRequest& question = boxes.shown().back();
    EXPECT_EQ(question.stringId, 256u) << answer;
    EXPECT_TRUE(question.text.contains("by clicking OK") && question.text.contains("click Cancel"))
        << question.text.toStdString();
    EXPECT_EQ(question.flags & 0xFu, unsigned(ui::MB_OKCANCEL)) << answer;
    EXPECT_EQ(question.flags & 0xF0u, unsigned(ui::MB_ICONEXCLAMATION)) << answer;
    EXPECT_EQ(dialogs.shown().size(), asked + (answer == int(ui::IDOK) ? 1 : 0)) << answer;
  }
  engine::SetJacketServices(saved);
}
