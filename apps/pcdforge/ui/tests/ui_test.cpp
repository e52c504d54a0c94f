// pcdforge's pictures on Qt paint devices and its small windows, probed pixel by pixel offscreen:
// CDib drawing and thumbnail cells, device bitmaps both ways, the colour-mapping bitmap loader,
// the picture control, the framed picture, the status bar's progress row and texts.
#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QStatusBar>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "apps/pcdforge/ui/bitmaps.h"
#include "apps/pcdforge/ui/catalog_dialog.h"
#include "apps/pcdforge/ui/status.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

using namespace photocd;

namespace {

// A 24-bit picture whose pixel (x, y), top row 0, is colour(x, y).
template <typename F>
CDib picture24(int w, int h, F colour) {
  CDib d(w, h, 24, nullptr, false);
  const std::uint32_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = colour(x, y);
      std::uint8_t* p = d.Bits() + std::size_t(h - 1 - y) * stride + 3 * x;
      p[0] = static_cast<std::uint8_t>(qBlue(c)), p[1] = static_cast<std::uint8_t>(qGreen(c)),
      p[2] = static_cast<std::uint8_t>(qRed(c));
    }
  return d;
}

QImage canvas(int w, int h, QRgb fill = qRgb(1, 2, 3)) {
  QImage i(w, h, QImage::Format_RGB32);
  i.fill(fill);
  return i;
}

QRgb rgb(const QColor& c) { return c.rgb(); }

}  // namespace

TEST(PcdDibDrawing, DrawStretchesAndAnEmptyPictureDrawsNothing) {
  const CDib quad = picture24(2, 2, [](int x, int y) {
    return x ? (y ? qRgb(0, 0, 255) : qRgb(0, 255, 0)) : (y ? qRgb(255, 255, 0) : qRgb(255, 0, 0));
  });
  QImage img = canvas(20, 20);
  {
    QPainter p(&img);
    EXPECT_TRUE(quad.Draw(p, 2, 4, 8, 6));
    EXPECT_TRUE(quad.Draw(p, 14, 14, 0, 0));  // its own size
    EXPECT_FALSE(CDib().Draw(p, 0, 0, 5, 5));
  }
  struct Probe {
    int x, y;
    QRgb c;
  } probes[] = {{2, 4, qRgb(255, 0, 0)},   {9, 4, qRgb(0, 255, 0)},   {2, 9, qRgb(255, 255, 0)},
                {9, 9, qRgb(0, 0, 255)},   {10, 4, qRgb(1, 2, 3)},    {2, 10, qRgb(1, 2, 3)},
                {14, 14, qRgb(255, 0, 0)}, {15, 15, qRgb(0, 0, 255)}, {16, 16, qRgb(1, 2, 3)}};
  for (const auto& p : probes) EXPECT_EQ(img.pixel(p.x, p.y), p.c) << p.x << "," << p.y;
}

TEST(PcdDibDrawing, ThumbnailCellBandsFrameAndBorder) {
  const CDib pic = picture24(10, 6, [](int, int) { return qRgb(200, 50, 20); });
  const QPalette pal;
  const QRgb face = rgb(pal.color(QPalette::Button)), shadow = rgb(pal.color(QPalette::Dark)),
             light = rgb(pal.color(QPalette::Light)), selected = qRgb(166, 202, 240), untouched = qRgb(1, 2, 3);
  struct Case {
    int centre;
    bool selected;
    int px, py;  // where the picture lands in a 30 x 20 cell at (5, 5)
  } cases[] = {{3, true, 5 + 10, 5 + 7}, {0, false, 5, 5}, {1, false, 5 + 10, 5}, {2, true, 5, 5 + 7}};
  for (const auto& c : cases) {
    QImage img = canvas(40, 30);
    {
      QPainter p(&img);
      EXPECT_EQ(pic.DrawThumbnailCell(p, 5, 5, 30, 20, c.centre, c.selected), 1);
    }
    const QRgb back = c.selected ? selected : face;
    SCOPED_TRACE(c.centre);
    EXPECT_EQ(img.pixel(c.px + 4, c.py + 3), qRgb(200, 50, 20));
    EXPECT_EQ(img.pixel(c.px - 1, c.py + 2), shadow);  // frame: left and top
    EXPECT_EQ(img.pixel(c.px + 3, c.py - 1), shadow);
    EXPECT_EQ(img.pixel(c.px + 10, c.py + 2), light);  // right and bottom
    EXPECT_EQ(img.pixel(c.px + 3, c.py + 6), light);
    EXPECT_EQ(img.pixel(5, 15), light);  // cell border: left, top
    EXPECT_EQ(img.pixel(20, 5), light);
    EXPECT_EQ(img.pixel(34, 15), shadow);  // right, bottom
    EXPECT_EQ(img.pixel(20, 24), shadow);
    EXPECT_EQ(img.pixel(c.px + 3, c.py + 8), back);   // below, always
    EXPECT_EQ(img.pixel(c.px + 12, c.py + 3), back);  // right, where there is room
    // Above and left only when the offset exceeds 2 (a 1-pixel gap would be the frame).
    EXPECT_EQ(img.pixel(c.px + 3, 6), c.py - 5 > 2 ? back : c.py == 5 ? qRgb(200, 50, 20) : untouched);
    EXPECT_EQ(img.pixel(6, c.py + 3), c.px - 5 > 2 ? back : qRgb(200, 50, 20));
    EXPECT_EQ(img.pixel(2, 2), untouched);  // outside the cell
  }
  // An empty picture: the background fills the cell and the icon sits in its middle.
  QImage img = canvas(40, 40);
  {
    QPainter p(&img);
    CDib().DrawThumbnailCell(p, 0, 0, 40, 40, 3, true);
  }
  EXPECT_EQ(img.pixel(2, 2), selected);
  EXPECT_EQ(img.pixel(37, 20), selected);
  int iconPixels = 0;
  for (int y = 4; y < 36; ++y)
    for (int x = 4; x < 36; ++x) iconPixels += img.pixel(x, y) != selected;
  EXPECT_GT(iconPixels, 32 * 32 / 2);
  ui::testing::saveScreenshot(img, "pcdforge_empty_thumbnail");
}

TEST(PcdDibDrawing, DeviceBitmapsBothWays) {
  QSize size(7, 7);
  EXPECT_TRUE(CDib().CreateDeviceBitmap(&size).isNull());
  EXPECT_EQ(size, QSize(0, 0));

  // A device's bitmap read back at each bit count keeps its colours (all of them lie in every
  // table) and comes out again as the same device bitmap.
  QImage device(13, 5, QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) device.setPixel(x, y, (x + y) % 3 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  struct Case {
    int asked, bits;
    std::uint32_t stride;
  } cases[] = {{24, 24, 40}, {8, 8, 16}, {4, 4, 8}, {1, 1, 4}, {0, 24, 40}, {32, 24, 40}};
  for (const auto& c : cases) {
    const CDib d(device, c.asked, true);
    ASSERT_EQ(d.GetStatus(), CDib::good) << c.asked;
    EXPECT_EQ(d.BitCount(), c.bits);
    EXPECT_EQ(d.Compression(), 0u);
    EXPECT_EQ(d.Length(), 40 + 4 * DibColourEntries(c.bits) + 5 * c.stride) << c.asked;
    const QPixmap back = d.CreateDeviceBitmap(&size);
    EXPECT_EQ(size, QSize(13, 5));
    EXPECT_EQ(back.toImage().convertToFormat(QImage::Format_RGB32), device) << c.asked;
  }
  // Colours that an 8-bit table holds exactly.
  QImage colours(4, 1, QImage::Format_RGB32);
  const QRgb cs[] = {qRgb(10, 20, 30), qRgb(200, 0, 9), qRgb(0, 0, 0), qRgb(10, 20, 30)};
  for (int x = 0; x < 4; ++x) colours.setPixel(x, 0, cs[x]);
  EXPECT_EQ(CDib(colours, 8, false).ToImage(), colours);
  EXPECT_EQ(CDib(QImage(), 24, false).GetStatus(), CDib::badArguments);
}

namespace {

// A 4-bit resource, 5 x 2: light grey, white and dark blue entries in use.
std::vector<std::uint8_t> fourBitResource() {
  CDib d(5, 2, 4, nullptr, false);
  std::vector<std::uint8_t> b(d.Data(), d.Data() + d.Length());
  const std::uint8_t table[][3] = {{0, 0, 0}, {0xC0, 0xC0, 0xC0}, {255, 255, 255}, {128, 0, 0}};  // b, g, r
  for (int i = 0; i < 4; ++i) std::memcpy(&b[40 + 4 * i], table[i], 3);
  std::uint8_t* rows = &b[40 + 64];
  const std::uint8_t bottom[] = {0x11, 0x23, 0x10}, top[] = {0x21, 0x12, 0x30};  // nibbles, left first
  std::memcpy(rows, bottom, 3), std::memcpy(rows + 4, top, 3);
  return b;
}

}  // namespace

TEST(PcdBitmaps, LoadMappedBitmapReplacesTableColours) {
  CBitmapResources res;
  res.Add(6009, fourBitResource());
  const QColor face = QPalette().color(QPalette::Button);
  const ColourPair pairs[] = {{0xC0C0C0, ColourValue(face)}, {0xC0C0C0, 0x0000FF}, {0x000080, 0x00FF00}};
  const QImage img = LoadMappedBitmap(res, 6009, pairs, 3, nullptr).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(img.size(), QSize(5, 2));
  // Table entry 3 is blue 128 (a colour-table entry, low byte blue): it becomes green.
  const QRgb g = face.rgb(), w = qRgb(255, 255, 255), k = qRgb(0, 0, 0), n = qRgb(0, 255, 0);
  const QRgb expect[2][5] = {{w, g, g, w, n}, {g, g, w, n, g}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img.pixel(x, y), expect[y][x]) << x << "," << y;
  (void)k;
  // Unchanged without pairs.
  const QImage plain = LoadMappedBitmap(res, 6009, nullptr, 0, nullptr).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(plain.pixel(0, 1), qRgb(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(plain.pixel(4, 0), qRgb(0, 0, 128));

  // An 8-bit bitmap answers its changed table as its palette.
  std::uint8_t table[256 * 4] = {};
  table[4 * 7] = 0xC0, table[4 * 7 + 1] = 0xC0, table[4 * 7 + 2] = 0xC0;
  CDib eight(3, 1, 8, table, false);
  eight.Bits()[1] = 7;
  res.Add(107, std::vector<std::uint8_t>(eight.Data(), eight.Data() + eight.Length()));
  QList<QRgb> palette;
  const ColourPair red[] = {{0xC0C0C0, 0x0000FF}};
  const QImage e = LoadMappedBitmap(res, 107, red, 1, &palette).toImage();
  ASSERT_EQ(palette.size(), 256);
  EXPECT_EQ(palette[7], qRgb(255, 0, 0));
  EXPECT_EQ(e.pixel(1, 0), qRgb(255, 0, 0));

  // Missing, cut short or lying about its size: nothing.
  EXPECT_TRUE(LoadMappedBitmap(res, 1, nullptr, 0, nullptr).isNull());
  auto cut = fourBitResource();
  cut.resize(cut.size() - 1);
  res.Add(2, cut);
  EXPECT_TRUE(LoadMappedBitmap(res, 2, nullptr, 0, nullptr).isNull());
}

TEST(PcdBitmaps, PictureControlCentresItsBitmap) {
  CBitmapResources res;
  res.Add(6009, fourBitResource());
  CPictureCtrl ctrl;
  ctrl.resize(15, 12);
  const QRgb face = ctrl.palette().color(QPalette::Button).rgb();
  QImage empty = ui::testing::grabImage(&ctrl).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(empty.pixel(7, 6), face);
  ASSERT_TRUE(ctrl.LoadBitmap(6009, res));
  EXPECT_FALSE(ctrl.LoadBitmap(99, res));
  ASSERT_TRUE(ctrl.LoadBitmap(6009, res));
  EXPECT_EQ(ctrl.BitmapSize(), QSize(5, 2));
  const QImage img = ui::testing::grabImage(&ctrl).convertToFormat(QImage::Format_RGB32);
  // At (5, 5): the bitmap's top row white, grey, grey, white, dark blue.
  EXPECT_EQ(img.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(9, 5), qRgb(0, 0, 128));
  EXPECT_EQ(img.pixel(6, 6), qRgb(0xC0, 0xC0, 0xC0));
  for (const QPoint p : {QPoint(4, 5), QPoint(10, 5), QPoint(7, 4), QPoint(7, 7), QPoint(0, 0), QPoint(14, 11)})
    EXPECT_EQ(img.pixel(p), face) << p.x() << "," << p.y();
}

TEST(PcdBitmaps, FramedPictureScalesIntoASunkenFrame) {
  CFramedPicture frame;
  frame.resize(54, 34);  // room for 50 x 30
  const QPalette pal = frame.palette();
  const QRgb shadow = pal.color(QPalette::Dark).rgb(), light = pal.color(QPalette::Light).rgb();
  const QRgb window = pal.color(QPalette::Window).rgb();
  EXPECT_EQ(ui::testing::grabImage(&frame).pixel(20, 20), window);  // no picture

  // 100 x 40 fits as 50 x 20, centred at (2, 7); it is replaced by a resampled copy.
  frame.SetPicture(std::make_unique<CDib>(
      picture24(100, 40, [](int x, int) { return x < 50 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); })));
  QImage img = ui::testing::grabImage(&frame).convertToFormat(QImage::Format_RGB32);
  ASSERT_NE(frame.Picture(), nullptr);
  EXPECT_EQ(frame.Picture()->Width(), 50);
  EXPECT_EQ(frame.Picture()->Height(), 20);
  const int left = 2, top = 7, right = 52, bottom = 27;
  EXPECT_EQ(img.pixel(left, top), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(right - 1, bottom - 1), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(left - 1, top + 5), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(left + 5, top - 1), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(left - 2, top + 5), shadow);
  EXPECT_EQ(img.pixel(left + 5, top - 2), shadow);
  EXPECT_EQ(img.pixel(right + 1, top + 5), light);
  EXPECT_EQ(img.pixel(left + 5, bottom + 1), light);
  EXPECT_EQ(img.pixel(left + 5, 2), window);
  ui::testing::saveScreenshot(img, "pcdforge_framed_picture");

  // A picture whose width already fits is drawn as it is, not replaced.
  frame.SetPicture(std::make_unique<CDib>(picture24(50, 10, [](int, int) { return qRgb(0, 200, 0); })));
  img = ui::testing::grabImage(&frame).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(frame.Picture()->Height(), 10);
  EXPECT_EQ(img.pixel(2, 12), qRgb(0, 200, 0));
  EXPECT_EQ(img.pixel(2, 11), qRgb(0, 0, 0));
}

namespace {

// Navy blocks along the status bar's middle row.
int navyBlocks(QStatusBar* bar) {
  const QImage img = ui::testing::grabImage(bar).convertToFormat(QImage::Format_RGB32);
  int blocks = 0;
  bool in = false;
  for (int y = 0; y < img.height(); ++y) {
    int row = 0;
    in = false;
    for (int x = 0; x < img.width(); ++x) {
      const bool navy = img.pixel(x, y) == qRgb(0, 0, 128);
      if (navy && !in) ++row;
      in = navy;
    }
    blocks = std::max(blocks, row);
  }
  return blocks;
}

}  // namespace

TEST(PcdStatusBar, ProgressRowAndTexts) {
  QMainWindow frame;
  frame.resize(400, 200);
  QStatusBar* bar = frame.statusBar();
  frame.show();
  SetMainStatusBar(nullptr);
  {
    CStatusBarProgress inert("Nothing");
    EXPECT_EQ(inert.Step(5, 10), -1);
    SetStatusText("lost");
  }
  SetMainStatusBar(bar);
  SetStatusText("Reading pictures");
  EXPECT_EQ(bar->currentMessage(), "Reading pictures");
  SetStatusText({});
  EXPECT_EQ(bar->currentMessage(), "For Help, press F1");

  struct Case {
    int done, total;
    bool all;
    int blocks;
  } cases[] = {{0, 100, false, 1}, {100, 100, true, 0}, {300, 100, true, 0}, {5, 0, false, 0}};
  for (const auto& c : cases) {
    CStatusBarProgress row("Decoding");
    ASSERT_GT(row.BlockCount(), 3);
    EXPECT_EQ(navyBlocks(bar), 0);
    row.Step(static_cast<std::uint16_t>(c.done), static_cast<std::uint16_t>(c.total));
    EXPECT_EQ(navyBlocks(bar), c.all ? row.BlockCount() : c.blocks) << c.done << "/" << c.total;
    if (c.all) ui::testing::saveScreenshot(ui::testing::grabImage(&frame), "pcdforge_progress_row");
  }
  EXPECT_EQ(navyBlocks(bar), 0);  // gone with the object
  SetMainStatusBar(nullptr);
}

TEST(PcdStatusBar, VersionTextFromTheProgramsTable) {
  ui::setProgramVersionTable(&PcdforgeVersionTable());
  const QString text = ProgramVersionText();
  ui::setProgramVersionTable(nullptr);
  ASSERT_FALSE(text.isEmpty());
  EXPECT_TRUE(text.startsWith("Version ")) << text.toStdString();
  EXPECT_EQ(ProgramVersionText(), "");
}

namespace {

class PcdCatalogDialog : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ui::setStringTable(&PcdforgeStrings());
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    ui::setStringTable(nullptr);
    HomeFixture::TearDown();
  }
};

}  // namespace

TEST_F(PcdCatalogDialog, RefusesLowerCaseNamesAndStoresThePattern) {
  ui::ScriptedMessageBoxes boxes;
  const platform::Profile profile(kPcdforgeProductKey);
  struct Case {
    const char* label;
    const char* pattern;
  } cases[] = {{"HOLIDAY_AB", "HOLIDAY"}, {"_ABC", "_ABC"}, {"NOSCORE", "NOSCORE"}, {"AB_C_D", "AB"}};
  bool first = true;
  for (const auto& c : cases) {
    CCatalogSettingsDlg dlg;
    if (first) {
      EXPECT_EQ(dlg.m_fileName, "PHOTOS.TQL");
      EXPECT_EQ(dlg.m_generate, 1);
      EXPECT_TRUE(dlg.m_volumeLabel.startsWith("HALVAN_"));
      EXPECT_EQ(dlg.m_volumeLabel.size(), 11);
    }
    std::vector<bool> endedAfterLower;
    ui::CDialog::setModalRunner([&](ui::CDialog&) {
      EXPECT_TRUE(dlg.fileNameEdit()->isEnabled());
      dlg.fileNameEdit()->setText("photos.tql");
      dlg.volumeLabelEdit()->setText(c.label);
      dlg.OnOK();
      EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{26});
      EXPECT_EQ(boxes.shown().back().text.toStdString(),
                "The catalog filename is not valid.  Enter a valid file name, ending with \".TQL\".");
      boxes.clear();
      dlg.fileNameEdit()->setText("PHOTOS.TQL");
      if (first) ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), "pcdforge_catalog_settings");
      dlg.OnOK();
      return ui::IDCANCEL;  // not reached when OK ended the dialog
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDOK) << c.label;
    EXPECT_EQ(profile.GetProfileString("Settings", "TQLName"), "PHOTOS.TQL");
    EXPECT_EQ(profile.GetProfileInt("Settings", "GenerateTQL", 7), 1);
    EXPECT_EQ(profile.GetProfileString("Settings", "VolumePattern"), c.pattern) << c.label;
    first = false;
  }
  // The next dialog proposes a label from the stored pattern.
  CCatalogSettingsDlg next;
  EXPECT_TRUE(next.m_volumeLabel.startsWith("AB_")) << next.m_volumeLabel.toStdString();

  // Without a catalogue any name goes, and the name box is disabled.
  CCatalogSettingsDlg off;
  ui::CDialog::setModalRunner([&](ui::CDialog&) {
    off.generateBox()->click();
    EXPECT_FALSE(off.fileNameEdit()->isEnabled());
    off.fileNameEdit()->setText("photos.tql");
    off.OnOK();
    return ui::IDCANCEL;
  });
  EXPECT_EQ(off.DoModal(), ui::IDOK);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(profile.GetProfileInt("Settings", "GenerateTQL", 7), 0);
  EXPECT_EQ(profile.GetProfileString("Settings", "TQLName"), "photos.tql");
}

// A settings file that cannot be saved (here a folder stands where it goes) is reported, and the
// dialog stays open rather than pretending the settings were kept.
TEST_F(PcdCatalogDialog, ReportsSettingsItCannotSave) {
  ui::ScriptedMessageBoxes boxes;
  CCatalogSettingsDlg dlg;
  std::filesystem::remove(home() / "user.reg");
  std::filesystem::create_directory(home() / "user.reg");
  ui::CDialog::setModalRunner([&](ui::CDialog&) {
    dlg.OnOK();
    return ui::IDCANCEL;  // what DoModal gives when OK did not end the dialog
  });
  EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].stringId, 0u);
  EXPECT_NE(boxes.shown()[0].text.toStdString().find("user.reg"), std::string::npos)
      << boxes.shown()[0].text.toStdString();
}
