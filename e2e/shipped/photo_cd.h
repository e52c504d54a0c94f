// A Photo CD made for a scenario and put into the simulated CD-ROM drive.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"

namespace e2e::shipped {

// A Photo CD of `count` pictures, each of one colour, in the simulated CD-ROM drive: its files
// (the disc information, the overview pack of 192 x 128 thumbnails and the image packs, which
// ImageMagick writes) made into a disc by genisoimage and put into the drive by discimg, as
// README says; nothing else tells the programs where its files are.
inline void insertPhotoCd(const std::filesystem::path& work, int count) {
  const std::string convert = platform::testing::findTool("convert");
  const std::string genisoimage = platform::testing::findTool("genisoimage");
  EXPECT_FALSE(convert.empty() || genisoimage.empty()) << "outside tool 'convert' or 'genisoimage' is not installed";
  const std::filesystem::path tree = work / "photocd";
  std::filesystem::create_directories(tree / "photo_cd" / "images");
  // Signature, version, serial, two dates and the image count (big-endian), in a sector.
  std::vector<std::uint8_t> info(2048, 0);
  std::memcpy(info.data(), "PHOTO_CD", 8);
  std::memcpy(&info[10], "C12345678901", 12);
  info[30] = std::uint8_t(count >> 8), info[31] = std::uint8_t(count);
  platform::testing::writeFile(tree / "photo_cd" / "info.pcd", info);
  // The overview: five sectors of header, then each thumbnail as pairs of luma rows, each pair
  // followed by a row of each chroma at half width. Hues round the colour circle, mid luma.
  std::vector<std::uint8_t> overview(5 * 2048, 0);
  std::memcpy(overview.data(), "PCD_OPA", 7);
  overview[10] = std::uint8_t(count >> 8), overview[11] = std::uint8_t(count);
  std::string log;
  for (int i = 0; i < count; ++i) {
    const double angle = 6.283185307 * i / count;
    const auto c1 = std::uint8_t(156 + std::lround(70 * std::cos(angle)));
    const auto c2 = std::uint8_t(137 + std::lround(70 * std::sin(angle)));
    for (int pair = 0; pair < 64; ++pair) {
      overview.insert(overview.end(), 2 * 192, std::uint8_t(110));
      overview.insert(overview.end(), 96, c1);
      overview.insert(overview.end(), 96, c2);
    }
    char name[16];
    std::snprintf(name, sizeof name, "img%04d.pcd", (i + 1) % 10000);
    EXPECT_EQ(platform::testing::runTool(
                  {convert, "-size", "96x64", "xc:hsl(" + std::to_string(360 * i / count) + ",80%,40%)",
                   (tree / "photo_cd" / "images" / name).string()},
                  &log),
              0)
        << log;
  }
  platform::testing::writeFile(tree / "photo_cd" / "overview.pcd", overview);
  const std::filesystem::path iso = work / "photocd.iso", disc = work / "photocd.disc";
  EXPECT_EQ(platform::testing::runTool({genisoimage, "-quiet", "-r", "-V", "PHOTOS", "-o", iso.string(), tree.string()},
                                       &log),
            0)
      << log;
  EXPECT_EQ(platform::testing::runTool({(std::filesystem::path(DISCFORGE_BINARY_DIR) / "bin" / "discimg").string(),
                                        "load-iso", disc.string(), iso.string()},
                                       &log),
            0)
      << log;
  EXPECT_EQ(platform::testing::runTool({(std::filesystem::path(DISCFORGE_BINARY_DIR) / "bin" / "discimg").string(),
                                        "insert", "sim:CD-ROM", disc.string()},
                                       &log),
            0)
      << log;
}

}  // namespace e2e::shipped
