/*
 * Answers the CSourceDisc queries from an in-memory list and a few settable fields, so a test
 * needs no disc. Images go in through add and are then asked for by 1-based number; a number that
 * InRange rejects gives false, zero or an empty string.
 */
#pragma once
// A picture source whose answers the tests set.
#include <map>
#include <string>

#include "apps/pcdforge/source/source_disc.h"

namespace photocd::testing {

class FakeSource : public CSourceDisc {
 public:
  struct Image {
    std::string name, title;
    std::uint64_t size = 0;
    std::time_t time = 0;
  };
  FakeSource(int k, std::string id, std::string label, std::uint32_t createdAt, std::string root) {
    kind = k, discId = std::move(id), volumeLabel = std::move(label), created = createdAt;
    rootPath = std::move(root);
    imageDirectory = "PHOTO_CD/IMAGES/", infoDirectory = "PHOTO_CD/", infoFile = "INFO.PCD";
    maxThumbnailSide = 96;
  }
  // Keeps the inherited imageCount in step with the vector; pushing into images directly would
  // leave the count stale.
  void add(Image i) { images.push_back(std::move(i)), imageCount = static_cast<std::uint16_t>(images.size()); }
  bool GetImageName(int n, std::string& out) const override {
    if (!InRange(n)) return false;
    out = images[n - 1].name;
    return true;
  }
  // Item 1 answers through the return value and leaves out untouched; the others answer through
  // out and return 0.
  std::uint32_t GetDiscInfo(int item, std::string& out) const override {
    if (item == 1) return created;
    out = item == 0 ? discId : item == 3 ? volumeLabel : std::string();
    return 0;
  }
  std::uint64_t GetImageSize(int n) const override { return InRange(n) ? images[n - 1].size : 0; }
  std::time_t GetImageTime(int n) const override { return InRange(n) ? images[n - 1].time : 0; }
  std::string GetImageTitle(int n) const override { return InRange(n) ? images[n - 1].title : ""; }
  std::string GetDiscTitle() const override { return discTitle; }
  int SetThumbnailResolution(int) override { return noThumbnails ? 1 : 0; }
  // The width tells the image: number 3 gives a picture 4 pixels wide.
  std::unique_ptr<CDib> GetThumbnail(int n) override {
    ++thumbnailsAsked;
    return std::make_unique<CDib>(n + 1, 1, 24, nullptr, false);
  }

  std::string discId, discTitle;
  std::uint32_t created = 0;
  std::vector<Image> images;
  bool noThumbnails = false;
  int thumbnailsAsked = 0;
};

}  // namespace photocd::testing
