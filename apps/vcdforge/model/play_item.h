#pragma once
// Play items: a named reference to one media resource, with a thumbnail and the output video format
// a source is encoded to when it is not Video CD material already.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/vcdforge/model/dib.h"
#include "platform/core/archive.h"

namespace vcdforge {

// Output video formats (stored + 1 in the high nibble of `itemFlags`).
enum OutputFormat : int { kNtsc = 0, kPal = 1, kFilm = 2, kNtscHighStill = 3, kPalHighStill = 4 };

class CPlayItem : public platform::CObject {
 public:
  DECLARE_SERIAL(CPlayItem)

  std::string name;
  std::unique_ptr<CDib> thumbnail;
  std::uint16_t resourceRef = 0;  // resource index + 1; 0 none
  std::uint8_t itemFlags = 0;     // bit 0 resource assigned; high nibble output format + 1

  // The output format chosen, -1 when none.
  int OutputFormat() const { return (itemFlags >> 4) - 1; }
  void SetOutputFormat(int format) {
    itemFlags = static_cast<std::uint8_t>((itemFlags & 0x0F) | (((format + 1) & 0x0F) << 4));
  }
  // The item takes the picture.
  void SetResource(int resourceIndex, std::unique_ptr<CDib> picture);
  void Serialize(platform::CArchive& ar) override;
};

class CPIArray {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  CPlayItem* GetAt(int i) const {
    return i >= 0 && i < GetSize() ? items_[static_cast<std::size_t>(i)].get() : nullptr;
  }
  int AddItem(std::unique_ptr<CPlayItem> item);
  const CDib* GetItemPicture(int index) const;
  std::string GetItemName(int index) const;
  // Takes the item out of the array and hands it back; null for an index out of range.
  std::unique_ptr<CPlayItem> RemoveAt(int index);
  void RemoveAll();
  void Serialize(platform::CArchive& ar);

 private:
  std::vector<std::unique_ptr<CPlayItem>> items_;
};

}  // namespace vcdforge
