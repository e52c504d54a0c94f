/*
 * Starts the real application for each test and drives it as a user would, with synthesized mouse
 * events on the list and commands sent to the frame or view. SetUp builds the application and
 * fills the bare pointers the helpers work through, so those helpers are usable between SetUp and
 * TearDown. Tracks enter through the document, which then updates its views, so a new row can be
 * measured and clicked. The fake player and cache take effect once a test calls useFakePlayer, and
 * TearDown withdraws them; what the program did is read back from the fakes' recorded calls.
 */
#pragma once
// The program as a user meets the "Audio Tracks" tab: the application with its frame and document
// on a temporary configuration root, the tab active, message boxes answered by the test, a fake CD
// player and music cache behind the engine's audio services, and the jewel-case hook observed.
#include <QApplication>
#include <QMouseEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/discforge/audioview/audio_document.h"
#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/track_list_box.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/cd_resource.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::audioview::testing {

namespace fs = std::filesystem;

// The public fields are both settings and records: a test sets `drive`, `failCopy` and `status`
// before acting, and reads `played`, `locks` and `copies` afterwards.
class FakeCdPlayer : public engine::CdPlayer {
 public:
  bool drive = true;
  std::vector<int> played;
  std::vector<bool> locks;                          // LockDrive's calls
  std::vector<std::pair<int, std::string>> copies;  // track index and file of each copy
  int failCopy = -1;                                // the copy (counted from 0) that fails
  bool HasDrive() const override { return drive; }
  bool CanReadDigitalAudio() const override { return true; }
  void LockDrive(bool on) override { locks.push_back(on); }
  int CheckDisc(std::uint32_t, const std::string&, const std::string&, const std::string&) override { return 1; }
  std::string QueryCurrentDrive() override { return "sim:cd"; }
  // A short WAV file stands for the track.
  int CopyTrackToWave(int track, std::uint32_t, std::uint32_t, const std::string& path, int,
                      engine::ProgressWindow*) override {
    copies.emplace_back(track, path);
    // The call is recorded before this check, so size() - 1 is the index of this copy. With
    // failCopy = 1 the first copy writes its file and the second returns 0 without writing one,
    // yet both stand in `copies`. The default of -1 matches no copy.
    if (int(copies.size()) - 1 == failCopy) return 0;
    platform::testing::writeSilentWave(path);
    return 1;
  }
  int CopyTrackToImage(int, std::uint32_t, std::uint32_t, engine::CDiscImageFile&, int,
                       engine::ProgressWindow*) override {
    return 0;
  }
  int PlayTrack(int trackIndex, int) override {
    played.push_back(trackIndex);
    return 1;
  }
  int Pause() override { return 1; }
  int Resume() override { return 1; }
  int Stop() override { return 1; }
  int status = 0;  // the drive's audio status
  int GetAudioStatus() const override { return status; }
  std::uint32_t GetCurrentTrackPosition(int&) override { return 0; }
  std::uint32_t GetTrailingBlocks(int, int) override { return 0; }
};

// An enabled cache that holds nothing.
class EmptyCache : public engine::MusicCache {
 public:
  bool FreeSpace(std::uint64_t, bool) override { return true; }
  std::string GetPath() const override { return "/tmp"; }
  bool IsEnabled() const override { return true; }
};

// The descriptors are kept as bare pointers that own nothing. Once a track is destroyed, its entry
// in `removed` must not be dereferenced.
class RecordingTrackLines : public JewelTrackLines {
 public:
  std::vector<engine::TrackDescriptor*> added, removed;
  std::vector<int> renumbered;
  void AddTrackLines(engine::TrackDescriptor* t) override { added.push_back(t); }
  void RemoveTrackLines(engine::TrackDescriptor* t) override { removed.push_back(t); }
  void RenumberTrackLines(int count) override { renumbered.push_back(count); }
};

class AudioViewTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto p = shell::testing::QuietProfile();
    // Taken before the profile is moved into the application, because `p` is empty afterwards.
    profile = p.get();
    prepareProfile(*profile);
    app = std::make_unique<shell::CCDWriterApp>(QStringList{"discforge"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
    doc = app->document();
    doc->SetJewelTrackLines(&lines);
    frame = app->mainFrame();
    frame->executeCommand(32795);  // the Audio Tracks tab
    view = frame->masterView();
    list = view->listBox();
    // The size and the event pass give the list its layout, which rowPoint needs to find where a
    // row lies.
    frame->resize(900, 600);
    QApplication::processEvents();
  }
  void TearDown() override {
    // The services hold the addresses of `player` and `cache`, which die with the fixture, so they
    // are cleared first.
    engine::SetAudioServices({});
    if (app) {
      doc->SetJewelTrackLines(nullptr);
      doc->SetModifiedFlag(false);
      app->ExitInstance();
      // Destroyed here and not left to the fixture's destructor, so that no part of the
      // application runs after the base fixture has been torn down.
      app.reset();
    }
    HomeFixture::TearDown();
  }
  // Override this to write settings the application should find at its start. SetUp calls it
  // before the application is built, so `doc`, `frame`, `view` and `list` are still null.
  virtual void prepareProfile(preferences::MemoryProfile&) {}

  // Replaces the whole set of services, so a later call without the cache takes away one installed
  // earlier.
  void useFakePlayer(bool withCache = false) {
    engine::AudioServices s;
    s.player = &player;
    s.cache = withCache ? &cache : nullptr;
    engine::SetAudioServices(s);
  }

  // A tiny WAV file (two silent frames) of that name.
  std::string wav(const std::string& name) {
    const fs::path p = dir.path() / name;
    // A file that exists is used again, so two tracks added under one name share one file.
    if (!fs::exists(p)) platform::testing::writeSilentWave(p);
    return p.string();
  }
  // Appends a WAV track named `name` through the document.
  engine::TrackDescriptor* addTrack(const std::string& name) {
    engine::TrackDescriptor* t = nullptr;
    EXPECT_EQ(doc->AddWaveTrack(wav(name + ".wav"), &t), 0);
    // EXPECT_EQ reports a failure but does not leave the function, so `t` can still be null here,
    // and the caller then gets null.
    if (t) t->SetName(name);
    doc->UpdateAllViews(nullptr, 1);
    return t;
  }
  // The default of 750 blocks is ten seconds of CD audio at 75 blocks a second. The track number
  // is narrowed to eight bits, and a signature of 0 means that none is set.
  engine::TrackDescriptor* addCdTrack(const std::string& title, int number, std::uint32_t blocks = 750,
                                      std::uint32_t signature = 0) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(0);
    t->SetBlockSize(2352);
    t->SetName(title);
    auto cd = std::make_unique<engine::CDResource>();
    cd->SetTitle(title);
    cd->SetTrackNumber(std::uint8_t(number));
    cd->SetCdLength(blocks);
    if (signature) cd->SetDiscSignature(signature);
    t->AddSource(std::move(cd));
    // AppendTrack gets the unique_ptr itself by reference and can empty it, so the pointer to
    // return is taken beforehand.
    engine::TrackDescriptor* raw = t.get();
    EXPECT_EQ(doc->AppendTrack(t), 1);
    doc->UpdateAllViews(nullptr, 1);
    return raw;
  }
  // Uses 2048-byte blocks, the user data of a CD-ROM Mode 1 sector, and adds no source to the
  // track.
  engine::TrackDescriptor* addDataTrack(const std::string& name) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(1);
    t->SetBlockSize(2048);
    t->SetName(name);
    engine::TrackDescriptor* raw = t.get();
    EXPECT_EQ(doc->AppendTrack(t), 1);
    doc->UpdateAllViews(nullptr, 1);
    return raw;
  }

  // Reads the names through the list's model, so the result is the order of the rows and not that
  // of the document.
  std::vector<std::string> listedNames() const {
    std::vector<std::string> out;
    for (int r = 0; r < list->count(); ++r) out.push_back(list->trackModel()->item(r)->track->GetName());
    return out;
  }
  // The caret goes to the first row given, not the lowest: {2, 0} selects both rows with the caret
  // on 2. Setting it leaves the selection alone. An empty vector clears the selection and does not
  // move the caret.
  void select(const std::vector<int>& rows) {
    list->clearSelection();
    for (int r : rows) list->selectionModel()->select(list->trackModel()->index(r), QItemSelectionModel::Select);
    if (!rows.empty()) list->setCaret(rows.front());
  }
  bool enabled(unsigned id) {
    ui::CCmdUI cmd(id);
    view->OnCmdMsg(id, &cmd);
    return cmd.enabled();
  }

  // The point is in viewport coordinates; for a row scrolled out of sight it lies outside the
  // viewport.
  QPoint rowPoint(int row) const { return list->visualRect(list->trackModel()->index(row)).center(); }
  // The event goes to the viewport, from where Qt's scroll area hands it to the list's handlers,
  // and it is handled before this returns. `buttons` is the state after the event, so a release
  // passes NoButton.
  void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(list->viewport(), &e);
  }
  void press(int row, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, rowPoint(row), b, b, mods);
  }
  void release(int row, Qt::MouseButton b = Qt::LeftButton) {
    mouse(QEvent::MouseButtonRelease, rowPoint(row), b, Qt::NoButton);
  }
  void click(int row, Qt::MouseButton b = Qt::LeftButton) {
    press(row, b);
    release(row, b);
  }
  // Follows Qt's order of press, release, double click, release. The first press decides the
  // list's slow-click flag, so on a row that is already the caret and the sole selection this
  // starts in-place editing instead of the double-click action.
  void doubleClick(int row) {
    click(row);
    mouse(QEvent::MouseButtonDblClick, rowPoint(row), Qt::LeftButton, Qt::LeftButton);
    release(row);
  }

  void shot(const QString& name) {
    QApplication::processEvents();
    ui::testing::saveScreenshot(ui::testing::grabImage(frame), name);
  }

  platform::testing::TempDir dir;
  ui::ScriptedMessageBoxes boxes;
  FakeCdPlayer player;
  EmptyCache cache;
  RecordingTrackLines lines;
  preferences::MemoryProfile* profile = nullptr;
  // Members are destroyed in reverse order, so the application goes before the fakes declared
  // above it even if TearDown did not reset it.
  std::unique_ptr<shell::CCDWriterApp> app;
  shell::CCDWriterDoc* doc = nullptr;
  shell::CMainFrame* frame = nullptr;
  CMasterView* view = nullptr;
  CAudioTrackListBox* list = nullptr;
};

}  // namespace discforge::audioview::testing
