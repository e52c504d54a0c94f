#pragma once
// What pcdforge's two views need from the main frame and from the machine: the options of the run,
// the disc selector, which pane is active, the status bar, and the drives a source can be on. The
// frame implements PcdViewFrame; tests give their own. UI thread only.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

#include "apps/pcdforge/source/source_disc.h"

namespace cdrom {
class cdrom_cl;
}

namespace photocd {

class CCDView;
class CCdcatView;

// The view options the option pages set (for the run only).
struct SlideOptions {
  bool automatic = false;
  int delaySeconds = 2;
  enum ViewSize { k256x384 = 0, k512x768 = 1, k1024x1536 = 2, kFitToWindow = 3 };
  int viewSize = k512x768;
};

struct LayoutColumns {
  bool newName = true, brief = true, creationDate = true, fileSize = true, sourceType = true;
};

class PcdViewFrame {
 public:
  virtual ~PcdViewFrame() = default;
  // Thumbnail mode: 0 original size, 1 Pictorum size, 2 Photo CD size, 3 other (customSize).
  virtual int ThumbnailMode() const { return 1; }
  virtual int CustomSize() const { return 124; }
  // 0 "Image Catalog", 1 "Image List with Text Information".
  virtual int LayoutViewKind() const { return 0; }
  virtual LayoutColumns Columns() const { return {}; }
  virtual SlideOptions Slides() const { return {}; }
  virtual bool LongNames() const { return true; }
  // The tool bar's disc selector; null when the frame has none.
  virtual CDiscSelector* DiscSelector() { return nullptr; }
  virtual int DiscSelectorCount() const { return 0; }
  virtual void FocusDiscSelector(bool dropDown) { (void)dropDown; }
  // The selector's item whose data is `image` becomes its selection.
  virtual void SelectDiscSelectorImage(int image) { (void)image; }
  // Makes the view the active pane (focus it).
  virtual void ActivateView(QWidget* view) {
    if (view) view->setFocus(Qt::OtherFocusReason);
  }
  virtual QWidget* ActiveView() const { return nullptr; }
  // "" shows the idle prompt.
  virtual void SetStatusText(const QString& text) { (void)text; }
  // The date and time formats of the application (strftime forms).
  virtual std::string DateFormat() const { return "%x"; }
  virtual std::string TimeFormat() const { return "%X"; }

  // The panes, as the views register themselves: the source view, the source view that has a
  // source loaded, and the layout view while it shows images.
  CCDView* sourceView = nullptr;
  CCDView* loadedSourceView = nullptr;
  CCdcatView* layoutView = nullptr;
  // The layout view whether or not it shows images (the drop test asks for the empty one too).
  CCdcatView* anyLayoutView = nullptr;
};

// The drives a source can be on. Drive n is letter 'a' + n of a location "d:": its position in the
// CD-ROM classes' drive list.
class SourceDrives {
 public:
  virtual ~SourceDrives() = default;
  virtual bool IsCdromDrive(int n) = 0;
  // What the user knows the drive by: "/dev/sr0", "sim:CD-ROM".
  virtual std::string DriveName(int n) = 0;
  virtual bool IsDiscPresent(int n) = 0;
  // A network drive whose file system is a CD's.
  virtual bool IsNetworkCdrom(int n) {
    (void)n;
    return false;
  }
  // The folder that holds the drive's files, ending in "/"; "" when none.
  virtual std::string DriveRoot(int n) = 0;
  // Volume facts of a root (the source readers take the same).
  virtual VolumeFacts Facts() { return SystemVolumeFacts(); }

  std::string VolumeLabel(const std::string& root);
  std::uint32_t VolumeSerial(const std::string& root);
  // The number of the CD-ROM (or network CD) drive a location names by the drive's name, -1 for
  // a folder.
  int DriveOfLocation(const std::string& location);
};

// The drives of the CD-ROM access object.
class CdromSourceDrives : public SourceDrives {
 public:
  explicit CdromSourceDrives(cdrom::cdrom_cl* cdrom) : cdrom_(cdrom) {}
  bool IsCdromDrive(int n) override;
  std::string DriveName(int n) override;
  bool IsDiscPresent(int n) override;
  std::string DriveRoot(int n) override;

 private:
  cdrom::cdrom_cl* cdrom_;
};

// Whether a location is a drive letter ("d:", "d:\\..."), as older settings stored a drive: it names
// no place here, so it is read as no location at all.
bool IsDriveLetterLocation(const std::string& location);

// The views' and dialogs' texts.
QString ViewString(unsigned id);
// A message box with a text of the table (%1... from args) and the program's caption.
int ViewMessage(unsigned id, unsigned flags, const QStringList& args = {}, unsigned captionId = 57344);

}  // namespace photocd
