// libburnerdrv as discforge loads it: by bare name, bound export by export, against the simulated
// recorder of the "devices" key.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/scsi/devices.h"
#include "plugins/burnerdrv/tests/library_binding.h"

namespace {

using burnerdrv::testing::Driver;

constexpr const char* kProductKey = "SOFTWARE\\Halvane Corp\\Halvane Discforge";
constexpr std::uint8_t kSim = scsi::kSimulatedAdapter;

// Answers the writer's version query as the kernel writer would.
class VersionDevice : public ntdoor::Device {
 public:
  explicit VersionDevice(std::uint32_t v) : version_(v) {}
  bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t, std::uint32_t out,
               std::uint32_t& returned) override {
    // Refuses other control codes and an output buffer too short for the four version bytes,
    // leaving buffer and returned as they were.
    if (code != 0xFA782800u || out < 4) return false;
    std::memcpy(buffer, &version_, 4);
    returned = 4;
    return true;
  }

 private:
  std::uint32_t version_;
};

// Prepares a home and a seeded device list but does not load the library: each test does that
// itself, after setting up the registry or the writer device, because the writer's version is
// learnt at load.
class BurnerdrvTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices());
  }
  void TearDown() override {
    for (std::uint32_t h : names_) platform::HandleTable::process().remove(h);
    // Tests may leave drives open; they go with this unload, which comes before the base fixture
    // takes down the environment they were opened in.
    drv.lib.reset();
    // Done by name for each test, registered or not, so a version device from one test cannot
    // answer the next test's load.
    ntdoor::unregisterDevice("CDRKERN0");
    HomeFixture::TearDown();
  }

  std::uint32_t name(const std::string& s) {
    strings_.push_back(std::make_unique<std::string>(s));
    const std::uint32_t h = platform::HandleTable::process().addRange(strings_.back()->data(), s.size() + 1);
    names_.push_back(h);
    return h;
  }
  std::uint32_t create(char code, std::uint8_t target = 0, const std::string& trace = {}) {
    // CreateDrive's 16-byte record: type code, adapter, target and lun in the first four bytes,
    // then 32-bit handles for the product key at 4, the device section at 8 and the trace path at
    // 12. A zero in the last place means no trace.
    std::uint8_t info[16] = {std::uint8_t(code), kSim, target, 0};
    const std::uint32_t root = name(kProductKey), section = name("devices\\Recorder");
    const std::uint32_t log = trace.empty() ? 0 : name(trace);
    std::memcpy(info + 4, &root, 4);
    std::memcpy(info + 8, &section, 4);
    std::memcpy(info + 12, &log, 4);
    return drv.CreateDrive(info);
  }
  platform::RegistryKey recorderKey() {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder");
  }
  std::vector<std::uint16_t> caps(std::uint32_t h) {
    std::uint8_t rec[10] = {};
    EXPECT_EQ(drv.GetDriveCaps(h, rec), rec);
    std::vector<std::uint16_t> words;
    // The ten bytes are five little-endian words: 0x3F followed by 0xB8 gives 0xB83F, the second
    // word of a 'K' drive.
    for (int i = 0; i < 5; ++i) words.push_back(std::uint16_t(rec[2 * i] | rec[2 * i + 1] << 8));
    return words;
  }

  Driver drv{};
  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::uint32_t> names_;
};

TEST_F(BurnerdrvTest, VersionsAreFixedAtLoad) {
  // The device has to be there before load(), since that is when the library asks for the version.
  ASSERT_TRUE(ntdoor::registerDevice("CDRKERN0", std::make_shared<VersionDevice>(0x0120)));
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(drv.GetApiVersion(), 257);
  EXPECT_EQ(drv.GetTrackWriterVersion(), 0x0120);
  // With the writer gone, the version learnt at load still stands as drives come and go.
  ntdoor::unregisterDevice("CDRKERN0");
  const std::uint32_t a = create('K');
  ASSERT_NE(a, 0u);
  drv.DestroyDrive(a);
  const std::uint32_t b = create('M');
  EXPECT_EQ(drv.GetTrackWriterVersion(), 0x0120);
  drv.DestroyDrive(b);
  EXPECT_EQ(drv.GetTrackWriterVersion(), 0x0120);
}

TEST_F(BurnerdrvTest, AnUnloadEndsTheLibrarysState) {
  // The last unload takes the drive list and the version learnt with it; the next load starts
  // afresh, as discforge's reload of the driver after a change of recorder expects.
  ASSERT_TRUE(ntdoor::registerDevice("CDRKERN0", std::make_shared<VersionDevice>(0x0120)));
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  // Left open on purpose: the number is tried again after the reload to see whether the drive
  // outlived the unload.
  const std::uint32_t left = create('K');
  ASSERT_NE(left, 0u);
  ASSERT_EQ(drv.GetTrackWriterVersion(), 0x0120);
  // This drops the fixture's only reference, and with it the load. The pointers in drv are dead
  // from here until the next load() binds them again.
  drv.lib.reset();
  ntdoor::unregisterDevice("CDRKERN0");
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LT(drv.GetTrackWriterVersion(), 0);
  // A live 'K' drive would answer 64 here; 0 is the answer for a number that is no drive.
  EXPECT_EQ(drv.GetCacheSizeIn16k(left), 0);  // the drive left open went with the old load
}

TEST_F(BurnerdrvTest, ExportsOnlyTheDriverInterface) {
  // Any other symbol could be bound by a library loaded with this one and pin it after its unload.
  REQUIRE_TOOL(nm, "nm");
  // The whole vector is compared, so order counts as well as content. A new export has to be added
  // here in its sorted place and, to be callable from tests, in Driver too.
  EXPECT_EQ(platform::testing::definedDynamicSymbols(nm, platform::DynamicLibrary::pathFor("burnerdrv")),
            (std::vector<std::string>{"CheckWriterMemory",
                                      "ClearErrors",
                                      "CloseTrack",
                                      "ConfirmMedia",
                                      "CreateDrive",
                                      "DestroyDrive",
                                      "DiscRecovery",
                                      "EjectMedia",
                                      "FixateSession",
                                      "GetApiVersion",
                                      "GetCacheSizeIn16k",
                                      "GetDriveCaps",
                                      "GetError",
                                      "GetErrorCount",
                                      "GetErrorLogState",
                                      "GetMediaInfo",
                                      "GetNextWriteAddress",
                                      "GetProgressParams",
                                      "GetTocData",
                                      "GetTrackWriterVersion",
                                      "IsDriveReady",
                                      "IsMediaPresent",
                                      "LockTray",
                                      "PreparePregap",
                                      "PrepareTrack",
                                      "Read",
                                      "RemountMedia",
                                      "SetAbortFlag",
                                      "SetErrorLogState",
                                      "SetMaxErrorHistory",
                                      "SetPreGap",
                                      "WritePacket",
                                      "WriteSession",
                                      "WriteTrack"}));
}

TEST_F(BurnerdrvTest, NoWriterGivesANegativeVersion) {
  // A missing writer does not fail the load: the exports still bind, and only the sign of the
  // version tells.
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LT(drv.GetTrackWriterVersion(), 0);
}

TEST_F(BurnerdrvTest, DriveTypeCodePicksTheClass) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  // 'M' is the small recorder: one speed and a fixed 4 x 16 KiB buffer; 'K' and unknown codes
  // read the recorder's own buffer (1 MiB) and its speed (quad).
  struct Case {
    char code;
    std::uint16_t cache, speeds, speed;
  };
  // Cache sizes count units of 16 KiB: 4 is 64 KiB and 64 is 1 MiB. 'Z' and 0 stand for unknown
  // codes and must give the same row as 'K'.
  for (const Case c : {Case{'M', 4, 1, 1}, Case{'K', 64, 3, 4}, Case{'Z', 64, 3, 4}, Case{0, 64, 3, 4}}) {
    const std::uint32_t h = create(c.code);
    ASSERT_NE(h, 0u) << c.code;
    EXPECT_EQ(drv.GetCacheSizeIn16k(h), c.cache) << c.code;
    const auto w = caps(h);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[3], c.speeds) << c.code;
    EXPECT_EQ(w[4], c.speed) << c.code;
    drv.DestroyDrive(h);
  }
}

TEST_F(BurnerdrvTest, CapabilityBitsOfBothClasses) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t k = create('K'), m = create('M');
  // The bits add up to 0xB83F. An 'M' drive gives 0x881F, the same without 0x0020, 0x1000 and
  // 0x2000.
  EXPECT_EQ(caps(k)[1], 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0800 | 0x8000 | 0x1000 | 0x2000);
  EXPECT_EQ(caps(k)[2], 0x0010 | 0x0001 | 0x0002 | 0x0004 | 0x0020);  // not TEAC
  EXPECT_EQ(caps(m)[1], 0x001F | 0x0800 | 0x8000);
  // 0x0003 against 0x0037 for 'K': the bits 0x0004, 0x0010 and 0x0020 are absent.
  EXPECT_EQ(caps(m)[2], 0x0001 | 0x0002);
  EXPECT_EQ(drv.GetDriveCaps(k, nullptr), nullptr);
}

TEST_F(BurnerdrvTest, DefaultSpeedCountsOnlyForTeac) {
  ASSERT_TRUE(recorderKey().setDword("defaultSpeed", 4));
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t other = create('K');
  // The fifth word is 4 even without the setting, as DriveTypeCodePicksTheClass shows, so this
  // word has to tell the cases apart: 3 here, 7 for the TEAC recorder below.
  EXPECT_EQ(caps(other)[3], 3);
  EXPECT_EQ(caps(other)[4], 4);  // the speed the recorder had at open
  drv.DestroyDrive(other);
  // Drive and library are both let go before the vendor changes, so the TEAC drive is opened by a
  // fresh load.
  drv.lib.reset();

  ASSERT_TRUE(recorderKey().setString("vendor", "TEAC"));
  drv.load();
  const std::uint32_t teac = create('K');
  const auto w = caps(teac);
  EXPECT_EQ(w[3], 7);
  EXPECT_EQ(w[4], 4);
  EXPECT_EQ(w[2] & 0x0020, 0);
  // "defaultSpeed" 1 is taken by any recorder, and read afresh for each drive.
  ASSERT_TRUE(recorderKey().setDword("defaultSpeed", 1));
  // The library is not reloaded and the earlier TEAC drive is still open, so a 1 here can only
  // come from reading the key again at this open.
  EXPECT_EQ(caps(create('K'))[4], 1);
}

TEST_F(BurnerdrvTest, BlankDiscQueries) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t h = create('K');
  EXPECT_EQ(drv.IsDriveReady(h), 1);
  EXPECT_EQ(drv.IsMediaPresent(h), 1);
  EXPECT_EQ(drv.GetNextWriteAddress(h, 0, 0, 0), 0);
  EXPECT_EQ(drv.GetNextWriteAddress(h, 0, 0, 1), 0);  // no open session

  // The capacity as the recorder answers it, asked directly.
  std::unique_ptr<scsi::Transport> t;
  // This transport goes to the simulated recorder without the library, giving an independent
  // figure to hold GetMediaInfo's result against.
  ASSERT_TRUE(scsi::openDrive("sim:Recorder", t));
  scsi::Request r;
  // Opcode 0x25 is READ CAPACITY, whose eight-byte answer starts with the last block address, high
  // byte first. The 0x80 is in the control byte, where the top two bits are vendor specific.
  const std::uint8_t cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  std::memcpy(r.cdb, cdb, 10);
  r.cdbLength = 10;
  std::uint8_t answer[8] = {}, sense[18] = {};
  r.direction = scsi::Direction::fromDevice;
  r.data = answer;
  r.sense = sense;
  ASSERT_TRUE(t->execute(r).isGood());
  // The first byte is widened before its shift, since moving a promoted int up by 24 could reach
  // the sign bit. Bytes 00 05 14 C8 give 0x000514C8.
  const std::uint32_t last = std::uint32_t(answer[0]) << 24 | answer[1] << 16 | answer[2] << 8 | answer[3];

  std::uint8_t media[20];
  // The fill is a value the call is not expected to leave in the fields checked, so untouched
  // bytes show up: offset 17 must still hold it afterwards.
  std::memset(media, 0xEE, sizeof media);
  ASSERT_EQ(drv.GetMediaInfo(h, media), 1);
  std::uint32_t freeBlocks = 0;
  std::memcpy(&freeBlocks, media + 4, 4);
  // The two constants net to last + 150: a last block of 333000 means 333150 free blocks.
  EXPECT_EQ(freeBlocks, last - 4500 + 4650);
  EXPECT_EQ(media[0], 1);
  EXPECT_EQ(media[2] & 0x01, 0x01);  // writable
  EXPECT_EQ(media[8], 0);
  EXPECT_EQ(media[9], 0);
  EXPECT_EQ(media[17], 0xEE);  // not written
  EXPECT_EQ(drv.GetErrorCount(h), 0);
}

TEST_F(BurnerdrvTest, ConfirmMediaWithoutDiscUnlocksTheTray) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  // An empty disc path leaves the recorder without a disc. It is done before the drive is opened.
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", {}));
  const std::uint32_t h = create('K');
  std::uint8_t media[20];
  std::memset(media, 0xEE, sizeof media);
  // Unlike most exports here, 1 is not the good answer: it means no disc, and is also what a
  // handle that is no drive gets. An accepted disc gives 0.
  EXPECT_EQ(drv.ConfirmMedia(h, media, 0, 1), 1);
  EXPECT_EQ(media[0], 1);
  for (int i = 1; i < 17; ++i) EXPECT_EQ(media[i], 0) << i;
  // The temporary vector lives until the end of the full expression, so the pointer holds for the
  // whole call.
  EXPECT_EQ(drv.GetTocData(h, std::vector<std::uint8_t>(1600).data()), 0);
}

TEST_F(BurnerdrvTest, ConfirmMediaKeepsTheTrayLockedForTheRightDisc) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t h = create('K');
  std::uint8_t media[20] = {};
  EXPECT_EQ(drv.ConfirmMedia(h, media, 0, 1), 0);
  // With the disc unchanged and only the third and fourth arguments different, the answer turns
  // from 0 to 2, so callers have three results to tell apart.
  EXPECT_EQ(drv.ConfirmMedia(h, media, 12345, 0), 2);
}

TEST_F(BurnerdrvTest, TraceLogIsOpenedByCreateDrive) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::filesystem::path trace = home() / "trace.log";
  EXPECT_NE(create('K', 0, trace.string()), 0u);
  EXPECT_EQ(drv.CreateDrive(nullptr), 0u);
}

TEST_F(BurnerdrvTest, ErrorHistoryThroughTheExports) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t h = create('K');
  // Error logging is on for a new drive without being asked for; the count of 1 below depends on
  // it.
  EXPECT_EQ(drv.GetErrorLogState(h), 1u);
  // A read far beyond the disc fails and is recorded with its command and sense.
  std::vector<std::uint8_t> block(2048);
  EXPECT_EQ(drv.Read(h, 0x00F00000, 1, block.data()), 0);
  ASSERT_EQ(drv.GetErrorCount(h), 1);
  std::uint8_t rec[347] = {};
  // The result is the number of bytes copied, the smaller of the record's 347 and the caller's
  // size. With a size of 4 below, four bytes are copied and the fifth keeps its 0xEE.
  EXPECT_EQ(drv.GetError(h, 0, rec, sizeof rec), 347u);
  EXPECT_EQ(rec[0] | rec[1] << 8, 256);
  EXPECT_EQ(rec[2], 1);
  EXPECT_EQ(rec[3], 68);
  // Byte 7 holds the command's length and the command itself follows from byte 8: ten bytes
  // starting with 0x28, which is READ(10).
  EXPECT_EQ(rec[7], 10);
  EXPECT_EQ(rec[8], 0x28);
  std::uint8_t four[8];
  std::memset(four, 0xEE, sizeof four);
  EXPECT_EQ(drv.GetError(h, 0, four, 4), 4u);
  EXPECT_EQ(four[4], 0xEE);
  // With one entry only index 0 exists, so -1 and 1 are both out of range and copy nothing.
  EXPECT_EQ(drv.GetError(h, -1, four, 8), 0u);
  EXPECT_EQ(drv.GetError(h, 1, four, 8), 0u);
  drv.ClearErrors(h);
  EXPECT_EQ(drv.GetErrorCount(h), 0);

  // The call returns the state now in force, not the former one, which was 1.
  EXPECT_EQ(drv.SetErrorLogState(h, 0), 0u);
  EXPECT_EQ(drv.Read(h, 0x00F00000, 1, block.data()), 0);
  EXPECT_EQ(drv.GetErrorCount(h), 0);
  // Logging goes back on first, so that the limit of zero entries alone accounts for the empty
  // history after the next failed read.
  drv.SetErrorLogState(h, 1);
  EXPECT_EQ(drv.SetMaxErrorHistory(h, 0), 0u);
  EXPECT_EQ(drv.Read(h, 0x00F00000, 1, block.data()), 0);
  EXPECT_EQ(drv.GetErrorCount(h), 0);

  std::uint8_t attributes[21] = {1}, source[68] = {};
  EXPECT_EQ(drv.WriteSession(h, attributes, source), 1);
  // The memory question comes back as it went: this recorder asks nothing of the host.
  std::uint8_t memory[18] = {1, 0, 0x00, 0x08, 4, 0, 1, 0, 0, 0, 0x70, 0, 9, 0, 9, 0, 9, 0};
  const std::vector<std::uint8_t> asked(memory, memory + sizeof memory);
  EXPECT_EQ(drv.CheckWriterMemory(h, memory), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(memory, memory + sizeof memory), asked);
  EXPECT_EQ(drv.SetPreGap(h, 225), 1);
}

TEST_F(BurnerdrvTest, TheLibraryAndTheWriterSideShareOneRecorder) {
  // What the library's commands leave in the recorder is what another opener of it (the track
  // writer's port) finds there.
  ASSERT_TRUE(recorderKey().setString("faults", "stopped").isOk());
  std::unique_ptr<scsi::Transport> port;
  ASSERT_TRUE(scsi::shareDrive("sim:Recorder", port).isOk());
  std::uint8_t sense[18] = {};
  scsi::Request tur;
  // Opcode 0 with six bytes is TEST UNIT READY, so the command bytes need no filling as long as a
  // new Request starts zeroed.
  tur.cdbLength = 6;
  tur.sense = sense;
  EXPECT_FALSE(port->execute(tur).isGood());
  // The low four bits of sense byte 2 are the sense key, and 2 is NOT READY.
  EXPECT_EQ(sense[2] & 0x0F, 2);
  drv.load();
  const std::uint32_t h = create('K');
  ASSERT_NE(h, 0u);
  EXPECT_EQ(drv.IsMediaPresent(h), 1);  // starts the stopped drive
  // The same request that failed before the load now succeeds through the port, although the start
  // was sent by the library: both openers see one recorder state.
  EXPECT_TRUE(port->execute(tur).isGood());
  drv.DestroyDrive(h);
}

TEST_F(BurnerdrvTest, ClosingAnMDriveLeavesTheRecorderWritingForReal) {
  // The writer side's opening keeps the recorder, and what the drive left in it, across the close.
  std::unique_ptr<scsi::Transport> port;
  // Opened before the library and held through both passes, so the modes read below are the ones
  // the closing drive left, not those of a newly opened recorder.
  ASSERT_TRUE(scsi::shareDrive("sim:Recorder", port).isOk());
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  for (const char code : {'M', 'K'}) {
    SCOPED_TRACE(code);
    const std::uint32_t h = create(code);
    ASSERT_NE(h, 0u);
    drv.DestroyDrive(h);
    std::uint8_t page[32] = {}, sense[18] = {};
    scsi::Request r;
    // 0x1A is MODE SENSE(6). Byte 2 names the page, with its top bits clear to ask for current
    // values, and byte 4 is the room for the answer.
    r.cdb[0] = 0x1A;
    r.cdb[2] = 0x21;
    r.cdb[4] = sizeof page;
    r.direction = scsi::Direction::fromDevice;
    r.data = page;
    r.sense = sense;
    ASSERT_TRUE(port->execute(r).isGood());
    // A four-byte header and an eight-byte block descriptor come first, so the page starts at 12
    // and offset 14 is its byte 2.
    EXPECT_EQ(page[14], 0);  // no test write
    r.cdb[2] = 0x31;
    ASSERT_TRUE(port->execute(r).isGood());
    EXPECT_EQ(page[14], 2);  // quad, as the recorder started
  }
}

TEST_F(BurnerdrvTest, ForeignHandlesTouchNothing) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t real = create('K');
  ASSERT_NE(real, 0u);
  // A released drive, a handle of another kind of object and a made-up number.
  const std::uint32_t gone = create('M');
  drv.DestroyDrive(gone);
  int other = 0;
  // This number is valid in the process's handle table but belongs to an int, so finding an entry
  // is not enough: the library also has to know that it is a drive.
  const std::uint32_t stranger = platform::HandleTable::process().add(&other);
  std::uint8_t buf[1600];
  std::uint8_t rec[21] = {}, src[68] = {};
  // GetProgressParams returns nothing, so the only sign of a refused handle is that both variables
  // keep their 7.
  std::uint32_t progress = 7;
  std::uint16_t level = 7;
  // The last value differs from the open drive's handle in its lowest bit alone, so a lookup that
  // ignored that bit would reach the real drive.
  for (std::uint32_t h : {0u, gone, stranger, 0x7FFFFFFFu, real ^ 0x1u}) {
    SCOPED_TRACE(h);
    std::memset(buf, 0xEE, sizeof buf);
    drv.DestroyDrive(h);
    EXPECT_EQ(drv.GetDriveCaps(h, buf), nullptr);
    EXPECT_EQ(drv.IsDriveReady(h), 0);
    EXPECT_EQ(drv.IsMediaPresent(h), 0);
    EXPECT_EQ(drv.GetMediaInfo(h, buf), 0);
    // Refusal is not 0 everywhere: this call answers 1, as for a missing disc, and
    // GetNextWriteAddress answers -1 because 0 is a valid block.
    EXPECT_EQ(drv.ConfirmMedia(h, buf, 0, 1), 1);
    EXPECT_EQ(drv.SetPreGap(h, 150), 0);
    EXPECT_EQ(drv.WriteTrack(h, rec, src), 0);
    EXPECT_EQ(drv.FixateSession(h, rec, 0), 0);
    EXPECT_EQ(drv.LockTray(h, 1), 0);
    EXPECT_EQ(drv.EjectMedia(h, 1), 0);
    EXPECT_EQ(drv.Read(h, 0, 1, buf), 0);
    EXPECT_EQ(drv.GetTocData(h, buf), 0);
    EXPECT_EQ(drv.GetNextWriteAddress(h, 0, 0, 1), -1);
    EXPECT_EQ(drv.GetErrorCount(h), 0);
    EXPECT_EQ(drv.GetError(h, 0, buf, 347), 0u);
    drv.ClearErrors(h);
    EXPECT_EQ(drv.SetMaxErrorHistory(h, 5), 0u);
    EXPECT_EQ(drv.CheckWriterMemory(h, rec), 0);
    EXPECT_EQ(drv.RemountMedia(h), 0);
    EXPECT_EQ(drv.GetErrorLogState(h), 0u);
    EXPECT_EQ(drv.SetErrorLogState(h, 1), 0u);
    EXPECT_EQ(drv.GetCacheSizeIn16k(h), 0);
    drv.GetProgressParams(h, &progress, &level);
    drv.SetAbortFlag(h);
    EXPECT_EQ(drv.DiscRecovery(h), 0);
    EXPECT_EQ(drv.PreparePregap(h, rec, "x"), 0u);
    EXPECT_EQ(drv.PrepareTrack(h, 0), 0);
    EXPECT_EQ(drv.WritePacket(h, rec, src), 0);
    EXPECT_EQ(drv.CloseTrack(h), 0);
    EXPECT_EQ(drv.WriteSession(h, rec, src), 0);
    for (std::uint8_t b : buf) ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(progress, 7u);
    EXPECT_EQ(level, 7);
  }
  // The entry points at a local variable, so it has to leave the process-wide table before the
  // test returns.
  platform::HandleTable::process().remove(stranger);
  // The real drive is untouched by all of it.
  EXPECT_EQ(drv.GetCacheSizeIn16k(real), 64);
  EXPECT_EQ(drv.GetErrorCount(real), 0);
}

class TransporterTest : public BurnerdrvTest {
 protected:
  // Writes the setting under the devices key; both tests call it before loading the library and
  // opening a drive.
  void useTransporter() {
    ASSERT_TRUE(
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).setDword("useDiscTransporter", 1));
  }
};

TEST_F(TransporterTest, ChangerOnTheBusSetsTheCapabilityBit) {
  useTransporter();
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  ASSERT_TRUE(devices.subKey("Changer").setString("kind", "changer"));
  ASSERT_TRUE(devices.subKey("Changer").setString("drive", "sim:Recorder"));
  // The changer gets its own subkey, tied to the recorder by "drive", and also an entry in the
  // device list through "drive3".
  ASSERT_TRUE(devices.setString("drive3", "sim:Changer"));
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(caps(create('K'))[2] & 0x0008, 0x0008);
  EXPECT_EQ(caps(create('M'))[2] & 0x0008, 0x0008);
}

TEST_F(TransporterTest, NoChangerLeavesTheBitClear) {
  useTransporter();
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  // The setting alone does not raise the bit; a changer has to be found as well.
  EXPECT_EQ(caps(create('K'))[2] & 0x0008, 0);
}

TEST_F(BurnerdrvTest, SeededDescriptionNamesThisLibrary) {
  const std::string d = platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).getString("scsi1");
  EXPECT_EQ(d, scsi::kRecorderDescription);
  EXPECT_NE(d.find(",burnerdrv,75"), std::string::npos);
  // find(',') + 1 is the start of the second field, so the name must follow the first comma
  // directly: in "x,HALVANE,SIM RECORDER" the comma is at 1 and the name at 2.
  EXPECT_EQ(d.find("HALVANE,SIM RECORDER"), d.find(',') + 1);
}

// A process that ends with a drive still open closes it from the library's static destructor,
// after the main thread's own objects are gone; that must still be clean (ASan).
TEST_F(BurnerdrvTest, ExitWithADriveOpenIsClean) {
  // The threadsafe style runs the test binary again for the child, so the library is loaded and
  // the drive opened in a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        drv.load();
        if (create('K') == 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Through the exports on a blank disc: nothing to fixate and nothing to recover answer 0 (the
// fixation with its record), and the pregap sectors go to the caller's file.
TEST_F(BurnerdrvTest, FixationRecoveryAndPregapOnABlankDisc) {
  drv.load();
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t h = create('K');
  const std::uint8_t session[14] = {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(drv.FixateSession(h, session, 0), 0);
  ASSERT_EQ(drv.GetErrorCount(h), 1);
  std::uint8_t e[347] = {};
  ASSERT_GT(drv.GetError(h, 0, e, sizeof e), 0u);
  // The first two bytes are the entry's code, low byte first: 4 for this refusal, against 256 for
  // the failed read in ErrorHistoryThroughTheExports.
  EXPECT_EQ(e[0] | e[1] << 8, 4);
  EXPECT_EQ(drv.DiscRecovery(h), 0);

  EXPECT_EQ(drv.SetPreGap(h, 150), 1);
  std::uint8_t track[21] = {1, 0, 2, 0, 0, 0};  // version 1, type 2
  // Together the two bytes make 0x0808, which is 2056.
  track[14] = 0x08;                             // block size 2056
  track[15] = 0x08;
  const std::string file = (home() / "pregap.bin").string();
  // 298120 is 145 * 2056, so for this block size the returned count equals the length of the file
  // checked next.
  EXPECT_EQ(drv.PreparePregap(h, track, file.c_str()), 298120u);
  EXPECT_EQ(std::filesystem::file_size(file), 145u * 2056);
  // Without a file name the call gives 0, the same answer as for any failure, and no sectors are
  // prepared.
  EXPECT_EQ(drv.PreparePregap(h, track, nullptr), 0u);
}

}  // namespace
