/*
 * Runs the Disc Wizard over a document and acts on how it ended. The shell window gathers the disc
 * types, built-in ones first and then those registered by extension programs, creates the pages
 * and holds what the pages share: the chosen type, the image path and access to the document and
 * its views. Pages can change the document while the wizard is open, so the finish code set by
 * OnFinish or OnCancel tells afterwards what becomes of the layout. CDiscWizard::Run wraps one
 * modal run and copies the results out before the window is destroyed; CCDWriterDoc::OnDiscWizard
 * then carries out the code.
 */
#include "apps/discforge/shell/disc_wizard.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <cerrno>
#include <cstring>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_wizard_pages.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/file_system.h"
#include "model/engine/session_binding.h"
#include "model/preferences/volume_info.h"
#include "platform/core/process.h"
#include "platform/core/profile.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

using wizard::CWizardPage;

namespace {

// A static inside the function is built on first use, whatever the start-up order. setPrepareHook
// and Run share it through the reference, and it stays empty until a hook is set.
std::function<void(CDiscWizShell&)>& prepareHook() {
  static std::function<void(CDiscWizShell&)> hook;
  return hook;
}

// The built-in list icons: 0 audio, 1 data, 2 spare, 3 disc image, 4 mixed mode.
QImage builtInIcon(int index) {
  // The index is not checked; it must be 0 to 4.
  static const QRgb colors[5] = {qRgb(0x80, 0, 0), qRgb(0, 0x60, 0xA0), qRgb(0x80, 0x80, 0x80), qRgb(0, 0x80, 0),
                                 qRgb(0x80, 0, 0x80)};
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(QColor(0xE0, 0xE0, 0xE8));
  p.drawEllipse(1, 1, 14, 14);
  p.setBrush(QColor(colors[index]));
  p.drawEllipse(5, 5, 6, 6);
  return img;
}

}  // namespace

// ---- disc types and extension programs

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  return platform::SplitCommandLine(commandLine);
}

// Takes "file" or "file,index", so "icons.ico,2" asks for image 2. A missing, unreadable or
// negative index means the first image. Failures give a null image, which makes LoadExtension skip
// the entry.
QImage LoadListIcon(const QString& text) {
  QString file = text;
  int index = 0;
  if (const int comma = text.indexOf(','); comma >= 0) {
    file = text.left(comma);
    index = text.mid(comma + 1).trimmed().toInt();
  }
  QImageReader reader(file);
  if (!reader.canRead()) return {};
  // Index 0 never jumps, because formats that hold a single image may refuse to.
  if (index > 0 && !reader.jumpToImage(index)) return {};
  QImage img = reader.read();
  if (img.isNull()) return {};
  // The aspect ratio is kept, so a 32 x 16 image becomes 16 x 8.
  return img.size() == QSize(16, 16) ? img : img.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Fills the type from one registry key and succeeds only if every value is there. After a failure
// the object is partly filled, and the caller drops it.
bool CDiscWizType::Load(const platform::RegKey& key, int iconIndex) {
  std::uint32_t gross = 0;
  grossType = key.queryDword("GrossType", gross).isOk() && gross <= 2 ? int(gross) : -1;
  icon = iconIndex;
  kind = kExtension;
  // A missing or unreadable value reads as an empty string, which the final test rejects.
  auto read = [&key](const char* name) {
    std::string s;
    return key.queryString(name, s).isOk() ? s : std::string();
  };
  listText = QString::fromStdString(read("ListText"));
  commandLine = read("CmdLine");
  appName = QString::fromStdString(read("AppName"));
  launchText = QString::fromStdString(read("LaunchText"));
  return !commandLine.empty() && !listText.isEmpty() && !appName.isEmpty() && !launchText.isEmpty() && grossType >= 0;
}

// Returns 1 once the program has started, and only then writes *pid. An empty command line fails
// silently; other failures show message 7021 with the expanded line and the error text.
int CDiscWizType::Launch(int left, int top, pid_t* pid) const {
  if (commandLine.empty()) return 0;
  const std::string l = std::to_string(left), t = std::to_string(top);
  // Each placeholder is replaced once, in the text as given, so a coordinate never forms another.
  std::string line;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    // At position 10, 20 the arguments "%1 %2" become "10 20". Any other percent sign is copied as
    // it stands.
    if (commandLine[i] == '%' && i + 1 < commandLine.size() &&
        (commandLine[i + 1] == '1' || commandLine[i + 1] == '2')) {
      line += commandLine[i + 1] == '1' ? l : t;
      ++i;
    } else {
      line += commandLine[i];
    }
  }
  platform::ProcessOptions options;
  options.argv = SplitCommandLine(line);
  int error = 0;
  // Only an absolute path is started; a bare program name is reported as not found and not
  // searched for.
  if (options.argv.empty() || options.argv[0].empty() || options.argv[0][0] != '/') {
    error = ENOENT;
  } else {
    pid_t child = 0;
    // A failure without a positive code is turned into ENOENT, since an error of 0 would pass for
    // success below.
    if (platform::Result r = platform::startProcess(options, child); !r)
      error = r.legacyCode() > 0 ? r.legacyCode() : ENOENT;
    else if (pid)
      *pid = child;
  }
  if (!error) return 1;
  ui::messageBox(7021, {QString::fromStdString(line), QString::fromLocal8Bit(std::strerror(error))}, ui::MB_ICONSTOP);
  return 0;
}

// ---- the wizard window

CDiscWizShell::CDiscWizShell(CCDWriterDoc& doc, CMainFrame* frame, QWidget* parent)
    : wizard::CHalvaneWizard(7025, parent, 0), doc_(doc), frame_(frame) {
  setObjectName(QStringLiteral("CDiscWizShell"));
  titleFont_ = std::make_unique<QFont>(QStringLiteral("Times New Roman"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  // 16 points in pixels: 21 at 96 dpi.
  titleFont_->setPixelSize(int(16 * dpi / 72));
  titleFont_->setWeight(QFont::Normal);
  // These must take indexes 0 to 4 before any extension is loaded: the built-in types below name
  // their icons by number, and the first extension icon gets 5.
  for (int i = 0; i < 5; ++i) typeImages_.push_back(builtInIcon(i));
  struct BuiltIn {
    int gross, kind;
    unsigned text;
    int icon;
  } const builtIns[] = {{0, CDiscWizType::kData, 7002, 1},
                        {0, CDiscWizType::kAudio, 7003, 0},
                        {0, CDiscWizType::kMixed, 7004, 4},
                        {1, CDiscWizType::kImage, 7001, 3}};
  for (const BuiltIn& b : builtIns) {
    // Each type is its own heap object, so the pointer kept by SelectType stays valid when the
    // list grows.
    auto t = std::make_unique<CDiscWizType>();
    t->grossType = b.gross;
    t->kind = b.kind;
    t->icon = b.icon;
    t->listText = ui::loadString(b.text);
    types_.push_back(std::move(t));
  }
  LoadExtensions();
}

// The pages are deleted while the shell's own members still exist.
CDiscWizShell::~CDiscWizShell() { DeletePages(); }

// Extensions are optional: if the registry can't be read at any step, the wizard quietly offers
// the built-in types alone.
void CDiscWizShell::LoadExtensions() {
  platform::RegKey product, extensions;
  if (!platform::RegKey::create(platform::Hive::localMachine, platform::kDiscforgeProductKey, product).isOk()) return;
  if (!product.openSubKey("Disc Wizard Extensions", extensions).isOk()) return;
  std::vector<std::string> names;
  if (!extensions.subKeyNames(names).isOk()) return;
  for (const std::string& name : names) LoadExtension(extensions, name);
}

// Each extension stands for itself; one without a usable icon or with incomplete values is skipped
// and the next is still tried.
void CDiscWizShell::LoadExtension(const platform::RegKey& extensions, const std::string& name) {
  platform::RegKey key;
  if (!extensions.openSubKey(name, key).isOk()) return;
  std::string iconText;
  if (!key.queryString("ListIcon", iconText).isOk() || iconText.empty()) return;
  QImage icon = LoadListIcon(QString::fromStdString(iconText));
  if (icon.isNull()) return;
  // The icon goes in first because Load needs its index. If the type is then rejected the icon
  // stays, which leaves the other types' indexes unchanged.
  typeImages_.push_back(icon);
  auto type = std::make_unique<CDiscWizType>();
  if (type->Load(key, int(typeImages_.size()) - 1)) types_.push_back(std::move(type));
}

bool CDiscWizShell::CreatePages() {
  try {
    first_ = new CDwFirstPage;
    auto* gross = new CDwGrossType;
    fineType_ = new CDwFineTypePage;
    extTerm_ = new CDwExtTermPage;
    imageSel_ = new CDwImageSelPage;
    imageTerm_ = new CDwImageTermPage;
    dataTrans_ = new CDwDataTransPage;
    auto* fsys = new CDwFSysPage;
    auto* fnames = new CDwFNames;
    auto* vol = new CDwVolPage;
    dataAnchor_ = new CDwDataAnchor;
    audioTrans_ = new CDwAudioTransPage;
    auto* info = new CDwAudioInfoPage;
    audioAnchor_ = new CDwAudioAnchor;
    mainTerm_ = new CDwMainTermPage;
    // Pages are added in this order. The three pages on which OnFinish sets a code (extTerm_,
    // imageTerm_ and mainTerm_) have 201, the others 195.
    const std::pair<CWizardPage*, std::uint32_t> pages[] = {
        {first_, 195},      {gross, 195},       {fineType_, 195}, {extTerm_, 201},     {imageSel_, 195},
        {imageTerm_, 201},  {dataTrans_, 195},  {fsys, 195},      {fnames, 195},       {vol, 195},
        {dataAnchor_, 195}, {audioTrans_, 195}, {info, 195},      {audioAnchor_, 195}, {mainTerm_, 201}};
    for (const auto& [page, mask] : pages) {
      AddPage(page, mask);
      owned_.push_back(page);
    }
  } catch (const std::bad_alloc&) {
    DeletePages();
    return false;
  }
  return true;
}

// The page pointers are cleared too, because SetGrossType and SelectType test them before use. A
// second call finds the list empty and deletes nothing.
void CDiscWizShell::DeletePages() {
  for (CWizardPage* p : owned_) delete p;
  owned_.clear();
  first_ = nullptr;
  fineType_ = nullptr;
  extTerm_ = nullptr;
  imageSel_ = nullptr;
  imageTerm_ = nullptr;
  dataTrans_ = nullptr;
  dataAnchor_ = nullptr;
  audioTrans_ = nullptr;
  audioAnchor_ = nullptr;
  mainTerm_ = nullptr;
}

void CDiscWizShell::SetGrossType(int grossType) {
  grossType_ = grossType;
  if (fineType_) fineType_->SetPrompt(grossType);
  // A type picked under the previous gross type no longer counts; SelectType has to be called
  // again.
  selected_ = nullptr;
}

// Passing null only clears the choice and leaves the image path alone.
void CDiscWizShell::SelectType(CDiscWizType* type) {
  selected_ = type;
  if (!type) return;
  // A page that has been shown still holds the previous type's texts, so it is filled again.
  if (type->kind == CDiscWizType::kExtension && extTerm_ && extTerm_->wasShown()) extTerm_->fillControls();
  // A chosen image belongs to the image type only; picking any other type forgets it and refreshes
  // the page that shows it.
  if (type->kind != CDiscWizType::kImage) {
    imagePath_.clear();
    if (imageSel_) imageSel_->Refresh();
  }
}

// The built-in types cover 0 and 1, so gross type 2 exists only if an extension brings it.
bool CDiscWizShell::HasGrossType(int grossType) const {
  for (const auto& t : types_)
    if (t->grossType == grossType) return true;
  return false;
}

void CDiscWizShell::SetTitleFont(QWidget* page, unsigned controlId) {
  auto* control = page->findChild<QLabel*>(QStringLiteral("control_%1").arg(controlId));
  if (!control || !titleFont_) return;
  const QFontMetrics fm(*titleFont_);
  // Before the first layout the control has no width of its own yet: the page's text column.
  const int width = std::max(control->width(), page->minimumWidth() - 130);
  // A title too wide for its column in the larger font keeps the ordinary one.
  if (fm.horizontalAdvance(control->text()) > width) return;
  control->setFont(*titleFont_);
  control->setFixedHeight(fm.height());
}

dataview::CDataView* CDiscWizShell::dataView() const { return frame_ ? frame_->dataView() : nullptr; }

fsgen::FileSystem* CDiscWizShell::fileSystem() const {
  dataview::CDataView* view = dataView();
  return view ? view->GetFileSystem() : nullptr;
}

void CDiscWizShell::SwitchFileSystem(const char* name) {
  engine::SesnDescriptor* first = doc_.disc().GetFirstSession();
  if (!first) return;
  // The worker is stopped before the session's file system is exchanged under it.
  doc_.StopWorker();
  // The size limit is taken from the disc's track buffer, and only when the new file system was
  // set up.
  if (engine::GeneratorFileSystem::Of(*first).InitializeFileSystemByName(1, name))
    first->SetFileSizeLimit(doc_.disc().GetTrackBuffer().GetThreshold());
  doc_.SetModifiedFlag();
  doc_.UpdateAllViews(nullptr, 0);
}

bool CDiscWizShell::HasJoliet() const { return !engine::FileSystemBinding::LookupFileSystemDll("Joliet").empty(); }

void CDiscWizShell::ShowDataView() {
  if (frame_) frame_->executeCommand(ID_VIEW_DATA_FILES);
}

void CDiscWizShell::ShowAudioView() {
  if (frame_) frame_->executeCommand(ID_VIEW_AUDIO_TRACKS);
}

void CDiscWizShell::RefreshDiscInfoBar() {
  if (frame_) frame_->RefreshDiscInfoBar();
}

// Counts earlier sessions' blocks as well, not just the new layout.
std::uint32_t CDiscWizShell::layoutBlocks() const { return doc_.GetDiscSizeBlocks() + EarlierSessionBlocks(doc_); }

const preferences::VolumeProbe& CDiscWizShell::volumes() const {
  return volumes_ ? *volumes_ : preferences::SystemVolumes();
}

// The two anchor pages can veto the step; the wizard then stays on the page. OnBack works the same
// way.
void CDiscWizShell::OnNext() {
  CWizardPage* page = GetActivePage();
  if (page == dataAnchor_ && !dataAnchor_->ConfirmNext()) return;
  if (page == audioAnchor_ && !audioAnchor_->ConfirmNext()) return;
  wizard::CHalvaneWizard::OnNext();
}

void CDiscWizShell::OnBack() {
  CWizardPage* page = GetActivePage();
  if (page == dataAnchor_ && !dataAnchor_->ConfirmBack()) return;
  if (page == audioAnchor_ && !audioAnchor_->ConfirmBack()) return;
  wizard::CHalvaneWizard::OnBack();
}

void CDiscWizShell::OnFinish() {
  CWizardPage* page = GetActivePage();
  if (page == extTerm_ && selected_) {
    const QPoint at = frameGeometry().topLeft();
    // If the program can't be started, the wizard ends as if a new layout had been asked for, so
    // the application stays open.
    finishCode_ = selected_->Launch(at.x(), at.y()) ? kFinishExtension : kFinishNewLayout;
  } else if (page == mainTerm_) {
    // Brings the controls' state into the page before its finish code is read.
    mainTerm_->UpdateData(true);
    finishCode_ = mainTerm_->GetFinishCode();
  } else if (page == imageTerm_) {
    finishCode_ = kFinishRecordImage;
  }
  wizard::CHalvaneWizard::OnFinish();
}

void CDiscWizShell::OnCancel() {
  CWizardPage* page = GetActivePage();
  // On the first page and on these two end pages cancelling asks nothing and keeps the layout.
  // Elsewhere the user must confirm, and the run then ends with a new layout; answering no returns
  // to the page.
  if (page != first_ && page != mainTerm_ && page != extTerm_) {
    if (ui::AfxMessageBox(7028, ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES) return;
    finishCode_ = kFinishNewLayout;
  } else {
    finishCode_ = kFinishKeep;
  }
  wizard::CHalvaneWizard::OnCancel();
}

// ---- one run

void CDiscWizard::setPrepareHook(std::function<void(CDiscWizShell&)> hook) { prepareHook() = std::move(hook); }

int CDiscWizard::Run(CCDWriterDoc& doc, CMainFrame* frame) {
  CDiscWizShell wizard(doc, frame, frame);
  // This also stands when the pages can't be created, so the caller then starts a new layout.
  int code = kFinishNewLayout;
  if (wizard.CreatePages()) {
    // The hook sees a wizard with all its pages, before it is shown.
    if (prepareHook()) prepareHook()(wizard);
    wizard.DoModal();
    code = wizard.finishCode();
  }
  // Copied now, since the wizard and its path go when this function returns.
  if (code == kFinishRecordImage) imagePath_ = wizard.discImagePath();
  // Posted, not run at once, so OnDiscWizard can restore the modified flag before the program
  // begins to exit.
  if (code == kFinishExtension && frame) frame->postCommand(ID_APP_EXIT);
  return code;
}

// ---- the document's Disc Wizard command

void CCDWriterDoc::OnDiscWizard() {
  // Read before the wizard opens, because its pages can set the flag themselves, as
  // SwitchFileSystem does.
  const bool modifiedBefore = IsModified();
  auto* frame = dynamic_cast<CMainFrame*>(frame_);
  CDiscWizard run;
  const int code = run.Run(*this, frame);
  switch (code) {
    case kFinishNewLayout:
      // A layout changed before the wizard opened is offered for saving first; only the
      // wizard's own changes are dropped unasked.
      SetModifiedFlag(modifiedBefore);
      // If the user backs out of saving, the layout stays as the wizard left it and counts as
      // modified.
      if (modifiedBefore && !SaveModified()) break;
      SetModifiedFlag(false);
      OnNewDocument();
      UpdateAllViews(nullptr, 0);
      break;
    case kFinishExtension:
      // The program exits next; its save question covers a layout that was modified before.
      SetModifiedFlag(modifiedBefore);
      break;
    case kFinishCreateCD:
    case kFinishCreateImage:
      // Checked before posting, so an empty layout gets a message and no command.
      if (!HasContents()) {
        ui::AfxMessageBox(109, ui::MB_ICONEXCLAMATION);
      } else if (frame) {
        frame->postCommand(code == kFinishCreateCD ? ID_CREATE_CD : ID_CREATE_DISC_IMAGE);
      }
      break;
    case kFinishRecordImage:
      if (!run.discImagePath().isEmpty()) CreateCDFromImage(run.discImagePath());
      break;
    // kFinishKeep ends here: the layout and its modified flag stay as they are.
    default: break;
  }
  lastWizardFinish_ = code;
}

}  // namespace discforge::shell
