// The readers of a recorded session and the identification of a disc, on sessions built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/device/image_read_device.h"
#include "model/device/target_disc.h"
#include "model/engine/disc_descriptor_base.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/session_reader.h"
#include "plugins/isogen/tests/session_fixture.h"

using namespace fsgen::isogen;
using device::ImageReadDevice;
using fsgen::CTime;
using fsgen::FSysType;
using fsgen::testing::SessionFixture;

namespace {

// A device that notes the error-logging state of every read.
class LoggingDevice : public ImageReadDevice {
 public:
  using ImageReadDevice::ImageReadDevice;
  bool Read(std::uint32_t first, std::uint32_t count, void* buffer) override {
    statesAtRead.push_back(GetErrorLogState());
    return ImageReadDevice::Read(first, count, buffer);
  }
  std::vector<int> statesAtRead;
};

// The layout's disc model as the session reader sees it: block reads only.
class ImageDisc : public engine::DiscDescriptorBase {
 public:
  explicit ImageDisc(std::vector<std::uint8_t> bytes) : device_(std::move(bytes)) {}
  device::CTargetDisc* GetTargetDisc() override { return &target_; }
  void SetCloseDisc(std::uint32_t, int) override {}
  std::uint32_t GetTrackBufferSize() override { return 0; }
  void SetTrackBufferSize(std::uint32_t) override {}
  int ReadBlocks(std::uint32_t address, std::uint16_t count, void* buffer) override {
    return device_.Read(address, count, buffer) ? 1 : 0;
  }
  std::uint32_t GetWriteValue() override { return 0; }
  void SetWriteValue(std::uint32_t) override {}

 private:
  ImageReadDevice device_;
  device::CTargetDisc target_;
};

struct Info {
  std::string label = "old";
  CTime created = 0;
  FSysType kind = fsgen::kFSysMsDos;
};

Info sessionInfo(IsoFileSys& fs, ImageReadDevice& device, std::uint32_t start) {
  Info i;
  fs.GetSessionInfo(&device, start, i.label, i.created, i.kind);
  return i;
}

// The creation date is read in the zone it was recorded in, whatever this machine's zone.
TEST(SessionInfo, CreationDateKeepsItsRecordedZone) {
  struct Case {
    std::int16_t offset;  // 15-minute units, as recorded
    CTime created;
  };
  const Case cases[] = {
      {0, 1614834368},     // 2021-03-04 05:06:08 GMT
      {22, 1614814568},    // +5:30: 2021-03-03 23:36:08 GMT
      {-14, 1614846968},   // -3:30: 2021-03-04 08:36:08 GMT
      {0xC8, 1614834368},  // -14 hours is no zone: taken as GMT
      {52, 1614787568},    // +13:00: 2021-03-03 16:06:08 GMT
  };
  for (const Case& c : cases) {
    SessionFixture fx(0, 2048);
    fx.created = CDFileTime(2021, 3, 4, 5, 6, 8, c.offset);
    ImageReadDevice device(fx.build());
    IsoFileSys fs;
    EXPECT_EQ(sessionInfo(fs, device, 0).created, c.created) << c.offset;
  }
}

TEST(SessionInfo, KindFollowsTheDescriptorSet) {
  struct Case {
    SessionFixture::Extra extra;
    FSysType kind;
    const char* discName;
  };
  const Case cases[] = {
      {SessionFixture::Extra::none, fsgen::kFSysIso9660, "ISO9660"},
      {SessionFixture::Extra::joliet, fsgen::kFSysJoliet, "JOLIET"},
      // The scan ends at the boot record, so the supplementary descriptor at 18 is not seen.
      {SessionFixture::Extra::bootThenJoliet, fsgen::kFSysIso9660, "ISO9660"},
  };
  for (const Case& c : cases) {
    for (std::uint32_t start : {0u, 300u}) {
      SessionFixture fx(start, 2048);
      fx.extra = c.extra;
      fx.volumeId = "photos 96 #2";
      ImageReadDevice device(fx.build());
      IsoFileSys fs;
      const Info info = sessionInfo(fs, device, start);
      EXPECT_EQ(info.kind, c.kind) << int(c.extra) << " at " << start;
      EXPECT_EQ(info.label, "PHOTOS962");   // the model's filter of a volume identifier
      EXPECT_EQ(info.created, 1614834368);  // 2021-03-04 05:06:08 GMT

      ImageDisc disc(fx.build());
      Info fromDisc;
      fs.GetSessionInfo(&disc, start, fromDisc.label, fromDisc.created, fromDisc.kind);
      EXPECT_EQ(fromDisc.kind, c.kind);
      EXPECT_EQ(fromDisc.label, info.label);
      EXPECT_EQ(fromDisc.created, info.created);

      // The identifier always looks at the disc's first descriptor set for the Joliet name.
      int readResult = -1;
      std::string name = "unchanged";
      const unsigned long id = fs.GetDiscID(&device, readResult, name, start);
      EXPECT_EQ(readResult, 1);
      EXPECT_EQ(id, (fx.pathTableSize() << 16) + CDFileTime(2021, 3, 4, 5, 6, 8, 0).GetPackedTime());
      EXPECT_EQ(name, start == 0 ? c.discName : "ISO9660");
    }
  }
}

TEST(SessionInfo, BlankOrForeignDiscHasNoFileSystem) {
  IsoFileSys fs;
  ImageReadDevice blank(std::vector<std::uint8_t>(40 * 2048, 0));
  EXPECT_EQ(sessionInfo(fs, blank, 0).kind, fsgen::kFSysNone);
  EXPECT_EQ(sessionInfo(fs, blank, 0).label, "");

  // Type 1 without "CD001" is not an ISO 9660 descriptor.
  std::vector<std::uint8_t> foreign(40 * 2048, 0);
  foreign[16 * 2048] = 1;
  std::memcpy(&foreign[16 * 2048 + 1], "CDROM", 5);
  ImageReadDevice other(foreign);
  EXPECT_EQ(sessionInfo(fs, other, 0).kind, fsgen::kFSysNone);
  int readResult = -1;
  std::string name = "unchanged";
  EXPECT_EQ(fs.GetDiscID(&other, readResult, name, 0), 0u);
  EXPECT_EQ(readResult, 1);
  EXPECT_EQ(name, "unchanged");

  ImageReadDevice tooShort(std::vector<std::uint8_t>(10 * 2048, 0));
  EXPECT_EQ(sessionInfo(fs, tooShort, 0).kind, fsgen::kFSysNone);
  EXPECT_EQ(sessionInfo(fs, tooShort, 0xFFFFFFF8u).kind, fsgen::kFSysNone);  // start + 16 would wrap
  EXPECT_EQ(fs.GetDiscID(&tooShort, readResult, name, 0), 0u);
  EXPECT_EQ(readResult, 0);
  EXPECT_EQ(fs.GetDiscID(nullptr, readResult, name, 0), 0u);
}

TEST(SessionInfo, DiscIdReadsWithErrorLoggingOffAndRestoresIt) {
  SessionFixture fx(0, 2048);
  LoggingDevice device(fx.build());
  device.SetErrorLogState(1);
  IsoFileSys fs;
  int readResult = 0;
  std::string name;
  fs.GetDiscID(&device, readResult, name, 0);
  ASSERT_FALSE(device.statesAtRead.empty());
  for (int s : device.statesAtRead) EXPECT_EQ(s, 0);
  EXPECT_EQ(device.GetErrorLogState(), 1);

  // A failed first read is tried once more, with logging back on.
  LoggingDevice blank(std::vector<std::uint8_t>(8 * 2048, 0));
  blank.SetErrorLogState(1);
  fs.GetDiscID(&blank, readResult, name, 0);
  EXPECT_EQ(readResult, 0);
  ASSERT_GE(blank.statesAtRead.size(), 2u);
  EXPECT_EQ(blank.statesAtRead.back(), 1);
  EXPECT_EQ(blank.statesAtRead[blank.statesAtRead.size() - 2], 0);
}

// A type L table of `records` at `offset` in block 20 of an otherwise empty image.
std::vector<std::uint8_t> tableImage(const std::vector<CDPtRecord>& records, std::uint32_t offset,
                                     std::uint32_t& size) {
  std::vector<std::uint8_t> disc(30 * 2048, 0);
  size = 0;
  for (const CDPtRecord& r : records) {
    const auto n = CDPtRecord::GetPtRecordSize(r.name.size());
    TypeL_IsoPtRec w(disc.data() + 20 * 2048 + offset + size, n);
    w << r;
    size += n;
  }
  return disc;
}

TEST(PathTableFromCD, RecordsAcrossBlockEndsComeBackWhole) {
  // Records of 10 bytes from offset 1534: the 52nd starts 4 bytes before the end of block 20.
  std::vector<CDPtRecord> records{CDPtRecord("", 1, 0, 28)};
  for (int i = 1; i < 60; ++i) records.emplace_back("D" + std::to_string(i % 10), 1, 0, 100 + i);
  records.emplace_back(std::string(200, 'L'), 3, 0, 999);  // longer than a 136-byte name buffer
  std::uint32_t size = 0;
  const std::uint32_t offset = 1534;
  ImageReadDevice device(tableImage(records, offset, size));
  PathTableFromCD table(&device, 20, static_cast<std::uint16_t>(offset), size, CDPtType::typeL);
  std::uint32_t seq = 0;
  std::uint64_t pos = 0;
  std::uint64_t expectPos = 20 * 2048 + offset;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_TRUE(table.HasMore()) << i;
    CDPtRecord got;
    table.GetPtRecordInSequence(got, pos, seq);
    ASSERT_FALSE(table.Failed()) << i;
    EXPECT_EQ(seq, i + 1);
    EXPECT_EQ(pos, expectPos);
    EXPECT_EQ(got.name, records[i].name);
    EXPECT_EQ(got.extent, records[i].extent);
    EXPECT_EQ(got.parentNumber, records[i].parentNumber);
    expectPos += CDPtRecord::GetPtRecordSize(records[i].name.size());
  }
  EXPECT_FALSE(table.HasMore());
  EXPECT_FALSE(table.Failed());
}

TEST(PathTableFromCD, LastRecordAtABlockEndReadsNoFurther) {
  // 204 records of 10 bytes from offset 8 end exactly at the end of block 20.
  std::vector<CDPtRecord> records(204, CDPtRecord("AB", 1, 0, 5));
  std::uint32_t size = 0;
  ImageReadDevice device(tableImage(records, 8, size));
  ASSERT_EQ(8 + size, 2048u);
  PathTableFromCD table(&device, 20, 8, size, CDPtType::typeL);
  CDPtRecord rec;
  std::uint64_t pos = 0;
  std::uint32_t seq = 0;
  while (table.HasMore()) table.GetPtRecordInSequence(rec, pos, seq);
  EXPECT_FALSE(table.Failed());
  EXPECT_EQ(seq, 204u);
  EXPECT_EQ(device.readCalls(), 1u);
}

TEST(PathTableFromCD, TruncatedOrUnreadableTableFails) {
  std::uint32_t size = 0;
  std::vector<CDPtRecord> records{CDPtRecord("", 1, 0, 28), CDPtRecord("ABCDEF", 1, 0, 29)};
  ImageReadDevice device(tableImage(records, 0, size));
  // The table's size ends inside the second record.
  PathTableFromCD cut(&device, 20, 0, size - 2, CDPtType::typeL);
  CDPtRecord rec;
  std::uint64_t pos = 0;
  std::uint32_t seq = 0;
  cut.GetPtRecordInSequence(rec, pos, seq);
  EXPECT_FALSE(cut.Failed());
  cut.GetPtRecordInSequence(rec, pos, seq);
  EXPECT_TRUE(cut.Failed());
  EXPECT_EQ(rec.name, "");  // an empty record
  EXPECT_FALSE(cut.HasMore());
  // A table that runs past the end of the disc: its first block reads, the second does not.
  PathTableFromCD beyond(&device, 29, 0, 4096, CDPtType::typeL);
  while (beyond.HasMore()) beyond.GetPtRecordInSequence(rec, pos, seq);
  EXPECT_TRUE(beyond.Failed());
  EXPECT_EQ(seq, 204u);  // the 10-byte records that fit in the block that was read
}

TEST(DirFileFromCD, RecordsEndAtPaddingAndBrokenRecordsFail) {
  SessionFixture fx(0, 2048);
  fx.addFile(1, "A.TXT;1", 10);
  fx.addFile(1, "B.TXT;1", 20);
  std::vector<std::uint8_t> disc = fx.build();
  ImageReadDevice device(disc);
  const std::uint32_t block = fx.directoryExtent(1);
  DirFileFromCD dir(&device, block);
  std::vector<std::string> names;
  CDDirRecord rec;
  std::uint64_t pos = 0;
  std::uint32_t seq = 0;
  while (dir.GetDirRecordInSequence(rec, pos, seq)) names.push_back(rec.name);
  EXPECT_FALSE(dir.Failed());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(1, '\0'), std::string(1, '\1'), "A.TXT;1", "B.TXT;1"}));
  EXPECT_FALSE(dir.HasMore());

  const std::size_t third = fx.directoryAt(1) + 34 + 34;
  struct Break {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  for (const Break& b : {Break{"record shorter than 34", 0, 20}, Break{"identifier past the record", 32, 40},
                         Break{"record past the block", 0, 255}}) {
    std::vector<std::uint8_t> broken = disc;
    if (std::string(b.what) == "record past the block") {
      // Moves the record to the last 40 bytes of the block, then claims 255 bytes.
      std::memmove(&broken[fx.directoryAt(1) + 2008], &broken[third], 40);
      std::memset(&broken[third], 0, 40);
      broken[fx.directoryAt(1) + 2008] = b.value;
    } else {
      broken[third + b.offset] = b.value;
    }
    ImageReadDevice bad(broken);
    DirFileFromCD r(&bad, block);
    while (r.GetDirRecordInSequence(rec, pos, seq)) {
    }
    EXPECT_TRUE(r.Failed()) << b.what;
  }

  // A range inside the block: only its records.
  dir.ReSetEveryThing(block, 34, 68);
  names.clear();
  while (dir.GetDirRecordInSequence(rec, pos, seq)) names.push_back(rec.name);
  EXPECT_EQ(names, std::vector<std::string>{std::string(1, '\1')});
  EXPECT_EQ(pos, std::uint64_t(block) * 2048 + 34);

  ImageReadDevice empty(std::vector<std::uint8_t>(2048, 0));
  DirFileFromCD none(&empty, 5);
  EXPECT_FALSE(none.HasMore());
  EXPECT_TRUE(none.Failed());
}

}  // namespace

namespace {

// A medium of endless blocks that each read as a descriptor-set terminator.
class EndlessTerminators : public ImageReadDevice {
 public:
  EndlessTerminators() : ImageReadDevice(std::vector<std::uint8_t>(2048, 0)) {}
  bool Read(std::uint32_t, std::uint32_t count, void* buffer) override {
    reads += count;
    auto* b = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i, b += 2048) {
      std::fill_n(b, 2048, std::uint8_t{0});
      b[0] = 255;
      std::memcpy(b + 1, "CD001", 5);
      b[6] = 1;
    }
    return true;
  }
  std::uint64_t reads = 0;
};

}  // namespace

TEST(VdFromCD, ADiscOfNothingButDescriptorsIsNotReadToItsEnd) {
  EndlessTerminators device;
  fsgen::isogen::VdFromCD set(&device, 0);
  EXPECT_GT(device.reads, 1u);
  EXPECT_LE(device.reads, 300u);
}
