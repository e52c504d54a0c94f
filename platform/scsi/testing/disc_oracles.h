#pragma once
// A disc file as outside readers see it: exported as BIN/CUE, its tracks' kinds as cd-info lists
// them, its tracks as bchunk cuts them. Failures are the calling test's.
#include <gtest/gtest.h>

#include <cstdint>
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

// A row of cd-info's track list ("  1: 00:02:00  000000 data ..."): the track's number (170 for
// the lead-out), its start in frames of the row's time (mm:ss:ff, 150 before sector 0), its
// sector, and whether cd-info calls it data.
struct CdInfoTrack {
  int number;
  std::uint32_t start;
  std::uint32_t sector;
  bool data;
};

// The track rows of a cd-info listing, the lead-out's last.
std::vector<CdInfoTrack> cdInfoTracks(const std::string& listing);

// bchunk's tracks in the disc's folder: track01.iso, track02.wav (audio as WAV) ...
::testing::AssertionResult cutTracks(const ExportedDisc& disc);

// The three at once: the disc exported into `folder` and cut there; the tracks' kinds.
std::vector<std::string> exportAndCut(const std::filesystem::path& discFile, const std::filesystem::path& folder);

}  // namespace scsi::testing
