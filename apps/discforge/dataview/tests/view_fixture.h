/*
 * Starts the whole application for each test on an in-memory profile, and lets the test answer
 * whatever would wait for a user. SetUp builds the profile, hands it to the application, switches
 * to the data tab and keeps raw pointers to the document, frame and view, which are usable only
 * while the application exists. Tests then drive the view and look at the result through the
 * database helpers. TearDown closes the application before the base fixture cleans up.
 */
#pragma once
// The program as a user meets the "Data Files" tab: the application with its frame, its document
// bound to the ISO 9660 plug-in and its worker, on a temporary configuration root; message boxes,
// file dialogs and modal dialogs answered by the test.
#include <QApplication>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/preferences/profile_store.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::dataview::testing {

namespace fs = std::filesystem;
using layoutdb::AllNode;
using layoutdb::DNode;
using layoutdb::FNode;

// Modal dialogs answered in order by the test's functions; each sees the dialog.
class ScriptedDialogs {
 public:
  using Answer = std::function<int(ui::CDialog&)>;
  // The runner is shared by all dialogs and captures this object, so the destructor has to remove
  // it. With no answer queued, a dialog is cancelled rather than left waiting.
  ScriptedDialogs() {
    ui::CDialog::setModalRunner([this](ui::CDialog& d) {
      shown.push_back(d.templateId());
      if (answers.empty()) return int(ui::IDCANCEL);
      Answer a = std::move(answers.front());
      // The answer leaves the queue before it runs, so a dialog it opens in turn gets the next
      // answer.
      answers.pop_front();
      return a(d);
    });
  }
  ~ScriptedDialogs() { ui::CDialog::setModalRunner(nullptr); }
  void answer(Answer a) { answers.push_back(std::move(a)); }
  void answer(int result) {
    answers.push_back([result](ui::CDialog&) { return result; });
  }
  std::deque<Answer> answers;
  std::vector<unsigned> shown;
};

class DataViewTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto p = shell::testing::QuietProfile();
    profile = p.get();
    // Runs before the application is constructed, so settings made by an override are already
    // there at startup.
    prepareProfile(*profile);
    app = std::make_unique<shell::CCDWriterApp>(QStringList{"discforge"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
    doc = app->document();
    frame = app->mainFrame();
    frame->executeCommand(32799);  // the Data Files tab
    view = frame->dataView();
    frame->resize(900, 600);
    QApplication::processEvents();
  }
  void TearDown() override {
    if (app) {
      // With the flag cleared, the document counts as unchanged when the application exits.
      doc->SetModifiedFlag(false);
      app->ExitInstance();
      app.reset();
    }
    HomeFixture::TearDown();
  }
  virtual void prepareProfile(preferences::MemoryProfile&) {}

  // A source file of `size` pattern bytes.
  std::string makeFile(const fs::path& p, std::size_t size, char seed = 'a') {
    fs::create_directories(p.parent_path());
    std::vector<std::uint8_t> bytes(size);
    // The size is part of the pattern: with seed 'a' and size 10 the bytes begin 107, 114, 98.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(seed + (i * 7 + size) % 23);
    platform::testing::writeFile(p, bytes);
    return p.string();
  }
  layoutdb::Database* db() const { return doc->GetDatabase(); }
  // Looks the database up on each call, since a reset can remove it; null when there is none.
  DNode* dirAt(const std::string& layoutPath) const { return db() ? db()->GetTheNode(layoutPath) : nullptr; }
  FNode* fileAt(const std::string& layoutPath) const { return db() ? db()->GetFile(layoutPath) : nullptr; }
  void shot(const QString& name, QWidget* w = nullptr) {
    QApplication::processEvents();
    ui::testing::saveScreenshot(ui::testing::grabImage(w ? w : frame), name);
  }

  platform::testing::TempDir dir;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  preferences::MemoryProfile* profile = nullptr;
  std::unique_ptr<shell::CCDWriterApp> app;
  shell::CCDWriterDoc* doc = nullptr;
  shell::CMainFrame* frame = nullptr;
  CDataView* view = nullptr;
};

}  // namespace discforge::dataview::testing
