/*
 * Runs one option tab: member values mirror the controls, and changes leave as broadcasts or as
 * batch settings written straight into the parameter sets. The constructor loads the starting
 * values and announces them before a control exists; OnAfterCreate then fills the lists, depth
 * before halftones and scanner type before page sizes, because each second step reads what the
 * first one settled. User actions arrive through OnCmdMsg and changes from elsewhere through
 * OnBroadcast, with UpdateData(true) reading the controls and UpdateData(false) writing them. The
 * feeder and page size handlers read the parameter set again after broadcasting, so the page shows
 * what was accepted rather than what was asked for.
 */
#include "apps/scansrc/ui/custom_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include "apps/scansrc/dlg_template.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/source_profile.h"

namespace scansrc::ui {
namespace {

// The template, the Item() lookups and the switch in OnCmdMsg share these ids, so a number must
// stay unique within the page.
enum : std::uint16_t {
  kBatchBox = 4667,
  kAdfBox = 4668,
  kPageSizeList = 4421,
  kDepthList = 4663,
  kHalftoneList = 4704,
  kMatchBox = 4641,
};

using namespace controls;

// Frames and labels carry 0xFFFF because no code looks them up. Each label stands directly before
// the list it names.
DlgTemplate customTemplate() {
  return PageTemplate(180, 201,
                      {
                          DlgControl(0xFFFF, kButton, kGroupBox, 7, 4, 166, 66, "Feeder"),
                          DlgControl(kBatchBox, kButton, kAutoCheck | kGroup | kTab, 14, 16, 90, 10, "&Flat Bed Batch"),
                          DlgControl(kAdfBox, kButton, kAutoCheck | kTab, 14, 30, 90, 10, "&ADF"),
                          DlgControl(0xFFFF, kStatic, 0, 14, 48, 44, 8, "Pa&ge Size"),
                          DlgControl(kPageSizeList, kCombo, kDropList | kVScroll | kTab, 62, 46, 104, 70),
                          DlgControl(0xFFFF, kButton, kGroupBox, 7, 74, 166, 44),
                          DlgControl(0xFFFF, kButton, kGroupBox, 7, 122, 166, 74, "Preview Window"),
                          DlgControl(0xFFFF, kStatic, 0, 14, 136, 56, 8, "&Depth"),
                          DlgControl(kDepthList, kCombo, kDropList | kVScroll | kTab, 74, 134, 92, 70),
                          DlgControl(0xFFFF, kStatic, 0, 14, 154, 58, 8, "&Halftone/Dither"),
                          DlgControl(kHalftoneList, kCombo, kDropList | kVScroll | kTab, 74, 152, 92, 70),
                          DlgControl(kMatchBox, kButton, kAutoCheck | kTab, 14, 176, 90, 10, "&Match O/P"),
                      });
}

// Qt selects the first entry when items go into an empty non-editable list, so callers set their
// own index afterwards.
void setItems(QComboBox* c, const QStringList& items) {
  if (!c) return;
  c->clear();
  c->addItems(items);
}

QStringList toList(const std::vector<std::string>& names) {
  QStringList l;
  for (const std::string& n : names) l << QString::fromStdString(n);
  return l;
}

// Callers treat an empty result as "no stored choice" and fall back to the first list entry.
std::string readText(const char* key) {
  CProfileItem item;
  std::string s;
  item.ReadString(key, &s);
  return s;
}

}  // namespace

// Without a primary screen the answer is false, so the 24-bit depth stays on offer.
bool IsPaletteScreen() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s && s->depth() <= 8;
}

// The lookup makes repeated calls harmless: a second page finds the template and does not write it
// again.
void RegisterCustomTemplate() {
  if (FindDlgTemplate(CCustomPage::kTemplate).empty())
    RegisterDlgTemplate(CCustomPage::kTemplate, WriteDlgTemplate(customTemplate()));
}

CCustomPage::CCustomPage(CSourceSession& owner, CScanParameters& prescan, std::string prescanDepth, CTabDialog* parent,
                         bool paletteScreen)
    : CBasePage(kTemplate, parent), owner_(owner), prescan_(prescan), palette_(paletteScreen) {
  RegisterCustomTemplate();
  // An empty name would match no list entry, so the preview starts in greys.
  depth_ = prescanDepth.empty() ? QString(kDepth256Grays) : QString::fromStdString(prescanDepth);
  // Without a parameter set both flags keep their initial 0, and the paper size sent below is 0
  // too.
  if (const CScanParameters* p = owner_.Parameters()) {
    adf_ = p->GetSheetFeeder() != 0;
    batch_ = p->GetBatchMode() != 0;
  }
  CProfileItem().ReadInt("NormalizeSettings", match_);
  SendText(kBcPreviewDepth, 0, depth_.toStdString());
  SendBroadcast(kBcFeeder, static_cast<std::uint32_t>(adf_), 0);
  SendBroadcast(kBcPaperSize, owner_.Parameters() ? static_cast<std::uint32_t>(owner_.Parameters()->GetPaperSize()) : 0,
                0);
}

// The halftone is filed under the depth that is selected when the page goes away.
CCustomPage::~CCustomPage() {
  saveHalftone();
  CProfileItem().WriteInt("NormalizeSettings", match_);
}

// Two depths have a profile key of their own, so each remembers its last halftone. With "256
// Grays" or "16 Million" nothing is written.
void CCustomPage::saveHalftone() {
  if (depth_ == kDepth256Colors)
    CProfileItem().WriteString("Color256PrevHT", halftone_.toStdString().c_str());
  else if (depth_ == kDepthBW)
    CProfileItem().WriteString("BWPrevHT", halftone_.toStdString().c_str());
}

// Guards the broadcast handlers that touch controls: the page must be the one in front and its
// controls must exist.
bool CCustomPage::current() const { return Parent() && Parent()->CurrentPage() == this && HasControls(); }

// Tells whether the user may switch the feeder. Types 2 and 6 pass; 0 and 1 have neither bit of
// the mask; 4 is refused because applyScannerType forces the feeder on for it. No driver counts as
// type 0.
bool CCustomPage::feederTypeEnabled() const {
  ScannerDS* d = owner_.Driver();
  const std::uint16_t type = d ? DriverOr([&] { return d->GetScannerType(); }, std::uint16_t{0}) : 0;
  return (type & 6) != 0 && type != 4;
}

// Controls are looked up one by one, and a missing one leaves its member as it was.
void CCustomPage::DoDataExchange(::ui::CDataExchange& dx) {
  if (auto* c = Item<QComboBox>(kDepthList)) dx.CBString(c, depth_);
  if (auto* c = Item<QComboBox>(kHalftoneList)) dx.CBString(c, halftone_);
  if (auto* b = Item<QAbstractButton>(kAdfBox)) dx.Check(b, adf_);
  if (auto* b = Item<QAbstractButton>(kBatchBox)) dx.Check(b, batch_);
  if (auto* c = Item<QComboBox>(kPageSizeList)) dx.CBString(c, pageSize_);
  if (auto* b = Item<QAbstractButton>(kMatchBox)) dx.Check(b, match_);
  CBasePage::DoDataExchange(dx);
}

// Each name depends on a bit in the driver's answer, and a null driver gives an empty list. For
// example colour 0x1000000, grey 0x100 and B/W 2 give four names, or three when `withTrueColour`
// is false; colour 0x100 alone gives just "256 Colors".
QStringList DepthNames(ScannerDS* d, bool withTrueColour) {
  const auto depths = [&](auto f) { return d ? DriverOr(f, 0u) : 0u; };
  const std::uint32_t colour = depths([&] { return d->GetColorDepth(); });
  const std::uint32_t grey = depths([&] { return d->GetGrayScaleDepth(); });
  const std::uint32_t bw = depths([&] { return d->GetBWDepth(); });
  QStringList items;
  if (colour & 0x1000000) {
    if (withTrueColour) items << kDepth24;
    items << kDepth256Colors;
  } else if (colour & 0x100) {
    items << kDepth256Colors;
  }
  if (grey & 0x100) items << kDepth256Grays;
  if (bw & 2) items << kDepthBW;
  return items;
}

// Grey and 24-bit depths get "None" alone. A null driver reports colour depth 0, so "256 Colors"
// still gets "None" and "Ordered".
QStringList HalftoneNames(ScannerDS* d, const QString& depth) {
  const auto names = [&](auto f) { return d ? toList(DriverOr(f, std::vector<std::string>())) : QStringList(); };
  QStringList items{"None"};
  if (depth == kDepth256Colors) {
    const std::uint32_t colour = d ? DriverOr([&] { return d->GetColorDepth(); }, 0u) : 0u;
    if (!(colour & 0x100)) items << "Ordered";
    items << names([&] { return d->Get256ColorHalftones(); });
  } else if (depth == kDepthBW) {
    items << names([&] { return d->GetBWHalftones(); });
  }
  return items;
}

// Keeps depth_ if the scanner offers it, otherwise takes the first entry. depth_ is then read back
// from the list, so it becomes empty when the scanner offers no depth.
void CCustomPage::fillDepths() {
  auto* list = Item<QComboBox>(kDepthList);
  if (!list) return;
  setItems(list, DepthNames(owner_.Driver(), !palette_));
  int at = list->findText(depth_, Qt::MatchExactly);
  if (at < 0 || (depth_.isEmpty() && firstFill_)) at = 0;
  list->setCurrentIndex(at);
  depth_ = list->currentText();
}

// Needs depth_ to be settled, since it selects both the names and the profile key. A stored name
// the driver no longer lists falls back to entry 0, "None".
void CCustomPage::fillHalftones() {
  auto* list = Item<QComboBox>(kHalftoneList);
  if (!list) return;
  setItems(list, HalftoneNames(owner_.Driver(), depth_));
  const std::string choice = depth_ == kDepth256Colors ? readText("Color256PrevHT")
                             : depth_ == kDepthBW      ? readText("BWPrevHT")
                                                       : "";
  const int at = choice.empty() ? -1 : list->findText(QString::fromStdString(choice), Qt::MatchExactly);
  list->setCurrentIndex(at < 0 ? 0 : at);
  halftone_ = list->currentText();
}

// Needs the final adf_, so applyScannerType runs before it. The parameter set's index is range
// checked: with 4 names, index 4 is refused and the first entry shown. A driver without names
// gives a disabled list holding "None".
void CCustomPage::fillPageSizes() {
  auto* list = Item<QComboBox>(kPageSizeList);
  if (!list) return;
  ScannerDS* d = owner_.Driver();
  const QStringList names = toList(d ? DriverOr([&] { return d->GetADFPageSizeNames(); }, std::vector<std::string>())
                                     : std::vector<std::string>());
  setItems(list, names.isEmpty() ? QStringList{"None"} : names);
  list->setEnabled(adf_ && !names.isEmpty());
  const int index = owner_.Parameters() ? owner_.Parameters()->GetPaperSize() : 0;
  pageSize_ = index >= 0 && index < names.size() ? names[index] : QString();
  if (pageSize_.isEmpty() || !adf_) pageSize_ = list->itemText(0);
  // onPageSize starts by reading the controls, so the members must be written to them first or the
  // values just chosen would be lost.
  UpdateData(false);
  onPageSize();
}

// Type 4 turns the feeder on and greys its box; other types with a bit of mask 6 leave the choice
// to the user. Example: type 2 enables the box and keeps adf_, type 4 sets adf_ to 1 and disables
// it.
void CCustomPage::applyScannerType() {
  ScannerDS* d = owner_.Driver();
  const std::uint16_t type = d ? DriverOr([&] { return d->GetScannerType(); }, std::uint16_t{0}) : 0;
  auto* adfBox = Item(kAdfBox);
  auto* batchBox = Item(kBatchBox);
  if (adfBox) adfBox->setEnabled((type & 6) != 0);
  if (type == 4) {
    adf_ = 1;
    if (adfBox) adfBox->setEnabled(false);
  }
  // Feeder and flatbed batch exclude each other, so batch mode is cleared in the page and in both
  // parameter sets.
  if (adf_) {
    batch_ = 0;
    if (CScanParameters* p = owner_.Parameters()) p->SetBatchMode(0);
    prescan_.SetBatchMode(0);
    if (batchBox) batchBox->setEnabled(false);
  } else if (batchBox) {
    // A feeder that is off can still be switched on: only a scanner without one keeps "ADF" grey.
    batchBox->setEnabled(true);
  }
}

void CCustomPage::OnAfterCreate() {
  fillDepths();
  fillHalftones();
  applyScannerType();
  fillPageSizes();
  UpdateData(false);
  firstFill_ = false;
}

void CCustomPage::onFeeder() {
  UpdateData(true);
  auto* list = Item<QComboBox>(kPageSizeList);
  if (list) list->setEnabled(adf_);
  SendBroadcast(kBcFeeder, static_cast<std::uint32_t>(adf_), 0);
  // The broadcast may have been turned down, so the parameter set decides; the final
  // UpdateData(false) then corrects the box. Without a set the box's own state stands.
  if (const CScanParameters* p = owner_.Parameters()) adf_ = p->GetSheetFeeder() != 0;
  if (adf_) {
    batch_ = 0;
    if (auto* b = Item(kBatchBox)) b->setEnabled(false);
    // "None" is the placeholder for a driver without page names, so there is nothing to pick.
    if (list && pageSize_ == "None") list->setEnabled(false);
  } else {
    if (auto* b = Item(kBatchBox)) b->setEnabled(true);
    if (list) pageSize_ = list->itemText(0);
  }
  UpdateData(false);
}

// Takes a new feeder page through three stages: skip when nothing changed, test it against the
// application's sizes, then broadcast it and show the result.
void CCustomPage::onPageSize() {
  UpdateData(true);
  auto* list = Item<QComboBox>(kPageSizeList);
  CScanParameters* p = owner_.Parameters();
  if (!list || !p) return;
  const int index = list->currentIndex();
  // lastPageSize_ starts at -1, so the first call with the feeder on gets past this test even for
  // index 0.
  if (index == lastPageSize_ || !adf_) return;
  ScannerDS* d = owner_.Driver();
  if (d && !owner_.allowedSizes.empty() && fixedCrop_ == 0) {
    // The application's page size must still fit the bed the feeder page makes.
    bool fits = false;
    try {
      // The candidate is set in the driver just for the test, and the parameter set's size is put
      // back once the test returns. A CCException from any of these calls counts as not fitting.
      d->SetADFPageSize(static_cast<std::uint16_t>(index));
      fits = owner_.PageSizeFits(owner_.supportedSize);
      d->SetADFPageSize(static_cast<std::uint16_t>(p->GetPaperSize()));
    } catch (const CCException&) {
      fits = false;
    }
    if (!fits) {
      // Back to the last accepted entry, or to the first when none was accepted yet.
      list->setCurrentIndex(lastPageSize_ < 0 ? 0 : lastPageSize_);
      return;
    }
  }
  lastPageSize_ = index;
  // An index the set already holds needs no broadcast. Otherwise the size goes out before the crop
  // that belongs to it, and the marquee message comes last.
  if (p->GetPaperSize() != index) {
    SendBroadcast(kBcPaperSize, static_cast<std::uint32_t>(index), 0);
    Rect crop = cropForPageSize ? cropForPageSize(index) : Rect{};
    SendBroadcastWith(kBcCrop, 0, crop);
    SendBroadcast(kBcMarquee, 0, 0);
  }
  // The parameter set has the last word. An index beyond the list, such as 5 with 4 entries, shows
  // entry 0.
  list->setCurrentIndex(p->GetPaperSize() < list->count() ? p->GetPaperSize() : 0);
  pageSize_ = list->currentText();
}

// Buttons report code 0 and lists code 1. Any other code for this page's ids is returned as
// unhandled, and unknown ids go to the base class.
bool CCustomPage::OnCmdMsg(int id, int code) {
  switch (id) {
    case kAdfBox:
      if (code != 0) return false;
      onFeeder();
      return true;
    case kBatchBox:
      if (code != 0) return false;
      UpdateData(true);
      if (CScanParameters* p = owner_.Parameters()) p->SetBatchMode(static_cast<std::uint32_t>(batch_));
      // Batch mode is a matter of the final scan; the prescan set is held at 0 whatever the box
      // says.
      prescan_.SetBatchMode(0);
      return true;
    case kDepthList:
      if (code != 1) return false;
      UpdateData(true);
      SendText(kBcPreviewDepth, 0, depth_.toStdString());
      fillHalftones();  // the halftones belong to the depth
      return true;
    case kHalftoneList:
      if (code != 1) return false;
      UpdateData(true);
      // saveHalftone works on the members, so the selection has to be read first.
      saveHalftone();
      return true;
    case kPageSizeList:
      if (code != 1) return false;
      onPageSize();
      return true;
    case kMatchBox:
      if (code != 0) return false;
      // Nothing is sent: match_ is consulted at the next output depth broadcast and stored by the
      // destructor.
      UpdateData(true);
      return true;
    default: return CBasePage::OnCmdMsg(id, code);
  }
}

void CCustomPage::OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  switch (command) {
    case kBcFixedCrop: fixedCrop_ = static_cast<int>(wParam); break;
    case kBcOutputDepth: {
      // Without "Match O/P" the preview depth is independent of the output depth.
      if (!match_) break;
      const QString name = QString::fromStdString(BroadcastText(lParam));
      // A palette screen cannot take over 24-bit colour; the previous depth stays and is sent
      // again.
      if (!(name == kDepth24 && palette_)) depth_ = name;
      SendText(kBcPreviewDepth, 0, depth_.toStdString());
      if (current()) {
        // The depth goes into its list first, then the halftones are rebuilt for it. Reading back
        // takes what the lists really show, and the second send reports that.
        UpdateData(false);
        fillHalftones();
        UpdateData(true);
        SendText(kBcPreviewDepth, 0, depth_.toStdString());
      }
      break;
    }
    case kBcPreviewDepth:
      if (!current()) break;
      depth_ = QString::fromStdString(BroadcastText(lParam));
      UpdateData(false);
      fillHalftones();
      UpdateData(true);
      SendText(kBcPreviewDepth, 0, depth_.toStdString());
      break;
    case kBcOperationStarts:
    case kBcOperationEnds: {
      if (!current()) break;
      // Controls are greyed when an operation starts. When it ends they return under their usual
      // rules: the feeder box if the type lets the user choose, the page sizes if the feeder is on
      // and has named pages.
      const bool on = command == kBcOperationEnds;
      if (auto* w = Item(kDepthList)) w->setEnabled(on);
      if (auto* w = Item(kAdfBox)) w->setEnabled(on && feederTypeEnabled());
      if (auto* w = Item(kPageSizeList)) w->setEnabled(on && adf_ && pageSize_ != "None");
      break;
    }
    default: break;
  }
}

}  // namespace scansrc::ui
