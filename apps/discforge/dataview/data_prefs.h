#pragma once
// The layout document's list of priority families as the user edits them (CDataPrefs with its
// CFamilyHelper entries): made with the two built-in families, it outlives the layout database,
// is entered into every database the data view opens and rebuilt from a loaded layout's.
// UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace layoutdb {
class Database;
class Family;
}  // namespace layoutdb

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::dataview {

// Colours are the system's colour values: 0x00BBGGRR.
constexpr std::uint32_t rgb(int r, int g, int b) {
  return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

class CFamilyHelper {
 public:
  CFamilyHelper(std::string name, std::uint32_t colour) : name(std::move(name)), colour(colour) {}
  explicit CFamilyHelper(layoutdb::Family* family);
  CFamilyHelper(const CFamilyHelper& other);

  std::string name;
  std::uint32_t colour = 0;
  layoutdb::Family* family = nullptr;
  int positioned = 0;
  int position = 0;
  int mark = 0;
};

class CDataPrefs {
 public:
  CDataPrefs();  // the built-in families
  CDataPrefs(const CDataPrefs&) = delete;
  CDataPrefs& operator=(const CDataPrefs&) = delete;

  void ClearFamilies() { families_.clear(); }
  void AddDefaultFamilies();
  // From "Default Priority Levels" "Priority1", "Priority2" ... and "Priority-1" ...: "%lx name".
  void LoadDefaultFamilies(const preferences::ProfileStore& profile, int flags);
  // Enters the list into the database: renames, colours and places the entries' families and
  // adds the missing ones. An entry whose family the database refuses keeps none.
  void ApplyFamilies(layoutdb::Database* db, int flags);
  // Rebuilds the list from the database's families above and below normal.
  void LoadFamilies(layoutdb::Database* db, int flags);
  void DetachFamilies();

  int GetSize() const { return int(families_.size()); }
  CFamilyHelper& GetAt(int i) { return *families_.at(std::size_t(i)); }
  void Add(std::unique_ptr<CFamilyHelper> entry) { families_.push_back(std::move(entry)); }
  std::vector<std::unique_ptr<CFamilyHelper>>& families() { return families_; }

 private:
  std::vector<std::unique_ptr<CFamilyHelper>> families_;
};

// The family marker: the state image for a colour (the palette index + 2, black 1), 0 for none.
int markerImageForColour(std::uint32_t colour);

}  // namespace discforge::dataview
