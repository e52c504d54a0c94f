#pragma once
// pcdforge's layout model: the source discs a layout's images come from (`CDiskInfo`), the images
// in their order on the new disc (`CImageInfo`) and the container of both (`CCDcat`), with their
// archive form. Knows nothing of discforge: the document mirrors changes itself.
//
// Objects are shared, not copied, between the container and an undo record (`CopyFrom`), so the
// lists hold shared pointers; whoever holds the last one frees the object. One thread (the UI).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/picture/dib.h"
#include "platform/core/archive.h"

namespace photocd {

class CSourceDisc;

class CDiskInfo : public platform::CObject {
 public:
  DECLARE_SERIAL(CDiskInfo)
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t kind = 0;
  std::string volumeLabel;
  std::string discId;
  std::uint16_t imageCount = 0;
  std::uint32_t created = 0;
  std::string rootPath;
  std::string infoDir;
  std::string imageDir;  // relative to rootPath
  std::string infoFile;
  std::string networkName;
};

class CImageInfo : public platform::CObject {
 public:
  DECLARE_SERIAL(CImageInfo)
  CImageInfo() = default;
  CImageInfo(const CImageInfo&) = delete;
  CImageInfo& operator=(const CImageInfo&) = delete;
  // Unknown thumbnail marker: archive exception, generic cause.
  void Serialize(platform::CArchive& ar) override;

  std::uint8_t discIndex = 0;
  std::uint16_t sourceIndex = 0;  // 1-based
  std::string fileName;
  std::string imageTitle;
  std::string discTitle;
  std::uint32_t size = 0;
  std::string newName;
  std::uint32_t time = 0;
  std::unique_ptr<CDib> thumbnail;  // may be null
};

using DiskPtr = std::shared_ptr<CDiskInfo>;
using ImagePtr = std::shared_ptr<CImageInfo>;

// Sort commands (the layout view's menu ids).
constexpr int kSortByName = 32786;
constexpr int kSortBySource = 32787;
constexpr int kSortByDate = 32788;

class CCDcat : public platform::CObject {
 public:
  DECLARE_SERIAL(CCDcat)

  // Loading is all or nothing: on an exception the model is as it was. A disc index at or above
  // the disc count and counts the remaining bytes cannot hold are refused (bad index, end of file).
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t ImageCount() const { return static_cast<std::uint16_t>(images_.size()); }
  std::uint16_t DiscCount() const { return static_cast<std::uint16_t>(discs_.size()); }
  std::uint32_t TotalSize() const { return totalSize_; }
  std::uint16_t MaxValue() const { return maxValue_; }
  CImageInfo& Image(int i) const { return *images_.at(static_cast<std::size_t>(i)); }
  CDiskInfo& Disc(int i) const { return *discs_.at(static_cast<std::size_t>(i)); }
  const ImagePtr& ImageRef(int i) const { return images_.at(static_cast<std::size_t>(i)); }

  // Index of the first known disc that is `source`, else -1. A known disc found under another
  // root takes that root.
  int FindDisc(const CSourceDisc& source);
  static bool IsSameDisc(CDiskInfo& record, const CSourceDisc& source);
  // The new disc's index; -1 when the 8-bit disc index of an image could not name it.
  int AddDisc(const CSourceDisc& source);
  // First image of the disc with that file name (byte-wise); the source index is not compared.
  int IndexOfImage(int discIndex, int sourceIndex, const std::string& name) const;
  // Appends when position is negative or past the end. `thumbnail` is copied; none asks the source.
  int AddImage(CSourceDisc& source, int discIndex, int sourceIndex, int position, const CDib* thumbnail);
  // Removes first..last (clipped to the images in use). For each image `removeFile` gets its new
  // name, and its mark in `sourceMarks` is cleared when it comes from `currentDisc`. Returns how
  // many went.
  int RemoveImages(int first, int last, std::vector<std::uint8_t>* sourceMarks, int currentDisc,
                   const std::function<void(const std::string& newName)>& removeFile = {});
  void InsertImages(int position, const std::vector<ImagePtr>& images);
  // Moves image `index` to just after the image now at `target`; the new position, -1 when out of range.
  int MoveImage(int target, int index);
  // False, and nothing changes, when the model is empty; else whether there were images.
  bool Clear();
  void Sort(int command);
  void CopyFrom(const CCDcat& other);

 private:
  std::vector<DiskPtr> discs_;
  std::vector<ImagePtr> images_;
  std::uint32_t totalSize_ = 0;
  std::uint16_t maxValue_ = 0;
};

}  // namespace photocd
