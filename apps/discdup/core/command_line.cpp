/*
 * Turns the argument list into switches and a window position, and decides what kind of thing a
 * path names. The joined text in whole keeps every argument as given, recognised switches
 * included.
 */
#include "apps/discdup/core/command_line.h"

#include <cctype>
#include <charconv>

#include "platform/core/text.h"

namespace discdup {

namespace {

bool readWindow(const std::string& arg, std::pair<int, int>& out) {
  // "/WINDOW:" then two numbers separated by a comma, nothing after them.
  const char* p = arg.data() + 8;
  // Works on "/WINDOW:10,20" as 10 and 20. from_chars takes a minus sign but no blanks or plus
  // sign, and out is written only once both numbers have parsed.
  const char* end = arg.data() + arg.size();
  int x = 0, y = 0;
  auto r = std::from_chars(p, end, x);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ',') return false;
  r = std::from_chars(r.ptr + 1, end, y);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = {x, y};
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out.whole += ' ';
    out.whole += args[i];
    const std::string u = platform::upperAscii(args[i]);
    if (u == "/REGSERVER")
      out.regServer = true;
    else if (u == "/UNREGSERVER")
      out.unregServer = true;
    else if (u == "/DISCTODISC")
      out.discToDisc = true;
    else if (u.rfind("/WINDOW:", 0) == 0) {
      std::pair<int, int> pos;
      // A malformed position is ignored, so an earlier good one stays; a later good one replaces
      // it.
      if (readWindow(u, pos)) out.window = pos;
    }
  }
  return out;
}

PathKind ClassifyPath(const std::string& path, const IsCdromDrive& isCdromDrive) {
  if (!path.empty() && isCdromDrive && isCdromDrive(path)) return PathKind::cdromDrive;
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && platform::upperAscii(path.substr(dot)) == ".CIF") return PathKind::imageFile;
  return PathKind::none;
}

}  // namespace discdup
