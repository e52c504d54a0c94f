// The open dialog for a file of some least size: the size readout's texts, and Qt's dialog as a
// user works it (a selection shows the file's size; a too-small file is refused by a double click
// and by Open, the dialog staying open; a big enough one is taken).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/core/testing/test_env.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Each text takes the number at "%1", so 512 with the second text reads "512 KB". The limits are
// in bytes.
FileDialogRequest::SizeReadout sizeTexts(std::uint64_t minimum, std::uint64_t maximum = 0) {
  return {minimum, maximum, QStringLiteral("%1 Bytes"), QStringLiteral("%1 KB"), QStringLiteral("%1 MB")};
}

// The cases sit on both sides of each change of unit and show that fractions are dropped: 1048575
// bytes are one short of 1024 KB and read "1023 KB", 1572864 are 1.5 MB and read "1 MB". The last
// size does not fit in 32 bits.
TEST(FileSizeReadout, BytesUpTo1023ThenWholeKilobytesThenWholeMegabytesAbove1048575) {
  const struct {
    std::uint64_t size;
    const char* shown;
  } cases[] = {
      {0, "0 Bytes"},    {1023, "1023 Bytes"}, {1024, "1 KB"},      {524288, "512 KB"},         {1048575, "1023 KB"},
      {1048576, "1 MB"}, {1572864, "1 MB"},    {20971519, "19 MB"}, {5368709120ull, "5120 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(sizeTexts(0), c.size).toStdString(), c.shown) << c.size;
}

// Runs the event loop until `done` holds or ten seconds pass.
bool waitForDialog(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds returns without handling
  // an event. Each turn handles events for at most about 20 ms before both are tested again.
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Looks only at the rows directly under the list's root, the folder on show. A name not listed
// gives an invalid index, which callers use to poll while the folder is still being read.
QModelIndex listEntry(QListView* list, const QString& name) {
  for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
    const QModelIndex i = list->model()->index(row, 0, list->rootIndex());
    if (i.data().toString() == name) return i;
  }
  return {};
}

// The sizes surround the 1 MB to 2 MB range the test asks for: 512 KB is below it, 1.5 MB inside
// and 3 MB above. The folder "sub" is an entry without a file size to show.
class SizedOpenDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder.path() / "small.bin", std::ios::binary) << std::string(512 * 1024, 'a');
    std::ofstream(folder.path() / "big.bin", std::ios::binary) << std::string(1536 * 1024, 'b');
    std::ofstream(folder.path() / "huge.bin", std::ios::binary) << std::string(3 * 1024 * 1024, 'c');
    fs::create_directories(folder.path() / "sub");
  }
  platform::testing::TempDir folder;
};

TEST_F(SizedOpenDialog, ShowsTheSelectedFilesSizeAndTakesOnlyAFileOfTheSizeAsked) {
  FileDialogRequest request;
  request.caption = QStringLiteral("Select test file");
  request.fileName = QString::fromStdString(folder.path().string());
  request.prompt = QStringLiteral("Select a file of size greater than or equal to 1MB.");
  request.sizeReadout = sizeTexts(1 << 20, 2 << 20);
  std::vector<std::string> seen;  // the readout after each step
  bool stayedOpen[3] = {};
  // Plays the user while getFileName is blocked in the dialog. A failed ASSERT leaves only this
  // lambda, so the timer's code after the call still runs and closes the dialog.
  const auto user = [&] {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitForDialog([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* size = dialog->findChild<QLabel*>(QStringLiteral("1092"));
    QAbstractButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(list && size && open);
    // Qt reads the folder in the background, so the entries may not be there when the dialog first
    // appears.
    ASSERT_TRUE(
        waitForDialog([&] { return listEntry(list, "small.bin").isValid() && listEntry(list, "huge.bin").isValid(); }));
    // The label is read straight after the selection changes, with no events handled between, so
    // the readout has to follow the selection at once.
    const auto select = [&](const char* name) {
      const QModelIndex i = listEntry(list, QString::fromLatin1(name));
      list->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      seen.push_back(size->text().toStdString());
    };
    select("small.bin");
    emit list->activated(listEntry(list, "small.bin"));  // a double click
    stayedOpen[0] = dialog->isVisible();
    open->click();
    stayedOpen[1] = dialog->isVisible();
    select("sub");
    select("huge.bin");
    open->click();
    stayedOpen[2] = dialog->isVisible();
    seen.push_back(size->text().toStdString());
    select("big.bin");
    open->click();
  };
  // Queued before getFileName because that call returns only when the dialog closes; the timer
  // fires from the dialog's own event loop. The captured locals stay alive, as this function is
  // still waiting in the call.
  QTimer::singleShot(0, [&] {
    user();
    // A step that failed leaves the dialog open: it is closed so that the test ends.
    if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget())) left->reject();
  });
  const QString chosen = QtFileDialogs().getFileName(request);
  // In order: small.bin, the folder "sub" (a single space), huge.bin, huge.bin again after Open
  // refused it, and big.bin, whose 1.5 MB are rounded down.
  EXPECT_EQ(seen, (std::vector<std::string>{"512 KB", " ", "3 MB", "3 MB", "1 MB"}));
  EXPECT_TRUE(stayedOpen[0]) << "a double click took a file too small";
  EXPECT_TRUE(stayedOpen[1]) << "Open took a file too small";
  EXPECT_TRUE(stayedOpen[2]) << "Open took a file too big";
  EXPECT_EQ(fs::path(chosen.toStdString()), folder.path() / "big.bin");
}

// A folder picker asked for Help offers "&Help" beside its own buttons: the press opens the
// program's help and leaves the picker open; one not asked has none.
TEST(FolderPicker, OffersHelpWhenAskedAndKeepsItsChoice) {
  platform::testing::TempDir folder;
  std::vector<QUrl> opened;
  SetHelpViewer([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  SetProgramHelpSection(QStringLiteral("discforge"));
  for (const bool help : {true, false}) {
    SCOPED_TRACE(help ? "with help" : "without");
    opened.clear();
    FileDialogRequest request;
    request.folder = true;
    request.caption = QStringLiteral("Browse");
    request.fileName = QString::fromStdString(folder.path().string());
    request.help = help;
    // These stay false if the picker never appears, so the run with help then fails on `offered`
    // instead of passing unnoticed.
    bool offered = false, enabled = false, stayed = false;
    QTimer::singleShot(0, [&] {
      QFileDialog* dialog = nullptr;
      if (waitForDialog([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); })) {
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
          if (b->text() == QStringLiteral("&Help")) {
            offered = true;
            // Noted separately because click() does nothing on a disabled button.
            enabled = b->isEnabled();
            b->click();
          }
        // Lets anything the click queued, such as a close, happen before visibility is read.
        QApplication::processEvents();
        stayed = dialog->isVisible();
      }
      if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget())) left->reject();
    });
    // The picker is rejected, never accepted, so the answer is empty in both runs.
    EXPECT_TRUE(QtFileDialogs().getFileName(request).isEmpty());
    EXPECT_EQ(offered, help);
    if (help) {
      EXPECT_TRUE(enabled);
      EXPECT_TRUE(stayed) << "the picker closed at Help";
      ASSERT_EQ(opened.size(), 1u);
      // The section set before the loop comes back as the fragment of the help page's URL.
      EXPECT_EQ(opened[0].fragment(), QStringLiteral("discforge"));
    }
  }
  SetHelpViewer(nullptr);
  SetProgramHelpSection(QString());
}

}  // namespace
}  // namespace ui
