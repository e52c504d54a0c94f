#pragma once
// The track list of the jewel case insert as the view edits it: the track lines' columns and
// places, a track line's title and the disc's texts (artist, title, the file system's strings),
// each handed back to the layout document. UI thread only.

namespace discforge::jewel {

class CJewelDiscInfo;
class CJewelTrackLine;
class CJewelView;

class JewelTrackList {
 public:
  explicit JewelTrackList(CJewelView& view) : view_(view) {}

  // Stacks the track lines of page 0 (front) or 1 (back) in rows of their text's height.
  void LayoutTrackLines(int page);  // ID_BEST_FIT
  // The page shown in one column (ID_ONE_COLUMN) or two (ID_TWO_COLUMNS).
  void SetColumns(bool one);
  void EditDiscInfo(CJewelDiscInfo* info);
  void EditTrackLine(CJewelTrackLine* line);
  // Every line of the current page that shows the same track.
  void InvalidateTrackLinesOf(const CJewelTrackLine* line);

 private:
  CJewelView& view_;
};

}  // namespace discforge::jewel
