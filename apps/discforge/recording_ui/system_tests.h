#pragma once
// The System Tests: the sheet that offers them ("All", "Transfer rate", "CD-ROM", "Recorder"), the
// test set that runs them, the progress window they share, and the hard-disk transfer-rate test
// with the "Transfer Rate Tests" record it writes under each tested volume's mount point.
//
// UI thread only. The disk test chooses a folder through ui/core's file dialogs; its clock is
// ui/core's tick count unless the environment gives another.
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/recording_ui/drive_rate_dlg.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/volume.h"
#include "ui/core/dialog.h"
#include "ui/core/property_sheet.h"

class QStyle;

namespace recording {
class MediaCheckDialogs;
}

namespace recording::ui {

QString systestText(unsigned id);
// The icon each page and the progress window show, by its id: 8021 the whole system ("All"), 8019
// a hard disk (transfer rate), 8014 a CD-ROM drive, 8016 a CD recorder; 32 x 32.
QPixmap systemTestIcon(unsigned iconId, const QStyle& style);

class CSystemTest;

// What the tests take from the program: its profile, main window, temporary folder and the disc
// check's dialogs.
struct SystemTestEnv {
  // The program's profile reader; empty: the product's profile in the registry.
  std::function<int(const std::string& section, const std::string& entry, int def)> profile;
  QWidget* mainWindow = nullptr;
  std::string tempDir;                  // the program's temporary-file folder
  std::function<std::uint32_t()> tick;  // empty: ui/core's tick count
  // Makes the CD-ROM drive test (the program's, over its CD player); empty: a page that runs nothing.
  std::function<std::unique_ptr<CSystemTest>(const SystemTestEnv&)> cdromTest;
  // The waits for a disc in the recorder under test; null: the program's dialogs of its own.
  recording::MediaCheckDialogs* mediaCheck = nullptr;
  std::uint32_t now() const;
  int profileInt(const char* section, const char* entry, int def) const;
};

// The disc-creation log lines every test writes: to the program's disc-creation log (which writes
// only while logging is on), or to the sink a test installs.
using SystemTestLogSink = std::function<void(const std::string& line, bool stamped)>;
void setSystemTestLog(SystemTestLogSink sink);
void LogTitle(unsigned id);
void LogString(unsigned id);
void LogFormat(unsigned id, const QString& a, const QString& b);
void LogText(const QString& text);

class CTestBlurb : public ::ui::CPropertyPage {
 public:
  CTestBlurb(unsigned templateId, const QString& caption, unsigned iconId, const QStringList& texts);
  bool chosen() const { return chosen_ != 0; }
  unsigned iconId() const { return iconId_; }
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;

 private:
  unsigned iconId_;
  std::uint32_t chosen_ = 0;
};

class CSystemTest {
 public:
  virtual ~CSystemTest() = default;
  // Nonzero when a following test may run.
  virtual int Run(int flag) = 0;
  virtual void AddPage(::ui::CPropertySheet& sheet) = 0;
  void RemovePage() { page_.reset(); }
  bool IsSelected() const { return page_ && page_->chosen(); }
  CTestBlurb* page() const { return page_.get(); }

 protected:
  std::unique_ptr<CTestBlurb> page_;
};

// The CD-ROM page of a program without a CD player: it runs nothing.
class CNoCdromTest : public CSystemTest {
 public:
  int Run(int) override { return 1; }
  void AddPage(::ui::CPropertySheet& sheet) override;
};

class CTestSelectSheet : public ::ui::CPropertySheet {
 public:
  CTestSelectSheet(QWidget* parent, int startPage);
  void doTest();  // the Do Test button
  // Takes the pages off the sheet, which then no longer owns them (the tests do).
  void releasePages();

 protected:
  bool OnInitDialog() override;
};

class CSystemTestSet {
 public:
  explicit CSystemTestSet(const SystemTestEnv& env);
  // For tests: the three tests in their order.
  explicit CSystemTestSet(std::array<std::unique_ptr<CSystemTest>, 3> tests) : tests_(std::move(tests)) {}
  void RunSystemTests(QWidget* parent);
  int RunAllTests(int flag);
  int startPage() const { return startPage_; }
  CSystemTest& test(int i) { return *tests_.at(std::size_t(i)); }

 private:
  std::array<std::unique_ptr<CSystemTest>, 3> tests_;
  std::uint16_t startPage_ = 0;
};

class CTestProgressDlg : public QDialog {
 public:
  explicit CTestProgressDlg(QWidget* parent);
  void SetIcon(unsigned iconId, bool repaint);
  void SetTitle(const QString& text, bool refresh);
  void SetStatus(const QString& text, bool refresh);
  void ShowProgressBar(bool show);
  void SetProgress(int percent);
  QString titleText, statusText;
  QProgressBar* bar() const { return bar_; }

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* status_;
  QProgressBar* bar_;
};

// A new file of `size` bytes in `tempDir`; its name in outPath. Answers the bytes it holds, 0 when
// it could not be made or the folder's volume has less free space than `size` (the name is then
// given back and nothing is left behind).
std::uint32_t CreateTestFile(std::string& outPath, const std::string& tempDir, std::uint32_t size);
// Removes a file CreateTestFile made.
void DeleteTestFile(const std::string& path);
// Reads `size` bytes of `path` in reads of `readBuffer` bytes (counted in 32 bits), unbuffered
// unless `unbuffered` is false; `progress` sees each read's percentage. False when the file did not
// open or a read failed or came back empty.
bool ReadLargeFile(const std::string& path, std::uint32_t size, std::uint32_t readBuffer, bool unbuffered,
                   const std::function<void(int percent)>& progress = {});
// Pushes a file's written pages out and drops them from the cache, so the next read comes from disk.
void FlushDriveCache(const std::string& path);

class CDiskRateTest : public CSystemTest {
 public:
  explicit CDiskRateTest(SystemTestEnv env) : env_(std::move(env)) {}
  int Run(int flag) override;
  void AddPage(::ui::CPropertySheet& sheet) override;

  // One pass on a chosen folder (what the chooser's &Test does); exposed for tests.
  void TestLocation(const std::string& location, platform::RegistryKey* tests);
  void ReadSettings();

 private:
  void Search(const std::string& dir, std::uint64_t device);
  bool SmallFilesTest(const std::string& location, std::uint32_t& smallRate);
  bool LargeFileTest(const std::string& location, std::uint32_t& largeRate, bool create);
  void ReportNoTestFile(bool creationFailed, const std::string& location);
  bool openable(const std::string& path) const;

  SystemTestEnv env_;
  std::uint32_t testFileSize_ = 0, readBufferSize_ = 0, maxSmallFileSize_ = 0, minSmallFileSize_ = 0;
  std::uint32_t smallFilesTarget_ = 0, smallFilesFound_ = 0;
  bool unbuffered_ = true, createAllowed_ = true;
  std::vector<std::string> smallFiles_;
  std::string testFilePath_;
  bool searching_ = false;
  std::unique_ptr<CTestProgressDlg> progress_;
};

}  // namespace recording::ui
