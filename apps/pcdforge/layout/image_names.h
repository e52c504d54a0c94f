#pragma once
// The names the images of a Photo CD layout get in "\HALVANE" on the new disc: the default name
// from the source file, "~n" forms that keep names unique, typed names, Rename All. Each change of
// a name is mirrored into discforge through `RenameFile`; none marks the layout modified.
//
// Long names have at most 30 characters with ".PCD" (discforge keeps 30 in all), else 8.3.
// One thread (the UI); the layout must outlive the namer.
#include <functional>
#include <string>
#include <vector>

#include "apps/pcdforge/layout/cdcat.h"

namespace photocd {

// Message ids the namer shows: a name another image has, and a rename discforge refused.
constexpr unsigned kNameTakenMessage = 70;
constexpr unsigned kRenameFailedMessage = 71;

class CImageNamer {
 public:
  // Renames a file of discforge's "\HALVANE"; false when discforge refused or lacks the file.
  using RenameFile = std::function<bool(const std::string& oldName, const std::string& newName)>;
  // Shows message `id` with its %1, %2 arguments.
  using ShowMessage = std::function<void(unsigned id, const std::vector<std::string>& args)>;

  CImageNamer(CCDcat& layout, bool longNames, RenameFile rename, ShowMessage message)
      : layout_(layout), longNames_(longNames), rename_(std::move(rename)), message_(std::move(message)) {}

  // Gives image `index` a unique name from `proposed`, or from its source file when null. False,
  // and no change, when the image or its disc is missing. Does not talk to discforge.
  bool MakeUniqueNewName(int index, const std::string* proposed);
  // The name a typed text becomes, with the extension (the document passes "PCD").
  std::string NormalizeName(const std::string& text, const std::string& extension) const;
  // 1-based index of the first image whose name agrees with `name` over its length (8 characters
  // at most with 8.3 names); 0 when none; 1 for an empty name.
  int IndexOfNewName(const std::string& name) const;
  // Renames image `index` to a typed text (empty: back to its default name). On success `text`
  // becomes the name given when it was not empty; on failure the old name stays in both layouts.
  bool RenameImage(std::string& text, int index);
  // Names every image base + "001.PCD" on in layout order; an empty base gives every image its
  // default name again. `progress` gets (done, count) before each image.
  void RenameAll(const std::string& base, const std::function<void(int, int)>& progress = {});
  // With long names off, every named image gets the 8.3 form of its name (unique again).
  void ShortenAll();

 private:
  std::string defaultName(const CImageInfo& image, const CDiskInfo& disc) const;
  bool renameIn(const std::string& oldName, const std::string& newName) { return rename_ && rename_(oldName, newName); }
  void show(unsigned id, std::vector<std::string> args) const {
    if (message_) message_(id, args);
  }

  CCDcat& layout_;
  bool longNames_;
  RenameFile rename_;
  ShowMessage message_;
};

}  // namespace photocd
