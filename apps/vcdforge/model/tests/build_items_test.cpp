// Build items: which play items the lists use, what each needs encoded, and the encoding jobs
// submitted and polled through a scripted server (status texts truncated and garbled included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "apps/vcdforge/model/tests/temp_fakes.h"
#include "formats/clipserve/job_script.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
using testing::FakeEncoder;
using testing::FakeTempServices;
using testing::FakeUi;
using testing::FakeVolumes;

// The fields are set by hand and no file is opened. A byteRate of 176400, which is 44100 * 2 * 2,
// makes an AVI with sound, and 0 one without.
std::unique_ptr<CVideoResource> avi(std::uint32_t frames, bool sound) {
  auto r = std::make_unique<CAVIRes>();
  r->frameCount = frames;
  r->byteRate = sound ? 176400 : 0;
  return r;
}
std::unique_ptr<CVideoResource> still() {
  auto r = std::make_unique<CStillRes>();
  r->frameCount = 1;
  return r;
}
std::unique_ptr<CVideoResource> mpeg(std::uint8_t type, std::uint32_t frames, bool conformant) {
  auto r = std::make_unique<CMPEGRes>(type);
  r->frameCount = frames;
  r->audioBitRate = conformant ? 224000 : 0;
  r->videoBitRate = 1150000;
  return r;
}
std::unique_ptr<CAudioResource> mpegAudio(const std::string& path, std::uint8_t mode) {
  MPEGAudioInfo info;
  info.channelMode = mode;
  info.bitRate = 224;
  return std::make_unique<CAudioResource>(path, kAudioMpeg, info);
}

// Sets up a document on fake services, with real files under the fixture's home. The services hold
// pointers to members of the fixture, so doc is declared after them and destroyed first.
class BuildItemsTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    volumes.Mount("/", "ROOT", 1);
    // Both folder names hold a blank, so the paths that reach a job or a script are tested with
    // one.
    clips = home() / "my clips";
    temp = home() / "temp dir";
    fs::create_directories(clips);
    fs::create_directories(temp);
    CReelfxDoc::Services s;
    s.ui = &ui;
    s.volumes = &volumes;
    s.encoder = &encoder;
    s.clock = [this] { return clock; };
    doc = std::make_unique<CReelfxDoc>(s);
    doc->m_drives.AddDrive(*SourceDrive::FromPath(clips.string(), volumes));
  }
  // A resource whose source file holds `bytes` bytes (none: no file).
  int resource(std::unique_ptr<CVideoResource> r, const std::string& name = "CLIP.AVI", std::size_t bytes = 4096) {
    // The path is set even when no file is written, which is how a test gets a missing source.
    r->sourcePath = (clips / name).string();
    if (bytes) platform::testing::writeFile(r->sourcePath, std::vector<std::uint8_t>(bytes, 7));
    return doc->m_resources.Add(std::move(r));
  }
  int item(int resourceIndex, int format) {
    auto p = std::make_unique<CPlayItem>();
    p->name = "ITEM" + std::to_string(doc->m_playItems.GetSize());
    // resourceRef counts from one, and the format sits in the upper four bits above a set lowest
    // bit: format 2 gives 0x21.
    p->resourceRef = std::uint16_t(resourceIndex + 1);
    p->itemFlags = std::uint8_t(format << 4 | 1);
    return doc->m_playItems.AddItem(std::move(p));
  }
  void playList(std::vector<std::uint16_t> items) {
    auto l = std::make_unique<CPSDPlayList>();
    // A play list takes item numbers as AddItem returned them, while selList below stores them
    // plus one; mixing the two up would name the neighbouring item.
    l->playItems = std::move(items);
    doc->m_lists.AddList(std::move(l));
  }
  void selList(int playItem) {
    auto l = std::make_unique<CPSDSelList>();
    l->playItem = std::uint16_t(playItem + 1);
    doc->m_lists.AddList(std::move(l));
  }
  // Without a stored bUseWinTempDir the set takes the given folder as its only entry, here with
  // 1000 MB free; passing no discforge path skips the same-drive question.
  void useTemp() {
    platform::Profile profile("Software\\Halvane Corp\\Reelforge");
    temps.mounts[temp.string()] = "/t";
    temps.freeByMount["/t"] = 1000;
    doc->m_pTempDirs = std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt);
  }
  BuildItem& built(int i) { return *(*doc->m_pBuildItems)[std::size_t(i)]; }

  FakeVolumes volumes;
  FakeUi ui;
  FakeEncoder encoder;
  FakeTempServices temps;
  std::int64_t clock = 1000;
  fs::path clips, temp;
  std::unique_ptr<CReelfxDoc> doc;
};

TEST_F(BuildItemsTest, FlagsFollowTheResourceItsAudioAndItsLength) {
  // The flags are sums: 0x01 video to encode, 0x02 sound to encode, 0x04 to be combined into a
  // system stream, 0x08 a still, 0x10 a segment rather than a track. An AVI without sound gives
  // 0x01 + 0x04 + 0x10 = 0x15, and one with sound 0x07. A conforming system stream becomes a track
  // from 30 frames on; the segment and track data files go by their type, at 100 and 5 frames.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CVideoResource>()> make;
    int format;
    std::uint8_t flags;
    std::uint8_t audioMode;
  } cases[] = {
      {"conforming system stream, 30 frames: a track as it is", [] { return mpeg(kMediaMpegSystem, 30, true); }, 2, 0,
       0},
      {"conforming system stream, 29 frames: a segment", [] { return mpeg(kMediaMpegSystem, 29, true); }, 2, 0x10, 0},
      {"system stream analysed as single channel: its own audio mode",
       [] {
         auto r = mpeg(kMediaMpegSystem, 30, true);
         static_cast<CMPEGRes&>(*r).audioChannelMode = 1;
         return r;
       },
       2, 0, 1},
      {"system stream segment analysed as dual channel",
       [] {
         auto r = mpeg(kMediaMpegSystem, 29, true);
         static_cast<CMPEGRes&>(*r).audioChannelMode = 3;
         return r;
       },
       2, 0x10, 3},
      {"still with MPEG audio",
       [&] {
         auto r = still();
         r->audio = mpegAudio((clips / "A.MPA").string(), 2);
         return r;
       },
       2, 0x1D, 2},
      {"AVI without sound: a segment", [] { return avi(100, false); }, 1, 0x15, 0},
      {"AVI with sound: a track", [] { return avi(100, true); }, 1, 0x07, 0},
      {"AVI with a WAV beside it",
       [&] {
         auto r = avi(100, false);
         r->audio = std::make_unique<CAudioResource>((clips / "A.WAV").string(), kAudioWave, MPEGAudioInfo{});
         return r;
       },
       2, 0x07, 0},
      {"format 4 still", [] { return still(); }, 4, 0x1D, 0},
      {"video stream with MPEG audio",
       [&] {
         auto r = mpeg(kMediaMpegVideo, 100, false);
         r->audio = mpegAudio((clips / "A.MPA").string(), 3);
         return r;
       },
       1, 0x04, 3},
      {"segment data file", [] { return mpeg(kMediaVcdSegment, 100, true); }, 1, 0x10, 0},
      {"track data file, short", [] { return mpeg(kMediaVcdTrack, 5, false); }, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Rebuilds the document for each row, as lists left from an earlier row would add their items
    // to the count.
    SetUp();
    playList({std::uint16_t(item(resource(c.make()), c.format))});
    ASSERT_TRUE(doc->CollectBuildItems()) << c.name;
    ASSERT_EQ(doc->m_pBuildItems->size(), 1u) << c.name;
    EXPECT_EQ(built(0).flags, c.flags) << c.name;
    EXPECT_EQ(built(0).audioMode, c.audioMode) << c.name;
    EXPECT_EQ(built(0).videoFormat, c.format) << c.name;
    EXPECT_EQ(built(0).number, 1) << c.name;
    TearDown();
  }
}

TEST_F(BuildItemsTest, SharedPlayItemsAreOneItemAndTracksAndSegmentsCountApart) {
  const int clip = resource(mpeg(kMediaMpegSystem, 300, true));
  // The same clip in two formats makes two play items and two tracks, while the item used three
  // times is built once.
  const int pal = item(clip, 2), ntsc = item(clip, 1);
  const int seg = item(resource(avi(10, false), "SHORT.AVI"), 2);
  selList(pal);
  // The selection list comes first, so the order is pal, seg, ntsc. The segment has a numbering of
  // its own and takes 1 again, leaving 2 for the second track.
  playList({std::uint16_t(pal), std::uint16_t(seg), std::uint16_t(ntsc), std::uint16_t(pal)});
  ASSERT_TRUE(doc->CollectBuildItems());
  ASSERT_EQ(doc->m_pBuildItems->size(), 3u);
  EXPECT_EQ(built(0).videoFormat, 2);
  EXPECT_EQ(built(0).number, 1);
  EXPECT_EQ(built(1).number, 1);  // the first segment
  EXPECT_EQ(built(2).videoFormat, 1);
  EXPECT_EQ(built(2).number, 2);
}

TEST_F(BuildItemsTest, EmptyLayoutsAndBadItemsAreReported) {
  EXPECT_FALSE(doc->CollectBuildItems());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].id, IDS_LAYOUT_EMPTY);

  // A resource that conforms to nothing, used by both kinds of list; a dangling play item.
  auto bad = std::make_unique<CMPEGRes>(kMediaMpegSystem);
  // An audioBitRate of 500000 keeps the stream from conforming, so the item is an error wherever
  // it is used; the 99 further down names no play item at all.
  bad->frameCount = 100;
  bad->audioBitRate = 500000;
  const int b = item(resource(std::move(bad)), 1);
  selList(b);
  playList({std::uint16_t(b), 99});
  playList({std::uint16_t(item(resource(avi(50, true), "GOOD.AVI"), 1))});
  std::vector<std::pair<std::string, int>> reports;
  const bool ok = doc->CollectBuildItems(
      [&](const std::string* line, int percent) { reports.emplace_back(line ? *line : "", percent); });
  EXPECT_FALSE(ok);
  const std::string line = doc->m_playItems.GetItemName(b) + " item contains errors.";
  std::vector<std::pair<std::string, int>> lines;
  for (auto& r : reports)
    if (!r.first.empty()) lines.push_back(r);
  // The bad item is reported once per list that uses it, at 30 for the selection list and 50 for
  // the play list, then comes the dangling number. The good item is still collected though the
  // call answers false.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(line, 30));
  EXPECT_EQ(lines[1], std::make_pair(line, 50));
  EXPECT_EQ(lines[2].second, 50);
  EXPECT_EQ(doc->m_pBuildItems->size(), 1u);
  EXPECT_EQ(ui.messages.size(), 1u);  // with a report target nothing is shown
}

TEST_F(BuildItemsTest, LayoutsOverflowingTheDiscsFieldsAreReported) {
  // This one item serves several cases: only the lists are cleared between them, and items that no
  // list uses take no track.
  const int clip = item(resource(mpeg(kMediaMpegSystem, 300, true)), 1);
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> lines;
  } cases[] = {
      {"98 tracks fit",
       [&] {
         // A CD has at most 99 tracks and a Video CD's first one holds the file system, so 98 are
         // left for play items.
         for (int i = 0; i < 98; ++i)
           playList({std::uint16_t(item(resource(mpeg(kMediaMpegSystem, 300, true), "T" + std::to_string(i)), 1))});
       },
       {}},
      {"99 tracks",
       [&] {
         for (int i = 0; i < 99; ++i)
           playList({std::uint16_t(item(resource(mpeg(kMediaMpegSystem, 300, true), "T" + std::to_string(i)), 1))});
       },
       {LoadString(IDS_TOO_MANY_TRACKS)}},
      {"255 and 256 items",
       [&] {
         // Both lists repeat one clip, so the track count stays at 1 and the length alone is at
         // fault. 255 passes without a line; the second list gets a name because the message
         // quotes it.
         playList(std::vector<std::uint16_t>(255, std::uint16_t(clip)));
         playList(std::vector<std::uint16_t>(256, std::uint16_t(clip)));
         doc->m_lists.GetAt(1)->name = "Long";
       },
       {"Long play sequence holds more than 255 play items."}},
      {"32,766 and 32,767 list ids",
       [&] {
         // The play list gives the layout a build item; the empty selection lists after it just
         // use up ids until the counter passes its maximum.
         playList({std::uint16_t(clip)});
         while (doc->m_lists.NextListId() <= kMaxListIdCounter) doc->m_lists.AddList(std::make_unique<CPSDSelList>());
       },
       {LoadString(IDS_TOO_MANY_LIST_IDS)}},
  };
  for (auto& c : cases) {
    doc->m_lists.RemoveAll();
    c.setUp();
    std::vector<std::string> lines;
    const bool ok = doc->CollectBuildItems([&](const std::string* line, int percent) {
      if (line) {
        lines.push_back(*line);
        EXPECT_EQ(percent, 100);
      }
    });
    EXPECT_EQ(ok, c.lines.empty()) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  // Without a report target the builder shows the line.
  EXPECT_FALSE(doc->CollectBuildItems());
  // The lists of the last case are still in place, so its message is the one shown.
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().id, IDS_TOO_MANY_LIST_IDS);
}

TEST(SegmentSlots, WholeSlotsOf150Sectors) {
  // A slot is 2332 * 150 = 349800 bytes and a started one counts whole: 151 sectors take 2, and
  // one sector beyond 255 full slots gives 256, so the count is not confined to a byte.
  struct Case {
    std::uint64_t bytes, slots;
  } cases[] = {
      {2332, 1}, {2332ull * 150, 1}, {2332ull * 151, 2}, {2332ull * 150 * 255, 255}, {2332ull * 150 * 255 + 2332, 256}};
  for (const auto& c : cases) EXPECT_EQ(SegmentSlotCount(c.bytes), c.slots) << c.bytes;
}

TEST_F(BuildItemsTest, AviWithSoundGoesThroughVideoAudioAndSystemJobs) {
  useTemp();
  playList({std::uint16_t(item(resource(avi(60, true), "MY CLIP.AVI", 20000), 2))});
  ASSERT_TRUE(doc->CollectBuildItems());
  std::string status;
  ASSERT_EQ(doc->SubmitNextEncodingJob(0, status), 0);
  EXPECT_EQ(status, "Encoding \"MY CLIP.AVI\" video data into MPEG video stream...");
  ASSERT_EQ(encoder.calls.size(), 1u);
  BuildItem& it = built(0);
  EXPECT_EQ(encoder.calls[0],
            "video 2 " + (clips / "MY CLIP.AVI").string() + " | " + it.encodedVideo + " | " + it.dataFile);
  EXPECT_EQ(fs::path(it.encodedVideo).parent_path(), temp);
  // During the video job dataFile names the extracted sound; later it names the system stream, so
  // the first name is kept to check that file's removal.
  const std::string extracted = it.dataFile;

  // The server's texts: waiting, progress, then finished for each job in turn.
  encoder.statuses = {"waiting", "encoding, completed  20%", "finished", "encoding, completed 50%", "finished",
                      "finished"};
  int error = 0;
  std::int64_t seconds = 0;
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));  // waiting
  EXPECT_EQ(doc->m_nBuildPercent, 0);
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));
  EXPECT_EQ(doc->m_nBuildPercent, 20);
  platform::testing::writeFile(extracted, std::vector<std::uint8_t>(5000, 1));  // what the job extracted
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));                    // video finished
  EXPECT_EQ(error, 0);
  // 0x07 loses its 0x01 once the video is encoded, and the same poll submits the next job. That
  // audio job reads the extracted sound, hence the file written before this poll.
  EXPECT_EQ(it.flags, 0x06);
  EXPECT_EQ(status, "Encoding \"MY CLIP.AVI\" audio data into MPEG audio stream...");
  EXPECT_EQ(encoder.calls.back(), "audio " + extracted + " | " + it.encodedAudio + " | 112,2,16");
  EXPECT_EQ(it.audioMode, 2);
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));
  // No job really runs here, so the test writes the outputs itself; the later checks that they are
  // deleted would otherwise prove nothing.
  platform::testing::writeFile(it.encodedVideo, std::vector<std::uint8_t>(3000, 1));
  platform::testing::writeFile(it.encodedAudio, std::vector<std::uint8_t>(3000, 1));
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));  // audio finished: the extracted sound goes
  EXPECT_FALSE(fs::exists(extracted));
  EXPECT_EQ(status, "Encoding \"MY CLIP.AVI\" video and audio data into MPEG system stream...");
  // Both names are copied before the last poll, which empties encodedVideo.
  const std::string video = it.encodedVideo, audio = it.encodedAudio;
  EXPECT_EQ(encoder.calls.back(), "system " + video + " | " + audio + " | " + it.dataFile + " | 0");
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));  // system finished; nothing left
  EXPECT_EQ(it.flags, 0);
  EXPECT_FALSE(fs::exists(video));
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_TRUE(it.encodedVideo.empty());
  EXPECT_EQ(doc->m_nEncodeJob, 0);
  EXPECT_FALSE(doc->PollEncodingJob(status, error, seconds));  // "none": the stage is over
}

TEST_F(BuildItemsTest, HighResolutionStillMakesTwoPicturesAndAQuotedScript) {
  useTemp();
  auto s = still();
  s->audio = std::make_unique<CAudioResource>((clips / "TALK.WAV").string(), kAudioWave, MPEGAudioInfo{});
  platform::testing::writeFile(clips / "TALK.WAV", std::vector<std::uint8_t>(9000, 1));
  const int r = resource(std::move(s), "PIC.BMP");
  playList({std::uint16_t(item(r, 4))});
  ASSERT_TRUE(doc->CollectBuildItems());
  BuildItem& it = built(0);
  // 0x1D as for the format 4 still in the flags test, plus 0x02 for the WAV that must be encoded.
  EXPECT_EQ(it.flags, 0x1F);
  it.dataFile = (temp / "RFXSTILL.AVI").string();  // what PrepareNextStill leaves
  platform::testing::writeFile(it.dataFile, std::vector<std::uint8_t>(100, 1));
  std::string status;
  ASSERT_EQ(doc->SubmitNextEncodingJob(0, status), 0);
  ASSERT_EQ(encoder.calls.size(), 2u);
  // The second picture's file differs from the first in its last character only. The script check
  // at the end shows which is which: format number 8 makes the normal picture and 4 the
  // high-resolution one.
  std::string hi = it.encodedVideo;
  hi.back() = '1';
  EXPECT_EQ(encoder.calls[0], "video 8 " + it.dataFile + " | " + it.encodedVideo + " | ");
  EXPECT_EQ(encoder.calls[1], "video 4 " + it.dataFile + " | " + hi + " | ");
  EXPECT_EQ(doc->m_nEncodeJob, 2);

  encoder.statuses = {"finished", "finished", "finished"};
  int error = 0;
  std::int64_t seconds = 0;
  const std::string avi = it.dataFile;
  // One poll leads past both picture jobs to the audio job, which reads the WAV itself since
  // nothing had to be extracted.
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));  // video: the still's AVI goes
  EXPECT_FALSE(fs::exists(avi));
  EXPECT_EQ(encoder.calls.back().rfind("audio " + (clips / "TALK.WAV").string(), 0), 0u);
  platform::testing::writeFile(it.encodedVideo, std::vector<std::uint8_t>(3000, 1));
  platform::testing::writeFile(it.encodedAudio, std::vector<std::uint8_t>(3000, 1));
  EXPECT_TRUE(doc->PollEncodingJob(status, error, seconds));  // audio: the still job
  EXPECT_EQ(status, "Encoding \"PIC.BMP\" video and \"TALK.WAV\" audio data into MPEG system stream...");
  const std::string call = encoder.calls.back();
  ASSERT_EQ(call.rfind("still ", 0), 0u) << call;
  const std::string script = call.substr(6, call.find(" | ") - 6);
  const auto text = platform::testing::readFile(script);
  // Parsing the script back checks the values a reader of it would get, not one particular
  // spelling of the text.
  const auto parsed = clipserve::ParseJobScript(std::string(text.begin(), text.end()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->picture, it.encodedVideo);  // a folder with a blank survives
  EXPECT_EQ(parsed->hiResPicture, hi);
  EXPECT_EQ(parsed->hold, 1200u);
  // The last line must end in CR LF, not in a lone line feed.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], '\r');
}

TEST_F(BuildItemsTest, FailuresAnswerTheirNumbers) {
  useTemp();
  const int gone = item(resource(avi(60, true), "GONE.AVI", 0), 2);
  playList({std::uint16_t(gone)});
  ASSERT_TRUE(doc->CollectBuildItems());
  std::string status;
  EXPECT_EQ(doc->SubmitNextEncodingJob(0, status), kVideoSourceMissing);

  // SetUp makes a new document but leaves the encoder and temps fakes as they are, which is why
  // refuse and broken are switched back by hand.
  TearDown();
  SetUp();
  useTemp();
  playList({std::uint16_t(item(resource(avi(60, true)), 2))});
  ASSERT_TRUE(doc->CollectBuildItems());
  encoder.refuse = true;
  EXPECT_EQ(doc->SubmitNextEncodingJob(0, status), kJobRefused);
  encoder.refuse = false;
  encoder.broken = true;
  EXPECT_EQ(doc->SubmitNextEncodingJob(0, status), kServerFailed);
  EXPECT_EQ(ui.messages.back().id, IDS_CLIPSERVE_OLE_ERROR);
  int error = 0;
  // Starts at 5 so that the check for 0 proves the failed poll clears it.
  std::int64_t seconds = 5;
  doc->m_nBuildIndex = 0;
  EXPECT_FALSE(doc->PollEncodingJob(status, error, seconds));
  EXPECT_EQ(error, kServerFailed);
  EXPECT_EQ(seconds, 0);

  // No room anywhere and no directory offered.
  encoder.broken = false;
  TearDown();
  SetUp();
  useTemp();
  // ReserveSpace wants more free megabytes than it needs, and it needs at least 1, so a directory
  // with 1 MB free never qualifies, however small the file.
  temps.freeByMount["/t"] = 1;
  playList({std::uint16_t(item(resource(avi(60, true)), 2))});
  ASSERT_TRUE(doc->CollectBuildItems());
  EXPECT_EQ(doc->SubmitNextEncodingJob(0, status), kNoTempFile);
}

TEST(EncodingProgress, StatusTextsAreReadWithinTheirBounds) {
  // Two forms are read. In "go 4000 end 10000" 4000 ms of 10000 remain, giving 60 percent and 4
  // seconds; a remainder above the total gives 0 percent but keeps its seconds. After "completed"
  // a missing or negative number gives 0, and a long run of digits stops at 1000 instead of
  // overflowing.
  struct Case {
    std::string text;
    bool completed;
    int percent;
    std::int64_t seconds;
  } cases[] = {
      {"encoding, completed 42%", true, 42, 0},
      {"encoding, completed    7", true, 7, 0},
      {"encoding, completed", true, 0, 0},       // the number is missing
      {"encoding, com", true, 0, 0},             // truncated
      {"encoding, completed abc%", true, 0, 0},  // garbled
      {"encoding, completed -40%", true, 0, 0},  // not above 0
      {"encoding, completed 99999999999999999", true, 1000, 0},
      {"encoding", false, 0, 0},
      {"encodin", false, 0, 0},
      {"", false, 0, 0},
      {"encoding  go 4000 end 10000", false, 60, 4},
      {"encoding  go -1 end 10000", false, 0, 10},  // the total is what remains
      {"encoding  go 20000 end 10000", false, 0, 20},
      {"encoding  go 5 end 50", false, 0, 0},  // a total under 100 gives no percentage
      {"encoding  go 3000", false, 0, 3},
      {"encoding  go", false, 0, 0},
      {"encoding  go x end y", false, 0, 0},
      {"encoding  go 4000 end -9", false, 0, 4},
      {"status: encoding, completed 5% of job", true, 5, 0},
  };
  for (const Case& c : cases) {
    const EncodingProgress p = ReadEncodingProgress(c.text);
    EXPECT_EQ(p.completedForm, c.completed) << c.text;
    EXPECT_EQ(p.percent, c.percent) << c.text;
    EXPECT_EQ(p.remainingSeconds, c.seconds) << c.text;
  }
}

TEST_F(BuildItemsTest, PollingKeepsProgressSaneWhateverTheServerSays) {
  useTemp();
  playList({std::uint16_t(item(resource(avi(60, false)), 2))});
  ASSERT_TRUE(doc->CollectBuildItems());
  std::string status;
  ASSERT_EQ(doc->SubmitNextEncodingJob(0, status), 0);
  encoder.statuses = {"encoding, completed 10%",
                      "encoding, com",
                      "encoding, completed 30%",
                      "encoding, completed 5%",
                      "encoding, completed 250%",
                      "encoding  go 1000 end 10000",
                      "waiting",
                      "garbage"};
  int error = 0;
  std::int64_t seconds = 0;
  // The clock moves one second per poll from 1000. At 30 percent after 3 seconds the pace is ten
  // percent a second, so 7 seconds remain; the figures 5 and 250 leave 30 in place while the time
  // counts down to 6 and 5. Then 1000 ms left of 10000 give 90 percent and 1 second, and "waiting"
  // keeps both.
  struct Step {
    int percent;
    std::int64_t seconds;
  } steps[] = {{10, 0}, {10, 0}, {30, 7}, {30, 6}, {30, 5}, {90, 1}, {90, 1}};
  for (const Step& s : steps) {
    clock += 1;
    ASSERT_TRUE(doc->PollEncodingJob(status, error, seconds));
    EXPECT_EQ(doc->m_nBuildPercent, s.percent);
    EXPECT_EQ(seconds, s.seconds);
  }
  EXPECT_FALSE(doc->PollEncodingJob(status, error, seconds));  // none of the three words
}

}  // namespace
}  // namespace vcdforge
