// The System Tests sheet and the hard-disk transfer-rate test.
#include "apps/discforge/recording_ui/system_tests.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "apps/discforge/recording_ui/recorder_check.h"
#include "model/recording/program_log.h"
#include "platform/core/files.h"
#include "platform/core/volume.h"
#include "platform/core/work_files.h"
#include "ui/core/clock.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace recording::ui {
namespace fs = std::filesystem;

// Runs the system tests a user picks from a tabbed sheet, and measures how fast a chosen drive
// delivers data. CSystemTestSet shows the sheet, runs the page in view or the whole suite, and
// shows the sheet again until it is closed. The disk test asks for folders, searches each for
// small files and one large file, times reading them, and stores the rates in a registry key per
// mount point. Search leaves its finds in members that SmallFilesTest and LargeFileTest then use,
// so it has to run before them, and ReadSettings before Search. Texts, log lines and message boxes
// go through shared helpers, with log output redirectable to a sink.
QString systestText(unsigned id) {
  static const std::map<unsigned, const char*> texts = {
      {8017, "Located a supported CD recorder - %1"},
      {8018, "Checking the data transfer rate from drive %1"},
      {8020, "Computing rate for large files with a  %1 MB test file"},
      {8029, "System Test - Disk Transfer Rate"},
      {8036, "The recorder attached to your system is not capable of performing a simulated recording. "},
      {8037, "Not supported"},
      {8038, "System not fast enough"},
      {8039, "Failed"},
      {8040, "Successful"},
      {8048, "None"},
      {8052, "Select test drive"},
      {8057, "System Tests"},
      {8062, "Do &Test"},
      {8063, "Computing rate for small files "},
      {8091, "Searching for test files..."},
      {8092, "Discforge could not find enough small files on %1 to measure its small-file transfer rate."},
      {8093, "Insert a disc holding at least %1 MB of files of %2 KB each and run the test again."},
      {1259,
       "Device support information is either missing from Discforge's settings or has been corrupted.  Please "
       "re-install Discforge."},
      {8004, "Not tested"},
      // The CD-ROM drive test's.
      {8000, "%1 CD-ROM drives were detected."},
      {8001, "1 CD-ROM drive was detected:"},
      {8002, "Drive %1 supports digital audio extraction at %2KB/sec."},
      {8003, "Drive %1 does not support digital audio extraction."},
      {8005, "Testing the ability of CD-ROM drive(s) to read digital audio information..."},
      {8006, "Counting the available CD-ROM drives"},
      {8007, "Checking drive %1"},
      {8009, "Insufficient free memory prevented testing support for digital audio extraction."},
      {8010, "No CD-ROM drives were detected."},
      {8011, "You will not be able to use Discforge to extract audio material from audio CDs."},
      {8022, "Digital audio extraction support not tested for drive %1."},
      {8028, "System Test - CD-ROM Drive"},
      {8087, "Drive %1 supports digital audio extraction."},
      {8088,
       "The Halvane Enhanced CD-ROM driver is not loaded. This driver is required to take advantage of advanced "
       "features of your CD-ROM drive."},
      {8089, "One or more unsupported CD-ROM drives were detected."},
      {8090, "Drive %1"},
      {8012, "CD recorder interface libraries located."},
      {8014, "%1 could not be loaded. Without this file, Discforge can not access your CD recorder."},
      {8030, "System Test - CD Recorder"},
      {8021,
       "The test file \"%1\" could not be opened for reading.  Would you like to select a new test file?  If "
       "you choose \"No\" the test will be aborted."},
      {8033, "Checking for a suitable speed."},
      {8034, "Simulating recording of data at %1 KB/sec - attempt %2 "},
      {8035, "Simulating recording of audio at %1 KB/sec - attempt %2"},
      {8047, "Checking the media."},
      {8049, "There is not enough memory on your system to continue the test at this speed."},
      {8050,
       "An error has occurred while writing to the CD recorder. The test cannot proceed at this speed.  Please "
       "view the log file for details about the error."},
      {8051, "To proceed with the test, please insert the test disc into the CD recorder."},
      {8054, "%1 Bytes"},
      {8055, "%1 KB"},
      {8056, "%1 MB"},
      {8081, "Select test file"},
      {8082,
       "Select a file of size greater than or equal to %1MB. This will be used as the test file for determining "
       "the safest recording speed for your recorder."},
      {8083, "The recorder test failed as the test file could not be added to the source list."},
      {8105, "Are you sure you want to abort the test at the end of the current attempt?"},
      {8084,
       "The transfer rate test for the drive \"%1\" has not been conducted successfully.\n Please run the "
       "transfer rate test and then retry the recorder test."},
      {8094, "The test file \"%1\" could not be opened for reading.\nThe test cannot proceed."},
      {8096, "Select drive for transfer rate test"},
      {8097, "Select the recorder to be tested from the list below"},
      {8098, "Discforge could not find a test file on %1 of at least %2 MB to measure its large-file transfer rate."},
      {8099, "Copy a file of at least %1 MB to this drive and run the test again."},
      {8100, "Insert a disc holding a file of at least %1 MB and run the test again."},
      {8102, "&Close"},
      {8103, "Copy at least %1 MB of files of %2 KB each to this drive and run the test again."},
      {8104,
       "Discforge could not create a test file in its temporary folder. Free some space there and run the "
       "test again."},
  };
  // The table above wins; an id it lacks is looked up among ui/core's strings, so a number present
  // in both shows the text given here.
  auto it = texts.find(id);
  return it != texts.end() ? QString::fromUtf8(it->second) : ::ui::loadString(id);
}

namespace {

// Fills the markers of a text from systestText, so ids that fall back to ui/core's strings can be
// formatted too.
QString fmt(unsigned id, const QStringList& args) { return ::ui::formatString(systestText(id), args); }

// Takes the finished text apart from its id, because some callers join two messages into one box;
// the id then names the first of them.
int showBox(unsigned id, const QString& text, unsigned flags) {
  ::ui::MessageBoxRequest r;
  r.text = text;
  r.caption = ::ui::loadString(57344);
  r.flags = flags;
  r.stringId = id;
  return ::ui::messageBoxes()->show(r);
}

// The sink lives inside a function so that it exists whenever it is first asked for, whatever the
// order in which other static objects are built.
SystemTestLogSink& logSink() {
  static SystemTestLogSink sink;
  return sink;
}

// A sink that is set replaces the program log: the line goes to one or the other. The stamped flag
// marks the titles that LogTitle writes and is passed on to the sink.
void logLine(const QString& text, bool stamped) {
  if (logSink()) {
    logSink()(text.toStdString(), stamped);
    return;
  }
  recording::CProgramDiscCreationLog& log = recording::GetDiscCreationLog();
  if (stamped)
    log.WriteStamp(text.toStdString().c_str());
  else
    log.WriteLine(text.toStdString(), true);
}

// The product's profile, made once; tests set their home before the first test runs.
const platform::Profile& productProfile() {
  static const platform::Profile profile;
  return profile;
}

// Two paths on the same volume give the same string here, which is what TestLocation compares and
// uses as the name of the registry key.
std::string mountPointOf(const std::string& path) { return platform::volumeRoot(path).string(); }

// A volume that cannot be queried counts as unknown, which the advice texts treat through their
// default branch.
platform::DriveType driveTypeOf(const std::string& path) {
  platform::VolumeInfo info;
  if (!platform::volumeInfo(path, info).isOk()) return platform::DriveType::unknown;
  return info.driveType;
}

// Computes a * b / c rounded to the nearest whole number, with -1 for a zero divisor. For the
// progress bar, 1 of 3 gives (100 + 1) / 3 = 33 and 2 of 3 gives (200 + 1) / 3 = 67. The 64-bit
// product keeps file sizes times 100 from overflowing.
int mulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return c ? int((a * b + c / 2) / c) : -1; }

// An open for the test reads: O_DIRECT when unbuffered and the file system takes it; else buffered
// with the file's cached pages dropped first, so tmpfs and friends still get measured.
int openForTest(const std::string& path, bool unbuffered, bool& direct) {
  // Tells the caller which way the file was opened, since readSome must ask for whole blocks on a
  // direct descriptor.
  direct = false;
  if (unbuffered) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, in line
    // with Search, which does not follow links either.
    int fd = platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECT);
    if (fd >= 0) {
      direct = true;
      return fd;
    }
    // EINVAL is how open reports a file system that does not take O_DIRECT, so only that error
    // leads to the buffered attempt. Others, such as a missing file or denied permission, are
    // final.
    if (errno != EINVAL) return -1;
  }
  int fd = platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW);
  // Dropping the cached pages makes the buffered reads go to the drive where the system allows it;
  // otherwise the test would time memory. With caching wanted, the pages are left alone.
  if (fd >= 0 && unbuffered) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return fd;
}

// A read buffer aligned and sized for direct reads: the logical block size of the file's device
// (at least 4096) covers every device this runs on.
struct AlignedBuffer {
  // alloc is size rounded up to whole 4096-byte blocks: 4096 stays 4096 and 5000 becomes (5000 +
  // 4095) / 4096 * 4096 = 8192. A size of 0 still allocates one block, so a null data pointer
  // means failure and nothing else.
  explicit AlignedBuffer(std::size_t size) : size(size), alloc((size + 4095) / 4096 * 4096) {
    // posix_memalign reports failure by its result and need not leave the pointer null, so it is
    // cleared here. Users of the buffer have to check data before reading into it.
    if (::posix_memalign(&data, 4096, alloc ? alloc : 4096) != 0) data = nullptr;
  }
  ~AlignedBuffer() { std::free(data); }
  // The destructor frees data, so a copy would free the same block twice.
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  std::size_t size, alloc;
  void* data = nullptr;
};

// Reads up to `size` bytes; a direct read asks whole aligned blocks and takes what came.
ssize_t readSome(int fd, AlignedBuffer& buf, bool direct) {
  // A signal can interrupt a read before it delivers anything; such a read is repeated rather than
  // reported as a drive error. A result of 0 is the end of the file, and below 0 an error.
  for (;;) {
    ssize_t n = ::read(fd, buf.data, direct ? buf.alloc : buf.size);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && std::size_t(n) > buf.size) n = ssize_t(buf.size);
    return n;
  }
}

}  // namespace

// An injected tick function replaces the system's counter, which lets a caller fix the measured
// times. Results are differences of two readings in milliseconds, so the starting value does not
// matter.
std::uint32_t SystemTestEnv::now() const { return tick ? tick() : ::ui::tickCount(); }

// The environment's own lookup, when set, answers instead of the product's profile, so settings
// can be supplied without touching stored ones.
int SystemTestEnv::profileInt(const char* section, const char* entry, int def) const {
  return profile ? profile(section, entry, def) : productProfile().GetProfileInt(section, entry, def);
}

// An empty sink switches back to the program log, because logLine tests the sink before each use.
void setSystemTestLog(SystemTestLogSink sink) { logSink() = std::move(sink); }
void LogTitle(unsigned id) { logLine(systestText(id), true); }
void LogString(unsigned id) { logLine(systestText(id), false); }
void LogFormat(unsigned id, const QString& a, const QString& b) { logLine(fmt(id, {a, b}), false); }
void LogText(const QString& text) { logLine(text, false); }

// --- pages and sheet ---

QPixmap systemTestIcon(unsigned iconId, const QStyle& style) {
  switch (iconId) {
    case 8021: return style.standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32);
    case 8014: return style.standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32);
    case 8016: {
      // A CD drive that records: the drive with a red recording light.
      QPixmap pm = style.standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(224, 0, 0));
      p.drawEllipse(QRectF(1, 1, 12, 12));
      return pm;
    }
    // Every other icon number gets the hard disk picture, so an unknown one still shows something.
    default: return style.standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32);
  }
}

CTestBlurb::CTestBlurb(unsigned templateId, const QString& caption, unsigned iconId, const QStringList& texts)
    : CPropertyPage(templateId, caption), iconId_(iconId) {
  // The icon beside the texts, as a message shows its icon.
  auto* row = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  // The object name lets the icon label be found by number; it differs between the page using icon
  // 8014 and the others.
  icon->setObjectName(iconId == 8014 ? "8022" : "8054");
  icon->setPixmap(systemTestIcon(iconId, *style()));
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(8);
  // The texts stack in a column of their own with stretch 1, so the icon keeps its width while the
  // wrapped labels take the rest.
  auto* layout = new QVBoxLayout;
  row->addLayout(layout, 1);
  for (const QString& t : texts) {
    auto* label = new QLabel(t, this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addStretch();
}

bool CTestBlurb::OnSetActive() {
  CPropertyPage::OnSetActive();
  SetModified(true);  // keeps Do Test enabled
  return true;
}

// Takes back the mark set by OnSetActive; the page that comes into view next sets its own, so the
// button follows the active page.
bool CTestBlurb::OnKillActive() {
  SetModified(false);
  return true;
}

// Called by the sheet's doTest on the page in view. The mark outlives the dialog, which is how the
// choice is known after DoModal returns.
void CTestBlurb::OnOK() { chosen_ = 1; }

void CNoCdromTest::AddPage(::ui::CPropertySheet& sheet) {
  // The page is made on demand and owned by the test, while the sheet gets a plain pointer. It
  // therefore has to be released from the sheet before the sheet is destroyed.
  if (!page_)
    page_ = std::make_unique<CTestBlurb>(
        8033, "CD-ROM", 8014,
        QStringList{"This test checks whether your CD-ROM drives can read digital audio, and how fast."});
  sheet.AddPage(page_.get());
}

CTestSelectSheet::CTestSelectSheet(QWidget* parent, int startPage)
    : CPropertySheet(systestText(8057), parent, startPage) {
  buttonBox()->button(QDialogButtonBox::Ok)->hide();
  applyButton()->setText(systestText(8062));
  buttonBox()->button(QDialogButtonBox::Cancel)->setText(systestText(8102));
  setMinimumWidth(480);
  // The Apply button serves as "Do Test". Its connections to this sheet are cut first, otherwise a
  // click would run the inherited apply handling as well as doTest.
  disconnect(applyButton(), nullptr, this, nullptr);
  connect(applyButton(), &QPushButton::clicked, this, [this] { doTest(); });
}

bool CTestSelectSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  // Set after the base class has initialized the sheet, so that a button state chosen there does
  // not prevail: a test can be started without changing anything first.
  applyButton()->setEnabled(true);
  return true;
}

// Detaches the pages from the sheet. A Qt parent deletes its children, yet these pages belong to
// the tests or to RunSystemTests, so leaving them attached would delete them twice.
void CTestSelectSheet::releasePages() {
  auto* tabs = findChild<QTabWidget*>();
  // Removing tabs changes the current one; with its signals blocked, the tab widget does not
  // announce pages that are on their way out.
  const QSignalBlocker quiet(tabs);
  while (tabs->count()) tabs->removeTab(0);
  // removeTab takes a page off the tabs without deleting it or clearing its parent, so the parent
  // is cleared separately.
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->setParent(nullptr);
}

void CTestSelectSheet::doTest() {
  // Only the page in view is chosen.
  if (::ui::CPropertyPage* page = GetActivePage()) page->OnOK();
  // IDOK is what tells the loop in RunSystemTests to run the choice; any other result ends that
  // loop.
  EndDialog(::ui::IDOK);
}

// The order here is both the running order of the full suite and the order of the pages after
// "All". The CD-ROM test comes from the environment's factory if there is one, else from
// CNoCdromTest.
CSystemTestSet::CSystemTestSet(const SystemTestEnv& env)
    : tests_{std::make_unique<CDiskRateTest>(env),
             env.cdromTest ? env.cdromTest(env) : std::make_unique<CNoCdromTest>(),
             std::make_unique<CRecorderTest>(env)} {}

// Stops at the first test that returns 0, so later tests do not run after a failed one. Returns 1
// when all have run.
int CSystemTestSet::RunAllTests(int flag) {
  for (auto& t : tests_)
    if (!t->Run(flag)) return 0;
  return 1;
}

void CSystemTestSet::RunSystemTests(QWidget* parent) {
  // A new sheet is built for each round, and the user returns to it after a test until it is
  // closed without "Do Test".
  for (bool again = true; again;) {
    // startPage_ survives from round to round, so the sheet reopens on the test that was run last.
    CTestSelectSheet sheet(parent, startPage_);
    CTestBlurb all(8011, "All", 8021,
                   {"Discforge's System Tests check a variety of aspects of your system for compatibility with "
                    "Discforge.",
                    "You may choose to either perform the complete suite of tests as a unit, or to perform one or more "
                    "tests individually.",
                    "If you have just installed Discforge or have recently changed your hardware configuration, you "
                    "should choose to perform all tests now."});
    sheet.AddPage(&all);
    for (auto& t : tests_) t->AddPage(sheet);
    const int result = sheet.DoModal();
    again = result == ::ui::IDOK;
    if (again) {
      if (all.chosen()) {
        RunAllTests(1);
      } else {
        // One page at most was marked, hence the break after the first hit. Page 0 is "All", so
        // test i sits on page i + 1: the disk test, index 0, reopens on page 1.
        for (std::size_t i = 0; i < tests_.size(); ++i) {
          if (!tests_[i]->IsSelected()) continue;
          startPage_ = std::uint16_t(i + 1);
          tests_[i]->Run(1);
          break;
        }
      }
    }
    // Has to come before RemovePage and before the sheet goes out of scope, while the pages still
    // exist and the sheet still holds them.
    sheet.releasePages();
    for (auto& t : tests_) t->RemovePage();
  }
}

// --- progress window ---

CTestProgressDlg::CTestProgressDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(systestText(8057));
  ::ui::SettleAtShow(*this);
  // Not modal, because the test runs on while the window is shown and the caller updates it
  // between its reads.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  icon_ = new QLabel(this);
  icon_->setObjectName("8036");
  title_ = new QLabel(this);
  title_->setObjectName("8034");
  status_ = new QLabel(this);
  status_->setObjectName("8035");
  bar_ = new QProgressBar(this);
  bar_->setObjectName("8099");
  // The bar takes percentages, which is why callers scale their counts through mulDiv before
  // SetProgress.
  bar_->setRange(0, 100);
  for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_), static_cast<QWidget*>(status_),
                     static_cast<QWidget*>(bar_)})
    layout->addWidget(w);
}

void CTestProgressDlg::SetIcon(unsigned iconId, bool repaint) {
  icon_->setPixmap(systemTestIcon(iconId, *style()));
  if (repaint) update();
}

// The text is kept in titleText in either case; without refresh the label goes on showing the old
// one. SetStatus works the same way.
void CTestProgressDlg::SetTitle(const QString& text, bool refresh) {
  titleText = text;
  if (refresh) title_->setText(titleText);
}

void CTestProgressDlg::SetStatus(const QString& text, bool refresh) {
  statusText = text;
  if (refresh) status_->setText(statusText);
}

void CTestProgressDlg::ShowProgressBar(bool show) { bar_->setVisible(show); }
void CTestProgressDlg::SetProgress(int percent) { bar_->setValue(percent); }

// --- test files ---

std::uint32_t CreateTestFile(std::string& outPath, const std::string& tempDir, std::uint32_t size) {
  // Cleared first, so after a failure the caller holds no path, and the returned 0 and the empty
  // path agree.
  outPath.clear();
  std::error_code ec;
  std::string pattern = (fs::absolute(tempDir, ec) / "dfrate_XXXXXX").string();
  // mkostemp creates the file under a unique name and writes that name over the six X characters,
  // so from here on pattern is the real path.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  // Up to hundreds of megabytes: a run killed during the test leaves it to the next start.
  platform::NoteWorkFile(pattern);
  platform::VolumeInfo info;
  const bool known = platform::volumeInfo(tempDir, info).isOk();
  // Refuses an unknown volume, a size below 2048 bytes, and one that would use up all the free
  // space: with exactly size bytes free the file is not made.
  if (!known || size < 2048 || std::uint64_t(size) >= info.freeBytes) {
    ::close(fd);
    DeleteTestFile(pattern);
    return 0;
  }
  // Real bytes, not a hole: a sparse file reads from no disk at all.
  std::vector<char> zeros(1 << 20, 0);
  std::uint64_t left = size;
  bool ok = true;
  while (ok && left) {
    // Writes go out in pieces of at most 1 MB. A 6 MB file takes six full ones, and a partial
    // write just leaves more in left for the next round.
    const std::size_t n = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
    const ssize_t w = ::write(fd, zeros.data(), n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      ok = false;
    } else {
      left -= std::uint64_t(w);
    }
  }
  ::close(fd);
  if (!ok) {
    DeleteTestFile(pattern);
    return 0;
  }
  outPath = pattern;
  // The fresh data still sits in the page cache; without this a buffered read of the file would
  // measure memory.
  FlushDriveCache(outPath);
  return size;
}

// Also forgets the work file note made by CreateTestFile, so the next start does not look for a
// file that is already gone.
void DeleteTestFile(const std::string& path) {
  ::unlink(path.c_str());
  platform::ForgetWorkFile(path);
}

// Reads from the start of the file until the computed number of reads is done, so a longer file is
// only read in part. Returns false for a zero buffer, a failed allocation or open, and a read that
// gives nothing.
bool ReadLargeFile(const std::string& path, std::uint32_t size, std::uint32_t readBuffer, bool unbuffered,
                   const std::function<void(int)>& progress) {
  if (readBuffer == 0) return false;
  // A remainder costs one more read: 10000 bytes with a 4096-byte buffer make 2 + 1 = 3, while 6
  // MB make exactly 1536.
  const std::uint32_t reads = size / readBuffer + (size % readBuffer ? 1 : 0);
  AlignedBuffer buf(readBuffer);
  bool direct = false;
  // A failed allocation is treated like a failed open, so one check of fd covers both.
  const int fd = buf.data ? openForTest(path, unbuffered, direct) : -1;
  bool ok = fd >= 0;
  for (std::uint32_t i = 0; i < reads && ok; ++i) {
    if (readSome(fd, buf, direct) <= 0) ok = false;
    if (progress) progress(mulDiv(i, 100, reads));
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

// POSIX_FADV_DONTNEED does not discard pages still waiting to be written, so fsync comes first. If
// the file cannot be opened, nothing happens and nobody is told.
void FlushDriveCache(const std::string& path) {
  const int fd = platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return;
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// --- disk test ---

void CDiskRateTest::AddPage(::ui::CPropertySheet& sheet) {
  if (!page_)
    page_ = std::make_unique<CTestBlurb>(
        8032, "Transfer rate", 8019,
        QStringList{
            "The speed at which a CD can be safely created is partially governed by how quickly the source "
            "drive can supply data.",
            "This test calculates the average speed at which data can be read from a chosen drive. The result "
            "helps to determine the best writing speed to use on your system.",
            "Discforge will search the selected drive for suitable test files and will use these files for "
            "computing the transfer rate. The test might take about 1-5 minutes to complete. ",
            "If you plan to create discs using files from different drives, it is recommended that you run the "
            "test for all those drives. The results of these tests will be kept in Discforge's settings for future "
            "reference."});
  sheet.AddPage(page_.get());
}

void CDiskRateTest::ReadSettings() {
  // Settings come in MB or KB and are shifted to bytes: 6 << 20 is 6291456 and 100 << 10 is
  // 102400.
  auto get = [&](const char* entry, int def) { return std::uint32_t(env_.profileInt("Advanced", entry, def)); };
  testFileSize_ = get("TestFileSizeInMB", 6) << 20;
  readBufferSize_ = get("ReadBuffer", 4096);
  // ReadLargeFile refuses a buffer of 0, so a stored 0 falls back to the default.
  if (readBufferSize_ == 0) readBufferSize_ = 4096;
  maxSmallFileSize_ = get("MaxSmallFileSizeInKB", 100) << 10;
  minSmallFileSize_ = get("MinSmallFileSizeInKB", 0) << 10;
  smallFilesTarget_ = get("SmallFileTotalInMB", 6) << 20;
  createAllowed_ = get("CreateTestFile", 1) != 0;
  // The setting is turned round: UseCache 0, the default, means unbuffered reads.
  unbuffered_ = get("UseCache", 0) == 0;
}

// Returns 1 when the user is done, even if no folder was tested or a rate could not be measured,
// and 0 when an exception ended the test; RunAllTests then stops.
int CDiskRateTest::Run(int) {
  platform::RegistryKey tests(platform::Hive::currentUser,
                              std::string(platform::kDiscforgeProductKey) + "\\Transfer Rate Tests");
  try {
    ReadSettings();
    progress_ = std::make_unique<CTestProgressDlg>(env_.mainWindow);
    ::ui::FileDialogRequest request;
    request.folder = true;
    request.caption = systestText(8096);
    // Where the user's own files are, rather than wherever the program was started from.
    request.fileName = QDir::homePath();
    // Asked again after each folder until the user is done, as the buttons say.
    request.acceptLabel = QStringLiteral("&Test");
    request.rejectLabel = QStringLiteral("&Done");
    request.prompt = QStringLiteral("Select the drive you wish to test from the list below");
    request.help = true;
    for (;;) {
      const QString chosen = ::ui::fileDialogs()->getFileName(request);
      // An empty path means the folder dialog was dismissed, which is the normal way out of the
      // loop.
      if (chosen.isEmpty()) break;  // &Done
      TestLocation(chosen.toStdString(), &tests);
    }
  } catch (const std::exception&) {
    progress_.reset();
    return 0;
  }
  progress_.reset();
  return 1;
}

// Opens the file just as the timed read will, so that Search does not settle on a large file that
// cannot be read later.
bool CDiskRateTest::openable(const std::string& path) const {
  bool direct = false;
  const int fd = openForTest(path, unbuffered_, direct);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void CDiskRateTest::TestLocation(const std::string& location, platform::RegistryKey* tests) {
  if (!progress_) progress_ = std::make_unique<CTestProgressDlg>(env_.mainWindow);
  const std::string drive = mountPointOf(location);
  std::optional<platform::RegistryKey> key;
  // Results are kept per mount point, not per folder, so testing two folders of one volume writes
  // to the same key. Without a key the test still runs and shows its rates.
  if (tests && !drive.empty()) key = tests->subKey(drive);
  testFilePath_.clear();
  struct stat st {};
  const bool exists = ::stat(location.c_str(), &st) == 0;
  // With no minimum configured, the volume's preferred block size serves as one, so tiny and empty
  // files are left out. With 4096 the smallest accepted file is 4 KB.
  if (minSmallFileSize_ == 0 && exists) minSmallFileSize_ = std::uint32_t(st.st_blksize);
  std::uint32_t smallRate = 0, largeRate = 0;
  // Creation applies to the temporary folder's own volume.
  const bool create = createAllowed_ && !env_.tempDir.empty() && mountPointOf(env_.tempDir) == drive;
  LogTitle(8029);
  progress_->show();
  progress_->SetIcon(8019, true);
  progress_->SetTitle(fmt(8018, {QString::fromStdString(location)}), true);
  progress_->SetStatus(systestText(8091), true);
  progress_->ShowProgressBar(false);
  smallFilesFound_ = 0;
  smallFiles_.clear();
  if (exists) {
    ::ui::CWaitCursor wait;
    searching_ = true;
    Search(location, std::uint64_t(st.st_dev));
  }
  // The test is the first operand, so it runs with or without a key. The rate is stored together
  // with the size limits it was measured under, and a failed test leaves earlier values untouched.
  if (SmallFilesTest(location, smallRate) && key) {
    (void)key->setDword("Small Files Rate", smallRate);
    (void)key->setDword("MinSmallFileSizeInKB", (minSmallFileSize_ >> 10) & 0xFFFF);
    (void)key->setDword("MaxSmallFileSizeInKB", (maxSmallFileSize_ >> 10) & 0xFFFF);
  }
  // Hidden before the large file test, which shows the window again only once it has a file, so
  // the box about a missing test file appears without it.
  progress_->hide();
  if (LargeFileTest(location, largeRate, create) && key) {
    (void)key->setDword("Rate", largeRate);
    (void)key->setDword("LargeTestFileSizeInMB", testFileSize_ >> 20);
  }
  progress_->hide();
  // One measured rate is enough for the result dialog; the other is passed as 0.
  if (largeRate || smallRate) {
    const int caching = key ? int(key->getDword("Enable Caching", 1)) : 1;
    CDriveRateDlg dlg(progress_.get());
    // The dialog names the drive as the record does: by its mount point.
    std::string root = drive.empty() ? location : drive;
    // The root ends in exactly one added slash where it had none: "/mnt/data" becomes
    // "/mnt/data/", while "/" stays as it is.
    if (root.empty() || root.back() != '/') root += '/';
    dlg.SetDrive(root, largeRate, smallRate, caching);
    dlg.DoModal();
    // The result of DoModal is not looked at, so the caching choice is stored however the dialog
    // was closed.
    if (key) (void)key->setDword("Enable Caching", std::uint32_t(dlg.caching));
  }
}

// Walks the folder tree depth first and collects small files and one large file in a single pass.
// The device number keeps it on the starting volume, so a drive mounted below the folder is not
// measured by mistake.
void CDiskRateTest::Search(const std::string& dir, std::uint64_t device) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  // A folder that cannot be listed is passed over; searching_ stays true, so the caller's loop
  // goes on with the next entry.
  if (ec) return;
  searching_ = true;
  for (; searching_ && it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    try {
      const std::string path = it->path().string();
      struct stat st {};
      // Names as they are; no link followed, only files and folders of this volume.
      if (::lstat(path.c_str(), &st) != 0 || std::uint64_t(st.st_dev) != device) continue;
      if (S_ISDIR(st.st_mode)) {
        // When the inner call has found enough it clears searching_, which ends this loop and
        // those of the outer calls too.
        Search(path, device);
      } else if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= 0xFFFFFFFFu) {
        const std::uint32_t s = std::uint32_t(st.st_size);
        // Small files are taken until their sum reaches the target, and the last one may carry it
        // past. After that, or outside the limits, a file can still become the large one if it is
        // big enough and opens.
        if (smallFilesFound_ < smallFilesTarget_ && minSmallFileSize_ <= s && s <= maxSmallFileSize_) {
          smallFiles_.push_back(path);
          smallFilesFound_ += s;
        } else if (testFilePath_.empty() && s >= testFileSize_ && openable(path)) {
          testFilePath_ = path;
        }
      }
      // Both finds are needed to stop early; with one missing, the whole tree is searched.
      if (smallFilesFound_ >= smallFilesTarget_ && !testFilePath_.empty()) searching_ = false;
    } catch (const std::exception&) {
      // An exception ends the whole search but keeps what was found so far, and the tests then
      // decide whether that is enough.
      searching_ = false;
    }
  }
}

// Gives the rate in KB per second and returns true only if it is above 0. Opening the files is
// part of the timed span, which is what sets this rate apart from the large file's.
bool CDiskRateTest::SmallFilesTest(const std::string& location, std::uint32_t& smallRate) {
  bool ok = false;
  if (smallFilesFound_ >= smallFilesTarget_) {
    progress_->SetStatus(systestText(8063), true);
    progress_->SetProgress(0);
    progress_->ShowProgressBar(true);
    AlignedBuffer buf(readBufferSize_);
    std::uint64_t total = 0;
    const std::uint32_t t0 = env_.now();
    for (const std::string& path : smallFiles_) {
      if (!buf.data) break;
      bool direct = false;
      const int fd = openForTest(path, unbuffered_, direct);
      // A file that vanished or became unreadable since the search is left out, and its bytes do
      // not count towards the total.
      if (fd < 0) continue;
      struct stat st {};
      // The size is asked again on the open descriptor, since the file may have changed after
      // Search saw it. If that fails, 0 skips the reading.
      const std::uint64_t size = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
      std::uint64_t got = 0;
      while (got < size) {
        const ssize_t n = readSome(fd, buf, direct);
        if (n <= 0) break;  // an error, or the file shrank since the search
        got += std::uint64_t(n);
      }
      total += got;
      ::close(fd);
      // Files that grew since the search can push the total past the sum found; the bar then stays
      // put instead of going above 100.
      if (total <= smallFilesFound_) progress_->SetProgress(mulDiv(total, 100, smallFilesFound_));
    }
    const std::uint32_t t1 = env_.now();
    progress_->ShowProgressBar(false);
    // Rounds up to whole seconds: 2500 ms give (2500 + 999) / 1000 = 3. The unsigned difference
    // stays right if the counter wraps once, and equal readings give 0, which the next check keeps
    // out of the division.
    const std::uint32_t seconds = (t1 - t0 + 999) / 1000;
    if (seconds > 0) {
      // Bytes per second, then KB: 6291456 bytes in 3 seconds are 2097152, shifted to 2048 KB per
      // second.
      smallRate = std::uint32_t((total / seconds) >> 10);
      ok = smallRate > 0;
    }
  } else {
    const auto type = driveTypeOf(location);
    const QStringList args{QString::number(smallFilesTarget_ >> 20),
                           QString("%1-%2").arg(minSmallFileSize_ >> 10).arg(maxSmallFileSize_ >> 10)};
    // For removable and CD-ROM drives the advice is to insert another disc; for the rest, to copy
    // files to the drive.
    const unsigned second = type == platform::DriveType::removable || type == platform::DriveType::cdrom ? 8093 : 8103;
    showBox(8092, ::ui::joinSentences(fmt(8092, {QString::fromStdString(location)}), fmt(second, args)),
            ::ui::MB_ICONINFORMATION);
  }
  // The paths serve one location only, so they are dropped whether or not the test succeeded.
  smallFiles_.clear();
  return ok;
}

// Uses the file Search found, or makes one when create allows it. Returns false after a message if
// there is no file or reading fails, and without one if no time was measured.
bool CDiskRateTest::LargeFileTest(const std::string& location, std::uint32_t& largeRate, bool create) {
  bool ok = true, created = false;
  if (testFilePath_.empty()) {
    if (create) {
      const std::uint32_t size = CreateTestFile(testFilePath_, env_.tempDir, testFileSize_);
      if (size) {
        testFileSize_ = size;
        // Marks the file as the test's own, so that a file of the user's is not deleted after the
        // reading.
        created = true;
      } else {
        ok = false;
        ReportNoTestFile(true, location);
      }
    } else {
      ok = false;
      ReportNoTestFile(false, location);
    }
    if (!ok) return false;
  }
  progress_->SetStatus(fmt(8020, {QString::number(testFileSize_ >> 20)}), true);
  progress_->show();
  progress_->SetProgress(0);
  progress_->ShowProgressBar(true);
  const std::uint32_t t0 = env_.now();
  // Progress is reported between the reads, so the cost of updating the bar is part of the
  // measured time.
  ok = ReadLargeFile(testFilePath_, testFileSize_, readBufferSize_, unbuffered_,
                     [this](int percent) { progress_->SetProgress(percent); });
  const std::uint32_t t1 = env_.now();
  // Deleted before the result is looked at, so a failed read leaves no file behind; testFilePath_
  // keeps the name for the message below.
  if (created) DeleteTestFile(testFilePath_);
  if (ok) {
    const std::uint32_t seconds = (t1 - t0 + 999) / 1000;
    if (seconds == 0) return false;
    // The size divided is the number of bytes asked for, not the length of the file: 6 MB in 4
    // seconds give 1572864 bytes, or 1536 KB per second.
    largeRate = (testFileSize_ / seconds) >> 10;
    return true;
  }
  showBox(8094, fmt(8094, {QString::fromStdString(testFilePath_)}), ::ui::MB_ICONSTOP);
  return false;
}

void CDiskRateTest::ReportNoTestFile(bool creationFailed, const std::string& location) {
  const QString mb = QString::number(testFileSize_ >> 20);
  QString advice;
  // On a fixed drive a failed creation points to the temporary folder, otherwise to copying a file
  // there. Remote drives get the copying advice, and all other types, unknown included, the one
  // about inserting a disc.
  switch (driveTypeOf(location)) {
    case platform::DriveType::fixed: advice = creationFailed ? systestText(8104) : fmt(8099, {mb}); break;
    case platform::DriveType::remote: advice = fmt(8099, {mb}); break;
    default: advice = fmt(8100, {mb});
  }
  showBox(8098, ::ui::joinSentences(fmt(8098, {QString::fromStdString(location), mb}), advice), ::ui::MB_OK);
}

}  // namespace recording::ui
