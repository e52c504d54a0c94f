/*
 * Answers the TWAIN operations an application sends to the data source, control operations in one
 * class and image operations in the other. Both work on one session, whose state decides what is
 * allowed: 3 closed, 4 open, 5 enabled, 6 image ready, 7 transferring. A normal run opens,
 * enables, transfers, ends the transfer, disables and closes. Failures leave a condition code in
 * the session for a later Status call. A cancel noticed during a transfer travels through the
 * session's cancelFlag to the next pending count.
 */
#include "apps/scansrc/triplets.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "apps/scansrc/capabilities.h"
#include "apps/scansrc/error_log.h"
#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/image_info.h"
#include "apps/scansrc/progress.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/source_profile.h"
#include "platform/core/handle_table.h"

namespace scansrc {

using namespace platform::twain;

namespace {
// Shared by the whole process and one-way: opening a source can clear it and nothing sets it
// again, so it also holds for sources opened later.
bool g_yield = true;
// Until images are acquired here, the transfers and enabling without the dialog refuse.
constexpr TW_UINT16 kNotYet = 5;
}  // namespace

bool YieldEnabled() { return g_yield; }

// Counts the whole lines the next strip can carry. With 12 lines of 360 bytes and a buffer of 1260
// it gives 3; with 2 lines left the limit is 720 bytes and it gives 2. The result is 0 for an
// empty line, a finished image or a buffer shorter than one line.
std::uint32_t StripRows(std::uint32_t height, std::uint32_t rowsDone, std::uint32_t bytesPerRow, std::uint32_t length) {
  if (bytesPerRow == 0 || rowsDone >= height) return 0;
  // Held in 64 bits because lines times bytes per line can pass 32 bits, as with 60000 lines of
  // 100000 bytes.
  const std::uint64_t left = height - rowsDone;
  const std::uint64_t limit = std::min<std::uint64_t>(left * bytesPerRow, length);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit / bytesPerRow, left));
}

// Stores the reason and returns the general failure code, so that a refusal is a single return
// statement.
std::uint16_t CControlTriplets::fail(std::uint16_t cc) {
  session_.SetConditionCode(cc);
  return TWRC_FAILURE;
}

std::uint16_t CControlTriplets::Dispatch(TW_IDENTITY* origin, std::uint16_t dat, std::uint16_t msg, void* data) {
  using Op = std::uint16_t (CControlTriplets::*)(TW_IDENTITY*, std::uint16_t, void*);
  // Indexed by dat - 1, so the order must follow the DAT numbers 1 to 10; DAT_STATUS is 8 and sits
  // at index 7.
  static constexpr Op kOps[] = {&CControlTriplets::Capability,    &CControlTriplets::Event,
                                &CControlTriplets::Identity,      &CControlTriplets::Parent,
                                &CControlTriplets::PendingXfers,  &CControlTriplets::SetupMemXfer,
                                &CControlTriplets::SetupFileXfer, &CControlTriplets::Status,
                                &CControlTriplets::UserInterface, &CControlTriplets::XferGroup};
  // Keeps the index inside the table. Such a request is answered with TWRC_CHECKSTATUS, unlike the
  // refusals made by the operations themselves.
  if (dat < 1 || dat > 10) {
    session_.SetConditionCode(kNotYet);
    return TWRC_CHECKSTATUS;
  }
  // Exceptions stop here instead of unwinding into the caller. The condition code stays as the
  // operation last set it.
  try {
    return (this->*kOps[dat - 1])(origin, msg, data);
  } catch (...) {
    session_.Log().Log("Exception caught.");
    return TWRC_FAILURE;
  }
}

std::uint16_t CControlTriplets::Capability(TW_IDENTITY*, std::uint16_t msg, void* data) {
  const std::uint16_t state = session_.GetState();
  // Reading is allowed from state 4 on, but changing a capability only in state 4, before the
  // source is enabled.
  if (state < 4 || ((msg == MSG_SET || msg == MSG_RESET) && state != 4)) return fail(TWCC_SEQERROR);
  auto* cap = static_cast<TW_CAPABILITY*>(data);
  if (!cap) return fail(TWCC_BADVALUE);
  ScannerDS* driver = session_.Driver();
  std::uint16_t rc = TWRC_FAILURE;
  // TWCC_BADCAP stands for "not answered yet". It is set before the driver is asked, so a missing
  // or uninitialised driver leads to the session's own capabilities just as a driver that fails
  // with TWCC_BADCAP does. Any other failure of the driver is final.
  session_.SetConditionCode(TWCC_BADCAP);
  if (driver && driver->IsInitialized()) {
    rc = driver->Negotiate(msg, cap);
    // The driver's own answer stands; only what it leaves to us goes on.
    session_.SetConditionCode(rc == TWRC_FAILURE ? driver->GetConditionCode() : TWCC_SUCCESS);
  }
  if (session_.ConditionCode() == TWCC_BADCAP) rc = session_.Capabilities().Dispatch(msg, cap);
  return rc;
}

std::uint16_t CControlTriplets::Event(TW_IDENTITY*, std::uint16_t msg, void* data) {
  const std::uint16_t state = session_.GetState();
  if (state < 5) return fail(TWCC_SEQERROR);
  if (msg != MSG_PROCESSEVENT) return fail(kNotYet);
  session_.SetConditionCode(TWCC_SUCCESS);
  // The dialog's own events reach it through the application's Qt event loop; what comes here is
  // the wake-up the source manager sent for a message of the source.
  auto* event = static_cast<TW_EVENT*>(data);
  if (!event) return TWRC_NOTDSEVENT;
  event->TWMessage = MSG_NULL;
  // The event arrives as a handle. If the lookup yields nothing, or a message other than the
  // wake-up, the event is left to the application.
  const TW_UINT32* message = platform::HandleTable::process().get<TW_UINT32>(event->pEvent);
  if (!message || *message != kTwainWakeMessage) return TWRC_NOTDSEVENT;
  event->TWMessage = session_.TakePendingMessage();
  // A wake-up may find no message waiting; the application is then told that the event was not for
  // the source.
  return event->TWMessage == MSG_NULL ? TWRC_NOTDSEVENT : TWRC_DSEVENT;
}

std::uint16_t CControlTriplets::Identity(TW_IDENTITY* origin, std::uint16_t msg, void* data) {
  auto* id = static_cast<TW_IDENTITY*>(data);
  switch (msg) {
    case MSG_GET: {
      if (!id) return fail(TWCC_BADVALUE);
      *id = session_.SourceIdentity();
      session_.SetConditionCode(TWCC_SUCCESS);
      session_.Trace().Identity(id);
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
      if (session_.GetState() != 3) {
        session_.Log().Log("OpenDS at invalid State.");
        return fail(TWCC_SEQERROR);
      }
      session_.SetConditionCode(TWCC_SUCCESS);
      ++openCount_;
      // Only the Id is taken from the caller; the other fields of the source's identity stay its
      // own.
      if (id) session_.SourceIdentity().Id = id->Id;
      // Runs only while the session has no driver. Closing does not drop the driver here, so a
      // later open usually just moves the state from 3 to 4.
      if (!session_.Driver()) {
        if (!session_.InitDriverObject()) {
          session_.Log().Log("Failed InitDriverObject.");
          return fail(kNotYet);
        }
        if (origin) session_.SetAppIdentity(*origin);
        const std::string product = origin ? TwainString(origin->ProductName, sizeof origin->ProductName) : "";
        // The names are searched for within the product string, so text before or after them does
        // not matter.
        if (product.find("PhotoStyler") != std::string::npos || product.find("OmniPage") != std::string::npos)
          g_yield = false;
        if (profile::readInt(kErrorLoggingSection, "YieldDisable", 0) != 0) g_yield = false;
        // Must follow both checks above, since the driver is given the value as it stands now.
        session_.Driver()->SetYield(g_yield);
        if (!session_.ImageInfo()) session_.CreateImageInfo();
      }
      session_.SetState(4);
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
      // An enabled source has to be disabled first, which brings it back to state 4.
      if (session_.GetState() != 4) return fail(TWCC_SEQERROR);
      if (openCount_ == 0) return fail(kNotYet);
      --openCount_;
      session_.SetConditionCode(TWCC_SUCCESS);
      session_.SetState(3);
      return TWRC_SUCCESS;
    default: return fail(kNotYet);
  }
}

// Opening and closing the manager is the source manager's own business, so the source refuses it.
std::uint16_t CControlTriplets::Parent(TW_IDENTITY*, std::uint16_t, void*) { return fail(kNotYet); }

// Driver errors are swallowed because the callers are winding up a transfer and still have to
// change state and drop the progress model.
void CControlTriplets::stopScan() {
  try {
    if (ScannerDS* d = session_.Driver(); d && d->IsScanning()) d->StopScan();
  } catch (...) {
  }
}

std::uint16_t CControlTriplets::PendingXfers(TW_IDENTITY*, std::uint16_t msg, void* data) {
  const std::uint16_t state = session_.GetState();
  if (state < 4) return fail(TWCC_SEQERROR);
  auto* pending = static_cast<TW_PENDINGXFERS*>(data);
  if (!pending) return fail(TWCC_BADVALUE);
  CScanParameters* p = session_.Parameters();
  ScannerDS* d = session_.Driver();
  switch (msg) {
    // Count starts as 0xFFFF, an unknown number, and is then lowered by the application's limit,
    // by a cancel and by what the paper source or the user says. The final value picks the next
    // state: 6 if another image follows, otherwise 5.
    case MSG_ENDXFER: {
      stopScan();
      session_.DeleteScanProgress();
      // Checked only after the scan has been stopped, so a call out of order still halts the
      // scanner.
      if (state < 6) return fail(TWCC_SEQERROR);
      ++transferCounter_;
      pending->Count = 0xFFFF;
      // 0xFFFF means no limit. With a limit of 3, the third call raises the counter to 3, which
      // ends the batch and starts the count afresh.
      if (session_.transferCount != 0xFFFF && session_.transferCount <= transferCounter_) {
        transferCounter_ = 0;
        pending->Count = 0;
        session_.Log().Log("App has constrained number of images to:");
        session_.Log().LogInt(session_.transferCount);
      }
      // A cancel outranks the limit and is used up here, so it does not affect the next batch.
      if (session_.cancelFlag) {
        pending->Count = 0;
        transferCounter_ = 0;
        session_.cancelFlag = 0;
      }
      // A counter of 0 now means that the batch was ended above, so neither the feeder nor the
      // user is asked.
      if (transferCounter_ != 0) {
        // Without batch mode only a sheet feeder can supply more images, and the driver says how
        // many. Otherwise one image is the whole batch.
        if (!p || !p->GetBatchMode()) {
          if (p && p->GetSheetFeeder() && d) {
            pending->Count = d->GetNumPages();
          } else {
            transferCounter_ = 0;
            pending->Count = 0;
          }
        } else {
          if (SourceDialog* dlg = session_.Dialog()) {
            dlg->EnableControls();
            dlg->DisableScanButtons();
          }
          // Any answer other than OK ends the batch.
          if (CSourceSession::MessageBox("Ready to Scan Next Page?", "Batch Scan", kMbOkCancel | kMbIconQuestion) !=
              kIdOk) {
            transferCounter_ = 0;
            pending->Count = 0;
          }
          if (SourceDialog* dlg = session_.Dialog()) dlg->DisableControls();
        }
      }
      if (pending->Count != 0) {
        if (SourceDialog* dlg = session_.Dialog()) {
          // The dialog scans the next image itself; the application is already waiting for it.
          session_.notifyFlag = 0;
          // Whatever OnScan throws is caught, so that notifyFlag is sure to be set back to 1 and
          // later scans tell the application again.
          try {
            dlg->OnScan();
          } catch (...) {
          }
          session_.notifyFlag = 1;
        } else {
          // Without a dialog the next image is prepared here, with a new progress model in place
          // first, as when the source is enabled.
          ProgressModel& progress = session_.NewScanProgress();
          progress.EnableCancel(true);
          progress.SetTitle("Scan...");
          progress.SetPos(0);
          try {
            if (CImageInfo* info = session_.ImageInfo()) info->Prepare();
          } catch (...) {
          }
        }
      }
      session_.SetState(pending->Count != 0 ? 6 : 5);
      if (pending->Count == 0 && session_.Dialog()) session_.Dialog()->EnableControls();
      session_.SetConditionCode(TWCC_SUCCESS);
      return TWRC_SUCCESS;
    }
    case MSG_GET:
      // Batch mode cannot know how many pages the user will add, so it reports 0xFFFF; otherwise
      // the driver's count is used, or 0 without a driver.
      pending->Count = p && p->GetBatchMode() ? 0xFFFF : d ? d->GetNumPages() : 0;
      if (session_.cancelFlag) {
        pending->Count = 0;
        session_.cancelFlag = 0;
      }
      session_.SetConditionCode(TWCC_SUCCESS);
      return TWRC_SUCCESS;
    case MSG_RESET:
      // Gives up the images still waiting, which exist only in state 6; an image in transfer has
      // to be ended first.
      if (state != 6) return fail(TWCC_SEQERROR);
      transferCounter_ = 0;
      pending->Count = 0;
      session_.SetConditionCode(TWCC_SUCCESS);
      session_.SetState(5);
      stopScan();
      session_.DeleteScanProgress();
      if (session_.Dialog()) session_.Dialog()->EnableControls();
      return TWRC_SUCCESS;
    default: return fail(kNotYet);
  }
}

std::uint16_t CControlTriplets::SetupMemXfer(TW_IDENTITY*, std::uint16_t msg, void* data) {
  if (session_.GetState() < 4) return fail(TWCC_SEQERROR);
  if (msg != MSG_GET) return fail(kNotYet);
  auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
  if (!setup) return fail(TWCC_BADVALUE);
  session_.SetConditionCode(TWCC_SUCCESS);
  CImageInfo* info = session_.ImageInfo();
  // The real line length is taken only in state 6, once an image has been prepared. Before that
  // the answer is 1024, the least that MemoryXfer accepts for a first strip.
  setup->MinBufSize = session_.GetState() == 6 && info ? info->OutLineBytes() : 1024;
  setup->MaxBufSize = 0xFFFFFFFF;
  setup->Preferred = 0x7E00;
  return TWRC_SUCCESS;
}

std::uint16_t CControlTriplets::SetupFileXfer(TW_IDENTITY*, std::uint16_t msg, void* data) {
  const std::uint16_t state = session_.GetState();
  if (state < 4) return fail(TWCC_SEQERROR);
  auto* setup = static_cast<TW_SETUPFILEXFER*>(data);
  if (!setup) return fail(TWCC_BADVALUE);
  session_.SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_RESET:
      if (state != 4) return fail(TWCC_SEQERROR);
      [[fallthrough]];
    case MSG_GET:
    case MSG_GETDEFAULT:
      // Clearing the field and copying at most its size less one keeps the name terminated; a
      // longer name is cut.
      std::memset(setup->FileName, 0, sizeof setup->FileName);
      std::memcpy(setup->FileName, session_.fileTransferName.data(),
                  std::min(session_.fileTransferName.size(), sizeof setup->FileName - 1));
      setup->Format = TWFF_BMP;
      return TWRC_SUCCESS;
    case MSG_SET: {
      if (setup->Format != TWFF_BMP) return fail(TWCC_BADVALUE);
      // The name may fill the field without a terminator; its case is the file system's business.
      const std::string name = TwainString(setup->FileName, sizeof setup->FileName);
      if (name.empty()) return fail(TWCC_BADVALUE);
      std::error_code ec;
      // Made absolute now, so a later change of working directory does not move the output. From
      // /scans/a, "../x.bmp" becomes /scans/x.bmp; the normalising is purely textual and does not
      // resolve links.
      const std::string full = std::filesystem::absolute(name, ec).lexically_normal().string();
      // The limit applies to the expanded path, so a short relative name can be refused in a deep
      // directory.
      if (ec || full.size() > 255) return fail(TWCC_BADVALUE);
      session_.fileTransferName = full;
      return TWRC_SUCCESS;
    }
    default: return fail(kNotYet);
  }
}

std::uint16_t CControlTriplets::Status(TW_IDENTITY*, std::uint16_t msg, void* data) {
  if (session_.GetState() < 4) return fail(TWCC_SEQERROR);
  auto* status = static_cast<TW_STATUS*>(data);
  if (msg != MSG_GET || !status) return fail(TWCC_SUCCESS);
  status->ConditionCode = session_.ConditionCode();
  session_.Trace().ConditionCode(status->ConditionCode);
  // Reading uses the code up: a second query reports success unless another operation has failed
  // in between.
  session_.SetConditionCode(TWCC_SUCCESS);
  return TWRC_SUCCESS;
}

std::uint16_t CControlTriplets::UserInterface(TW_IDENTITY*, std::uint16_t msg, void* data) {
  session_.SetConditionCode(TWCC_SUCCESS);
  const std::uint16_t state = session_.GetState();
  switch (msg) {
    case MSG_ENABLEDS:
      if (state != 4) return fail(TWCC_SEQERROR);
      if (!data) return fail(TWCC_BADVALUE);
      if (static_cast<TW_USERINTERFACE*>(data)->ShowUI) {
        // The dialog's Scan prepares the image and tells the application.
        session_.SetState(5);
        if (session_.OpenDialog()) return TWRC_SUCCESS;
        session_.SetState(4);
        return fail(kNotYet);
      }
      session_.SetState(5);
      try {
        CImageInfo* info = session_.ImageInfo();
        if (!info) return fail(TWCC_SEQERROR);
        // The parameters and the progress model have to be in place before Prepare runs; only when
        // it returns normally is the application told that an image is ready.
        info->SetParameters(session_.Parameters());
        session_.NewScanProgress().EnableCancel(true);
        info->Prepare();
      } catch (...) {
        session_.Log().Log("Exception Caught.");
        return fail(TWCC_SEQERROR);
      }
      session_.NotifyXferReady();
      return TWRC_SUCCESS;
    case MSG_DISABLEDS:
      stopScan();
      // States 6 and 7 are first brought down to 5, so the block below serves all enabled states.
      // State 7 means the application skipped MSG_ENDXFER; that is logged and tolerated.
      if (state == 6 || state == 7) {
        if (state == 7) {
          session_.Log().Log("*** Application Bug!");
          session_.Log().Log("Disable DS Called without calling PendingXfers / EndXfer at state 7");
          session_.Log().Log("Typical mistake done on TWRC_CANCEL");
        }
        session_.SetState(5);
        session_.DeleteScanProgress();
      }
      // Reads the state afresh, because the local copy is out of date once the block above has
      // run. A source that was not enabled ends in the sequence error.
      if (session_.GetState() == 5 || session_.GetState() == 6) {
        session_.CloseDialog();
        session_.SetConditionCode(TWCC_SUCCESS);
        session_.SetState(4);
        return TWRC_SUCCESS;
      }
      return fail(TWCC_SEQERROR);
    default: return fail(kNotYet);
  }
}

std::uint16_t CControlTriplets::XferGroup(TW_IDENTITY*, std::uint16_t msg, void* data) {
  if (session_.GetState() < 4) return fail(TWCC_SEQERROR);
  if (msg != MSG_GET) return fail(kNotYet);
  if (!data) return fail(TWCC_BADVALUE);
  const TW_UINT32 group = DG_IMAGE;
  // Copying bytes asks nothing of the alignment of the application's pointer.
  std::memcpy(data, &group, sizeof group);
  session_.SetConditionCode(TWCC_SUCCESS);
  return TWRC_SUCCESS;
}

std::uint16_t CImageTriplets::fail(std::uint16_t cc) {
  session_.SetConditionCode(cc);
  return TWRC_FAILURE;
}

std::uint16_t CImageTriplets::Dispatch(TW_IDENTITY*, std::uint16_t dat, std::uint16_t msg, void* data) {
  if (dat < 0x101 || dat > 0x10A) return fail(kNotYet);
  const std::uint16_t state = session_.GetState();
  try {
    switch (dat) {
      case DAT_IMAGEINFO: return state == 6 ? ImageInfo(msg, data) : fail(TWCC_SEQERROR);
      case DAT_IMAGELAYOUT: return state >= 4 && state <= 6 ? ImageLayout(msg, data) : fail(TWCC_SEQERROR);
      // Memory transfers are also allowed in state 7, because the second and later strips arrive
      // there. A native or file transfer does everything in one call from state 6.
      case DAT_IMAGEMEMXFER: return state >= 6 ? Transfer(dat, msg, data) : fail(TWCC_SEQERROR);
      case DAT_IMAGENATIVEXFER:
      case DAT_IMAGEFILEXFER: return state == 6 ? Transfer(dat, msg, data) : fail(TWCC_SEQERROR);
      case DAT_CIECOLOR: return state >= 4 && state <= 6 ? fail(kNotYet) : fail(TWCC_SEQERROR);
      case DAT_GRAYRESPONSE:
      case DAT_RGBRESPONSE:
        if (state != 4) return fail(TWCC_SEQERROR);
        return fail(msg == MSG_SET || msg == MSG_RESET ? TWCC_BADPROTOCOL : kNotYet);
      // JPEG settings are refused in every state; the state only decides whether the code speaks
      // of a wrong sequence or of an unsupported operation.
      case DAT_JPEGCOMPRESSION:
        if (state < 4 || state > 6) return fail(TWCC_SEQERROR);
        if (msg == MSG_GET || msg == MSG_GETDEFAULT) return fail(TWCC_BADPROTOCOL);
        if (msg == MSG_SET || msg == MSG_RESET) return fail(state == 4 ? TWCC_BADPROTOCOL : TWCC_SEQERROR);
        return fail(kNotYet);
      // The range check above leaves only DAT_PALETTE8, 0x10A, for this branch.
      default: return state >= 4 ? Palette8(msg, data) : fail(TWCC_SEQERROR);
    }
  } catch (...) {
    session_.Log().Log("Exception Caught.");
    return TWRC_FAILURE;
  }
}

std::uint16_t CImageTriplets::ImageInfo(std::uint16_t msg, void* data) {
  auto* info = static_cast<TW_IMAGEINFO*>(data);
  CScanParameters* p = session_.Parameters();
  if (msg != MSG_GET) return fail(kNotYet);
  if (!info || !p) return fail(TWCC_BADVALUE);
  session_.SetConditionCode(TWCC_SUCCESS);
  // The size getters below depend on these two views. The pixel view is switched off again before
  // returning, since it is kept in the shared parameters.
  p->SetOrientedView(true);
  p->SetPixelView(true);
  *info = TW_IMAGEINFO{};
  info->XResolution = TW_FIX32{static_cast<TW_INT16>(p->GetXResolution()), 0};
  info->YResolution = TW_FIX32{static_cast<TW_INT16>(p->GetYResolution()), 0};
  info->ImageWidth = p->GetWidth();
  info->ImageLength = p->GetHeight();
  info->SamplesPerPixel = static_cast<TW_INT16>(p->GetSamplesPerPixel());
  // The record has room for eight samples; entries beyond those filled stay 0 from the reset
  // above.
  for (int i = 0; i < std::min(8, p->GetSamplesPerPixel()); ++i)
    info->BitsPerSample[i] = static_cast<TW_INT16>(p->GetBitsPerSample());
  info->BitsPerPixel = static_cast<TW_INT16>(p->GetBitsPerPixel());
  info->Planar = static_cast<TW_BOOL>(p->GetPlanarMode());
  info->PixelType = static_cast<TW_INT16>(p->GetPixelType());
  info->Compression = static_cast<TW_UINT16>(p->GetCompression());
  p->SetPixelView(false);
  return TWRC_SUCCESS;
}

std::uint16_t CImageTriplets::ImageLayout(std::uint16_t msg, void* data) {
  auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
  if (!layout) return fail(TWCC_BADVALUE);
  const std::uint16_t state = session_.GetState();
  session_.SetConditionCode(TWCC_SUCCESS);
  // Documents, pages and frames are not counted, so replies carry 1 for all three.
  const auto numbers = [layout] { layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1; };
  switch (msg) {
    case MSG_GET:
      session_.GetFrame(layout->Frame);
      numbers();
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      session_.GetDefaultFrame(layout->Frame);
      numbers();
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (state != 4) return fail(TWCC_SEQERROR);
      session_.ResetFrame(layout->Frame);
      numbers();
      return TWRC_SUCCESS;
    case MSG_SET:
      if (state != 4) return fail(TWCC_SEQERROR);
      return session_.SetFrame(layout->Frame) ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    default: return fail(kNotYet);
  }
}

// The user's cancel, as the driver reported it: the next pending count will be 0.
bool CImageTriplets::cancelled() {
  ScannerDS* d = session_.Driver();
  // With no driver, or with any other driver error, the caller keeps its own result. PendingXfers
  // clears the flag once it has reported the 0.
  if (!d || d->GetAndClearError() != kDriverUserCancel) return false;
  session_.cancelFlag = 1;
  return true;
}

std::uint16_t CImageTriplets::Transfer(std::uint16_t dat, std::uint16_t msg, void* data) {
  CImageInfo* info = session_.ImageInfo();
  CScanParameters* p = session_.Parameters();
  session_.SetConditionCode(TWCC_SUCCESS);
  std::uint16_t rc = TWRC_FAILURE;
  if (msg != MSG_GET || !info || !p) {
    rc = fail(msg != MSG_GET ? kNotYet : TWCC_SEQERROR);
  } else if (dat == DAT_IMAGEMEMXFER) {
    rc = MemoryXfer(*info, *p, static_cast<TW_IMAGEMEMXFER*>(data));
  } else if (dat == DAT_IMAGENATIVEXFER && !data) {
    rc = fail(TWCC_BADVALUE);
  } else if (dat == DAT_IMAGENATIVEXFER) {
    // Entered before acquisition starts. After a finished or cancelled transfer the application
    // leaves state 7 with MSG_ENDXFER.
    session_.SetState(7);
    try {
      // The modes are 0 for file, 1 for memory and 2 for native transfers.
      info->SetTransferMode(2);
      const TW_HANDLE h = info->NativeTransfer();
      std::memcpy(data, &h, sizeof h);
      rc = h ? TWRC_XFERDONE : cancelled() ? TWRC_CANCEL : TWRC_FAILURE;
    } catch (const CCException& e) {
      // A cancel is asked about first, because the exception may only be its consequence.
      // Otherwise lack of memory gets a code of its own.
      rc = cancelled() ? TWRC_CANCEL : fail(e.GetCode() == EX_MEMORY ? TWCC_LOWMEMORY : kNotYet);
    } catch (...) {
      rc = cancelled() ? TWRC_CANCEL : fail(kNotYet);
    }
  } else {
    session_.SetState(7);
    rc = TWRC_XFERDONE;
    try {
      info->SetTransferMode(0, session_.fileTransferName);
      info->AcquireToFile();
      // Acquisition can return normally although the user cancelled, so the driver is asked on
      // this path too.
      if (cancelled()) rc = TWRC_CANCEL;
    } catch (...) {
      rc = cancelled() ? TWRC_CANCEL : fail(kNotYet);
    }
  }
  // TWRC_SUCCESS comes only from a memory strip with more to follow, and the progress model must
  // last until the next one. A finished, failed or cancelled transfer drops it.
  if (rc != TWRC_SUCCESS) session_.DeleteScanProgress();
  return rc;
}

// Delivers one strip per call. rowCounter_ carries the position between calls and returns to 0
// after the last line or an exception. With 12 lines of 360 bytes and a buffer of 1260, four calls
// bring 3 lines each at YOffset 0, 3, 6 and 9, and the fourth returns TWRC_XFERDONE.
std::uint16_t CImageTriplets::MemoryXfer(CImageInfo& info, CScanParameters& p, TW_IMAGEMEMXFER* x) {
  if (!x) return fail(TWCC_BADVALUE);
  try {
    p.SetPixelView(true);
    p.SetOrientedView(true);
    // The 1024-byte minimum applies to the first strip only; later ones just need room for a line.
    // Refusing before the state changes lets the application try again with a larger buffer.
    if (x->Memory.Length < 1024 && rowCounter_ == 0) return fail(TWCC_BADVALUE);
    if (session_.GetState() == 6) {
      session_.SetState(7);
      info.SetTransferMode(1);
      x->YOffset = 0;
      rowCounter_ = 0;
    }
    x->Compression = static_cast<TW_UINT16>(p.GetCompression());
    x->Columns = static_cast<TW_UINT32>(p.GetWidth());
    x->BytesPerRow = info.OutLineBytes();
    x->XOffset = 0;
    const auto height = static_cast<std::uint32_t>(std::max(0, p.GetHeight()));
    const std::uint32_t rows = StripRows(height, rowCounter_, x->BytesPerRow, x->Memory.Length);
    x->Rows = rows;
    // The application's buffer: a range handle at least as long as it says.
    const std::span<std::uint8_t> buf = platform::HandleTable::process().range<std::uint8_t>(x->Memory.TheMem);
    // The range behind the handle must cover the length claimed. No rows means that the buffer is
    // shorter than a line or that no line is left.
    if (buf.size() < x->Memory.Length || rows == 0) return fail(TWCC_BADVALUE);
    std::uint8_t* mem = buf.data();
    info.SetTransferMode(1);
    // Only whole lines are requested, so bytes at the end of the buffer that cannot hold one stay
    // unused.
    x->BytesWritten = info.MemoryTransfer(mem, x->BytesPerRow * rows);
    if (x->BytesWritten == 0) return cancelled() ? TWRC_CANCEL : fail(kNotYet);
    // Lines arrive as blue, green, red, while the application expects red first, so the outer
    // bytes of each pixel change places. The bound i + 2 leaves an incomplete triple at the end of
    // a line untouched.
    if (p.GetPixelType() == TWPT_RGB) {
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* row = mem + std::size_t(r) * x->BytesPerRow;
        for (std::uint32_t i = 0; i + 2 < x->BytesPerRow; i += 3) std::swap(row[i], row[i + 2]);
      }
    }
    // Set before the counter advances, so it names the first line of this strip.
    x->YOffset = rowCounter_;
    rowCounter_ = static_cast<std::uint16_t>(rowCounter_ + rows);
    p.SetOrientedView(true);
    std::uint16_t rc = TWRC_SUCCESS;
    if (height <= rowCounter_) {
      rc = TWRC_XFERDONE;
      rowCounter_ = 0;
    }
    // A cancel outranks even a strip that was delivered in full.
    if (cancelled()) rc = TWRC_CANCEL;
    return rc;
  } catch (...) {
    // An exception voids the strip: nothing counts as written, and the line count starts again
    // from 0.
    x->YOffset = 0;
    rowCounter_ = 0;
    x->BytesWritten = 0;
    return cancelled() ? TWRC_CANCEL : fail(kNotYet);
  }
}

std::uint16_t CImageTriplets::Palette8(std::uint16_t msg, void* data) {
  const std::uint16_t state = session_.GetState();
  // A call during a transfer is logged as the application's mistake but still answered.
  if (state == 7) {
    session_.Log().Log("*** Application Bug!");
    session_.Log().Log("App called Palette8 in state 7.");
  }
  if (msg == MSG_SET) return fail(state == 4 ? kNotYet : TWCC_SEQERROR);
  if (msg != MSG_GET && msg != MSG_GETDEFAULT && msg != MSG_RESET) return fail(kNotYet);
  auto* pal = static_cast<TW_PALETTE8*>(data);
  if (!pal) return fail(TWCC_BADVALUE);
  pal->NumColors = 256;
  const int type = session_.Parameters() ? session_.Parameters()->GetPixelType() : -1;
  if (type == TWPT_GRAY) {
    pal->PaletteType = 1;
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<TW_UINT8>(i);
      pal->Colors[i] = TW_ELEMENT8{v, v, v, v};
    }
  } else if (type == TWPT_PALETTE) {
    // 216 colours of the cube and 20 greys after them make 236.
    pal->NumColors = 236;
    pal->PaletteType = 0;
    // Builds a cube of six levels per channel in steps of 51, with blue weighing most in the
    // index. Levels a = 5, b = 2 and c = 1 give entry 193 with red 51, green 102 and blue 255,
    // which matches the index computed when colour is reduced.
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 6; ++c) {
          const int n = 36 * a + 6 * b + c;
          pal->Colors[n] = TW_ELEMENT8{static_cast<TW_UINT8>(n), static_cast<TW_UINT8>(51 * c),
                                       static_cast<TW_UINT8>(51 * b), static_cast<TW_UINT8>(51 * a)};
        }
    // The greys run evenly from 0 to 255 in entries 216 to 235; integer division makes the second
    // one 255 / 19 = 13.
    for (int i = 0; i < 20; ++i) {
      const auto g = static_cast<TW_UINT8>(i * 255 / 19);
      pal->Colors[216 + i] = TW_ELEMENT8{static_cast<TW_UINT8>(216 + i), g, g, g};
    }
  }
  session_.SetConditionCode(TWCC_SUCCESS);
  return TWRC_SUCCESS;
}

}  // namespace scansrc
