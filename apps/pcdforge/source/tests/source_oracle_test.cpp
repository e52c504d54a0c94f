// Picture sources judged by outside tools: a Photo CD folder of ImageMagick's image packs with a
// disc information file and an overview pack the test writes, folder thumbnails of those packs,
// and the catalogue's bytes read back by an independent python3 reader.
#include <QImage>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/pcdforge/source/catalog.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;
namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::writeFile;

namespace {

// A grey P6 picture: a ramp across with a block pattern.
void writePpm(const fs::path& p, int w, int h) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The ramp runs from 0 to 199 and every other 37 x 29 block adds 40, so the highest value is
      // 239 and the remainder by 256 never wraps. At w = 768, x = 40, y = 0 gives 10 + 40 = 50.
      const char v = static_cast<char>((x * 200 / w + ((x / 37 + y / 29) % 2) * 40) % 256);
      s += v, s += v, s += v;
    }
  // The temporary stream closes at the end of this statement, so the whole picture is on disk
  // before makePack starts the outside tool on it.
  std::ofstream(p, std::ios::binary) << s;
}

class SourceOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    convert_ = platform::testing::findTool("convert");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty tool
    // path.
    ASSERT_FALSE(convert_.empty()) << "outside tool 'convert' is not installed";
  }
  fs::path makePack(const fs::path& pcd, int w, int h) {
    // Each call overwrites the same in.ppm; only the pack made from it stays.
    const fs::path ppm = dir_ / "in.ppm";
    writePpm(ppm, w, h);
    std::string log;
    // A non-fatal check, because the ASSERT macros return without a value and can't stand in a
    // function that returns a path.
    EXPECT_EQ(runTool({convert_, ppm.string(), pcd.string()}, &log), 0) << log;
    return pcd;
  }
  // ImageMagick's RGB of a pack at resolution 1 (192 x 128, as stored).
  std::vector<std::uint8_t> magickBase16(const fs::path& pcd) {
    std::string log;
    const fs::path out = dir_ / "im.rgb";
    // The rgb: output is raw, three bytes a pixel without a header, so a picture is 192 * 128 * 3
    // = 73728 bytes. worstAgainst indexes it on that footing.
    EXPECT_EQ(runTool({convert_, pcd.string() + "[1]", "-depth", "8", "rgb:" + out.string()}, &log), 0) << log;
    return readFile(out);
  }
  platform::testing::TempDir dir_;
  std::string convert_;
};

// Gives the largest difference in any channel between a thumbnail and the mean of the factor x
// factor block of reference pixels behind each of its pixels. The reference must be 192 pixels
// wide and hold at least factor times the thumbnail's width and height, since the index isn't
// checked.
int worstAgainst(const CDib& dib, const std::vector<std::uint8_t>& rgb, int factor) {
  const QImage img = dib.ToImage();
  int worst = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx)
            sum += rgb[(std::size_t(y * factor + dy) * 192 + x * factor + dx) * 3 + k];
        // Half the divisor is added to round to nearest: at factor 2 a sum of 10 gives (10 + 2) /
        // 4 = 3. At factor 1 the addend is 0 and the value stays as it is.
        const int want = (sum + factor * factor / 2) / (factor * factor);
        const int got = k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c);
        worst = std::max(worst, std::abs(want - got));
      }
    }
  return worst;
}

}  // namespace

TEST_F(SourceOracle, PhotoCdFolderListsImagesWithThumbnails) {
  const fs::path images = dir_ / "photo_cd" / "images";
  fs::create_directories(images);
  const int count = 8;
  // The overview holds each pack's Base/16 planes as stored.
  std::vector<std::uint8_t> ov(5 * 0x800, 0);
  std::memcpy(ov.data(), "PCD_OPA", 7);
  // The same count goes into byte 31 of info.pcd below.
  ov[11] = count;
  std::vector<std::vector<std::uint8_t>> expected;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    // The precision .4 pads with zeros, so i = 7 gives img0007.pcd: 11 characters and the closing
    // zero, which fit the 16 bytes.
    std::snprintf(name, sizeof name, "img%.4d.pcd", i);
    // Odd numbers are landscape and even ones portrait, so both shapes pass through the overview.
    const fs::path pcd = makePack(images / name, i % 2 ? 768 : 512, i % 2 ? 512 : 768);
    auto b = readFile(pcd);
    // The planes start at 4 * 0x800 = 8192 and take 36864 bytes: 24576 of luma and two
    // quarter-size chroma planes of 6144 each. They are appended in image order after the five
    // header sectors.
    ov.insert(ov.end(), b.begin() + 4 * 0x800, b.begin() + 4 * 0x800 + 192 * 128 * 3 / 2);
    b[0xE02] = 0;  // as stored, as the overview holds it
    const fs::path flat = dir_ / "flat.pcd";
    // Only this copy carries the changed byte; the pack in the images folder stays as ImageMagick
    // wrote it. The reference comes from the copy so that portrait packs also give the 192 x 128
    // layout that worstAgainst needs.
    writeFile(flat, b);
    expected.push_back(magickBase16(flat));
  }
  writeFile(dir_ / "photo_cd" / "overview.pcd", ov);
  std::vector<std::uint8_t> info(64, 0);
  std::memcpy(info.data(), "PHOTO_CD", 8);
  std::memcpy(&info[10], "A12345678901", 12);
  info[22] = 0x31, info[23] = 0x41, info[24] = 0x59, info[25] = 0x26;
  info[31] = count;
  writeFile(dir_ / "photo_cd" / "info.pcd", info);

  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    // Built anew for each mode, because detection replaces the string with the path of the file it
    // found.
    std::string root = dir_.path().string() + "/";
    std::unique_ptr<CSourceDisc> disc;
    ASSERT_EQ(DetectSourceDisc(root, &disc, mode), CSourceDisc::photoCd);
    ASSERT_NE(disc, nullptr);
    ASSERT_EQ(disc->GetImageCount(), count);
    // The side stays 96 in both modes, although mode 3 hands out thumbnails 192 wide.
    EXPECT_EQ(disc->maxThumbnailSide, 96);
    std::string s;
    ASSERT_TRUE(disc->GetImageName(1, s));
    EXPECT_EQ(s, "IMG0001.PCD");
    ASSERT_TRUE(disc->GetImageName(count, s));
    EXPECT_EQ(s, "IMG0008.PCD");
    // The search takes the lower-case name and tells case apart, so the upper-case form that
    // GetImageName returns is not found.
    EXPECT_EQ(disc->FindImage("img0007.pcd"), 7);
    EXPECT_EQ(disc->FindImage("IMG0007.PCD"), -1);
    EXPECT_EQ(disc->FindImage("img0009.pcd"), -1);
    EXPECT_EQ(disc->GetImageSize(7), fs::file_size(images / "img0007.pcd"));
    disc->GetDiscInfo(0, s);
    EXPECT_EQ(s, "A12345678901");
    disc->GetDiscInfo(2, s);
    EXPECT_EQ(s, "PHOTO_CD");
    for (int i = 1; i <= count; ++i) {
      const auto t = disc->GetThumbnail(i);
      ASSERT_NE(t, nullptr) << i;
      EXPECT_EQ(t->BitCount(), 24);
      EXPECT_EQ(t->Width(), mode == 3 ? 192 : 96);
      EXPECT_EQ(t->Height(), mode == 3 ? 128 : 64);
      // Mode 3 is compared pixel for pixel; mode 0 is half the size, so each of its pixels is held
      // against the mean of a 2 x 2 block. A difference of 2 is allowed for rounding.
      EXPECT_LE(worstAgainst(*t, expected[i - 1], mode == 3 ? 1 : 2), 2) << i;
    }
    EXPECT_EQ(disc->GetThumbnail(count + 1), nullptr);
  }
}

TEST_F(SourceOracle, FolderThumbnailsOfImageMagickPacks) {
  fs::create_directories(dir_ / "pics");
  makePack(dir_ / "pics" / "wide.PCD", 768, 512);
  CPcdFolderSource folder((dir_ / "pics").string(), {});
  ASSERT_EQ(folder.GetImageCount(), 1);
  const auto t = folder.GetThumbnail(1);
  ASSERT_NE(t, nullptr);
  // The width is brought to 124 and the height follows: 124 * 128 / 192 = 82.67, cut to 82.
  EXPECT_EQ(t->Width(), 124);
  EXPECT_EQ(t->Height(), 82);
  EXPECT_EQ(t->BitCount(), 8);
  // The palette picture, resampled: each pixel is a grey of the 236-entry table within a dither
  // step of ImageMagick's nearest pixel (greys are chosen by v / 13 among steps of 255 / 19, so a
  // step reaches 20 near white), and on average close to it.
  const auto rgb = magickBase16(dir_ / "pics" / "wide.PCD");
  const QImage img = t->ToImage();
  int worst = 0;
  long sum = 0;
  for (int y = 0; y < 82; ++y)
    for (int x = 0; x < 124; ++x) {
      // Rows are taken as stored, bottom first.
      const int sourceRow = 127 - (81 - y) * 128 / 82;
      // Rows are counted from the bottom: y = 81 reads row 127, and y = 0 reads 127 - 126 = row 1.
      // Across, x = 62 reads column 96. One channel is enough, as the picture is grey.
      const int want = rgb[(std::size_t(sourceRow) * 192 + x * 192 / 124) * 3];
      worst = std::max(worst, std::abs(qGreen(img.pixel(x, y)) - want));
      // The sign is kept so that dither errors up and down cancel; what remains is an overall
      // shift in brightness.
      sum += qGreen(img.pixel(x, y)) - want;
    }
  EXPECT_LE(worst, 20);
  // The division drops the fraction, so a mean shift of anything below 5 passes.
  EXPECT_LE(std::abs(sum) / (124 * 82), 4);
}

TEST_F(SourceOracle, PythonReaderFindsEveryCatalogueField) {
  // The first width is odd on purpose for the layout: 61 * 3 = 183 bytes are padded to 184 a row.
  // The second picture has 8 bits and so brings a colour table into the record.
  CDib a(61, 3, 24, nullptr, false), b(8, 2, 8, nullptr, false);
  for (std::uint32_t i = 0; i < 3 * DibStride(61, 24); ++i) a.Bits()[i] = static_cast<std::uint8_t>(i);
  std::tm when{};
  when.tm_year = 96, when.tm_mon = 2, when.tm_mday = 1, when.tm_hour = 13, when.tm_min = 45, when.tm_sec = 30;
  const fs::path path = dir_ / "PHOTOS.TQL";
  ASSERT_EQ(WriteCatalog({{"IMG0001.PCD", "", 4242, &a}, {"EVEN.PCD", "", 7, &b}, {"NONE.PCD", "", 9, nullptr}},
                         path.string(), when),
            1);
  const std::string python = platform::testing::findTool("python3");
  ASSERT_FALSE(python.empty());
  const fs::path script = dir_ / "read.py";
  // The script steps from record to record by the stored chunk size. After the two names come 38
  // bytes of fixed fields; dlen counts the two-byte type as well, so the bitmap itself has dlen -
  // 2 bytes. The last value printed tells whether the fields end exactly where the chunk does.
  std::ofstream(script) << R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[0:4] == b'RIFF' and d[8:16] == b'TQLzcath'
riff, = struct.unpack_from('<I', d, 4)
head, = struct.unpack_from('<I', d, 16)
print('riff', riff, len(d) - 8, 'head', head, struct.unpack_from('<HH', d, 20), struct.unpack_from('<H', d, 60)[0],
      d[62:62 + 128].rstrip(b'\0')[2:].decode(), struct.unpack_from('<HHH', d, 190), struct.unpack_from('<H', d, 194 + 96)[0])
at = 20 + head
while at < riff:
    tag, size = d[at:at + 4], struct.unpack_from('<I', d, at + 4)[0]
    deleted, l1 = struct.unpack_from('<HH', d, at + 8)
    name = d[at + 12:at + 12 + l1]
    l2, = struct.unpack_from('<H', d, at + 12 + l1)
    folder = d[at + 14 + l1:at + 14 + l1 + l2]
    p = at + 14 + l1 + l2
    fsize, t, dt, z1, z2, k, w, h, bits, dlen, typ = struct.unpack_from('<IHHIIIIIIIH', d, p)
    hw, hh = struct.unpack_from('<ii', d, p + 38 + 4) if typ == 3 else (0, 0)
    tail, = struct.unpack_from('<I', d, p + 38 + dlen - 2)
    print(tag.decode(), size, deleted, l1, name.hex(), folder.hex(), fsize, t, dt, z1, z2, k, w, h, bits, dlen, typ, hw, hh, tail,
          p + 38 + dlen - 2 + 4 == at + 8 + size)
    at += 8 + size
)";
  std::string out;
  ASSERT_EQ(runTool({python, script.string(), path.string()}, &out), 0) << out;
  // Writes l1 bytes as hex and fills with 00 past the end of the text. EVEN.PCD has 8 characters,
  // and with a closing zero and padding to an even length its field has 10.
  auto hex = [](const std::string& s, std::size_t l1) {
    std::string h;
    char b2[3];
    for (std::size_t i = 0; i < l1; ++i) std::snprintf(b2, 3, "%02x", i < s.size() ? (unsigned char)s[i] : 0), h += b2;
    return h;
  };
  const std::string folderHex = hex("D:\\HALVANE\\", 12);
  // Chunk sizes: the name field and 60 bytes of fixed fields around the thumbnail.
  const std::uint32_t da = 40 + 3 * 184, db = 40 + 1024 + 2 * 8;
  std::ostringstream want;
  const std::size_t total = fs::file_size(path);
  // The stored RIFF size and the file length less 8 are printed side by side and must agree.
  want << "riff " << total - 8 << " " << total - 8
       << " head 1006 (88, 88) 128 Created by Halvane Photoforge, Version 2.0, 1995."
       << " (26, 32, 0) 15\n"
       << "cate " << 12 + 60 + da << " 0 12 " << hex("IMG0001.PCD", 12) << " " << folderHex
       << " 4242 28079 8289 0 0 24 61 3 24 " << da + 2 << " 3 61 3 0 True\n"
       << "cate " << 10 + 60 + db << " 0 10 " << hex("EVEN.PCD", 10) << " " << folderHex
       << " 7 28079 8289 0 0 24 8 2 8 " << db + 2 << " 3 8 2 0 True\n"
       << "cate " << 10 + 60 << " 0 10 " << hex("NONE.PCD", 10) << " " << folderHex
       << " 9 28079 8289 0 0 24 0 0 0 2 0 0 0 0 True\n";
  EXPECT_EQ(out, want.str());
}
