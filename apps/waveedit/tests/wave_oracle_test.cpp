// RIFF WAVE access and the commit judged by sox/soxi and python3's wave module.
#include <gtest/gtest.h>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using testing::fromHex;
using testing::pythonFrames;
using testing::runPython;

// Reads a whole file through CRiffWaveFile for comparison with python's bytes. A failed Open is
// reported but does not end the function, so the lines after it run on a file that was not opened.
std::vector<std::uint8_t> ourFrames(const std::filesystem::path& p) {
  CRiffWaveFile f(p.string());
  EXPECT_TRUE(f.Open()) << p;
  // Cuts the data size down to whole frames: 4003 bytes at four bytes a frame give 4000. The max
  // keeps the remainder from dividing by zero when the block alignment is 0.
  std::vector<std::uint8_t> out(f.GetDataSize() - f.GetDataSize() % std::max<int>(1, f.GetBlockAlign()));
  EXPECT_EQ(f.ReadFrames(out.data(), 0, f.GetFrameCount()), f.GetFrameCount());
  f.Close();
  return out;
}

// Writes a WAV file by hand from python: chunks in the order given, a LIST with an odd-sized
// comment, frames from a seeded generator. Argument: path, order ("fmt,data,LIST"), channels,
// sample width, rate, frames.
constexpr const char* kPyWriter = R"(
import random, struct, sys
path, order, ch, sw, rate, n = sys.argv[1], sys.argv[2].split(','), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
rnd = random.Random(n * 31 + ch)
data = bytes(rnd.randrange(256) for _ in range(n * ch * sw))
def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
parts = {
    'fmt': chunk(b'fmt ', struct.pack('<HHIIHH', 1, ch, rate, rate * ch * sw, ch * sw, sw * 8)),
    'fmt14': chunk(b'fmt ', struct.pack('<HHIIH', 1, ch, rate, rate * ch * sw, ch * sw)),
    'data': chunk(b'data', data),
    'LIST': chunk(b'LIST', b'INFO' + chunk(b'ICMT', b'made by python')),
}
body = b'WAVE' + b''.join(parts[o] for o in order)
open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
sys.stdout.write(data.hex())
)";

TEST(WaveOracle, CreateThenCloseIsAnEmptyFileForSoxi) {
  REQUIRE_TOOL(soxi, "soxi");
  TempDir dir;
  WaveFormat f;
  CRiffWaveFile file((dir / "e.wav").string(), &f);
  ASSERT_TRUE(file.Create());
  file.Close();
  // 44 bytes are the 12 of the RIFF header, 24 of a fmt chunk with a 16-byte body and 8 of the
  // data chunk's header, with no samples after them.
  EXPECT_EQ(readFile(dir / "e.wav").size(), 44u);
  std::string out;
  ASSERT_EQ(runTool({soxi, "-s", (dir / "e.wav").string()}, &out), 0) << out;
  EXPECT_EQ(out, "0\n");
}

TEST(WaveOracle, SoxFilesReadTheFramesPythonReads) {
  REQUIRE_TOOL(sox, "sox");
  TempDir dir;
  for (int bits : {8, 16})
    for (int ch : {1, 2})
      for (int rate : {8000, 11025, 22050, 44100, 48000}) {
        std::string name = std::to_string(bits);
        for (const std::string& part : {std::string("_"), std::to_string(ch), std::string("_"), std::to_string(rate)})
          name += part;
        name += ".wav";
        auto p = dir / name;
        // An odd length so the last block is partial.
        ASSERT_EQ(runTool({sox, "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(ch), "-b",
                           std::to_string(bits), p.string(), "synth", "0.3013", "sine", "440", "noise", "vol", "0.5"}),
                  0);
        auto ours = ourFrames(p);
        // Two empty results would compare equal, so the comparison below means something only with
        // this check before it.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, pythonFrames(p)) << p;
      }
}

TEST(WaveOracle, PythonWrittenChunkOrdersReadTheFramesWritten) {
  TempDir dir;
  // With data ahead of fmt, the size of a frame is not yet known when the data is met. 1001 frames
  // of one byte make an odd chunk, so a pad byte follows that must not turn up as a sample; the
  // other two shapes give 4004 and 2002 bytes.
  for (const char* order : {"fmt,LIST,data", "fmt,data,LIST", "data,fmt", "LIST,data,fmt"})
    for (auto [ch, sw] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{1, 2}}) {
      auto p = dir / "p.wav";
      // The program prints the samples it generated, so the expected bytes come from the writer
      // and not from another reader.
      auto written =
          fromHex(runPython(kPyWriter, {p.string(), order, std::to_string(ch), std::to_string(sw), "16000", "1001"}));
      EXPECT_EQ(ourFrames(p), written) << order << " " << ch << "x" << sw;
    }
}

TEST(WaveOracle, WhatIsNotPcm8Or16IsRefused) {
  REQUIRE_TOOL(sox, "sox");
  TempDir dir;
  // sox has to write each of these without error, so that a refusal is due to the encoding and not
  // to a missing file.
  const std::vector<std::vector<std::string>> encodings = {
      {"-b", "24"}, {"-e", "floating-point", "-b", "32"}, {"-e", "ms-adpcm"}, {"-e", "u-law"}, {"-b", "32"}};
  for (const auto& e : encodings) {
    std::vector<std::string> argv = {sox, "-D", "-n", "-r", "8000", "-c", "1"};
    argv.insert(argv.end(), e.begin(), e.end());
    argv.insert(argv.end(), {(dir / "x.wav").string(), "synth", "0.1", "sine", "300"});
    std::string out;
    ASSERT_EQ(runTool(argv, &out), 0) << out;
    CRiffWaveFile f((dir / "x.wav").string());
    EXPECT_FALSE(f.Open()) << e[1];
  }
  // This fmt body is 14 bytes long and ends before the bits per sample, so the sample width cannot
  // be read from it although the format tag says PCM.
  runPython(kPyWriter, {(dir / "y.wav").string(), "fmt14,data", "1", "1", "8000", "10"});
  CRiffWaveFile f((dir / "y.wav").string());
  EXPECT_FALSE(f.Open());
}

// The expected file after a save: the source's chunks in their order, the data with the given
// blocks filled with their byte. Arguments: source, target, block size, then index=byte pairs.
constexpr const char* kPyExpect = R"(
import struct, sys
src, dst, bs = sys.argv[1], sys.argv[2], int(sys.argv[3])
edits = [tuple(int(x) for x in a.split('=')) for a in sys.argv[4:]]
b = open(src, 'rb').read()
pos, out = 12, []
while pos + 8 <= len(b):
    cid, size = b[pos:pos+4], struct.unpack('<I', b[pos+4:pos+8])[0]
    body = bytearray(b[pos+8:pos+8+size])
    if cid == b'data':
        for i, v in edits:
            end = min(len(body), (i + 1) * bs)
            body[i*bs:end] = bytes([v]) * (end - i * bs)
    out.append(cid + struct.pack('<I', len(body)) + bytes(body) + (b'\0' if len(body) % 2 else b''))
    pos += 8 + size + (size & 1)
whole = b'WAVE' + b''.join(out)
open(dst, 'wb').write(b'RIFF' + struct.pack('<I', len(whole)) + whole)
)";

class SaveOracle : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  // Opens `p` with a work copy, fills the listed blocks with their byte, saves, and compares the
  // file with python's expectation.
  void editSaveAndCompare(const std::filesystem::path& p,
                          const std::vector<std::pair<std::uint32_t, std::uint8_t>>& edits, bool readAllFirst) {
    REQUIRE_TOOL(cmp, "cmp");
    const std::uint32_t bs = 4096;
    std::vector<std::string> args = {p.string(), (files / "expected.wav").string(), std::to_string(bs)};
    for (auto [i, v] : edits) args.push_back(std::to_string(i) + "=" + std::to_string(v));
    // Has to run before the save: python builds the expected file from p, which the save then
    // changes.
    runPython(kPyExpect, args);
    {
      CAudioSequence seq(p.string(), bs, 4, settings);
      // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
      // checks still run.
      ASSERT_TRUE(seq.OpenExisting());
      seq.CreateCopy(settings.m_workingDirectory + "w.WRK", 0, seq.CurrentFormat());
      if (readAllFirst) {
        CDataBlock b(0, {}, bs);
        for (std::uint32_t i = 0; i <= seq.GetLastBlockIndex(); ++i) {
          b.m_index = i;
          seq.ReadBlock(b);
        }
      }
      for (auto [i, v] : edits) {
        CDataBlock b(i, {}, bs);
        b.m_index = i;
        seq.ReadBlock(b);  // keeps a short last block short
        // Fills length_ bytes and not the whole buffer. With 20001 data bytes, block 4 starts at
        // 16384 and has 3617, the same end that python's min() finds.
        std::fill(b.data(), b.data() + b.length_, v);
        seq.WriteBlock(b);
      }
      ASSERT_TRUE(seq.Save()) << seq.LastError();
      seq.DeleteCopy(0);
      seq.Close();
    }
    std::string out;
    // Compares whole files, so chunk order, pad bytes and the sizes in the headers have to match
    // as well as the samples.
    EXPECT_EQ(runTool({cmp, p.string(), (files / "expected.wav").string()}, &out), 0) << out;
  }

  TempDir work, files;
  CWAVESettings settings;
};

TEST_F(SaveOracle, AnEditedSoxFileSavesAsPythonExpects) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(soxi, "soxi");
  auto p = files / "sox.wav";
  ASSERT_EQ(
      runTool({sox, "-D", "-n", "-r", "22050", "-c", "2", "-b", "16", p.string(), "synth", "1.01", "sine", "440"}), 0);
  std::string before;
  runTool({soxi, "-s", p.string()}, &before);
  // 1.01 seconds at 22050 Hz are about 22270 frames of four bytes, some 89080 bytes. Block 21
  // starts at 86016, so it is the short last block.
  editSaveAndCompare(p, {{1, 0x10}, {7, 0x20}, {21, 0x30}}, false);
  std::string after;
  runTool({soxi, "-s", p.string()}, &after);
  EXPECT_EQ(after, before);
}

TEST_F(SaveOracle, DataBeforeFmtAndAListAfterTheDataAreKept) {
  for (const char* order : {"data,fmt", "fmt,data,LIST", "LIST,data,fmt,LIST"}) {
    auto p = files / "py.wav";
    // 20001 bytes are odd and in each order another chunk follows the data, so a pad byte lost in
    // the save would shift what comes after it.
    runPython(kPyWriter, {p.string(), order, "1", "1", "8000", "20001"});
    editSaveAndCompare(p, {{0, 0x90}, {4, 0x70}}, true);  // block 4 is the short last one
    EXPECT_EQ(ourFrames(p).size(), 20001u) << order;
  }
}

}  // namespace
}  // namespace waveedit
