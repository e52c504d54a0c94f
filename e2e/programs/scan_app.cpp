// A small application that scans as a user's program would: it loads the source manager by name,
// opens the simulated scanner's source through it and enables it with its own dialog. The source
// asking to be closed (its Cancel) ends it.
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/twain/twain.h"

using namespace platform::twain;

namespace {

// Keeps one session's state together: open() fills in library, dsm and source, and call() and
// collect() then rely on them, so neither may run before open() has succeeded.
struct Scanner {
  std::shared_ptr<platform::DynamicLibrary> library;
  DSMENTRYPROC dsm = nullptr;
  TW_IDENTITY app{}, source{};
  TwainWindow window;
  TW_HANDLE parent = 0;

  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return dsm(&app, &source, dg, dat, msg, data);
  }

  // Needs parent set beforehand, since opening the manager passes its address.
  bool open(const std::string& product) {
    if (!platform::DynamicLibrary::load(kSourceManagerLibrary, library).isOk()) return false;
    dsm = library->function<DSMENTRYPROC>("DSM_Entry");
    if (!dsm || dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) return false;
    TW_UINT16 rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
    // Each step overwrites source with the next identity, so on a match it already holds the one
    // to open; running out of sources ends the loop with another code and open() returns false.
    while (rc == TWRC_SUCCESS && TwainString(source.ProductName, 34) != product)
      rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
    return rc == TWRC_SUCCESS && dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) == TWRC_SUCCESS;
  }
  // What the source has to say after it woke the window.
  TW_UINT16 collect() {
    TW_UINT32 message = kTwainWakeMessage;
    // The handle refers to a local variable, so it has to be removed before this method returns.
    const TW_HANDLE h = platform::HandleTable::process().add(&message);
    TW_EVENT event{h, MSG_NULL};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    platform::HandleTable::process().remove(h);
    // Any return code but TWRC_DSEVENT means the source did not take the event, which counts as no
    // message.
    return rc == TWRC_DSEVENT ? event.TWMessage : MSG_NULL;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  Scanner s;
  s.app.ProtocolMajor = 1;
  s.app.ProtocolMinor = 5;
  CopyTwainString(s.app.ProductName, "Scanning Application");
  s.window.context = &s;
  // The lambda captures nothing and reaches the Scanner through context.
  s.window.wake = [](void* c) {
    auto* scanner = static_cast<Scanner*>(c);
    if (scanner->collect() == MSG_CLOSEDSREQ) QApplication::quit();
  };
  s.parent = platform::HandleTable::process().add(&s.window);
  if (!s.open("Halvane Simulated Scanner")) {
    std::fprintf(stderr, "scan_app: the simulated scanner's source could not be opened\n");
    return 1;
  }
  // Show the source's own dialog (1), not modal (0), with our window as parent.
  TW_USERINTERFACE ui{1, 0, s.parent};
  if (s.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
    std::fprintf(stderr, "scan_app: the source refused to show its dialog\n");
    return 1;
  }
  const int status = qapp.exec();
  TW_USERINTERFACE off{};
  // Shut down in the reverse of the opening order: disable, close the source, close the manager,
  // and only then drop the parent handle the manager was given.
  s.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
  s.dsm(&s.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &s.source);
  s.dsm(&s.app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &s.parent);
  platform::HandleTable::process().remove(s.parent);
  return status;
}
