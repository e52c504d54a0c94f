/*
 * Talks to discforge over D-Bus on the wizard's behalf. ConnectToDiscforge must bind the document
 * before EnumerateRecorders or OnFinish can use it; OnFinish then writes the preferences, starts
 * the recording and closes the wizard. Calls go through small helpers that keep the wizard
 * disabled while they wait. Call failures travel as exceptions, which OnFinish and
 * IsReaderRecorder report themselves and EnumerateRecorders leaves to its caller.
 */
#include "apps/discdup/app/discforge_link.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include <stdexcept>

#include "apps/discdup/app/discdup_sheet.h"
#include "platform/automation/auto_errors.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"
#include "ui/core/window_timer.h"

namespace discdup::app {

namespace automation = platform::automation;
using automation::WireValue;
using Driver = CDiscdup::Driver;

// Turns a D-Bus error name into a message id. A name ending in Spawn.ExecFailed after the bus
// prefix gives 152; one in none of the lists, such as AccessDenied, gives 153. Only 153 fills arg,
// with the full name or "unknown" when it is empty, and arg may be null.
unsigned LaunchFailureMessage(const std::string& errorName, QString* arg) {
  const std::string bus = "org.freedesktop.DBus.Error.";
  const auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (errorName == bus + n) return true;
    return false;
  };
  if (is({"ServiceUnknown"})) return 151;
  // The bus read the .service file but could not make a command of it.
  if (is({"InvalidArgs", "Spawn.FileInvalid", "Spawn.ServiceNotValid", "Spawn.ConfigInvalid", "Spawn.EnvInvalid"}))
    return 150;
  if (is({"Spawn.ExecFailed", "Spawn.ChildExited", "Spawn.ChildSignaled", "Spawn.Failed", "Spawn.PermissionsInvalid",
          "Spawn.SetupFailed", "Spawn.ForkFailed", "NoReply", "TimedOut", "Timeout"}))
    return 152;
  if (arg) *arg = QString::fromStdString(errorName.empty() ? std::string("unknown") : errorName);
  return 153;
}

void ReportOleError(const std::exception& e) {
  // An exception raised by discforge carries its own description and gets message 148.
  if (const auto* a = dynamic_cast<const automation::AutomationException*>(&e)) {
    ui::messageBox(148, {QString::fromStdString(a->description())}, ui::MB_ICONSTOP);
    return;
  }
  // A failure of the link itself: the bus's error name and text.
  ui::messageBox(149, {QString::fromUtf8(e.what())}, ui::MB_ICONSTOP);
}

CBusyMessageFilter::CBusyMessageFilter(CDiscdup& sheet) : sheet_(sheet) {
  // Filters nest through the counter: only the first disables the sheet and only the last enables
  // it. EnumerateRecorders holds one throughout, so each call inside it goes from 1 to 2 and back
  // to 1, and the sheet stays disabled between calls.
  if (sheet_.busy_++ == 0) sheet_.setEnabled(false);
}

CBusyMessageFilter::~CBusyMessageFilter() {
  if (--sheet_.busy_ == 0) sheet_.setEnabled(true);
}

namespace {

// A call that waits with the wizard held still.
WireValue call(CDiscdup& sheet, Driver& d, int id, std::uint16_t kind, const std::vector<WireValue>& args = {},
               std::vector<WireValue>* outputs = nullptr) {
  // Being a local object, the filter is also undone when Invoke throws.
  CBusyMessageFilter filter(sheet);
  return d.Invoke(id, kind, args, outputs);
}

WireValue method(CDiscdup& sheet, Driver& d, int id, const std::vector<WireValue>& args = {}) {
  return call(sheet, d, id, automation::DISPATCH_METHOD, args);
}

void put(CDiscdup& sheet, Driver& d, int id, const WireValue& value) {
  call(sheet, d, id, automation::DISPATCH_PROPERTYPUT, {value});
}

// A null object path is a well-formed answer that means no object, so the type alone is not
// enough.
bool isObject(const WireValue& v) { return v.type == 'o' && v.text != automation::kNullObjectPath; }

Driver object(const Driver& from, const WireValue& v) {
  if (!isObject(v)) throw std::runtime_error("discforge answered no object");
  return from.Object(v);
}

std::string nameOf(CDiscdup& sheet, Driver& recorder) {
  return call(sheet, recorder, dispid::kName, automation::DISPATCH_PROPERTYGET).text;
}

// The disc creation preferences, through the global ones (which `global` keeps for release).
Driver discCreationPreferences(CDiscdup& sheet, Driver& document, Driver& global) {
  // The global object goes into the caller's variable so that it stays held while the preferences
  // obtained from it are in use.
  global = object(document, method(sheet, document, dispid::kGetGlobalPreferences));
  return object(global, method(sheet, global, dispid::kGetDiscCreationPreferences));
}

}  // namespace

bool CDiscdup::ConnectToDiscforge() {
  // An existing connection is reused, so repeated calls do not start discforge again.
  if (document_.isBound()) return true;
  unsigned message = 0;
  QString arg;
  {
    ui::CWaitCursor wait;
    // Dialog 136 while discforge starts.
    QDialog launching(this);
    launching.setObjectName(QStringLiteral("dialog_136"));
    launching.setWindowTitle(QStringLiteral("Halvane Twinforge"));
    auto* l = new QVBoxLayout(&launching);
    l->addWidget(new QLabel(
        QStringLiteral("Please wait while Twinforge launches Discforge and searches for CD Recorders..."), &launching));
    ui::SettleAtShow(launching);  // its own size, centred on the wizard
    launching.show();
    // Lets the dialog paint before the start blocks this thread, while clicks and keys stay out.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::string why, errorName;
    {
      CBusyMessageFilter filter(*this);
      if (!document_.CreateDispatch(kDiscforgeProgId, &why, &errorName))
        message = LaunchFailureMessage(errorName, &arg);
    }
    launching.hide();
    if (message)
      std::fprintf(stderr, "discdup: discforge could not be started: %s %s\n", errorName.c_str(), why.c_str());
  }
  // Zero means success. The message waits until the block above has removed the launch dialog and
  // the wait cursor.
  if (message) {
    if (message == 153)
      ui::messageBox(message, {arg}, ui::MB_ICONSTOP);
    else
      ui::AfxMessageBox(message, ui::MB_ICONSTOP);
    CloseSheet();
    return false;
  }
  raise();
  activateWindow();
  return true;
}

bool CDiscdup::EnumerateRecorders() {
  CBusyMessageFilter filter(*this);
  Driver collection = object(document_, method(*this, document_, dispid::kGetRecorders));
  method(*this, collection, dispid::kScanBus);
  const int count = int(method(*this, collection, dispid::kCount).integer);
  for (int i = 0; i < count; ++i) {
    const WireValue item = method(*this, collection, dispid::kItemByID, {WireValue::Int16(std::int16_t(i))});
    // Null items are skipped, so positions may shift: if the second of three items is null, the
    // third becomes recorders[1]. Indices into recorders are therefore not item numbers of the
    // collection.
    if (isObject(item)) recorders.push_back(collection.Object(item));
  }
  bool found = false;
  if (count > 0) {
    found = true;
    defaultRecorder = chosenRecorder = FindDefaultRecorder(collection);
  }
  collection.ReleaseDispatch();
  Driver global;
  Driver prefs = discCreationPreferences(*this, document_, global);
  // The default is 2, simulate only, or 0, no simulation; the value 1, which simulates and then
  // creates the disc, is never set here.
  simulation = call(*this, prefs, dispid::kSimulateByDefault, automation::DISPATCH_PROPERTYGET).integer ? 2 : 0;
  prefs.ReleaseDispatch();
  global.ReleaseDispatch();
  return found;
}

// Needs recorders to be filled already. When discforge names no default, the first recorder is
// taken; a default whose name is not in the list gives -1. Recorders are matched by name, so the
// first of two with equal names is returned.
int CDiscdup::FindDefaultRecorder(Driver& collection) {
  const WireValue answer = method(*this, collection, dispid::kGetDefaultRecorder);
  if (!isObject(answer)) return recorders.empty() ? -1 : 0;
  Driver wanted = collection.Object(answer);
  const std::string name = nameOf(*this, wanted);
  wanted.ReleaseDispatch();
  for (std::size_t i = 0; i < recorders.size(); ++i)
    if (nameOf(*this, recorders[i]) == name) return int(i);
  return -1;
}

// The pointer leads into recorders, so it is valid only until that vector changes or
// ReleaseDiscforge empties it.
Driver* CDiscdup::GetRecorder() {
  const int i = chosenRecorder >= 0 ? chosenRecorder : defaultRecorder;
  return i >= 0 && i < int(recorders.size()) ? &recorders[std::size_t(i)] : nullptr;
}

// Tells whether the source drive and the recorder are one device, by comparing their three SCSI
// address values. It applies only when copying a disc; a failed call is reported and counts as no.
bool CDiscdup::IsReaderRecorder(Driver& recorder) {
  if (mode_ != 1 || !player_ || !player_->backend()) return false;
  std::vector<WireValue> out;
  try {
    // The zeros only fill the three argument places; the answers come back in out.
    call(*this, recorder, dispid::kGetSCSIInfo, automation::DISPATCH_METHOD,
         {WireValue::Int16(0), WireValue::Int16(0), WireValue::Int16(0)}, &out);
  } catch (const std::exception& e) {
    ReportOleError(e);
    return false;
  }
  std::uint8_t address[3] = {};
  // GetScsiAddress returns 0 on success. Fewer than three answers cannot be compared and count as
  // different.
  if (player_->backend()->GetScsiAddress(&address[0], &address[1], &address[2]) != 0 || out.size() < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::uint8_t(out[std::size_t(i)].integer) != address[i]) return false;
  return true;
}

void CDiscdup::OnFinish() {
  wizard::CWizardPage* page = GetActivePage();
  if (page && page->wasShown() && !page->UpdateData(true)) return;
  // The disc copied is the one in the reader now: another put in since the disc page judged its
  // disc is judged there again before anything is recorded.
  if (mode_ == 1 && disc_->RereadDisc()) {
    // A refusal id, when there is one, says why the new disc cannot be copied; zero means it is
    // merely another disc.
    const unsigned refusal = disc_->DiscRefusal();
    ui::AfxMessageBox(refusal ? refusal : kDiscChangedText, ui::MB_ICONEXCLAMATION);
    GoToPage(kPageDisc);
    return;
  }
  Driver global, prefs;
  // Declared outside the try block so that the handler knows whether the door still has to be
  // unlocked.
  bool locked = false;
  try {
    if (!document_.isBound()) throw std::runtime_error("discforge is not connected");
    prefs = discCreationPreferences(*this, document_, global);
    // A simulation of 0 writes only "do not simulate"; 1 writes simulate and then create the disc;
    // 2 writes simulate without creating it.
    put(*this, prefs, dispid::kSimulate, WireValue::Boolean(simulation != 0));
    if (simulation != 0) put(*this, prefs, dispid::kCreateDiscAfterSimulation, WireValue::Boolean(simulation == 1));
    put(*this, prefs, dispid::kNumberOfCopies, WireValue::Int16(std::int16_t(copies)));
    put(*this, prefs, dispid::kWritingSpeed, WireValue::Int32(writingSpeed));
    put(*this, prefs, dispid::kWriteProtect, WireValue::Boolean(true));
    method(*this, document_, dispid::kSetForegroundWindow);
    Driver* recorder = GetRecorder();
    // With neither a chosen nor a default recorder, discforge gets the null object path, since the
    // argument must still be an object path.
    const WireValue recorderArg =
        recorder ? WireValue::Path(recorder->path().toStdString()) : WireValue::Path(automation::kNullObjectPath);
    const WireValue prefsArg = WireValue::Path(prefs.path().toStdString());
    if (mode_ == 1) {
      CBusyMessageFilter filter(*this);
      put(*this, prefs, dispid::kDirectCopy, WireValue::Boolean(directCopy));
      ui::windowTimers().kill(this, kPollTimer);
      // The door is locked only for a direct copy, and only a lock that succeeded is undone later.
      if (directCopy && player_ && player_->backend()) locked = player_->backend()->LockDoor(1) == 0;
      recorded_ =
          method(*this, document_, dispid::kDuplicateDisc,
                 {WireValue::String(sourceDrive), WireValue::String(discName.toStdString()), recorderArg, prefsArg})
              .integer != 0;
      if (locked) player_->backend()->LockDoor(0);
      locked = false;
    } else if (mode_ == 0) {
      recorded_ = method(*this, document_, dispid::kCreateCDFromDiscImage,
                         {WireValue::String(imageFile.toStdString()), recorderArg, prefsArg})
                      .integer != 0;
    }
  } catch (const std::exception& e) {
    // Unlocked before the message opens, so the disc is not held in the drive while the user reads
    // it.
    if (locked) player_->backend()->LockDoor(0);
    ReportOleError(e);
    raise();
    activateWindow();
    return;
  }
  raise();
  activateWindow();
  // Released in the reverse of the order they were obtained, before the sheet closes and lets go
  // of the document.
  prefs.ReleaseDispatch();
  global.ReleaseDispatch();
  if (services_.pause)
    services_.pause(1000);
  else
    QThread::msleep(1000);
  // The wizard closes even when discforge answered false; only a thrown failure keeps it open.
  CloseSheet();
}

void CDiscdup::ReleaseDiscforge() {
  for (Driver& r : recorders) r.ReleaseDispatch();
  recorders.clear();
  // The indices point into the list just emptied, so they go back to -1 with it.
  defaultRecorder = chosenRecorder = -1;
  document_.ReleaseDispatch();
  // A fresh driver leaves the document unbound, so HasDiscforge answers false from here on.
  document_ = Driver();
}

void CDiscdup::CloseSheet() {
  closed_ = true;
  // The result is OK only if discforge confirmed the recording; a failed start of discforge ends
  // as Cancel.
  EndDialog(recorded_ ? ui::IDOK : ui::IDCANCEL);
}

}  // namespace discdup::app
