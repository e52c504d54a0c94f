// Recorder descriptions, the "default" value and the bus scan over the simulated bus with the
// real busscan.
#include <gtest/gtest.h>

#include <string>

#include "model/device/null_device.h"
#include "model/engine/engine_env.h"
#include "model/recording/driver_device.h"
#include "model/recording/recorder_list.h"
#include "platform/core/dynlib.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/scsi/devices.h"
#include "plugins/cdrkern/testing/writer_stand.h"

namespace recording {
namespace {

// Checks how a recorder on the bus gets its name and how the chosen one is remembered.
// Descriptions are parsed and matched against inquiry texts, then looked up in the registry values
// scsi1, scsi2 and onwards under the key this helper opens. The scan test takes one simulated
// recorder from list entry to opened device to saved "default" value. Its steps depend on their
// order, since each works on the registry values and scanner entries left by the one before.
platform::RegistryKey devices() { return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey); }

// A pattern must be used up, but the text may go on: "C43" matches "C4324", while "C4324X" does
// not. The fields are name, vendor, product, drive name, library, drive type and an optional
// revision.
TEST(RecorderDescriptions, PatternsAgainstInquiryTexts) {
  struct Case {
    const char* description;
    const char *vendor, *product, *revision;
    bool matches;
  } cases[] = {
      {"R,HP,C4?,D,L,75", "HP      ", "C4324           ", "1.0 ", true},
      {"R,hp,C4?,D,L,75", "HP", "C4324", "", true},         // case-blind
      {"R,H?,C43,D,L,75", "HP", "C4324", "", true},         // '?' and a prefix
      {"R,HP,C4324X,D,L,75", "HP", "C4324", "", false},     // longer than the text
      {"R,HP,C4324?,D,L,75", "HP", "C4324", "", true},      // past the text's end only '?' matches
      {"R,HP,C4324??,D,L", "HP", "C4324  ", "", true},      // trailing blanks gone, '?' past the end
      {"R,HP,C4,D,L,75,1.1", "HP", "C4324", "1.0", false},  // the revision pattern
      {"R,HP,C4,D,L,75,1.?", "HP", "C4324", "1.0", true},
      {"R,HP,C4,D", "HP", "C4324", "", false},  // fewer than five fields
      {"R,,,D,L", "ANY", "THING", "", true},    // empty patterns match everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(RecorderDescription::Parse(c.description).Matches(c.vendor, c.product, c.revision), c.matches);
  }
  const RecorderDescription d = RecorderDescription::Parse("Name,V,P,devices\\Recorder,burnerdrv,75,REV");
  EXPECT_EQ(d.name, "Name");
  EXPECT_EQ(d.driveName, "devices\\Recorder");
  EXPECT_EQ(d.library, "burnerdrv");
  // The sixth field is a character code in decimal, and 75 is 'K'. A missing field or one that is
  // no number gives 0.
  EXPECT_EQ(d.driveType, 'K');
  EXPECT_EQ(RecorderDescription::Parse("N,V,P,D,L").driveType, 0);
  EXPECT_EQ(RecorderDescription::Parse("N,V,P,D,L,xy").driveType, 0);
  // Cut at 255 characters: a revision beyond that is gone.
  EXPECT_FALSE(
      RecorderDescription::Parse(std::string("N,V,P,D,L,75,") + std::string(250, ' ') + "X").Matches("V", "P", "Y"));
}

// A value needs three fields, each from 0 to 255, so "1,2", 300, 256 and -1 are refused. Letters
// read as 0, which makes "x,y,z" a found recorder at 0,0,0.
TEST(RecorderDescriptions, DefaultValues) {
  struct Case {
    const char* text;
    bool found, null = false;
    int adapter = 0, target = 0, lun = 0;
  } cases[] = {
      {"nullDevice", true, true, 0, 0, 0},
      {"NULLDEVICE", true, true, 0, 0, 0},
      {"0,4,0", true, false, 0, 4, 0},
      {"100,0,0", true, false, 100, 0, 0},
      {"1,2", false},
      {"300,0,0", false},
      {"0,0,256", false},
      {"-1,0,0", false},
      {"", false},
      {"x,y,z", true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = ParseDefaultRecorder(c.text);
    ASSERT_EQ(d.has_value(), c.found);
    // A refused value holds nothing to compare.
    if (!d) continue;
    EXPECT_EQ(d->nullDevice, c.null);
    EXPECT_EQ(d->adapter, c.adapter);
    EXPECT_EQ(d->target, c.target);
    EXPECT_EQ(d->lun, c.lun);
  }
}

class RecorderListTest : public platform::testing::HomeFixture {};

TEST_F(RecorderListTest, DescriptionsEndAtTheFirstGapAndAt999) {
  // The numbering starts at "scsi1", so a lone "scsi2" is never reached.
  ASSERT_TRUE(devices().setString("scsi2", "Second,HP,C4,D,L,75").isOk());
  EXPECT_FALSE(FindRecorderDescription("HP", "C4324", ""));  // no "scsi1"
  ASSERT_TRUE(devices().setString("scsi1", "First,XX,YY,D,L,75").isOk());
  // A description that does not match is passed over; only a missing number ends the search.
  EXPECT_EQ(FindRecorderDescription("HP", "C4324", "")->name, "Second");
  // Overwrites the two values above as well, leaving 1 to 999 without a match. The one that would
  // match is number 1000, beyond the last number looked up.
  for (int n = 1; n <= 1000; ++n)
    ASSERT_TRUE(devices().setString("scsi" + std::to_string(n), n == 1000 ? "Late,HP,C4,D,L" : "X,XX,YY,D,L").isOk());
  EXPECT_FALSE(FindRecorderDescription("HP", "C4324", ""));
  ASSERT_TRUE(devices().setString("scsi999", "Last,HP,C4,D,L").isOk());
  EXPECT_EQ(FindRecorderDescription("HP", "C4324", "")->name, "Last");
}

TEST_F(RecorderListTest, ScanOfTheSimulatedBus) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  // The value is empty after seeding, so the null device is not listed and the scan below finds
  // one entry.
  EXPECT_EQ(devices().getString("nullDevice"), "");
  CBusScanner scanner;
  ASSERT_TRUE(scanner.IsReady());
  EXPECT_TRUE(scanner.HasConfiguredRecorder());
  // The result is 0 when each recorder found has a description; the end of this test gets 1 for
  // the one left out.
  EXPECT_EQ(scanner.ScanBus(), 0);
  ASSERT_EQ(scanner.GetCount(), 1u);
  const std::string label = "Simulated Recorder - han:" + std::to_string(scsi::kSimulatedAdapter) + " id:0 lun:0";
  EXPECT_EQ(scanner.GetEntryAt(0)->GetLabel(), label);
  EXPECT_EQ(scanner.GetEntryAt(0)->GetKind(), 0);
  EXPECT_EQ(scanner.GetEntryAt(1), nullptr);
  EXPECT_EQ(scanner.CreateRecorderAt(1), nullptr);
  {
    // The real recorder driver over the simulated recorder; the kernel writer answers its version.
    std::unique_ptr<scsi::Transport> recorder;
    ASSERT_TRUE(scsi::shareDrive("sim:Recorder", recorder).isOk());
    // The stand is given a bare pointer, so the transport is declared before it and must outlive
    // it.
    auto stand = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{recorder.get()});
    ASSERT_TRUE(stand->started());
    engine::Environment env;
    std::vector<int> shown;
    struct Sink : engine::MessageSink {
      std::vector<int>* ids;
      void Show(int id, const std::string&) override { ids->push_back(id); }
    } sink;
    sink.ids = &shown;
    env.messages = &sink;
    // The scanner's messages go to the sink from here on, and an empty list afterwards shows that
    // opening the recorder reported nothing.
    engine::SetEnvironment(env);
    const auto device = scanner.CreateRecorderAt(0);
    // The environment points at the local sink and must be reset before that goes out of scope.
    // The assertions wait until after this, because a failing ASSERT returns at once and would
    // leave the pointer behind.
    engine::SetEnvironment({});
    stand.reset();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(shown.empty()) << shown.size();
    ASSERT_TRUE(device->IsValid());
    EXPECT_FALSE(device->IsNullDevice());
    EXPECT_EQ(device->GetName(), label);
    EXPECT_STREQ(device->GetDriveName(), "devices\\Recorder");
    // A blank disc: the driver's free blocks and the first session's overhead.
    std::shared_ptr<platform::DynamicLibrary> burnerdrv;
    ASSERT_TRUE(platform::DynamicLibrary::load("burnerdrv", burnerdrv).isOk());
    std::uint8_t raw[20] = {};
    // The cast to a reference throws if the scanner made another kind of device, so the handle is
    // known to be a driver's.
    const auto handle = dynamic_cast<CDriverDevice&>(*device).GetDriveHandle();
    // Asks the driver directly, to compare its raw answer with what the device object reports.
    ASSERT_EQ(burnerdrv->function<std::int32_t (*)(std::uint32_t, std::uint8_t*)>("GetMediaInfo")(handle, raw), 1);
    ASSERT_EQ(raw[2] & 1, 1);
    ASSERT_EQ(raw[10], 0);
    ASSERT_EQ(raw[11], 1);
    common::CMediaInfo info;
    device->GetMediaInfo(info);
    // Bytes 4 to 7 are put together low byte first.
    EXPECT_EQ(info.blocks, std::uint32_t(raw[4] | raw[5] << 8 | raw[6] << 16 | raw[7] << 24) + 11250);
    EXPECT_EQ(device->GetErrorCount(), 0);
  }

  // The simulated recorder is listed first once it has a name, unless switched off.
  ASSERT_TRUE(devices().setString("nullDevice", "Test Recorder").isOk());
  EXPECT_EQ(scanner.ScanBus(), 0);
  ASSERT_EQ(scanner.GetCount(), 2u);
  EXPECT_EQ(scanner.GetEntryAt(0)->GetLabel(), "Test Recorder");
  const auto device = scanner.CreateRecorderAt(0);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsNullDevice());
  EXPECT_EQ(device->GetName(), "Test Recorder");
  // Takes effect at the next scan, which then lists only the recorder on the bus, again at index
  // 0.
  scanner.SetListSimulated(false);
  EXPECT_EQ(scanner.ScanBus(), 0);
  EXPECT_EQ(scanner.GetCount(), 1u);

  // The chosen recorder is kept in "default" and found again.
  scanner.SaveDefaultEntry(*scanner.GetEntryAt(0));
  // Saved as adapter, target and lun, the form that ParseDefaultRecorder reads.
  EXPECT_EQ(devices().getString("default"), std::to_string(scsi::kSimulatedAdapter) + ",0,0");
  const auto chosen = scanner.GetDefaultEntry();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->GetLabel(), label);
  ASSERT_TRUE(devices().setString("default", "NullDevice").isOk());
  // Without a name of its own, the null device is labelled "nullDevice". It is still found as the
  // default although listing it is switched off.
  ASSERT_TRUE(devices().setString("nullDevice", "").isOk());
  EXPECT_EQ(scanner.GetDefaultEntry()->GetLabel(), "nullDevice");
  // A well-formed value, but no recorder sits at target 7, so there is no default entry.
  ASSERT_TRUE(devices().setString("default", "0,7,0").isOk());
  EXPECT_EQ(scanner.GetDefaultEntry(), nullptr);

  // A recorder no description names is left out.
  ASSERT_TRUE(devices().setString("scsi1", "Other,NOBODY,NOTHING,D,L,75").isOk());
  EXPECT_EQ(scanner.ScanBus(), 1);
  EXPECT_EQ(scanner.GetCount(), 0u);
}

}  // namespace
}  // namespace recording
