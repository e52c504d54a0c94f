#pragma once
// How the file list of the "Data Files" view is ordered: key, direction, column mask and column
// widths, and the comparison the list sorts its rows with. UI thread.
#include <QFontMetrics>

#include <cstdint>

#include "platform/core/archive.h"

namespace layoutdb {
class AllNode;
}

namespace discforge::dataview {

class CViewSort {
 public:
  enum Key { kName = 0, kType = 1, kSize = 2, kDate = 3, kPriority = 4 };

  // Ascending; another key than the five keeps the previous comparison.
  void SetSortKey(int key);
  void ToggleDirection();
  void ResetDirection();
  int GetSortKey() const { return key_; }
  bool IsDescending() const { return descending_ != 0; }
  std::uint16_t GetColumnMask() const { return mask_; }
  void SetColumnMask(std::uint16_t mask) { mask_ = mask; }

  // Directories before files (after them descending); files by the key, names breaking ties.
  int Compare(layoutdb::AllNode* a, layoutdb::AllNode* b) const;

  void MeasureWidths(const QFontMetrics& metrics);
  int NameWidth() const { return widths_[0]; }
  int SizeWidth() const { return widths_[1]; }
  int DateWidth() const { return widths_[2]; }
  int TimeWidth() const { return widths_[3]; }
  int RemarksWidth() const { return widths_[5]; }

  // The descending flag and the column mask, 16 bits each.
  void Serialize(platform::CArchive& ar);

 private:
  int compareFiles(layoutdb::AllNode* a, layoutdb::AllNode* b, int key) const;

  int key_ = kName;
  std::uint16_t descending_ = 0;
  std::uint16_t mask_ = 0;
  int widths_[6] = {110, 80, 80, 60, 30, 110};
  int direction_ = 1;
  int compareKey_ = kName;
};

}  // namespace discforge::dataview
