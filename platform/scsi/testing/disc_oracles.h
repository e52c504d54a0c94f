#pragma once
// A disc file as outside readers see it: exported as BIN/CUE, its tracks' kinds as cd-info lists
// them, its tracks as bchunk cuts them. Failures are the calling test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scsi::testing {

struct ExportedDisc {
  std::filesystem::path folder, bin, cue;
};

// `discFile` as `<name>.bin` and `<name>.cue` in `folder`, which is made afresh.
::testing::AssertionResult exportDisc(const std::filesystem::path& discFile, const std::filesystem::path& folder,
                                      ExportedDisc& out, const std::string& name = "disc");

// cd-info's kind of each track of a CUE sheet, in order: "data" or "audio".
std::vector<std::string> trackKinds(const std::filesystem::path& cue);

// cd-info's track list of a CUE sheet, one "number time sector kind" entry per track and the
// lead-out's last ("170: 00:20:32 001382 leadout"): two discs with equal tables have tracks of the
// same kinds, starts and lengths.
std::vector<std::string> trackTable(const std::filesystem::path& cue);

// bchunk's tracks in the disc's folder: track01.iso, track02.wav (audio as WAV) ...
::testing::AssertionResult cutTracks(const ExportedDisc& disc);

// The three at once: the disc exported into `folder` and cut there; the tracks' kinds.
std::vector<std::string> exportAndCut(const std::filesystem::path& discFile, const std::filesystem::path& folder);

}  // namespace scsi::testing
