// A CD Plus layout generated into an image and read by isoinfo: INFO.CDP at block 75, and after
// the pre-write step its country entry names SUB_INFO.US's extent and size as isoinfo lists them,
// with neither file changing its size. The files' bytes come out of the image through isoinfo
// and are read by the independent reader (python3 struct).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database_layout_view.h"
#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/jacket_pictures.h"
#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/tests/generation_fixture.h"
#include "plugins/isogen/tools/flat_image.h"
#include "plugins/isogen/xa_subheader.h"

namespace engine::testing {
namespace {

// The session is imaged alone, from block 0; on a blank disc the data session of a CD Plus layout
// without audio starts after the first session's lead-in, lead-out and pregap: block 11,250. The
// information files name blocks on the disc.
constexpr std::uint32_t kDataSessionStart = 11250;

using platform::testing::readFile;
using platform::testing::runChecked;
using platform::testing::runTool;
using platform::testing::writeFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The 2048 data bytes of every Mode 2 block, as isoinfo reads an image.
std::filesystem::path userData(const std::filesystem::path& from) {
  const auto in = readFile(from);
  std::vector<std::uint8_t> out;
  for (std::size_t b = 0; b + fsgen::isogen::kMode2ImageBlock <= in.size(); b += fsgen::isogen::kMode2ImageBlock)
    out.insert(out.end(), in.begin() + long(b + 8), in.begin() + long(b + fsgen::isogen::kMode2ImageBlock));
  auto to = from;
  to.replace_extension(".iso");
  writeFile(to, out);
  return to;
}

struct Listed {
  std::int64_t size = -1;
  std::uint32_t extent = 0;
};
// isoinfo -l: "/CDPLUS/INFO.CDP" -> size and extent, from lines such as
// "----------   0    0    0   2048 Dec 25 2022 [     75 00]  INFO.CDP;1".
std::map<std::string, Listed> listing(const std::string& text) {
  std::map<std::string, Listed> out;
  const std::string dirPrefix = "Directory listing of ";
  std::string dir;
  for (const std::string& line : lines(text)) {
    if (line.rfind(dirPrefix, 0) == 0) {
      dir = line.substr(dirPrefix.size());
      continue;
    }
    const auto open = line.find('['), close = line.find(']');
    if (line.empty() || line[0] != '-' || open == std::string::npos || close == std::string::npos) continue;
    std::istringstream head(line.substr(0, open)), bracket(line.substr(open + 1));
    std::string perms, links, uid, gid, name;
    Listed l;
    head >> perms >> links >> uid >> gid >> l.size;
    bracket >> l.extent;
    std::istringstream(line.substr(close + 1)) >> name;
    out[dir + name.substr(0, name.find(';'))] = l;
  }
  return out;
}

TEST(CDPlusLayoutOracle, InfoCdpSitsAtBlock75AndNamesTheSubInfoFileAfterThePreWriteStep) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  ScopedEnvironment env;
  fsgen::testing::SourceLayout layout;
  layout.db.SetCompFunction(fsgen::isogen::CompareIsoNames);
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
  fsgen::isogen::IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.container().SetDataMode(layoutdb::kMode2Form1);
  fs.SetFileSysType(fsgen::kFSysIso9660);
  fs.SetVolumeLabelA("CD Plus");
  layout.file("\\README.TXT", 3000);
  layout.file("\\VIDEO\\CLIP.DAT", 70000);

  DatabaseLayoutView view(&layout.db);
  DiscDescriptor disc;
  disc.SetLayoutView(&view);
  disc.SetDiscType(kDiscCdPlus);
  disc.GetCdPlusInfo().SetProductCode("0123456789012345");
  ASSERT_EQ(disc.GetCdPlusInfo().AddGroup("US"), 1);
  auto info = std::make_unique<CSubInfo>();
  info->SetText(48, std::string(40, '\0'), 40);
  info->SetText(2, "An Album");
  info->SetText(8, "An Artist");
  disc.SetSubInfo("US", std::move(info));
  ASSERT_TRUE(disc.WriteSubInfoFile());
  ASSERT_TRUE(disc.WriteInfoCDPFile());
  ASSERT_TRUE(disc.AddCDPlusFilesToLayout());

  fsgen::testing::RecordingDisc recorded;
  fsgen::testing::ScriptedQuestions questions;
  ASSERT_EQ(fsgen::testing::runGenerationTo(layout.folder() / "fsys.img", fs, recorded, questions), 0u);
  const auto image = layout.folder() / "disc.img";
  auto written = fsgen::isogen::writeFlatImage(fs, image);
  ASSERT_TRUE(written.isOk()) << written.message();
  const auto before = listing(runChecked({isoinfo, "-l", "-i", userData(image).string()}));
  ASSERT_EQ(before.count("/CDPLUS/INFO.CDP"), 1u) << runChecked({isoinfo, "-l", "-i", userData(image).string()});
  ASSERT_EQ(before.count("/CDPLUS/SUB_INFO.US"), 1u);
  EXPECT_EQ(before.at("/CDPLUS/INFO.CDP").extent, 75u);
  EXPECT_EQ(before.at("/CDPLUS/INFO.CDP").size, 2048);

  // The pre-write step, then the image again from the rewritten files.
  ASSERT_EQ(disc.RunPreWriteStep(), 1);
  written = fsgen::isogen::writeFlatImage(fs, image);
  ASSERT_TRUE(written.isOk()) << written.message();
  const auto iso = userData(image);
  const auto after = listing(runChecked({isoinfo, "-l", "-i", iso.string()}));
  for (const char* name : {"/CDPLUS/INFO.CDP", "/CDPLUS/SUB_INFO.US"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(after.count(name), 1u);
    EXPECT_EQ(after.at(name).extent, before.at(name).extent);
    EXPECT_EQ(after.at(name).size, before.at(name).size);
  }
  const Listed sub = after.at("/CDPLUS/SUB_INFO.US");
  EXPECT_NE(sub.extent, 0u);

  const auto extract = [&](const std::string& path, const std::string& to) {
    const std::string bytes = runChecked({isoinfo, "-i", iso.string(), "-x", path + ";1"});
    const auto file = layout.folder() / to;
    writeFile(file, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return file.string();
  };
  const std::string infoFile = extract("/CDPLUS/INFO.CDP", "INFO.CDP");
  const std::string subFile = extract("/CDPLUS/SUB_INFO.US", "SUB_INFO.US");
  const std::string reader = std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/cdplus_reader.py";
  EXPECT_EQ(lines(runChecked({python, reader, infoFile})),
            (std::vector<std::string>{
                "info 2048 CD_PLUS  0090 30313233343536373839303132333435 1 1 1 zeros",
                "country US " + std::to_string(kDataSessionStart + sub.extent) + " " + std::to_string(sub.size),
                "tail zeros",
            }));
  // No jacket pictures: the table's entries are numbered and hold no places.
  EXPECT_EQ(lines(runChecked({python, reader, subFile})),
            (std::vector<std::string>{
                "sub " + std::to_string(sub.size) + " SUB_INFO 0090  4",
                "packet 1 2 - 00",
                "packet 2 8 - An Album",
                "packet 8 9 pad0 An Artist",
                "packet 48 40 - 00000000000000000000010000000000000000000200000000000000000003000000000000000000",
            }));
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1);
}

// The jacket pictures in a generated image: isoinfo lists the four files in PICTURES, the stills
// carry their own subheaders on the disc, and the jacket table names the places isoinfo lists.
TEST(CDPlusLayoutOracle, JacketPicturesAreListedAndTheJacketTableNamesThem) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  ScopedEnvironment env;
  fsgen::testing::SourceLayout layout;
  layout.db.SetCompFunction(fsgen::isogen::CompareIsoNames);
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
  fsgen::isogen::IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.container().SetDataMode(layoutdb::kMode2Form1);
  fs.SetFileSysType(fsgen::kFSysIso9660);
  fs.SetVolumeLabelA("CD Plus");
  layout.file("\\README.TXT", 3000);

  DatabaseLayoutView view(&layout.db);
  DiscDescriptor disc;
  disc.SetLayoutView(&view);
  disc.SetDiscType(kDiscCdPlus);
  ASSERT_EQ(disc.GetCdPlusInfo().AddGroup("US"), 1);
  auto info = std::make_unique<CSubInfo>();
  info->SetText(48, std::string(40, '\0'), 40);
  disc.SetSubInfo("US", std::move(info));
  ASSERT_TRUE(disc.WriteSubInfoFile() && disc.WriteInfoCDPFile() && disc.AddCDPlusFilesToLayout());

  const auto dir = layout.folder();
  std::vector<std::uint8_t> stream(5000, 0x55);
  stream[0] = 0, stream[1] = 0, stream[2] = 1, stream[3] = 0xBA;
  writeFile(dir / "still.mps", stream);
  const char* names[] = {"JPG0001.TMP", "MPN0001.TMP", "MPT0001.TMP", "MPS0001.TMP"};
  for (int i = 0; i < 4; ++i) {
    disc.jacketPaths[std::size_t(i)] = (dir / names[i]).string();
    if (i == 0)
      writeFile(dir / names[i], std::vector<std::uint8_t>(5000, 0xD8));
    else
      ASSERT_TRUE(ConvertMpegStillToSectors((dir / "still.mps").string(), disc.jacketPaths[std::size_t(i)], i));
  }
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());

  fsgen::testing::RecordingDisc recorded;
  fsgen::testing::ScriptedQuestions questions;
  ASSERT_EQ(fsgen::testing::runGenerationTo(dir / "fsys.img", fs, recorded, questions), 0u);
  ASSERT_EQ(disc.RunPreWriteStep(), 1);
  const auto image = dir / "disc.img";
  const auto written = fsgen::isogen::writeFlatImage(fs, image);
  ASSERT_TRUE(written.isOk()) << written.message();
  const std::string text = runChecked({isoinfo, "-l", "-i", userData(image).string()});
  const auto listed = listing(text);
  std::string table;
  const char* endings[] = {"00J", "00N", "00T", "00S"};
  for (int i = 0; i < 4; ++i) {
    const std::string path = std::string("/PICTURES/JACKET01.") + endings[i];
    SCOPED_TRACE(path);
    ASSERT_EQ(listed.count(path), 1u) << text;
    const Listed l = listed.at(path);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%02x00%08x%08x", i, unsigned(kDataSessionStart + l.extent), unsigned(l.size));
    table += entry;
    if (i == 0) continue;
    // The still's own subheaders are on the disc, the first unit's coding byte 15.
    const auto raw = readFile(image);
    const std::size_t at = std::size_t(l.extent) * fsgen::isogen::kMode2ImageBlock;
    ASSERT_LE(at + 8, raw.size());
    EXPECT_EQ((std::vector<std::uint8_t>(raw.begin() + long(at), raw.begin() + long(at) + 4)),
              (std::vector<std::uint8_t>{1, 1, 0x62, 0x0F}));
  }
  const std::string bytes = runChecked({isoinfo, "-i", userData(image).string(), "-x", "/CDPLUS/SUB_INFO.US;1"});
  const auto subFile = dir / "SUB_INFO.US";
  writeFile(subFile, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const std::string reader = std::string(DISCFORGE_SOURCE_DIR) + "/model/engine/tests/cdplus_reader.py";
  const auto out = lines(runChecked({python, reader, subFile.string()}));
  EXPECT_NE(std::find(out.begin(), out.end(), "packet 48 40 - " + table), out.end()) << table;

  // Taken out again, PICTURES goes with them.
  disc.RemoveJacketPictures();
  EXPECT_EQ(layout.db.GetTheNode("PICTURES"), nullptr);
  layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1);
}

}  // namespace
}  // namespace engine::testing
