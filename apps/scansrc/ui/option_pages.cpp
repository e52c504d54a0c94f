/*
 * Runs the option page that shows memory figures and edits two paths, the temporary folder and the
 * error log. The page keeps its own copies of both paths and of the logging choice; UpdateData
 * carries the paths to and from the fields through DoDataExchange, and a choice made by radio
 * button or file dialog goes out as a broadcast. The page's template has to be in the template
 * table before its controls are created, which the constructor sees to. The figures are read again
 * when the page is built and on broadcasts that arrive while it is the current page.
 */
#include "apps/scansrc/ui/option_pages.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "apps/scansrc/dlg_template.h"
#include "apps/scansrc/error_log.h"
#include "apps/scansrc/ui/about_box.h"
#include "platform/core/memory_info.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

namespace scansrc::ui {
namespace {

enum : std::uint16_t {
  kFreeSwap = 4697,
  kFreePhysical = 4698,
  kLoad = 4699,
  kAbout = 4705,
  kTempEdit = 4635,
  kTempBrowse = 4696,
  kNone = 4637,
  kToFile = 4675,
  kLogEdit = 4672,
  kLogBrowse = 4655,
  kClear = 4708,
};

using namespace controls;

DlgTemplate aboutTemplate() {
  return PageTemplate(174, 194,
                      {
                          DlgControl(0xFFFF, kButton, 7, 7, 4, 160, 68, "System Resources"),
                          DlgControl(kFreeSwap, kStatic, 0, 14, 16, 146, 8, "Free Swap:"),
                          DlgControl(kFreePhysical, kStatic, 0, 14, 27, 146, 8, "Free Physical Memory:"),
                          DlgControl(kLoad, kStatic, 0, 14, 38, 146, 8, "Memory Load:"),
                          DlgControl(kAbout, kButton, kTab, 110, 52, 50, 14, "&About"),
                          DlgControl(0xFFFF, kStatic, 0, 7, 80, 80, 8, "&Temp Directory:"),
                          DlgControl(kTempEdit, kEdit, kTab | 0x80, 7, 91, 110, 12),
                          DlgControl(kTempBrowse, kButton, kTab, 122, 90, 45, 14, "&Browse"),
                          DlgControl(0xFFFF, kButton, 7, 7, 112, 160, 76, "Error Logging"),
                          DlgControl(kNone, kButton, 9 | kGroup | kTab, 14, 124, 60, 10, "&None"),
                          DlgControl(kToFile, kButton, 9, 14, 137, 60, 10, "To &File:"),
                          DlgControl(kLogEdit, kEdit, kTab | 0x80, 14, 150, 146, 12),
                          DlgControl(kLogBrowse, kButton, kTab, 14, 167, 50, 14, "B&rowse"),
                          DlgControl(kClear, kButton, kTab, 70, 167, 50, 14, "C&lear"),
                      });
}

}  // namespace

// A template already registered under this id is kept, so the constructor may call this for each
// page it makes.
void RegisterOptionTemplates() {
  if (FindDlgTemplate(CAboutPage::kTemplate).empty())
    RegisterDlgTemplate(CAboutPage::kTemplate, WriteDlgTemplate(aboutTemplate()));
}

QString GroupDigits(std::uint64_t n) {
  const QString digits = QString::number(n);
  QString out;
  for (int i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left are a multiple of three: 1234567 has seven,
    // so commas fall at i = 1 and i = 4. The test on i stops 123456 from starting with one.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::optional<MemoryFigures> ReadMemoryFigures(const std::string& meminfo) {
  const std::optional<platform::MeminfoFields> m = platform::readMeminfo(meminfo);
  // Total is the divisor below, so a missing or zero total fails the read. Missing swap does not;
  // it counts as zero.
  if (!m || !m->total || !m->available || *m->total == 0) return std::nullopt;
  const std::uint64_t total = *m->total, available = *m->available;
  MemoryFigures f;
  f.freeSwap = m->swapFree.value_or(0);
  f.freePhysical = available;
  // The free share is rounded down, so the load rounds up: 3000 of 8000 gives 100 - 37 = 63.
  // Available at or above total is taken out first because the unsigned subtraction could wrap.
  f.loadPercent = available >= total ? 0 : static_cast<std::uint32_t>(100 - available * 100 / total);
  return f;
}

// Cancel leaves chosen_ untouched, so GetDirectory tells something new only after a true answer.
bool CDirectoryDialog::DoModal() {
  ::ui::FileDialogRequest request;
  request.folder = true;
  request.caption = "Directory";
  request.fileName = start_;
  request.help = true;
  QString answer = ::ui::fileDialogs()->getFileName(request);
  if (answer.isEmpty()) return false;
  // The folder as chosen: paths here are case-sensitive.
  if (!answer.endsWith('/')) answer += '/';
  chosen_ = answer;
  return true;
}

// Log mode 1 becomes choice 3, the value the "To File" button sets; other modes become 0, the
// value of "None". The log's name is announced only when logging is on, the temporary folder in
// either case.
CAboutPage::CAboutPage(CErrorLog& log, std::string tempDirectory, CTabDialog* parent)
    : CTABPage(kTemplate, parent),
      log_(log),
      choice_(log.GetMode() == 1 ? 3 : 0),
      logFile_(QString::fromStdString(log.GetFileName())),
      temp_(QString::fromStdString(tempDirectory)) {
  RegisterOptionTemplates();
  if (choice_ == 3) SendText(kBcLogging, 1, logFile_.toStdString());
  SendText(kBcTempDirectory, 0, temp_.toStdString());
}

void CAboutPage::enableLogFile(bool on) {
  if (auto* e = Item(kLogEdit)) e->setEnabled(on);
  if (auto* b = Item(kLogBrowse)) b->setEnabled(on);
}

// Changes logFile_ only when a path was chosen. Refreshing the field and sending the broadcast are
// left to the caller.
bool CAboutPage::browseLogFile() {
  ::ui::FileDialogRequest request;
  request.save = true;  // a new log file may be named
  request.filter = "Log Files (*.log)";
  request.fileName = logFile_;
  QString path = ::ui::fileDialogs()->getFileName(request);
  if (path.isEmpty()) return false;
  // Only the last part of the path is searched for a dot: /home/my.dir/scan becomes
  // /home/my.dir/scan.log, and scan.txt stays as it is.
  if (!path.section('/', -1).contains('.')) path += ".log";
  logFile_ = path;
  return true;
}

void CAboutPage::OnAfterCreate() {
  if (Parent() && Parent()->CurrentPage() == this) {
    if (auto* radio = Item<QAbstractButton>(choice_ == 3 ? kToFile : kNone)) radio->setChecked(true);
    enableLogFile(choice_ == 3);
    if (auto* edit = Item<QLineEdit>(kLogEdit))  // a name typed in is kept when the edit is left
      QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { UpdateData(true); });
    // "Temp Directory:" takes the keyboard to its field by its Alt key.
    for (const QPointer<QWidget>& c : Controls())
      if (auto* label = qobject_cast<QLabel*>(c.data()); label && label->text() == QStringLiteral("Temp Directory:")) {
        // The page builder strips "&" from static texts, so the mark is put back here. QLabel acts
        // on it only together with a buddy.
        label->setText(QStringLiteral("&Temp Directory:"));
        label->setBuddy(Item<QLineEdit>(kTempEdit));
      }
    // OnTabChanged fills the fields after Create, but SelectPage does not do so for the first page
    // it builds, so the first creation fills them here.
    if (firstUpdate_) UpdateData(false);
    firstUpdate_ = false;
    if (const auto f = figures()) ShowFigures(*f);
  }
}

int CAboutPage::ShowFigures(const MemoryFigures& f) {
  int changed = 0;
  const auto show = [&](int id, const QString& text) {
    auto* label = Item<QLabel>(id);
    if (label && label->text() != text) label->setText(text), ++changed;
  };
  show(kFreeSwap, "Free Swap: " + GroupDigits(f.freeSwap));
  show(kFreePhysical, "Free Physical Memory: " + GroupDigits(f.freePhysical));
  show(kLoad, QString("Memory Load: %1%").arg(f.loadPercent));
  return changed;
}

// The same calls serve both directions, by the flag UpdateData gave dx. The logging choice is not
// exchanged: OnCmdMsg keeps it and OnAfterCreate shows it.
void CAboutPage::DoDataExchange(::ui::CDataExchange& dx) {
  CTABPage::DoDataExchange(dx);
  if (auto* e = Item<QLineEdit>(kLogEdit)) dx.Text(e, logFile_);
  if (auto* e = Item<QLineEdit>(kTempEdit)) dx.Text(e, temp_);
}

bool CAboutPage::OnCmdMsg(int id, int code) {
  if (code != 0) return false;
  switch (id) {
    case kNone:
      enableLogFile(false);
      choice_ = 0;
      SendBroadcast(kBcLogging, 3, 0);
      return true;
    case kToFile:
      enableLogFile(true);
      choice_ = 3;
      UpdateData(false);
      // Cancel without a name goes back to no logging rather than asking forever.
      if (logFile_.isEmpty() && !browseLogFile()) {
        if (auto* radio = Item<QAbstractButton>(kNone)) radio->setChecked(true);
        // setChecked does not emit clicked, so no command follows from it and the "None" branch
        // has to be run directly.
        return OnCmdMsg(kNone, 0);
      }
      UpdateData(false);
      SendText(kBcLogging, 1, logFile_.toStdString());
      return true;
    case kLogBrowse:
      UpdateData(true);
      if (browseLogFile()) {
        UpdateData(false);
        SendText(kBcLogging, 1, logFile_.toStdString());
      }
      return true;
    case kClear: {
      ::ui::MessageBoxRequest box;
      box.text = logFile_ + "\nLog file will be deleted!";
      box.caption = "Clear Log File";
      box.flags = ::ui::MB_OKCANCEL | ::ui::MB_ICONEXCLAMATION;
      // Only the file goes; the name and the logging choice stay.
      if (::ui::messageBoxes()->show(box) == ::ui::IDOK) QFile::remove(logFile_);
      return true;
    }
    case kTempBrowse: {
      // Takes in a typed folder first: the dialog starts from temp_, and after a cancel the
      // UpdateData(false) below would otherwise put the old folder back.
      UpdateData(true);
      CDirectoryDialog dlg(temp_);
      if (dlg.DoModal()) {
        temp_ = dlg.GetDirectory();
        SendText(kBcTempDirectory, 0, temp_.toStdString());
      }
      UpdateData(false);
      return true;
    }
    case kAbout: AboutBox(Parent(), "About Halvane TWAIN", "Halvane TWAIN Data Source"); return true;
    default: return false;
  }
}

void CAboutPage::OnBroadcast(std::uint32_t command, std::uint32_t, std::uint32_t) {
  // The dialog hands broadcasts to all pages in its list, so a page that is not on show has to
  // drop them itself.
  if (!Parent() || Parent()->CurrentPage() != this || !HasControls()) return;
  if (const auto f = figures()) ShowFigures(*f);
  // The temporary folder is locked from the start of an operation to its end; other commands leave
  // both controls as they are.
  if (command == kBcOperationStarts || command == kBcOperationEnds) {
    const bool on = command == kBcOperationEnds;
    if (auto* e = Item(kTempEdit)) e->setEnabled(on);
    if (auto* b = Item(kTempBrowse)) b->setEnabled(on);
  }
}

}  // namespace scansrc::ui
