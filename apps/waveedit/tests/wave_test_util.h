#pragma once
// Test support for waveedit: WAV files made by python3's wave module or by hand (struct), frames
// as python3 reads them, and a scripted progress service.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/waveedit/model/progress.h"

namespace waveedit::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// Runs a python3 program with arguments; fails the test on a non-zero exit. Answers stdout.
std::string runPython(const std::string& program, const std::vector<std::string>& args = {});
// The bytes a hex string (two digits a byte) stands for, as such a program prints them.
std::vector<std::uint8_t> fromHex(const std::string& hex);

// A PCM WAV file of `frames` frames with a known pattern (byte i of the data is (i * 7 + seed)
// & 0xFF), laid out by hand: chunks in `order` ("fmt", "data", "LIST", "fact"), so data may
// precede fmt and other chunks sit anywhere. Answers the data bytes.
std::vector<std::uint8_t> writeWave(const std::filesystem::path& p, int channels, int bytesPerSample, int rate,
                                    std::uint32_t frames, const std::vector<std::string>& order = {"fmt", "data"},
                                    int seed = 1);
// Silence of 10000 16-bit mono frames at 8000 Hz with a frame of +16384 at 5000 and one of
// -16384 at 7001, written by python3's wave module: peaks a view must not lose.
void writeTwoPeaksWave(const std::filesystem::path& p);
// The frames python3's wave module reads from the file, as bytes.
std::vector<std::uint8_t> pythonFrames(const std::filesystem::path& p);

// Counts steps; presses Stop after `stopAfter` steps (0: never).
class ScriptedProgress : public ProgressService {
 public:
  void BeginProgress(std::uint32_t steps) override { total = steps, ++begun; }
  void StepProgress() override { ++steps; }
  void EndProgress() override { ++ended; }
  bool ContinueFlag() override { return stopAfter == 0 || steps < stopAfter; }
  bool PumpMessages() override { return true; }
  std::uint32_t total = 0, steps = 0, stopAfter = 0;
  int begun = 0, ended = 0;
};

}  // namespace waveedit::testing
