// The recorder driver wrapper against test driver libraries: binding and its messages, the
// pregap, the error guard, the media and TOC conversions, and unbound entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "model/engine/tests/engine_test_support.h"
#include "model/recording/driver_device.h"
#include "model/recording/tests/fake_driver/fake_driver.h"
#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// Loads small fake recorder drivers, lets CDriverDevice bind to them, and checks both the
// wrapper's answers and what reached the driver. A test calls control() first, which resets the
// library's control block, then scripts answers in that block, and only then calls open(), because
// constructing the device already uses them. The block is shared state: the fake records calls,
// records and counters there while the test reads the same memory. Messages raised during binding
// are collected separately by env_.
class DriverDeviceTest : public platform::testing::HomeFixture {
 protected:
  // The variant's control block, reset; the library stays loaded while the test holds it.
  FakeDriverControl& control(const std::string& library) {
    std::shared_ptr<platform::DynamicLibrary> lib;
    EXPECT_TRUE(platform::DynamicLibrary::load(library, lib).isOk()) << library;
    // Holding the library keeps the returned reference valid after the device has let go of its
    // own handle, so counters can be read once the device is destroyed.
    libs_.push_back(lib);
    auto* c = lib->function<FakeDriverControl* (*)()>("FakeControl")();
    *c = FakeDriverControl{};
    return *c;
  }
  std::unique_ptr<CDriverDevice> open(const std::string& library) {
    // Dropping earlier messages makes messages() report what this one construction raised, which
    // matters where a test opens several devices in a loop.
    env_.messages.shown.clear();
    return std::make_unique<CDriverDevice>(library, "devices\\Recorder", 'K', 1, 2, 3);
  }
  std::vector<int> messages() const { return env_.messages.ids(); }

  engine::testing::ScopedEnvironment env_;
  std::vector<std::shared_ptr<platform::DynamicLibrary>> libs_;
};

TEST_F(DriverDeviceTest, BindingAndItsMessages) {
  FakeDriverControl& full = control("dffakerecorder");
  {
    auto d = open("dffakerecorder");
    EXPECT_TRUE(d->IsValid());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(full.createInfo[0], 'K');
    EXPECT_EQ(full.createInfo[1], 1);
    EXPECT_EQ(full.createInfo[2], 2);
    EXPECT_EQ(full.createInfo[3], 3);
    std::uint32_t root = 0, name = 0, trace = 0;
    // The three 32-bit values follow the four address bytes, at offsets 4, 8 and 12; memcpy reads
    // them without relying on the alignment of the byte array.
    std::memcpy(&root, full.createInfo + 4, 4);
    std::memcpy(&name, full.createInfo + 8, 4);
    std::memcpy(&trace, full.createInfo + 12, 4);
    EXPECT_NE(root, 0u);
    EXPECT_NE(name, 0u);
    EXPECT_EQ(trace, 0u);  // the disc-creation log is off
    std::uint8_t h = 0, t = 0, l = 0;
    d->GetScsiAddress(&h, &t, &l);
    EXPECT_EQ(h * 100 + t * 10 + l, 123);
  }
  // Read after the inner scope has ended, since the device's destructor is what releases the
  // driver's recorder.
  EXPECT_EQ(full.destroyed, 1);

  struct Case {
    const char* library;
    std::function<void(FakeDriverControl&)> setup;
    std::vector<int> messages;
    bool valid;
    // A library refused for its version still expects 1, so the recorder it created must be
    // released; a refused creation expects 0 because there is nothing to release. Version -3
    // raises a message yet leaves the device valid.
    int destroyed;
  } cases[] = {
      {"dffakerecorder_v100", {}, {1102}, false, 1},
      {"dffakerecorder_noversion", {}, {1102}, false, 1},
      {"dffakerecorder", [](FakeDriverControl& c) { c.writerVersion = -3; }, {1328}, true, 1},
      {"dffakerecorder", [](FakeDriverControl& c) { c.createAnswer = false; }, {1099}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    FakeDriverControl& fake = control(c.library);
    // Has to sit between control(), which would wipe the setting, and open(), which acts on it.
    // The test for an empty function skips the rows that script nothing.
    if (c.setup) c.setup(fake);
    {
      auto d = open(c.library);
      EXPECT_EQ(messages(), c.messages);
      EXPECT_EQ(d->IsValid(), c.valid);
    }
    EXPECT_EQ(fake.destroyed, c.destroyed);
  }
  // Names with a directory part end just like a library that does not exist: message 1101 and an
  // invalid device, even where the last part resembles a real fake driver.
  for (const char* bad : {"dfnosuchrecorder", "../lib/libdffakerecorder", "lib/dffakerecorder", "/usr/lib/x"}) {
    SCOPED_TRACE(bad);
    auto d = open(bad);
    EXPECT_EQ(messages(), std::vector<int>{1101});
    EXPECT_FALSE(d->IsValid());
  }
}

TEST_F(DriverDeviceTest, PregapBeforeTheTrack) {
  struct Case {
    const char* library;
    std::int32_t setPreGapAnswer;
    std::uint32_t pregapFlag;
    std::uint16_t pauseAfter;
    // The values passed to SetPreGap, in blocks of which 75 make a second: a pause of 2 gives 150
    // and a pause of 4 gives 300. An empty list means that the call was not made.
    std::vector<std::uint32_t> pregaps;
    int writes;
    bool answer;
  } cases[] = {
      {"dffakerecorder_bare", 1, 1, 2, {}, 1, true},  // no SetPreGap: no pregap step
      {"dffakerecorder", 0, 0, 2, {150}, 0, false},   // SetPreGap refused: no track
      {"dffakerecorder", 1, 0, 4, {150}, 1, true},    // the flag clear: 150 whatever the pause
      {"dffakerecorder", 1, 1, 2, {150}, 1, true},    // 2 seconds
      {"dffakerecorder", 1, 1, 4, {300}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " pause " + std::to_string(c.pauseAfter));
    FakeDriverControl& fake = control(c.library);
    fake.setPreGapAnswer = c.setPreGapAnswer;
    auto d = open(c.library);
    ASSERT_TRUE(d->IsValid());
    common::TrackAttributes t;
    t.SetTrackType(common::kTrackAudio);
    common::TrackAttributesRecord r;
    t.GetAttributes(&r);
    // The pause is stored low byte first in bytes 18 and 19, so the record is fetched, patched and
    // put back to set it.
    r.bytes[18] = std::uint8_t(c.pauseAfter);
    r.bytes[19] = 0;
    t.SetAttributes(&r);
    d->SetTrackAttributes(t);
    common::TrackWriterSource s;
    s.pregapFlag = c.pregapFlag;
    s.trackLength = 4704;
    d->SetSource(s);
    EXPECT_EQ(d->WriteTrack(), c.answer);
    EXPECT_EQ(std::vector<std::uint32_t>(fake.pregaps, fake.pregaps + fake.pregapCount), c.pregaps);
    EXPECT_EQ(fake.writeTracks, c.writes);
    // With the pregap refused, no source or track record reaches the driver, so there is nothing
    // to compare.
    if (c.writes) {
      // Joins the length from its low and high bytes: 0x60 | 0x12 << 8 is 4704.
      EXPECT_EQ(fake.lastSource[10] | fake.lastSource[11] << 8, 4704);
      EXPECT_EQ(fake.lastSource[42], c.pregapFlag);
      EXPECT_EQ(fake.lastTrack[18], c.pauseAfter);
    }
  }
}

TEST_F(DriverDeviceTest, QueriesDropOnlyTheErrorsTheyRaised) {
  FakeDriverControl& fake = control("dffakerecorder");
  auto d = open("dffakerecorder");
  // Makes each query below add one error. Starting from an empty error list, the wrapper clears
  // after each query, so the three queries bring clears to 3 and leave no errors.
  fake.errorsPerQuery = 1;
  common::CMediaInfo info;
  d->GetMediaInfo(info);
  EXPECT_EQ(d->GetErrorCount(), 0);
  EXPECT_EQ(fake.clears, 1);
  EXPECT_EQ(d->ConfirmMedia(info, 0, 1), 0);
  EXPECT_EQ(d->GetNextWriteAddress(0, 1, 0), 1234);
  EXPECT_EQ(fake.clears, 3);
  // With errors already waiting, clearing would lose them. The two queries therefore add their
  // own, 2 + 1 + 1 = 4, and clears stays at 3.
  fake.errorCount = 2;  // an earlier failure's errors are kept
  d->GetMediaInfo(info);
  d->GetNextWriteAddress(0, 1, 0);
  EXPECT_EQ(d->GetErrorCount(), 4);
  EXPECT_EQ(fake.clears, 3);
}

TEST_F(DriverDeviceTest, MediaAndTocConversions) {
  FakeDriverControl& fake = control("dffakerecorder");
  auto d = open("dffakerecorder");
  struct Case {
    std::uint16_t flags;
    std::uint8_t first, last;
    // The expected size is the driver's 1000 blocks plus an allowance when the flag is set: 11250
    // for the pair 0 and 1, otherwise 6750. The pair 0 and 2 shows that a first value of 0 alone
    // does not earn the larger one.
    std::uint32_t blocks;
  } cases[] = {
      {0x0001, 0, 1, 1000 + 11250}, {0x0001, 1, 2, 1000 + 6750}, {0x0001, 0, 2, 1000 + 6750}, {0x0000, 0, 1, 1000}};
  for (const Case& c : cases) {
    std::memset(fake.media, 0, sizeof fake.media);
    fake.media[2] = std::uint8_t(c.flags);
    fake.media[4] = 1000 & 0xFF, fake.media[5] = 1000 >> 8;
    fake.media[10] = c.first, fake.media[11] = c.last;
    fake.media[17] = 0xEE;  // past the 17 bytes read
    common::CMediaInfo info;
    d->GetMediaInfo(info);
    EXPECT_EQ(info.blocks, c.blocks) << c.flags << " " << int(c.first) << " " << int(c.last);
  }

  // Builds the driver's table by hand. Six-byte track entries start at byte 6, ten-byte session
  // entries at 600, which is 6 + 99 * 6, and the closing entry at 1590, which is 600 + 99 * 10.
  std::uint8_t* toc = fake.toc;
  toc[0] = 2, toc[1] = 1, toc[2] = 1;
  // An entry holds number, control and a start stored low byte first, so 0x2C, 0x01 reads as 300.
  // The wrapper exchanges the halves of the control byte, turning 0x14 into 0x41.
  const std::uint8_t tracks[] = {1, 0x14, 0, 0, 0, 0, 2, 0x10, 0x2C, 0x01, 0, 0};
  std::memcpy(toc + 6, tracks, sizeof tracks);
  toc[600] = 1, toc[601] = 2, toc[602] = 0x96;
  toc[1590] = 0xAA, toc[1596] = 0x55;
  device::CDiscToc out;
  ASSERT_TRUE(d->ReadToc(out));
  ASSERT_EQ(out.GetTrackCount(), 2);
  EXPECT_EQ(out.GetTrack(0)->control, 0x41);
  EXPECT_EQ(out.GetTrack(1)->control, 0x01);
  EXPECT_EQ(out.GetTrack(1)->start, 300u);
  ASSERT_EQ(out.GetSessionCount(), 1);
  EXPECT_EQ(out.GetSession(0)->value0, 0x96u);
  ASSERT_NE(out.GetClosing(), nullptr);
  EXPECT_EQ(out.GetClosing()->byte0, 0xAA);
  EXPECT_EQ(out.GetClosing()->value1, 0x55u);
}

TEST_F(DriverDeviceTest, UnboundEntryPointsAnswerTheirFailureValues) {
  // Two kinds of absence are compared: this library is refused at binding, so nothing is callable,
  // while the bare one binds but lacks the optional entries.
  FakeDriverControl& unbound = control("dffakerecorder_v100");
  auto d = open("dffakerecorder_v100");
  ASSERT_FALSE(d->IsValid());
  FakeDriverControl& bare = control("dffakerecorder_bare");
  auto b = open("dffakerecorder_bare");
  ASSERT_TRUE(b->IsValid());
  std::uint8_t block[2048];
  for (CDriverDevice* dev : {d.get(), b.get()}) {
    SCOPED_TRACE(dev->IsValid() ? "missing optional entries" : "unbound device");
    EXPECT_FALSE(dev->WritePacket());
    EXPECT_FALSE(dev->DiscRecovery());
    EXPECT_FALSE(dev->ExchangeDisc());
    EXPECT_EQ(dev->PreparePregap("x"), 0u);
    EXPECT_EQ(dev->ReservedPrepare(0), 0);
    dev->CleanupSession();
    // A missing preparation step counts as done on a valid device, so recording can go on without
    // it, but as a failure on an unbound one.
    EXPECT_EQ(dev->PrepareSession(common::SesnAttributes()), dev->IsValid());
    EXPECT_EQ(dev->PrepareTrack(0), dev->IsValid());
  }
  common::DriveCaps caps;
  d->GetDriveCaps(caps);
  EXPECT_EQ(caps.flags, 0);
  common::CMediaInfo info;
  d->GetMediaInfo(info);
  // The failure value here is 1, the opposite of most calls below; the working fake answers 0.
  EXPECT_EQ(d->ConfirmMedia(info, 0, 1), 1);
  EXPECT_FALSE(d->IsMediaPresent());
  EXPECT_FALSE(d->IsDriveReady());
  EXPECT_EQ(d->GetErrorCount(), 0);
  EXPECT_EQ(d->GetError(0), nullptr);
  d->ClearErrors();
  device::CDiscToc toc;
  EXPECT_FALSE(d->ReadToc(toc));
  EXPECT_EQ(d->GetErrorLogState(), 1);
  d->SetErrorLogState(0);
  // Starting from 7 rather than 0 shows that an unbound device leaves the caller's variable alone
  // instead of zeroing it.
  std::uint32_t position = 7;
  std::uint16_t level = 7;
  d->GetProgressParams(&position, &level);
  EXPECT_EQ(position, 7u);
  device::WriterMemoryInfo memory;
  EXPECT_FALSE(d->CheckWriterMemory(memory));
  EXPECT_FALSE(d->WriteTrack());
  EXPECT_FALSE(d->FixateSession(0));
  EXPECT_FALSE(d->LockTray(1));
  EXPECT_FALSE(d->EjectMedia(1));
  EXPECT_FALSE(d->Read(0, 1, block));
  EXPECT_EQ(d->GetNextWriteAddress(0, 1, 0), -1);
  EXPECT_FALSE(d->RemountMedia());
  // Neither driver may have been entered by the calls above. Creating the recorder is not part of
  // this count, as the bare device was created and still shows 0.
  EXPECT_EQ(unbound.calls, 0);
  EXPECT_EQ(bare.calls, 0);
  EXPECT_EQ(bare.foreignHandles, 0);
}

}  // namespace
}  // namespace recording
