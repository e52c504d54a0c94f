// Create CD From Layout: the catalogue and its title file beside the images in discforge's layout,
// the volume label, the check that the layout fits, then discforge's own Create CD; and Create CD
// Jewel Case: the thumbnails as a grid of bitmap objects on the insert's front.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/doc/doc_strings.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/source/catalog.h"
#include "platform/automation/auto_errors.h"

namespace photocd {

using namespace autoclient;
using platform::automation::AutomationException;

namespace {

constexpr int kMaxVolumeLabel = 12;

std::vector<CatalogImage> catalogImages(const CCDcat& layout) {
  std::vector<CatalogImage> out;
  for (int i = 0; i < layout.ImageCount(); ++i) {
    const CImageInfo& image = layout.Image(i);
    out.push_back({image.newName, image.imageTitle, image.size, image.thumbnail.get()});
  }
  return out;
}

}  // namespace

void CCdcatDoc::removeTemporaryFiles(bool fromDiscforge) {
  const struct {
    std::string& path;
    const char* directory;
  } files[] = {{catalogFile_, "\\"}, {markerFile_, "\\UTILS"}};
  for (const auto& f : files) {
    if (f.path.empty()) continue;
    if (fromDiscforge) RemoveLayoutFile(f.path, f.directory);
    std::error_code ec;
    std::filesystem::remove(f.path, ec);
    f.path.clear();
  }
}

void CCdcatDoc::CreateCDFromLayout() {
  ui_.PauseDiscPolling(true);
  ui_.BeginWaitCursor();
  bool waiting = true;
  try {
    removeTemporaryFiles(true);
    // No ParentWindow: window handles mean nothing in another process.
    const bool ok = prepareCatalogFiles();
    ui_.EndWaitCursor();
    waiting = false;
    if (ok) {
      if (serverDoc_.EstimateFreeSpace() < 0) {
        message(IDS_LAYOUT_TOO_BIG, DocString(IDS_LAYOUT_TOO_BIG));
      } else {
        serverDoc_.SetForegroundWindow();
        if (createCd_)
          createCd_(serverDoc_);
        else
          serverDoc_.CreateCD(WireValue::Path(platform::automation::kNullObjectPath));
      }
    }
  } catch (const AutomationException&) {
    oleError();
  } catch (const std::exception&) {
    linkError();
  }
  if (waiting) ui_.EndWaitCursor();
  ui_.PauseDiscPolling(false);
}

bool CCdcatDoc::prepareCatalogFiles() {
  CatalogChoice choice;
  if (!ui_.RunCatalogDialog(choice)) return false;
  const std::string label = choice.volumeLabel.substr(0, CharsToBytes(choice.volumeLabel, kMaxVolumeLabel));
  if (!label.empty()) {
    IAutoFileSystems systems(serverDoc_.GetFileSystems());
    if (systems.IsAttached()) {
      IAutoFileSystem current(systems.Item(systems.GetCurrentFileSystemType()));
      if (current.IsAttached()) current.SetVolumeLabel(label);
    }
  }
  if (!choice.generate) return true;

  const std::string folder = PrivateFolder();
  // The dialog checks the name; only its last part may name a file here.
  const std::string name = GetFileNamePart(choice.fileName);
  if (folder.empty() || name.empty() || name == "." || name == "..") return false;
  const std::vector<CatalogImage> images = catalogImages(layout_);
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);

  bool ok = false;
  // Adds a written file to discforge's `directory`; its own answer decides the protection.
  auto add = [&](std::string& member, const std::string& path, const char* directory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    member = path;
    const std::string volume = GetVolumeLabel(path);
    dataView_.SetCurrentDir1(directory);
    ok = AddLayoutFile(path, "", volume, volume, std::int32_t(st.st_size), std::int32_t(st.st_mtime), true);
    if (ok)
      ProtectLayoutFile(GetFileNamePart(path), directory, true);
    else
      message(IDS_ADD_FILE_FAILED, DocString(IDS_ADD_FILE_FAILED));
  };
  const std::string catalogPath = folder + name;
  if (WriteCatalog(images, catalogPath, when)) add(catalogFile_, catalogPath, "\\");
  const std::string markerPath = folder + "INFO.INI";
  if (WriteCatalogMarker(images, markerPath, label)) add(markerFile_, markerPath, "\\UTILS");
  return ok;
}

int JewelColumns(int count) {
  if (count <= 101) return 6;
  return static_cast<int>(std::sqrt((count + 1) / 3.0) + 0.98);
}

void CCdcatDoc::CreateJewelCase() {
  ui_.BeginWaitCursor();
  if (jewelState_ == 0) {
    try {
      jewelCase_.AttachDispatch(serverDoc_.GetJewelCaseObject());
      if (!jewelCase_.IsAttached()) throw std::runtime_error("discforge has no jewel case");
      jewelCase_.SwitchCover(0);
      frontObjects_.AttachDispatch(jewelCase_.GetFrontObjects());
      if (!frontObjects_.IsAttached()) throw std::runtime_error("discforge has no front cover");
      jewelState_ = 1;
    } catch (const std::exception&) {
      oleError();
      jewelState_ = 2;
    }
  } else if (jewelState_ == 1) {
    const int answer = message(IDS_REMOVE_JEWEL_OBJECTS, DocString(IDS_REMOVE_JEWEL_OBJECTS), CdcatDocUi::kYesNoCancel);
    if (answer == CdcatDocUi::kCancel) {
      ui_.EndWaitCursor();
      return;
    }
    if (answer == CdcatDocUi::kYes) {
      try {
        frontObjects_.SelectAll(0);
        frontObjects_.Cut();
      } catch (const std::exception&) {
        oleError();
      }
      jewelCounter_ = 0;
    }
  }
  if (jewelState_ == 1 && layout_.ImageCount() > 0) placeThumbnails();
  ui_.EndWaitCursor();
}

namespace {

constexpr double kAreaWidth = 12.2, kAreaHeight = 12.0, kRowGap = 0.08, kInset = 0.1;

// One thumbnail's place in the grid: its cell's corner within its area, counted from the front
// cover (area 0) to the left, and its size.
struct GridPlace {
  double x, y, width, height;
  int area;
};

// The grid of `columns` for thumbnails of these sizes (width and height on their sides, 0 for an
// image without one, which leaves its cell empty).
std::vector<GridPlace> LayOutGrid(const std::vector<std::pair<double, double>>& sizes, int columns) {
  const double cell = kAreaHeight / columns, picture = cell - 0.1;
  std::vector<GridPlace> out;
  double x = 0, y = 0;
  int area = 0;
  for (const auto& [w, h] : sizes) {
    GridPlace place{0, 0, 0, 0, area};
    if (w > 0 && h > 0) {
      const double longer = std::max(w, h);
      const double width = w * picture / longer, height = h * picture / longer;
      if (x + width > kAreaWidth) x = 0, y += height + kRowGap;
      if (y + height > kAreaHeight) x = 0, y = 0, ++area;
      place = {x, y, width, height, area};
    }
    out.push_back(place);
    x += cell;
  }
  return out;
}

}  // namespace

void CCdcatDoc::placeThumbnails() {
  const int count = layout_.ImageCount();
  const std::string folder = PrivateFolder();
  if (folder.empty()) return;
  const std::string bitmap = folder + "tmpPHOTFX.bmp";
  std::vector<std::pair<double, double>> sizes;
  for (int i = 0; i < count; ++i) {
    const CDib* thumbnail = layout_.Image(i).thumbnail.get();
    double w = thumbnail ? thumbnail->Width() : 0, h = thumbnail ? thumbnail->Height() : 0;
    if (h > w) std::swap(w, h);  // a portrait lies on its side
    sizes.emplace_back(w, h);
  }
  // The front cover and the inside jacket take the grid: past them the objects would lie off the
  // insert, so the grid narrows until it fits.
  int columns = JewelColumns(count);
  std::vector<GridPlace> grid = LayOutGrid(sizes, columns);
  while (!grid.empty() && grid.back().area > 1 && columns < count) grid = LayOutGrid(sizes, ++columns);
  double originX = 1.0, originY = 1.0;
  try {
    jewelCase_.GetFrontMargin(originX, originY);
  } catch (const std::exception&) {
    oleError();
  }
  originX += kAreaWidth;
  ui_.BeginProgress(DocString(IDS_CREATING_JEWEL_CASE));
  for (int i = 0; i < count; ++i) {
    ui_.StepProgress(i, count);
    const CDib* thumbnail = layout_.Image(i).thumbnail.get();
    if (!thumbnail || thumbnail->Width() <= 0 || thumbnail->Height() <= 0) continue;
    std::unique_ptr<CDib> turned;
    if (thumbnail->Height() > thumbnail->Width()) {
      turned = thumbnail->Transpose();
      thumbnail = turned.get();
    }
    const GridPlace& place = grid[std::size_t(i)];
    const double left = place.x + originX - kAreaWidth * place.area + kInset, top = place.y + originY + kInset;
    bool written = false;
    if (thumbnail) {
      std::ofstream file(bitmap, std::ios::binary | std::ios::trunc);
      written = thumbnail->WriteToFile(file, true) && file.flush().good();
    }
    const std::string id = "PhotfxOb" + std::to_string(jewelCounter_++);
    try {
      if (!written) throw std::runtime_error("the thumbnail could not be written");
      frontObjects_.AddBitmap(bitmap, id, left, top);
      frontObjects_.Select(id);
      frontObjects_.Resize(left, top, place.width, place.height);
      frontObjects_.DeselectAll();
    } catch (const std::exception&) {
      // What failed for one picture fails for the rest: one message, and the grid stops there.
      oleError();
      break;
    }
  }
  ui_.EndProgress();
  std::error_code ec;
  std::filesystem::remove(bitmap, ec);
}

}  // namespace photocd
