#include "platform/scsi/testing/disc_oracles.h"

#include <cstdio>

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
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return ::testing::AssertionFailure() << folder << ": " << ec.message();
  if (const Result r = exportBinCue(disc, out.bin, out.cue); !r)
    return ::testing::AssertionFailure() << "export of " << discFile << ": " << r.message();
  return ::testing::AssertionSuccess();
}

std::vector<std::string> trackKinds(const fs::path& cue) {
  std::vector<std::string> kinds;
  const std::string cdinfo = findTool("cd-info");
  if (cdinfo.empty()) {
    ADD_FAILURE() << "cd-info is needed";
    return kinds;
  }
  std::string text;
  EXPECT_EQ(runTool({cdinfo, "--no-header", "--cue-file", cue.string()}, &text), 0) << text;
  // The track list's rows ("  1: 00:02:00  000000 data ..."), up to the lead-out's.
  for (int n = 1; n < 100; ++n) {
    char row[16];
    std::snprintf(row, sizeof row, "%3d: ", n);
    const std::size_t at = text.find(row);
    if (at == std::string::npos) break;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    if (line.find("leadout") != std::string::npos) break;
    kinds.push_back(line.find("audio") != std::string::npos ? "audio" : "data");
  }
  return kinds;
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
  EXPECT_TRUE(cutTracks(disc));
  return kinds;
}

}  // namespace scsi::testing
