/*
 * Makes WAV files and reads them back without the WAV classes under test, so that the two sides
 * can be judged against each other. Python programs take their arguments through argv and hand
 * samples back as hex on stdout; writeWave lays a file out byte by byte when a test needs a given
 * chunk order. A failed python run is reported, but its output is still returned.
 */
#include "apps/waveedit/tests/wave_test_util.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace waveedit::testing {

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  // Takes whole pairs: "0aff" gives 10 and 255, and a lone last character, such as a newline, is
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string runPython(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  int rc = platform::testing::runTool(argv, &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

void writeTwoPeaksWave(const std::filesystem::path& p) {
  runPython(
      "import sys, wave, struct\n"
      "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
      "s = [0] * 10000; s[5000] = 16384; s[7001] = -16384\n"
      "w.writeframes(struct.pack('<10000h', *s))\n",
      {p.string()});
}

std::vector<std::uint8_t> writeWave(const std::filesystem::path& p, int channels, int bytesPerSample, int rate,
                                    std::uint32_t frames, const std::vector<std::string>& order, int seed) {
  const std::uint32_t n = frames * channels * bytesPerSample;
  std::vector<std::uint8_t> data(n);
  // Steps of 7 pass through all 256 byte values before repeating, so no stretch looks like a block
  // filled with one value.
  for (std::uint32_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
  };
  auto put16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  };
  auto chunk = [&](std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body) {
    out.insert(out.end(), id, id + 4);
    // The size leaves out the pad byte: a body of 1001 bytes is stored with size 1001 and takes up
    // 1002.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
  };
  std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
  // Names may repeat; a name not handled below adds no chunk and gives no error.
  for (const std::string& c : order) {
    if (c == "fmt") {
      std::vector<std::uint8_t> f;
      put16(f, 1);
      put16(f, channels);
      put32(f, rate);
      put32(f, rate * channels * bytesPerSample);
      put16(f, channels * bytesPerSample);
      put16(f, bytesPerSample * 8);
      chunk(body, "fmt ", f);
    } else if (c == "data") {
      chunk(body, "data", data);
    } else if (c == "LIST") {
      std::vector<std::uint8_t> l = {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
      chunk(body, "LIST", l);
    } else if (c == "fact") {
      std::vector<std::uint8_t> f;
      put32(f, frames);
      chunk(body, "fact", f);
    }
  }
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // Counts from WAVE on, without the 8 bytes of RIFF and this size: 600 mono two-byte frames in
  // fmt and data give 4 + 24 + 1208 = 1236.
  put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  platform::testing::writeFile(p, file);
  return data;
}

std::vector<std::uint8_t> pythonFrames(const std::filesystem::path& p) {
  std::string hex = runPython(
      "import sys, wave\n"
      "w = wave.open(sys.argv[1], 'rb')\n"
      "sys.stdout.write(w.readframes(w.getnframes()).hex())\n",
      {p.string()});
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace waveedit::testing
