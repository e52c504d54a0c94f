// The writing path of the recorder classes against a scripted recorder that logs every command:
// the track-writer block as filled, the writer's errors as records, the regions, indexes and
// pregap sectors of the write protocol, fixation and disc recovery.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "plugins/burnerdrv/recorders.h"
#include "plugins/burnerdrv/tests/ports.h"

namespace burnerdrv::testing {
namespace {

// The drive is pointed at this root in SetUp and key() writes below the same one, so a setting a
// test stores is the one the drive reads.
constexpr const char* kRoot = "SOFTWARE\\Halvane Corp\\Halvane Discforge";

// Packs two decimal digits into one byte, so `v` must stay below 100: 42 gives 0x42.
std::uint8_t bcd(unsigned v) { return std::uint8_t((v / 10) << 4 | (v % 10)); }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift so that a value with bit 31 set does not shift into the
// sign of an int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
// Appends the block as minute, second and frame in BCD, counted from block -150, which is
// 00:00:00. Block 1000 becomes 1150 frames, that is 00:15:25. A block below -150 would go negative
// and has no such form.
void msf(std::vector<std::uint8_t>& v, std::int32_t lba) {
  const std::int32_t a = lba + 150;
  v.push_back(bcd(unsigned(a / 4500)));
  v.push_back(bcd(unsigned(a / 75 % 60)));
  v.push_back(bcd(unsigned(a % 75)));
}

// One logged command. `data` holds a copy of the payload for commands that send data to the
// recorder and stays empty for the others.
struct Sent {
  std::vector<std::uint8_t> cdb, data;
};

// A recorder whose program memory area lists `pma` (track, start, stop) and whose table of
// contents ends at track `tocLast`. Blocks below `writtenEnd` are burnt; `failWrites` makes
// every write fail with a plain write error.
class ScriptPort : public CommandPort {
 public:
  // `stop` is the block after the track's last one: with {1, 0, 1000} the tests expect the next
  // region to start at 1000.
  struct Entry {
    std::uint8_t track;
    std::int32_t start, stop;
  };
  std::vector<Entry> pma;
  // 0 makes the table of contents unreadable. A value equal to the last track in `pma` makes the
  // disc look fully closed, a lower one leaves a track open.
  std::uint8_t tocLast = 0;
  // At -150, the lowest address the tests write to, no write is refused as already burnt.
  std::int32_t writtenEnd = -150;
  bool failWrites = false;
  std::uint8_t failAsc = 0x0C;  // the additional sense code of a failed write (key 3)
  // How many of the coming 0xE3 commands fail; each failure counts it down, after which they
  // succeed again.
  int closeFailures = 0;
  // Not owned; null turns logging off.
  std::vector<Sent>* log = nullptr;

  // Answers 1 for success and 0 for a check condition, whose cause is then in `sense`. The command
  // is logged before it is judged, so a failed one appears in the log too.
  int Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) override {
    const std::uint8_t* c = cdb.data();
    if (log) {
      Sent s{std::vector<std::uint8_t>(c, c + cdb.size()), {}};
      if (direction == scsicmd::kDataOut) s.data.assign(data.data(), data.data() + data.size());
      log->push_back(std::move(s));
    }
    // Cleared for every command, so the sense of an earlier failure can't be read as belonging to
    // this one.
    std::memset(sense.data(), 0, sense.size());
    sense.targetStatus = 0;
    // Fixed-format sense: response code 0x70, the key in byte 2, the additional code in byte 12.
    // Target status 2 is CHECK CONDITION.
    auto check = [&](std::uint8_t key, std::uint8_t asc) {
      sense.SetByte(0, 0x70);
      sense.SetByte(2, key);
      sense.SetByte(12, asc);
      sense.targetStatus = 2;
      return 0;
    };
    // Copies no more than the caller's buffer holds, so a caller asking for just the header gets a
    // cut answer that still counts as success.
    auto answer = [&](const std::vector<std::uint8_t>& v) {
      std::memcpy(data.data(), v.data(), std::min<std::size_t>(v.size(), data.size()));
      return 1;
    };
    switch (c[0]) {
      case 0x43:
        if (tocLast == 0) return check(8, 0x8F);
        // The length field 10 counts what follows its own two bytes: first and last track, then
        // one eight-byte track descriptor.
        return answer({0, 10, 1, tocLast, 0, 0x14, 1, 0, 0, 0, 0, 0});
      case 0xC4: {
        if (pma.empty()) return check(8, 0xB5);
        // Length is 2 for the first and last track numbers plus 10 for each entry: three leading
        // bytes, the stop as MSF, a zero, and the start as MSF. It is a single byte, so the list
        // may hold 25 tracks at most.
        std::vector<std::uint8_t> v = {0, std::uint8_t(2 + 10 * pma.size()), bcd(pma.front().track),
                                       bcd(pma.back().track)};
        for (const Entry& e : pma) {
          v.insert(v.end(), {0x14, 0, bcd(e.track)});
          msf(v, e.stop);
          v.push_back(0);
          msf(v, e.start);
        }
        return answer(v);
      }
      case 0x2A:
        // Tested before the written area, so with `failWrites` set a write into burnt blocks also
        // reports key 3 and tells nothing about where the burnt area ends.
        if (failWrites) return check(3, failAsc);
        // The address is read as signed because pregap blocks of the first track lie below 0. With
        // `writtenEnd` 200000, block 199999 is refused and 200000 accepted.
        if (std::int32_t(be32(c + 2)) < writtenEnd) return check(5, 0xB6);
        return 1;
      case 0xE3:
        if (closeFailures > 0) {
          --closeFailures;
          return check(4, 0x44);
        }
        return 1;
      // Other commands succeed and leave the data buffer as the caller passed it.
      default: return 1;
    }
  }
  void SetAddress(std::uint8_t, std::uint8_t, std::uint8_t) override {}
};

// Runs a real RCD1000WoDrive on a ScriptPort. A test scripts the port, hands over track and source
// records, calls the drive, and then reads the log through regions(), descriptors() and writes().
// Those scan the whole log, so a test with several stages clears it between them.
class WritingTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    auto p = std::make_unique<ScriptPort>();
    // Kept before the drive takes ownership, so the script can still be changed; it is valid only
    // as long as `drive` lives.
    port = p.get();
    port->log = &log;
    drive = std::make_unique<RCD1000WoDrive>(std::move(p));
    drive->SetRegistryRoot(kRoot);
    drive->SetDeviceSection("devices\\Recorder");
    drive->Open(0, 1, 0);
    // Drops whatever Open sent, so that a test counts just the commands it caused itself.
    log.clear();
  }
  void TearDown() override {
    // The drive goes first, while the source lists it was given are still registered; `port`
    // dangles from here on.
    drive.reset();
    for (std::uint32_t h : handles) platform::HandleTable::process().remove(h);
    HomeFixture::TearDown();
  }
  platform::RegistryKey key(const std::string& sub) {
    return platform::RegistryKey(platform::Hive::localMachine, std::string(kRoot) + "\\" + sub);
  }
  void track(std::uint32_t type, std::uint32_t audioControl = 0) {
    common::TrackAttributes t;
    t.SetTrackType(type);
    t.SetAudioControl(audioControl);
    common::TrackAttributesRecord r;
    t.GetAttributes(&r);
    drive->SetTrackAttributes(r.bytes.data());
  }
  // `bytes` is the length of the track's data, so callers multiply blocks by the block size of
  // their track type. With `list` 0 the source names no file list.
  void source(std::uint32_t bytes, std::uint16_t speed = 4, bool raw = false, std::uint32_t list = 0,
              std::uint16_t count = 0) {
    common::TrackWriterSource s;
    s.speedCode = speed;
    s.trackLength = bytes;
    s.rawFlag = raw ? 1 : 0;
    s.sourceCount = count;
    if (list) s.SetBufferSource(list);
    std::uint8_t rec[common::TrackWriterSource::kRecordSize];
    s.ToRecord(rec, list);
    drive->SetSource(rec);
  }
  // Writable access to the drive's own parameter block, which lets a test play the writer driver
  // and leave error entries in it.
  std::uint8_t* params() { return const_cast<std::uint8_t*>(drive->TrackWriterParams()); }
  // (start, length) of every region declared, in order.
  std::vector<std::pair<std::int32_t, std::uint32_t>> regions() const {
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    for (const Sent& s : log)
      if (s.cdb[0] == 0xB3) out.emplace_back(std::int32_t(be32(&s.cdb[2])), be32(&s.cdb[6]));
    return out;
  }
  // 0xC2 also carries the table of contents at fixation. That payload is longer than four bytes,
  // and the size test keeps it out. Byte 2 of a descriptor is the track and byte 3 the index.
  std::vector<std::vector<std::uint8_t>> descriptors() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Sent& s : log)
      if (s.cdb[0] == 0xC2 && s.data.size() == 4) out.push_back(s.data);
    return out;
  }
  // (first block, count) of every WRITE(10).
  std::vector<std::pair<std::int32_t, std::uint16_t>> writes() const {
    std::vector<std::pair<std::int32_t, std::uint16_t>> out;
    for (const Sent& s : log)
      if (s.cdb[0] == 0x2A) out.emplace_back(std::int32_t(be32(&s.cdb[2])), std::uint16_t(s.cdb[7] << 8 | s.cdb[8]));
    return out;
  }
  const GeneralError* error(int i) const { return drive->ErrorAt(i); }

  ScriptPort* port = nullptr;
  std::vector<Sent> log;
  std::unique_ptr<RCD1000WoDrive> drive;
  std::vector<std::uint32_t> handles;
};

// A read buffer of 0x10000 does not fit the 16-bit field, so that field is 0, the 32-bit one holds
// 65536 and flag 2 is set. 0x8000 fits, so the 32-bit field stays 0. The write buffer keeps its
// low 16 bits: 0x12345 becomes 0x2345.
TEST_F(WritingTest, FillTableOfTheParameterBlock) {
  struct Case {
    std::uint16_t speed;
    std::uint16_t speedCode;
    std::uint32_t readBuf, writeBuf;
    std::uint16_t sizeReadBuf;
    std::uint32_t nSizeReadBuf, sizeWriteBuf;
    std::uint16_t readFlag;
  } cases[] = {
      {8, 6, 0x10000, 0x12345, 0, 65536, 0x2345, 2},
      {3, 0, 0x8000, 0xF000, 0x8000, 0, 0xF000, 0},
      {2, 2, 0xF800, 0xF800, 0xF800, 0, 0xF800, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    char name[16];
    // The setting is named after the speed code, not the speed: speed 8 has code 6 and reads
    // ReadBuf_6X.
    std::snprintf(name, sizeof name, "ReadBuf_%uX", unsigned(c.speedCode));
    ASSERT_TRUE(key("devices\\Recorder").setDword(name, c.readBuf));
    std::snprintf(name, sizeof name, "WriteBuf_%uX", unsigned(c.speedCode));
    ASSERT_TRUE(key("devices\\Recorder").setDword(name, c.writeBuf));
    track(1);
    source(100 * 2048, c.speed);
    drive->FillTrackWriterParams();
    const std::uint8_t* b = params();
    EXPECT_EQ(le16(b + 0), 1072);
    EXPECT_EQ(le16(b + 88), c.speedCode);
    EXPECT_EQ(le16(b + 54), c.sizeReadBuf);
    EXPECT_EQ(le32(b + 212), c.nSizeReadBuf);
    EXPECT_EQ(le32(b + 60), c.sizeWriteBuf);
    // The recorder classes use the closing command.
    EXPECT_EQ(le16(b + 52), c.readFlag | 0x0020);
    EXPECT_EQ(le32(b + 76), 100u * 2048);
    // Two ten-byte WRITE(10) commands sit at offsets 8 and 36. Bytes 17 and 45 are their last, the
    // control byte, which is 0x80 in the first and 0 in the second.
    EXPECT_EQ(b[8], 0x2A);
    EXPECT_EQ(b[17], 0x80);
    EXPECT_EQ(b[36], 0x2A);
    EXPECT_EQ(b[45], 0);
    EXPECT_EQ(le16(b + 34), 10);
  }
}

// The mask 0x0208 covers both source flags at once, so each check also proves that the other flag
// is off. The second fill reuses the block and must drop the raw flag left by the first.
TEST_F(WritingTest, RawAndXaSourcesOfTypeTwo) {
  track(2);
  source(10 * 2352, 4, true);
  drive->FillTrackWriterParams();
  EXPECT_EQ(le16(params() + 52) & 0x0208, 0x0200);
  EXPECT_EQ(le16(params() + 80), 2352);
  source(10 * 2056, 4, false);
  drive->FillTrackWriterParams();
  EXPECT_EQ(le16(params() + 52) & 0x0208, 0x0008);
  EXPECT_NE(le16(params() + 80), 2352);
  // Type 4 asks the writer for its own error correction.
  track(4);
  drive->FillTrackWriterParams();
  EXPECT_EQ(le16(params() + 296) & 0x0002, 0x0002);
}

// Plays the writer: entries are six bytes each from offset 104, so entry 2 starts at 116. With bit
// 31 of `value` set, the first two bytes are sense key and additional code. Without it they form a
// little-endian word: 0xE4, 0x7F is 0x7FE4, or 32740.
void putError(std::uint8_t* b, int i, std::uint8_t first, std::uint8_t second, std::uint32_t value) {
  std::uint8_t* e = b + 104 + 6 * i;
  e[0] = first;
  e[1] = second;
  for (int k = 0; k < 4; ++k) e[2 + k] = std::uint8_t(value >> (8 * k));
}

TEST_F(WritingTest, WriterErrorsBecomeRecordsBeforeLaterOnes) {
  // With this setting a 0/0 entry is reported with additional code 0xAD and key 0; the next test
  // shows that it otherwise stays 0.
  ASSERT_TRUE(key("Devices").setDword("bEatSenselessError", 1));
  track(1);
  source(2048);
  drive->FillTrackWriterParams();
  drive->AddPlainError(7, kKindCommand);  // before the write
  drive->AddPlainError(9, kKindCommand);  // after it started
  std::uint8_t* b = params();
  // The count claims more than the ten entries filled below, so the harvest has to stop at ten by
  // itself.
  b[100] = 12;
  putError(b, 0, 0x00, 0x00, 0x80000000u);  // senseless
  putError(b, 1, 0x03, 0xBA, 0x80000000u);  // buffer ran dry
  putError(b, 2, 0xE4, 0x7F, 5);            // a transport error: 32740
  for (int i = 3; i < 10; ++i) putError(b, i, 0x03, 0x0C, 0x80000000u | std::uint32_t(i));
  // The argument is the number of records that existed when the write began. The writer's records
  // go in after those, which puts code 7 before them and code 9 behind.
  EXPECT_EQ(drive->HarvestTrackWriterErrors(1), 0);
  // Ten entries at most, in the order the writer met them: the buffer-empty entry's own record
  // stands in its place, so the list tells the cause before what followed from it.
  ASSERT_EQ(drive->GetErrorCount(), 2 + 9 + 1);
  EXPECT_EQ(error(0)->code, 7);
  auto* senseless = dynamic_cast<const GeneralErrorSense*>(error(1));
  ASSERT_NE(senseless, nullptr);
  EXPECT_EQ(senseless->asc, 0xAD);
  EXPECT_EQ(senseless->senseKey, 0);
  EXPECT_EQ(senseless->kind, kKindTrackWriter);
  EXPECT_EQ(senseless->targetStatus, 2);
  EXPECT_EQ(senseless->command[0], 0x2A);
  auto* dry = dynamic_cast<const GeneralErrorSense*>(error(2));
  ASSERT_NE(dry, nullptr);
  // The writer's 3/0xBA entry is turned into 11/0xAD, so callers meet one code for a buffer that
  // ran dry.
  EXPECT_EQ(dry->senseKey, 11);
  EXPECT_EQ(dry->asc, 0xAD);
  EXPECT_EQ(dry->kind, kKindTrackWriter);
  EXPECT_EQ(dry->command[0], 0x2A);
  auto* transport = dynamic_cast<const GeneralErrorWord*>(error(3));
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->code, 257);
  EXPECT_EQ(transport->word, 32740);
  // Records 4 to 10 come from entries 3 to 9.
  for (int i = 4; i < 11; ++i) EXPECT_EQ(dynamic_cast<const GeneralErrorSense*>(error(i))->asc, 0x0C) << i;
  EXPECT_EQ(error(11)->code, 9);
  // Bit 31 is cleared in the block.
  EXPECT_EQ(b[104 + 5] & 0x80, 0);
}

TEST_F(WritingTest, SenselessEntryKeptWithoutTheSetting) {
  track(1);
  source(2048);
  drive->FillTrackWriterParams();
  params()[100] = 1;
  putError(params(), 0, 0, 0, 0x80000000u);
  drive->HarvestTrackWriterErrors(0);
  ASSERT_EQ(drive->GetErrorCount(), 1);
  EXPECT_EQ(dynamic_cast<const GeneralErrorSense*>(error(0))->asc, 0);
}

// One file record: little-endian start, end and padded end at offsets 2, 6 and 10, the name from
// 24 with a closing zero. Only the low byte of the record length is stored, so a name may have 230
// characters at most.
std::vector<std::uint8_t> listEntry(const std::string& name, std::uint32_t start, std::uint32_t end,
                                    std::uint32_t pad) {
  std::vector<std::uint8_t> r(24 + name.size() + 1, 0);
  r[0] = std::uint8_t(r.size());
  for (int k = 0; k < 4; ++k) {
    r[2 + k] = std::uint8_t(start >> (8 * k));
    r[6 + k] = std::uint8_t(end >> (8 * k));
    r[10 + k] = std::uint8_t(pad >> (8 * k));
  }
  std::memcpy(&r[24], name.data(), name.size());
  return r;
}

TEST_F(WritingTest, DumpGoesToTheLogFolder) {
  ASSERT_TRUE(key("advanced").setDword("paramsDump", 1));
  // Bytes 2048 to 10240 make four blocks of 2048, which is why the second file is expected at
  // block 4. The padded end counts here, not the real end 6000.
  std::vector<std::uint8_t> list = listEntry("/a.bin", 2048, 6000, 10240);
  const auto second = listEntry("/b.bin", 0, 4096, 4096);
  list.insert(list.end(), second.begin(), second.end());
  // The handle refers to the vector's storage, so the list must be complete before it is
  // registered and must outlive the dump.
  handles.push_back(platform::HandleTable::process().addRange(list.data(), list.size()));
  track(1);
  source(12 * 2048, 4, false, handles.back(), 2);
  drive->FillTrackWriterParams();
  drive->DumpTrackWriterParams();
  EXPECT_FALSE(std::filesystem::exists("dump.txt"));
  std::ifstream in(platform::cacheRoot() / "logs" / "dump.txt");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], "m_pTrkWrtParams fields:");
  const char* names[] = {"VxDStrucLen= ", "SizeReadBuf= ", "SizeWriteBuf= ", "TrackStart= ",   "TrackSize= ",
                         "BlockSize= ",   "HwCache= ",     "NumFiles= ",     "FileListXfer= ", "nTrackOffset= ",
                         "BitFlags= ",    "extBitFlags= ", "nSizeReadBuf= "};
  // rfind with position 0 is a prefix test; the fields must follow the heading in this order.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(lines[1 + i].rfind(names[i], 0), 0u) << lines[1 + i];
  EXPECT_EQ(lines[1], "VxDStrucLen= 1072");
  EXPECT_EQ(lines[5], "TrackSize= 24576");
  EXPECT_EQ(lines[8], "NumFiles= 2");
  std::vector<std::string> starts, files;
  for (const std::string& l : lines) {
    if (l.rfind("Starts at Block ", 0) == 0) starts.push_back(l);
    if (l.rfind("File Name= ", 0) == 0) files.push_back(l);
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"Starts at Block 0", "Starts at Block 4"}));
  EXPECT_EQ(files, (std::vector<std::string>{"File Name= /a.bin", "File Name= /b.bin"}));
}

TEST_F(WritingTest, AudioPregapIsForcedOrCut) {
  // Track 1 on a blank disc: pregap 0 becomes 150 silent blocks before the data.
  drive->SetPreGap(0);
  track(0);
  source(300 * 2352);
  ASSERT_EQ(drive->BeginWrite(), 1);
  // The declared data region is 300 blocks, the track's 300 * 2352 bytes; the forced pregap ends
  // right where it starts.
  EXPECT_EQ(regions(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{-150, 150}, {0, 300}}));
  ASSERT_EQ(descriptors().size(), 2u);
  EXPECT_EQ(descriptors()[0], (std::vector<std::uint8_t>{1, 0x21, 0x01, 0x00}));
  EXPECT_EQ(descriptors()[1], (std::vector<std::uint8_t>{0, 0x21, 0x01, 0x01}));
  std::uint32_t silent = 0;
  for (const Sent& s : log)
    if (s.cdb[0] == 0x2A) {
      // Adds up the counts, so the test does not depend on how the 150 blocks are split into
      // writes.
      silent += std::uint32_t(s.cdb[7] << 8 | s.cdb[8]);
      EXPECT_EQ(s.data, std::vector<std::uint8_t>(s.data.size(), 0));
    }
  EXPECT_EQ(silent, 150u);
  EXPECT_EQ(writes().front().first, -150);
  // The track start is that of the data, not of the pregap.
  EXPECT_EQ(drive->GetTrackStart(), 0u);

  // Track 2 with pregap 1000: cut to 750.
  port->pma = {{1, 0, 300}};
  port->tocLast = 0;
  log.clear();
  drive->SetPreGap(1000);
  // Audio control 1 is what turns the descriptor's second byte from 0x21 into 0x31.
  track(0, 1);
  ASSERT_EQ(drive->BeginWrite(), 1);
  EXPECT_EQ(regions(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{300, 750}, {1050, 300}}));
  EXPECT_EQ(descriptors()[0], (std::vector<std::uint8_t>{1, 0x31, 0x02, 0x00}));
  EXPECT_EQ(drive->GetTrackStart(), 1050u);
}

TEST_F(WritingTest, ABufferRunDryUnderAPregapWriteNamesThatWrite) {
  // The buffer can run dry on a host WRITE before the writer's block holds any command.
  drive->SetPreGap(0);
  track(0);
  source(300 * 2352);
  port->failWrites = true;
  port->failAsc = 0xBA;
  EXPECT_EQ(drive->BeginWrite(), 0);
  const GeneralErrorSense* found = nullptr;
  // Searches by code because the failed write may leave other records beside this one.
  for (int i = 0; i < drive->GetErrorCount(); ++i)
    if (auto* e = dynamic_cast<const GeneralErrorSense*>(drive->ErrorAt(i)); e && e->asc == 0xAD) found = e;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->senseKey, 11);
  EXPECT_EQ(found->commandLength, 10);
  EXPECT_EQ(found->command[0], 0x2A);
  // The parameter block was never filled in this test, so the command must come from the failed
  // write itself: the first pregap block, -150.
  EXPECT_EQ(std::int32_t(be32(found->command + 2)), -150);
}

TEST_F(WritingTest, DataTrackRegionsAndDescriptorSectors) {
  port->pma = {{1, -150, 0}};  // an open track ending at block 0
  port->tocLast = 0;
  drive->SetPreGap(150);
  track(1);
  source(10000 * 2048);
  ASSERT_EQ(drive->BeginWrite(), 1);
  // The data region is two blocks longer than the 10000 blocks of data.
  EXPECT_EQ(regions(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 150}, {150, 10002}}));
  ASSERT_EQ(descriptors().size(), 2u);
  EXPECT_EQ(descriptors()[0], (std::vector<std::uint8_t>{1, 0x41, 0x02, 0x00}));
  // 145 descriptor sectors at 5 to 149, five at a time.
  const auto w = writes();
  // 29 writes of 5 make the 145 sectors; the first five blocks of the pregap, 0 to 4, are not
  // written here.
  ASSERT_EQ(w.size(), 29u);
  EXPECT_EQ(w.front(), (std::pair<std::int32_t, std::uint16_t>{5, 5}));
  EXPECT_EQ(w.back(), (std::pair<std::int32_t, std::uint16_t>{145, 5}));
  const Sent* first = nullptr;
  for (const Sent& s : log)
    if (s.cdb[0] == 0x2A) {
      first = &s;
      break;
    }
  ASSERT_EQ(first->data.size(), 5u * 2048);
  EXPECT_EQ(std::string(first->data.begin(), first->data.begin() + 3), "TDI");
  EXPECT_EQ(first->data[3], 0x01);
  EXPECT_EQ(first->data[4], 0x50);
  EXPECT_EQ(first->data[8], 0x02);
  EXPECT_EQ(first->data[9], 0x80);
  // Filled after BeginWrite, so the block takes the data start that the declared regions settled.
  drive->FillTrackWriterParams();
  EXPECT_EQ(le32(params() + 72), 150u);
  EXPECT_EQ(le16(params() + 80), 2048);
}

TEST_F(WritingTest, PacketsAfterPrepareTrack) {
  port->pma = {{1, 0, 1000}};
  drive->SetPreGap(150);
  track(1);
  ASSERT_EQ(drive->PrepareTrack(7), 1);
  std::vector<std::uint32_t> dataStarts;
  for (std::uint32_t blocks : {177u, 32u, 32u}) {
    source(blocks * 2048);
    ASSERT_EQ(drive->BeginPacket(), 1);
    dataStarts.push_back(drive->GetTrackStart());
    ASSERT_EQ(drive->EndPacket(), 1);
  }
  // The first packet's 177 blocks include the 145 descriptor sectors, which go into the pregap
  // from 1005. The other 32 need a region of 32 + 2 = 34. Each later packet gets 32 + 7 = 39
  // blocks, five before its data and two behind, hence data starts at 1184 + 5 and 1223 + 5.
  EXPECT_EQ(regions(),
            (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1000, 150}, {1150, 34}, {1184, 39}, {1223, 39}}));
  std::vector<std::uint8_t> indexes;
  for (const auto& d : descriptors()) indexes.push_back(d[3]);
  EXPECT_EQ(indexes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(dataStarts, (std::vector<std::uint32_t>{1005, 1189, 1228}));
}

TEST_F(WritingTest, ADeclaredLengthCountsItsLastPartialBlock) {
  // A track or packet whose length is not whole blocks still has its last block written, so
  // the region declared for it must hold that block.
  port->pma = {{1, -150, 0}};
  port->tocLast = 0;
  drive->SetPreGap(150);
  track(1);
  source(10000 * 2048 + 1);
  ASSERT_EQ(drive->BeginWrite(), 1);
  // One byte past 10000 blocks makes 10001, plus the two extra blocks.
  EXPECT_EQ(regions().back(), (std::pair<std::int32_t, std::uint32_t>{150, 10003}));

  log.clear();
  port->pma = {{1, 0, 1000}};
  ASSERT_EQ(drive->PrepareTrack(7), 1);
  // Remainders of 1 and 2047 bytes are the two ends of a partial block. The first packet is 178 -
  // 145 + 2 = 35 blocks, the second 33 + 7 = 40.
  for (std::uint32_t bytes : {177u * 2048 + 1, 32u * 2048 + 2047}) {
    source(bytes);
    ASSERT_EQ(drive->BeginPacket(), 1);
    ASSERT_EQ(drive->EndPacket(), 1);
  }
  EXPECT_EQ(regions(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1000, 150}, {1150, 35}, {1185, 40}}));
}

TEST_F(WritingTest, PreparePregapWritesTheSectorsToAFile) {
  drive->SetPreGap(150);
  common::TrackAttributes t;
  t.SetTrackType(2);
  common::TrackAttributesRecord r;
  t.GetAttributes(&r);
  const auto file = home() / "pregap.bin";
  // The answer is the number of bytes written: 150 less the first five blocks leaves 145 sectors
  // of 2056.
  EXPECT_EQ(drive->PreparePregap(r.bytes.data(), file.string()), 298120u);
  EXPECT_EQ(std::filesystem::file_size(file), 145u * 2056);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> sector(2056);
  in.read(sector.data(), 2056);
  // A sector of this type has eight bytes in front of its 2048 of data, so the text starts at 8.
  EXPECT_EQ(std::string(sector.data() + 8, 3), "TDI");
  EXPECT_EQ(std::uint8_t(sector[11]), 0x20);  // the number is the block size, 2056
  EXPECT_EQ(std::uint8_t(sector[12]), 0x56);
  EXPECT_EQ(std::uint8_t(sector[16]), 0x01);
  // No file can be made: 0.
  EXPECT_EQ(drive->PreparePregap(r.bytes.data(), (home() / "missing" / "x.bin").string()), 0u);
}

TEST_F(WritingTest, FixationAnswersWhetherItWorked) {
  common::SesnAttributes s;
  common::SesnAttributesRecord rec;
  s.GetAttributes(&rec);
  drive->SetSessionAttributes(rec.bytes.data());
  track(1);

  // Nothing to fixate: the table of contents already lists every track.
  port->pma = {{1, 0, 1000}};
  port->tocLast = 1;
  EXPECT_EQ(drive->FixateSession(0), 0);
  ASSERT_EQ(drive->GetErrorCount(), 1);
  EXPECT_EQ(error(0)->code, 4);
  EXPECT_EQ(error(0)->kind, kKindTrackWriter);
  // A refused fixation must not have sent a table of contents to the disc.
  for (const Sent& x : log) EXPECT_NE(x.cdb[0], 0xC2);

  // An open track: the table of contents is sent and the session closed.
  drive->ClearErrors(1);
  log.clear();
  port->pma = {{1, 0, 1000}, {2, 1150, 3000}};
  port->tocLast = 0;
  EXPECT_EQ(drive->FixateSession(0), 1);
  const Sent* toc = nullptr;
  for (const Sent& x : log)
    if (x.cdb[0] == 0xC2) toc = &x;
  ASSERT_NE(toc, nullptr);
  // A three-byte header and five entries of five bytes.
  ASSERT_EQ(toc->data.size(), 3u + 5 * 5);
  // Track 1 starts at block 0, which is 00:02:00.
  EXPECT_EQ(std::vector<std::uint8_t>(toc->data.begin() + 3, toc->data.begin() + 8),
            (std::vector<std::uint8_t>{0x41, 0x01, 0x00, 0x02, 0x00}));
  // 0xA2 is the lead-out entry. 00:42:00 is 3150 frames, less 150 is block 3000, where track 2
  // stops.
  EXPECT_EQ(std::vector<std::uint8_t>(toc->data.begin() + 23, toc->data.end()),
            (std::vector<std::uint8_t>{0x41, 0xA2, 0x00, 0x42, 0x00}));
  EXPECT_EQ(log.back().cdb[0], 0xE3);

  // The close fails twice: a record, and the answer is 0.
  drive->ClearErrors(1);
  // The script still shows track 2 as open, so the drive has something to fixate and gets as far
  // as the close.
  port->closeFailures = 2;
  EXPECT_EQ(drive->FixateSession(0), 0);
  ASSERT_EQ(drive->GetErrorCount(), 1);
  EXPECT_EQ(dynamic_cast<const GeneralErrorSense*>(error(0))->command[0], 0xE3);
}

TEST_F(WritingTest, DiscRecoveryFindsTheEndOfTheWrittenArea) {
  port->pma = {{1, 0, 1000}};
  // Writes below this block answer 5/0xB6, which is how the drive can tell burnt blocks from free
  // ones.
  port->writtenEnd = 200000;
  EXPECT_EQ(drive->DiscRecovery(), 1);
  // The recovered region runs from the end of track 1 to the first free block: 1000 + 199000 =
  // 200000.
  EXPECT_EQ(regions(), (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1000, 199000}}));
  ASSERT_EQ(descriptors().size(), 1u);
  EXPECT_EQ(descriptors()[0], (std::vector<std::uint8_t>{0, 0x51, 0x02, 0x01}));
  EXPECT_EQ(log.back().cdb[0], 0xE1);
}

TEST_F(WritingTest, DiscRecoveryWithNothingOpenOrUnexplainedFailures) {
  // Blank disc: nothing to recover, and nothing is probed.
  EXPECT_EQ(drive->DiscRecovery(), 0);
  EXPECT_TRUE(writes().empty());
  // Every track closed.
  port->pma = {{1, 0, 1000}};
  port->tocLast = 1;
  log.clear();
  EXPECT_EQ(drive->DiscRecovery(), 0);
  EXPECT_TRUE(writes().empty());
  // Three unexplained failures in a row: 0, and no probe below the start.
  port->tocLast = 0;
  // Key 3 says nothing about whether a block is burnt, so the search can't narrow down and has to
  // give up.
  port->failWrites = true;
  log.clear();
  EXPECT_EQ(drive->DiscRecovery(), 0);
  ASSERT_EQ(writes().size(), 3u);
  for (const auto& w : writes()) EXPECT_GE(w.first, 1000);
}

}  // namespace
}  // namespace burnerdrv::testing
