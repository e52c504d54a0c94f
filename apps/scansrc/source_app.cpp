/*
 * Holds the application object of the data source library and the C functions through which the
 * source manager and the drivers call in. Loading the library makes the object; Register then
 * records the driver and opens the calling process's session, and DS_Entry looks that session up
 * and hands the triplet to its control or image handler, so a DS_Entry before Register fails.
 * Drivers call back with numeric handles, which are resolved through the process-wide HandleTable.
 * A successful MSG_CLOSEDS or the unloading of the library ends the session.
 */
#include "apps/scansrc/source_app.h"
#ifndef SCANSRC_WITHOUT_UI
#include "apps/scansrc/ui/about_box.h"
#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/main_ui.h"

#include <QApplication>
#endif

#include <dlfcn.h>
#include <unistd.h>

#include "apps/scansrc/driver_abi.h"
#include "apps/scansrc/triplets.h"
#include "platform/core/handle_table.h"

using namespace platform::twain;
using platform::HandleTable;

#define SCANSRC_EXPORT extern "C" __attribute__((visibility("default")))

// Declared ahead of its definition because the callback variable below takes its address.
SCANSRC_EXPORT std::uint16_t CheckProgressStatus(std::uint32_t part, std::uint32_t whole, std::uint32_t progress);

namespace scansrc {

namespace {
// The handle table is given the address of this variable, not that of the function, so the
// variable must outlive the handle; at namespace scope it does.
ProgressCallback g_progressCallback{&CheckProgressStatus};
// Null until construction has finished, after a failed one, and from the moment unloading begins,
// so exports that need it fetch it through app() and test the result.
std::unique_ptr<CSourceApp> g_app;

#ifndef SCANSRC_WITHOUT_UI
// The source may be unloaded and loaded again, Qt Core (which it brings into a host without Qt)
// not: Qt and the libraries it needs (the OpenMP runtime of its hashing library) keep start-up
// and per-thread state that unmapping them would leave dangling or leaked.
void keepQtCoreLoaded() {
  Dl_info info{};
  // dladdr turns the address of a Qt Core function into the path of the library holding it.
  // RTLD_NOLOAD then maps nothing new but applies RTLD_NODELETE to the copy already present, so
  // the returned handle can be dropped.
  if (dladdr(reinterpret_cast<void*>(&qVersion), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

// Made when the library loads and gone when it unloads, as the framework's application object was.
struct AppLifetime {
  AppLifetime() {
#ifndef SCANSRC_WITHOUT_UI
    keepQtCoreLoaded();
#endif
    // An exception leaving a static initializer would end the host process, so a failed
    // construction leaves g_app null instead and DS_Entry answers TWRC_FAILURE.
    try {
      g_app = std::make_unique<CSourceApp>();
    } catch (...) {
    }
  }
  // reset() clears the pointer before it destroys the object, so an export called back during the
  // teardown finds no application.
  ~AppLifetime() { g_app.reset(); }
} g_lifetime;
}  // namespace

CSourceApp::CSourceApp() : log_(std::make_unique<CErrorLog>()), trace_(std::make_unique<CTwainTrace>()) {
  trace_->SetLog(log_.get());
#ifndef SCANSRC_WITHOUT_UI
  CSourceSession::SetDialogFactory(&ui::MakeMainDialog);
  CSourceSession::SetMessageBox(&ui::ShowSourceMessage);
#endif
  // Registered once; EnsureSession copies the number into each new session, and the destructor
  // withdraws it.
  progressCallback_ = HandleTable::process().add(&g_progressCallback);
  log_->Log("Initialized.");
}

CSourceApp::~CSourceApp() {
  try {
    log_->Log("Exiting Cleanly.");
    // Sessions go first, while the log, the trace and the callback handle they were given still
    // exist.
    DeleteAllSessions();
  } catch (...) {
    log_->Log("Exception caught.");
  }
  HandleTable::process().remove(progressCallback_);
  // The trace was given a plain pointer to the log, so it must go before the log does.
  trace_.reset();
  log_.reset();
}

CSourceApp& CSourceApp::instance() { return *g_app; }

std::uint64_t CSourceApp::CallerKey() { return static_cast<std::uint64_t>(::getpid()); }

CSourceSession* CSourceApp::FindSession(std::uint64_t key) {
  const auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : it->second.get();
}

int CSourceApp::EnsureSession(std::uint64_t key) {
  if (sessions_.count(key)) return 1;
  try {
    log_->Log("ScannerLibrary Name is " + registeredLibrary);
    log_->Log("ScannerProduct Name is " + registeredProduct);
    // C++17 evaluates the right side of an assignment first, so a throwing constructor leaves no
    // null entry behind for FindSession to return.
    sessions_[key] = std::make_unique<CSourceSession>(*log_, *trace_, registeredLibrary, registeredProduct);
    sessions_[key]->progressCallbackHandle = progressCallback_;
  } catch (...) {
    log_->Log("Exception caught.");
  }
  return 1;
}

void CSourceApp::RemoveSession(std::uint64_t key) {
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return;
  // Taken out of the table before it is destroyed, so a lookup made while the destructor runs no
  // longer finds the dying session.
  std::unique_ptr<CSourceSession> s = std::move(it->second);
  sessions_.erase(it);
  s.reset();
}

// Starts again from begin() each time, because RemoveSession erases the entry and would invalidate
// an iterator held here.
void CSourceApp::DeleteAllSessions() {
  while (!sessions_.empty()) RemoveSession(sessions_.begin()->first);
}

}  // namespace scansrc

using scansrc::CSourceApp;

namespace {
// Event and memory-transfer calls leave neither a triplet nor a return code in the trace; DS_Entry
// asks on both sides of the dispatch.
bool traced(TW_UINT16 dat) { return dat != DAT_EVENT && dat != DAT_IMAGEMEMXFER; }
CSourceApp* app() { return scansrc::g_app.get(); }
}  // namespace

SCANSRC_EXPORT TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  CSourceApp* a = app();
  if (!a) return TWRC_FAILURE;
  try {
    // A call that names no application is nobody's: it is not dispatched, and no session ends.
    if (!origin) return TWRC_FAILURE;
    if (traced(dat)) {
      a->Trace().Triplet(dg, dat, msg);
      a->Trace().Identity(origin);
    }
    const std::uint64_t key = CSourceApp::CallerKey();
    scansrc::CSourceSession* session = a->FindSession(key);
    if (!session) {
      a->Log().Log("Invalid instance objects at index.");
      return TWRC_FAILURE;
    }
    // Remains the answer for a data group that is neither control nor image.
    TW_UINT16 rc = TWRC_FAILURE;
    if (dg == DG_CONTROL)
      rc = session->ControlHandler().Dispatch(origin, dat, msg, data);
    else if (dg == DG_IMAGE)
      rc = session->ImageHandler().Dispatch(origin, dat, msg, data);
    if (traced(dat)) a->Trace().ReturnCode(rc);
    // The session may go only after its handler has returned, since Dispatch runs on an object
    // reached through it. From here `session` may dangle; a refused close keeps it.
    if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS && rc == TWRC_SUCCESS) a->RemoveSession(key);
    return rc;
  } catch (...) {
    // Logging can throw too, and a second exception must not cross the C boundary either.
    try {
      a->Log().Log("Exception caught.");
    } catch (...) {
    }
    return TWRC_FAILURE;
  }
}

SCANSRC_EXPORT int Register(const TW_IDENTITY* /*identity*/, const char* libraryName, const char* productName) {
  CSourceApp* a = app();
  if (!a) return 0;
  try {
    // Set before EnsureSession, which builds a new session from these strings. An existing session
    // is kept, so SetDriverName below carries the library name to it.
    a->registeredLibrary = libraryName ? libraryName : "";
    a->registeredProduct = productName ? productName : "";
    const std::uint64_t key = CSourceApp::CallerKey();
    a->EnsureSession(key);
    if (scansrc::CSourceSession* s = a->FindSession(key)) s->SetDriverName(a->registeredLibrary);
  } catch (...) {
    return 0;
  }
  return 1;
}

SCANSRC_EXPORT void UnRegister(std::uint32_t) {}

SCANSRC_EXPORT void ExBroadCastMsg(std::uint32_t dialog, std::uint32_t command, std::uint32_t wParam,
                                   std::uint32_t lParam) {
  CSourceApp* a = app();
  if (!a) return;
  try {
    auto* target = HandleTable::process().get<scansrc::BroadcastTarget>(dialog);
    if (!target) {
      a->Log().Log("Attempt to broadcast with invalid handle.\n");
      return;
    }
    target->Broadcast(command, wParam, lParam);
  } catch (...) {
  }
}

SCANSRC_EXPORT void LogString(std::uint32_t log, const char* text) {
  try {
    // A null text, or a handle that names no log, is ignored silently.
    if (auto* l = HandleTable::process().get<scansrc::CErrorLog>(log); l && text) l->Log(text);
  } catch (...) {
  }
}

// The answer is 0 in every case, so cancelling does not show here; a driver learns of it from
// CheckAbort.
SCANSRC_EXPORT std::uint16_t CheckProgressStatus(std::uint32_t part, std::uint32_t whole, std::uint32_t progress) {
  try {
    if (auto* t = HandleTable::process().get<scansrc::ProgressTarget>(progress)) {
      t->Progress(static_cast<std::int32_t>(part), static_cast<std::int32_t>(whole));
    } else if (CSourceApp* a = app()) {
      a->Log().Log("Progress report with invalid handle.");
    }
  } catch (...) {
  }
  return 0;
}

// The window procedure of a driver's slider class; the slider is named by its handle.
SCANSRC_EXPORT std::int32_t SliderBarWndProc(std::uint32_t slider, std::uint32_t msg, std::uint32_t wParam,
                                             std::uint32_t lParam) {
#ifdef SCANSRC_WITHOUT_UI
  (void)slider, (void)msg, (void)wParam, (void)lParam;
  return 0;
#else
  try {
    return scansrc::ui::SliderMessage(slider, msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
#endif
}

// The modal about box over the dialog that `parent` names (0: no parent); texts in UTF-8.
SCANSRC_EXPORT void AboutBox(std::uint32_t parent, const char* title, const char* text) {
#ifdef SCANSRC_WITHOUT_UI
  (void)parent, (void)title, (void)text;
#else
  try {
    // Without a running Qt application nothing can be shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QWidget* owner = parent ? scansrc::ui::CTabDialog::FromHandle(parent) : nullptr;
    scansrc::ui::AboutBox(owner, QString::fromUtf8(title ? title : ""), QString::fromUtf8(text ? text : ""));
  } catch (...) {
  }
#endif
}

// A driver page's data exchange (the handle its SettingsDoData got) on one control of the dialog.
SCANSRC_EXPORT std::int32_t ExchangeText(std::uint32_t exchange, std::int32_t id, char* text, std::uint32_t size) {
#ifdef SCANSRC_WITHOUT_UI
  (void)exchange, (void)id, (void)text, (void)size;
  return 0;
#else
  try {
    return scansrc::ui::ExchangeText(exchange, id, text, size);
  } catch (...) {
    return 0;
  }
#endif
}

SCANSRC_EXPORT std::int32_t ExchangeCheck(std::uint32_t exchange, std::int32_t id, std::int32_t* value) {
#ifdef SCANSRC_WITHOUT_UI
  (void)exchange, (void)id, (void)value;
  return 0;
#else
  try {
    return scansrc::ui::ExchangeCheck(exchange, id, value);
  } catch (...) {
    return 0;
  }
#endif
}

SCANSRC_EXPORT std::int32_t ExchangeIndex(std::uint32_t exchange, std::int32_t id, std::int32_t* value) {
#ifdef SCANSRC_WITHOUT_UI
  (void)exchange, (void)id, (void)value;
  return 0;
#else
  try {
    return scansrc::ui::ExchangeIndex(exchange, id, value);
  } catch (...) {
    return 0;
  }
#endif
}

// An unknown handle is logged and answers 0, the same as a scan that nobody cancelled.
SCANSRC_EXPORT std::int32_t CheckAbort(std::uint32_t progress) {
  try {
    if (auto* t = HandleTable::process().get<scansrc::ProgressTarget>(progress)) return t->Cancelled() ? 1 : 0;
    if (CSourceApp* a = app()) a->Log().Log("Progress report with invalid handle.");
  } catch (...) {
  }
  return 0;
}
