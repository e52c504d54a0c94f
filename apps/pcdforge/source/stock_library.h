#pragma once
// A stock photo library: three xBase tables in LIBRARY (QVBMP with the thumbnails as memos,
// QVPICT with sizes and titles, QVSERIES with the series), 100 pictures to a series, one series
// shown at a time. The "qvfile" key of QVPICT is built in memory, so no index file is needed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/source/source_disc.h"

namespace xbase {
class Table;
}

namespace photocd {

class CStockLibraryDisc : public CSourceDisc {
 public:
  // `path` is the thumbnail table (LIBRARY/QVBMP.DBF below `root`).
  CStockLibraryDisc(const std::string& root, const std::string& path, CDiscSelector* selector = nullptr,
                    CStatusProgress* progress = nullptr, const VolumeFacts& facts = SystemVolumeFacts());
  ~CStockLibraryDisc() override;

  // Shows the series of that key: the first block of QVBMP whose picture numbers / 100 equal
  // key / 100, or the first block when none does.
  void SelectSeries(int key);
  std::uint32_t SeriesBase() const { return seriesBase_; }
  // "HALVANE", or "HALVANE_" and the first picture's number without its last three digits, with
  // "_" and the hundreds digit when that is not 0.
  std::string GetSeriesVolumeName() const;
  // The series as the disc selector lists them: title and key.
  const std::vector<std::pair<std::string, int>>& Series() const { return series_; }

  std::unique_ptr<CDib> GetThumbnail(int n) override;
  bool GetImageName(int n, std::string& out) const override;
  std::uint32_t GetDiscInfo(int item, std::string& out) const override;
  std::uint64_t GetImageSize(int n) const override;
  std::time_t GetImageTime(int n) const override;
  std::string GetDiscTitle() const override { return seriesTitle_; }
  std::string GetImageTitle(int n) const override;

 private:
  // Picture n's QVBMP record made current; false outside 1 to 100 or when it cannot be reached.
  bool goPicture(int n) const;
  std::string pictureNumber() const;
  int pictureRecord(int n) const;  // QVPICT record of picture n, 0 when none
  void fillSeries();

  std::unique_ptr<xbase::Table> thumbs_, pictures_, seriesTable_;
  std::map<std::string, std::uint32_t> pictureKeys_;
  std::vector<std::pair<std::string, int>> series_;
  CDiscSelector* selector_ = nullptr;
  std::uint32_t seriesBase_ = 0;
  std::string seriesTitle_;
  std::time_t created_ = 0;
};

}  // namespace photocd
