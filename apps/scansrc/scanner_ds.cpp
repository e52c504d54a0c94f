/*
 * Binds one driver library to C++ calls through two routes: calling its numbered entry points, and
 * reading or writing little-endian fields of the control block that the first entry returns.
 * InitLibrary must succeed first, because the other operations, apart from the log and error
 * accessors, raise until it has. Each driver call is followed by a look at the block's error
 * field, and a non-zero code becomes an exception. Setters mostly test a value against what the
 * block reports and then store it there without calling the driver. Lists, names and page entries
 * are reached through handles kept in the block and resolved in the process handle table.
 */
#include "apps/scansrc/scanner_ds.h"

#include <sys/stat.h>

#include <cstring>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/exceptions.h"
#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace scansrc {

namespace le = platform::le;
using platform::HandleTable;

namespace {
// What the driver's FUNC1 is told: the data source's own name, as the drivers expect it.
constexpr const char* kDataSourceName = "SCANSRC.DLL";

// Entry numbers count from 1 and slots from 0, so FUNC7 sits in e[6]. The cast is unchecked: Fn
// has to be the signature belonging to that same number.
template <class Fn>
Fn entry(const std::array<void*, 19>& e, int n) {
  return reinterpret_cast<Fn>(e[n - 1]);
}
}  // namespace

// The text ends at the first NUL or at the end of the handle's range, whichever comes first, so an
// unterminated text is not read past its range.
std::string DriverText(std::uint32_t handle) {
  const std::span<char> s = HandleTable::process().range<char>(handle);
  if (s.empty()) return {};
  return std::string(s.data(), strnlen(s.data(), s.size()));
}

ScannerDS::~ScannerDS() {
  if (!initialized_) return;
  // The members are destroyed after this body, so the library is still loaded while FUNC2 runs. A
  // load that failed left initialized_ at 0 and never gets here.
  entry<DriverFunc2>(entries_, 2)(block_);
  if (log_) log_->Log("Driver unloaded.");
}

// May be called before or after InitLibrary: before it, only the pointer is kept and InitLibrary
// writes the handle into the block later. A null log stores handle 0.
int ScannerDS::SetLog(CErrorLog* log) {
  log_ = log;
  if (initialized_) le::put32(block_ + cb::kLog, log ? log->Handle() : 0);
  return 1;
}

// Clears the block's field as well as the member, so a code already read is not picked up again
// after the next driver call.
std::int32_t ScannerDS::GetAndClearError() {
  const std::int32_t e = error_;
  error_ = 0;
  if (initialized_) le::put32(block_ + cb::kError, 0);
  return e;
}

// Does not return, and the callers rely on that: the code after a failed check runs only with
// valid values.
void ScannerDS::raise(std::uint32_t code, const char* text) { Raise<CCScannerDSException>(this, code, text); }

void ScannerDS::InitLibrary(const std::string& name) {
  static constexpr const char* kText = "ScannerDS::InitLibrary";
  const std::string path = platform::DynamicLibrary::pathFor(name);
  if (!platform::DynamicLibrary::load(name, library_).isOk()) {
    if (log_) {
      log_->Log("Failed LoadLibrary of:");
      log_->Log(name);
    }
    struct stat st {};
    // Tells two failures apart: no path for the name, or nothing at that path, gives
    // EX_FILE_NOT_FOUND; a file that exists but would not load gives EX_FILE.
    raise(path.empty() || ::stat(path.c_str(), &st) != 0 ? EX_FILE_NOT_FOUND : EX_FILE, kText);
  }
  // All nineteen entries are resolved before any is called, so a library lacking one is turned
  // down before its FUNC1 runs. The missing name goes to the log.
  for (int i = 1; i <= 19; ++i) {
    const std::string fn = "FUNC" + std::to_string(i);
    entries_[i - 1] = library_->symbol(fn.c_str());
    if (!entries_[i - 1]) {
      if (log_) log_->Log(fn);
      raise(EX_ENTRY_POINT, kText);
    }
  }
  const std::uint32_t handle = entry<DriverFunc1>(entries_, 1)(kDataSourceName);
  const std::span<std::uint8_t> b = HandleTable::process().range<std::uint8_t>(handle);
  // The field accesses further down do no bounds check of their own; this single length test
  // stands in for them.
  if (b.size() < cb::kSize) {
    error_ = EX_ERROR;
    raise(EX_ERROR, kText);
  }
  // FUNC1 can hand back a block that already carries an error; that code is passed on unchanged.
  if (const std::uint32_t code = le::get32(b.data() + cb::kError)) {
    error_ = static_cast<std::int32_t>(code);
    raise(code, kText);
  }
  block_ = b.data();
  if (log_) {
    le::put32(block_ + cb::kLog, log_->Handle());
    log_->Log("Driver loaded.");
  }
  // Set last, so on a new binding a failure at any earlier step leaves block() raising and the
  // destructor skipping FUNC2.
  initialized_ = 1;
  error_ = 0;
}

// The gate for block access: `text` names the operation in the exception when the library has not
// been initialised.
std::uint8_t* ScannerDS::block(const char* text) {
  if (!initialized_) raise(EX_NOT_INITIALIZED, text);
  return block_;
}

// Must run right after a driver call. With 7 in the error field, error_ becomes 7, the field goes
// back to 0 so the next call starts clean, and the exception carries 7. A successful call sets
// error_ to 0.
void ScannerDS::afterCall(const char* text) {
  const std::uint32_t code = le::get32(block_ + cb::kError);
  error_ = static_cast<std::int32_t>(code);
  if (code) {
    le::put32(block_ + cb::kError, 0);
    raise(code, text);
  }
}

// The number picks both the function type and the slot, so the two cannot drift apart. Arguments
// may use `b`, the block pointer; entries that take a page instead leave it unused, hence the void
// cast. A lambda lets the result be held while the error is checked, and makes the whole usable as
// an expression.
#define DRIVER_CALL(n, text, ...)                            \
  [&] {                                                      \
    std::uint8_t* b = block(text);                           \
    (void)b;                                                 \
    auto r = entry<DriverFunc##n>(entries_, n)(__VA_ARGS__); \
    afterCall(text);                                         \
    return r;                                                \
  }()
// The same sequence for entries without a result; the do-while makes it a single statement that
// takes a semicolon.
#define DRIVER_CALL_VOID(n, text, ...)              \
  do {                                              \
    std::uint8_t* b = block(text);                  \
    (void)b;                                        \
    entry<DriverFunc##n>(entries_, n)(__VA_ARGS__); \
    afterCall(text);                                \
  } while (0)

std::uint16_t ScannerDS::GetNumPages() { return DRIVER_CALL(3, "ScannerDS::GetNumPages", b); }
std::uint32_t ScannerDS::GetColorInterleave() { return DRIVER_CALL(4, "ScannerDS::GetColorInterleave", b); }
void ScannerDS::StartScan() {
  DRIVER_CALL_VOID(5, "ScannerDS::StartScan", b);
  // Reached only when the driver reported no error, so a failed start does not mark a scan as
  // running.
  scanning_ = 1;
}
std::uint32_t ScannerDS::GetAvailBytes() { return DRIVER_CALL(6, "ScannerDS::GetAvailBytes", b); }
std::uint32_t ScannerDS::Read(std::uint8_t* buffer, std::uint32_t size) {
  const std::uint32_t got = DRIVER_CALL(7, "ScannerDS::Read", b, buffer, size);
  // The driver's count is capped to the buffer: a reported 5000 for a size of 4096 returns 4096,
  // so callers can use the result as a length.
  return got < size ? got : size;
}
void ScannerDS::StopScan() {
  // Cleared before the call, so the binding counts as not scanning even when the driver's stop
  // raises.
  scanning_ = 0;
  DRIVER_CALL_VOID(8, "ScannerDS::StopScan", b);
}
void ScannerDS::CreatePages(std::uint32_t dialog) { DRIVER_CALL_VOID(9, "ScannerDS::CreatePages", b, dialog); }
// Page operations pass the page handle rather than the block, yet still need an initialised
// binding, since errors are reported through the block.
std::int32_t ScannerDS::CreateControls(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent) {
  return DRIVER_CALL(10, "ScannerDS::CreateControls", page, x, y, parent);
}
std::int32_t ScannerDS::DestroyControls(std::uint32_t page) {
  return DRIVER_CALL(11, "ScannerDS::DestroyControls", page);
}
void ScannerDS::SettingsDoData(std::uint32_t page, std::uint32_t dx) {
  DRIVER_CALL_VOID(12, "ScannerDS::SettingsDoData", page, dx);
}
std::int32_t ScannerDS::OnCommandMsg(std::uint32_t page, std::uint32_t id, std::uint32_t code, std::uint32_t extra,
                                     std::uint32_t info) {
  return DRIVER_CALL(13, "ScannerDS::OnCommandMsg", page, id, code, extra, info);
}
std::uint16_t ScannerDS::Negotiate(std::uint16_t msg, platform::twain::TW_CAPABILITY* cap) {
  return DRIVER_CALL(14, "ScannerDS::Negotiate", b, msg, cap);
}
std::uint16_t ScannerDS::GetThumbCount() { return DRIVER_CALL(15, "ScannerDS::GetThumbCount", b); }
std::int32_t ScannerDS::GetThumbImage(std::uint32_t index) {
  return DRIVER_CALL(16, "ScannerDS::GetThumbImage", b, index);
}
std::int32_t ScannerDS::ProcessExtraMsg(std::uint32_t page, std::uint32_t msg, std::uint32_t w, std::uint32_t l) {
  return DRIVER_CALL(17, "ScannerDS::ProcessExtraMsg", page, msg, w, l);
}
void ScannerDS::ProcessNotification(std::uint32_t page, std::uint32_t cmd, std::uint32_t w, std::uint32_t l) {
  DRIVER_CALL_VOID(18, "ScannerDS::ProcessNotification", page, cmd, w, l);
}
void ScannerDS::SetADFPageSize(std::uint16_t index) { DRIVER_CALL_VOID(19, "Loc_1_49", b, index); }

// The result is a view of the driver's own memory, not a copy, so it must not be kept beyond the
// life of that memory. With a count of 12 and a range of 10 entries it holds 10.
std::span<const std::uint32_t> ScannerDS::list(std::size_t listAt, std::size_t countAt, const char* text) {
  std::uint8_t* b = block(text);
  const std::span<std::uint32_t> r = HandleTable::process().range<std::uint32_t>(le::get32(b + listAt));
  const std::uint32_t count = le::get32(b + countAt);
  return {r.data(), std::min<std::size_t>(count, r.size())};
}
std::span<const std::uint32_t> ScannerDS::GetStdRes() {
  return list(cb::kStdRes, cb::kStdResCount, "ScannerDS::GetStdRes");
}
std::span<const std::uint32_t> ScannerDS::GetCustRes() {
  return list(cb::kCustomRes, cb::kCustomResCount, "ScannerDS::GetCustRes");
}

// These getters read the block without calling the driver, so they raise only before
// initialisation and leave the last error code alone.
std::uint16_t ScannerDS::GetScannerType() { return le::get16(block("ScannerDS::GetScannerType") + cb::kScannerType); }
std::uint32_t ScannerDS::GetBedSize() { return le::get32(block("ScannerDS::GetBedSize") + cb::kBedSize); }
std::uint32_t ScannerDS::GetMinSize() { return le::get32(block("ScannerDS::GetMinSize") + cb::kMinSize); }
std::uint32_t ScannerDS::GetBWDepth() { return le::get32(block("ScannerDS::GetBWDepth") + cb::kBWDepth); }
std::uint32_t ScannerDS::GetGrayScaleDepth() {
  return le::get32(block("ScannerDS::GetGrayScaleDepth") + cb::kGrayDepth);
}
std::uint32_t ScannerDS::GetColorDepth() { return le::get32(block("ScannerDS::GetColorDepth") + cb::kColorDepth); }
std::uint32_t ScannerDS::GetTransformCaps() {
  return le::get32(block("ScannerDS::GetTransformCaps") + cb::kTransformCaps);
}
std::string ScannerDS::GetVendorID() { return DriverText(le::get32(block("ScannerDS::GetVendorID") + cb::kVendorId)); }
std::string ScannerDS::GetProductID() {
  return DriverText(le::get32(block("ScannerDS::GetProductID") + cb::kProductId));
}

// Stores the edges as given, with no check of order or bed size. The casts keep the bit pattern,
// so a negative edge comes back unchanged from GetWindow.
int ScannerDS::SetWindow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  std::uint8_t* b = block("ScannerDS::SetWindow");
  le::put32(b + cb::kWindowLeft, static_cast<std::uint32_t>(left));
  le::put32(b + cb::kWindowTop, static_cast<std::uint32_t>(top));
  le::put32(b + cb::kWindowRight, static_cast<std::uint32_t>(right));
  le::put32(b + cb::kWindowBottom, static_cast<std::uint32_t>(bottom));
  return 1;
}

std::array<std::int32_t, 4> ScannerDS::GetWindow() {
  std::uint8_t* b = block("ScannerDS::GetWindow");
  return {static_cast<std::int32_t>(le::get32(b + cb::kWindowLeft)),
          static_cast<std::int32_t>(le::get32(b + cb::kWindowTop)),
          static_cast<std::int32_t>(le::get32(b + cb::kWindowRight)),
          static_cast<std::int32_t>(le::get32(b + cb::kWindowBottom))};
}

int ScannerDS::SetColorMode(std::uint16_t mode, std::uint32_t depthFlags) {
  static constexpr const char* kText = "ScannerDS::SetColorMode";
  std::uint8_t* b = block(kText);
  // Set ahead of both refusals so that either leaves the code for GetAndClearError; it is cleared
  // once the checks pass.
  error_ = EX_INVALID_PARAMS;
  if (mode > 2) raise(EX_INVALID_PARAMS, kText);
  // The mode is the index here: 0 black and white, 1 gray, 2 color. The range check above has to
  // come first.
  const std::size_t maskAt[] = {cb::kBWDepth, cb::kGrayDepth, cb::kColorDepth};
  // A mode whose depth mask is 0 refuses only flags with bit 0 set; other flags are stored.
  if (le::get32(b + maskAt[mode]) == 0 && (depthFlags & 1)) raise(EX_INVALID_PARAMS, kText);
  error_ = 0;
  le::put16(b + cb::kColorMode, mode);
  le::put32(b + cb::kDepthFlags, depthFlags);
  return 1;
}

int ScannerDS::SetInterleave(std::uint32_t code) {
  static constexpr const char* kText = "ScannerDS::SetInterleave";
  std::uint8_t* b = block(kText);
  // Only codes with bit 0 set depend on the driver's flag: with the flag at 0, codes 1 and 3 raise
  // while 2 is stored.
  if (le::get32(b + cb::kInterleaveFlag) == 0 && (code & 1)) {
    error_ = EX_INVALID_PARAMS;
    raise(EX_INVALID_PARAMS, kText);
  }
  le::put32(b + cb::kInterleave, code);
  return 1;
}

// The value packs X in the high 16 bits and Y in the low 16, so 300 by 600 is 0x012C0258. The
// whole pair must appear in one of the two lists; X and Y are not matched separately.
int ScannerDS::SetRes(std::uint32_t r) {
  static constexpr const char* kText = "ScannerDS::SetRes";
  std::uint8_t* b = block(kText);
  const auto has = [r](std::span<const std::uint32_t> l) { return std::find(l.begin(), l.end(), r) != l.end(); };
  if (!has(GetStdRes()) && !has(GetCustRes())) {
    error_ = EX_INVALID_PARAMS;
    raise(EX_INVALID_PARAMS, kText);
  }
  // Read before the new value overwrites it, because the window is rescaled by the ratio of the
  // two.
  const std::uint32_t old = le::get32(b + cb::kResolution);
  le::put32(b + cb::kResolution, r);
  // An old resolution of 0 (none set yet) gives nothing to scale from: the window stays.
  const auto rescale = [b](std::size_t at, std::uint32_t from, std::uint32_t to) {
    if (from == 0) return;
    const std::int64_t v = static_cast<std::int32_t>(le::get32(b + at));
    // Keeps the window over the same area by going through 1/1200 inch: edge 2550 at 300 becomes
    // 10200, then 5100 at 600. The 64-bit type leaves room for the products, and each division
    // truncates.
    const std::int64_t scaled = v * 1200 / from * to / 1200;
    le::put32(b + at, static_cast<std::uint32_t>(scaled) & 0xFFFF);
  };
  for (std::size_t at : {cb::kWindowLeft, cb::kWindowRight}) rescale(at, old >> 16, r >> 16);
  for (std::size_t at : {cb::kWindowTop, cb::kWindowBottom}) rescale(at, old & 0xFFFF, r & 0xFFFF);
  return 1;
}

// Before initialisation this raises EX_INVALID_PARAMS, not the EX_NOT_INITIALIZED that block()
// gives. Mask 0 is accepted whatever the capabilities and clears the transform.
int ScannerDS::SetTransform(std::uint32_t mask) {
  static constexpr const char* kText = "ScannerDS::SetTransform";
  if (!initialized_) raise(EX_INVALID_PARAMS, kText);
  if (mask != 0 && (mask & le::get32(block_ + cb::kTransformCaps)) == 0) {
    error_ = EX_INVALID_PARAMS;
    raise(EX_INVALID_PARAMS, kText);
  }
  le::put32(block_ + cb::kTransform, mask);
  return 1;
}

int ScannerDS::SetADFMode(std::uint32_t mode) {
  static constexpr const char* kText = "ScannerDS::SetADFMode";
  std::uint8_t* b = block(kText);
  // Either of bits 1 and 2 in the scanner type allows a mode to be stored. Type 4 passes; type 1
  // does not, and then mode 0 succeeds without writing anything while any other mode raises.
  if (le::get16(b + cb::kScannerType) & 6) {
    le::put32(b + cb::kADFMode, mode);
  } else if (mode != 0) {
    error_ = EX_INVALID_PARAMS;
    raise(EX_INVALID_PARAMS, kText);
  }
  return 1;
}

std::uint32_t ScannerDS::GetADFMode() { return le::get32(block("ScannerDS::GetADFMode") + cb::kADFMode); }

void ScannerDS::SetProgressObject(std::uint32_t object, std::uint32_t callback) {
  std::uint8_t* b = block("ScannerDS::SetProgressObject");
  le::put32(b + cb::kProgressObject, object);
  le::put32(b + cb::kProgressCallback, callback);
}

void ScannerDS::SetYield(bool on) { le::put32(block("ScannerDS::SetYield") + cb::kYield, on ? 1 : 0); }

std::uint16_t ScannerDS::GetConditionCode() {
  return le::get16(block("ScannerDS::GetConditionCode") + cb::kConditionCode);
}

std::uint16_t ScannerDS::GetTabPageCount() {
  std::uint8_t* b = block("ScannerDS::GetTabPageCount");
  const DriverPageEntry* first = HandleTable::process().get<DriverPageEntry>(le::get32(b + cb::kPages));
  // The first entry carries the count for the whole chain; a handle that names no entry gives 0.
  return first ? first->count : 0;
}

namespace {
// The page list in order; a chain that loops or runs past the first entry's count stops there.
template <class F>
void walkPages(std::uint32_t handle, F&& visit) {
  const DriverPageEntry* e = HandleTable::process().get<DriverPageEntry>(handle);
  const std::uint16_t count = e ? e->count : 0;
  // The count is taken once, from the first entry. Two entries pointing at each other with a count
  // of 3 are visited as A, B, A; a next handle that resolves to nothing ends the walk early, so
  // fewer pages than GetTabPageCount are possible.
  for (std::uint16_t i = 0; e && i < count; ++i) {
    visit(*e);
    e = HandleTable::process().get<DriverPageEntry>(e->next);
  }
}
}  // namespace

std::vector<std::string> ScannerDS::GetPageNames() {
  std::vector<std::string> out;
  walkPages(le::get32(block("ScannerDS::GetPageNames") + cb::kPages),
            [&](const DriverPageEntry& e) { out.push_back(DriverText(e.name)); });
  return out;
}

// Walks the same chain as GetPageNames, so equal positions in the two results belong to the same
// page while the driver leaves the chain alone.
std::vector<std::uint32_t> ScannerDS::GetTabPages() {
  std::vector<std::uint32_t> out;
  walkPages(le::get32(block("ScannerDS::GetTabPages") + cb::kPages),
            [&](const DriverPageEntry& e) { out.push_back(e.page); });
  return out;
}

// Uses block_ directly, so callers must have gone through block() first. A count of 5 over a range
// of 3 handles gives 3 names. A handle without a text still adds an empty string, which keeps
// positions in step with the driver's indexes.
std::vector<std::string> ScannerDS::names(std::size_t namesAt, std::size_t count) {
  const std::span<std::uint32_t> r = HandleTable::process().range<std::uint32_t>(le::get32(block_ + namesAt));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::min(count, r.size()); ++i) out.push_back(DriverText(r[i]));
  return out;
}

std::uint16_t ScannerDS::GetNum256ColorHalftones() {
  return le::get16(block("ScannerDS::GetNum256ColorHalftones") + cb::kColorHalftoneCount);
}
std::uint16_t ScannerDS::GetNumBWHalftones() {
  return le::get16(block("ScannerDS::GetNumBWHalftones") + cb::kBWHalftoneCount);
}
// The result can be shorter than GetNum256ColorHalftones reports when the driver's handle range is
// shorter than its count.
std::vector<std::string> ScannerDS::Get256ColorHalftones() {
  std::uint8_t* b = block("ScannerDS::Get256ColorHalftones");
  return names(cb::kColorHalftoneNames, le::get16(b + cb::kColorHalftoneCount));
}
std::vector<std::string> ScannerDS::GetBWHalftones() {
  std::uint8_t* b = block("ScannerDS::GetBWHalftones");
  return names(cb::kBWHalftoneNames, le::get16(b + cb::kBWHalftoneCount));
}
// Stores the index without comparing it with the halftone count; keeping it in range is up to the
// caller.
void ScannerDS::Set256ColorHalftone(std::uint16_t index) {
  le::put16(block("ScannerDS::Set256ColorHalftone") + cb::kColorHalftone, index);
}
std::uint16_t ScannerDS::GetBWHalftone() { return le::get16(block("ScannerDS::GetBWHalftone") + cb::kBWHalftone); }
void ScannerDS::SetBWHalftone(std::uint16_t index) {
  le::put16(block("ScannerDS::SetBWHalftone") + cb::kBWHalftone, index);
}
std::uint16_t ScannerDS::GetADFPageSizeCount() { return le::get16(block("Loc_1_47") + cb::kADFPageSizeCount); }
std::vector<std::string> ScannerDS::GetADFPageSizeNames() {
  std::uint8_t* b = block("Loc_1_48");
  return names(cb::kADFPageSizeNames, le::get16(b + cb::kADFPageSizeCount));
}

}  // namespace scansrc
