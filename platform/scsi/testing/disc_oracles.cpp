/*
 * Exports a disc file as a BIN/CUE pair and has cd-info and bchunk read it back, so tests can
 * compare against independent readers. The paths filled in by the export feed both tools, so it
 * must come first. Parsing of cd-info's text passes through one row filter, whether the listing
 * comes from a run here or from the caller. A missing tool or a failed run is a test failure,
 * either returned as an assertion result or recorded on the spot.
 */
#include "platform/scsi/testing/disc_oracles.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/disc_image.h"

namespace scsi::testing {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;

::testing::AssertionResult exportDisc(const fs::path& discFile, const fs::path& folder, ExportedDisc& out,
                                      const std::string& name) {
  out = {folder, folder / (name + ".bin"), folder / (name + ".cue")};
  DiscFile disc;
  if (const Result r = DiscFile::open(discFile, disc); !r)
    return ::testing::AssertionFailure() << "no disc file " << discFile << ": " << r.message();
  std::error_code ec;
  // The disc is opened before this, so an unreadable disc file leaves the old folder alone.
  // Emptying the folder keeps tracks of an earlier cut from passing for new ones.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return ::testing::AssertionFailure() << folder << ": " << ec.message();
  if (const Result r = exportBinCue(disc, out.bin, out.cue); !r)
    return ::testing::AssertionFailure() << "export of " << discFile << ": " << r.message();
  return ::testing::AssertionSuccess();
}

namespace {

// The rows of a cd-info listing's track list ("  1: 00:02:00  000000 data ..."), the lead-out's
// ("170: ...") last.
std::vector<std::string> listingRows(const std::string& text) {
  // Only the track list's rows start with a number, a colon and a time ("mm:ss:ff").
  const auto isRow = [](const std::string& line) {
    std::size_t i = line.find_first_not_of(' ');
    const std::size_t digits = i == std::string::npos ? 0 : line.find_first_not_of("0123456789", i) - i;
    if (digits == 0 || line.compare(i + digits, 2, ": ") != 0) return false;
    // In "  1: 00:02:00", i is 2 and digits is 1, so the time is the eight characters from index
    // 5.
    const std::string time = line.substr(i + digits + 2, 8);
    return time.size() == 8 && time[2] == ':' && time[5] == ':' &&
           std::all_of(time.begin(), time.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
  };
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (isRow(line)) rows.push_back(line);
  return rows;
}

// cd-info's track list of a CUE sheet.
std::vector<std::string> trackRows(const fs::path& cue) {
  const std::string cdinfo = findTool("cd-info");
  if (cdinfo.empty()) {
    ADD_FAILURE() << "cd-info is needed";
    return {};
  }
  std::string text;
  // A non-fatal check, as gtest's fatal ones need a void function; whatever text came out is still
  // parsed.
  EXPECT_EQ(runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &text), 0) << text;
  return listingRows(text);
}

}  // namespace

std::vector<std::string> trackKinds(const fs::path& cue) {
  std::vector<std::string> kinds;
  for (const std::string& row : trackRows(cue))
    if (row.find("leadout") == std::string::npos)
      kinds.push_back(row.find("audio") != std::string::npos ? "audio" : "data");
  return kinds;
}

std::vector<std::string> trackTable(const fs::path& cue) {
  std::vector<std::string> table;
  for (const std::string& row : trackRows(cue)) {
    // Number, time, sector and kind; what follows (copy permission, channels ...) is left out.
    std::istringstream in(row);
    std::string number, time, sector, kind;
    in >> number >> time >> sector >> kind;
    // Rejoining with single spaces removes the column padding, so tables can be compared as text.
    table.push_back(number + " " + time + " " + sector + " " + kind);
  }
  return table;
}

std::vector<CdInfoTrack> cdInfoTracks(const std::string& listing) {
  std::vector<CdInfoTrack> tracks;
  for (const std::string& row : listingRows(listing)) {
    int number = 0;
    unsigned minutes = 0, seconds = 0, frames = 0, sector = 0;
    char kind[16] = {};
    // A row lacking one of the six fields is skipped; %15s leaves room for the terminator in kind.
    if (std::sscanf(row.c_str(), " %d: %u:%u:%u %u %15s", &number, &minutes, &seconds, &frames, &sector, kind) != 6)
      continue;
    // At 75 frames a second, 00:20:32 gives 20 * 75 + 32 = 1532, which is 150 more than its sector
    // 1382.
    tracks.push_back({number, (minutes * 60 + seconds) * 75 + frames, sector, std::string(kind) == "data"});
  }
  return tracks;
}

::testing::AssertionResult cutTracks(const ExportedDisc& disc) {
  const std::string bchunk = findTool("bchunk");
  if (bchunk.empty()) return ::testing::AssertionFailure() << "bchunk is needed";
  std::string text;
  const int status =
      runTool({bchunk, "-w", disc.bin.string(), disc.cue.string(), (disc.folder / "track").string()}, &text);
  if (status != 0) return ::testing::AssertionFailure() << "bchunk ended with " << status << ": " << text;
  return ::testing::AssertionSuccess();
}

std::vector<std::string> exportAndCut(const fs::path& discFile, const fs::path& folder) {
  ExportedDisc disc;
  if (const ::testing::AssertionResult exported = exportDisc(discFile, folder, disc); !exported) {
    ADD_FAILURE() << exported.message();
    return {};
  }
  std::vector<std::string> kinds = trackKinds(disc.cue);
  // A failed cut is recorded, yet the kinds are still returned; a failed export has already left
  // with an empty list.
  EXPECT_TRUE(cutTracks(disc));
  return kinds;
}

}  // namespace scsi::testing
