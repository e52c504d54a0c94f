/*
 * Reads CUE sheet text line by line into a list of files and tracks. The order of commands carries
 * meaning: a TRACK belongs to the newest FILE, and INDEX, PREGAP and FLAGS change the newest
 * TRACK. The helpers cut a line into words and convert numbers and times, and the checks that
 * compare neighbouring tracks run after the last line. The result grows in a local sheet, so a
 * refused text leaves the caller's object as it was.
 */
#include "platform/scsi/cue_sheet.h"

#include <cctype>
#include <charconv>

#include "platform/core/disc_time.h"
#include "platform/core/text.h"

namespace scsi {

using platform::Errc;
using platform::Result;

namespace {

// Splits a line into words; a double-quoted word may hold spaces.
bool words(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      // There is no escape for a quote inside a quoted word. The word ends at the closing quote
      // even without a blank after it, so "a"b gives the two words a and b, and "" gives one empty
      // word.
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      w = std::string(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.push_back(line[i++]);
    }
    out.push_back(std::move(w));
  }
  return true;
}

bool number(const std::string& s, std::uint32_t max, std::uint32_t& v) {
  // Nine digits at most keep the value below 2^32, so from_chars cannot overflow v. It takes no
  // sign or blank, and the end check refuses trailing text such as 12x; leading zeros pass, so 01
  // is 1.
  if (s.empty() || s.size() > 9) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && v <= max;
}

bool frames(const std::string& s, std::int64_t& out) {
  // The first and the last colon mark the parts. With a single colon they coincide and the text is
  // refused; a third colon lands in the middle part, where number refuses it.
  const std::size_t a = s.find(':'), b = s.rfind(':');
  if (a == std::string::npos || a == b) return false;
  std::uint32_t m, sec, f;
  if (!number(s.substr(0, a), 999, m) || !number(s.substr(a + 1, b - a - 1), 59, sec) ||
      !number(s.substr(b + 1), 74, f))
    return false;
  out = platform::Msf{m, sec, f}.blocks();
  return true;
}

}  // namespace

Result parseCue(std::string_view text, CueSheet& out) {
  if (text.size() > kMaxCueBytes) return Result::error(Errc::invalidArgument, "CUE sheet: too long");
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CueSheet sheet;
  std::vector<std::string> w;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    auto fail = [&](const std::string& why) {
      return Result::error(Errc::invalidArgument, "CUE sheet line " + std::to_string(lineNo) + ": " + why);
    };
    if (!words(line, w)) return fail("unterminated quote");
    if (w.empty()) continue;
    const std::string key = platform::upperAscii(w[0]);
    // These commands are dropped without a look at their arguments, but words has already run, so
    // an unterminated quote in a REM line still refuses the sheet.
    if (key == "REM" || key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER" || key == "CATALOG" ||
        key == "ISRC" || key == "CDTEXTFILE" || key == "POSTGAP")
      continue;
    if (key == "FILE") {
      if (w.size() != 3) return fail("FILE takes a name and a type");
      if (platform::upperAscii(w[2]) != "BINARY") return fail("only BINARY files are read, not " + w[2]);
      if (w[1].empty()) return fail("empty file name");
      if (sheet.files.size() >= 99) return fail("too many files");
      sheet.files.push_back(w[1]);
    } else if (key == "TRACK") {
      if (sheet.files.empty()) return fail("TRACK before FILE");
      if (w.size() != 3) return fail("TRACK takes a number and a mode");
      std::uint32_t n;
      if (!number(w[1], 99, n) || n == 0) return fail("bad track number");
      // The first track may carry any number from 1 to 99; later ones must follow without a gap,
      // which also bounds the list at 99 tracks.
      if (!sheet.tracks.empty() && n != sheet.tracks.back().number + 1u) return fail("tracks out of order");
      if (!sheet.tracks.empty() && sheet.tracks.back().index1 < 0) return fail("track without INDEX 01");
      CueTrack t;
      t.number = static_cast<std::uint8_t>(n);
      t.mode = platform::upperAscii(w[2]);
      if (t.mode == "AUDIO" || t.mode == "MODE1/2352" || t.mode == "MODE2/2352")
        t.sectorSize = 2352;
      else if (t.mode == "MODE1/2048")
        t.sectorSize = 2048;
      else if (t.mode == "MODE2/2336")
        t.sectorSize = 2336;
      else
        return fail("unknown track mode " + w[2]);
      t.file = sheet.files.size() - 1;
      sheet.tracks.push_back(t);
    } else if (key == "INDEX" || key == "PREGAP" || key == "FLAGS") {
      if (sheet.tracks.empty()) return fail(key + " before TRACK");
      CueTrack& t = sheet.tracks.back();
      if (key == "FLAGS") {
        for (std::size_t i = 1; i < w.size(); ++i) {
          const std::string f = platform::upperAscii(w[i]);
          if (f == "DCP")
            t.flags |= 2;
          else if (f == "4CH")
            t.flags |= 8;
          else if (f == "PRE")
            t.flags |= 1;
          else if (f != "SCMS")
            return fail("unknown flag " + w[i]);
        }
        continue;
      }
      std::int64_t at = 0;
      if (key == "PREGAP") {
        if (w.size() != 2 || !frames(w[1], at)) return fail("bad PREGAP");
        t.pregap = static_cast<std::uint32_t>(at);
        continue;
      }
      std::uint32_t n;
      if (w.size() != 3 || !number(w[1], 99, n) || !frames(w[2], at)) return fail("bad INDEX");
      // A new FILE may begin within a track, but INDEX 00 and 01 are stored as positions in
      // t.file, so they must come before it. Higher indexes may follow it; they are checked and
      // not stored.
      if (t.file != sheet.files.size() - 1 && n <= 1) return fail("index in a different FILE than its track");
      if (n == 0) t.index0 = at;
      if (n == 1) {
        if (t.index0 > at) return fail("INDEX 01 before INDEX 00");
        t.index1 = at;
      }
      if (n > 1 && t.index1 < 0) return fail("INDEX " + w[1] + " before INDEX 01");
    } else {
      return fail("unknown command " + w[0]);
    }
  }
  if (sheet.tracks.empty()) return Result::error(Errc::invalidArgument, "CUE sheet: no tracks");
  if (sheet.tracks.back().index1 < 0)
    return Result::error(Errc::invalidArgument, "CUE sheet: last track without INDEX 01");
  for (std::size_t i = 1; i < sheet.tracks.size(); ++i) {
    const CueTrack& a = sheet.tracks[i - 1];
    const CueTrack& b = sheet.tracks[i];
    // A track starts at its INDEX 00 when it has one, else at INDEX 01. With the track before at
    // INDEX 01 = 1000, a start of 1000 is refused and 1001 passes.
    if (a.file == b.file && (b.index0 >= 0 ? b.index0 : b.index1) <= a.index1)
      return Result::error(Errc::invalidArgument,
                           "CUE sheet: track " + std::to_string(b.number) + " starts before the one before");
    if (a.file == b.file && a.sectorSize != b.sectorSize)
      return Result::error(Errc::invalidArgument, "CUE sheet: tracks of one file with different sector sizes");
  }
  out = std::move(sheet);
  return Result::ok();
}

}  // namespace scsi
