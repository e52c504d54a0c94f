/*
 * Binds one scanner driver to the TWAIN source and keeps what a scan shares: the parameter set,
 * the handlers and the protocol state. InitDriverObject comes first, because it supplies the
 * driver, its resolution lists and the parameters that the image information, frame and page size
 * code work on. Handlers and capabilities are built at first request and reach back into the
 * session. Lengths are held in 1/1200 inch and converted to TWAIN fixed point at the boundary.
 * Messages to the application go out through the source manager and also stay pending until
 * collected.
 */
#include "apps/scansrc/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "apps/scansrc/capabilities.h"
#include "apps/scansrc/error_log.h"
#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/image_info.h"
#include "apps/scansrc/progress.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/temp_paths.h"
#include "apps/scansrc/triplets.h"
#include "platform/core/dynlib.h"
#include "platform/core/files.h"
#include "platform/core/memory_info.h"

namespace scansrc {

using namespace platform::twain;

namespace {
// Clamps instead of wrapping: 6 GiB would wrap to 2 GiB in 32 bits, but comes out as 0xFFFFFFFF.
std::uint32_t saturate32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

struct PageSize {
  std::int32_t width, height;
};
// TWSS_ codes 1 to 5, in 1/1200 inch.
constexpr PageSize kPageSizes[] = {{9921, 14031}, {8598, 12141}, {10199, 13199}, {10199, 16799}, {6987, 9921}};
}  // namespace

// profile_ is declared before driverName_, so it reads the name before the move empties the
// argument. Reordering those members would break this.
CSourceSession::CSourceSession(CErrorLog& log, CTwainTrace& trace, std::string driverName,
                               const std::string& productName)
    : log_(log), trace_(trace), profile_(driverName.c_str()), driverName_(std::move(driverName)) {
  SetSourceIdentity(productName);
}

// The image information goes first because it was given plain pointers to the progress model, the
// driver and the parameters.
CSourceSession::~CSourceSession() {
  profile::Batch batch;
  imageInfo_.reset();
  scanProgress_.reset();
  // Stores the page size code that CreateControlHandler reads back in a later session.
  WriteInt("Crop", supportedSize);
  // The parameters are saved and released while the driver is still bound.
  if (parameters_) {
    parameters_->Save();
    parameters_.reset();
  }
  control_.reset();
  image_.reset();
  driver_.reset();
  app_.reset();
  capabilities_.reset();
}

void CSourceSession::SetState(std::uint16_t state) {
  // Traced before the assignment, while the old state is still known.
  trace_.StateChange(state_, state);
  state_ = state;
}

// Restores the saved page size code before the triplets exist. Only the code comes back; the scan
// window is not touched here.
void CSourceSession::CreateControlHandler() {
  int crop = supportedSize;
  ReadInt("Crop", crop);
  supportedSize = static_cast<std::uint16_t>(crop);
  control_ = std::make_unique<CControlTriplets>(*this);
}

void CSourceSession::CreateImageHandler() { image_ = std::make_unique<CImageTriplets>(*this); }

// Needs InitDriverObject to have succeeded, otherwise the new object is handed null for the driver
// and the parameters. It is not given a progress model either; NewScanProgress does that, so it
// has to run afterwards.
void CSourceSession::CreateImageInfo() {
  imageInfo_.reset();
  imageInfo_ = std::make_unique<CImageInfo>(&log_);
  imageInfo_->SetScanner(driver_.get());
  imageInfo_->SetParameters(parameters_.get());
  imageInfo_->SetProgressCallback(progressCallbackHandle);
  std::string dir;
  CProfileItem item;
  item.ReadString("TempPath", &dir);
  if (dir.empty()) {
    dir = GetTempDirectory();
    if (!dir.empty()) item.WriteString("TempPath", dir.c_str());
  }
  // The folder is passed on with a closing slash, so "/tmp" becomes "/tmp/"; the profile keeps the
  // form without the added slash.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  imageInfo_->SetDirectory(dir);
}

ProgressModel& CSourceSession::NewScanProgress() {
  scanProgress_ = std::make_unique<ProgressModel>();
  // The image information holds a plain pointer, so it must be moved to the new model as soon as
  // the old one is gone.
  if (imageInfo_) imageInfo_->SetScanProgress(scanProgress_.get());
  return *scanProgress_;
}

void CSourceSession::DeleteScanProgress() {
  // Detached before the model is freed, so no dangling pointer stays behind.
  if (imageInfo_) imageInfo_->SetScanProgress(nullptr);
  scanProgress_.reset();
}

void CSourceSession::CreateCapabilities() {
  capabilities_.reset();
  capabilities_ = std::make_unique<CScannerCapabilities>(*this);
}

CControlTriplets& CSourceSession::ControlHandler() {
  if (!control_) CreateControlHandler();
  return *control_;
}

CImageTriplets& CSourceSession::ImageHandler() {
  if (!image_) CreateImageHandler();
  return *image_;
}

CScannerCapabilities& CSourceSession::Capabilities() {
  if (!capabilities_) CreateCapabilities();
  return *capabilities_;
}

// Binds the driver once per session. Each failure after the object is made drops it again, so the
// guard on driver_ lets a later call retry. Resolutions and parameters are set only on success.
bool CSourceSession::InitDriverObject() {
  if (driver_) {
    log_.Log("SomeHow there is already a valid driver pointer!");
    return false;
  }
  if (driverName_.empty()) {
    log_.Log("Driver name is empty.");
    return false;
  }
  driver_ = std::make_unique<ScannerDS>();
  driver_->SetLog(&log_);
  const std::string path = platform::DynamicLibrary::pathFor(driverName_);
  struct stat st {};
  // Looking for the file first lets a missing driver be told to the user in a message box, while a
  // driver that is there but fails to load is only logged.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    log_.Log("Could not find " + driverName_);
    // No binding is kept: a later open, once the driver is installed, binds afresh.
    driver_.reset();
    MessageBox("Could not find " + driverName_, "Fatal Error", kMbIconStop);
    return false;
  }
  try {
    driver_->InitLibrary(driverName_);
  } catch (const CCException&) {
    log_.Log("Problems Loading or Initializing");
    log_.Log(driverName_);
    driver_.reset();
    return false;
  }
  // These are views of lists the driver owns, not copies; they must not be used once driver_ is
  // reset.
  stdRes_ = driver_->GetStdRes();
  custRes_ = driver_->GetCustRes();
  parameters_ = std::make_unique<CScanParameters>(this, "FINAL");
  parameters_->Load();
  return true;
}

void CSourceSession::SetAppIdentity(const TW_IDENTITY& id) {
  // Allocated once and then overwritten in place, so a pointer from AppIdentity stays valid across
  // later calls.
  if (!app_) app_ = std::make_unique<TW_IDENTITY>();
  *app_ = id;
}

void CSourceSession::SetSourceIdentity(const std::string& productName) {
  // Starts from zero, so fields not set below, the Id among them, lose any earlier value.
  source_ = TW_IDENTITY{};
  source_.Version.MajorNum = 2;
  source_.Version.MinorNum = 0;
  source_.Version.Language = 2;
  source_.Version.Country = 2;
  CopyTwainString(source_.Version.Info, "TWAIN");
  source_.ProtocolMajor = 1;
  source_.ProtocolMinor = 5;
  source_.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyTwainString(source_.Manufacturer, "Halvane Corporation");
  CopyTwainString(source_.ProductFamily, "Halvane TWAIN Source");
  CopyTwainString(source_.ProductName, productName);
}

namespace {
// Both hooks are shared by every session in the process.
CSourceSession::DialogFactory g_dialogFactory = nullptr;
CSourceSession::MessageBoxFn g_messageBox = nullptr;
}  // namespace

void CSourceSession::SetDialogFactory(DialogFactory f) { g_dialogFactory = f; }
void CSourceSession::SetMessageBox(MessageBoxFn f) { g_messageBox = f; }

int CSourceSession::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  return g_messageBox ? g_messageBox(text, caption, style) : kIdCancel;
}

bool CSourceSession::OpenDialog() {
  // The earlier dialog is destroyed before the factory runs, so two never exist together for one
  // session.
  dialog_.reset();
  if (g_dialogFactory) dialog_ = g_dialogFactory(*this);
  return dialog_ != nullptr;
}

void CSourceSession::CloseDialog() { dialog_.reset(); }

// Reading clears the message, so a second call answers 0 until the next notification.
std::uint16_t CSourceSession::TakePendingMessage() { return std::exchange(pendingMessage_, std::uint16_t{0}); }

void CSourceSession::notify(std::uint16_t msg, bool toState6) {
  // Recorded before the source manager is tried, so the application can still collect the message
  // when the library or its entry point is not found.
  pendingMessage_ = msg;
  std::shared_ptr<platform::DynamicLibrary> dsm;
  if (!platform::DynamicLibrary::load(kSourceManagerLibrary, dsm).isOk()) return;
  auto entry = dsm->function<DSMENTRYPROC>("DSM_Entry");
  if (!entry) return;
  // State 6 before the application hears of the image: it may transfer (or disable the source)
  // within its wake-up, before the call returns.
  const std::uint16_t before = state_;
  if (toState6) SetState(6);
  const TW_UINT16 rc = entry(&source_, app_.get(), DG_CONTROL, DAT_NULL, msg, nullptr);
  // Goes back only if the state is still 6; the application may have moved it on during the call,
  // and that newer state must stand.
  if (toState6 && rc == TWRC_FAILURE && state_ == 6) SetState(before);
}

void CSourceSession::NotifyXferReady() {
  // With notifyFlag at 0 neither the message nor the move to state 6 happens.
  if (notifyFlag) notify(MSG_XFERREADY, true);
}

void CSourceSession::NotifyCloseRequest() { notify(MSG_CLOSEDSREQ, false); }

// Converts 1/1200 inch to inches, or to pixels when units is 5. The half added before the cast
// rounds positive values to the nearest 1/65536. For example 10200 is 8.5 inches, n is 557056,
// giving Whole 8 and Frac 32768; in pixels at 300 dpi it is 2550.
void CSourceSession::ToFix32(std::int32_t value, TW_FIX32& out) const {
  float f = static_cast<float>(value) / 1200.0f;
  if (units == 5) f *= static_cast<float>(parameters_ ? parameters_->GetXResolution() : 0);
  const auto n = static_cast<std::int32_t>(f * 65536.0f + 0.5f);
  out.Whole = static_cast<TW_INT16>(n >> 16);
  out.Frac = static_cast<TW_UINT16>(n & 0xFFFF);
}

std::int32_t CSourceSession::FromFix32(const TW_FIX32& x) const {
  float f = static_cast<float>(x.Whole) + static_cast<float>(x.Frac) / 65536.0f;
  if (units == 5) {
    const int res = parameters_ ? parameters_->GetXResolution() : 0;
    if (res == 0) return 0;  // pixels mean nothing without a resolution
    f /= static_cast<float>(res);
  }
  // The fraction is dropped, not rounded: 8.5 inches gives 10200, while 109/65536 inch works out
  // just under 2 and gives 1.
  return static_cast<std::int32_t>(f * 1200.0f);
}

void CSourceSession::GetFrame(TW_FRAME& f) {
  f = TW_FRAME{};
  if (!parameters_) return;
  // The view settings decide how the getters below answer, and they stay in force on the parameter
  // set after the return.
  parameters_->SetPixelView(false);
  parameters_->SetOrientedView(true);
  ToFix32(parameters_->GetXOrigin(), f.Left);
  ToFix32(parameters_->GetYOrigin(), f.Top);
  ToFix32(parameters_->GetRight(), f.Right);
  ToFix32(parameters_->GetBottom(), f.Bottom);
}

void CSourceSession::GetDefaultFrame(TW_FRAME& f) {
  f = TW_FRAME{};
  const std::int32_t w = parameters_ ? parameters_->BedWidth() : 0;
  const std::int32_t h = parameters_ ? parameters_->BedHeight() : 0;
  // An odd rotation value swaps the sides: a bed of 10200 by 14040 then gives Right 11.7 and
  // Bottom 8.5 inches. Left and Top stay 0.
  const bool turned = parameters_ && (parameters_->GetRotation() & 1);
  ToFix32(turned ? h : w, f.Right);
  ToFix32(turned ? w : h, f.Bottom);
}

bool CSourceSession::SetFrame(const TW_FRAME& f) {
  if (!parameters_) return false;
  const std::int32_t left = FromFix32(f.Left), top = FromFix32(f.Top);
  // The far edges are cut to the bed before the size is worked out: with a bed 10200 wide, left
  // 1200 and right 12000 give a width of 9000.
  const std::int32_t right = std::min(FromFix32(f.Right), parameters_->BedWidth());
  const std::int32_t bottom = std::min(FromFix32(f.Bottom), parameters_->BedHeight());
  parameters_->SetPixelView(false);
  parameters_->SetOrientedView(true);
  bool ok = parameters_->SetXOrigin(left) != 0;
  // The setter stands before "&& ok" so that it runs even after an earlier failure. A false result
  // can therefore leave part of the frame applied.
  ok = parameters_->SetYOrigin(top) != 0 && ok;
  ok = parameters_->SetWidth(right - left) != 0 && ok;
  ok = parameters_->SetHeight(bottom - top) != 0 && ok;
  return ok;
}

// The caller's frame is overwritten with the default even when applying it fails.
bool CSourceSession::ResetFrame(TW_FRAME& f) {
  GetDefaultFrame(f);
  return SetFrame(f);
}

// Entries pack X in the high half and Y in the low half, in ascending order. The first one not
// below v wins: with 75, 150, 300 and 600 dpi, 200 (0x00C800C8) gives index 2. If v is above them
// all the result is the list's length, so check it before indexing.
std::uint16_t CSourceSession::FindCustomResIndex(std::uint32_t v) const {
  const auto it = std::find_if(custRes_.begin(), custRes_.end(), [v](std::uint32_t e) { return e >= v; });
  return static_cast<std::uint16_t>(it - custRes_.begin());
}

std::uint16_t CSourceSession::FindStandardResIndex(std::uint32_t v) const {
  const auto it = std::find_if(stdRes_.begin(), stdRes_.end(), [v](std::uint32_t e) { return e >= v; });
  return static_cast<std::uint16_t>(it - stdRes_.begin());
}

namespace {
// A custom list replaces the standard one entirely; the two are never merged.
std::span<const std::uint32_t> offered(std::span<const std::uint32_t> custom, std::span<const std::uint32_t> standard) {
  return custom.empty() ? standard : custom;
}
}  // namespace

// Relies on the ascending order, so the ends of the list are the limits: 0x004B004B at the front
// gives 75. Without any list the answer is 0.
std::uint16_t CSourceSession::LowestXResolution() const {
  const auto l = offered(custRes_, stdRes_);
  return l.empty() ? 0 : static_cast<std::uint16_t>(l.front() >> 16);
}
std::uint16_t CSourceSession::HighestXResolution() const {
  const auto l = offered(custRes_, stdRes_);
  return l.empty() ? 0 : static_cast<std::uint16_t>(l.back() >> 16);
}
std::uint16_t CSourceSession::LowestYResolution() const {
  const auto l = offered(custRes_, stdRes_);
  return l.empty() ? 0 : static_cast<std::uint16_t>(l.front() & 0xFFFF);
}
std::uint16_t CSourceSession::HighestYResolution() const {
  const auto l = offered(custRes_, stdRes_);
  return l.empty() ? 0 : static_cast<std::uint16_t>(l.back() & 0xFFFF);
}

// Code 0 stands for no fixed size and passes even without parameters. On a bed of 10200 by 14040,
// code 3 fits, but code 4 is refused for its height of 16799.
bool CSourceSession::PageSizeFits(std::uint16_t code) {
  if (code == 0) return true;
  if (code > 5 || !parameters_) return false;
  const PageSize& s = kPageSizes[code - 1];
  return parameters_->BedWidth() >= s.width && parameters_->BedHeight() >= s.height;
}

bool CSourceSession::SetPageSize(std::uint16_t code) {
  // The parameters are tested again because code 0 passes PageSizeFits without them.
  if (!PageSizeFits(code) || !parameters_) return false;
  parameters_->SetPixelView(false);
  parameters_->SetOrientedView(false);
  parameters_->SetXOrigin(0);
  parameters_->SetYOrigin(0);
  supportedSize = code;
  // Code 0 moves the origin to the corner but leaves the width and height as they were.
  if (code >= 1 && code <= 5) {
    parameters_->SetWidth(kPageSizes[code - 1].width);
    parameters_->SetHeight(kPageSizes[code - 1].height);
  }
  return true;
}

std::uint32_t CSourceSession::AvailableMemory() { return saturate32(platform::availableMemory().value_or(0)); }

std::uint32_t CSourceSession::FreeDiskSpace(const std::string& path) {
  // Only absolute paths are looked up; an empty or relative one counts as unknown.
  if (path.empty() || path.front() != '/') return 0;
  platform::DiskSpace space;
  if (!platform::diskSpace(path, space).isOk()) return 0;
  return saturate32(space.freeBytes);
}

}  // namespace scansrc
