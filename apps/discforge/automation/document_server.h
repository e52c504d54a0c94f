#pragma once
// The document server of a discforge started for automation: the document object on the session
// bus for the client that creates it. The program ends when that client's connection closes,
// unless the user has taken control (the main window shows); a window closed while the main window
// is hidden (a message over nothing) does not end it. UI thread only.
#include <memory>

#include "platform/automation/dbus_server.h"

namespace discforge::shell {
class CCDWriterApp;
}

namespace discforge::automation {

// Nullptr when the bus or the name could not be had (the reason went to stderr).
std::unique_ptr<platform::automation::CDBusServer> StartDocumentServer(shell::CCDWriterApp& app);

// A start for automation failed: the client that comes for the document gets error 11048, and
// the program ends. Returns the program's exit status.
int ServeStartupFailure();

}  // namespace discforge::automation
