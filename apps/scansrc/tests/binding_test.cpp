// The driver binding over the simulated scanner: what refuses a driver, the control block's
// fields at their offsets, the resolution change's rescaling, errors after calls, and handles in
// the block that name too little.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <optional>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/tests/scansrc_testing.h"
#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace scansrc {
namespace {

using testing::ScansrcTest;
namespace le = platform::le;

// The binding's exception, or none.
template <class F>
std::optional<CCScannerDSException> raised(F&& f) {
  // Only the binding's own exception type is turned into a value; anything else passes through and
  // fails the test.
  try {
    f();
  } catch (const CCScannerDSException& e) {
    return e;
  }
  return std::nullopt;
}

// Each row makes InitLibrary fail at another point and checks four things: the exception's code
// and name, the error kept for GetAndClearError, that the object stays uninitialized, and the log.
// An error the driver reports at init becomes the exception's code unchanged, so 7 is named EX_LOG
// while 2305, which has no name, reads _UNKNOWN_.
TEST_F(ScansrcTest, InitLibraryRefusals) {
  struct Case {
    const char* driver;
    const char* script;
    std::uint32_t code;
    std::string_view name;
    std::int32_t error;  // left for GetAndClearError
    const char* logged;
  };
  const Case cases[] = {
      {"simscan_noread", "", EX_ENTRY_POINT, "EX_ENTRY_POINT", 0, "FUNC7\n"},
      {"simscan", "noblock=1", EX_ERROR, "EX_ERROR", 10, ""},
      {"simscan", "initerror=7", 7, "EX_LOG", 7, ""},
      {"simscan", "initerror=2305", 2305, "_UNKNOWN_", 2305, ""},
      {"nosuchdriver", "", EX_FILE_NOT_FOUND, "EX_FILE_NOT_FOUND", 0, "Failed LoadLibrary of:\nnosuchdriver\n"},
      {"../lib/simscan", "", EX_FILE_NOT_FOUND, "EX_FILE_NOT_FOUND", 0, "Failed LoadLibrary of:\n"},
  };
  logToFile();
  log = std::make_unique<CErrorLog>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver + std::string(" ") + c.script);
    // Each case starts without a log file, because the check below looks at the very start of the
    // text and would otherwise see an earlier case's lines.
    std::filesystem::remove(logPath());
    script(c.script);
    ScannerDS d;
    d.SetLog(log.get());
    const auto e = raised([&] { d.InitLibrary(c.driver); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCode(), c.code);
    EXPECT_EQ(e->GetName(), c.name);
    EXPECT_EQ(d.GetAndClearError(), c.error);
    EXPECT_FALSE(d.IsInitialized());
    // rfind with position 0 tests for a prefix, so an empty `logged` accepts any text.
    EXPECT_EQ(logText().rfind(c.logged, 0), 0u) << logText();
    EXPECT_NE(logText().find("** exception " + std::string(c.name) + " in ScannerDS::InitLibrary!"), std::string::npos);
  }
}

TEST_F(ScansrcTest, CallsBeforeInitAreRefused) {
  ScannerDS d;
  EXPECT_EQ(raised([&] { d.GetNumPages(); })->GetCode(), EX_NOT_INITIALIZED);
  EXPECT_EQ(raised([&] { d.GetBedSize(); })->GetText(), "ScannerDS::GetBedSize");
  // Here the parameter is what gets refused, even though the library is not initialized either.
  EXPECT_EQ(raised([&] { d.SetTransform(0); })->GetCode(), EX_INVALID_PARAMS);
}

// Setters are checked by reading the raw block, and getters partly by what the driver put there,
// so a field that moves in the layout fails on one side or the other.
TEST_F(ScansrcTest, ControlBlockOffsets) {
  CSourceSession& s = bind(
      "std=300,600\ncust=100\ntype=5\nbw=2\ngray=256\ncolor=16777216\ninterleaveflag=0\n"
      "transforms=6\nbed=8000,9000\nfeeder=5000:6000,7000:8000");
  ScannerDS& d = *s.Driver();
  std::uint8_t* b = block();
  ASSERT_TRUE(b);
  d.SetWindow(1, 2, 3, 4);
  d.SetColorMode(1, 0x101);
  d.SetInterleave(0x10);
  // A resolution is packed with one axis in the high 16 bits and the other in the low 16, so 600
  // by 600 is 600 << 16 | 600.
  d.SetRes(600u << 16 | 600u);
  d.SetTransform(2);
  d.SetADFMode(1);
  d.SetProgressObject(0x1234, 0x5678);
  d.SetYield(true);
  d.Set256ColorHalftone(3);
  d.SetBWHalftone(4);
  // Written straight into the block, standing in for the driver, so that GetConditionCode below
  // has something other than zero to find.
  le::put16(b + 0xE0, 9);
  d.CreatePages(77);
  struct Field {
    std::size_t offset, width;
    std::uint32_t value;
  };
  // Offset, width in bytes and expected value; the width picks between a 16-bit and a 32-bit
  // little-endian read.
  const Field written[] = {{0x04, 4, 1},      {0x0C, 4, 0x1234},
                           {0x10, 4, 0x5678}, {0x88, 4, 1},
                           {0xA0, 2, 3},      {0xA2, 2, 4},
                           {0xB8, 4, 1},      {0xBC, 4, 2},
                           {0xC0, 4, 3},      {0xC4, 4, 4},
                           {0xC8, 4, 0x101},  {0xCC, 2, 1},
                           {0xD0, 4, 0x10},   {0xD4, 4, 600u << 16 | 600u},
                           {0xD8, 4, 2},      {0xE4, 4, log->Handle()}};
  for (const Field& f : written) {
    SCOPED_TRACE(f.offset);
    EXPECT_EQ(f.width == 2 ? le::get16(b + f.offset) : le::get32(b + f.offset), f.value);
  }
  // The bed size is packed like a resolution: 8000 in the high half, 9000 in the low half.
  EXPECT_EQ(d.GetBedSize(), 8000u << 16 | 9000u);
  EXPECT_EQ(d.GetScannerType(), 5);
  EXPECT_EQ(d.GetBWDepth(), 2u);
  EXPECT_EQ(d.GetGrayScaleDepth(), 256u);
  EXPECT_EQ(d.GetColorDepth(), 1u << 24);
  EXPECT_EQ(d.GetTransformCaps(), 6u);
  EXPECT_EQ(d.GetConditionCode(), 9);
  EXPECT_EQ(d.GetVendorID(), "HALVANE");
  EXPECT_EQ(d.GetProductID(), "SIMSCAN");
  EXPECT_EQ(std::vector<std::uint32_t>(d.GetStdRes().begin(), d.GetStdRes().end()),
            (std::vector<std::uint32_t>{300u << 16 | 300u, 600u << 16 | 600u}));
  EXPECT_EQ(d.GetCustRes().size(), 1u);
  EXPECT_EQ(d.GetTabPageCount(), 2);
  EXPECT_EQ(d.GetPageNames(), (std::vector<std::string>{"Custom", "Options"}));
  const std::vector<std::uint32_t> records = d.GetTabPages();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0], records[1]);
  EXPECT_EQ(platform::HandleTable::process().range<std::uint8_t>(records[0]).size(), 8u);
  EXPECT_EQ(d.GetADFPageSizeCount(), 2);
  EXPECT_EQ(d.GetADFPageSizeNames(), (std::vector<std::string>{"Page 1", "Page 2"}));
  // The index counts from 0, so 1 picks the second feeder entry, 7000:8000, and the bed size
  // follows it.
  d.SetADFPageSize(1);
  EXPECT_EQ(d.GetBedSize(), 7000u << 16 | 8000u);
  // Refusals: an interleave with bit 0 while the driver allows none, a transform it cannot do,
  // a colour mode without its depth, a mode that does not exist.
  EXPECT_EQ(raised([&] { d.SetInterleave(0x81); })->GetName(), "EX_INVALID_PARAMS");
  // The script's transforms=6 has the bits 2 and 4 set; 2 was accepted above, while 8 lies outside
  // the mask.
  EXPECT_EQ(raised([&] { d.SetTransform(8); })->GetCode(), EX_INVALID_PARAMS);
  // Zeroing the depth in the live block after init shows that SetColorMode consults the block at
  // the time of the call.
  le::put32(b + 0x74, 0);
  EXPECT_EQ(raised([&] { d.SetColorMode(0, 1); })->GetCode(), EX_INVALID_PARAMS);
  EXPECT_EQ(raised([&] { d.SetColorMode(3, 0); })->GetCode(), EX_INVALID_PARAMS);
  // After several refusals in a row a single code is left to collect.
  EXPECT_EQ(d.GetAndClearError(), static_cast<std::int32_t>(EX_INVALID_PARAMS));
}

// The window is held in pixels of the current resolution, so going from 300 to 600 doubles all
// four numbers: 150, 150, 300, 450 become 300, 300, 600, 900.
TEST_F(ScansrcTest, SetResRescalesTheWindow) {
  ScannerDS& d = *bind("std=300,600").Driver();
  const std::uint32_t r300 = 300u << 16 | 300u, r600 = 600u << 16 | 600u;
  d.SetWindow(150, 150, 300, 450);
  d.SetRes(r300);  // from no resolution at all: nothing to scale from, the window stays
  EXPECT_EQ(d.GetWindow(), (std::array<std::int32_t, 4>{150, 150, 300, 450}));
  d.SetRes(r600);
  EXPECT_EQ(d.GetWindow(), (std::array<std::int32_t, 4>{300, 300, 600, 900}));
  // 555 is neither of the offered resolutions. The window must come out unchanged, so the refusal
  // has to precede any rescaling.
  const auto e = raised([&] { d.SetRes(555u << 16 | 555u); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetName(), "EX_INVALID_PARAMS");
  EXPECT_EQ(d.GetWindow(), (std::array<std::int32_t, 4>{300, 300, 600, 900}));
}

// The script makes one driver function report error 11; StartScan still succeeds, and the error
// surfaces as an exception at the first Read.
TEST_F(ScansrcTest, DriverErrorsSurfaceOnce) {
  logToFile();
  ScannerDS& d = *bind("error.FUNC7=11\nwidth=4\nheight=2").Driver();
  d.StartScan();
  EXPECT_TRUE(d.IsScanning());
  std::uint8_t buf[64];
  const auto e = raised([&] { d.Read(buf, sizeof buf); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetName(), "EX_USER_CANCEL");
  EXPECT_EQ(le::get32(block() + 0xDC), 0u);  // cleared in the block when raised
  // The binding keeps its own copy of the code after the block is cleared, and the first query
  // empties that copy, so the second answers 0.
  EXPECT_EQ(d.GetAndClearError(), 11);
  EXPECT_EQ(d.GetAndClearError(), 0);
  d.StopScan();
  EXPECT_FALSE(d.IsScanning());
  EXPECT_NE(logText().find("** exception EX_USER_CANCEL in ScannerDS::Read!\n"), std::string::npos);
}

TEST_F(ScansrcTest, ReadsDeliverThePatternInEveryInterleave) {
  // 2 x 2 pixels of 24 bits: what each interleave code sends, from sim_pattern.h's rule.
  const auto p = [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 3 + y * 7 + c * 85); };
  const auto bgrLine = [&](int y) {
    return std::vector<std::uint8_t>{p(0, y, 2), p(0, y, 1), p(0, y, 0), p(1, y, 2), p(1, y, 1), p(1, y, 0)};
  };
  const auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> v;
    for (const auto& part : parts) v.insert(v.end(), part.begin(), part.end());
    return v;
  };
  const auto plane = [&](int c) { return std::vector<std::uint8_t>{p(0, 0, c), p(1, 0, c), p(0, 1, c), p(1, 1, c)}; };
  // A line of two 24-bit pixels takes 6 bytes; two zeros bring it to 8, the next multiple of 4.
  const auto pad = std::vector<std::uint8_t>{0, 0};
  struct Case {
    int code;
    std::vector<std::uint8_t> bytes;
  };
  // Code 1 sends unpadded lines, 0x81 the same lines padded, and 0x10 padded lines from the bottom
  // up. Codes 4 and 0x20 send whole colour planes, in opposite orders.
  const Case cases[] = {
      {1, cat({bgrLine(0), bgrLine(1)})},
      {0x81, cat({bgrLine(0), pad, bgrLine(1), pad})},
      {0x10, cat({bgrLine(1), pad, bgrLine(0), pad})},
      {4, cat({plane(2), plane(1), plane(0)})},
      {0x20, cat({plane(0), plane(1), plane(2)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ScannerDS& d = *bind("width=2\nheight=2\nshort=5\ninterleave=" + std::to_string(c.code)).Driver();
    EXPECT_EQ(d.GetColorInterleave(), static_cast<std::uint32_t>(c.code));
    d.StartScan();
    std::vector<std::uint8_t> got;
    std::uint8_t buf[64];
    // A read of 0 bytes ends the image. With at most 5 bytes a read, the 6-byte lines are split,
    // so the bytes must be joined before comparing.
    while (std::uint32_t n = d.Read(buf, sizeof buf)) {
      EXPECT_LE(n, 5u);  // short reads
      got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, c.bytes);
    // Ends this case's session before the next bind; `d` refers into it and must not be used after
    // this.
    session.reset();
  }
}

// Handles and counts in the block come from the driver, so the getters must cut them to what the
// handle table really holds: a wrong one gives a shorter or empty result, not a read out of range.
TEST_F(ScansrcTest, BlockHandlesThatNameTooLittleAreCut) {
  ScannerDS& d = *bind("std=75,150,300").Driver();
  std::uint8_t* b = block();
  const std::uint32_t listHandle = le::get32(b + 0x4C);
  le::put32(b + 0x50, 1000);  // count beyond the list's range
  EXPECT_EQ(d.GetStdRes().size(), 3u);
  le::put32(b + 0x4C, 0xDEAD);  // no such handle
  EXPECT_TRUE(d.GetStdRes().empty());
  // This handle is valid but names the resolution list, so it must not be read as the vendor's
  // text.
  le::put32(b + 0xB0, listHandle);  // a handle of another type
  EXPECT_EQ(d.GetVendorID(), "");
  le::put32(b + 0x14, 0xBEEF);
  EXPECT_EQ(d.GetTabPageCount(), 0);
  EXPECT_TRUE(d.GetPageNames().empty());
}

// Sizes are reported in 32 bits and capped: with 5 GiB free the answer is 0xFFFFFFFF, where plain
// truncation would give 1 GiB.
TEST_F(ScansrcTest, DiskAndMemoryAreSaturatedNotWrapped) {
  struct statvfs st {};
  ASSERT_EQ(::statvfs("/", &st), 0);
  // Widened to 64 bits before multiplying, so the expected value cannot itself wrap where the
  // system's types are narrower.
  const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
  EXPECT_EQ(CSourceSession::FreeDiskSpace("/"), std::min<std::uint64_t>(free, 0xFFFFFFFF));
  EXPECT_EQ(CSourceSession::FreeDiskSpace("relative/path"), 0u);
  EXPECT_GT(CSourceSession::AvailableMemory(), 0u);
}

}  // namespace
}  // namespace scansrc
