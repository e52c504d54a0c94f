/*
 * Fills the source pane's thumbnail grid and sends pictures from it to the layout, the clipboard
 * or a slide show. Refresh turns imagePath_ into a source and showSource puts it on screen; a
 * timer calls PollDrive, which comes back to Refresh when the disc or folder changes. The commands
 * depend on both source_ and kind_: kind_ is 0 while nothing is shown, even if source_ still holds
 * the last disc. Images count from 1, so marks_ has one entry more than there are images and a
 * selection starting at 0 means none. After pictures are added, the marks are rebuilt from the
 * document.
 */
#include "apps/pcdforge/views/source_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <filesystem>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/ui/status.h"
#include "apps/pcdforge/views/layout_view.h"
#include "apps/pcdforge/views/show_pcd_files.h"
#include "apps/pcdforge/views/slide_show.h"
#include "apps/pcdforge/views/source_dialogs.h"
#include "formats/photocd/photocd.h"
#include "platform/core/profile.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"
#include "ui/core/window_timer.h"

namespace fs = std::filesystem;
using namespace ui;

namespace photocd {

namespace {
// Uses the error_code overload, so a path that cannot be examined counts as absent instead of
// throwing out of a timer callback.
bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}
// An empty path stays empty, so callers can still test for "no location"; "/a" becomes "/a/" and
// "/a/" is left alone.
std::string withSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}
}  // namespace

// Restores the saved location and starts the poll, but loads nothing itself: the first Refresh
// comes from OnInitialUpdate, once the thumbnail mode has been taken from the frame.
CCDView::CCDView(CCdcatDoc& doc, PcdViewFrame& frame, SourceDrives& drives, QWidget* parent)
    : CImgList(imglist::Variant::Photo, parent), doc_(doc), frame_(frame), drives_(drives) {
  setObjectName("CCDView");
  const platform::Profile profile(kPcdforgeProductKey);
  imagePath_ = profile.GetProfileString("Paths", "ImagePath", "");
  checkName_ = profile.GetProfileString("Paths", "CheckName", "");
  // A drive letter of older settings names nothing here: proposed afresh like an empty value.
  if (IsDriveLetterLocation(imagePath_)) imagePath_.clear();
  // With no usable saved path, the first of the 26 drive slots that is a CD-ROM is proposed, and
  // the user's starting folder if there is none.
  if (imagePath_.empty()) {
    int first = -1;
    for (int n = 0; n < 26 && first < 0; ++n)
      if (drives_.IsCdromDrive(n)) first = n;
    imagePath_ = first >= 0 ? drives_.DriveName(first) : ui::UserStartingPath(QString()).toStdString();
  }
  frame_.sourceView = this;
  SetStatusIdle([this] { frame_.SetStatusText(QString()); });
  PauseDiscPolling(false);
  updateHint();
}

// Both timers hold callbacks that capture this view, so they are killed before anything else goes.
// The second path is written only if the first write succeeded, which leaves one result to report.
CCDView::~CCDView() {
  windowTimers().kill(this, kPollTimer);
  windowTimers().kill(this, kSlideTimer);
  marks_.clear();
  platform::Profile profile(kPcdforgeProductKey);
  platform::Result r = profile.WriteProfileString("Paths", "ImagePath", imagePath_);
  if (r) r = profile.WriteProfileString("Paths", "CheckName", checkName_);
  CheckSettingsWrite(r);
  // The frame's pointers are cleared only while they still name this view; another view may have
  // registered itself in the meantime.
  if (frame_.sourceView == this) frame_.sourceView = nullptr;
  if (frame_.loadedSourceView == this) frame_.loadedSourceView = nullptr;
}

// Any "DiscPolling" value other than 1 makes this return at once, so neither the timer nor
// polling_ changes. Resuming sets the timer again with the full period, so the next poll comes
// about a second later.
void CCDView::PauseDiscPolling(bool pause) {
  const platform::Profile profile(kPcdforgeProductKey);
  if (profile.GetProfileInt("Debug", "DiscPolling", 1) != 1) return;
  if (pause) {
    windowTimers().kill(this, kPollTimer);
  } else {
    windowTimers().set(this, kPollTimer, kPollPeriod, [this] { PollDrive(); });
  }
  polling_ = !pause;
}

// The mode and size must be read before Refresh, which hands mode_ to the detection and sizes the
// cells from both.
void CCDView::OnInitialUpdate() {
  mode_ = frame_.ThumbnailMode();
  customSize_ = frame_.CustomSize();
  Refresh(kInitial);
}

// Rebuilds the marks from nothing, so a picture taken out of the layout loses its mark as well.
void CCDView::OnUpdate() {
  if (source_ && kind_) {
    marks_.assign(std::size_t(source_->GetImageCount()) + 1, 0);
    doc_.MarkLayoutImages(*source_, marks_);
  }
  viewport()->update();
}

// Mode 3 uses the custom size and mode 0 the largest side the source itself reports, which is 0
// without a source. Callers add 3 pixels, so a size of 124 gives cells of 127.
int CCDView::cellSize() const {
  if (mode_ == 3) return customSize_;
  if (mode_ == 0) return source_ ? source_->maxThumbnailSide : 0;
  return DefaultThumbnailSize(mode_);
}

// A drive location gives the root of that drive, which may be empty when no disc is mounted; any
// other path is used as a folder with its closing slash.
std::string CCDView::rootOfLocation() const {
  const int n = drives_.DriveOfLocation(imagePath_);
  if (n >= 0) return drives_.DriveRoot(n);
  return withSlash(imagePath_);
}

// Loads whatever imagePath_ names, or empties the pane for kEmptyDrive. If the location cannot be
// used it returns early and leaves the present list standing. The names matter only when the
// location proves to be no known disc: they pick the files of a folder source.
void CCDView::Refresh(int mode, const std::vector<std::string>* names) {
  if (mode == kEmptyDrive) {
    // Only kind_ and the list are reset. source_ stays, so the same disc put back can be shown
    // again without a new detection.
    if (kind_) {
      kind_ = 0;
      SetList(0, cellSize() + 3, 0);
      if (frame_.DiscSelector()) frame_.DiscSelector()->Show(false);
      if (frame_.loadedSourceView == this) frame_.loadedSourceView = nullptr;
      updateHint();
    }
    return;
  }
  const int drive = drives_.DriveOfLocation(imagePath_);
  const bool cdrom = drive >= 0 && drives_.IsCdromDrive(drive);
  std::string path = rootOfLocation();
  const bool hasNames = names && !names->empty();
  if (cdrom) {
    // The label is forgotten but the list is not touched here; PollDrive empties it when it finds
    // the drive without a disc.
    if (!drives_.IsDiscPresent(drive) || path.empty()) {
      discLabel_.clear();
      return;
    }
  } else {
    if (path.empty()) return;
    std::string probe = path;
    // A trial run that builds nothing: its null output leaves the current source alone. A location
    // outside the drives passes even if no disc format is recognised, provided the path exists,
    // because it may still serve as a plain folder of images.
    if (DetectSourceDisc(probe, nullptr, mode_, nullptr, drives_.Facts()) == 0 && !(drive < 0 && exists(imagePath_)))
      return;
  }
  {
    CWaitCursor wait;
    discLabel_ = drives_.VolumeLabel(path);
    // The loaded source is reused only if label, root and serial number all agree. An empty label
    // or a serial of 0 proves nothing, so such discs are detected again. kPcdFiles always
    // rebuilds, since the same folder may come with other names.
    const bool same = source_ && discLabel_ == source_->volumeLabel && path == source_->rootPath &&
                      !discLabel_.empty() && drives_.VolumeSerial(path) != 0 &&
                      drives_.VolumeSerial(path) == source_->volumeSerial && mode != kPcdFiles;
    if (!same) {
      // The old source is released and the list set to no items before the detection runs, so the
      // grid has no items that refer to a source already gone.
      source_.reset();
      kind_ = 0;
      SetList(0, cellSize() + 3, 0);
      std::string found = path;
      std::unique_ptr<CSourceDisc> made;
      if (DetectSourceDisc(found, &made, mode_, frame_.DiscSelector(), drives_.Facts()) == 0) made.reset();
      // The folder source is the fallback for locations outside the drives and for explicitly
      // chosen names. If it finds no image it is dropped, and the pane ends up empty with its
      // hint.
      if (!made && (hasNames || drive < 0)) {
        auto folder = std::make_unique<CPcdFolderSource>(imagePath_, hasNames ? *names : std::vector<std::string>{},
                                                         drives_.Facts());
        if (folder->GetImageCount() > 0) {
          folder->kind = CSourceDisc::pcdFolder;
          made = std::move(folder);
        }
      }
      source_ = std::move(made);
      // PollDrive tests this path to see whether the source is still there. A folder is watched
      // through its first image. CD-ROM drives set nothing here, as they are asked directly for
      // their disc.
      if (source_ && !cdrom) checkName_ = source_->kind == CSourceDisc::pcdFolder ? source_->ImagePath(1) : found;
    }
  }
  showSource();
}

// Shows source_ if there is one. Without one only the hint and the repaint follow, so the caller
// must already have set kind_ to 0. Also gives the keyboard focus back to the frame's active view,
// which need not be this one.
void CCDView::showSource() {
  if (source_) {
    if (frame_.DiscSelector() && frame_.DiscSelectorCount() > 0) frame_.DiscSelector()->Show(true);
    // The marks are sized for the new image count before the document fills them in; entry 0 stays
    // unused.
    marks_.assign(std::size_t(source_->GetImageCount()) + 1, 0);
    kind_ = source_->kind;
    SetList(source_->GetImageCount(), cellSize() + 3, 0);
    frame_.loadedSourceView = this;
    doc_.MarkLayoutImages(*source_, marks_);
  }
  updateHint();
  viewport()->update();
  if (QWidget* active = frame_.ActiveView()) active->setFocus(Qt::OtherFocusReason);
}

void CCDView::LoadSource(std::unique_ptr<CSourceDisc> source) {
  // The list is emptied while the old source still exists, and only then is the source replaced.
  if (kind_) Refresh(kEmptyDrive);
  source_ = std::move(source);
  // Taking over the label keeps the next labelTest from seeing a difference and loading the disc
  // again over this source.
  if (source_) discLabel_ = source_->volumeLabel;
  showSource();
}

// Reloads when the label in the drive differs from the remembered one. An empty root counts as a
// change only if a label was known before.
void CCDView::labelTest(int drive) {
  const std::string root = drives_.DriveRoot(drive);
  if (root.empty()) {
    if (!discLabel_.empty()) Refresh(kDriveChanged);
    return;
  }
  const std::string label = drives_.VolumeLabel(root);
  // A disc without a label reads as "" like the empty drive did: with nothing loaded, load it.
  if (label != discLabel_ || kind_ == 0) Refresh(kDriveChanged);
}

// CD-ROM drives are asked whether a disc is present; for other locations the existence of a path
// decides. discSeen_ lets the label be read once per inserted disc instead of on each tick, and
// goes back to 0 when the disc is gone.
void CCDView::PollDrive() {
  const int drive = drives_.DriveOfLocation(imagePath_);
  if (drive < 0 || !drives_.IsCdromDrive(drive)) {
    discSeen_ = 0;
    // Without a recorded check path the location itself is watched.
    const std::string check = checkName_.empty() ? imagePath_ : checkName_;
    if (exists(check)) {
      if (drive >= 0 && drives_.IsNetworkCdrom(drive)) labelTest(drive);
    } else if (kind_) {
      discLabel_.clear();
      Refresh(kEmptyDrive);
    }
    return;
  }
  if (!drives_.IsDiscPresent(drive)) {
    // With the label cleared, a labelled disc inserted next differs from it and is loaded, even if
    // it is the one just removed.
    discLabel_.clear();
    discSeen_ = 0;
    if (kind_) Refresh(kEmptyDrive);
    return;
  }
  if (discSeen_ == 0) {
    discSeen_ = 1;
    labelTest(drive);
  }
}

// The item count is set again because the cell size goes with it; with nothing shown only the
// values are kept for the next load.
void CCDView::SetThumbnailMode(int mode, int size) {
  mode_ = mode;
  customSize_ = size;
  if (source_ && kind_) SetList(source_->GetImageCount(), cellSize() + 3, 0);
  viewport()->update();
}

// Mode 0 returns the source's thumbnail at its own size. The other modes scale it to a fixed box
// chosen by orientation, and a square picture counts as upright.
std::unique_ptr<CDib> CCDView::Thumbnail(int n) {
  if (!source_ || !source_->InRange(n)) return nullptr;
  if (mode_ == 0) return source_->GetThumbnail(n);
  // Custom sizes from 128 up ask the source for thumbnail resolution 1, the rest for 0. The choice
  // is made before each fetch because it is a setting of the source.
  source_->SetThumbnailResolution(mode_ == 3 && customSize_ >= 128 ? 1 : 0);
  std::unique_ptr<CDib> thumb = source_->GetThumbnail(n);
  if (!thumb || thumb->Width() <= 0 || thumb->Height() <= 0) return thumb;
  const bool wide = thumb->Width() > thumb->Height();
  QSize target;
  switch (mode_) {
    case 1: target = wide ? QSize(124, 82) : QSize(61, 92); break;
    case 2: target = wide ? QSize(96, 64) : QSize(64, 96); break;
    // The short side is two thirds of the custom size, rounded down: 150 gives 150 x 100 for a
    // wide picture and 100 x 150 for an upright one.
    default: target = wide ? QSize(customSize_, customSize_ * 2 / 3) : QSize(customSize_ * 2 / 3, customSize_); break;
  }
  if (thumb->Width() == target.width() && thumb->Height() == target.height()) return thumb;
  // Up to 8 bits per pixel the copy needs the thumbnail's colour table, which is read 40 bytes in,
  // the length of a BITMAPINFOHEADER. Deeper pictures pass none.
  const std::uint8_t* table = thumb->BitCount() <= 8 ? thumb->Data() + 40 : nullptr;
  auto sized = std::make_unique<CDib>(target.width(), target.height(), thumb->BitCount(), table, false);
  sized->StretchCopyFrom(*thumb, nullptr);
  return sized;
}

QImage CCDView::GetItemImage(int item) {
  auto t = Thumbnail(item);
  return t ? t->ToImage() : QImage();
}

// The range check covers the times when marks_ is shorter than the list, such as before the first
// source is loaded.
bool CCDView::IsItemMarked(int item, int purpose) {
  (void)purpose;
  return item >= 0 && std::size_t(item) < marks_.size() && marks_[std::size_t(item)] != 0;
}

// Item 0 means that nothing is selected and clears the status text. A title, if there is one,
// follows the name after " : ".
void CCDView::OnItemSelected(int item) {
  if (!source_ || !kind_ || item == 0) {
    frame_.SetStatusText(QString());
    return;
  }
  std::string name;
  source_->GetImageName(item, name);
  QString text = QString::fromStdString(ShownImageName(source_->kind, source_->rootPath, name));
  const std::string title = source_->GetImageTitle(item);
  if (!title.empty()) text += " : " + QString::fromStdString(title);
  frame_.SetStatusText(text);
}

// --- Adding ----------------------------------------------------------------------------------

void CCDView::addRange(int first, int last, bool doubleClick) {
  (void)doubleClick;
  if (!source_ || !kind_ || first < 1) return;
  last = std::min<int>(last, source_->GetImageCount());
  if (first == last && IsItemMarked(first, 0)) {
    ViewMessage(40, MB_ICONINFORMATION, {}, 41);
    return;
  }
  CCdcatView* layout = frame_.anyLayoutView;
  if (first == last) {
    marks_[std::size_t(first)] = 1;
    if (layout) layout->AddOneImage(first, nullptr);
  } else {
    for (int i = first; i <= last; ++i) marks_[std::size_t(i)] = 1;
    if (layout) layout->AddSeveralImages(false);
  }
  // The marks set above are provisional. Rebuilding them from the document leaves marked only what
  // the layout really holds, for instance when there is no layout view.
  marks_.assign(std::size_t(source_->GetImageCount()) + 1, 0);
  doc_.MarkLayoutImages(*source_, marks_);
  InvalidateItems(first, last, false);
}

void CCDView::OnAddAll() {
  if (!source_ || !kind_) return;
  // Every entry is set, including the unused one at 0; the rebuild after the call discards them
  // all and asks the document again.
  std::fill(marks_.begin(), marks_.end(), 1);
  if (frame_.anyLayoutView) frame_.anyLayoutView->AddSeveralImages(true);
  marks_.assign(std::size_t(source_->GetImageCount()) + 1, 0);
  doc_.MarkLayoutImages(*source_, marks_);
  viewport()->update();
}

void CCDView::OnAddSelected() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (first) addRange(first, last, false);
}

// Clicks select only while this view holds the frame's loaded source. Otherwise the click
// activates the layout view, if there is one, and false is returned.
bool CCDView::SelectAt(bool shift, int x, int y) {
  if (kind_ && frame_.loadedSourceView == this) return CImgList::SelectAt(shift, x, y);
  if (frame_.layoutView) frame_.ActivateView(frame_.layoutView);
  return false;
}

// Finds the layout under a dragged picture. The y coordinate is moved by the drag offset before it
// is mapped to the screen, since both candidate targets have coordinates of their own.
bool CCDView::GetDropTarget(QWidget** target, int* scrollRows, QPoint* point) {
  const QPoint global = viewport()->mapToGlobal(QPoint(point->x(), point->y() + DragOffset().y()));
  if (CCdcatView* layout = frame_.layoutView) {
    const QPoint local = layout->viewport()->mapFromGlobal(global);
    // Only the horizontal position is checked. A point above or below the viewport still counts,
    // and DropScrollRows turns it into the rows to scroll.
    if (local.x() < 0 || local.x() > layout->viewport()->width()) return false;
    if (target) *target = layout;
    *scrollRows = layout->DropScrollRows(local, DragBitmapSize());
    return true;
  }
  *scrollRows = 0;
  CCdcatView* empty = frame_.anyLayoutView;
  if (!empty) return false;
  // Without an active layout view the other one is accepted over its whole area, and no scrolling
  // is asked for.
  const QPoint local = empty->mapFromGlobal(global);
  if (!empty->rect().contains(local)) return false;
  if (target) *target = empty;
  return true;
}

// A target that is not a layout view is ignored. One picture is added with the place of the drop;
// several are added without it, so their position does not depend on the pointer.
void CCDView::DropItems(QWidget* target, QPoint* point) {
  auto* layout = qobject_cast<CCdcatView*>(target);
  if (!layout || !source_ || !kind_) return;
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (!first) return;
  last = std::min<int>(last, source_->GetImageCount());
  if (first == last && IsItemMarked(first, 0)) {
    ViewMessage(40, MB_ICONINFORMATION, {}, 41);
    return;
  }
  if (first == last) {
    DropDescription drop{DragOffset(), DragBitmapSize(), point ? *point : QCursor::pos()};
    layout->AddOneImage(first, &drop);
  } else {
    layout->AddSeveralImages(false);
  }
  marks_.assign(std::size_t(source_->GetImageCount()) + 1, 0);
  doc_.MarkLayoutImages(*source_, marks_);
  InvalidateItems(first, last, false);
}

// --- Slide show ------------------------------------------------------------------------------

bool CCDView::CanView() const {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  return CanViewAll() && first != 0;
}

// Stock libraries are left out of the slide show; CanView builds on this and also needs a
// selection.
bool CCDView::CanViewAll() const {
  return source_ && kind_ && source_->GetImageCount() > 0 && kind_ != CSourceDisc::stockLibrary;
}

bool CCDView::CanUseSelection() const {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  return source_ && kind_ && first != 0;
}

void CCDView::OnViewSelected() {
  if (!CanView()) return;
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  slideShow(first, std::min<int>(last, source_->GetImageCount()));
}

void CCDView::OnViewAll() {
  if (CanViewAll()) slideShow(1, source_->GetImageCount());
}

// Reads image n and scales it for the slide area. A null result means that the number is out of
// range or the image pack could not be opened, queried or decoded. fitOut is written before the
// pack is opened, so it can be true even when no picture comes back.
std::unique_ptr<CDib> CCDView::SlidePicture(int n, QSize area, bool* fitOut) {
  if (!source_ || !source_->InRange(n)) return nullptr;
  const SlideOptions o = frame_.Slides();
  int resolution = 3;
  bool fit = false;
  switch (o.viewSize) {
    case SlideOptions::k256x384: resolution = 2; break;
    case SlideOptions::k512x768: resolution = 3; break;
    // The large size is decoded only when the longer side of the area has at least 1024 pixels; a
    // smaller area gets resolution 3 instead.
    case SlideOptions::k1024x1536: resolution = std::max(area.width(), area.height()) >= 1024 ? 4 : 3; break;
    default: resolution = 3, fit = true; break;
  }
  if (fitOut) *fitOut = fit;
  std::unique_ptr<ImagePack> pack;
  const std::string path = source_->ImagePath(n);
  if (path.empty() || ImagePack::Open(path, &pack) != 0 || !pack) return nullptr;
  std::array<std::uint8_t, 356> info{};
  if (pack->GetInfo(&info) != 0) return nullptr;
  auto picture = std::make_unique<CDib>(*pack, resolution, kFormatRgb);
  if (picture->Width() <= 0 || picture->Height() <= 0) return nullptr;
  // Pictures that are too large are shrunk in every mode; small ones are enlarged only when
  // fitting.
  if (fit || picture->Width() > area.width() || picture->Height() > area.height()) {
    int w = area.width(), h = area.height();
    // Cross-multiplying in 64 bits compares the proportions without rounding or overflow. In an
    // area of 1000 x 700, a 768 x 512 picture takes the full width and becomes 1000 x 666, while
    // 512 x 768 takes the full height and becomes 466 x 700.
    if (std::int64_t(area.height()) * picture->Width() < std::int64_t(area.width()) * picture->Height())
      w = std::max(1, int(std::int64_t(picture->Width()) * area.height() / picture->Height()));
    else
      h = std::max(1, int(std::int64_t(picture->Height()) * area.width() / picture->Width()));
    auto sized = std::make_unique<CDib>(w, h, picture->BitCount(), nullptr, false);
    sized->StretchCopyFrom(*picture, nullptr);
    picture = std::move(sized);
  }
  return picture;
}

// Runs the modal show from first to last. The first picture is handed over before the dialog
// opens; a timer supplies the others one at a time, so no more than one is decoded ahead.
void CCDView::slideShow(int first, int last) {
  if (!CanViewAll() || first < 1 || last < first) return;
  const SlideOptions o = frame_.Slides();
  QSize area(1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) area = s->size();
  // The room for the dialog's frame is taken off first, so that picture and frame together fit the
  // screen.
  area -= CSlideShowDlg::GetFrameExtra();
  CSlideShowDlg dlg(o.automatic, o.delaySeconds, this);
  auto hand = [&](int n) {
    std::string name;
    source_->GetImageName(n, name);
    dlg.SetNameText(QString::fromStdString(ShownImageName(source_->kind, source_->rootPath, name)));
    dlg.SetTitle(ViewString(52) + ": " + QString::fromStdString(source_->GetImageTitle(n)));
  };
  bool fit = false;
  auto picture = SlidePicture(first, area, &fit);
  if (picture) {
    if (fit) {
      dlg.SetPictureSize(area);
    } else {
      // The picture box is a square on the shorter side of the area, so wide and upright slides
      // both fit: with an area of 1270 x 700, a 768 x 512 picture leads to 700 x 700.
      const int side = std::min(area.width(), area.height());
      if (std::max(picture->Width(), picture->Height()) > side)
        dlg.SetPictureSize(QSize(std::min(area.width(), side), std::min(area.height(), side)));
    }
  }
  hand(first);
  dlg.SetPending(std::move(picture));
  // The count includes the first picture: showing 3 to 7 starts with 5.
  dlg.SetRemaining(last - first + 1);
  nextShown_ = static_cast<std::uint16_t>(first + 1), lastShown_ = static_cast<std::uint16_t>(last);
  slideShow_ = &dlg;
  // Each half second the next picture is prepared if the dialog has used up the last one. The
  // callback refers to dlg, a local of this method.
  if (first != last)
    windowTimers().set(this, kSlideTimer, 500, [this, &dlg, area, hand] {
      if (dlg.HasPending() || nextShown_ > lastShown_) return;
      const int n = nextShown_++;
      hand(n);
      dlg.SetPending(SlidePicture(n, area));
    });
  dlg.DoModal();
  // Must happen before dlg goes out of scope, or the timer would call into a dialog that no longer
  // exists.
  windowTimers().kill(this, kSlideTimer);
  slideShow_ = nullptr;
}

// --- Copy, Find, Properties ------------------------------------------------------------------

void CCDView::OnCopy() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (!source_ || !kind_ || !first) return;
  CWaitCursor wait;
  QImage image;
  std::unique_ptr<ImagePack> pack;
  std::array<std::uint8_t, 356> info{};
  const std::string path = source_->ImagePath(first);
  if (!path.empty() && ImagePack::Open(path, &pack) == 0 && pack && pack->GetInfo(&info) == 0) {
    const auto dib = DecodePcdImage(*pack, 1, kFormatRgb);
    image = DibToImage(dib.data(), dib.size());
  }
  if (image.isNull()) {
    if (auto t = Thumbnail(first)) {
      const auto dib = t->CopyToGlobal();
      image = DibToImage(dib.data(), dib.size());
    }
  }
  if (image.isNull()) {
    ViewMessage(51, MB_ICONSTOP);
    return;
  }
  QGuiApplication::clipboard()->setImage(image);
}

// The text and direction are remembered only after OK with a text that is not empty, so cancelling
// leaves Find Next as it was. Direction 0 in the dialog means up.
void CCDView::OnFind() {
  if (!CanUseSelection()) return;
  CFindDlg dlg(findUp_ != 0, this);
  dlg.findText = findText_;
  if (dlg.DoModal() != IDOK || dlg.findText.isEmpty()) return;
  findText_ = dlg.findText;
  findUp_ = dlg.direction == 0 ? 1 : 0;
  search();
}

void CCDView::OnFindNext() {
  if (!CanUseSelection()) return;
  if (findText_.isEmpty()) return OnFind();
  search();
}

// Looks for the text in the titles, ignoring case, and stops at the end of the list without
// wrapping round. It starts just outside the selection: with 3 to 5 of 8 selected, down tries 6,
// 7, 8 and up tries 2, 1.
void CCDView::search() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  const QString text = findText_.toUpper();
  const int count = source_ ? source_->GetImageCount() : 0;
  if (first && source_) {
    const int step = findUp_ ? -1 : 1;
    for (int i = findUp_ ? first - 1 : std::min(last, count) + 1; i >= 1 && i <= count; i += step) {
      if (QString::fromStdString(source_->GetImageTitle(i)).toUpper().contains(text)) {
        SetSelection(i, i);
        ScrollToItem(i, false);
        return;
      }
    }
  }
  ViewMessage(58, MB_ICONINFORMATION);
}

// Describes the first picture of the selection only, even if the range is longer.
void CCDView::OnProperties() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (!source_ || !kind_ || !source_->InRange(first)) return;
  CSourceImagePropsDlg dlg(this);
  std::string name;
  source_->GetImageName(first, name);
  dlg.brief = QString::fromStdString(source_->GetImageTitle(first));
  dlg.fileName = QString::fromStdString(ShownImageName(source_->kind, source_->rootPath, name));
  dlg.size = QString::number(static_cast<long>(source_->GetImageSize(first)));
  dlg.created = QString::fromStdString(
      FormatDateTime(source_->GetImageTime(first), "   ", frame_.DateFormat(), frame_.TimeFormat()));
  dlg.DoModal();
}

void CCDView::OnSelectDrive() {
  CSelectDriveDlg dlg(drives_, this);
  dlg.result = imagePath_;
  if (dlg.DoModal() != IDOK) return;
  imagePath_ = dlg.result;
  Refresh(kDriveChanged);
}

void CCDView::OnDiscProperties() {
  if (!source_ || !kind_) return;
  const std::string label = source_->volumeLabel;
  CSourceDiskPropsDlg dlg(this);
  dlg.folderSource = kind_ == CSourceDisc::pcdFolder;
  dlg.noVolumeLabel = label.empty();
  if (kind_ == CSourceDisc::pcdFolder) {
    // A folder shows its path; a drive its name and the share it stands for.
    std::string text = imagePath_;
    if (drives_.DriveOfLocation(imagePath_) >= 0 && !source_->networkName.empty()) text += " " + source_->networkName;
    dlg.formatText = QString::fromStdString(text);
  } else {
    dlg.formatText = QString::fromStdString(source_->formatName);
  }
  dlg.imageCount = source_->GetImageCount();
  std::string id;
  // A disc without a label shows the identifier from GetDiscInfo instead, and noVolumeLabel tells
  // the dialog so.
  if (label.empty()) source_->GetDiscInfo(0, id);
  dlg.labelText = QString::fromStdString(label.empty() ? id : label);
  std::string unused;
  const std::time_t created = source_->GetDiscInfo(1, unused);
  dlg.creationTime = QString::fromStdString(FormatDateTime(created, "   ", frame_.DateFormat(), frame_.TimeFormat()));
  dlg.DoModal();
}

void CCDView::OnShowPcdFiles() {
  std::string start = imagePath_;
  if (const int drive = drives_.DriveOfLocation(start); drive >= 0) start = drives_.DriveRoot(drive);
  // A drive without a mounted disc has no files to show: the list starts in the user's folder.
  if (start.empty()) start = ui::UserStartingPath(QString()).toStdString();
  // The callback stores the chosen folder before Refresh, which reads the location from
  // imagePath_. The names are passed by address and are needed only during that call.
  CShowPcdFilesDlg dlg(
      start,
      [this](const std::string& folder, const std::vector<std::string>& names) {
        imagePath_ = folder;
        Refresh(kPcdFiles, &names);
      },
      this);
  dlg.DoModal();
}

// --- Window ----------------------------------------------------------------------------------

void CCDView::updateHint() {
  if (kind_) {
    if (hint_) {
      // Hidden at once because deleteLater waits for the event loop; the pointer is cleared so
      // that a later call makes a new label.
      hint_->hide();
      hint_->deleteLater();
      hint_ = nullptr;
    }
    return;
  }
  if (!hint_) {
    hint_ = new QLabel(ViewString(13), viewport());
    hint_->setObjectName("hint");
    hint_->setWordWrap(true);
    hint_->setFrameStyle(QFrame::Box);
    hint_->setMargin(8);
    hint_->show();
  }
  // The width leaves 20 pixels of the viewport free but stays between 80 and 320: a viewport of
  // 300 gives 280, one of 500 gives 320.
  const int w = std::max(80, std::min(viewport()->width() - 20, 320));
  hint_->setFixedWidth(w);
  hint_->adjustSize();
  hint_->move((viewport()->width() - hint_->width()) / 2, std::max(10, (viewport()->height() - hint_->height()) / 3));
}

void CCDView::paintEvent(QPaintEvent* e) { CImgList::paintEvent(e); }

void CCDView::resizeEvent(QResizeEvent* e) {
  CImgList::resizeEvent(e);
  if (hint_) updateHint();
}

void CCDView::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert: OnAddSelected(); return;
    case Qt::Key_Backtab:
    case Qt::Key_Tab:
      // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, so both are tested. It
      // leads to the disc selector, and plain Tab to the layout.
      if (e->modifiers() & Qt::ShiftModifier || e->key() == Qt::Key_Backtab) {
        if (kind_ && frame_.DiscSelectorCount() > 0) frame_.FocusDiscSelector(true);
      } else if (frame_.anyLayoutView) {
        frame_.ActivateView(frame_.anyLayoutView);
      }
      return;
    default: CImgList::keyPressEvent(e);
  }
}

// Adds the current selection rather than looking up the item under the pointer, and does not pass
// the event to the base class.
void CCDView::mouseDoubleClickEvent(QMouseEvent* e) {
  (void)e;
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (first) addRange(first, last, true);
}

void CCDView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && kind_) {
    int first = 0, last = 0;
    GetSelectedRange(first, last);
    if (first) {
      // popup returns while the menu is still open, so the menu lives on the heap and deletes
      // itself when closed.
      auto* menu = new QMenu(window());
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->addAction("Copy", this, [this] { OnCopy(); });
      menu->addAction("&Add", this, [this] { OnAddSelected(); });
      menu->addAction("&View", this, [this] { OnViewSelected(); })->setEnabled(CanView());
      menu->addAction("Properties...", this, [this] { OnProperties(); });
      menu->popup(e->globalPosition().toPoint());
      return;
    }
  }
  CImgList::mouseReleaseEvent(e);
}

// Brings up the disc selector when the pane gets the focus, provided that a source is shown and
// the selector has entries.
void CCDView::focusInEvent(QFocusEvent* e) {
  if (kind_ && frame_.DiscSelector() && frame_.DiscSelectorCount() > 0) frame_.DiscSelector()->Show(true);
  CImgList::focusInEvent(e);
}

}  // namespace photocd
