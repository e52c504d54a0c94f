#pragma once
// Picture catalogues: the RIFF form "TQLz" (a "cath" header chunk, then one "cate" chunk per
// image with its name, size, time and thumbnail), the title file beside it, and the catalogue
// as a picture source.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "apps/pcdforge/source/source_disc.h"

namespace photocd {

// One image as the catalogue writer takes it from a layout.
struct CatalogImage {
  std::string name;  // the name on the new disc
  std::string title;
  std::uint32_t fileSize = 0;
  const CDib* thumbnail = nullptr;  // none: a record without a thumbnail
};

// Writes the catalogue through a temporary file; `when` is the local time stored in each record.
// 1 on success, 0 on failure (the file is then left as it was).
int WriteCatalog(const std::vector<CatalogImage>& images, const std::string& path, const std::tm& when);
// The catalogue's bytes, as WriteCatalog writes them; empty when they cannot be made.
std::vector<std::uint8_t> CatalogBytes(const std::vector<CatalogImage>& images, const std::tm& when);
// The title file: "[label]", "Catalog=1", then "name=title" per image; lines end in CR LF.
int WriteCatalogMarker(const std::vector<CatalogImage>& images, const std::string& path,
                       const std::string& volumeLabel);

// The value of `key` in INI text (keys compared after upper-casing), searching from `*from` and
// wrapping once; `*from` moves past the match. Carriage returns are dropped; "" when not found.
std::string FindIniValue(const std::string& text, const std::string& key, std::size_t* from);

class CCatalogDisc : public CSourceDisc {
 public:
  // `root` is the source's folder; `path` the catalogue file in it.
  CCatalogDisc(const std::string& root, const std::string& path, CDiscSelector* selector = nullptr,
               CStatusProgress* progress = nullptr, const VolumeFacts& facts = SystemVolumeFacts());
  // A catalogue in memory (no titles, no selector).
  explicit CCatalogDisc(std::vector<std::uint8_t> bytes);
  ~CCatalogDisc() override;

  std::unique_ptr<CDib> GetThumbnail(int n) override;
  bool GetImageName(int n, std::string& out) const override;
  int FindImage(const std::string& name) const override;
  std::uint32_t GetDiscInfo(int item, std::string& out) const override;
  std::string GetImageTitle(int n) const override;
  // Titles from the title file's text, by the records' names.
  void SetTitles(const std::string& iniText);
  bool FormatRecognised() const { return recognised_; }

 private:
  struct Record {
    std::string name, title;
    std::size_t thumbOffset = 0;  // the thumbnail's bytes in bytes_
    std::uint32_t thumbLength = 0;
    std::uint16_t thumbType = 0;
  };
  void parse(CStatusProgress* progress);
  void fillSelector();
  std::vector<std::uint8_t> bytes_;
  std::vector<Record> records_;
  std::time_t created_ = 0;
  bool recognised_ = false;
  CDiscSelector* selector_ = nullptr;
};

}  // namespace photocd
