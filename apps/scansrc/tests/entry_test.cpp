// The data source as the source manager meets it: DS_Entry before and after Register, the
// identity record, the state machine's refusals, the palette, the file-transfer name, calls
// without an origin, and a whole session through the manager and the simulated scanner's source.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/scansrc/tests/scansrc_testing.h"
#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace scansrc {
namespace {

using namespace platform::twain;

// Drives the data source through the functions its library exports: Register names the driver,
// MSG_OPENDS opens the source, and call() sends a triplet with app as the calling application.
class EntryTest : public testing::ScansrcTest {
 protected:
  void SetUp() override {
    ScansrcTest::SetUp();
    // The log settings must stand before the load, because the library takes them up when it makes
    // its application object.
    logToFile();
    ASSERT_TRUE(platform::DynamicLibrary::load("scansrc", lib).isOk());
    entry = lib->function<DSENTRYPROC>("DS_Entry");
    reg = lib->function<int (*)(const TW_IDENTITY*, const char*, const char*)>("Register");
    broadcast = lib->function<void (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>("ExBroadCastMsg");
    progress = lib->function<std::uint16_t (*)(std::uint32_t, std::uint32_t, std::uint32_t)>("CheckProgressStatus");
    ASSERT_TRUE(entry && reg && broadcast && progress);
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 5;
    CopyTwainString(app.ProductName, "Entry Test");
  }
  void TearDown() override {
    // The library goes before the base class cleans up. The function pointers taken from it must
    // not be called from here on.
    lib.reset();
    ScansrcTest::TearDown();
  }
  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) { return entry(&app, dg, dat, msg, data); }
  // Reading the condition code also clears it, so a second call gives 0. It needs an open source:
  // in state 3 the triplet itself fails.
  TW_UINT16 status() {
    TW_STATUS s{};
    EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
    return s.ConditionCode;
  }
  // Register must come first, as MSG_OPENDS fails without it. A failed ASSERT in here returns from
  // this helper alone, and the calling test goes on.
  void openSource(const char* driver = "simscan") {
    ASSERT_EQ(reg(nullptr, driver, "Simulated"), 1);
    TW_IDENTITY id{};
    id.Id = 9;
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
  }

  // Keeps the library mapped; the four function pointers below are good only as long as it is.
  std::shared_ptr<platform::DynamicLibrary> lib;
  DSENTRYPROC entry = nullptr;
  int (*reg)(const TW_IDENTITY*, const char*, const char*) = nullptr;
  void (*broadcast)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
  std::uint16_t (*progress)(std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
  TW_IDENTITY app{};
};

// Until Register names a driver there is no session to take a triplet, so even a well-formed
// request fails and the log says why.
TEST_F(EntryTest, EveryTripletFailsBeforeRegister) {
  TW_IDENTITY id{};
  TW_STATUS st{};
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
  EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_FAILURE);
  EXPECT_EQ(call(DG_IMAGE, DAT_PALETTE8, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_NE(logText().find("Invalid instance objects at index.\n"), std::string::npos);
}

TEST_F(EntryTest, IdentityRecord) {
  ASSERT_EQ(reg(nullptr, "simscan", "A product name longer than thirty-three characters"), 1);
  TW_IDENTITY id;
  // The 0xEE filling exposes bytes that the source does not write: whatever is not set in the
  // expected record must come back as zero, the Id and the tails of the strings included.
  std::memset(&id, 0xEE, sizeof id);
  ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  // A packed TW_IDENTITY has 156 bytes: 4 for the Id, 42 for the version, 8 for protocol and
  // groups, and three strings of 34.
  std::vector<std::uint8_t> expected(156, 0);
  const auto put = [&](std::size_t at, const std::string& s) { std::copy(s.begin(), s.end(), expected.begin() + at); };
  platform::le::put16(&expected[4], 2);   // MajorNum
  platform::le::put16(&expected[8], 2);   // Language
  platform::le::put16(&expected[10], 2);  // Country
  put(12, "TWAIN");
  platform::le::put16(&expected[46], 1);  // ProtocolMajor
  platform::le::put16(&expected[48], 5);  // ProtocolMinor
  platform::le::put32(&expected[50], 3);  // SupportedGroups
  put(54, "Halvane Corporation");
  put(88, "Halvane TWAIN Source");
  put(122, "A product name longer than thirty");  // 33 characters and the terminator
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&id);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 156), expected);
  EXPECT_NE(logText().find("   Lanuage = 2\n"), std::string::npos);
  // The trace wrote the triplet, with the caller's identity, and its answer.
  EXPECT_NE(logText().find("  DG = DG_CONTROL   DAT = DAT_IDENTITY   MSG = MSG_GET\n"), std::string::npos);
  EXPECT_NE(logText().find("*** TWAIN Return Code = TWRC_SUCCESS\n"), std::string::npos);
}

TEST_F(EntryTest, StateMachineCases) {
  ASSERT_EQ(reg(nullptr, "simscan", "Simulated"), 1);
  TW_STATUS st{};
  EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_FAILURE);  // state 3
  openSource();
  struct Case {
    const char* what;
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
    TW_UINT16 rc, cc;
  };
  TW_IDENTITY id{};
  // Condition 11 is a request out of sequence, 9 a bad protocol and 5 an operation error. A
  // control DAT outside the table answers TWRC_CHECKSTATUS where an image DAT answers
  // TWRC_FAILURE, and a foreign group fails with the condition still 0.
  const Case cases[] = {
      {"OPENDS in state 4", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWRC_FAILURE, 11},
      {"DISABLEDS in state 4", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, TWRC_FAILURE, 11},
      {"control DAT outside the table", DG_CONTROL, 11, MSG_GET, TWRC_CHECKSTATUS, 5},
      {"image DAT outside the table", DG_IMAGE, 0x10B, MSG_GET, TWRC_FAILURE, 5},
      {"parent", DG_CONTROL, DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE, 5},
      {"event in state 4", DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, TWRC_FAILURE, 11},
      {"image info in state 4", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWRC_FAILURE, 11},
      {"memory transfer in state 4", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, TWRC_FAILURE, 11},
      {"grey response set", DG_IMAGE, DAT_GRAYRESPONSE, MSG_SET, TWRC_FAILURE, 9},
      {"grey response get", DG_IMAGE, DAT_GRAYRESPONSE, MSG_GET, TWRC_FAILURE, 5},
      {"JPEG get", DG_IMAGE, DAT_JPEGCOMPRESSION, MSG_GET, TWRC_FAILURE, 9},
      {"palette set", DG_IMAGE, DAT_PALETTE8, MSG_SET, TWRC_FAILURE, 5},
      {"another group", 4, DAT_IDENTITY, MSG_GET, TWRC_FAILURE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One buffer type serves all the rows, so it must hold the largest record a handler might
    // fill, such as the 1028 bytes of a TW_PALETTE8.
    std::uint8_t record[1100] = {};
    std::memcpy(record, &id, sizeof id);
    EXPECT_EQ(call(c.dg, c.dat, c.msg, record), c.rc);
    EXPECT_EQ(status(), c.cc);
    EXPECT_EQ(status(), 0);  // reported once
  }
  EXPECT_NE(logText().find("OpenDS at invalid State.\n"), std::string::npos);
  // Enabling with the scanning dialog needs what is not here yet: refused, the state stays 4.
  TW_USERINTERFACE ui{1, 0, 0};
  EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(status(), 5);
  // MSG_CLOSEDS fails in state 3, so its success confirms that the refused enabling left the
  // source open.
  ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  // The session is gone: without a new Register every triplet fails.
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
}

TEST_F(EntryTest, FailingAttachKeepsTheOpenCount) {
  // Register accepts a driver name without looking for the driver; a missing one is noticed when
  // MSG_OPENDS tries to bind it.
  ASSERT_EQ(reg(nullptr, "nosuchdriver", "Missing"), 1);
  TW_IDENTITY id{};
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_FAILURE);  // state 3
  EXPECT_NE(logText().find("Could not find nosuchdriver\nFailed InitDriverObject.\n"), std::string::npos) << logText();
  // Once the driver is there the same session binds it.
  ASSERT_EQ(reg(nullptr, "simscan", "Found"), 1);
  // The failed open left the state at 3, so it can be repeated, now with the newly registered
  // name.
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
  EXPECT_EQ(logText().find("SomeHow"), std::string::npos) << logText();
  EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
}

TEST_F(EntryTest, Palette) {
  openSource();
  struct Case {
    TW_UINT16 pixelType, colors, paletteType;
    std::vector<std::pair<int, TW_ELEMENT8>> entries;
  };
  // Pixel type 3 gets the 216 colours of a 6 * 6 * 6 cube in steps of 51, the first channel
  // changing fastest, then 20 greys from 216 on: entry 217 is 255 / 19 = 13.4, stored as 13. Pixel
  // type 1 is a plain ramp in which each channel equals the index.
  const Case cases[] = {
      {3,
       236,
       0,
       {{0, {0, 0, 0, 0}},
        {1, {1, 51, 0, 0}},
        {215, {215, 255, 255, 255}},
        {216, {216, 0, 0, 0}},
        {217, {217, 13, 13, 13}},
        {235, {235, 255, 255, 255}}}},
      {1, 256, 1, {{0, {0, 0, 0, 0}}, {200, {200, 200, 200, 200}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelType);
    // A TW_ONEVALUE made by hand, with the type at offset 0 and the value at 2. MSG_SET does not
    // take the block over, so it is freed here afterwards.
    TW_CAPABILITY cap{0x0101, TWON_ONEVALUE, TwainAlloc(6)};
    TwainLock(cap.hContainer)[0] = TWTY_UINT16;
    TwainLock(cap.hContainer)[2] = static_cast<std::uint8_t>(c.pixelType);
    ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    TwainFree(cap.hContainer);
    TW_PALETTE8 pal{};
    // The 9 is a marker, so that a PaletteType of 0 is known to have been written.
    pal.PaletteType = 9;
    ASSERT_EQ(call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &pal), TWRC_SUCCESS);
    EXPECT_EQ(pal.NumColors, c.colors);
    EXPECT_EQ(pal.PaletteType, c.paletteType);
    for (const auto& [i, e] : c.entries) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pal.Colors[i].Index, e.Index);
      EXPECT_EQ(pal.Colors[i].Channel1, e.Channel1);
      EXPECT_EQ(pal.Colors[i].Channel2, e.Channel2);
      EXPECT_EQ(pal.Colors[i].Channel3, e.Channel3);
    }
  }
}

TEST_F(EntryTest, FileTransferName) {
  openSource();
  TW_SETUPFILEXFER f{};
  f.Format = 0;  // TIFF
  std::strcpy(f.FileName, "x.bmp");
  EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_FAILURE);
  EXPECT_EQ(status(), 10);
  // A name filling the whole field, without a terminator, case as given.
  std::memset(f.FileName, 'a', sizeof f.FileName);
  std::memcpy(f.FileName, "/Scans/", 7);
  f.Format = TWFF_BMP;
  EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_FAILURE);  // 256 characters: too long
  EXPECT_EQ(status(), 10);
  // Ending the name after 250 characters makes it acceptable, so the refusal above was due to its
  // length.
  f.FileName[250] = 0;
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
  TW_SETUPFILEXFER got{};
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
  EXPECT_EQ(std::string(got.FileName), std::string(f.FileName));
  EXPECT_EQ(got.Format, TWFF_BMP);
  // A relative name is completed with the current directory, so MSG_GET gives an absolute path.
  // The extension is accepted in capitals and keeps its spelling.
  std::strcpy(f.FileName, "Relative/Scan.BMP");
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
  EXPECT_EQ(std::string(got.FileName), (std::filesystem::current_path() / "Relative/Scan.BMP").string());
}

TEST_F(EntryTest, CallsWithoutOriginOrWithUnknownHandles) {
  openSource();
  TW_IDENTITY id{};
  // Calls entry directly, since call() would supply app as the origin.
  EXPECT_EQ(entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_EQ(status(), 0);  // still open: the call was not dispatched and the session stays
  // Neither handle belongs to a session, so both broadcasts end as log entries, and the three
  // entries must follow one another without anything between.
  broadcast(0, 1, 2, 3);
  broadcast(0x12345, 1, 2, 3);
  EXPECT_EQ(progress(1, 2, 0x777), 0);
  EXPECT_NE(logText().find("Attempt to broadcast with invalid handle.\n\n"
                           "Attempt to broadcast with invalid handle.\n\n"
                           "Progress report with invalid handle.\n"),
            std::string::npos);
  // Events and memory transfers are not traced.
  const std::size_t before = logText().size();
  // In state 4 the event is refused, and even that leaves the log untouched.
  call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, nullptr);
  EXPECT_EQ(logText().size(), before);
}

TEST_F(EntryTest, ThroughTheSourceManager) {
  std::shared_ptr<platform::DynamicLibrary> dsmLib;
  ASSERT_TRUE(platform::DynamicLibrary::load(kSourceManagerLibrary, dsmLib).isOk());
  auto dsm = dsmLib->function<DSMENTRYPROC>("DSM_Entry");
  TW_HANDLE parent = 0;
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
  TW_IDENTITY source{};
  TW_UINT16 rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
  // The loop ends with TWRC_SUCCESS when the name matched and with another code when the list ran
  // out, which the ASSERT below tells apart.
  while (rc == TWRC_SUCCESS && TwainString(source.ProductName, 34) != "Halvane Simulated Scanner")
    rc = dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
  ASSERT_EQ(rc, TWRC_SUCCESS) << "the simulated scanner's source is not listed";
  EXPECT_EQ(TwainString(source.Manufacturer, 34), "Halvane Corporation");
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  TW_CAPABILITY cap{0x1111, 0, 0};
  ASSERT_EQ(dsm(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
  const std::vector<std::uint8_t> width = TwainTake(cap.hContainer);
  ASSERT_EQ(width.size(), 6u);
  EXPECT_EQ(platform::le::get16(width.data() + 2), 8);  // the default bed, 10200 / 1200 = 8.5 inches
  EXPECT_EQ(platform::le::get16(width.data() + 4), 0x8000);
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(dsm(&app, &source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &layout), TWRC_SUCCESS);
  EXPECT_EQ(layout.Frame.Bottom.Whole, 11);  // 14040 / 1200 = 11.7
  EXPECT_EQ(layout.FrameNumber, 1u);
  // Closing runs in the reverse order of opening: the source first, then the manager.
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  ASSERT_EQ(dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
}

// After its last close the data source leaves the process, so that the next load makes a new
// application object with the settings of that moment.
TEST_F(EntryTest, UnloadedAfterTheLastClose) {
  openSource();
  TW_IDENTITY id{};
  id.Id = 9;
  ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  entry = nullptr;
  // This drops the fixture's reference alone. If anything else still held the library after
  // MSG_CLOSEDS, it would stay mapped and the check below would fail.
  lib.reset();
  // /proc/self/maps lists the files mapped into this process, so a library that is still loaded
  // shows up there by name.
  const auto loaded = [] {
    std::ifstream maps("/proc/self/maps");
    std::stringstream s;
    s << maps.rdbuf();
    return s.str().find("/libscansrc.so") != std::string::npos;
  };
  EXPECT_FALSE(loaded());
  // A new log file set now is the one the next load writes to.
  profile::writeString(kErrorLoggingSection, "LogFileName", (home() / "second.log").string());
  ASSERT_TRUE(platform::DynamicLibrary::load("scansrc", lib).isOk());
  // Just entry and reg are looked up anew; broadcast and progress still hold addresses from the
  // earlier load and must not be called in the rest of this test.
  entry = lib->function<DSENTRYPROC>("DS_Entry");
  reg = lib->function<int (*)(const TW_IDENTITY*, const char*, const char*)>("Register");
  openSource();
  EXPECT_TRUE(std::filesystem::exists(home() / "second.log"));
}

}  // namespace
}  // namespace scansrc
