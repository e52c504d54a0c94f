/*
 * Runs the main scan dialog: it builds the controls from a table, adds its own and the driver's
 * pages, and turns their broadcasts into settings. OnBroadcast writes them to one of two parameter
 * sets, final_ borrowed from the session or prescan_ owned here, then brings rulers and preview
 * into line. OnScan and runPrescan hand one set to the session's image info object. OnInitDialog
 * has to follow construction, since it makes the prescan set and the pages. GetBedRect refreshes
 * bedSize_, which the ruler and prescan code read. Failures become CCMainUIException and end in
 * entry points such as OnInitDialog, OnScan and OnBroadcast.
 */
#include "apps/scansrc/ui/main_ui.h"

#include <fcntl.h>

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QTransform>
#include <QUrl>

#include <filesystem>
#include <map>
#include <new>
#include <vector>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/image_info.h"
#include "apps/scansrc/progress.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/source_profile.h"
#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/custom_page.h"
#include "apps/scansrc/ui/layout_page.h"
#include "apps/scansrc/ui/option_pages.h"
#include "apps/scansrc/ui/progress_dlg.h"
#include "platform/core/dynlib.h"
#include "platform/core/files.h"
#include "platform/core/memory_info.h"
#include "platform/core/paths.h"
#include "platform/twain/twain.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"

namespace scansrc::ui {
namespace {

// Control ids. buildControls gives each widget its id in decimal as object name, and item() and
// the context help find it by that text, so an id changed here must also change in the help
// tables.
enum : int {
  kVendor = 4694,
  kProduct = 4540,
  kImageSize = 4216,
  kMemory = 4217,
  kDisk = 4218,
  kScan = 4416,
  kPrescan = 4417,
  kCancel = 2,
  kHelp = 57669,
  kCorner = 4110,
  kHRuler = 4109,
  kVRuler = 4108,
  kPreview = 4636,
};

// A name and its parameter-set code. Position and code differ: index 2 is 256 colours with code 3,
// index 3 is 24 bit with code 2. An index from a broadcast therefore has to pass through the table
// before it reaches SetPixelType.
struct PixelType {
  const char* name;
  int code;
};
// In the order of the index the driver's 4137 carries.
constexpr PixelType kPixelTypes[] = {{kDepthBW, 0}, {kDepth256Grays, 1}, {kDepth256Colors, 3}, {kDepth24, 2}};

// Dialog units of template 7's controls.
struct Place {
  // An id of -1 marks a fixed label: it gets no object name, so item() cannot find it.
  int id;
  enum Kind { Label, Text, Button, Corner, HRuler, VRuler, Preview } kind;
  QRect units;
  const char* caption;
};
// The captions of the Text rows are placeholders until OnInitDialog and showFigure replace them.
// The Preview row is required, because buildControls sets preview_ only when it meets that row and
// uses the pointer right after the loop.
constexpr Place kPlaces[] = {
    {-1, Place::Label, {6, 6, 30, 8}, "Vendor:"},
    {kVendor, Place::Text, {38, 6, 170, 8}, "Manufacturer Information"},
    {-1, Place::Label, {6, 16, 30, 8}, "Product:"},
    {kProduct, Place::Text, {38, 16, 170, 8}, "Scanner Information"},
    {kCorner, Place::Corner, {6, 28, 12, 12}, ""},
    {kHRuler, Place::HRuler, {18, 28, 190, 12}, ""},
    {kVRuler, Place::VRuler, {6, 40, 12, 182}, ""},
    {kPreview, Place::Preview, {18, 40, 190, 182}, ""},
    {kScan, Place::Button, {214, 226, 42, 14}, "&Scan"},
    {kPrescan, Place::Button, {260, 226, 42, 14}, "&Prescan"},
    {kCancel, Place::Button, {306, 226, 42, 14}, "&Cancel"},
    {kHelp, Place::Button, {352, 226, 42, 14}, "&Help"},
    {kImageSize, Place::Text, {6, 246, 110, 8}, "Image Size (BYTES:"},
    {kMemory, Place::Text, {118, 246, 136, 8}, "Available Memory: "},
    {kDisk, Place::Text, {256, 246, 148, 8}, "Available Hard Disk: "},
};
constexpr QRect kStripUnits{214, 6, 180, 14}, kPageUnits{214, 20, 180, 201}, kDialogUnits{0, 0, 408, 258};

// A driver page's calls go to the session's driver binding.
class BindingPages : public DriverPages {
 public:
  // Keeps a reference only, so the driver has to outlive the binding, and the binding the pages
  // that were given it. The calls run through DriverOr with 0 as the fallback value, except
  // ProcessExtraMsg with -1; the void calls return a dummy 0 because DriverOr wants a value.
  explicit BindingPages(ScannerDS& d) : d_(d) {}
  std::int32_t CreateControls(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent) override {
    return DriverOr([&] { return d_.CreateControls(page, x, y, parent); }, 0);
  }
  std::int32_t DestroyControls(std::uint32_t page) override {
    return DriverOr([&] { return d_.DestroyControls(page); }, 0);
  }
  void SettingsDoData(std::uint32_t page, std::uint32_t exchange) override {
    DriverOr(
        [&] {
          d_.SettingsDoData(page, exchange);
          return 0;
        },
        0);
  }
  std::int32_t OnCommandMsg(std::uint32_t page, std::uint32_t id, std::uint32_t code, std::uint32_t extra,
                            std::uint32_t info) override {
    return DriverOr([&] { return d_.OnCommandMsg(page, id, code, extra, info); }, 0);
  }
  std::int32_t ProcessExtraMsg(std::uint32_t page, std::uint32_t msg, std::uint32_t w, std::uint32_t l) override {
    return DriverOr([&] { return d_.ProcessExtraMsg(page, msg, w, l); }, -1);
  }
  void ProcessNotification(std::uint32_t page, std::uint32_t cmd, std::uint32_t w, std::uint32_t l) override {
    DriverOr(
        [&] {
          d_.ProcessNotification(page, cmd, w, l);
          return 0;
        },
        0);
  }

 private:
  ScannerDS& d_;
};

// The kind word of a driver's page record, behind its sending flag: 2 extends the tab of its name.
std::uint16_t driverPageKind(std::uint32_t record) {
  // The word is read low byte first, so the bytes 02 00 give 2. A record too short to hold it
  // reads as 0, which addDriverPages treats as a page with a tab of its own.
  const auto bytes = platform::HandleTable::process().range<std::uint8_t>(record);
  return bytes.size() >= kPageRecordKind + 2
             ? static_cast<std::uint16_t>(bytes[kPageRecordKind] | bytes[kPageRecordKind + 1] << 8)
             : 0;
}

// Leaves r untouched and returns 0 for a zero or unknown handle. The rect is copied out because
// senders remove the handle as soon as their broadcast returns.
std::uint32_t fromHandle(std::uint32_t lParam, Rect& r) {
  const Rect* p = lParam ? platform::HandleTable::process().get<Rect>(lParam) : nullptr;
  if (p) r = *p;
  return p != nullptr;
}

// The entry at or above `packed`; past the end of the list the last (highest) one.
std::uint32_t candidate(std::span<const std::uint32_t> list, std::uint32_t packed) {
  if (list.empty()) return 0;
  // Takes the first match, so the list has to be in ascending packed order. With Y in the high
  // half, Y decides the comparison and X matters only between equal Y values.
  for (std::uint32_t e : list)
    if (e >= packed) return e;
  return list.back();
}

}  // namespace

std::string_view CCMainUIException::GetName() const {
  switch (GetCode()) {
    case EX_INITIALIZE: return "EX_INITIALIZE";
    case EX_PREVIEW: return "EX_PREVIEW";
    case EX_IMAGE_TOO_BIG: return "EX_IMAGE_TOO_BIG";
    default: return CCException::GetName();
  }
}

// Finds the resolution at which the whole bed about fills the preview, then picks the nearest one
// offered. For a preview 400 pixels and 4.00 by 5.00 inches in size and a bed of 10200 by 13200
// units: dpi is 400 * 100 / 400 = 100, the bed height is 1100 hundredths, and 100 * 500 / 1100 =
// 45, raised to 46. With 75x75 as the lowest standard entry and no custom list, the answer is
// 75x75. A result of 0 means none could be found.
std::uint32_t ComputePrescanResolution(int clientWidth, int widthHundredths, int heightHundredths, Rect bed,
                                       std::span<const std::uint32_t> standard, std::span<const std::uint32_t> custom) {
  const std::uint32_t bedW = static_cast<std::uint32_t>(bed.right - bed.left);
  const std::uint32_t bedH = static_cast<std::uint32_t>(bed.bottom - bed.top);
  // A preview not laid out yet, or a bed of nothing, has no resolution to offer.
  if (clientWidth <= 0 || widthHundredths <= 0 || heightHundredths <= 0 || bedW * 100 / 1200 == 0 ||
      bedH * 100 / 1200 == 0)
    return 0;
  const auto wi = static_cast<std::uint32_t>(widthHundredths), hi = static_cast<std::uint32_t>(heightHundredths);
  const std::uint32_t dpi = (static_cast<std::uint32_t>(clientWidth) * 100 / wi) & 0xFFFF;
  // The longer bed side decides, so a landscape bed is fitted by width and a portrait or square
  // one by height. The early return has already ruled out a zero divisor.
  std::uint32_t r = bedH < bedW ? dpi * wi / (bedW * 100 / 1200) : dpi * hi / (bedH * 100 / 1200);
  r = (r + 1) & 0xFFFF;
  const std::uint32_t packed = r << 16 | r;
  const std::uint32_t s = candidate(standard, packed);
  if (custom.empty()) return s;
  const std::uint32_t c = candidate(custom, packed);
  // The distances are taken on X in 16 bits, so a candidate below r wraps to a large number and
  // loses to one above it. With r = 700, a custom 600 gives 65436 and a standard 1200 gives 500,
  // so the standard one wins. An empty standard list gives s = 0, which wraps the same way. On a
  // tie the custom entry is used.
  const std::uint32_t dc = (c - r) & 0xFFFF, ds = (s - r) & 0xFFFF;
  return dc > ds ? s : c;
}

CMainUI::CMainUI(CSourceSession& session, QWidget* parent)
    : CTabDialog(parent, kTemplate), session_(session), log_(&session.Log()) {
  setWindowTitle("Halvane TWAIN Version 2.5");
  final_ = session_.Parameters();
  // The system queries are held as callables, and their users test them for being empty. A query
  // that fails reports 0, which is then shown as the figure.
  availableMemory = [] { return platform::availableMemory().value_or(0); };
  freeDiskSpace = [](const std::string& path) {
    platform::DiskSpace space;
    return platform::diskSpace(path, space).isOk() ? space.freeBytes : std::uint64_t{0};
  };
  // The desktop's viewer; a page that is missing is said, as a help system says a missing file.
  openHelp = [](const std::string& path) {
    // fromLocalFile would take a '#' as part of the file name, so the fragment is cut off first
    // and set on its own: "x.html#context-41" opens x.html at context-41.
    const std::size_t hash = path.find('#');
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.substr(0, hash)));
    if (hash != std::string::npos) url.setFragment(QString::fromStdString(path.substr(hash + 1)));
    ::ui::OpenHelpUrl(url);
  };
  buildControls();
}

// The order matters. The active tab is read while the strip still has its pages, and the page
// controls go before the page objects they belong to. custom_ was built on a reference to
// *prescan_, so it is reset here, before the members are destroyed. The driver pages likewise go
// while driverBinding_ still exists. prescan_ is null when OnInitDialog did not get as far as
// making it.
CMainUI::~CMainUI() {
  destroying_ = true;
  CProfileItem settings;
  settings.WriteInt("ActivePage", Strip().GetCurSel());
  settings.WriteString("PreviewImage", previewFile_.c_str());
  if (prescan_) prescan_->Save();
  DestroyPageControls();
  progress_.reset();
  layout_.reset();
  custom_.reset();
  about_.reset();
  deleteDriverPages();
}

// Searches direct children only and returns null when there is none. Page controls are also
// children of the dialog, so their ids share one number space with the ids above.
QWidget* CMainUI::item(int id) const { return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly); }

void CMainUI::buildControls() {
  const QFont f = font();
  const auto px = [&](QRect u) { return MapDialogRect(f, u); };
  resize(px(kDialogUnits).size());
  for (const Place& p : kPlaces) {
    QWidget* w = nullptr;
    switch (p.kind) {
      case Place::Label:
      case Place::Text: w = new QLabel(p.caption, this); break;
      case Place::Button: {
        auto* b = new QPushButton(p.caption, this);
        const int id = p.id;
        // Clicks are sent with code 0, the only code OnCommand accepts.
        QObject::connect(b, &QPushButton::clicked, this, [this, id] { RouteCommand(id, 0); });
        w = b;
        break;
      }
      case Place::Corner: w = CreateControl("HT2MRuler", this, 0, p.id); break;
      case Place::HRuler: w = CreateControl("HT2HRuler", this, 0, p.id); break;
      case Place::VRuler: w = CreateControl("HT2VRuler", this, 0, p.id); break;
      case Place::Preview:
        preview_ = new CExPreview(this);
        w = preview_;
        break;
    }
    if (!w) continue;
    if (p.id >= 0) w->setObjectName(QString::number(p.id));
    w->setGeometry(px(p.units));
  }
  // Runs after the loop because it needs the corner, both rulers and the preview in place. It
  // closes the gaps that rounding from dialog units to pixels can leave between them.
  PositionRulers();
  Strip().setGeometry(px(kStripUnits));
  Placeholder().setGeometry(px(kPageUnits));
  FitPlaceholder();
  preview_->ownerCrop = [this] { return final_ ? ReadCrop(*final_, true) : Rect{}; };
  preview_->cropChanged = [this](Rect r) {
    auto& table = platform::HandleTable::process();
    // The handle points at this lambda's own parameter and is removed right after the broadcast,
    // so a receiver has to copy the rect during the call. broadcastCrop and the text broadcasts
    // follow the same pattern.
    const std::uint32_t h = table.add(&r);
    Broadcast(kBcCrop, 0, h);
    table.remove(h);
  };
  // The preview size in hundredths of an inch: 380 pixels at 96 dpi give 380 * 100 / 96 = 395.
  // Without a usable dpi it returns an invalid QSize, whose sides are -1, and
  // ComputePrescanResolution then answers 0.
  previewHundredths = [this] {
    const int dpiX = preview_->logicalDpiX(), dpiY = preview_->logicalDpiY();
    return dpiX > 0 && dpiY > 0 ? QSize(preview_->width() * 100 / dpiX, preview_->height() * 100 / dpiY) : QSize();
  };
}

[[noreturn]] void CMainUI::raise(std::uint32_t code, const char* text) {
  Raise<CCMainUIException>(this, code, text, log_);
}

// Sets things up in dependency order: the prescan set before the Custom page that keeps a
// reference to it, the dialog's own tabs before driver pages that may extend them, and the pages
// before the broadcasts meant for them. The inner handlers turn failures into CCMainUIException
// and the outer one stops it, so the result is true even then; initialised_ is set only when the
// last step is reached.
bool CMainUI::OnInitDialog() {
  try {
    try {
      prescan_ = std::make_unique<CScanParameters>(&session_, "PRES");
      prescan_->Load();
      final_ = session_.Parameters();
      if (ScannerDS* d = session_.Driver()) {
        static_cast<QLabel*>(item(kVendor))
            ->setText(QString::fromStdString(DriverOr([&] { return d->GetVendorID(); }, std::string())));
        static_cast<QLabel*>(item(kProduct))
            ->setText(QString::fromStdString(DriverOr([&] { return d->GetProductID(); }, std::string())));
      }
      if (!final_) raise(EX_INITIALIZE, "CMainUI::OnInitDialog");
      layout_ = std::make_unique<CLayoutPage>(session_, *this);
      AddPage("Layout", layout_.get());
      custom_ = std::make_unique<CCustomPage>(session_, *prescan_, GetPixelTypeName(*prescan_), this);
      custom_->cropForPageSize = [this](int) {
        const Rect bed = GetBedRect();
        Rect crop = ReadCrop(*final_, false);
        crop.right = std::min(crop.right, bed.right);
        crop.bottom = std::min(crop.bottom, bed.bottom);
        return crop;
      };
      AddPage("Custom", custom_.get());
      addDriverPages();
      const std::string name = GetPixelTypeName(*final_);
      std::string text = name;
      {
        auto& table = platform::HandleTable::process();
        const std::uint32_t h = table.add(&text);
        BroadcastToPages(kBcOutputDepth, 0, h);
        table.remove(h);
      }
      // ApplyHalftone puts the stored black-and-white choice into the driver, so that
      // GetBWHalftone can report its index to the pages. The second call then sets up the real
      // output depth; as it first clears both halftones, the black-and-white one stays only when
      // that is the depth in use.
      ApplyHalftone(kDepthBW, "Color256HT", "BWHT");
      ScannerDS* d = session_.Driver();
      BroadcastToPages(kBcHalftoneIndex,
                       d ? DriverOr([&] { return static_cast<std::uint32_t>(d->GetBWHalftone()); }, 0u) : 0, 0);
      ApplyHalftone(name, "Color256HT", "BWHT");
      about_ = std::make_unique<CAboutPage>(
          session_.Log(), session_.ImageInfo() ? session_.ImageInfo()->Directory() : std::string(), this);
      AddPage("About", about_.get());
      // The stored tab may no longer exist, for instance when the driver now offers fewer pages.
      // An index outside the present count falls back to the first tab.
      int active = 0;
      CProfileItem().ReadInt("ActivePage", active);
      SelectPage(active >= 0 && active < PageCount() ? active : 0);
      initPreview();
      UpdateFigures();
      GetBedRect();
      broadcastCrop();
      initialised_ = true;
    } catch (const CCMainUIException&) {
      throw;
    } catch (const CCException&) {
      raise(EX_INITIALIZE, "CMainUI::OnInitDialog");
    } catch (const std::exception&) {
      raise(EX_INITIALIZE, "CMainUI::OnInitDialog");
    }
  } catch (const CCMainUIException&) {
    // Reported; the dialog keeps what was set up.
  }
  return true;
}

// CreatePages comes first, before the count, names and records are asked for. Names and records
// are paired by position, and the shorter list sets the limit. Without a driver or with a count of
// 0 the dialog keeps its own tabs only.
void CMainUI::addDriverPages() {
  ScannerDS* d = session_.Driver();
  if (!d) return;
  try {
    d->CreatePages(Handle());
    const std::uint16_t n = d->GetTabPageCount();
    if (n == 0) return;
    const std::vector<std::string> names = d->GetPageNames();
    const std::vector<std::uint32_t> records = d->GetTabPages();
    if (!driverBinding_) driverBinding_ = std::make_unique<BindingPages>(*d);
    for (std::size_t i = 0; i < std::min(names.size(), records.size()); ++i) {
      auto page = std::make_unique<CDriverPage>(records[i], *driverBinding_, this);
      const QString label = QString::fromStdString(names[i]);
      // Ownership depends on the kind. An extension is moved into the page it extends; a page with
      // its own tab stays in driverPages_ and the tab gets a plain pointer. The base is looked up
      // among the tabs added so far, so "About", added later, cannot be extended, and an extension
      // without a matching base is dropped.
      if (driverPageKind(records[i]) == 2) {
        // An extension of one of the dialog's own tabs, shown with that tab's controls.
        auto* base = dynamic_cast<CBasePage*>(GetPage(label));
        // The mask ignores bit 0x80, so kinds 0x01 and 0x81 both pass and a base can take more
        // than one extension even if that bit is set on it.
        if (base && (base->Kind() & 0xFF7F) == 1) {
          base->AddChild(std::move(page));
          base->MarkExtended();
        }
        continue;
      }
      AddPage(label, page.get());
      driverPages_.push_back(std::move(page));
    }
  } catch (const std::bad_alloc&) {
    raise(EX_MEMORY, "CMainUI::AddDriverPages");
  } catch (const CCScannerDSException&) {
    raise(EX_PREVIEW, "CMainUI::AddDriverPages");
  }
}

// Pops from the back, so the pages go in the reverse of the order in which they were added.
void CMainUI::deleteDriverPages() {
  while (!driverPages_.empty()) driverPages_.pop_back();
}

// False tells the caller that the command was not handled here. The ids 57666 to 57670 all open
// help, kHelp being 57669.
bool CMainUI::OnCommand(int id, int code) {
  if (code != 0) return false;
  switch (id) {
    case kScan: OnScan(); return true;
    case kPrescan: OnPrescan(); return true;
    case kCancel: OnCancel(); return true;
    case kHelp: OnHelp(); return true;
    default: return id >= 57666 && id <= 57670 ? (OnHelp(), true) : false;
  }
}

void CMainUI::OnCancel() {
  try {
    // The application may close the source inside this call. While a handler runs, ~MainDialog
    // only hides the dialog and defers its deletion, so the object still exists for the two calls
    // below. A failed notification is ignored so that Cancel still closes the dialog.
    session_.NotifyCloseRequest();
  } catch (...) {
  }
  EndDialog(::ui::IDCANCEL);
  hide();
}

void CMainUI::OnPageControlCreated(QWidget* control) { control->setFont(font()); }

// The set's getters answer in the view chosen last, so both flags are set before every read, and
// the set is left in that view. With oriented true the rect is in the turned frame of the preview
// and the Layout page; with false it is in that of the unturned bed.
Rect CMainUI::ReadCrop(CScanParameters& p, bool oriented) {
  p.SetPixelView(false);
  p.SetOrientedView(oriented);
  return Rect{p.GetXOrigin(), p.GetYOrigin(), p.GetRight(), p.GetBottom()};
}

// A rect has to be written in the orientation it was made in. OnBroadcast therefore writes the
// marquee's kBcCrop oriented and kBcFixedCrop unoriented.
void CMainUI::WriteCrop(CScanParameters& p, Rect r, bool oriented) {
  p.SetPixelView(false);
  p.SetOrientedView(oriented);
  p.SetXOrigin(r.left);
  p.SetYOrigin(r.top);
  p.SetRight(r.right);
  p.SetBottom(r.bottom);
}

// Packs Y into the high half and X into the low half: X 300 with Y 600 gives 0x0258012C. Callers
// that need X alone mask the low 16 bits.
std::uint32_t CMainUI::ReadResolution(const CScanParameters& p) {
  return static_cast<std::uint32_t>(p.GetYResolution()) << 16 |
         (static_cast<std::uint32_t>(p.GetXResolution()) & 0xFFFF);
}

void CMainUI::WriteResolution(CScanParameters& p, std::uint32_t packed) {
  p.SetXResolution(static_cast<int>(packed & 0xFFFF));
  p.SetYResolution(static_cast<int>(packed >> 16));
}

// The set counts quarter turns 0 to 3, while broadcasts and the preview use the codes 0, 1, 2 and
// 4. A stored 3 is thus code 4, which RefreshPreview turns by 270 degrees. A value out of range
// counts as no rotation.
int CMainUI::GetRotationCode() const {
  static constexpr int kCodes[] = {0, 1, 2, 4};
  const int r = final_ ? final_->GetRotation() : 0;
  return r >= 0 && r <= 3 ? kCodes[r] : 0;
}

// The prescan set stays at 0, because the stored preview is the unturned bed and RefreshPreview
// turns it for display. A rotated prescan would be turned twice. ApplyMirror keeps the prescan
// unmirrored for the same reason.
void CMainUI::ApplyRotation(int code) {
  if (prescan_) prescan_->SetRotation(0);
  if (!final_) return;
  switch (code) {
    case 0: final_->SetRotation(0); break;
    case 1: final_->SetRotation(1); break;
    case 2: final_->SetRotation(2); break;
    case 4: final_->SetRotation(3); break;
    default: break;  // not a rotation: the set keeps its own
  }
}

int CMainUI::GetMirrorFlag() const { return final_ ? final_->GetMirror() : 0; }

void CMainUI::ApplyMirror(int flag) {
  if (final_) final_->SetMirror(flag);
  if (prescan_) prescan_->SetMirror(0);
}

// A name that is not in the table leaves the pixel type as it was.
void CMainUI::SetPixelTypeByName(const std::string& name, CScanParameters& p) {
  for (const PixelType& t : kPixelTypes)
    if (name == t.name) p.SetPixelType(t.code);
}

std::string CMainUI::GetPixelTypeName(const CScanParameters& p) {
  switch (p.GetPixelType()) {
    case 1: return kDepth256Grays;
    case 2: return kDepth24;
    case 3: return kDepth256Colors;
    default: return kDepthBW;
  }
}

// Asks the driver each time and keeps the unturned size in bedSize_, width in the high half and
// height in the low one. Only the returned rect follows the rotation: a bed of 10200 by 13200 with
// code 1 or 4 comes back as 13200 by 10200. Code that reads bedSize_ has to call this first to see
// a changed bed. It raises EX_PREVIEW without a driver.
Rect CMainUI::GetBedRect() {
  ScannerDS* d = session_.Driver();
  if (!d) raise(EX_PREVIEW, "CMainUI::GetBedRect");
  try {
    bedSize_ = d->GetBedSize();
  } catch (const CCScannerDSException&) {
    raise(EX_PREVIEW, "CMainUI::GetBedRect");
  }
  const std::int32_t w = static_cast<std::int32_t>(bedSize_ >> 16), h = static_cast<std::int32_t>(bedSize_ & 0xFFFF);
  const int code = GetRotationCode();
  return code == 1 || code == 4 ? Rect{0, 0, h, w} : Rect{0, 0, w, h};
}

void CMainUI::ApplyHalftone(const std::string& name, const char* colourKey, const char* bwKey) {
  ScannerDS* d = session_.Driver();
  if (!d) return;
  DriverOr(
      [&] {
        // Both halftones and the reduce mode are cleared first, so nothing is left from another
        // depth. Grays, 24 bit, and a stored name the driver does not list all end with them at 0.
        d->Set256ColorHalftone(0);
        d->SetBWHalftone(0);
        return 0;
      },
      0);
  if (CImageInfo* info = session_.ImageInfo()) info->SetReduceMode(0);
  const auto choose = [&](const char* key, auto names, auto set) {
    std::string s;
    CProfileItem().ReadString(key, &s);
    // For 256 colours, "Ordered" is done by the image info object through its reduce mode, so the
    // driver's halftone stays at 0.
    if (name == kDepth256Colors && s == "Ordered") {
      if (CImageInfo* info = session_.ImageInfo()) info->SetReduceMode(1);
      return;
    }
    const std::vector<std::string> list = DriverOr(names, std::vector<std::string>());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == s) {
        // The driver counts halftones from 1, with 0 for none, so the third name in the list is
        // set as 3.
        DriverOr(
            [&] {
              set(static_cast<std::uint16_t>(i + 1));
              return 0;
            },
            0);
        return;
      }
  };
  if (name == kDepth256Colors)
    choose(
        colourKey, [&] { return d->Get256ColorHalftones(); }, [&](std::uint16_t i) { d->Set256ColorHalftone(i); });
  else if (name == kDepthBW)
    choose(
        bwKey, [&] { return d->GetBWHalftones(); }, [&](std::uint16_t i) { d->SetBWHalftone(i); });
}

void CMainUI::UpdateMarquee() {
  if (final_) preview_->SetCrop(ReadCrop(*final_, true));
}

void CMainUI::broadcastCrop() {
  if (!final_) return;
  Rect r = ReadCrop(*final_, true);
  auto& table = platform::HandleTable::process();
  const std::uint32_t h = table.add(&r);
  BroadcastToPages(kBcCrop, 0, h);
  table.remove(h);
}

namespace {
// A picture as a packed DIB (its bitmap file without the 14-byte file header); 0 when it fails.
platform::twain::TW_HANDLE packedDib(const QByteArray& bmp) {
  // 54 bytes is the least a bitmap can have: the 14-byte file header and a 40-byte info header.
  // The returned handle belongs to the caller.
  if (bmp.size() < 14 + 40 || bmp.left(2) != "BM") return 0;
  const platform::twain::TW_HANDLE h = platform::twain::TwainAlloc(static_cast<std::size_t>(bmp.size() - 14));
  if (!h) return 0;
  const auto dst = platform::twain::TwainLock(h);
  std::copy(bmp.begin() + 14, bmp.end(), dst.begin());
  return h;
}

platform::twain::TW_HANDLE ImageToDib(const QImage& img) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  return img.save(&buffer, "BMP") ? packedDib(bytes) : 0;
}

// The picture of a bitmap file as a packed DIB (the file without its 14-byte header); 0 without one.
platform::twain::TW_HANDLE loadPreviewDib(const std::string& path) {
  QFile f;
  platform::UniqueFd fd;
  // release() passes the descriptor to QFile, which closes it because of AutoCloseHandle. A file
  // above 64 << 20, or 67108864 bytes, counts as no picture, which bounds what readAll takes into
  // memory.
  if (!platform::openRegularFile(path, O_RDONLY, fd) ||
      !f.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || f.size() > (64 << 20))
    return 0;
  return packedDib(f.readAll());
}
}  // namespace

// Rebuilds the preview from the final set and the stored picture. Any change to crop, rotation or
// mirror has to be in the set before the call, since everything is read back from there. Without a
// picture, SetImage gets 0.
void CMainUI::RefreshPreview() {
  if (!final_) return;
  const Rect crop = ReadCrop(*final_, true);
  const Rect bed = GetBedRect();
  preview_->Configure(6, crop, bed);
  platform::twain::TW_HANDLE dib = shownPreviewFile_.empty() ? 0 : loadPreviewDib(shownPreviewFile_);
  if (dib) {
    // The stored picture is the whole bed unrotated: turn it as the scan will be.
    QImage img = DibToImage(platform::twain::TwainLock(dib));
    const int code = GetRotationCode();
    QTransform t;
    t.rotate(code == 1 ? 90 : code == 2 ? 180 : code == 4 ? 270 : 0);
    if (code) img = img.transformed(t);
    // Mirroring comes after turning. With a quarter turn, the reverse order would give a picture
    // that is 180 degrees off.
    if (GetMirrorFlag()) img = img.mirrored(true, false);
    if (code || GetMirrorFlag()) {
      // A turned or mirrored picture needs a new handle, so the loaded one is freed before its
      // variable is reused. An unchanged picture goes on to SetImage as it was loaded.
      platform::twain::TwainFree(dib);
      dib = ImageToDib(img);
    }
  }
  preview_->SetImage(dib);
  preview_->update();
}

void CMainUI::initPreview() {
  const std::string& lib = session_.DriverName();
  // The preview is kept per driver in the cache folder: a library "abc.so" gives "abc.BMP", and a
  // name without a dot is used as it stands.
  const std::size_t dot = lib.rfind('.');
  const std::string name = dot == std::string::npos ? lib : lib.substr(0, dot + 1) + "BMP";
  previewFile_ = (platform::cacheRoot() / name).string();
  shownPreviewFile_ = previewFile_;
  try {
    RefreshPreview();
  } catch (const CCImageException& e) {
    // A picture that cannot be opened is no failure here, since there is none before the first
    // prescan.
    if (e.GetCode() != EX_FILE_OPEN) raise(EX_INITIALIZE, "CMainUI::InitPreview");
  } catch (const CCMainUIException&) {
    throw;
  } catch (const CCScannerDSException&) {
    raise(EX_PREVIEW, "CMainUI::InitPreview");
  } catch (const CCException&) {
    raise(EX_NONE, "CMainUI::InitPreview");
  }
}

// Only the low half is used, so a packed resolution may be passed as it is: 0x0258012C sets the
// rulers to its X value, 300.
void CMainUI::SetRulerResolution(std::uint32_t value) {
  for (int id : {kVRuler, kHRuler, kCorner})
    if (auto* r = dynamic_cast<ControlWidget*>(item(id))) r->Message(kWmUser + 3, value & 0xFFFF, 0);
}

// The rulers take the unit index plus 101, so index 1 goes out as 102.
void CMainUI::SetRulerUnits(int unitIndex) {
  for (int id : {kVRuler, kCorner, kHRuler})
    if (auto* r = dynamic_cast<ControlWidget*>(item(id)))
      r->Message(kWmUser + 1, static_cast<std::uint32_t>(unitIndex + 101) & 0xFFFF, 0);
}

// Gives each ruler its length in scan pixels. For an unturned bed the longer side fills its ruler,
// and the other ruler gets what the preview's proportions leave it, so both keep one scale. At 300
// dpi a bed of 10200 by 13200 is 2550 by 3300 pixels; in a preview of 380 by 364 the vertical
// ruler gets 3300 and the horizontal one 380 * 3300 / 364 = 3445. It relies on bedSize_ from an
// earlier GetBedRect.
void CMainUI::SetRulerLengths(int code) {
  const std::uint64_t w = bedSize_ >> 16, h = bedSize_ & 0xFFFF;
  const std::uint64_t x = final_ ? static_cast<std::uint64_t>(std::max(final_->GetXResolution(), 0)) : 0;
  const std::uint64_t wpx = x * w / 1200, hpx = x * h / 1200;
  const std::uint64_t cw = static_cast<std::uint64_t>(std::max(preview_->width(), 1));
  const std::uint64_t ch = static_cast<std::uint64_t>(std::max(preview_->height(), 1));
  std::uint64_t hl = 0, vl = 0;
  // A code that is no quarter turn measures as the unturned bed.
  const bool turned = code == 1 || code == 4;
  if (!turned) {
    if (hpx < wpx)
      hl = wpx, vl = ch * wpx / cw;
    else
      vl = hpx, hl = cw * hpx / ch;
  } else {
    if (hpx < wpx)
      vl = wpx, hl = ch * wpx / cw;
    else
      hl = hpx, vl = cw * hpx / ch;
  }
  if (auto* r = dynamic_cast<ControlWidget*>(item(kHRuler)))
    r->Message(kWmUser + 4, static_cast<std::uint32_t>(hl & 0xFFFF), 0);
  if (auto* r = dynamic_cast<ControlWidget*>(item(kVRuler)))
    r->Message(kWmUser + 4, static_cast<std::uint32_t>(vl & 0xFFFF), 0);
}

// The corner is the fixed point. QRect::right() and bottom() name the last pixel inside, so + 1
// makes neighbours touch without overlapping. The preview ends where the rulers end.
void CMainUI::PositionRulers() {
  QWidget *corner = item(kCorner), *v = item(kVRuler), *h = item(kHRuler);
  if (!corner || !v || !h) return;
  const QRect c = corner->geometry();
  QRect vr = v->geometry(), hr = h->geometry(), pr = preview_->geometry();
  vr.setLeft(c.left()), vr.setTop(c.bottom() + 1), vr.setRight(c.right());
  hr.setLeft(c.right() + 1), hr.setTop(c.top()), hr.setBottom(c.bottom());
  pr.setLeft(c.right() + 1), pr.setTop(c.bottom() + 1), pr.setRight(hr.right()), pr.setBottom(vr.bottom());
  v->setGeometry(vr);
  h->setGeometry(hr);
  preview_->setGeometry(pr);
}

namespace {
// Skips an unchanged figure to avoid setting the same text again. A 0 is always written, because
// last may be 0 before anything was shown and the placeholder caption would otherwise stay.
void showFigure(QLabel* label, std::uint64_t& last, std::uint64_t value, const char* text) {
  if (!label || (value == last && last != 0)) return;
  last = value;
  label->setText(text + GroupDigits(value));
}
}  // namespace

void CMainUI::UpdateMemoryText() {
  showFigure(qobject_cast<QLabel*>(item(kMemory)), lastMemory_, availableMemory ? availableMemory() : 0,
             "Available Memory:  ");
}

void CMainUI::UpdateDiskText(const std::string& path) {
  // A path without a '/' is not looked up and shows as 0 bytes free; that covers an empty
  // tempPath_.
  const std::uint64_t free = path.find('/') == std::string::npos || !freeDiskSpace ? 0 : freeDiskSpace(path);
  showFigure(qobject_cast<QLabel*>(item(kDisk)), lastDisk_, free, "Available Disk Space:  ");
}

// Measures the unturned crop in pixels and leaves pixel view off again, as ReadCrop and WriteCrop
// expect 1/1200 inch. Bits per row are divided by 8 before multiplying, so a 1-bit row of 2550
// pixels counts 318 bytes, and 3300 rows make 1049400. The product is formed in 64 bits because
// large colour scans exceed 32; a negative result gives 0.
std::uint64_t CMainUI::GetScanBytes() {
  if (!final_) return 0;
  final_->SetOrientedView(false);
  final_->SetPixelView(true);
  const std::int64_t bits = static_cast<std::int64_t>(final_->GetBitsPerPixel()) * final_->GetWidth();
  const std::int64_t height = final_->GetHeight();
  final_->SetPixelView(false);
  const std::int64_t bytes = bits / 8 * height;
  return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

void CMainUI::UpdateImageSizeText() {
  showFigure(qobject_cast<QLabel*>(item(kImageSize)), lastSize_, GetScanBytes(), "Image Size :  ");
}

void CMainUI::UpdateFigures() {
  UpdateMemoryText();
  UpdateDiskText(tempPath_);
  UpdateImageSizeText();
}

std::string CMainUI::HelpFileName() const {
  const std::string& lib = session_.DriverName();
  const std::size_t dot = lib.rfind('.');
  // The desktop opens it by its extension.
  const std::string name = dot == std::string::npos ? lib + ".html" : lib.substr(0, dot + 1) + "html";
  // One the user installed comes first; else the one shipped beside the driver library.
  const std::filesystem::path own = platform::dataRoot() / "help" / name;
  // The error_code form makes a folder that cannot be read count as a missing file instead of
  // throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(own, ec)) return own.string();
  return (std::filesystem::path(platform::DynamicLibrary::libraryFolder()) / "help" / name).string();
}

namespace {
// Help tables by template: (control id, help context).
const std::map<std::uint16_t, std::vector<std::pair<int, int>>>& helpTables() {
  // The entry whose control id equals the template number, {7, 40} or {8, 20}, is the help for the
  // background, used when the click hits no numbered control.
  static const std::map<std::uint16_t, std::vector<std::pair<int, int>>> tables = {
      {7,
       {{7, 40},
        {4636, 41},
        {57669, 42},
        {4109, 43},
        {2, 44},
        {4110, 45},
        {4417, 46},
        {4416, 47},
        {4642, 49},
        {4108, 50}}},
      {8, {{8, 20},    {4411, 21}, {4413, 22}, {4412, 23}, {4410, 24}, {4639, 25}, {4400, 26},
           {4404, 27}, {4401, 28}, {4405, 29}, {4420, 30}, {4414, 31}, {4415, 32}, {4554, 33},
           {4607, 34}, {4402, 35}, {4407, 36}, {4403, 37}, {4406, 38}, {4604, 39}}},
  };
  return tables;
}
}  // namespace

// Picks the help table by where the point lies: the current page's template inside the page area,
// otherwise the dialog's. A click on the preview finds 4636 in table 7 and opens the help file at
// "#context-41". A page without a table gets the click as message 0x7B, WM_CONTEXTMENU, with y in
// the high half and x in the low one. It returns 0 when no topic was opened.
int CMainUI::OnContextHelp(QPoint p) {
  const bool inPage = Placeholder().geometry().contains(p);
  const std::uint16_t templ =
      inPage ? (CurrentPage() ? CurrentPage()->TemplateId() : 0) : static_cast<std::uint16_t>(kTemplate);
  const auto table = helpTables().find(templ);
  if (table == helpTables().end()) {
    if (inPage && CurrentPage())
      CurrentPage()->OnDialogMessage(
          0x7B, 0,
          static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y())) << 16 | static_cast<std::uint16_t>(p.x()));
    return 0;
  }
  // The control under the point (a direct child of the dialog: pages build into it), else the dialog.
  QWidget* w = childAt(p);
  while (w && w->parentWidget() != this) w = w->parentWidget();
  // A numbered control that the table does not list yields no help. Only a point on no control, or
  // on one without a number, falls back to the template's own topic.
  bool numbered = false;
  const int id = w ? w->objectName().toInt(&numbered) : 0;
  const int want = numbered ? id : static_cast<int>(templ);
  int context = 0;
  for (const auto& [control, help] : table->second)
    if (control == want) context = help;
  if (context == 0) return 0;
  if (openHelp) openHelp(HelpFileName() + "#context-" + std::to_string(context));
  return context;
}

void CMainUI::contextMenuEvent(QContextMenuEvent* e) {
  OnContextHelp(e->pos());
  e->accept();
}

void CMainUI::OnHelp() {
  if (openHelp) openHelp(HelpFileName());
}

// Help stays enabled. EnableControls has to follow each call, or the dialog remains locked; the
// two also tell the pages when an operation starts and ends.
void CMainUI::DisableControls() {
  preview_->setEnabled(false);
  Strip().setEnabled(false);
  for (int id : {kScan, kCancel, kPrescan})
    if (QWidget* w = item(id)) w->setEnabled(false);
  BroadcastToPages(kBcOperationStarts, 0, 0);
  UpdateFigures();
}

void CMainUI::EnableControls() {
  Strip().setEnabled(true);
  preview_->setEnabled(true);
  for (int id : {kScan, kCancel, kPrescan})
    if (QWidget* w = item(id)) w->setEnabled(true);
  BroadcastToPages(kBcOperationEnds, 0, 0);
  UpdateFigures();
}

void CMainUI::DisableScanButtons() {
  for (int id : {kScan, kCancel, kPrescan})
    if (QWidget* w = item(id)) w->setEnabled(false);
}

// Scans with the final set. On success the controls stay disabled when it returns, as the
// transfers are still to come; the session can enable them through its SourceDialog interface.
// Each failure runs failed() first, which unlocks the dialog, and only then raises its own code.
void CMainUI::OnScan() {
  CImageInfo* info = session_.ImageInfo();
  ProgressModel& model = session_.NewScanProgress();
  model.EnableCancel(true);
  progress_ = std::make_unique<CProgressDlg>(model, this, true, false);
  DisableControls();
  const auto failed = [&] {
    if (ScannerDS* d = session_.Driver()) DriverOr([&] { return d->GetConditionCode(); }, std::uint16_t{0});
    // The progress dialog was built on the session's model, so it goes before the session deletes
    // that model.
    progress_.reset();
    session_.DeleteScanProgress();
    EnableControls();
  };
  try {
    try {
      model.SetTitle("Scan...");
      model.SetPos(0);
      if (!info || !final_) raise(EX_INITIALIZE, "CMainUI::OnScan");
      info->SetParameters(final_);
      ApplyHalftone(GetPixelTypeName(*final_), "Color256HT", "BWHT");
      info->SetScanProgress(&model);
      // Prepare can change the resolution in the set. Comparing with the value asked for lets the
      // pages and rulers be told only when it really differs.
      const std::uint32_t asked = ReadResolution(*final_);
      info->Prepare();
      // The session's progress model may go with the transfers: its dialog goes now.
      progress_.reset();
      // While this is set, OnBroadcast ignores kBcCrop, so the crop being shown again below is not
      // written back into the set. The outer handler clears it too, for a failure in between.
      scanFinished_ = true;
      if (ReadResolution(*final_) != asked) {
        BroadcastToPages(kBcResolution, 0, ReadResolution(*final_));
        SetRulerResolution(static_cast<std::uint32_t>(final_->GetXResolution()));
        SetRulerLengths(GetRotationCode());
      }
      UpdateMarquee();
      broadcastCrop();
      UpdateFigures();
      session_.NotifyXferReady();
      scanFinished_ = false;
    } catch (const std::bad_alloc&) {
      failed();
      raise(EX_MEMORY, "CMainUI::OnScan");
    } catch (const CCMainUIException&) {
      failed();
      throw;
    } catch (const CCImageInfoException&) {
      failed();
      raise(0x10000, "CMainUI::OnScan");
    } catch (const CCScannerDSException&) {
      failed();
      raise(EX_PREVIEW, "CMainUI::OnScan");
    } catch (const CCImageException&) {
      failed();
      raise(EX_INITIALIZE, "CMainUI::OnScan");
    } catch (const CCException&) {
      failed();
      raise(EX_NONE, "CMainUI::OnScan");
    }
  } catch (const CCMainUIException&) {
    scanFinished_ = false;
  }
}

void CMainUI::OnPrescan() {
  DisableControls();
  try {
    if (prescan_) {
      prescan_->SetPixelView(false);
      prescan_->SetOrientedView(false);
      prescan_->SetXOrigin(0);
      prescan_->SetYOrigin(0);
      // Called for its refresh of bedSize_. The returned rect follows the rotation, while the
      // prescan covers the unturned bed and so takes its size from bedSize_.
      const Rect bed = GetBedRect();
      prescan_->SetWidth(static_cast<std::int32_t>(bedSize_ >> 16));
      prescan_->SetHeight(static_cast<std::int32_t>(bedSize_ & 0xFFFF));
      (void)bed;
      runPrescan();
    }
  } catch (...) {
  }
  EnableControls();
}

void CMainUI::runPrescan() {
  CImageInfo* info = session_.ImageInfo();
  try {
    try {
      if (!info) raise(EX_INITIALIZE, "CMainUI::RunPrescan");
      GetBedRect();
      const QSize hundredths = previewHundredths ? previewHundredths() : QSize();
      const Rect bed{0, 0, static_cast<std::int32_t>(bedSize_ >> 16), static_cast<std::int32_t>(bedSize_ & 0xFFFF)};
      const std::uint32_t r = ComputePrescanResolution(preview_->width(), hundredths.width(), hundredths.height(), bed,
                                                       session_.StandardResolutions(), session_.CustomResolutions());
      // Before the preview is laid out there is nothing to scale the prescan to.
      if (r == 0) raise(EX_PREVIEW, "CMainUI::RunPrescan");
      // The model is declared before its dialog, so the dialog is destroyed first and never
      // outlives the model it shows.
      ProgressModel model;
      model.EnableCancel(true);
      CProgressDlg dlg(model, this, true, false);
      model.SetTitle("Prescan...");
      model.SetPos(0);
      info->SetParameters(prescan_.get());
      prescan_->SetXResolution(static_cast<int>(r & 0xFFFF));
      prescan_->SetYResolution(static_cast<int>(r & 0xFFFF));
      ApplyHalftone(GetPixelTypeName(*prescan_), "Color256PrevHT", "BWPrevHT");
      ProgressModel* before = info->ScanProgress();
      info->SetScanProgress(&model);
      info->SetTransferMode(0, "");
      // A CCImageInfoException from Prepare only skips the acquiring; LoadImage is still called,
      // and a null picture ends the prescan below with EX_PREVIEW.
      bool prepared = true;
      try {
        info->Prepare();
      } catch (const CCImageInfoException&) {
        prepared = false;
      }
      if (prepared) info->AcquireToFile();
      platform::twain::TW_HANDLE dib = info->LoadImage();
      info->SetScanProgress(before);
      info->SetParameters(final_);
      QImage img = DibToImage(platform::twain::TwainLock(dib));
      platform::twain::TwainFree(dib);
      if (img.isNull()) raise(EX_PREVIEW, "CMainUI::RunPrescan");
      // The picture is scaled to the area it fills in the preview. That area is turned but the
      // file is not, so codes 1 and 4 swap the sides: a shown area of 364 by 281 is stored as 281
      // by 364. An empty area keeps the scan's own size.
      const Rect target = preview_->GetImageRect();
      const int code = GetRotationCode();
      QSize size(target.right - target.left, target.bottom - target.top);
      if (code != 0 && code != 2) size.transpose();
      if (size.isEmpty()) size = img.size();
      img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // Written beside and renamed: a failed write keeps the last preview.
      QSaveFile out(QString::fromStdString(previewFile_));
      if (!out.open(QIODevice::WriteOnly) || !img.save(&out, "BMP") || !out.commit())
        raise(EX_PREVIEW, "CMainUI::RunPrescan");
      shownPreviewFile_ = previewFile_;
      RefreshPreview();
    } catch (const std::bad_alloc&) {
      raise(EX_MEMORY, "CMainUI::RunPrescan");
    } catch (const CCMainUIException&) {
      throw;
    } catch (const CCScannerDSException&) {
      raise(EX_PREVIEW, "CMainUI::RunPrescan");
    } catch (const CCImageInfoException&) {
      raise(0x10000, "CMainUI::RunPrescan");
    } catch (const CCException&) {
      raise(EX_ERROR, "CMainUI::RunPrescan");
    }
  } catch (const CCMainUIException&) {
  }
}

// Refits everything to a new bed size, and does nothing when the preview is already configured for
// it. That makes repeated notices cheap.
void CMainUI::onBedChanged() {
  try {
    const Rect bed = GetBedRect();
    if (bed == preview_->GetConfiguredBed()) return;
    ++refits_;
    // The stored picture shows the old bed, so it is removed. The name stays set, and
    // RefreshPreview finds no picture under it until the next prescan writes one.
    if (!shownPreviewFile_.empty()) std::filesystem::remove(shownPreviewFile_);
    if (final_) SetRulerResolution(ReadResolution(*final_));
    SetRulerLengths(GetRotationCode());
    if (final_) {
      Rect crop = ReadCrop(*final_, true);
      // Only the far edges are pulled in: a right edge of 13200 on a bed of 10200 becomes 10200.
      // The crop has to be written before RefreshPreview and broadcastCrop, which both read it
      // back from the set.
      if (bed.right < crop.right) crop.right = bed.right;
      if (bed.bottom < crop.bottom) crop.bottom = bed.bottom;
      WriteCrop(*final_, crop, true);
    }
    RefreshPreview();
    broadcastCrop();
  } catch (const CCMainUIException&) {
    throw;
  } catch (const CCScannerDSException&) {
    raise(EX_PREVIEW, "CMainUI::OnBedChanged");
  } catch (const CCException&) {
    raise(EX_ERROR, "CMainUI::OnBedChanged");
  }
}

// Applies a page's message to the parameter sets and the dialog. CCException failures are raised
// again as EX_ERROR and stop here, so they do not reach the sender. The rects and texts behind
// lParam are valid only during the call and are copied.
void CMainUI::OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  try {
    try {
      // The edges arrive in the turned frame, so that view is chosen before a single edge is set.
      // It uses final_ unchecked; each case tests the pointer first.
      const auto oriented = [this] {
        final_->SetPixelView(false);
        final_->SetOrientedView(true);
      };
      Rect r;
      switch (command) {
        // The two bed commands can arrive as a pair for one change, and only the first refits.
        // kBcBedChanged1 sets bedGuard1_ and refits; kBcBedChanged2 then finds that guard, clears
        // it and does nothing. The guard is set before the refit, so a partner arriving during it
        // is absorbed too. The same command twice in a row is handled both times.
        case kBcBedChanged1:
          if (!bedGuard2_)
            bedGuard1_ = true, onBedChanged();
          else
            bedGuard2_ = false;
          break;
        case kBcBedChanged2:
          if (!bedGuard1_)
            bedGuard2_ = true, onBedChanged();
          else
            bedGuard1_ = false;
          break;
        case kBcLeft:
          if (final_) oriented(), final_->SetXOrigin(static_cast<std::int32_t>(lParam));
          break;
        case kBcTop:
          if (final_) oriented(), final_->SetYOrigin(static_cast<std::int32_t>(lParam));
          break;
        case kBcRight:
          if (final_) oriented(), final_->SetRight(static_cast<std::int32_t>(lParam));
          break;
        case kBcBottom:
          if (final_) oriented(), final_->SetBottom(static_cast<std::int32_t>(lParam));
          break;
        case kBcUnits: SetRulerUnits(static_cast<int>(wParam)); break;
        case kBcFixedCrop:
          marqueeFlag_ = static_cast<int>(wParam);
          if (wParam && final_ && fromHandle(lParam, r)) WriteCrop(*final_, r, false);
          break;
        case kBcResolution:
          // Written first, because SetRulerLengths reads the X resolution back from the set.
          if (final_) WriteResolution(*final_, lParam);
          SetRulerResolution(lParam);
          SetRulerLengths(GetRotationCode());
          break;
        case kBcOutputDepth:
          if (final_) SetPixelTypeByName(BroadcastText(lParam), *final_);
          break;
        case kBcPreviewDepth:
          if (prescan_) SetPixelTypeByName(BroadcastText(lParam), *prescan_);
          break;
        case kBcPrescanResolution:
          if (prescan_) WriteResolution(*prescan_, lParam);
          break;
        case kBcRotation:
          SetRulerLengths(static_cast<int>(wParam));
          // The set has to hold the new code before RefreshPreview, which turns the picture and
          // the bed by what GetRotationCode reads from it.
          ApplyRotation(static_cast<int>(wParam));
          RefreshPreview();
          break;
        case kBcMirror:
          ApplyMirror(static_cast<int>(wParam));
          RefreshPreview();
          break;
        case kBcTempDirectory:
          tempPath_ = BroadcastText(lParam);
          if (CImageInfo* info = session_.ImageInfo()) info->SetDirectory(tempPath_);
          break;
        case kBcLogging: {
          CErrorLog& log = session_.Log();
          // Mode 1 writes to the file named by lParam and 0 logs without a file name being given;
          // both enable the log. Any other mode is stored and the log is disabled.
          if (wParam == 1) {
            log.SetFileName(BroadcastText(lParam));
            log.SetMode(1);
            log.Enable();
          } else if (wParam == 0) {
            log.SetMode(0);
            log.Enable();
          } else {
            log.SetMode(static_cast<std::uint16_t>(wParam));
            log.Disable();
          }
          break;
        }
        case kBcMarquee: UpdateMarquee(); break;
        case kBcInvalidate: preview_->update(); break;
        case kBcCrop:
          if (!scanFinished_ && final_ && fromHandle(lParam, r)) WriteCrop(*final_, r, true);
          break;
        case kBcFeeder:
          // Feeder and paper size go to both sets, so prescan and scan agree, and either may
          // change the bed. The refit is called directly and does not touch the two bed guards.
          if (final_) final_->SetSheetFeeder(wParam);
          if (prescan_) prescan_->SetSheetFeeder(wParam);
          onBedChanged();
          break;
        case kBcPaperSize:
          if (final_) final_->SetPaperSize(static_cast<int>(wParam));
          if (prescan_) prescan_->SetPaperSize(static_cast<int>(wParam));
          onBedChanged();
          break;
        case kBcScan:
          if (wParam == 0)
            OnScan();
          else
            OnPrescan();
          break;
        case kBcPixelTypeIndex: {
          // lParam is unsigned, so this one test keeps the index inside the four table entries.
          // Index 2 selects 256 colours and stores code 3. The name is then sent to the pages so
          // that they show the same depth.
          if (lParam > 3) break;
          std::string name = kPixelTypes[lParam].name;
          CScanParameters* p = wParam == 0 ? final_ : prescan_.get();
          if (!p) break;
          SetPixelTypeByName(name, *p);
          auto& table = platform::HandleTable::process();
          const std::uint32_t h = table.add(&name);
          BroadcastToPages(wParam == 0 ? kBcOutputDepth : kBcPreviewDepth, 0, h);
          table.remove(h);
          break;
        }
        default: break;
      }
    } catch (const CCMainUIException&) {
      raise(EX_ERROR, "CMainUI::OnBroadcast");
    } catch (const CCException&) {
      raise(EX_ERROR, "CMainUI::OnBroadcast");
    }
  } catch (const CCMainUIException&) {
  }
}

namespace {
// The session's dialog: a modeless CMainUI shown on the application's thread.
// Dialogs closed while a handler of theirs ran, waiting for the event loop to delete them; any
// still here when the library unloads go with it, while their code is there.
struct LateDialogs {
  ~LateDialogs() {
    if (!QCoreApplication::instance()) return;  // widgets cannot go after the application
    // A QPointer becomes null once the event loop has deleted its dialog, so only those still
    // waiting are deleted here.
    for (const QPointer<CMainUI>& d : dialogs) delete d.data();
  }
  std::vector<QPointer<CMainUI>> dialogs;
};
LateDialogs& lateDialogs() {
  static LateDialogs late;
  return late;
}

class MainDialog : public SourceDialog {
 public:
  explicit MainDialog(CSourceSession& s) : dlg_(std::make_unique<CMainUI>(s)) {
    dlg_->OnInitDialog();
    dlg_->show();
  }
  ~MainDialog() override {
    // Outside a handler the unique_ptr deletes the dialog at once.
    if (!dlg_->Handling()) return;
    // Closed from inside one of its own handlers (an application disabling the source in the
    // wake-up that Scan or Cancel gave it): it goes once the handler has returned.
    dlg_->hide();
    auto& late = lateDialogs().dialogs;
    // Dropping the entries already deleted keeps the list from growing with every closed dialog.
    std::erase_if(late, [](const QPointer<CMainUI>& d) { return d.isNull(); });
    late.emplace_back(dlg_.get());
    // Ownership passes to the event loop: without release() the unique_ptr would delete the dialog
    // while its handler is still on the stack.
    dlg_.release()->deleteLater();
  }
  void EnableControls() override { dlg_->EnableControls(); }
  void DisableControls() override { dlg_->DisableControls(); }
  void DisableScanButtons() override { dlg_->DisableScanButtons(); }
  void OnScan() override { dlg_->OnScan(); }

 private:
  std::unique_ptr<CMainUI> dlg_;
};
}  // namespace

int ShowSourceMessage(const std::string& text, const std::string& caption, unsigned style) {
  // A QCoreApplication alone cannot show widgets, so without a QApplication the message counts as
  // cancelled and nothing is displayed.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return kIdCancel;
  ::ui::MessageBoxRequest box;
  box.text = QString::fromStdString(text);
  box.caption = QString::fromStdString(caption);
  box.flags = style;
  return ::ui::messageBoxes()->show(box);
}

std::unique_ptr<SourceDialog> MakeMainDialog(CSourceSession& session) {
  // A TWAIN application without a running Qt application object cannot host the dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return std::make_unique<MainDialog>(session);
}

}  // namespace scansrc::ui
