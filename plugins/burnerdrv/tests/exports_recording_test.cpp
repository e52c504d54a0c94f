// A disc recorded through the library's exports as discforge drives them: libburnerdrv loaded by
// bare name sends its commands through aspilink to the simulated recorder of the "devices" key,
// and trackio's writer (the writer driver) reaches the same recorder through the kernel's port.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/scsi/devices.h"
#include "plugins/burnerdrv/tests/library_binding.h"
#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace burnerdrv::testing {
namespace {

class ExportsRecordingTest : public SharedRecorderSources {
 protected:
  void SetUp() override {
    SharedRecorderSources::SetUp();
    // An ASSERT in a called function returns only from that function, so both the base SetUp and
    // load() need this check after them; without it the next lines could call through null
    // pointers.
    ASSERT_FALSE(HasFatalFailure());
    drv_.load();
    ASSERT_FALSE(HasFatalFailure());
    const scsi::Address& a = address();
    // Byte 0 is the drive type code and bytes 1 to 3 the bus address; two 32-bit name handles go
    // in at offsets 4 and 8. Bytes 12 to 15 stay zero, which asks for no trace log.
    std::uint8_t info[16] = {'K', std::uint8_t(a.adapter), std::uint8_t(a.target), std::uint8_t(a.lun)};
    const std::uint32_t root = name("SOFTWARE\\Halvane Corp\\Halvane Discforge"), section = name("devices\\Recorder");
    std::memcpy(info + 4, &root, 4);
    std::memcpy(info + 8, &section, 4);
    h_ = drv_.CreateDrive(info);
    ASSERT_NE(h_, 0u);
  }
  void TearDown() override {
    // The drive is closed while the library is still held, because DestroyDrive points into it.
    // After a failed load lib is null and there is nothing to call.
    if (drv_.lib) drv_.DestroyDrive(h_);
    drv_.lib.reset();
    for (std::uint32_t n : names_) platform::HandleTable::process().remove(n);
    SharedRecorderSources::TearDown();
  }
  std::uint32_t name(const std::string& s) {
    // The record has room for 32-bit handles only, not pointers. Each string sits in its own heap
    // object, so its address survives growth of the vector, and size() + 1 takes in the closing
    // NUL.
    strings_.push_back(std::make_unique<std::string>(s));
    names_.push_back(platform::HandleTable::process().addRange(strings_.back()->data(), s.size() + 1));
    return names_.back();
  }
  int writeTrack(std::uint32_t type, const std::vector<fs::path>& files, std::uint32_t start = 0) {
    const TrackRecords r = trackRecords(type, files, start);
    EXPECT_EQ(drv_.SetPreGap(h_, 150), 1);
    return drv_.WriteTrack(h_, r.track.bytes.data(), r.source);
  }
  int fixate() {
    const common::SesnAttributesRecord r = sessionRecord();
    return drv_.FixateSession(h_, r.bytes.data(), 0);
  }
  std::vector<std::string> errorTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < drv_.GetErrorCount(h_); ++i) {
      std::uint8_t e[347] = {};
      drv_.GetError(h_, i, e, sizeof e);
      out.emplace_back(reinterpret_cast<const char*>(e + 27));
    }
    return out;
  }

  Driver drv_{};
  std::uint32_t h_ = 0;
  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::uint32_t> names_;
};

TEST_F(ExportsRecordingTest, TwoSessionsReadBackThroughOutsideTools) {
  const fs::path image = iso("one");
  const fs::path w1 = wave("one.wav", "440"), w2 = wave("two.wav", "660");
  ASSERT_EQ(writeTrack(1, {image}), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(writeTrack(0, {w1}, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(writeTrack(0, {w2}, 44), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  const std::int32_t next = drv_.GetNextWriteAddress(h_, 0, 0, 1);
  ASSERT_GT(next, 0);
  // The second image is built for the address just answered: with next at 12000 the argument would
  // read "0,12000". It therefore has to be made after the first session is fixated.
  ASSERT_EQ(writeTrack(1, {iso("two", {"-C", "0," + std::to_string(next)})}), 1)
      << ::testing::PrintToString(errorTexts());
  ASSERT_EQ(fixate(), 1) << ::testing::PrintToString(errorTexts());
  ASSERT_FALSE(discFile().empty());
  judgeDisc(discFile(), "one", {w1, w2}, next);
}

}  // namespace
}  // namespace burnerdrv::testing
