// The CD Plus files as an independent reader (python3 struct) sees them: INFO.CDP's header and
// country table, SUB_INFO's packets with their padding, and which tracks contribute packets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

// Runs the outside reader on the files and returns its output by line. Since it shares no code
// with the writer, a wrong offset or byte order can't cancel itself out. A non-zero exit fails the
// test and prints what the reader said.
std::vector<std::string> readBack(const std::vector<std::string>& files) {
  const std::string python = platform::testing::findTool("/usr/bin/python3");
  EXPECT_FALSE(python.empty()) << "outside tool 'python3' is not installed";
  std::vector<std::string> argv{python, std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/cdplus_reader.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::string out;
  EXPECT_EQ(platform::testing::runTool(argv, &out), 0) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An audio source with CD Plus texts for track `n` under "US" (none when `texts` is empty).
std::unique_ptr<AudioResource> source(int n, const std::vector<std::pair<int, std::string>>& texts) {
  auto audio = std::make_unique<AudioResource>();
  if (!texts.empty()) {
    // The texts come as a list of pairs, not a map, so packets are inserted in the order written
    // in the test.
    auto list = std::make_unique<CInfoPacketHeader>(n);
    for (const auto& [type, text] : texts) list->InsertPacket(std::uint8_t(type), text);
    audio->SetSubInfo("US", std::move(list));
  }
  return audio;
}

// Needs a session in the disc, so callers run AddSession first. It takes over the sources; in
// these tests type 0 is an audio track and type 1 a data track.
void addTrack(DiscDescriptor& disc, std::uint32_t type, std::vector<std::unique_ptr<AudioResource>> sources) {
  auto t = std::make_unique<TrackDescriptor>();
  t->SetTrackType(type);
  for (auto& s : sources) t->AddSource(std::move(s));
  disc.GetFirstSession()->AddTrack(std::move(t));
}

// `disc` is declared after `env`, so it is destroyed first, while the test environment is still
// installed.
class CDPlusFiles : public ::testing::Test {
 protected:
  ScopedEnvironment env;
  DiscDescriptor disc;
};

TEST_F(CDPlusFiles, InfoCdpHoldsItsHeaderAndCountryTable) {
  disc.GetCdPlusInfo().SetProductCode("0123456789012345");
  ASSERT_EQ(disc.GetCdPlusInfo().AddGroup("US"), 1);
  ASSERT_TRUE(disc.WriteInfoCDPFile());
  const std::string path = disc.infoCdpPath;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), env.tempFolder);
  EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 3), "CDP");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The 16 digits of the product code appear as their ASCII bytes, "0" as 30 to "9" as 39. Place
  // and size of the country are 0 until they are set below.
  EXPECT_EQ(readBack({path}), (std::vector<std::string>{
                                  "info 2048 CD_PLUS  0090 30313233343536373839303132333435 1 1 1 zeros",
                                  "country US 0 0",
                                  "tail zeros",
                              }));

  // Rewritten in place: the same file while it exists, with the first country's place.
  CC_Group g;
  g.countryCode = "US";
  // Both numbers are swapped before they are stored because the file holds them high byte first;
  // the reader then gets 76 and 46 back. 46 is the size of a SUB_INFO file without packets.
  g.subInfoBlock = SwapDword(std::uint32_t(76));
  g.subInfoSize = SwapDword(std::uint32_t(46));
  disc.GetCdPlusInfo().SetGroup(0, g);
  ASSERT_TRUE(disc.WriteInfoCDPFile());
  EXPECT_EQ(disc.infoCdpPath, path);
  EXPECT_EQ(readBack({path})[1], "country US 76 46");

  // A file that went away is made again under a new name.
  std::filesystem::remove(path);
  ASSERT_TRUE(disc.WriteInfoCDPFile());
  EXPECT_NE(disc.infoCdpPath, path);
  EXPECT_TRUE(std::filesystem::exists(disc.infoCdpPath));
}

TEST_F(CDPlusFiles, SubInfoOfADiscWithoutTextsIsAHeaderOnly) {
  disc.AddSession();
  // An audio track without sources must add nothing, not even the packet that carries its number.
  addTrack(disc, 0, {});
  disc.SetSubInfo("US", std::make_unique<CSubInfo>());
  ASSERT_TRUE(disc.WriteSubInfoFile());
  ASSERT_EQ(disc.subInfoPaths.size(), 1u);
  const std::string path = disc.subInfoPaths[0];
  EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 3), "US_");
  EXPECT_EQ(readBack({path}), (std::vector<std::string>{"sub 46 SUB_INFO 0090  0"}));
  // A second write reuses the path and must not append another entry to the list.
  ASSERT_TRUE(disc.WriteSubInfoFile());
  EXPECT_EQ(disc.subInfoPaths, (std::vector<std::string>{path}));
}

TEST_F(CDPlusFiles, PacketsOfTheDiscAndOfEachAudioTrackFirstSourceWithTexts) {
  disc.AddSession();
  auto info = std::make_unique<CSubInfo>();
  info->SetText(2, "Abc");   // odd: a zero byte follows
  info->SetText(8, "Abcd");  // even: none
  disc.SetSubInfo("US", std::move(info));

  // Filled by push_back because a braced list would have to copy its elements, and unique_ptr
  // can't be copied.
  std::vector<std::unique_ptr<AudioResource>> one;
  one.push_back(source(1, {{6, "One"}}));
  addTrack(disc, 0, std::move(one));
  std::vector<std::unique_ptr<AudioResource>> data;
  // This source has texts like the others, so their absence from the file is due to the track's
  // type.
  data.push_back(source(2, {{6, "Data track"}}));
  addTrack(disc, 1, std::move(data));
  std::vector<std::unique_ptr<AudioResource>> three;
  three.push_back(source(3, {}));            // no list
  three.push_back(source(3, {{6, "Two"}}));  // the first with texts
  three.push_back(source(3, {{6, "Not this"}}));
  addTrack(disc, 0, std::move(three));

  ASSERT_TRUE(disc.WriteSubInfoFile());
  ASSERT_EQ(disc.subInfoPaths.size(), 1u);
  // The size adds up: 46 bytes of header, then 2 bytes plus text and padding for each packet, 4 +
  // 6 + 6 + 4 + 6 + 4 + 6 = 36, together 82. A type 1 packet opens each group, 00 for the disc and
  // then the track number; the data track leaves a gap, so 03 follows 01. The length given for
  // "Abc" is 3, without its padding byte.
  EXPECT_EQ(readBack({disc.subInfoPaths[0]}), (std::vector<std::string>{
                                                  "sub 82 SUB_INFO 0090  7",
                                                  "packet 1 2 - 00",
                                                  "packet 2 3 pad0 Abc",
                                                  "packet 8 4 - Abcd",
                                                  "packet 1 2 - 01",
                                                  "packet 6 3 pad0 One",
                                                  "packet 1 2 - 03",
                                                  "packet 6 3 pad0 Two",
                                              }));
}

TEST_F(CDPlusFiles, ATemporaryFileThatCannotBeMadeFailsTheWrite) {
  disc.SetSubInfo("US", std::make_unique<CSubInfo>());
  // Without a folder to make them in, neither file can be created.
  FolderTempFiles missing(env.tempFolder / "not-there");
  // Starts from the current environment and swaps one member, so everything but the temporary
  // files stays as the fixture set it up.
  Environment e = CurrentEnvironment();
  e.temp = &missing;
  SetEnvironment(e);
  EXPECT_FALSE(disc.WriteInfoCDPFile());
  EXPECT_FALSE(disc.WriteSubInfoFile());
  // A failed write must leave no path behind, since a filled one stands for a file to be rewritten
  // in place.
  EXPECT_TRUE(disc.infoCdpPath.empty());
  EXPECT_TRUE(disc.subInfoPaths.empty());
}

}  // namespace
}  // namespace engine::testing
