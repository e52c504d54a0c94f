/*
 * Writes diagnostic lines to stderr or a file, as the stored profile settings choose, and turns
 * TWAIN codes into readable text. The log loads its settings when constructed, registers itself in
 * the process handle table, and stores the settings again when destroyed. The trace methods build
 * their text from the name lookups, which answer an empty view for codes they do not know, and
 * pass it to the log they were given. A failed write is reported through the return value and not
 * thrown.
 */
#include "apps/scansrc/error_log.h"

#include <cstdio>
#include <filesystem>

#include "apps/scansrc/source_profile.h"
#include "platform/core/files.h"
#include "platform/core/handle_table.h"
#include "platform/core/paths.h"

namespace scansrc {

using namespace platform::twain;

// A missing file name is replaced by the default and stored at once. Logging starts only when
// Debug is exactly "On"; the mode falls back to 3, which switches logging off at the first line.
CErrorLog::CErrorLog() {
  profile::Batch batch;
  std::string name = profile::readString(kErrorLoggingSection, "LogFileName", "");
  if (name.empty()) {
    name = (platform::cacheRoot() / "halvaneds.log").string();
    profile::writeString(kErrorLoggingSection, "LogFileName", name);
  }
  fileName_ = name;
  mode_ = static_cast<std::uint16_t>(profile::readInt(kErrorLoggingSection, "LOGMODE", 3));
  enabled_ = profile::readString(kErrorLoggingSection, "Debug", "") == "On" ? 1 : 0;
  // Gives the log a handle, the form in which a driver's control block refers to it.
  handle_ = platform::HandleTable::process().add(this);
}

CErrorLog::~CErrorLog() {
  // Removed first, so the handle no longer leads to an object that is being destroyed.
  platform::HandleTable::process().remove(handle_);
  profile::Batch batch;
  profile::writeString(kErrorLoggingSection, "LogFileName", fileName_);
  profile::writeInt(kErrorLoggingSection, "LOGMODE", mode_);
  // Derived from mode_, not from enabled_: mode 3 stores "Off", any other mode "On", and the next
  // constructor reads that back.
  profile::writeString(kErrorLoggingSection, "Debug", mode_ == 3 ? "Off" : "On");
}

// Returns 0 when logging is off or the file cannot be opened or fully written, otherwise 1. The
// result of writing to stderr is not checked.
std::uint16_t CErrorLog::Log(std::string_view text) {
  if (!enabled_) return 0;
  std::string line(text);
  line += '\n';
  switch (mode_) {
    case 0: std::fwrite(line.data(), 1, line.size(), stderr); break;
    case 1: {
      std::FILE* f = nullptr;
      // The file is opened and closed for each line, so earlier lines are already handed over if
      // the program stops abruptly.
      if (!platform::openRegularStdio(fileName_, "a", f)) {
        // The default file lives in the cache folder, which may not exist yet.
        std::error_code ec;
        // Errors go into ec and are ignored, because the second attempt to open the file shows
        // whether the folder is usable.
        std::filesystem::create_directories(std::filesystem::path(fileName_).parent_path(), ec);
        (void)platform::openRegularStdio(fileName_, "a", f);
      }
      if (!f) return 0;
      const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
      // fclose stands first so that the file is closed even after a short write. Its result counts
      // too, as buffered data may fail only when it is flushed.
      if (std::fclose(f) != 0 || !ok) return 0;
      break;
    }
    // The first line in this mode is dropped yet answers 1; later calls stop at the enabled_ test
    // and answer 0.
    case 3: enabled_ = 0; break;
    default: break;
  }
  return 1;
}

// Answers 1 whatever Log() returned, and puts a fixed text in place of an empty one.
int CErrorLog::LogResource(std::string_view text) {
  Log(text.empty() ? "unknown error!" : text);
  return 1;
}

void CErrorLog::LogInt(long n) { Log("    " + std::to_string(n)); }

// The code is the index, so the names must stay in numeric order. Codes from 8 up give an empty
// view.
std::string_view ReturnCodeName(std::uint16_t rc) {
  static constexpr std::string_view names[] = {"TWRC_SUCCESS", "TWRC_FAILURE",    "TWRC_CHECKSTATUS", "TWRC_CANCEL",
                                               "TWRC_DSEVENT", "TWRC_NOTDSEVENT", "TWRC_XFERDONE",    "TWRC_ENDOFLIST"};
  return rc < std::size(names) ? names[rc] : std::string_view();
}

// A switch because the values have gaps; 5, 7 and 8, for example, fall to the empty view.
std::string_view ConditionCodeName(std::uint16_t cc) {
  switch (cc) {
    case 1: return "TWCC_BUMMER";
    case 2: return "TWCC_LOWMEMORY";
    case 3: return "TWCC_NODS";
    case 4: return "TWCC_MAXCONNECTIONS";
    case 6: return "TWCC_BADCAP";
    case 9: return "TWCC_BADPROTOCOL";
    case 10: return "TWCC_BADVALUE";
    case 11: return "TWCC_SEQERROR";
    case 12: return "TWCC_BADDEST";
    default: return {};
  }
}

std::string_view DataTypeName(std::uint16_t dat) {
  static constexpr std::string_view control[] = {
      "DAT_NULL",         "DAT_CAPABILITY",    "DAT_EVENT",  "DAT_IDENTITY",      "DAT_PARENT",   "DAT_PENDINGXFERS",
      "DAT_SETUPMEMXFER", "DAT_SETUPFILEXFER", "DAT_STATUS", "DAT_USERINTERFACE", "DAT_XFERGROUP"};
  static constexpr std::string_view image[] = {
      "DAT_IMAGEINFO", "DAT_IMAGELAYOUT",  "DAT_IMAGEMEMXFER", "DAT_IMAGENATIVEXFER", "DAT_IMAGEFILEXFER",
      "DAT_CIECOLOR",  "DAT_GRAYRESPONSE", "DAT_RGBRESPONSE",  "DAT_JPEGCOMPRESSION", "DAT_PALETTE8"};
  // Control types count from 0 and image types from 0x101, hence two tables: 0x103 becomes index
  // 2, "DAT_IMAGEMEMXFER".
  if (dat < std::size(control)) return control[dat];
  if (dat >= 0x101 && dat <= 0x10A) return image[dat - 0x101];
  return {};
}

std::string_view MessageName(std::uint16_t msg) {
  switch (msg) {
    case 0x0001: return "MSG_GET";
    case 0x0002: return "MSG_GETCURRENT";
    case 0x0003: return "MSG_GETDEFAULT";
    case 0x0004: return "MSG_GETFIRST";
    case 0x0005: return "MSG_GETNEXT";
    case 0x0006: return "MSG_SET";
    case 0x0007: return "MSG_RESET";
    case 0x0101: return "MSG_XFERREADY";
    case 0x0102: return "MSG_CLOSEDSREQ";
    case 0x0301: return "MSG_OPENDSM";
    case 0x0302: return "MSG_CLOSEDSM";
    case 0x0401: return "MSG_OPENDS";
    case 0x0402: return "MSG_CLOSEDS";
    case 0x0403: return "MSG_USERSELECT";
    case 0x0501: return "MSG_DISABLEDS";
    case 0x0502: return "MSG_ENABLEDS";
    case 0x0601: return "MSG_PROCESSEVENT";
    case 0x0701: return "MSG_ENDXFER";
    default: return {};
  }
}

// A null log is refused with 0 and the one set earlier stays in use.
int CTwainTrace::SetLog(CErrorLog* log) {
  if (!log) return 0;
  log_ = log;
  return 1;
}

// Needs only a log, whereas the other trace methods also ask tracing() first.
void CTwainTrace::StateChange(int from, int to) {
  if (log_) log_->Log("State change from " + std::to_string(from) + " to " + std::to_string(to) + ".");
}

void CTwainTrace::ReturnCode(std::uint16_t rc) {
  if (!tracing()) return;
  const std::string_view name = ReturnCodeName(rc);
  log_->Log(name.empty() ? std::string("Unknown TWAIN Return Code.") : "*** TWAIN Return Code = " + std::string(name));
}

void CTwainTrace::ConditionCode(std::uint16_t cc) {
  if (!tracing()) return;
  const std::string_view name = ConditionCodeName(cc);
  // An unknown code is logged with its number, so it can still be looked up.
  log_->Log(name.empty() ? "Unknown TWAIN Condition Code " + std::to_string(cc)
                         : "*** TWAIN Condition Code = " + std::string(name));
}

// Builds the text in one string and logs it with one call. For 1, 1, 1 the second line reads
// DG_CONTROL, DAT_CAPABILITY, MSG_GET; an unknown part shows its number instead.
void CTwainTrace::Triplet(std::uint32_t dg, std::uint16_t dat, std::uint16_t msg) {
  if (!tracing()) return;
  std::string t = "\n*** Twain Triplet:\n  DG = ";
  t += dg == 1 ? "DG_CONTROL" : dg == 2 ? "DG_IMAGE" : "Unknown Twain Data Group " + std::to_string(dg);
  t += "   DAT = ";
  const std::string_view datName = DataTypeName(dat);
  t += datName.empty() ? "Unknown Twain Data Type " + std::to_string(dat) : std::string(datName);
  t += "   MSG = ";
  const std::string_view msgName = MessageName(msg);
  t += msgName.empty() ? "Unknown Twain Message " + std::to_string(msg) : std::string(msgName);
  log_->Log(t);
}

void CTwainTrace::Identity(const TW_IDENTITY* id) {
  if (!tracing() || !id) return;
  // Taking the field by reference keeps its array type, so sizeof gives the full field length as
  // the limit and not the size of a pointer.
  const auto str = [](const TW_STR32& s) { return TwainString(s, sizeof s); };
  std::string t = "*** TWAIN Identity Structure:\n   ID = " + std::to_string(id->Id);
  t += "\n   Version = " + std::to_string(id->Version.MajorNum) + "." + std::to_string(id->Version.MinorNum);
  t += "\n   Lanuage = " + std::to_string(id->Version.Language);
  t += "\n   Country = " + std::to_string(id->Version.Country);
  t += "\n   Info = " + str(id->Version.Info);
  t += "\n   Protocol = " + std::to_string(id->ProtocolMajor) + "." + std::to_string(id->ProtocolMinor);
  t += "\n   Supported Groups = " + std::to_string(id->SupportedGroups);
  t += "\n   Manufacturer =" + str(id->Manufacturer);
  t += "\n   ProductFamily =" + str(id->ProductFamily);
  t += "\n   ProductName =" + str(id->ProductName);
  log_->Log(t);
}

}  // namespace scansrc
