/*
 * Turns exception codes into names and writes the exceptions' reports, line by line through
 * LogText. GetName, GetLog and LogCulprit are virtual, so the base Log serves the subclasses too;
 * an exception whose GetLog gives null reports nothing.
 */
#include "apps/scansrc/exceptions.h"

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/scanner_ds.h"

namespace scansrc {

std::string_view CCException::GetName() const {
  // The index is the code itself, so the order is fixed: the entry at 8 fills the gap between
  // EX_LOG (7) and EX_FILE_OPEN (9).
  static constexpr std::string_view names[] = {
      "EX_NONE",           "EX_RES_NOT_ALLOC", "EX_MEMORY", "EX_NOT_SUPPORTED", "EX_FILE",  "EX_FILE_READ_ONLY",
      "EX_FILE_NOT_FOUND", "EX_LOG",           "_UNKNOWN_", "EX_FILE_OPEN",     "EX_ERROR", "EX_USER_CANCEL"};
  return code_ < std::size(names) ? names[code_] : "_UNKNOWN_";
}

void CCException::LogText(std::string_view text) const {
  if (CErrorLog* log = GetLog()) log->Log(text);
}

void CCException::Log() const {
  if (!GetLog()) return;
  try {
    LogText("** exception " + std::string(GetName()) + " in " + GetText() + "!");
    LogText("** Culprit:");
    LogCulprit();
    LogText(" ");
  } catch (const std::bad_alloc&) {
    // The new exception takes its log from this one, so the shortage is reported to the same place
    // before it replaces the original.
    CCMemoryException m(this, "CCException::Log");
    m.Log();
    throw m;
  }
}

void CCMemoryException::Log() const {
  if (!GetLog()) return;
  LogText("** exception EX_MEMORY in " + GetText() + "!");
  LogText("** Culprit:");
  LogText("   CCException.");
  LogText(" ");
}

// The log is fetched once, here; a later SetCulprit does not change where the report goes.
CCScannerDSException::CCScannerDSException(const ScannerDS* culprit, std::uint32_t code, std::string text)
    : CCException(culprit, code, std::move(text)), log_(culprit ? culprit->GetLog() : nullptr) {}

std::string_view CCScannerDSException::GetName() const {
  switch (GetCode()) {
    case EX_ENTRY_POINT: return "EX_ENTRY_POINT";
    case EX_NOT_INITIALIZED: return "EX_NOT_INITIALIZED";
    case EX_INVALID_PARAMS: return "EX_INVALID_PARAMS";
    case EX_UNUSABLE: return "EX_UNUSABLE";
    case EX_CALLER_NOT_FOUND: return "EX_CALLER_NOT_FOUND";
    case EX_SCAN_FAILED: return "EX_SCAN_FAILED";
    case EX_PAGE_FAILED: return "EX_PAGE_FAILED";
    default: return CCException::GetName();
  }
}

}  // namespace scansrc
