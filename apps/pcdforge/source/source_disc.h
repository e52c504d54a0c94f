#pragma once
// pcdforge's picture sources: one interface over Photo CD discs, picture catalogues and folders
// of image packs, images numbered from 1. A source's root is a folder: the mount point of a disc
// or any folder. Names on a disc are found without regard to case, as ISO 9660 names appear in
// lower case on Linux; image names holding "/", "\" or ".." are never listed, since the program
// copies from the paths they make.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/picture/dib.h"
#include "platform/core/volume.h"

namespace photocd {

class CStatusProgress;
class OverviewPack;

// Messages a source shows (string id and text); the program binds this to its message boxes.
using SourceMessageSink = std::function<void(unsigned id, const std::string& text)>;
void SetSourceMessageSink(SourceMessageSink sink);
void ShowSourceMessage(unsigned id, const std::string& text);

// Volume facts of a root; tests replace them.
using VolumeFacts = std::function<bool(const std::string& root, platform::VolumeInfo& out)>;
VolumeFacts SystemVolumeFacts();

// The main frame's disc selector, as the catalogue fills it with its titles.
class CDiscSelector {
 public:
  virtual ~CDiscSelector() = default;
  virtual void ResetContent() = 0;
  // The new item's index, or a negative number when the item was refused.
  virtual int AddString(const std::string& text, int data) = 0;
  virtual void SetCurSel(int index) = 0;
  virtual void Show(bool visible) = 0;
};

class CSourceDisc {
 public:
  enum Kind { none = 0, photoCd = 1, catalog = 2, stockLibrary = 3, pcdFolder = 4 };

  virtual ~CSourceDisc() = default;
  virtual std::uint16_t GetImageCount() const { return imageCount; }
  virtual std::unique_ptr<CDib> GetThumbnail(int n) {
    (void)n;
    return nullptr;
  }
  virtual bool GetImageName(int n, std::string& out) const {
    (void)n, (void)out;
    return false;
  }
  virtual int FindImage(const std::string& name) const {
    (void)name;
    return -1;
  }
  // Item 1 answers the disc's creation time; items 0, 2 and 3 write `out` and answer 0.
  virtual std::uint32_t GetDiscInfo(int item, std::string& out) const {
    (void)item, (void)out;
    return 0;
  }
  virtual std::uint64_t GetImageSize(int n) const;
  virtual std::time_t GetImageTime(int n) const;
  virtual int SetThumbnailResolution(int flag) {
    (void)flag;
    return 0;
  }
  virtual std::string GetDiscTitle() const { return {}; }
  virtual std::string GetImageTitle(int n) const {
    (void)n;
    return {};
  }

  // The image's file on the source, "" when it cannot be found.
  std::string ImagePath(int n) const;
  bool InRange(int n) const { return n >= 1 && n <= imageCount; }

  int kind = none;
  std::string formatName;
  std::string sourcePath;
  std::string volumeLabel;
  std::uint32_t volumeSerial = 0;
  int maxThumbnailSide = 0;
  std::string rootPath;  // ends in "/"
  std::string networkName;
  std::string infoDirectory;
  std::string infoFile;
  std::string imageDirectory;  // relative to the root, ending in "/"
  std::uint16_t imageCount = 0;

 protected:
  void takeVolumeFacts(const VolumeFacts& facts);
};

// An image's name as the user reads it. A folder source names its images relative to the volume's
// root (the layout keeps them so); shown, they carry the root in front, as the whole path.
std::string ShownImageName(int kind, const std::string& rootPath, const std::string& name);

// `relative` below `root`, each part matched without regard to case when the exact name is not
// there; "" when a part is missing.
std::string FindNoCase(const std::string& root, const std::string& relative);
// Whether an image name may become a path below the source (no separators, no "..").
bool IsSafeImageName(const std::string& name);

class CPhotoCdDisc : public CSourceDisc {
 public:
  CPhotoCdDisc(const std::string& root, int overviewResolution, const VolumeFacts& facts = SystemVolumeFacts());
  ~CPhotoCdDisc() override;
  std::unique_ptr<CDib> GetThumbnail(int n) override;
  bool GetImageName(int n, std::string& out) const override;
  int FindImage(const std::string& name) const override;
  std::uint32_t GetDiscInfo(int item, std::string& out) const override;
  int SetThumbnailResolution(int flag) override;

 private:
  std::array<std::uint8_t, 40> record_{};
  std::unique_ptr<OverviewPack> overview_;
};

class CPcdFolderSource : public CSourceDisc {
 public:
  // `names` are files and folders chosen below `folder`; empty searches the folder itself.
  CPcdFolderSource(const std::string& folder, const std::vector<std::string>& names,
                   const VolumeFacts& facts = SystemVolumeFacts());
  std::unique_ptr<CDib> GetThumbnail(int n) override;
  bool GetImageName(int n, std::string& out) const override;
  int FindImage(const std::string& name) const override;
  std::uint32_t GetDiscInfo(int item, std::string& out) const override;
  const std::string& SerialText() const { return serialText_; }
  const std::string& Folder() const { return folder_; }

 private:
  struct Entry {
    std::string name, directory;
  };
  void search(const std::string& start);
  std::string folder_;
  std::string serialText_;
  std::vector<Entry> entries_;
};

// The kind of source at `root` (a folder, ending in "/"), 0 when none; `root` becomes the path
// found and `out`, when given, the reader. thumbnailMode 3 ("Other") reads stored-size overview
// thumbnails.
int DetectSourceDisc(std::string& root, std::unique_ptr<CSourceDisc>* out, int thumbnailMode = 0,
                     CDiscSelector* selector = nullptr, const VolumeFacts& facts = SystemVolumeFacts());

}  // namespace photocd
