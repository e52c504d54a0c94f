// discimg as README tells a user to run it: its help, a disc into a simulated drive and out again
// (kept in the configuration, so a later run of any program sees it), and a disc image file of
// discforge's, which is no disc, refused with the way to one.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/tests/discimg_run.h"

namespace {

namespace fs = std::filesystem;

using discimg_run::discimg;

class DiscimgCommands : public platform::testing::HomeFixture {};

TEST_F(DiscimgCommands, HelpPrintsOneLinePerCommand) {
  std::string out;
  ASSERT_EQ(discimg({"--help"}, out), 0) << out;
  std::istringstream lines(out);
  std::set<std::string> commands;
  std::string line;
  std::getline(lines, line);  // what discimg is
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string program, command;
    ASSERT_TRUE(words >> program >> command) << line;
    EXPECT_EQ(program, "discimg") << line;
    EXPECT_TRUE(commands.insert(command).second) << "twice: " << line;
  }
  EXPECT_EQ(commands, (std::set<std::string>{"blank", "load-iso", "load-cue", "append-iso", "msinfo", "toc", "export",
                                             "export-iso", "insert", "eject", "move"}));
}

TEST_F(DiscimgCommands, InsertAndEjectHoldForLaterRuns) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  const fs::path disc = home() / "mine.disc";
  std::string out;
  ASSERT_EQ(discimg({"blank", disc.string()}, out), 0) << out;
  const auto discFile = [] {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
        .subKey("CD-ROM")
        .getString("discFile");
  };
  ASSERT_EQ(discimg({"insert", "sim:CD-ROM", disc.string()}, out), 0) << out;
  EXPECT_EQ(discFile(), disc.string());
  ASSERT_EQ(discimg({"eject", "sim:CD-ROM"}, out), 0) << out;
  EXPECT_EQ(discFile(), "");
  EXPECT_NE(discimg({"eject", "sim:Nowhere"}, out), 0);
}

TEST_F(DiscimgCommands, ADiscImageFileIsRefusedWithTheWayToADisc) {
  const fs::path cif = home() / "layout.cif";
  {
    std::ofstream f(cif, std::ios::binary);
    for (const char* form : {"imag", "disc", "ofs "}) f << "RIFF" << std::string("\4\0\0\0", 4) << form;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"toc", cif.string()},
                                               std::vector<std::string>{"export", cif.string(), "a.bin", "a.cue"}}) {
    std::string out;
    EXPECT_EQ(discimg(args, out), 1) << out;
    EXPECT_NE(out.find("record it onto the simulated recorder"), std::string::npos) << out;
  }
}

}  // namespace
