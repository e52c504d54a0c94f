// The scan parameter set over the simulated scanner's reports: resolution snapping, the rotated
// views, rotation, feeder and batch, the pixel-type cascade, clipping, and the profile keys.
#include <gtest/gtest.h>

#include "apps/scansrc/tests/scansrc_testing.h"

namespace scansrc {
namespace {

using testing::ScansrcTest;

TEST_F(ScansrcTest, ResolutionSnapping) {
  struct Case {
    const char* lists;
    int asked, chosen, answer;
  };
  // The answer is 1 only if the asked value is in a list, otherwise 0 with a listed value chosen.
  // Standard and custom lists count together, and a value midway goes down: 350 lies between 300
  // and 400 and gives 300, 250 between 100 and 400 gives 100. Values outside the range go to the
  // nearest end.
  const Case cases[] = {
      {"std=75,150,300,600", 200, 150, 0},        {"std=75,150,300,600", 600, 600, 1},
      {"std=75,150,300,600", 50, 75, 0},          {"std=75,150,300,600", 9999, 600, 0},
      {"std=150,300\ncust=100,400", 350, 300, 0}, {"std=150,300\ncust=100,400", 400, 400, 1},
      {"std=\ncust=100,400", 250, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lists) + " " + std::to_string(c.asked));
    CScanParameters& p = *bind(c.lists).Parameters();
    EXPECT_EQ(p.SetXResolution(c.asked), c.answer);
    EXPECT_EQ(p.GetXResolution(), c.chosen);
    // Checked before SetYResolution is called: setting one axis sets the other as well.
    EXPECT_EQ(p.GetYResolution(), c.chosen);
    EXPECT_EQ(p.SetYResolution(c.asked), c.answer);
    // The next case binds a scanner with other lists, so the old session and its parameters go
    // first. The reference p must not be used after this.
    session.reset();
  }
}

TEST_F(ScansrcTest, OrientedViews) {
  // Bed 10200 x 14040; stored window X0 1200, Y0 600, W 2400, H 3000.
  struct Case {
    int rotation, mirror;
    std::int32_t x, y, w, h;
  };
  // A turn exchanges the axes and measures from the far edge where needed. For rotation 1 the
  // view's x is Y0 = 600 and its y is 10200 - 1200 - 2400 = 6600. For rotation 2 without a mirror
  // both are measured from the far side, and y is 14040 - 600 - 3000 = 10440.
  const Case cases[] = {
      {0, 0, 1200, 600, 2400, 3000},   {0, 1, 6600, 600, 2400, 3000},   {1, 0, 600, 6600, 3000, 2400},
      {1, 1, 600, 1200, 3000, 2400},   {2, 0, 6600, 10440, 2400, 3000}, {2, 1, 1200, 10440, 2400, 3000},
      {3, 0, 10440, 1200, 3000, 2400}, {3, 1, 10440, 6600, 3000, 2400},
  };
  CScanParameters& p = *bind("bed=10200,14040\nstd=300").Parameters();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + (c.mirror ? " mirrored" : ""));
    // The window is written in stored coordinates, so the view goes off first. Otherwise the
    // setters would read the numbers through the rotation left by the previous case.
    p.SetOrientedView(false);
    p.SetXOrigin(1200);
    p.SetYOrigin(600);
    p.SetWidth(2400);
    p.SetHeight(3000);
    p.SetRotation(c.rotation);
    p.SetMirror(c.mirror);
    p.SetOrientedView(true);
    EXPECT_EQ(p.GetXOrigin(), c.x);
    EXPECT_EQ(p.GetYOrigin(), c.y);
    EXPECT_EQ(p.GetWidth(), c.w);
    EXPECT_EQ(p.GetHeight(), c.h);
    EXPECT_EQ(p.GetRight(), c.x + c.w);
    // Writing the view back through the setters keeps the stored window.
    p.SetXOrigin(c.x);
    p.SetYOrigin(c.y);
    p.SetWidth(c.w);
    p.SetHeight(c.h);
    p.SetOrientedView(false);
    EXPECT_EQ(p.GetXOrigin(), 1200);
    EXPECT_EQ(p.GetYOrigin(), 600);
    EXPECT_EQ(p.GetWidth(), 2400);
    EXPECT_EQ(p.GetHeight(), 3000);
  }
  // Pixels at 300 dpi: 1200 / 1200 x 300.
  p.SetRotation(0);
  p.SetMirror(0);
  p.SetPixelView(true);
  EXPECT_EQ(p.GetXOrigin(), 300);
  // The way back multiplies: 100 pixels at 300 dpi are 100 * 1200 / 300 = 400 units, read below
  // with the pixel view off.
  EXPECT_EQ(p.SetWidth(100), 1);
  p.SetPixelView(false);
  EXPECT_EQ(p.GetWidth(), 400);
}

TEST_F(ScansrcTest, SettersNormalise) {
  CScanParameters& p = *bind("bed=10200,14040\nstd=300\ntype=5").Parameters();
  p.SetOrientedView(false);
  // Only 0 to 3 are rotations. Anything else falls back to 0 and is answered with 0.
  EXPECT_EQ(p.SetRotation(5), 0);
  EXPECT_EQ(p.GetRotation(), 0);
  EXPECT_EQ(p.SetRotation(3), 1);
  // Any value but 0 turns the mirror on, and it is kept as 128, the 0x80 bit that the image's
  // transform codes use.
  EXPECT_EQ(p.SetMirror(7), 1);
  EXPECT_EQ(p.GetMirror(), 128);
  // A width below the least is raised, yet the answer is still 1: 10 * 1200 / 300 = 40 units.
  EXPECT_EQ(p.SetWidth(10), 1);  // ten pixels at 300 dpi at least
  EXPECT_EQ(p.GetWidth(), 40);
  EXPECT_EQ(p.SetXOrigin(10190), 0);  // no room for the least width: pulled back
  EXPECT_EQ(p.GetXOrigin(), 10200 - 40);
  EXPECT_EQ(p.SetPlanarMode(1), 0);
  EXPECT_EQ(p.SetCompression(0), 1);
  // Feeder and batch exclude each other.
  EXPECT_EQ(p.SetBatchMode(1), 1);
  EXPECT_EQ(p.GetSheetFeeder(), 0u);
  EXPECT_EQ(p.SetSheetFeeder(1), 1);
  EXPECT_EQ(p.GetSheetFeeder(), 1u);
  EXPECT_EQ(p.GetBatchMode(), 0u);
  // Switching the batch on again drops the feeder, so the last call wins in both directions.
  EXPECT_EQ(p.SetBatchMode(1), 1);
  EXPECT_EQ(p.GetSheetFeeder(), 0u);
  session.reset();
  CScanParameters& flat = *bind("type=0").Parameters();
  EXPECT_EQ(flat.SetSheetFeeder(1), 0);  // no feeder at all
}

// A frame the application sets before the bed's corner, or too large to add up, would hand the
// scanner a window far outside the bed (a scan of billions of pixels): it is pulled onto the bed.
TEST_F(ScansrcTest, WindowStaysOnTheBed) {
  struct Case {
    std::int32_t x, y, w, h;
    int xAnswer, yAnswer;
    std::int32_t x0, y0, width, height;
  };
  // The first origin and size add up to 0, so a check of the right edge alone would pass it. In
  // the third case 100 + 2147483647 does not fit 32 bits, and the width has to come from the room
  // left, 10200 - 100 = 10100. A negative width ends at the least width of 40.
  const Case cases[] = {
      {-24933602, -29608796, 24933602, 29608796, 0, 0, 0, 0, 10200, 14040},
      {-1, 0, 1200, 1200, 0, 1, 0, 0, 1200, 1200},
      {100, 200, 2147483647, 2147483600, 1, 1, 100, 200, 10100, 13840},
      {0, 0, -2147483647, 100, 1, 1, 0, 0, 40, 100},
  };
  CScanParameters& p = *bind("bed=10200,14040\nstd=300").Parameters();
  p.SetOrientedView(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    // An origin that has to be moved is answered with 0. It is set while the size of the previous
    // case still holds, and the size is then cut to what the bed leaves.
    EXPECT_EQ(p.SetXOrigin(c.x), c.xAnswer);
    EXPECT_EQ(p.SetYOrigin(c.y), c.yAnswer);
    p.SetWidth(c.w);
    p.SetHeight(c.h);
    EXPECT_EQ(p.GetXOrigin(), c.x0);
    EXPECT_EQ(p.GetYOrigin(), c.y0);
    EXPECT_EQ(p.GetWidth(), c.width);
    EXPECT_EQ(p.GetHeight(), c.height);
  }
}

TEST_F(ScansrcTest, PixelTypeCascade) {
  struct Case {
    const char* depths;
    int asked, type, samples, bitsPerSample, bitsPerPixel, answer;
  };
  // A type the scanner lacks is replaced and answered with 0. Grey goes to type 3, also 8 bits in
  // one sample, as long as colour is there, and to type 0 if only black and white is left. Type 9
  // is unknown and becomes 0.
  const Case cases[] = {
      {"", 0, 0, 1, 1, 1, 1},
      {"", 2, 2, 3, 8, 24, 1},
      {"", 3, 3, 1, 8, 8, 1},
      {"", 9, 0, 1, 1, 1, 0},
      {"gray=0", 1, 3, 1, 8, 8, 0},
      {"bw=0\ngray=0", 0, 3, 1, 8, 8, 0},
      {"gray=0\ncolor=0", 1, 0, 1, 1, 1, 0},
      {"bw=0\ngray=0\ncolor=0", 2, 0, 0, 0, 0, 0},  // nothing fits: type 0, samples as they were
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.depths) + " " + std::to_string(c.asked));
    CScanParameters& p = *bind(c.depths).Parameters();
    EXPECT_EQ(p.SetPixelType(c.asked), c.answer);
    EXPECT_EQ(p.GetPixelType(), c.type);
    EXPECT_EQ(p.GetSamplesPerPixel(), c.samples);
    EXPECT_EQ(p.GetBitsPerSample(), c.bitsPerSample);
    EXPECT_EQ(p.GetBitsPerPixel(), c.bitsPerPixel);
    session.reset();
  }
}

TEST_F(ScansrcTest, NoResolutionsNoDivision) {
  CScanParameters& p = *bind("std=\ncust=").Parameters();
  // The least size is ten pixels divided by the resolution, so with empty lists it must be 0 and
  // not a division by zero.
  EXPECT_EQ(p.MinWidth(), 0);
  EXPECT_EQ(p.MinHeight(), 0);
  p.SetPixelView(true);
  // The pixel view would divide by the same missing resolution. The call is still answered with 1,
  // but the width stays 0.
  EXPECT_EQ(p.SetWidth(10), 1);
  EXPECT_EQ(p.GetWidth(), 0);
}

TEST_F(ScansrcTest, KeysRoundTripThroughTheFile) {
  CScanParameters& p = *bind("bed=10200,14040\nstd=150,300\ntype=5\nfeeder=8000:9000").Parameters();
  p.SetOrientedView(false);
  p.SetXResolution(300);
  p.SetXOrigin(120);
  p.SetYOrigin(240);
  p.SetWidth(2400);
  p.SetHeight(3600);
  p.SetPixelType(1);
  p.SetRotation(2);
  p.SetMirror(1);
  p.SetSheetFeeder(1);
  p.Save();
  // Both sets share the section "simscan" and differ only in the prefix of their keys, so saving
  // one must leave the other alone. Reset gives the full bed, hence the width of 10200 below.
  CScanParameters pres(session.get(), "PRES");
  pres.Reset();
  pres.SetXResolution(150);
  pres.Save();
  const std::string ini = testing::readIniWithPython();
  // Only the horizontal resolution was set, but both are saved. The mirror is stored as 128, and
  // the bits per pixel follow from the pixel type.
  for (const char* line :
       {"simscan/FINALXResolution=300\n", "simscan/FINALYResolution=300\n", "simscan/FINALXOrigin=120\n",
        "simscan/FINALImageHeight=3600\n", "simscan/FINALPixelType=1\n", "simscan/FINALBitsPerPix=8\n",
        "simscan/FINALRotation=2\n", "simscan/FINALMirror=128\n", "simscan/FINALSheetFeeder=1\n",
        "simscan/FINALBatchMode=0\n", "simscan/PRESXResolution=150\n", "simscan/PRESImageWidth=10200\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  CScanParameters again(session.get(), "FINAL");
  again.Load();
  // With rotation 2 and the mirror, the oriented view would give a top edge of 14040 - 240 - 3600
  // = 10200 instead of the stored 240.
  again.SetOrientedView(false);
  EXPECT_EQ(again.GetXResolution(), 300);
  EXPECT_EQ(again.GetXOrigin(), 120);
  EXPECT_EQ(again.GetYOrigin(), 240);
  EXPECT_EQ(again.GetWidth(), 2400);
  EXPECT_EQ(again.GetHeight(), 3600);
  EXPECT_EQ(again.GetPixelType(), 1);
  EXPECT_EQ(again.GetRotation(), 2);
  EXPECT_EQ(again.GetMirror(), 128);
  EXPECT_EQ(again.GetSheetFeeder(), 1u);
}

TEST_F(ScansrcTest, ProfileItemWithoutSectionDoesNothing) {
  // The section outlives a single item, so one left by an earlier test would make the result
  // depend on the order of the tests.
  CProfileItem::ForgetSectionForTest();
  CProfileItem item;
  int v = 17;
  EXPECT_FALSE(item.ReadInt("Crop", v));
  // A failed read leaves the caller's value untouched, so a default set beforehand survives.
  EXPECT_EQ(v, 17);
  EXPECT_FALSE(item.WriteInt("Crop", 3));
  EXPECT_FALSE(std::filesystem::exists(profile::path()));
}

}  // namespace
}  // namespace scansrc
