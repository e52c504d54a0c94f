// The windows a disc creation opens about the item it is preparing: "File preparation error" for a
// data file that opens but cannot be read. The shipped discforge on an X server of the test's own
// with a window manager (openbox), a fresh HOME and a session bus started the standard way; what
// each window shows read by the dialog runner, the discs judged by xorriso and md5sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_file.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_PREP_WINDOWS_HOME";

// A kernel attribute file every Linux system has: a regular file of 4096 bytes that opens for
// reading, and whose read fails (the loopback device has no link speed).
const fs::path kUnreadable = "/sys/class/net/lo/speed";

class PrepWindows : public ShippedDiscTest {
 protected:
  PrepWindows() : ShippedDiscTest(kHomeVariable, {"xorriso"}) {}

  // The windows seen until the progress dialog's OK was pressed (its View errors may come first).
  std::vector<SeenWindow> seenUntilTheEnd() {
    std::vector<SeenWindow> all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    const auto ended = [&] {
      return std::any_of(all.begin(), all.end(), [](const SeenWindow& w) {
        return w.event == "pressing" && w.pressed == "OK" && w.holds(kProgressOk.match);
      });
    };
    while (!ended() && std::chrono::steady_clock::now() < until) {
      runner->waitSeen(kProgressOk.match, std::chrono::seconds(5), "pressing");
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
    }
    EXPECT_TRUE(ended()) << "the progress dialog's OK was not pressed";
    e2e::failOnProblems(*runner);
    return all;
  }
  static std::vector<SeenWindow> pressed(const std::vector<SeenWindow>& seen, const std::string& type) {
    std::vector<SeenWindow> found;
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.type == type) found.push_back(w);
    return found;
  }
  // The recorder's disc's data track, its files as xorriso extracts them into `folder`/files.
  fs::path recordedFiles(const fs::path& folder) {
    EXPECT_EQ(recorded(folder), std::vector<std::string>{"data"});
    return extracted(folder);
  }
  std::string toolSays(const std::vector<std::string>& argv) {
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
};

// A data file that opens but whose read fails (a kernel attribute file), beside a plain one: the
// recording stops at it with "File preparation error", naming the file and saying it could not be
// read. Skip: the disc (xorriso) holds the plain file as it is and the failing one as zeros of its
// size, the progress dialog ends saying not all of the data was written, and "Disc Creation Errors"
// lists the file. Abort: the recording ends aborted and the disc holds no track.
TEST_F(PrepWindows, AFileWhoseReadFailsIsSkippedAsZerosOrStopsTheDisc) {
  std::string why;
  ASSERT_NE(runTool({"/bin/cat", kUnreadable.string()}, &why), 0) << kUnreadable << " reads: " << why;
  ASSERT_EQ(fs::file_size(kUnreadable), 4096u);
  const fs::path plain = work / "PLAIN.BIN";
  std::ofstream(plain, std::ios::binary) << bytesOf(70001, 3);
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(plain);
  addTree(kUnreadable);

  struct Case {
    const char* press;
    std::vector<ExpectedWindow> after;
    const char* ending;
    bool created;  // what CreateCD answers
  };
  const std::vector<Case> cases = {
      {"Skip",
       {{"Disc Creation Errors", "OK", 1},
        {kProgressOk.match, "View errors", 1, {}, {}, {"OK"}, "Disc write completed"}},
       "Not all of the data could be written.",
       true},
      {"Abort", {{kProgressOk.match, "OK", 1, {}, {}, {}, "abort"}}, "aborted", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    ASSERT_NO_FATAL_FAILURE(insertBlank(std::string("blank-") + c.press));
    runner->takeSeen();
    std::vector<ExpectedWindow> expected = {{"File preparation error", c.press, 1}};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    runner->expect(expected);
    EXPECT_EQ(bool(createCd().integer), c.created);
    const std::vector<SeenWindow> seen = seenUntilTheEnd();

    const std::vector<SeenWindow> asked = pressed(seen, "recording::ui::CFilePrepErrorDlg");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].holds("could not be read")) << asked[0].describe();
    EXPECT_TRUE(asked[0].holds("speed")) << asked[0].describe();
    const std::vector<SeenWindow> ends = pressed(seen, "recording::ui::CDiscProgressDlg");
    ASSERT_FALSE(ends.empty());
    EXPECT_TRUE(ends.back().holds(c.ending)) << ends.back().describe();

    const fs::path folder = work / c.press;
    if (std::string(c.press) == "Skip") {
      const std::vector<SeenWindow> errors = pressed(seen, "recording::ui::CDiscErrorsDlg");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0].holds(kUnreadable.string())) << errors[0].describe();
      EXPECT_FALSE(errors[0].holds("PLAIN.BIN")) << errors[0].describe();
      const fs::path files = recordedFiles(folder);
      EXPECT_EQ(md5Of(files / "PLAIN.BIN"), md5Of(plain));
      fs::path zeros = files / "SPEED";
      if (!fs::exists(zeros)) zeros = files / "speed";
      ASSERT_TRUE(fs::exists(zeros)) << toolSays({"ls", "-R", files.string()});
      ASSERT_EQ(fs::file_size(zeros), 4096u);
      std::ofstream(work / "zeros.bin", std::ios::binary) << std::string(4096, '\0');
      EXPECT_EQ(md5Of(zeros), md5Of(work / "zeros.bin"));
    } else {
      scsi::DiscFile disc;
      ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
      EXPECT_TRUE(disc.description().tracks.empty());
    }
  }
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_prepwin", true, true});
}
