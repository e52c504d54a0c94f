// The encoding server through the session bus, started by D-Bus activation, judged by ffprobe and
// by a python3 reading of the program stream's packs. Inputs are a second or two long, made by
// sox and ffmpeg's test sources, in a folder whose name has a blank.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/clipserve/job_script.h"
#include "platform/core/testing/test_env.h"
#include "ui/autoclient/clipserve_doc.h"
#include "ui/autoclient/testing/bus_session.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;

// Also marks a process that already runs under the private bus: main starts the session only while
// this is unset.
constexpr const char* kHomeVariable = "MPEGSERVER_DBUS_TEST_HOME";

// Call this from a test body only, since the variable may be unset while tests are merely being
// listed. The quotes and blanks in the folder name check that paths survive the bus, the job
// script and the tools' command lines.
fs::path work() {
  const fs::path p = fs::path(std::getenv(kHomeVariable)) / "tmp" / "clip \"work\" dir";
  fs::create_directories(p);
  return p;
}

// The statuses a job went through, polled until it ends.
std::vector<std::string> follow(autoclient::IClipserveDoc& server, std::int32_t job) {
  // Only changes are recorded, so many polls of the same status give one entry.
  std::vector<std::string> seen;
  // On a timeout the last entry is whatever the job was doing, and the caller's check of back()
  // then fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string s = server.GetJobStatus(job);
    if (seen.empty() || seen.back() != s) seen.push_back(s);
    // These three end the wait: "unknown" is how a failed job reads, and "none" a job the server
    // has forgotten.
    if (s == "finished" || s == "unknown" || s == "none") break;
    // A short pause, because the test must catch at least one "encoding" status of a clip only 1.5
    // s long.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return seen;
}

// Returns key=value lines without section marks, in ffprobe's own order; the multi-line searches
// below depend on that order.
std::string probe(const fs::path& file, const char* entries) {
  std::string out;
  runTool({findTool("ffprobe"), "-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1",
           file.string()},
          &out);
  return out;
}

// Reads the number at character 19 of an "encoding" status; atoi stops at the first character that
// is no digit. The pointer moves without a length check, so the caller must test the form of the
// status first.
int percentOf(const std::string& status) { return std::atoi(status.c_str() + 19); }

// Every 2324-byte piece of the stream is one pack: start code 0x000001BA, MPEG-1 form, mux rate 3528.
constexpr const char* kPackCheck = R"(
import sys
data = open(sys.argv[1], 'rb').read()
assert len(data) > 0 and len(data) % 2324 == 0, 'size %d' % len(data)
for at in range(0, len(data), 2324):
    p = data[at:at + 12]
    assert p[:4] == b'\x00\x00\x01\xba', 'no pack at %d' % at
    assert p[4] >> 4 == 2, 'not an MPEG-1 pack at %d' % at
    mux = ((p[9] & 0x7f) << 15) | (p[10] << 7) | (p[11] >> 1)
    assert mux == 3528, 'mux rate %d at %d' % (mux, at)
print('packs', len(data) // 2324)
)";

// The jobs build on each other: the video and audio outputs feed the system stream, and the two
// stills and the same audio feed the still stream. A step can only be moved if its inputs are
// finished by then.
TEST(MpegServer, EncodesVideoCdStreamsAndReportsItsJobs) {
  REQUIRE_TOOL(ffprobe, "ffprobe");
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  const fs::path dir = work();
  const fs::path avi = dir / "in 640.avi", wav = dir / "tone.wav", still = dir / "still.avi";
  // The source is 640x480 at 30 frames a second, so the 352x288 at 25 found later proves that both
  // size and rate were converted.
  ASSERT_EQ(
      runTool({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30:duration=1.5", "-f",
               "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:v", "mjpeg", "-c:a", "pcm_s16le", avi.string()}),
      0);
  ASSERT_EQ(runTool({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1", "-c:v",
                     "mjpeg", still.string()}),
            0);
  // Made at 48000 Hz so that the 44100 found in the result shows a real resampling.
  ASSERT_EQ(runTool({sox, "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(), "synth", "1.5", "sine", "440",
                     "vol", "0.5"}),
            0);

  autoclient::IClipserveDoc server(autoclient::CreateClipserve());
  ASSERT_TRUE(server.IsAttached());

  // A PAL video job with its sound, and an audio job queued behind it.
  const fs::path m1v = dir / "pal.m1v", sound = dir / "pal.wav", mp2 = dir / "tone.mp2";
  const std::int32_t video = server.SubmitVideoJob(2, avi.string(), m1v.string(), sound.string());
  const std::int32_t audio = server.SubmitAudioJob(wav.string(), mp2.string(), 112, 2, 16);
  ASSERT_GT(video, 0);
  ASSERT_GT(audio, video);
  // Asked right after submitting, while the video job ahead of it still holds the queue.
  EXPECT_EQ(server.GetJobStatus(audio), "waiting");
  const std::vector<std::string> videoStates = follow(server, video);
  // At least one status before the final one, else there is no progress to judge.
  ASSERT_GE(videoStates.size(), 2u);
  EXPECT_EQ(videoStates.back(), "finished");
  int last = 0;
  bool encoding = false;
  // Leaves out the last entry, which is "finished" and carries no number.
  for (std::size_t i = 0; i + 1 < videoStates.size(); ++i) {
    const std::string& s = videoStates[i];
    if (s == "waiting") continue;
    // The form is asserted before percentOf reads at its fixed offset.
    ASSERT_EQ(s.rfind("encoding", 0), 0u) << s;
    ASSERT_EQ(s.find("com", 10), 10u) << s;
    // Equal values are allowed, as other parts of the status may change; a falling percentage is
    // the failure.
    EXPECT_GE(percentOf(s), last) << s;
    last = percentOf(s);
    encoding = true;
  }
  // Joined only to show the whole history if no "encoding" status was seen.
  std::string trail;
  for (const std::string& s : videoStates) trail += s + " | ";
  EXPECT_TRUE(encoding) << trail;
  EXPECT_EQ(follow(server, audio).back(), "finished");
  EXPECT_NE(probe(m1v, "stream=codec_name,width,height,r_frame_rate")
                .find("codec_name=mpeg1video\nwidth=352\nheight=288\nr_frame_rate=25/1"),
            std::string::npos)
      << probe(m1v, "stream=codec_name,width,height,r_frame_rate");
  EXPECT_NE(probe(sound, "stream=codec_name").find("pcm_s16le"), std::string::npos);
  EXPECT_NE(probe(mp2, "stream=codec_name,sample_rate,channels,bit_rate")
                .find("codec_name=mp2\nsample_rate=44100\nchannels=2\nbit_rate=224000"),
            std::string::npos)
      << probe(mp2, "stream=codec_name,sample_rate,channels,bit_rate");

  // The system stream of both.
  const fs::path mpg = dir / "pal.mpg";
  // Both inputs are outputs of jobs already followed to their end above.
  const std::int32_t system = server.SubmitSystemStreamJob(m1v.string(), mp2.string(), mpg.string(), 0);
  ASSERT_GT(system, 0);
  EXPECT_EQ(follow(server, system).back(), "finished");
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", "-c", kPackCheck, mpg.string()}, &out), 0) << out;
  const std::string streams = probe(mpg, "stream=codec_name");
  EXPECT_NE(streams.find("codec_name=mpeg1video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=mp2"), std::string::npos) << streams;

  // A high-resolution still: its two pictures, then the script that names both.
  const fs::path low = dir / "still.m10";
  const fs::path high = dir / "still.m11";
  // This job isn't followed; the test counts on the queue to run it before the next one, which is.
  ASSERT_GT(server.SubmitVideoJob(9, still.string(), low.string(), ""), 0);
  const std::int32_t hi = server.SubmitVideoJob(5, still.string(), high.string(), "");
  EXPECT_EQ(follow(server, hi).back(), "finished");
  const fs::path script = dir / "still script.txt", stillMpg = dir / "still.mpg";
  {
    // The inner scope closes the stream, so the script is fully on disk before the server is asked
    // to read it.
    std::ofstream s(script, std::ios::binary);
    s << clipserve::FormatJobScript({low.string(), high.string(), 1200});
  }
  const std::int32_t stillJob = server.SubmitStillJob(script.string(), mp2.string(), stillMpg.string());
  EXPECT_EQ(follow(server, stillJob).back(), "finished");
  // 704x576 is the size of the kind 5 picture, so this shows that the high-resolution name in the
  // script was used.
  EXPECT_NE(probe(stillMpg, "stream=width,height").find("width=704\nheight=576"), std::string::npos)
      << probe(stillMpg, "stream=width,height");
  EXPECT_EQ(runTool({"/usr/bin/python3", "-c", kPackCheck, stillMpg.string()}, &out), 0) << out;

  // Refused requests, a failed job, and forgetting every job.
  EXPECT_EQ(server.SubmitVideoJob(7, avi.string(), m1v.string(), ""), 0);
  EXPECT_EQ(server.SubmitAudioJob(wav.string(), mp2.string(), 100, 2, 16), 0);
  const std::int32_t broken = server.SubmitVideoJob(1, (dir / "missing.avi").string(), m1v.string(), "");
  EXPECT_EQ(follow(server, broken).back(), "unknown");
  // Job 0 stands for all jobs, and the result is how many were removed.
  EXPECT_GE(server.RemoveJob(0), 5);
  for (std::int32_t job : {video, audio, system, stillJob, broken}) EXPECT_EQ(server.GetJobStatus(job), "none");
}

}  // namespace

int main(int argc, char** argv) {
  // The first start hands over to a session bus run, which sets the variable and so reaches the
  // code below. Listing needs no bus and skips that.
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(kHomeVariable))
    return autoclient::testing::RunTestsUnderSessionBus(argc, argv, kHomeVariable,
                                                        {autoclient::testing::MpegServerService()});
  // Lives until the tests have returned, so Qt has its application object throughout.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
