/*
 * Holds the connections to the encoding server and to discforge. Connect attaches both through the
 * channel factory and prepares discforge; later uses pass through ensureDiscforge, which attaches
 * and prepares a new one when the old has left the bus. The data object and the priorities belong
 * to the discforge attached, so they are released before it and fetched again with the next.
 * Emptying the layout and disconnecting only ask discforgeGone, since neither is worth starting a
 * server for.
 */
#include "apps/vcdforge/links/document_links.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>
#include <cstdlib>

#include "apps/vcdforge/model/strings.h"

namespace vcdforge {

using namespace autoclient;

ChannelFactory BusChannels() {
  return [](const std::string& progId, std::string* error) {
    return progId == kClipserveProgId ? CreateClipserve(error) : CreateDispatch(progId, error);
  };
}

DocumentLinksImpl::DocumentLinksImpl(DocumentUi& ui, ChannelFactory channels, CallbackExporter callback)
    : ui_(ui), channels_(std::move(channels)), callback_(std::move(callback)) {}

// Quit is sent only to a discforge still there, and whatever it throws is swallowed, because an
// exception leaving a destructor would end the program.
DocumentLinksImpl::~DocumentLinksImpl() {
  priorities_.ReleaseDispatch();
  dataObject_.ReleaseDispatch();
  if (!discforgeGone()) {
    try {
      discforge_.Quit();
    } catch (...) {
      // discforge may be gone already.
    }
  }
  discforge_.ReleaseDispatch();
  clipserve_.ReleaseDispatch();
}

// Recognizes the cause by pieces of the bus's error text, so the order and the wording matter: an
// unknown service is tested before a server that ended, and text matching neither is passed on as
// it is.
std::string StartFailureDetail(const std::string& progId, const std::string& why) {
  const std::string quoted = "\"" + progId + "\"";
  if (why == "no session bus") return "There is no session bus to start " + quoted + " on.";
  if (why.find("not provided by any .service files") != std::string::npos ||
      why.find("ServiceUnknown") != std::string::npos)
    return "The session bus knows no service " + quoted +
           ": register the suite's services with \"discforge /REGSERVER\".";
  // The bus starts servers in its own environment, which may lack the display a windowed server
  // needs; such a server ends as soon as it starts.
  if (why.find("exited") != std::string::npos || why.find("Spawn") != std::string::npos ||
      why.find("did not receive a reply") != std::string::npos)
    return "The session bus started " + quoted + " but it ended at once (" + why +
           "). A server the bus starts sees only the bus's environment: give it the display with "
           "\"dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY\".";
  if (why.empty()) return {};
  return "The session bus answered: " + why;
}

void DocumentLinksImpl::oleError() { ui_.MessageBox(IDS_OLE_ERROR, LoadString(IDS_OLE_ERROR), DocumentUi::kOkOnly); }

int DocumentLinksImpl::Connect() {
  std::string why;
  const auto fail = [&](int id, const char* progId) {
    char text[512];
    // The message text itself is the format and gets one unsigned long, so an edited string must
    // keep a matching conversion. The detail is appended afterwards and is not cut by the 512-byte
    // buffer.
    std::snprintf(text, sizeof text, LoadString(id).c_str(), static_cast<unsigned long>(kServerStartFailed));
    const std::string detail = StartFailureDetail(progId, why);
    ui_.MessageBox(id, detail.empty() ? std::string(text) : text + std::string("\n\n") + detail, DocumentUi::kOkOnly);
    // A program that could not start its servers has failed, whatever the user clicked.
    return EXIT_FAILURE;
  };
  clipserve_.AttachDispatch(channels_(kClipserveProgId, &why));
  if (!clipserve_.IsAttached()) return fail(IDS_CLIPSERVE_NOT_STARTED, kClipserveProgId);
  // Cleared so that a failure of discforge is not explained with words left from the first
  // connection.
  why.clear();
  discforge_.AttachDispatch(channels_(kDiscforgeProgId, &why));
  if (!discforge_.IsAttached()) return fail(IDS_DISCFORGE_NOT_STARTED, kDiscforgeProgId);
  prepareDiscforge();
  return 0;
}

// Only a clear answer from the bus counts as gone. A channel without a peer name, or a bus that
// cannot be asked, leaves discforge counted as present.
bool DocumentLinksImpl::discforgeGone() const {
  if (!discforge_.IsAttached()) return true;
  const std::string peer = discforge_.Peer();
  if (peer.empty()) return false;  // not on the bus: nothing tells
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() && !bus.interface()->isServiceRegistered(QString::fromStdString(peer));
}

void DocumentLinksImpl::dropDiscforge() {
  priorities_.ReleaseDispatch();
  dataObject_.ReleaseDispatch();
  discforge_.ReleaseDispatch();
}

bool DocumentLinksImpl::ensureDiscforge() {
  if (!discforgeGone()) return true;
  // discforge ended under us (its window closed by the user, or it failed): a new one is started
  // and prepared as the first was.
  dropDiscforge();
  std::string why;
  discforge_.AttachDispatch(channels_(kDiscforgeProgId, &why));
  if (!discforge_.IsAttached()) return false;
  prepareDiscforge();
  return true;
}

void DocumentLinksImpl::prepareDiscforge() {
  try {
    discforge_.DisableExit(true);
    if (callback_) {
      const WireValue self = callback_(discforge_);
      // Type 'o' is a D-Bus object path; an empty answer from the exporter has another type and
      // registers nothing.
      if (self.type == 'o') discforge_.SetCallBackInterface(self, "PostDiscCreation");
    }
    // The data object comes first because the priorities are fetched from it.
    dataObject_.AttachDispatch(discforge_.GetDataObject());
    // Without a data object this call fails, and is reported as any other.
    priorities_.AttachDispatch(dataObject_.GetPriorities());
    IAutoGlobalPreferences prefs(discforge_.GetGlobalPreferences());
    {
      IAutoGeneralPreferences general(prefs.GetGeneralPreferences());
      general.SetShowDiscWizard(false);
      general.SetShowDiscWizardIntro(false);
      general.SetShowWizardOnFileNew(false);
      general.SetShowCueCards(false);
    }
    IAutoOptimizerPreferences optimizer(prefs.GetOptimizationPreferences());
    optimizer.SetPreference(0);
  } catch (const std::exception&) {
    // A failure skips the remaining steps but is only shown: Connect still answers 0 and
    // ensureDiscforge still answers true.
    oleError();
  }
}

void DocumentLinksImpl::ShowDiscforge() {
  if (!ensureDiscforge()) {
    oleError();
    return;
  }
  try {
    discforge_.ShowWindow(true);
  } catch (const std::exception&) {
    oleError();
  }
}

std::optional<DiscforgeTemp> DocumentLinksImpl::GetDiscforgeTempPath() {
  if (!ensureDiscforge()) return std::nullopt;
  try {
    IAutoGlobalPreferences prefs(discforge_.GetGlobalPreferences());
    if (!prefs.IsAttached()) return std::nullopt;
    IAutoDiscCreationPrefs creation(prefs.GetDiscCreationPreferences());
    if (!creation.IsAttached()) return std::nullopt;
    DiscforgeTemp t;
    t.path = creation.GetTempPath();
    t.useSystemTemp = creation.GetUseWindowsTempPath();
    return t;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool DocumentLinksImpl::EmptyDiscLayout() {
  // A discforge that ended took its layout with it: there is nothing left to empty.
  if (discforgeGone()) {
    dropDiscforge();
    return true;
  }
  try {
    // The backslash names the layout's root, so removing it takes everything below along.
    dataObject_.RemoveDirectory("\\");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vcdforge
