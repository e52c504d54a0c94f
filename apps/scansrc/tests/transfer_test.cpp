// A client scanning without the dialog through the source manager, the data source and the
// simulated scanner: native, memory and file transfers, software rotation and colour reduction,
// and the reads that go wrong.
#include <gtest/gtest.h>

#include "apps/scansrc/image.h"
#include "apps/scansrc/simscan/sim_pattern.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace scansrc {
namespace {

using namespace platform::twain;
namespace le = platform::le;
using simscan::PatternByte;

// An RGB line is 16 * 3 = 48 bytes, already a multiple of 4, so DIB rows need no padding and the
// size checks can use kW * 3 directly.
constexpr std::uint32_t kW = 16, kH = 12;  // pixels at 75 dpi

// Plays the application's part against the source manager's entry point. dsm is null until
// openScanner has run, so the helpers below it can only be used afterwards.
class TransferTest : public testing::ScansrcTest {
 protected:
  void SetUp() override {
    ScansrcTest::SetUp();
    logToFile();
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 5;
    CopyTwainString(app.ProductName, "Transfer Test");
  }
  // Undoes openScanner from the inside out: pending images, the enabled source, the open source,
  // then the manager. Return codes are ignored because a test may stop in any state, and a step
  // that does not fit is simply refused. The library goes after the last call, since dsm points
  // into it. Clearing dsm and open lets looping tests call this themselves before the framework
  // does.
  void TearDown() override {
    if (dsm) {
      if (open) {
        TW_USERINTERFACE ui{};
        TW_PENDINGXFERS p{};
        dsm(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p);
        dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
      }
      TW_HANDLE parent = 0;
      dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    }
    dsm = nullptr;
    open = false;
    dsmLib.reset();
    ScansrcTest::TearDown();
  }
  // Opens the simulated scanner's source with the final parameter set of `pixelType` at 75 dpi,
  // kW x kH pixels, rotated by `rotation` quarter turns, and the driver scripted by `lines`.
  void openScanner(const std::string& lines, int pixelType = TWPT_RGB, int rotation = 0, std::uint32_t width = kW) {
    script(lines.c_str());
    testing::WriteFinalSet(pixelType, width, kH, rotation);
    ASSERT_TRUE(platform::DynamicLibrary::load(kSourceManagerLibrary, dsmLib).isOk());
    dsm = dsmLib->function<DSMENTRYPROC>("DSM_Entry");
    TW_HANDLE parent = 0;
    testing::OpenSimulatedSource(dsm, app, source, parent);
    // A failed ASSERT in the helper returns only from the helper, so it has to be looked for here
    // before the source counts as open.
    if (::testing::Test::HasFatalFailure()) return;
    open = true;
  }
  TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return dsm(&app, &source, dg, dat, msg, data);
  }
  // The source resets its condition code when it is read, so a failure can be queried once; a
  // second call would report success.
  TW_UINT16 status() {
    TW_STATUS s{};
    EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
    return s.ConditionCode;
  }
  void enable() {
    TW_USERINTERFACE ui{0, 0, 0};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS) << status();
  }
  void setFile(const std::filesystem::path& path) {
    TW_SETUPFILEXFER f{};
    std::strcpy(f.FileName, path.c_str());
    f.Format = TWFF_BMP;
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f), TWRC_SUCCESS);
  }
  // Returns the number of images still to come as the source reports it; 0 means that the batch is
  // over.
  TW_UINT16 endTransfer() {
    TW_PENDINGXFERS p{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    return p.Count;
  }

  std::shared_ptr<platform::DynamicLibrary> dsmLib;
  DSMENTRYPROC dsm = nullptr;
  TW_IDENTITY app{}, source{};
  bool open = false;
};

// The pattern's pixel (x, y) as blue, green, red.
std::uint8_t Bgr(std::uint32_t x, std::uint32_t y, std::uint32_t k) { return PatternByte(x, y, 2 - k); }

TEST_F(TransferTest, NativeTopDownRgbBecomesABottomUpBgrDib) {
  openScanner("interleave=8\npages=1");
  enable();
  TW_IMAGEINFO info{};
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(kW));
  EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(kH));
  TW_UINT32 handle = 0;
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE) << status();
  const std::vector<std::uint8_t> dib = TwainTake(handle);
  // A 40-byte header and 12 lines of 48 bytes make 616. Width and height stand at offsets 4 and 8
  // of the header.
  ASSERT_EQ(dib.size(), 40u + kW * 3 * kH);
  EXPECT_EQ(le::get32(dib.data() + 4), kW);
  EXPECT_EQ(le::get32(dib.data() + 8), kH);
  // Pattern row y is stored as DIB row kH - 1 - y, so row 0 begins at 40 + 11 * 48 = 568.
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      for (std::uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(dib[40 + (kH - 1 - y) * kW * 3 + 3 * x + k], Bgr(x, y, k)) << x << "," << y << "," << k;
  EXPECT_EQ(endTransfer(), 0);
}

TEST_F(TransferTest, NativeReadsUntilTheImageIsComplete) {
  // Reads of at most 100 bytes: the picture still arrives whole.
  openScanner("interleave=8\nshort=100");
  enable();
  TW_UINT32 handle = 0;
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE) << status();
  const std::vector<std::uint8_t> dib = TwainTake(handle);
  ASSERT_EQ(dib.size(), 40u + kW * 3 * kH);
  // The first stored pixel is the left end of the bottom row and the last one the right end of the
  // top row, so both ends of the joined reads are checked. 100 bytes are two lines and 4 bytes, so
  // the reads also break inside a line.
  EXPECT_EQ(dib[40], Bgr(0, kH - 1, 0));
  EXPECT_EQ(dib.back(), Bgr(kW - 1, 0, 2));
}

TEST_F(TransferTest, MemoryStripsOfWholeLinesInRgbOrder) {
  const std::uint32_t w = 120, line = w * 3;  // 3.5 lines are above the 1024-byte least
  openScanner("interleave=1", TWPT_RGB, 0, w);
  enable();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(setup.MinBufSize, line);
  // 1260 bytes hold three lines of 360 and half of a fourth. A strip has to leave that half unused
  // and bring 1080 bytes.
  std::vector<std::uint8_t> buf(line * 7 / 2);
  const std::uint32_t handle = platform::HandleTable::process().addRange(buf.data(), buf.size());
  // 1000 bytes on the first strip are refused.
  TW_IMAGEMEMXFER small{};
  small.Memory.Length = 1000;
  small.Memory.TheMem = handle;
  EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &small), TWRC_FAILURE);
  // 10 is TWCC_BADVALUE. The refusal comes before the source enters state 7, so the loop below
  // still starts with the first strip.
  EXPECT_EQ(status(), 10);
  std::vector<std::uint8_t> image;
  std::vector<TW_UINT32> rows;
  TW_UINT16 rc = TWRC_SUCCESS;
  // Four strips are enough; the limit of ten stops the loop if the end is never reported.
  for (int i = 0; i < 10 && rc == TWRC_SUCCESS; ++i) {
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = static_cast<TW_UINT32>(buf.size());
    x.Memory.TheMem = handle;
    rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc << " " << status();
    // The record is packed: its fields are read by value.
    const TW_UINT32 bytesPerRow = x.BytesPerRow, yOffset = x.YOffset, got = x.BytesWritten;
    EXPECT_EQ(bytesPerRow, line);
    // Compared before the strip is appended, so the expected offsets are 0, 3, 6 and 9.
    EXPECT_EQ(yOffset, image.size() / line);
    rows.push_back(TW_UINT32{x.Rows});
    image.insert(image.end(), buf.begin(), buf.begin() + got);
  }
  // The handle refers to buf's own memory and must not outlive it.
  platform::HandleTable::process().remove(handle);
  EXPECT_EQ(rc, TWRC_XFERDONE);
  EXPECT_EQ(rows, (std::vector<TW_UINT32>{3, 3, 3, 3}));
  ASSERT_EQ(image.size(), std::size_t(line) * kH);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(image[y * line + 3 * x + c], PatternByte(x, y, c)) << x << "," << y;
  EXPECT_EQ(endTransfer(), 0);
}

TEST_F(TransferTest, FileTransferWritesABmpStraightOrRotated) {
  for (int rotation : {0, 1}) {
    SCOPED_TRACE(rotation);
    openScanner("interleave=8", TWPT_RGB, rotation);
    const std::string path = (home() / ("scan" + std::to_string(rotation) + ".bmp")).string();
    setFile(path);
    enable();
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE) << status();
    EXPECT_EQ(endTransfer(), 0);
    REQUIRE_TOOL(identify, "identify");
    std::string out;
    ASSERT_EQ(platform::testing::runTool({identify, "-format", "%w %h", path}, &out), 0) << out;
    // A quarter turn swaps the sides.
    EXPECT_EQ(out, rotation ? "12 16" : "16 12");
    CImage img(nullptr);
    img.OpenForRead(path);
    std::vector<std::uint8_t> top(img.LineSize());
    ASSERT_EQ(img.GetBytes(top.data(), img.LineSize()), img.LineSize());
    // Rotated a quarter turn counterclockwise, the top row is the right column read downwards.
    for (std::uint32_t x = 0; x < img.Width(); ++x)
      EXPECT_EQ(top[3 * x], rotation ? Bgr(kW - 1, x, 0) : Bgr(x, 0, 0)) << x;
    img.Close();
    // Running the fixture's steps by hand gives the next round a newly opened source. The SetUp
    // after it pairs with the framework's own final TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(TransferTest, PlaneInterleavedEightBitColourIsReducedAfterTheScan) {
  // The scanner has no 8-bit colour: 24 bits are scanned in planes and reduced to the cube.
  openScanner("interleave=4\ncolor=16777216", TWPT_PALETTE);
  const std::string path = (home() / "pal.bmp").string();
  setFile(path);
  enable();
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE) << status();
  CImage img(nullptr);
  img.OpenForRead(path);
  EXPECT_EQ(img.Bpp(), 8);
  std::vector<std::uint8_t> top(img.LineSize());
  ASSERT_EQ(img.GetBytes(top.data(), img.LineSize()), img.LineSize());
  // Dividing by 51 turns a channel into a level from 0 to 5, and the index weighs blue by 36,
  // green by 6 and red by 1. Blue 255, green 102 and red 51 give 5 * 36 + 2 * 6 + 1 = 193, the
  // same numbering that Palette8 hands to the application.
  for (std::uint32_t x = 0; x < kW; ++x)
    EXPECT_EQ(top[x], Bgr(x, 0, 0) / 51 * 36 + Bgr(x, 0, 1) / 51 * 6 + Bgr(x, 0, 2) / 51) << x;
}

TEST_F(TransferTest, BadReadsFailOrCancelAndEndTheBatch) {
  struct Case {
    const char* what;
    std::string script;
    TW_UINT16 dat;
    TW_UINT16 rc;
  };
  // 47 is one byte less than a line, so the file transfer is given a fraction of a line and must
  // fail, whereas the native transfer is shown above to join such fractions.
  const Case cases[] = {
      {"native scan that ends early", "interleave=8\nheight=3", DAT_IMAGENATIVEXFER, TWRC_FAILURE},
      {"non-integral file read", "interleave=8\nshort=47", DAT_IMAGEFILEXFER, TWRC_FAILURE},
      {"cancelled file read", "interleave=8\nerror.FUNC7=11", DAT_IMAGEFILEXFER, TWRC_CANCEL},
      {"cancelled native read", "interleave=8\nerror.FUNC7=11", DAT_IMAGENATIVEXFER, TWRC_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openScanner(c.script + "\npages=3");
    if (c.dat == DAT_IMAGEFILEXFER) {
      setFile(home() / "bad.bmp");
    }
    enable();
    TW_UINT32 handle = 0;
    EXPECT_EQ(call(DG_IMAGE, c.dat, MSG_GET, c.dat == DAT_IMAGENATIVEXFER ? &handle : nullptr), c.rc);
    if (c.rc == TWRC_FAILURE) {
      // 5 is the code the source sets when an acquisition throws without a cancel.
      EXPECT_EQ(status(), 5);
    }
    // Without an image the application must not be left holding a handle.
    EXPECT_EQ(handle, 0u);
    if (c.rc == TWRC_CANCEL) {
      EXPECT_EQ(endTransfer(), 0);
    }
    // A failed or cancelled file transfer leaves no partial file behind. The native cases never
    // name one, so they pass this trivially.
    EXPECT_FALSE(std::filesystem::exists(home() / "bad.bmp"));
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace scansrc
