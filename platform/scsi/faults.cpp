/*
 * Turns the text of a fault script into a list of faults. Each line is cut into words; the first
 * names the kind, which fixes how many numbers must follow. The first bad line ends the parse with
 * an error that gives its number.
 */
#include "platform/scsi/faults.h"

#include <charconv>

namespace scsi {

using platform::Errc;
using platform::Result;

namespace {
// Each kind with the count of numbers it takes.
constexpr FaultKind kKinds[] = {
    {"unit-attention", 1}, {"not-ready", 1}, {"no-disc", 0}, {"medium-error", 1}, {"slow-read", 1},
};
}  // namespace

Result parseFaultScript(std::string_view text, std::vector<Fault>& out, const std::vector<FaultKind>& extraKinds) {
  if (text.size() > kMaxFaultScriptBytes) return Result::error(Errc::invalidArgument, "fault script: too long");
  std::vector<Fault> faults;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find_first_of("\n;");
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> words;
    while (!line.empty()) {
      const std::size_t b = line.find_first_not_of(" \t\r");
      if (b == std::string_view::npos) break;
      line = line.substr(b);
      // Without a further blank the search gives npos, which min turns into the rest of the line.
      const std::size_t e = std::min(line.find_first_of(" \t\r"), line.size());
      words.push_back(line.substr(0, e));
      line = line.substr(e);
    }
    if (words.empty()) continue;
    const std::string where = "fault script line " + std::to_string(lineNo) + ": ";
    if (faults.size() >= kMaxFaultLines) return Result::error(Errc::invalidArgument, where + "too many faults");
    int wanted = -1;
    for (const FaultKind& k : kKinds)
      if (k.name == words[0]) wanted = k.arguments;
    // Looked up second, so an extra kind overrides a built-in one of the same name.
    for (const FaultKind& k : extraKinds)
      if (k.name == words[0]) wanted = k.arguments;
    if (wanted < 0)
      return Result::error(Errc::invalidArgument, where + "unknown fault \"" + std::string(words[0]) + "\"");
    if (static_cast<int>(words.size()) - 1 != wanted)
      return Result::error(Errc::invalidArgument,
                           where + std::string(words[0]) + " takes " + std::to_string(wanted) + " number(s)");
    Fault f;
    f.kind = std::string(words[0]);
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::uint32_t v = 0;
      const auto [end, ec] = std::from_chars(words[i].data(), words[i].data() + words[i].size(), v);
      // The whole word must be digits: "12x" stops early and "-1" does not parse.
      if (ec != std::errc() || end != words[i].data() + words[i].size())
        return Result::error(Errc::invalidArgument,
                             where + "\"" + std::string(words[i]) + "\" is not a number below 2^32");
      f.args.push_back(v);
    }
    faults.push_back(std::move(f));
  }
  // Replaced only on success; after an error the caller's list is as before.
  out = std::move(faults);
  return Result::ok();
}

}  // namespace scsi
