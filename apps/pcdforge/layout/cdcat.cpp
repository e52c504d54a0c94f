/*
 * Holds the catalogue of a layout: the source discs, the images chosen from them, the sum of the
 * image sizes and the largest thumbnail side. An image refers to its disc by position in the disc
 * list; discs are therefore appended, or replaced or cleared together with the images, and never
 * removed singly. Whatever adds or removes images must adjust the size sum with them. Records are
 * held by shared pointers, so copies of the catalogue and lists of removed images can refer to the
 * same objects.
 */
#include "apps/pcdforge/layout/cdcat.h"

#include <algorithm>

#include "apps/pcdforge/source/source_disc.h"

namespace photocd {

using platform::CArchive;
using platform::CArchiveException;

IMPLEMENT_SERIAL(CDiskInfo, CObject, 0)
IMPLEMENT_SERIAL(CImageInfo, CObject, 0)
IMPLEMENT_SERIAL(CCDcat, CObject, 0)

namespace {

// The smallest records the archive can hold: every string empty (one length byte).
constexpr std::size_t kMinDiscRecord = 2 + 2 + 2 + 4 + 5;
// 16 bytes, listed in the order in which CImageInfo::Serialize writes its fields, the last being
// the thumbnail marker. A change to those fields must be made here too.
constexpr std::size_t kMinImageRecord = 1 + 2 + 1 + 1 + 4 + 1 + 4 + 1 + 1;
constexpr std::uint8_t kThumbnail = 'D';
constexpr std::uint8_t kNoThumbnail = 'N';
// A Photo CD's thumbnails are drawn at this side whatever its reader reports.
constexpr std::uint16_t kPhotoCdThumbnailSide = 119;

// Returns just the text of an item. Below, item 0 serves as the disc id, 3 as the volume label,
// and 1 is read through GetDiscInfo's return value as the creation time.
std::string discItem(const CSourceDisc& source, int item) {
  std::string s;
  source.GetDiscInfo(item, s);
  return s;
}

}  // namespace

void CDiskInfo::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The order of the fields is the file format; the reading branch must name them in the same
    // order.
    ar << kind << volumeLabel << discId << imageCount << created << rootPath << infoDir << imageDir << infoFile
       << networkName;
  } else {
    ar >> kind >> volumeLabel >> discId >> imageCount >> created >> rootPath >> infoDir >> imageDir >> infoFile >>
        networkName;
  }
}

void CImageInfo::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << discIndex << sourceIndex << fileName << imageTitle << size << newName << time << discTitle;
    if (thumbnail) {
      // The marker byte tells the reader whether a bitmap follows.
      ar << kThumbnail;
      thumbnail->Serialize(ar);
    } else {
      ar << kNoThumbnail;
    }
    return;
  }
  ar >> discIndex >> sourceIndex >> fileName >> imageTitle >> size >> newName >> time >> discTitle;
  std::uint8_t marker = 0;
  ar >> marker;
  if (marker == kThumbnail) {
    auto dib = std::make_unique<CDib>();
    dib->Serialize(ar);
    thumbnail = std::move(dib);
  } else if (marker == kNoThumbnail) {
    thumbnail.reset();
  } else {
    // After an unknown marker there is no telling where the next record starts, so reading stops.
    throw CArchiveException(CArchiveException::generic, "unknown thumbnail marker");
  }
}

void CCDcat::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The counts come first because the records that follow carry no tag or end mark; discs go
    // before images.
    ar << ImageCount() << DiscCount() << totalSize_ << maxValue_;
    for (auto& d : discs_) d->Serialize(ar);
    for (auto& i : images_) i->Serialize(ar);
    return;
  }
  std::uint16_t imageCount = 0, discCount = 0, maxValue = 0;
  std::uint32_t totalSize = 0;
  ar >> imageCount >> discCount >> totalSize >> maxValue;
  // The counts are checked against the bytes left before anything is allocated for them: 1000
  // images and no discs need at least 16000 bytes. The sum is taken in 64 bits so that it cannot
  // overflow.
  ar.RequireRemaining(std::uint64_t(discCount) * kMinDiscRecord + std::uint64_t(imageCount) * kMinImageRecord);
  // Read into new objects so that a refused file leaves the model (and any undo record sharing
  // its objects) untouched.
  std::vector<DiskPtr> discs(discCount);
  for (auto& d : discs) {
    d = std::make_shared<CDiskInfo>();
    d->Serialize(ar);
  }
  std::vector<ImagePtr> images(imageCount);
  for (auto& i : images) {
    i = std::make_shared<CImageInfo>();
    i->Serialize(ar);
    if (i->discIndex >= discCount) throw CArchiveException(CArchiveException::badIndex, "image names no source disc");
  }
  // Reached only when every record has been read, and nothing from here on can refuse the file.
  discs_ = std::move(discs);
  images_ = std::move(images);
  totalSize_ = totalSize;
  maxValue_ = maxValue;
}

// Compares kind, image count, creation time, id and label. A match also updates the record's root
// path, so this is not a pure test, and catalogues sharing the record see the new path.
bool CCDcat::IsSameDisc(CDiskInfo& record, const CSourceDisc& source) {
  if (record.kind != source.kind) return false;
  // A folder may gain or lose pictures and still be the same source, so its count is not compared.
  if (source.kind != CSourceDisc::pcdFolder && record.imageCount != source.GetImageCount()) return false;
  std::string unused;
  if (record.created != source.GetDiscInfo(1, unused)) return false;
  if (record.discId != discItem(source, 0) || record.volumeLabel != discItem(source, 3)) return false;
  // No drive letters here: the same disc in another drive is another mount point.
  if (record.rootPath != source.rootPath) record.rootPath = source.rootPath;
  return true;
}

int CCDcat::FindDisc(const CSourceDisc& source) {
  for (std::size_t i = 0; i < discs_.size(); ++i)
    if (IsSameDisc(*discs_[i], source)) return static_cast<int>(i);
  return -1;
}

// Does not look for an equal disc; a caller that wants no duplicates asks FindDisc first. Up to
// 256 discs fit, with indexes 0 to 255.
int CCDcat::AddDisc(const CSourceDisc& source) {
  // An image names its disc in one byte.
  if (discs_.size() > 0xFF) return -1;
  auto d = std::make_shared<CDiskInfo>();
  d->kind = static_cast<std::uint16_t>(source.kind);
  d->volumeLabel = discItem(source, 3);
  d->discId = discItem(source, 0);
  d->imageCount = source.GetImageCount();
  std::string unused;
  d->created = source.GetDiscInfo(1, unused);
  d->rootPath = source.rootPath;
  d->infoDir = source.infoDirectory;
  d->imageDir = source.imageDirectory;
  d->infoFile = source.infoFile;
  d->networkName = source.networkName;
  discs_.push_back(std::move(d));
  const int side = source.kind == CSourceDisc::photoCd ? kPhotoCdThumbnailSide : source.maxThumbnailSide;
  // The largest side so far: 119 followed by a source with 192 gives 192, and a smaller source
  // changes nothing.
  maxValue_ = static_cast<std::uint16_t>(std::clamp<int>(std::max<int>(maxValue_, side), 0, 0xFFFF));
  return static_cast<int>(discs_.size()) - 1;
}

int CCDcat::IndexOfImage(int discIndex, int sourceIndex, const std::string& name) const {
  (void)sourceIndex;
  // The disc and the file name identify an image; its position in the source plays no part.
  for (std::size_t i = 0; i < images_.size(); ++i)
    if (images_[i]->discIndex == discIndex && images_[i]->fileName == name) return static_cast<int>(i);
  return -1;
}

int CCDcat::AddImage(CSourceDisc& source, int discIndex, int sourceIndex, int position, const CDib* thumbnail) {
  // The image count is stored in 16 bits, so the list stops at 65535.
  if (discIndex < 0 || discIndex >= static_cast<int>(discs_.size()) || images_.size() >= 0xFFFF) return -1;
  auto img = std::make_shared<CImageInfo>();
  img->discIndex = static_cast<std::uint8_t>(discIndex);
  img->sourceIndex = static_cast<std::uint16_t>(sourceIndex);
  source.GetImageName(sourceIndex, img->fileName);
  img->size = static_cast<std::uint32_t>(source.GetImageSize(sourceIndex));
  img->time = static_cast<std::uint32_t>(source.GetImageTime(sourceIndex));
  img->discTitle = source.GetDiscTitle();
  img->imageTitle = source.GetImageTitle(sourceIndex);
  // A thumbnail handed in is copied and stays the caller's; otherwise the source supplies one. If
  // the source refuses the resolution, the image is still added, without a thumbnail.
  if (source.SetThumbnailResolution(0) == 0)
    img->thumbnail = thumbnail ? std::make_unique<CDib>(*thumbnail) : source.GetThumbnail(sourceIndex);
  totalSize_ += img->size;
  // A position outside the list means the end.
  if (position < 0 || position >= static_cast<int>(images_.size())) position = static_cast<int>(images_.size());
  images_.insert(images_.begin() + position, std::move(img));
  return position;
}

// Removes first to last, both included, after clipping them to the list: -2 to 9 of five images
// removes all five. In an empty list last becomes -1 and nothing happens. The files, the marks of
// the current disc and the size sum are dealt with before the erase, while the records are still
// in the list.
int CCDcat::RemoveImages(int first, int last, std::vector<std::uint8_t>* sourceMarks, int currentDisc,
                         const std::function<void(const std::string&)>& removeFile) {
  const int count = static_cast<int>(images_.size());
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  if (first > last) return 0;
  for (int i = first; i <= last; ++i) {
    const CImageInfo& img = *images_[static_cast<std::size_t>(i)];
    if (removeFile) removeFile(img.newName);
    if (sourceMarks && img.discIndex == currentDisc && img.sourceIndex < sourceMarks->size())
      (*sourceMarks)[img.sourceIndex] = 0;
    totalSize_ -= img.size;
  }
  images_.erase(images_.begin() + first, images_.begin() + last + 1);
  return last - first + 1;
}

void CCDcat::InsertImages(int position, const std::vector<ImagePtr>& images) {
  // Unlike in AddImage, a negative position means the front. The records are shared with the given
  // list, not copied.
  position = std::clamp(position, 0, static_cast<int>(images_.size()));
  for (const auto& i : images) totalSize_ += i->size;
  images_.insert(images_.begin() + position, images.begin(), images.end());
}

int CCDcat::MoveImage(int target, int index) {
  const int count = static_cast<int>(images_.size());
  if (index < 0 || index >= count || target < 0 || target >= count) return -1;
  ImagePtr img = std::move(images_[static_cast<std::size_t>(index)]);
  images_.erase(images_.begin() + index);
  // The image lands just after the target. In A B C D, moving index 0 to target 2 gives B C A D,
  // as the erase has already shifted C down by one; moving index 3 to target 0 needs the + 1 and
  // gives A D B C.
  const int to = target < index ? target + 1 : target;
  images_.insert(images_.begin() + to, std::move(img));
  return to;
}

bool CCDcat::Clear() {
  if (images_.empty() && discs_.empty()) return false;
  const bool hadImages = !images_.empty();
  totalSize_ = 0;
  maxValue_ = 0;
  images_.clear();
  discs_.clear();
  // Tells whether images were lost; a catalogue with discs alone is emptied too but answers false.
  return hadImages;
}

void CCDcat::Sort(int command) {
  switch (command) {
    case kSortByName:
      std::sort(images_.begin(), images_.end(), [](const ImagePtr& a, const ImagePtr& b) {
        return a->fileName < b->fileName;  // byte-wise, as unsigned characters
      });
      break;
    case kSortBySource:
      // With fewer than two discs the present order is kept.
      if (discs_.size() < 2) return;
      std::sort(images_.begin(), images_.end(), [](const ImagePtr& a, const ImagePtr& b) {
        return a->discIndex != b->discIndex ? a->discIndex < b->discIndex : a->sourceIndex < b->sourceIndex;
      });
      break;
    case kSortByDate:
      std::sort(images_.begin(), images_.end(), [](const ImagePtr& a, const ImagePtr& b) {
        // Equal times fall back to the position in the source, whichever disc it is.
        return a->time != b->time ? a->time < b->time : a->sourceIndex < b->sourceIndex;
      });
      break;
    default: break;
  }
}

void CCDcat::CopyFrom(const CCDcat& other) {
  // Copies the lists but shares the records, so a change made inside a record shows in both
  // catalogues, while adding, removing or sorting affects one.
  discs_ = other.discs_;
  images_ = other.images_;
  totalSize_ = other.totalSize_;
  maxValue_ = other.maxValue_;
}

}  // namespace photocd
