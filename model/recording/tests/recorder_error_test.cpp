// The recorder's error records read from the driver's 347-byte form, their texts, and the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/device/recorder_error.h"
#include "model/engine/file_sys_data_resource.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// Builds driver error records byte by byte and checks what the device error classes make of them:
// text, message id, underrun and timeout verdicts, and the bytes they store back. A Buffer starts
// zeroed; head or scsi writes the header, then u16, u32 and text fill fields at fixed offsets,
// each returning the buffer so calls chain. The finished bytes go either to MakeErrorRecord, which
// chooses the class by the kind byte, or straight into Load. The closing test mixes such records
// with an engine error in one list.
struct Buffer {
  device::ErrorRecordBytes b = {};
  // The code is stored low byte first, so 0x0100 becomes 00 01; the kind follows at offset 2 and
  // the prefix letter at 3.
  Buffer& head(std::uint16_t code, std::uint8_t kind, char prefix) {
    b[0] = std::uint8_t(code), b[1] = std::uint8_t(code >> 8), b[2] = kind, b[3] = std::uint8_t(prefix);
    return *this;
  }
  // Low byte first whatever the host's byte order: 123456 is 0x0001E240 and is stored as 40 E2 01
  // 00.
  Buffer& u32(int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    return *this;
  }
  Buffer& u16(int at, std::uint16_t v) {
    b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
    return *this;
  }
  // Request, host adapter and target status; the command; sense byte, ASC, ASCQ.
  Buffer& scsi(std::uint8_t request, std::uint8_t host, std::uint8_t target, std::vector<std::uint8_t> cdb,
               std::uint8_t sense, std::uint8_t asc, std::uint8_t ascq = 0) {
    head(0x0100, 1, 'S');
    b[4] = request, b[5] = host, b[6] = target, b[7] = std::uint8_t(cdb.size());
    // Only 12 command bytes fit between offset 8 and the sense byte at 20, so a longer command is
    // cut here while b[7] keeps its full size. An empty command skips the copy, since its data
    // pointer may be null.
    if (!cdb.empty()) std::memcpy(b + 8, cdb.data(), std::min<std::size_t>(cdb.size(), 12));
    b[20] = sense, b[21] = asc, b[22] = ascq;
    return *this;
  }
  Buffer& text(int at, const std::string& s) {
    // Neither the length is checked nor a zero byte added: a shorter text is ended by the zeroed
    // buffer, and the caller must keep to the field.
    std::memcpy(b + at, s.data(), s.size());
    return *this;
  }
};

// A WRITE(10) command for 16 blocks from block 170: the address is 00 00 00 AA and the length 00
// 10.
const std::vector<std::uint8_t> kWrite10 = {0x2A, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x00, 0x10, 0x00};

TEST(RecorderErrorRecords, TextsOfTheDriversBuffers) {
  struct Case {
    const char* what;
    Buffer buffer;
    std::string text;
    std::uint32_t messageId = 0;
  };
  // Each command byte is followed by a blank, the last one too, which is why the cases without a
  // command end in "cdb ".
  const std::string cdb = ", cdb 2A 00 00 00 00 AA 00 00 10 00 ";
  // The SCSI cases fix an order of precedence. Request status 0x02 hides host status and sense
  // alike; host status 0x12 gives its own text unless the target status is 2, when the sense is
  // reported. ASC 0x7F joins with the sense byte into one code, 0x7F and 0xE6 giving 0x7FE6, and
  // the record's short text is then ignored. A case that names no message id expects 0.
  const Case cases[] = {
      {"request status 0x02 wins over any sense", Buffer().scsi(0x02, 0x11, 2, kWrite10, 5, 0x24).text(27, "short"),
       "S0100: SCSI error  - Aborted by host" + cdb},
      {"check condition 05/24, no short text", Buffer().scsi(0x04, 0, 2, kWrite10, 5, 0x24),
       "S0100: SCSI error (05/24) - Illegal request, sense code 0x24" + cdb},
      {"host 0x12 with target 2 reports the sense; the short text is the code part",
       Buffer().scsi(0x04, 0x12, 2, kWrite10, 3, 0x0C).text(27, "Write error").u32(343, 0x30000 | 1999),
       "S0100: SCSI error (03/0C) - Medium error, Write error" + cdb, 0x30000 | 1999},
      {"host 0x12 otherwise is the host's text", Buffer().scsi(0x04, 0x12, 0, kWrite10, 3, 0x0C),
       "S0100: SCSI error  - Buffer underflow/overflow" + cdb},
      {"an unknown sense key", Buffer().scsi(0x04, 0, 2, {0x12}, 0x0E, 0x3A),
       "S0100: SCSI error (0E/3A) - sense key 0x0E, sense code 0x3A, cdb 12 "},
      {"busy target", Buffer().scsi(0x04, 0, 0x08, {}, 0, 0), "S0100: SCSI error  - Target is busy, cdb "},
      {"nothing known", Buffer().scsi(0x04, 0, 0x04, {}, 0, 0), "S0100: SCSI error  - Unknown adapter error, cdb "},
      {"track-writer code in ASC 0x7F", Buffer().scsi(0x04, 0, 2, kWrite10, 0xE6, 0x7F).text(27, "ignored"),
       "T7FE6: Timeout with no data available while writing a track", 0x30000 | 1450},
      {"file error 3 with value 12", Buffer().head(0, 2, 'F').u16(4, 3).u32(6, 12),
       "F0003: Path not found reading file # 12", 0x30000 | 1085},
      {"file error with a code not listed", Buffer().head(0, 2, 'F').u16(4, 0x20).u32(6, 7),
       "F0020: File error code 0x20 reading file # 7", 0x30000 | 1087},
      {"file error -16", Buffer().head(0, 2, 'F').u16(4, 0xFFF0), "FFFF0: Track length may have been truncated",
       0x30000 | 1193},
      {"file error with a track-writer code", Buffer().head(0, 2, 'F').u16(4, 0x7FCC),
       "T7FCC: Unable to open the source file list / file not found", 0x30000 | 1439},
      {"address error", Buffer().head(7, 3, 'A').u32(4, 123456),
       "A0007: Absorption control error at address 0x0001E240"},
      {"plain record, code 3", Buffer().head(3, 0, 'P'), "P0003: Insufficient free memory error"},
      {"plain record, other kinds read as plain", Buffer().head(2, 9, 'Q'), "Q0002: Invalid object error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = device::MakeErrorRecord(c.buffer.b);
    EXPECT_EQ(record->GetText(), c.text);
    EXPECT_EQ(record->GetMessageId(), c.messageId);
  }
}

TEST(RecorderErrorRecords, BufferUnderrunsAndCommandLength) {
  // Takes the sense byte first, then the ASC. Only the exact pairs count: E6/7F is an underrun,
  // its neighbour E7/7F is not.
  auto underrun = [](std::uint8_t sense, std::uint8_t asc) {
    device::CScsiError e;
    e.Load(Buffer().scsi(0x04, 0, 2, {}, sense, asc).b);
    return e.IsBufferUnderrun();
  };
  EXPECT_TRUE(underrun(0xE6, 0x7F));
  EXPECT_TRUE(underrun(0x0B, 0xAD));
  EXPECT_FALSE(underrun(0xE7, 0x7F));
  EXPECT_FALSE(underrun(0x03, 0x0C));

  device::CScsiError e;
  std::vector<std::uint8_t> twenty(20);
  // Distinct bytes A0 to B3 make it visible in the text which part of the command was kept.
  for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = std::uint8_t(0xA0 + i);
  Buffer b;
  b.scsi(0x04, 0, 2, twenty, 5, 0x20);
  // The length byte claims 20 where the record holds 12. Load has to limit it, or the text would
  // run on into the sense bytes; the limited value is also what Store writes back.
  b.b[7] = 20;
  e.Load(b.b);
  EXPECT_EQ(e.commandLength, 12);
  EXPECT_NE(e.GetText().find("cdb A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB "), std::string::npos) << e.GetText();
  device::ErrorRecordBytes out;
  e.Store(out);
  EXPECT_EQ(out[7], 12);
}

TEST(RecorderErrorRecords, DriverTextsWithoutTheirZeroByte) {
  Buffer b;
  // The fields are filled to the brim: 60 bytes at 27 end at 86, 256 bytes at 87 end at 342, and
  // the id starts at 343. With no zero byte between them, Load must stop at each field's width.
  b.scsi(0x04, 0, 2, {}, 5, 0x24).text(27, std::string(60, 'a')).text(87, std::string(256, 'b')).u32(343, 0x30000 | 77);
  device::CScsiError e;
  e.Load(b.b);
  EXPECT_EQ(e.shortText, std::string(60, 'a'));
  EXPECT_EQ(e.longText, std::string(256, 'b'));
  EXPECT_EQ(e.GetMessageId(), 0x30000u | 77);
  // Stored again, each text fills its own field exactly as it came.
  device::ErrorRecordBytes out;
  e.Store(out);
  EXPECT_EQ(std::memcmp(out, b.b, device::kErrorRecordSize), 0);
  // Ten characters too many for the field: Store cuts the text at 60, so byte 86 is the last 'c'
  // and the long text at 87 is untouched.
  e.shortText = std::string(70, 'c');
  e.Store(out);
  EXPECT_EQ(out[27 + 59], 'c');
  EXPECT_EQ(out[87], 'b');
}

TEST(RecorderErrorRecords, AllTrackWriterCodes) {
  // The table as written down: each code in order takes the next id from 1419.
  const std::uint16_t codes[] = {0x7FA9, 0x7FAA, 0x7FAB, 0x7FAC, 0x7FAD, 0x7FAE, 0x7FB7, 0x7FB8, 0x7FB9, 0x7FBA,
                                 0x7FBB, 0x7FBC, 0x7FBD, 0x7FBE, 0x7FC6, 0x7FC7, 0x7FC8, 0x7FC9, 0x7FCA, 0x7FCB,
                                 0x7FCC, 0x7FCD, 0x7FCE, 0x7FD9, 0x7FDA, 0x7FDB, 0x7FDC, 0x7FDD, 0x7FDE, 0x7FE4,
                                 0x7FE5, 0x7FE6, 0x7FE7, 0x7FE8, 0x7FE9, 0x7FEA, 0x7FEB, 0x7FEC, 0x7FED, 0x7FEE,
                                 0x7FF8, 0x7FF9, 0x7FFB, 0x7FFC, 0x7FFD, 0x7FFE};
  // The ids below are computed from the position in this table, so its 46 entries must end at 1419
  // + 45 = 1464.
  static_assert(std::size(codes) == 46);
  int listed = 0;
  // Sweeps all 96 codes of the range, so a code that has an id but is absent from the table would
  // raise the count.
  for (std::uint32_t code = 0x7FA0; code <= 0x7FFF; ++code)
    listed += device::TrackWriterMessageId(std::uint16_t(code)) != 0;
  EXPECT_EQ(listed, 46);
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    // For example, 0x7FE6 stands at index 31 and gets 1450.
    const int id = 1419 + int(i);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "T%04X", unsigned(codes[i]));
    SCOPED_TRACE(prefix);
    EXPECT_EQ(device::TrackWriterMessageId(codes[i]), id);
    ASSERT_FALSE(device::RecorderText(id).empty());
    const std::string text = std::string(prefix) + ": " + device::RecorderText(id);
    device::CScsiError scsi;
    // The cast keeps the low byte as the sense, and 0x7F goes in as the ASC. The file error below
    // takes the same code whole, and both must yield one text.
    scsi.Load(Buffer().scsi(0x04, 0, 2, {}, std::uint8_t(codes[i]), 0x7F).b);
    EXPECT_EQ(scsi.GetText(), text);
    EXPECT_EQ(scsi.GetMessageId(), 0x30000u | std::uint32_t(id));
    device::CFileError file;
    file.SetCode(codes[i]);
    EXPECT_EQ(file.GetText(), text);
  }
  EXPECT_EQ(device::RecorderText(1421), "Internal error: I/O buffer is too small (less than 1MB)");
  EXPECT_EQ(device::RecorderText(1447), "Unable to load the file 'libaspilink.so' or 'libportlink.so'");
  EXPECT_EQ(device::RecorderText(1464), "CD Recorder was not ready to write a track");
}

TEST(RecorderErrorRecords, StoreThenLoadRoundTripsEveryKind) {
  device::CRecorderError plain;
  plain.code = 3;
  plain.prefix = 'P';
  device::CScsiError scsi;
  scsi.code = 0x0100;
  scsi.prefix = 'S';
  scsi.requestStatus = 4, scsi.hostStatus = 0x12, scsi.targetStatus = 2;
  scsi.SetCommand(kWrite10.data(), std::uint8_t(kWrite10.size()));
  scsi.sense = 3, scsi.asc = 0x0C, scsi.ascq = 1, scsi.value = 0xDEADBEEF;
  scsi.shortText = "Write error";
  scsi.longText = "The recorder could not write block 170.";
  scsi.loadedMessageId = 0x30000 | 1999;
  device::CFileError file;
  file.prefix = 'F';
  file.SetCode(5);
  // Above the largest signed 32-bit number, so the text checked at the end shows that the value is
  // printed unsigned.
  file.SetValue(4000000000u);
  device::CAddressError address;
  address.code = 9;
  address.prefix = 'A';
  address.value = 0x00ABCDEF;
  for (const device::CRecorderError* r :
       std::initializer_list<const device::CRecorderError*>{&plain, &scsi, &file, &address}) {
    SCOPED_TRACE(r->GetKind());
    // Left uninitialised, as is the second array: the comparison of whole records relies on Store
    // writing every byte, including those a kind has no use for.
    device::ErrorRecordBytes first;
    r->Store(first);
    EXPECT_EQ(first[2], r->GetKind());
    const auto back = device::MakeErrorRecord(first);
    EXPECT_EQ(back->GetKind(), r->GetKind());
    EXPECT_EQ(back->GetText(), r->GetText());
    EXPECT_EQ(back->GetMessageId(), r->GetMessageId());
    device::ErrorRecordBytes second;
    back->Store(second);
    EXPECT_EQ(std::memcmp(first, second, device::kErrorRecordSize), 0);
  }
  EXPECT_EQ(file.GetText(), "F0005: Access denied reading file # 4000000000");
}

// Needs the home fixture because the test changes a profile setting.
class WriteTimeoutTest : public platform::testing::HomeFixture {};

TEST_F(WriteTimeoutTest, OnlyWhileTheWriteSizeIsNotIncreased) {
  device::CScsiError timeout, other;
  timeout.Load(Buffer().scsi(0x04, 0, 2, {}, 0xE6, 0x7F).b);
  other.Load(Buffer().scsi(0x04, 0, 2, {}, 0xE7, 0x7F).b);
  EXPECT_TRUE(timeout.IsWriteTimeout());
  EXPECT_FALSE(other.IsWriteTimeout());
  // The record is not loaded again after this, so the changed answer shows that IsWriteTimeout
  // reads the setting when it is called. IsBufferUnderrun does not depend on it.
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Advanced", "IncreaseWriteSize", 1).isOk());
  EXPECT_FALSE(timeout.IsWriteTimeout());
  EXPECT_TRUE(timeout.IsBufferUnderrun());
}

TEST(ErrorList, RecorderAndEngineRecordsInOneList) {
  device::CErrorList list;
  EXPECT_EQ(list.Add(device::MakeErrorRecord(Buffer().head(7, 3, 'A').u32(4, 16).b)), 1);
  EXPECT_EQ(list.Add(std::make_unique<engine::CFileError>(256, "/data/a.txt")), 1);
  EXPECT_EQ(list.Add(device::MakeErrorRecord(Buffer().scsi(4, 0, 2, {}, 5, 0x24).text(87, "long").b)), 1);
  // A null record is refused with 0 and takes no place, so the count stays at 3.
  EXPECT_EQ(list.Add(nullptr), 0);
  ASSERT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.GetText(0), "A0007: Absorption control error at address 0x00000010");
  EXPECT_EQ(list.GetText(1), "/data/a.txt-Could not be traced");
  // An engine error reports the letter 'P' as its kind, unlike the small numbers of the driver's
  // records.
  EXPECT_EQ(list.GetKind(1), 'P');
  EXPECT_EQ(list.GetLongText(2), std::optional<std::string>("long"));
  // A record without a long text answers as an index past the end does, so nullopt alone does not
  // tell the two apart.
  EXPECT_EQ(list.GetLongText(0), std::nullopt);
  // Past the end.
  EXPECT_EQ(list.GetText(3), "");
  EXPECT_EQ(list.GetMessageId(3), 0u);
  EXPECT_EQ(list.GetLongText(3), std::nullopt);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
}  // namespace recording
