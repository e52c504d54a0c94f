#pragma once
// The disc wizard: CDiscWizard runs one wizard and hands its finish code back to the layout
// document; CDiscWizShell is the wizard window with its fifteen pages (disc_wizard_pages.h), the
// list of disc types (the built-in ones and the extension programs of the registry key "Disc
// Wizard Extensions") and the finish logic. The pages change the layout directly through the
// document, the main frame's Data Files view and the first session's file system.
//
// UI thread only. The document and the frame must outlive the wizard.
#include <QImage>
#include <QString>

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "ui/wizard/halvane_wizard.h"

class QFont;
class QWidget;

namespace fsgen {
class FileSystem;
}
namespace discforge::dataview {
class CDataView;
}

namespace discforge::preferences {
class VolumeProbe;
}  // namespace discforge::preferences
namespace discforge::shell {

class CCDWriterDoc;
class CMainFrame;
class CDwFirstPage;
class CDwGrossType;
class CDwFineTypePage;
class CDwExtTermPage;
class CDwImageSelPage;
class CDwImageTermPage;
class CDwDataTransPage;
class CDwFSysPage;
class CDwFNames;
class CDwVolPage;
class CDwDataAnchor;
class CDwAudioTransPage;
class CDwAudioInfoPage;
class CDwAudioAnchor;
class CDwMainTermPage;

// Finish codes of a run.
enum DiscWizardFinish : int {
  kFinishNewLayout = 0,  // left without keeping the layout, or an extension failed to start
  kFinishKeep = 1,       // closed on First, ExtTerm or MainTerm, or "Make changes ..."
  kFinishExtension = 2,  // an extension program started: the program exits
  kFinishCreateCD = 3,
  kFinishCreateImage = 4,
  kFinishRecordImage = 5,
};

// The disc's capacity in blocks and the nearly-full threshold.
inline constexpr std::uint32_t kDiscCapacityBlocks = 344250;
inline constexpr std::uint32_t kNearlyFullBlocks = 294750;

// Page indexes.
enum DiscWizardPage : int {
  kPageFirst = 0,
  kPageGrossType,
  kPageFineType,
  kPageExtTerm,
  kPageImageSel,
  kPageImageTerm,
  kPageDataTrans,
  kPageFSys,
  kPageFNames,
  kPageVol,
  kPageDataAnchor,
  kPageAudioTrans,
  kPageAudioInfo,
  kPageAudioAnchor,
  kPageMainTerm,
  kPageCount
};

class CDiscWizType {
 public:
  enum Kind : int { kData = 0, kAudio = 1, kMixed = 2, kImage = 7, kExtension = 8 };
  int grossType = -1;
  int kind = -1;
  int icon = 0;
  QString listText;
  std::string commandLine;
  QString launchText;
  QString appName;

  // Fills an extension entry from its registry key; answers whether it is complete.
  bool Load(const platform::RegKey& key, int iconIndex);
  // Starts the extension program with "%1"/"%2" as the coordinates; non-zero when it started
  // (`pid` then names it). A failure shows 7021 with the system's reason.
  int Launch(int left, int top, pid_t* pid = nullptr) const;
};

// "CmdLine" as an argument vector: blanks separate, double quotes group (and are dropped).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The icon of a "ListIcon" text ("file" or "file,index"), 16 x 16; null when the file has none.
QImage LoadListIcon(const QString& text);

class CDiscWizShell : public wizard::CHalvaneWizard {
  Q_OBJECT
 public:
  // `frame` may be null (no views: the data pages then find no Data Files view).
  CDiscWizShell(CCDWriterDoc& doc, CMainFrame* frame, QWidget* parent = nullptr);
  ~CDiscWizShell() override;

  // The fifteen pages with their masks; false when they could not be made.
  bool CreatePages();
  void DeletePages();

  int grossType() const { return grossType_; }
  void SetGrossType(int grossType);
  CDiscWizType* selectedType() const { return selected_; }
  void SelectType(CDiscWizType* type);
  bool HasGrossType(int grossType) const;
  const std::vector<std::unique_ptr<CDiscWizType>>& discTypes() const { return types_; }
  const std::vector<QImage>& typeImages() const { return typeImages_; }
  void SetTitleFont(QWidget* page, unsigned controlId);
  const QString& discImagePath() const { return imagePath_; }
  void setDiscImagePath(const QString& path) { imagePath_ = path; }
  int finishCode() const { return finishCode_; }

  CCDWriterDoc& document() const { return doc_; }
  CMainFrame* frame() const { return frame_; }
  dataview::CDataView* dataView() const;
  fsgen::FileSystem* fileSystem() const;
  // The data view's switch: a fresh file system of that name for the first session.
  void SwitchFileSystem(const char* name);
  bool HasJoliet() const;
  void ShowDataView();
  void ShowAudioView();
  void RefreshDiscInfoBar();
  // The layout's size for the checks: its blocks plus those of earlier sessions.
  std::uint32_t layoutBlocks() const;

  // The volume facts the image page asks (tests inject their own).
  void setVolumeProbe(const preferences::VolumeProbe* volumes) { volumes_ = volumes; }
  const preferences::VolumeProbe& volumes() const;

  // Pages by role.
  CDwFirstPage* firstPage() const { return first_; }
  CDwFineTypePage* fineTypePage() const { return fineType_; }
  CDwExtTermPage* extTermPage() const { return extTerm_; }
  CDwImageSelPage* imageSelPage() const { return imageSel_; }
  CDwDataAnchor* dataAnchor() const { return dataAnchor_; }
  CDwAudioAnchor* audioAnchor() const { return audioAnchor_; }
  CDwMainTermPage* mainTermPage() const { return mainTerm_; }

  void OnBack() override;
  void OnNext() override;
  void OnFinish() override;
  void OnCancel() override;

 private:
  void LoadExtensions();
  void LoadExtension(const platform::RegKey& extensions, const std::string& name);

  CCDWriterDoc& doc_;
  CMainFrame* frame_;
  int grossType_ = 0;
  CDiscWizType* selected_ = nullptr;
  std::vector<std::unique_ptr<CDiscWizType>> types_;
  std::vector<QImage> typeImages_;
  std::unique_ptr<QFont> titleFont_;
  QString imagePath_;
  int finishCode_ = 0;
  const preferences::VolumeProbe* volumes_ = nullptr;
  std::vector<wizard::CWizardPage*> owned_;
  CDwFirstPage* first_ = nullptr;
  CDwFineTypePage* fineType_ = nullptr;
  CDwExtTermPage* extTerm_ = nullptr;
  CDwImageSelPage* imageSel_ = nullptr;
  CDwImageTermPage* imageTerm_ = nullptr;
  CDwDataTransPage* dataTrans_ = nullptr;
  CDwDataAnchor* dataAnchor_ = nullptr;
  CDwAudioTransPage* audioTrans_ = nullptr;
  CDwAudioAnchor* audioAnchor_ = nullptr;
  CDwMainTermPage* mainTerm_ = nullptr;
};

// One run of the Disc Wizard command.
class CDiscWizard {
 public:
  // Runs modally over the frame; the finish code. For code 5 the image path is kept.
  int Run(CCDWriterDoc& doc, CMainFrame* frame);
  const QString& discImagePath() const { return imagePath_; }
  // Tests look at (and drive) the running wizard through the modal runner; this hook also lets
  // them inject volume facts before it runs.
  static void setPrepareHook(std::function<void(CDiscWizShell&)> hook);

 private:
  QString imagePath_;
};

}  // namespace discforge::shell
