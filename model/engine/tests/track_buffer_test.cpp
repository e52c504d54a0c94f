// The track-buffer file: reserving it against the free space, copying files into it with CD-XA
// subheaders, padding a source that shrank, rolling back a failed copy, giving it back.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_test_support.h"
#include "model/engine/subheaders.h"
#include "model/engine/track_buffer.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

using platform::testing::readFile;
using platform::testing::writeFile;

// Values run from 1 to 251 and none is zero, so padding zeros can't pass for file data. The period
// of 251 doesn't divide 2048 or 2324 either: a block copied one step too early or too late starts
// with a different value (2048 % 251 is 40) and fails the comparison.
Bytes bufferPattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(1 + i % 251);
  return b;
}

// Stands in for the progress window. It keeps the first value of every report and plays the user's
// stop once more than stopAfter reports have come in.
class BufferWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    // The report is recorded before the count is tested. With stopAfter 1 the first report makes
    // the size 1 and answers 0, and the second makes it 2 and answers 1, which means stop.
    sent.emplace_back(message, values.empty() ? 0 : values[0]);
    return sent.size() > static_cast<std::size_t>(stopAfter) ? 1 : 0;
  }
  bool MessageWaiting() override { return waiting > 0; }
  void PumpMessage() override {
    // Counting down makes MessageWaiting turn false, so a caller that pumps until nothing waits
    // comes to an end.
    --waiting;
    ++pumped;
  }
  std::vector<std::pair<ProgressMessage, std::uint32_t>> sent;
  int stopAfter = 1 << 30;
  int waiting = 0, pumped = 0;
};

// Gives each test a named buffer in a directory of its own, so the copy tests can write without
// calling Create first.
class TrackBuffer : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    buffer.SetName((dir / "TRACKBUF.TMP").string());
  }
  void TearDown() override {
    // The free-space function and the music cache are set on the class and would outlive the test.
    // One test installs a lambda and a cache that refer to its own locals, so both must be taken
    // out before the next test runs.
    CTrackbufferMgr::SetFreeSpaceFunction(nullptr);
    CTrackbufferMgr::SetMusicCache(nullptr);
    HomeFixture::TearDown();
  }
  std::string source(const Bytes& bytes, const std::string& name = "SRC.DAT") {
    writeFile(dir / name, bytes);
    return (dir / name).string();
  }
  Bytes written() { return readFile(buffer.GetName()); }

  ScopedEnvironment env;
  platform::testing::TempDir dir;
  CTrackbufferMgr buffer;
};

// The subheader at `offset`: {0, 0, submode, 0} twice.
::testing::AssertionResult subheaderAt(const Bytes& b, std::size_t offset, std::uint8_t submode) {
  // The size is tested first because the comparison reads eight bytes from the offset and the
  // failure text reads the submode byte there.
  if (offset + 8 > b.size()) return ::testing::AssertionFailure() << "no room for a subheader at " << offset;
  const Bytes want{0, 0, submode, 0, 0, 0, submode, 0};
  if (!std::equal(want.begin(), want.end(), b.begin() + static_cast<long>(offset)))
    return ::testing::AssertionFailure() << "at " << offset << " submode " << int(b[offset + 2]) << " not "
                                         << int(submode);
  return ::testing::AssertionSuccess();
}

// In the first row 5000 bytes split into 2048 + 2048 + 904, so three subheaders of 8 bytes make
// 5024, and they start at 0, 2056 and 4112. Form 2 splits into 2324 + 2324 + 352. The short last
// step carries the end mark, which is the data submode with 0x81 added: 0x08 becomes 0x89 and 0x28
// becomes 0xA9. The fill of 1144 completes the last sector: 904 + 1144 is 2048.
TEST_F(TrackBuffer, CopiesWithSubheadersPerStepOfTheForm) {
  struct Case {
    const char* what;
    std::size_t size;
    DataMode mode;
    bool subheaders;
    std::uint32_t fill;
    std::vector<std::pair<std::size_t, std::uint8_t>> heads;  // offset, submode
    std::size_t total;
  };
  const Case cases[] = {
      {"5000 bytes, Form 1", 5000, kMode2Form1, true, 0, {{0, 0x08}, {2056, 0x08}, {4112, 0x89}}, 5024},
      {"whole steps carry no end mark", 4096, kMode2Form1, true, 0, {{0, 0x08}, {2056, 0x08}}, 4112},
      {"5000 bytes, Form 2", 5000, kMode2Form2, true, 0, {{0, 0x28}, {2332, 0x28}, {4664, 0xA9}}, 5024},
      {"no subheaders, with fill", 5000, kMode1, false, 1144, {}, 6144},
      {"subheaders and fill", 5000, kMode2Form1, true, 1144, {{0, 0x08}, {4112, 0x89}}, 6168},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty file and offset 0, because written() reads the whole file. The 4112
    // bytes of the second case would otherwise lie over the 5024 of the first, and the size check
    // would see the old tail.
    buffer.SetWriteOffset(0);
    std::filesystem::remove(buffer.GetName());
    const Bytes data = bufferPattern(c.size);
    // The size argument stays 2048 for the Form 2 row too, while its expected subheaders are 2324
    // data bytes apart: the mode decides the step.
    ASSERT_EQ(buffer.CopyFileToBuffer(source(data), static_cast<std::uint32_t>(c.size), nullptr, c.fill, c.mode, 2048,
                                      c.subheaders),
              CTrackbufferMgr::kCopyOk);
    const Bytes out = written();
    EXPECT_EQ(out.size(), c.total);
    EXPECT_EQ(buffer.GetWriteOffset(), c.total);
    for (auto [offset, submode] : c.heads) EXPECT_TRUE(subheaderAt(out, offset, submode));
    // The data between the subheaders is the file's, in order; the fill is zeros.
    Bytes back;
    const std::size_t step = c.mode == kMode2Form2 ? 2324 : 2048;
    // Takes the output apart again: skip a subheader if there is one, take a step or what is left
    // of it, and go on until the source length is reached. For 5000 bytes of Form 1 the data
    // starts at 8, 2064 and 4120. The fill is left out, since it lies past the last data byte.
    for (std::size_t at = 0; back.size() < c.size;) {
      if (c.subheaders) at += 8;
      const std::size_t n = std::min(step, c.size - back.size());
      back.insert(back.end(), out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
      at += n;
    }
    EXPECT_EQ(back, data);
    // With a fill of 0 the range is empty and the check holds by itself.
    EXPECT_TRUE(std::all_of(out.end() - c.fill, out.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// The fill counts towards the write offset: 100 bytes and 1948 zeros end at 2048, so the second
// file's first byte must be at 2048 and its last at 2057.
TEST_F(TrackBuffer, ConsecutiveCopiesFollowEachOtherAtTheWriteOffset) {
  ASSERT_EQ(buffer.CopyFileToBuffer(source(bufferPattern(100), "A"), 100, nullptr, 1948, kMode1, 2048, false), 0);
  ASSERT_EQ(buffer.CopyFileToBuffer(source(Bytes(10, 0xEE), "B"), 10, nullptr, 0, kMode1, 2048, false), 0);
  const Bytes out = written();
  ASSERT_EQ(out.size(), 2058u);
  EXPECT_EQ(out[2048], 0xEE);
  EXPECT_EQ(buffer.GetWriteOffset(), 2058u);
}

// The caller states 10000 bytes while the file holds 6000, as when a file shrinks after the layout
// was made. The copy must still succeed and fill the planned length, or whatever follows it in the
// buffer would sit at the wrong place.
TEST_F(TrackBuffer, ShrunkSourceIsPaddedToItsRecordedSizeOnTheSectorGrid) {
  const Bytes data = bufferPattern(6000);
  // Plain: 6000 bytes of the file, then 4000 zeros.
  ASSERT_EQ(buffer.CopyFileToBuffer(source(data), 10000, nullptr, 0, kMode1, 2048, false), 0);
  Bytes out = written();
  ASSERT_EQ(out.size(), 10000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 6000, out.end(), [](std::uint8_t b) { return b == 0; }));

  // With subheaders: as long as the recorded 10000 bytes would be (the size the track was planned
  // with), a subheader at the start of every 2056-byte sector, the end mark on the last one only.
  for (auto [mode, step] : {std::pair{kMode2Form1, std::size_t{2048}}, std::pair{kMode2Form2, std::size_t{2324}}}) {
    SCOPED_TRACE(step);
    std::filesystem::remove(buffer.GetName());
    buffer.SetWriteOffset(0);
    const SubheaderForm form = mode == kMode2Form2 ? SubheaderForm::form2 : SubheaderForm::form1;
    ASSERT_EQ(buffer.CopyFileToBuffer(source(data), 10000, nullptr, 0, mode, 2048, true), 0);
    out = written();
    // 10000 bytes need five steps in either form: four full ones and a rest of 1808 (Form 1) or
    // 704 (Form 2). Five subheaders add 40 bytes, so both forms come to 10040.
    ASSERT_EQ(out.size(), SubheadedSize(10000, form));
    const std::uint8_t dataMode = form == SubheaderForm::form2 ? 0x28 : 0x08;
    const std::size_t sector = step + 8;
    // Rounded up because the last sector is short: (10040 + 2055) / 2056 is 5.
    const std::size_t sectors = (out.size() + sector - 1) / sector;
    for (std::size_t s = 0; s < sectors; ++s)
      EXPECT_TRUE(subheaderAt(out, s * sector, s + 1 == sectors ? dataMode | 0x81 : dataMode)) << "sector " << s;
    // The file's bytes sit where a full-size file's would; all else past them is zero.
    std::size_t at = 0, taken = 0, zerosWrong = 0;
    // `taken` counts data positions without the subheaders, so it indexes the source directly. The
    // file ends inside the third sector, at data byte 1904 of it in Form 1, and from there on zero
    // is expected. Mismatches are summed so that one shift gives one failure and not thousands.
    for (std::size_t s = 0; s < sectors; ++s) {
      at = s * sector + 8;
      for (std::size_t i = 0; i < step && at + i < out.size(); ++i, ++taken) {
        const std::uint8_t want = taken < data.size() ? data[taken] : 0;
        if (out[at + i] != want) ++zerosWrong;
      }
    }
    EXPECT_EQ(taken, 10000u);
    EXPECT_EQ(zerosWrong, 0u);
  }
}

TEST_F(TrackBuffer, FailedCopyLeavesTheWriteOffsetWhereItWas) {
  struct Case {
    const char* what;
    std::string bufferName;
    bool sourceExists;
    int result;
  };
  // The rows fail at different stages. /dev/full can be opened on Linux but refuses writes with
  // "no space left", so the copy gets as far as writing. A path below directories that don't exist
  // already fails when the buffer is opened.
  const Case cases[] = {
      {"write fails (device full)", "/dev/full", true, CTrackbufferMgr::kCopyWriteFailed},
      {"source missing", (dir / "TRACKBUF.TMP").string(), false, CTrackbufferMgr::kCopySourceNotOpened},
      {"track buffer cannot be opened", (dir / "no" / "such" / "TB.TMP").string(), true,
       CTrackbufferMgr::kCopyBufferNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buffer.SetName(c.bufferName);
    // A start other than 0 tells an offset that was kept from one that was reset.
    buffer.SetWriteOffset(1234);
    const std::string src = c.sourceExists ? source(bufferPattern(3000)) : (dir / "MISSING").string();
    EXPECT_EQ(buffer.CopyFileToBuffer(src, 3000, nullptr, 96, kMode2Form1, 2048, true), c.result);
    EXPECT_EQ(buffer.GetWriteOffset(), 1234u);
  }
}

// The block count sent to the window falls from 72 to 0 over the copy. A stop is an answer to such
// a report, so it takes effect between passes and the copy then has to undo its progress.
TEST_F(TrackBuffer, LargeCopiesReportBlocksLeftAndCanBeStopped) {
  env.profile.values["Advanced/NumberOfChunks"] = 1;
  const std::size_t size = 3 * CTrackbufferMgr::kReadSize;  // at least two passes of one read
  const std::string src = source(bufferPattern(size));
  BufferWindow window;
  window.waiting = 1;  // a message waits at the start: pumped, then the copy goes on
  ASSERT_EQ(buffer.CopyFileToBuffer(src, size, &window, 0, kMode1, 2048, false), 0);
  EXPECT_EQ(window.pumped, 1);
  ASSERT_FALSE(window.sent.empty());
  EXPECT_EQ(window.sent.front(), (std::pair<ProgressMessage, std::uint32_t>{ProgressMessage::kBlocksToCopy, 72}));
  EXPECT_EQ(window.sent.back(), (std::pair<ProgressMessage, std::uint32_t>{ProgressMessage::kBlocksToCopy, 0}));

  BufferWindow stopper;
  stopper.stopAfter = 1;  // the second report answers "stop"
  // The finished copy moved the offset to its end. Back at 0, the check below shows that the
  // stopped copy left nothing counted.
  buffer.SetWriteOffset(0);
  EXPECT_EQ(buffer.CopyFileToBuffer(src, size, &stopper, 0, kMode1, 2048, false), CTrackbufferMgr::kCopyStopped);
  EXPECT_EQ(buffer.GetWriteOffset(), 0u);

  // A small copy says nothing.
  BufferWindow quiet;
  ASSERT_EQ(buffer.CopyFileToBuffer(source(bufferPattern(100)), 100, &quiet, 0, kMode1, 2048, false), 0);
  EXPECT_TRUE(quiet.sent.empty());
}

// Plays the music cache: `unlocked` is what it claims it could free, `frees` is whether freeing
// works, and `asked` keeps the amount requested.
class FakeCacheSpace : public TrackBufferCacheSpace {
 public:
  bool OnSameVolume(const std::string&) const override { return sameVolume; }
  std::uint64_t UnlockedBytes() const override { return unlocked; }
  bool FreeSpace(std::uint64_t extra) override {
    asked = extra;
    return frees;
  }
  bool sameVolume = true, frees = true;
  std::uint64_t unlocked = 0, asked = 0;
};

// With 9 MB free, nine tenths are 8.1 MB, the figure in the message, so 10 MB are refused. A cache
// with 2 MB unlocked brings the sum to 10.1 MB and the same request succeeds.
TEST_F(TrackBuffer, CreateChecksNineTenthsOfTheFreeSpace) {
  constexpr std::uint32_t kMB = 1024 * 1024;
  std::string askedAbout;
  CTrackbufferMgr::SetFreeSpaceFunction([&](const std::string& path) -> std::uint64_t {
    askedAbout = path;
    return 9 * kMB;
  });
  CTrackbufferMgr fresh;  // no name yet: the numbered temporary directory decides
  std::uint32_t size = 0;
  EXPECT_EQ(fresh.Create(10 * kMB, size, true), CTrackbufferMgr::kNotEnoughSpace);
  EXPECT_EQ(askedAbout, env.temp.GetDirectory());
  ASSERT_EQ(env.messages.ids(), std::vector<int>{1282});
  EXPECT_EQ(env.messages.shown[0].second,
            "Disc creation requires 10.0 Mb of temp space.  Your temp directory has 8.1 Mb  of free space.  Please "
            "ensure the required temporary space is available and retry.");
  EXPECT_FALSE(fresh.IsCreated());
  EXPECT_TRUE(fresh.GetName().empty());

  // The music cache can give up what is missing.
  FakeCacheSpace cache;
  cache.unlocked = 2 * kMB;
  CTrackbufferMgr::SetMusicCache(&cache);
  ASSERT_EQ(fresh.Create(10 * kMB, size, true), CTrackbufferMgr::kCreated);
  // The shortfall is 1.9 MB, but the cache is asked for 2 MB.
  EXPECT_EQ(cache.asked, 2 * kMB);
  EXPECT_EQ(size, 10 * kMB);
  EXPECT_EQ(std::filesystem::file_size(fresh.GetName()), 10u * kMB);
  EXPECT_TRUE(fresh.IsFromTempDir());
  EXPECT_EQ(std::filesystem::path(fresh.GetName()).parent_path(), env.tempFolder);
  // The cache still claims 2 MB but now fails to free them, so the claim alone must not let the
  // buffer be created.
  cache.frees = false;
  CTrackbufferMgr other;
  EXPECT_EQ(other.Create(10 * kMB, size, true), CTrackbufferMgr::kNotEnoughSpace);

  // Without asking, a smaller buffer is made.
  CTrackbufferMgr::SetMusicCache(nullptr);
  CTrackbufferMgr quiet;
  ASSERT_EQ(quiet.Create(10 * kMB, size, false), CTrackbufferMgr::kCreated);
  // The division comes first, and the order shows in the result: 9437184 / 10 * 9 is 8493462,
  // while multiplying first would give 8493465.
  EXPECT_EQ(size, 9 * kMB / 10 * 9);
  EXPECT_EQ(quiet.GetSize(), size);
  quiet.Release();
  fresh.Release();
}

TEST_F(TrackBuffer, CreateFailureShows1302) {
  // A free space of 1 TB gets the request past the space check, so the failure comes from creating
  // the file in a directory that doesn't exist.
  CTrackbufferMgr::SetFreeSpaceFunction([](const std::string&) { return std::uint64_t{1} << 40; });
  const std::string bad = (dir / "missing" / "TB.TMP").string();
  buffer.SetName(bad);
  std::uint32_t size = 0;
  EXPECT_EQ(buffer.Create(4096, size, true), CTrackbufferMgr::kNotCreated);
  ASSERT_EQ(env.messages.ids(), std::vector<int>{1302});
  EXPECT_NE(env.messages.shown[0].second.find(bad), std::string::npos);
}

TEST_F(TrackBuffer, ReleaseGivesTheFileBackUnlessRetained) {
  CTrackbufferMgr::SetFreeSpaceFunction([](const std::string&) { return std::uint64_t{1} << 40; });
  for (int retain : {0, 1}) {
    SCOPED_TRACE(retain);
    env.profile.values["Advanced/RetainTrackBuffer"] = retain;
    // Emptied for each round, because the check below compares the whole list with a single entry.
    env.temp.released.clear();
    CTrackbufferMgr tb;
    std::uint32_t size = 0;
    ASSERT_EQ(tb.Create(100000, size, true), 0);
    // The name is copied now, since Release empties it and the file still has to be looked up
    // afterwards.
    const std::string name = tb.GetName();
    tb.SetWriteOffset(5000);
    EXPECT_EQ(tb.Release(), 1);
    EXPECT_EQ(env.temp.released, (std::vector<std::pair<std::string, bool>>{{name, retain != 0}}));
    EXPECT_EQ(std::filesystem::exists(name), retain != 0);
    EXPECT_TRUE(tb.GetName().empty());
    EXPECT_EQ(tb.GetSize(), CTrackbufferMgr::kDefaultSize);
    EXPECT_EQ(tb.GetWriteOffset(), 0u);
    EXPECT_FALSE(tb.IsCreated());
  }
  // A named file of kind 3 is deleted directly; of another kind it stays.
  for (auto [kind, stays] : {std::pair<std::uint32_t, bool>{CTrackbufferMgr::kKindDeleteOnRelease, false},
                             std::pair<std::uint32_t, bool>{1u, true}}) {
    // The file is written anew in each round, as the first round deletes it.
    const std::string own = source(bufferPattern(10), "OWN.TMP");
    CTrackbufferMgr tb;
    tb.SetName(own);
    tb.SetKind(kind);
    tb.Release();
    EXPECT_EQ(std::filesystem::exists(own), stays);
  }
}

// Uses a stored profile in place of the test's own values, so that a write by the destructor would
// be seen. The user's 64 KB must survive a buffer that was set to 512 KB.
TEST_F(TrackBuffer, DestructorLeavesTheUsersThresholdAlone) {
  platform::Profile profile;
  ASSERT_TRUE(profile.WriteProfileInt("Advanced", "TrackBufferThresholdInKB", 64).isOk());
  ApplicationProfileReader reader;
  Environment e;
  e.profile = &reader;
  e.temp = &env.temp;
  SetEnvironment(e);
  {
    // The inner block ends the buffer's life before the profile is read again. The default of 0 in
    // that read keeps a lost entry from looking like 64.
    CTrackbufferMgr tb;
    EXPECT_EQ(tb.GetThreshold(), 64u * 1024);
    tb.SetThreshold(512 * 1024);  // a layout's threshold
  }
  EXPECT_EQ(platform::Profile().GetProfileInt("Advanced", "TrackBufferThresholdInKB", 0), 64);
}

}  // namespace
}  // namespace engine::testing
