/*
 * Edits the scan area and the output settings, keeping the area in crop_ in 1/1200 inch while the
 * edit fields hold text in the chosen unit. A typed or stepped value becomes a candidate
 * rectangle, passes CheckCrop, goes out through applyCrop and returns to the fields through
 * FormatFields; a refused one restores the old display. The constructor works out resolutions,
 * rotation and crop size before controls exist, so its helpers tolerate missing ones.
 * OnAfterCreate fills the controls, with created_ and first_ holding back handlers until the state
 * is complete. OnBroadcast takes changes from elsewhere into the same members.
 */
#include "apps/scansrc/ui/layout_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apps/scansrc/dlg_template.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/source_profile.h"
#include "apps/scansrc/ui/controls.h"
#include "apps/scansrc/ui/custom_page.h"
#include "apps/scansrc/ui/main_ui.h"

namespace scansrc::ui {
namespace {

// The edits show left, top, height and width, but the spins stand for the four edges: kHeightEdit
// works with kBottomSpin and kWidthEdit with kRightSpin.
enum : std::uint16_t {
  kLeftEdit = 4400,
  kTopEdit = 4401,
  kHeightEdit = 4402,
  kWidthEdit = 4403,
  kLeftSpin = 4404,
  kTopSpin = 4405,
  kRightSpin = 4406,
  kBottomSpin = 4407,
  kUnitsList = 4410,
  kLayoutDepthList = 4411,
  kLayoutHalftoneList = 4412,
  kResolutionList = 4413,
  kResolutionEdit = 4414,
  kResolutionSpin = 4415,
  kCropList = 4420,
  kRotationList = 4554,
  kMirrorBox = 4639,
};
// The location controls that enableFields switches as one group.
constexpr int kFields[] = {kLeftEdit, kTopEdit, kHeightEdit, kWidthEdit, kLeftSpin, kTopSpin, kRightSpin, kBottomSpin};

// Units per inch as a whole-number fraction, for example 254/100 for 2.54 centimetres, so that
// FormatLength can do without floating point.
struct UnitScale {
  const char* name;
  std::uint64_t n, d;
};
// N and D of each unit: v (1/1200 inch) shows as v x N / (D x 1200); pixels take the resolution as N.
constexpr UnitScale kUnits[] = {{"Pixels", 0, 1},         {"Inches", 1, 1},  {"Centimeters", 254, 100},
                                {"Millimeters", 254, 10}, {"Points", 72, 1}, {"Picas", 6, 1}};

// Name, width, height in 1/1200 inch, and the size code. A4 is 9921 wide: 9921 x 25.4 / 1200 is
// about 210 mm. Code 0 marks a size that has no code and can be picked by name alone.
constexpr PageSizeEntry kPageSizes[] = {
    {"A4", 9921, 14031, 1},      {"A5", 6987, 9921, 5},      {"B5", 8598, 12141, 2},
    {"Letter", 10199, 13199, 3}, {"Legal", 10199, 16799, 4}, {"Double Letter", 13199, 20409, 0},
    {"B4", 11811, 16724, 0},     {"A3", 14031, 19842, 0},
};

// `unit` is the position in the units list, so the order of kUnits matters and the limit 6 must
// match its length. An index outside it gives N = D = 1, which is inches.
UnitScale scaleOf(int unit, std::uint32_t ppi) {
  UnitScale s = unit >= 0 && unit < 6 ? kUnits[unit] : UnitScale{"", 1, 1};
  if (unit == 0) s.n = ppi;
  return s;
}

DlgTemplate layoutTemplate() {
  using namespace controls;
  // The spin is identified by a class name instead of a predefined class number, so the ordinal is
  // cleared.
  const auto spin = [](std::uint16_t id, int x, int y) {
    DlgItem i = DlgControl(id, 0, kWsTabStop, x, y, 9, 12);
    i.classOrdinal = 0;
    i.className = "HT2Spin";
    return i;
  };
  return PageTemplate(180, 201,
                      {
                          DlgControl(0xFFFF, kButton, kGroupBox, 7, 4, 166, 88, "Location"),
                          DlgControl(0xFFFF, kStatic, 0, 14, 18, 24, 8, "&Left"),
                          DlgControl(kLeftEdit, kEdit, kTab | kGroup | 0x80, 40, 16, 36, 12),
                          spin(kLeftSpin, 76, 16),
                          DlgControl(0xFFFF, kStatic, 0, 92, 18, 24, 8, "&Top"),
                          DlgControl(kTopEdit, kEdit, kTab | 0x80, 120, 16, 36, 12),
                          spin(kTopSpin, 156, 16),
                          DlgControl(0xFFFF, kStatic, 0, 14, 36, 24, 8, "&Width"),
                          DlgControl(kWidthEdit, kEdit, kTab | 0x80, 40, 34, 36, 12),
                          spin(kRightSpin, 76, 34),
                          DlgControl(0xFFFF, kStatic, 0, 92, 36, 26, 8, "&Height"),
                          DlgControl(kHeightEdit, kEdit, kTab | 0x80, 120, 34, 36, 12),
                          spin(kBottomSpin, 156, 34),
                          DlgControl(0xFFFF, kStatic, 0, 14, 54, 24, 8, "&Units"),
                          DlgControl(kUnitsList, kCombo, kDropList | kWsVScroll | kTab, 50, 52, 115, 80),
                          DlgControl(0xFFFF, kStatic, 0, 14, 72, 34, 8, "C&rop Size"),
                          DlgControl(kCropList, kCombo, kDropList | kWsVScroll | kTab, 50, 70, 115, 80),
                          DlgControl(0xFFFF, kButton, kGroupBox, 7, 98, 166, 98, "Output"),
                          DlgControl(0xFFFF, kStatic, 0, 14, 112, 40, 8, "&Depth"),
                          DlgControl(kLayoutDepthList, kCombo, kDropList | kWsVScroll | kTab, 70, 110, 95, 80),
                          DlgControl(0xFFFF, kStatic, 0, 14, 130, 40, 8, "&Resolution"),
                          DlgControl(kResolutionList, kCombo, kDropList | kWsVScroll | kTab, 70, 128, 50, 80),
                          DlgControl(kResolutionEdit, kEdit, kTab | 0x80, 122, 128, 34, 12),
                          spin(kResolutionSpin, 156, 128),
                          DlgControl(0xFFFF, kStatic, 0, 14, 148, 54, 8, "H&alftone/Dither"),
                          DlgControl(kLayoutHalftoneList, kCombo, kDropList | kWsVScroll | kTab, 70, 146, 95, 80),
                          DlgControl(0xFFFF, kStatic, 0, 14, 166, 40, 8, "R&otation"),
                          DlgControl(kRotationList, kCombo, kDropList | kWsVScroll | kTab, 70, 164, 95, 80),
                          DlgControl(kMirrorBox, kButton, kAutoCheck | kTab, 14, 180, 60, 10, "&Mirror"),
                      });
}

std::string profileText(const char* key) {
  std::string s;
  CProfileItem().ReadString(key, &s);
  return s;
}

}  // namespace

QString FormatLength(std::uint32_t v, int unit, std::uint32_t pixelsPerInch) {
  const UnitScale s = scaleOf(unit, pixelsPerInch);
  // The product can already need close to 64 bits, and the multiplication by 1000 below would
  // overflow them.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(v) * s.n;
  const std::uint64_t whole = static_cast<std::uint64_t>(scaled / (s.d * 1200));
  if (unit == 0) return QString::number(whole);
  const std::uint64_t thousandths = static_cast<std::uint64_t>(scaled * 1000 / (s.d * 1200)) % 1000;
  // The padding keeps the place value: 5 thousandths must read "1.005", not "1.5".
  return QString("%1.%2").arg(whole).arg(thousandths, 3, 10, QChar('0'));
}

// The inverse of FormatLength: "1.5" inches gives 1800. Text that does not start with a number
// gives 0, and anything after the number is ignored.
std::int32_t ParseLength(const QString& text, int unit, std::uint32_t pixelsPerInch) {
  const UnitScale s = scaleOf(unit, pixelsPerInch);
  // Pixels with an unknown resolution have N = 0, which would be a division by zero below.
  if (s.n == 0) return 0;
  const std::string t = text.toStdString();
  const double x = std::strtod(t.c_str(), nullptr);
  const double v = static_cast<double>(s.d) * x * 1200.0 / static_cast<double>(s.n);
  // Keeps the value inside the 32-bit range, since converting a larger double or a NaN to an
  // integer is undefined.
  if (!std::isfinite(v) || std::fabs(v) > 2e9) return 0;
  // The fraction is dropped, so "20.999" centimetres gives 9920 although 9921 was displayed. The
  // exact area is therefore kept in crop_ and not in the texts.
  return static_cast<std::int32_t>(v);
}

// Returns the index of the first entry not below the typed resolution, so `custom` must be in
// ascending order. With 100x100, 300x300 and 600x600, "200x200" gives index 1 and "900" gives 2.
// Text without a number counts as 0 and selects the first entry.
int ParseCustomResolution(const QString& text, std::span<const std::uint32_t> custom) {
  if (custom.empty()) return 0;
  std::string t = text.toLower().toStdString();
  if (const auto x = t.find('x'); x != std::string::npos) t.resize(x);
  const long n = std::strtol(t.c_str(), nullptr, 10);
  // Entries carry x in the high and y in the low 16 bits. The typed number is used for both, which
  // makes a plain integer comparison work.
  const std::uint32_t packed = static_cast<std::uint32_t>(n) << 16 | (static_cast<std::uint32_t>(n) & 0xFFFF);
  const auto it = std::find_if(custom.begin(), custom.end(), [&](std::uint32_t e) { return e >= packed; });
  // Past every entry: the last one.
  return it == custom.end() ? static_cast<int>(custom.size()) - 1 : static_cast<int>(it - custom.begin());
}

std::span<const PageSizeEntry> PageSizes() { return kPageSizes; }

// The test for a nonzero code keeps code 0 from matching the first uncoded size, "Double Letter".
QString PageSizeName(std::uint16_t code) {
  for (const PageSizeEntry& p : kPageSizes)
    if (p.code && p.code == code) return p.name;
  return "Custom";
}

// Does nothing when the template is already in the table, so each new page may call it.
void RegisterLayoutTemplate() {
  if (FindDlgTemplate(CLayoutPage::kTemplate).empty())
    RegisterDlgTemplate(CLayoutPage::kTemplate, WriteDlgTemplate(layoutTemplate()));
}

CLayoutPage::CLayoutPage(CSourceSession& session, CMainUI& dialog)
    : CTABPage(kTemplate, &dialog), session_(session), dialog_(dialog) {
  RegisterLayoutTemplate();
  CScanParameters* final = session_.Parameters();
  // Without a parameter set, pixelType_ stays empty and becomes "256 Grays" further down, and no
  // resolution is announced.
  if (final) {
    pixelType_ = QString::fromStdString(CMainUI::GetPixelTypeName(*final));
    // The set counts quarter turns from 0 to 3, while this page and its broadcasts use 0, 1, 2 and
    // 4. Three turns become code 4, and a value out of range becomes no rotation.
    static constexpr int kCodes[] = {0, 1, 2, 4};
    const int r = final->GetRotation();
    rotation_ = r >= 0 && r <= 3 ? kCodes[r] : 0;
    mirror_ = final->GetMirror() != 0;
  }
  CProfileItem settings;
  units_ = QString::fromStdString(profileText("Units"));
  cropSize_ = PageSizeName(session_.supportedSize);
  settings.ReadInt("UseCustomRes", useCustom_);
  // Resolution lists: the application's constraint, else the driver's.
  if (!session_.allowedXResolutions.empty()) {
    // One number per resolution is packed for both axes: 300 becomes 0x012C012C. Standard and
    // custom lists are then the same.
    for (std::uint16_t v : session_.allowedXResolutions) constrained_.push_back(std::uint32_t(v) << 16 | v);
    std_ = cust_ = constrained_;
  } else {
    std_ = session_.StandardResolutions();
    cust_ = session_.CustomResolutions();
  }
  if (final) {
    const std::uint32_t x = static_cast<std::uint32_t>(final->GetXResolution());
    // std_ ascends but the list shows the highest resolution first, so positions are mirrored.
    // With 100, 200, 300 and 600, x = 200 is found at 1 and resIndex_ becomes 4 - 1 - 1 = 2. A
    // resolution above the last entry gives -1 and is not broadcast.
    const auto it = std::find_if(std_.begin(), std_.end(), [&](std::uint32_t e) { return e >= (x << 16 | x); });
    const int i = static_cast<int>(it - std_.begin());
    resIndex_ = static_cast<int>(std_.size()) - 1 - i;
    if (it != std_.end()) SendBroadcast(kBcResolution, 0, *it);
  }
  if (pixelType_.isEmpty()) pixelType_ = kDepth256Grays;
  SendText(kBcOutputDepth, 0, pixelType_.toStdString());
  SendBroadcast(kBcMirror, static_cast<std::uint32_t>(mirror_), 0);
  SendBroadcast(kBcRotation, static_cast<std::uint32_t>(rotation_), 0);
  int previewWindow = 0;
  settings.ReadInt("PreviewWindow", previewWindow);
  // A nonzero setting starts the page with the location fields locked; broadcast 4113 can open
  // them later.
  editable_ = previewWindow == 0;
  // No control exists yet, so these calls settle cropSize_, fixed_ and the session's size code,
  // and announce the crop mode.
  fillCropSizes();
  onCropSizeChange();
}

// As on the Custom page, each of the two depths with halftones has its own key, but these keys are
// separate from the preview's.
CLayoutPage::~CLayoutPage() {
  CProfileItem settings;
  settings.WriteString("Units", units_.toStdString().c_str());
  settings.WriteInt("UseCustomRes", useCustom_);
  if (pixelType_ == kDepth256Colors)
    settings.WriteString("Color256HT", halftone_.toStdString().c_str());
  else if (pixelType_ == kDepthBW)
    settings.WriteString("BWHT", halftone_.toStdString().c_str());
}

// created_ is tested first because broadcasts can arrive, and the constructor's helpers can run,
// before there are controls to write to.
bool CLayoutPage::active() const { return created_ && Parent() && Parent()->CurrentPage() == this; }

// The driver packs the width in the high and the height in the low 16 bits: 0x27D836B0 is 10200 x
// 14000. With no driver the bed is empty, so no listed page size fits.
Rect CLayoutPage::bed() {
  ScannerDS* d = session_.Driver();
  const std::uint32_t b = d ? DriverOr([&] { return d->GetBedSize(); }, 0u) : 0u;
  return Rect{0, 0, static_cast<std::int32_t>(b >> 16), static_cast<std::int32_t>(b & 0xFFFF)};
}

std::uint32_t CLayoutPage::pixelsPerInch() const {
  // The selected standard entry's x resolution; with "Custom" or none, the final set's.
  const int count = static_cast<int>(std_.size());
  // Undoes the mirrored list order: with four entries, list position 0 reads std_[3], the highest.
  if (resIndex_ >= 0 && resIndex_ < count) return std_[static_cast<std::size_t>(count - 1 - resIndex_)] >> 16;
  const CScanParameters* p = session_.Parameters();
  return p ? static_cast<std::uint32_t>(p->GetXResolution()) : 0;
}

// The resolution is exchanged by position, because the "Custom" entry is recognised by its index.
// The other lists go by text, so their entries may change order or number.
void CLayoutPage::DoDataExchange(::ui::CDataExchange& dx) {
  if (auto* b = Item<QAbstractButton>(kMirrorBox)) dx.Check(b, mirror_);
  if (auto* c = Item<QComboBox>(kResolutionList)) dx.CBIndex(c, resIndex_);
  if (auto* e = Item<QLineEdit>(kLeftEdit)) dx.Text(e, left_);
  if (auto* e = Item<QLineEdit>(kTopEdit)) dx.Text(e, top_);
  if (auto* e = Item<QLineEdit>(kResolutionEdit)) dx.Text(e, resolution_);
  if (auto* e = Item<QLineEdit>(kHeightEdit)) dx.Text(e, height_);
  if (auto* e = Item<QLineEdit>(kWidthEdit)) dx.Text(e, width_);
  if (auto* c = Item<QComboBox>(kLayoutDepthList)) dx.CBString(c, pixelType_);
  if (auto* c = Item<QComboBox>(kLayoutHalftoneList)) dx.CBString(c, halftone_);
  if (auto* c = Item<QComboBox>(kUnitsList)) dx.CBString(c, units_);
  if (auto* c = Item<QComboBox>(kCropList)) dx.CBString(c, cropSize_);
}

// A spin step is 50 units, or 1/24 inch. The upper limit goes in the high word and 0 in the low
// word: a bed 10200 wide gives 204. Left and right share one range because both are positions on
// the bed, not lengths.
void CLayoutPage::setSpinRanges(Rect b) {
  const auto range = [this](int id, std::int32_t hi) {
    if (auto* s = Item<ControlWidget>(id))
      s->Message(kWmUser + 2, 0, static_cast<std::uint32_t>(std::max(hi, 0)) << 16);
  };
  range(kLeftSpin, b.right / 50);
  range(kRightSpin, b.right / 50);
  range(kTopSpin, b.bottom / 50);
  range(kBottomSpin, b.bottom / 50);
}

void CLayoutPage::OnAfterCreate() {
  // The resolution spin steps through an index into cust_, the other four through edge positions,
  // hence the two handlers.
  for (int id : {kLeftSpin, kTopSpin, kRightSpin, kBottomSpin, kResolutionSpin})
    if (auto* s = dynamic_cast<Ht2Spin*>(Item(id)))
      s->stepped = [this](int which) { which == kResolutionSpin ? onCustomResolutionSpin() : onEdgeSpin(which); };
  for (int id : {kLeftEdit, kTopEdit, kHeightEdit, kWidthEdit, kResolutionEdit})
    if (auto* e = Item<QLineEdit>(id))
      QObject::connect(e, &QLineEdit::editingFinished, e, [this, id] {
        // Ignores editing signals that come before the members and the spins have been set up.
        if (!created_) return;
        id == kResolutionEdit ? onCustomResolutionEdit() : onEdgeEdit(id);
      });
  setSpinRanges(bed());
  auto* resSpin = Item<ControlWidget>(kResolutionSpin);
  // Without custom resolutions the stored "use custom" choice cannot hold, so it is cleared before
  // enableCustomResolution reads it.
  if (cust_.empty()) {
    if (resSpin) resSpin->Message(kWmUser + 2, 0, 0);
    useCustom_ = 0;
    resolution_ = "None";
  } else if (resSpin) {
    // The highest position is the last valid index of cust_: three entries give 0 to 2.
    resSpin->Message(kWmUser + 2, 0, static_cast<std::uint32_t>(cust_.size() - 1) << 16);
  }
  // FormatFields moves a spin only when its text changes, so the starting positions are set here
  // from the area the constructor may have chosen.
  for (auto [id, v] : {std::pair{kLeftSpin, crop_.left},
                       {kTopSpin, crop_.top},
                       {kRightSpin, crop_.right},
                       {kBottomSpin, crop_.bottom}})
    if (auto* s = Item<ControlWidget>(id)) s->Message(kWmUser + 4, static_cast<std::uint32_t>(v / 50), 0);
  if (auto* r = Item<QComboBox>(kRotationList)) r->addItems({"None", "90 Deg", "180 Deg", "270 Deg"});
  // From here on active() can be true, so the calls below may write to the controls.
  created_ = true;
  if (auto* r = Item<QComboBox>(kRotationList)) r->setCurrentIndex(rotation_ == 4 ? 3 : rotation_ <= 2 ? rotation_ : 0);
  fillCropSizes();
  UpdateData(false);
  fillResolutions();
  fillHalftones();
  fillPixelTypes();
  fillUnits();
  // The lists were still empty at the first UpdateData(false). This one selects the entries that
  // match the members.
  UpdateData(false);
  auto* units = Item<QComboBox>(kUnitsList);
  // unit_ is an index into kUnits as well as into the list. A stored name that matches nothing
  // falls back to entry 0, "Pixels".
  unit_ = units ? units->currentIndex() : -1;
  if (unit_ < 0) {
    if (units) units->setCurrentIndex(0);
    unit_ = 0;
  }
  SendBroadcast(kBcUnits, static_cast<std::uint32_t>(unit_), 0);
  // The texts can be made only now that the unit is known. Clearing first_ afterwards lets the
  // units and resolution handlers act.
  FormatFields(&crop_);
  first_ = false;
  enableCustomResolution();
  onCropSizeChange();
  // onCropSizeChange has already dealt with a fixed size; this covers a page that starts locked.
  if (!editable_ && !fixed_) enableFields(false);
}

void CLayoutPage::enableFields(bool on) {
  for (int id : kFields)
    if (QWidget* w = Item(id)) w->setEnabled(on);
}

// Takes over a rectangle and refreshes the texts and spins that changed. A null rectangle leaves
// crop_ alone; during setup it zeroes the texts, later it does nothing.
void CLayoutPage::FormatFields(const Rect* r) {
  if (!r) {
    if (first_) {
      left_ = top_ = height_ = width_ = "0";
      if (active()) UpdateData(false);
    }
    return;
  }
  crop_ = *r;
  const std::uint32_t ppi = pixelsPerInch();
  const auto show = [&](QString& text, std::int32_t v, int editId, int spinId, std::int32_t edge) {
    const QString t = FormatLength(static_cast<std::uint32_t>(std::max(v, 0)), unit_, ppi);
    // An unchanged text leaves its edit and spin alone. Callers that need a full refresh, after a
    // new unit or a refused entry, empty the four strings first.
    if (t == text) return;
    text = t;
    if (!active()) return;
    if (auto* e = Item<QLineEdit>(editId)) e->setText(t);
    if (auto* s = Item<ControlWidget>(spinId))
      s->Message(kWmUser + 4, static_cast<std::uint32_t>(std::max(edge, 0) / 50), 0);
  };
  show(left_, crop_.left, kLeftEdit, kLeftSpin, crop_.left);
  show(top_, crop_.top, kTopEdit, kTopSpin, crop_.top);
  // The text is a length but the spin is an edge. With top 1200 and bottom 3600, the height reads
  // "2.000" inches and the spin stands at 3600 / 50 = 72.
  show(height_, crop_.bottom - crop_.top, kHeightEdit, kBottomSpin, crop_.bottom);
  show(width_, crop_.right - crop_.left, kWidthEdit, kRightSpin, crop_.right);
}

// Accepts a rectangle that lies within the bed and is larger than 40 preview pixels both ways.
bool CLayoutPage::CheckCrop(Rect r) {
  const Rect b = dialog_.GetBedRect();
  const Rect image = dialog_.Preview().GetImageRect();
  const std::int32_t iw = image.right - image.left, ih = image.bottom - image.top;
  // Before the preview is laid out there is no 40-pixel measure: nothing is accepted.
  if (iw <= 0 || ih <= 0) return false;
  // Converts 40 pixels to bed units: a bed 10200 wide drawn 400 pixels wide gives 1020, and the
  // crop must be wider than that.
  const auto minW = static_cast<std::int32_t>(static_cast<double>(b.right - b.left) * 40.0 / iw);
  const auto minH = static_cast<std::int32_t>(static_cast<double>(b.bottom - b.top) * 40.0 / ih);
  if (r.right > b.right || r.bottom > b.bottom) return false;
  if (r.bottom - r.top <= minH || r.right - r.left <= minW) return false;
  return r.left >= b.left && r.top >= b.top;  // inside the bed
}

// crop_ keeps the old area while the broadcasts run and changes in FormatFields, which needs the
// difference to update the texts.
void CLayoutPage::applyCrop(Rect r) {
  if (r == crop_) return;
  SendBroadcastWith(kBcCrop, 0, r);
  SendBroadcast(kBcMarquee, 0, 0);
  FormatFields(&r);
}

// Position 24 means an edge at 1200. Just that edge moves in the candidate, so stepping the left
// spin changes the width and leaves the right edge in place.
void CLayoutPage::onEdgeSpin(int id) {
  auto* s = Item<ControlWidget>(id);
  if (!s) return;
  const std::int32_t v = s->Message(kWmUser + 3, 0, 0) * 50;
  Rect r = crop_;
  std::int32_t* edge = id == kLeftSpin ? &r.left : id == kTopSpin ? &r.top : id == kRightSpin ? &r.right : &r.bottom;
  const std::int32_t old = *edge;
  *edge = v;
  if (CheckCrop(r) && !(r == crop_)) return applyCrop(r);
  FormatFields(&crop_);
  // The spin has already moved by itself, and FormatFields skips it because the text is unchanged,
  // so it is put back here. An old edge of 1230 returns to position 24.
  s->Message(kWmUser + 4, static_cast<std::uint32_t>(std::max(old, 0) / 50), 0);
}

void CLayoutPage::onEdgeEdit(int id) {
  UpdateData(true);
  // Height and width are turned into edges below: left 1200 and a width of "2" inches put the
  // right edge at 3600.
  const QString& text = id == kLeftEdit ? left_ : id == kTopEdit ? top_ : id == kHeightEdit ? height_ : width_;
  const std::int32_t v = ParseLength(text, unit_, pixelsPerInch());
  Rect r = crop_;
  if (id == kLeftEdit)
    r.left = v;
  else if (id == kTopEdit)
    r.top = v;
  else if (id == kHeightEdit)
    r.bottom = r.top + v;
  else
    r.right = r.left + v;
  if (CheckCrop(r) && !(r == crop_)) return applyCrop(r);
  // Refused: the old value again.
  left_ = top_ = height_ = width_ = QString();
  // The emptied strings differ from any formatted number, so the edits are rewritten over what the
  // user typed.
  FormatFields(&crop_);
}

void CLayoutPage::fillUnits() {
  auto* c = Item<QComboBox>(kUnitsList);
  if (!c) return;
  c->clear();
  for (const UnitScale& u : kUnits) c->addItem(u.name);
  // "Inches" is the default just for the first filling, when the profile names no unit.
  if (first_ && units_.isEmpty()) units_ = "Inches";
}

void CLayoutPage::fillResolutions() {
  auto* c = Item<QComboBox>(kResolutionList);
  if (!c) return;
  c->clear();
  if (!session_.Driver()) {
    c->addItem("None");
    return;
  }
  // Highest first, the reverse of std_. "Custom" follows at index std_.size(), which
  // onResolutionChange and the broadcast handler test for.
  for (auto it = std_.rbegin(); it != std_.rend(); ++it) c->addItem(QString("%1x%2").arg(*it >> 16).arg(*it & 0xFFFF));
  if (!cust_.empty()) c->addItem("Custom");
}

void CLayoutPage::onResolutionChange() {
  // Changes during setup, or with no area yet, are not choices of the user.
  if (first_ || crop_ == Rect{}) return;
  UpdateData(true);
  const int count = static_cast<int>(std_.size());
  // With four standard entries, index 4 is "Custom". No standard value is sent then;
  // enableCustomResolution sends the custom one.
  if (resIndex_ == count) {
    useCustom_ = 1;
    enableCustomResolution();
    return;
  }
  if (useCustom_) {
    useCustom_ = 0;
    enableCustomResolution();
  }
  // A length in pixels depends on the resolution, so the same area needs new texts. Other units do
  // not change.
  if (unit_ == 0) {
    left_ = top_ = height_ = width_ = QString();
    FormatFields(&crop_);
  }
  if (resIndex_ < 0 || resIndex_ >= count) resIndex_ = 0;
  UpdateData(false);
  if (count) SendBroadcast(kBcResolution, 0, std_[static_cast<std::size_t>(count - 1 - resIndex_)]);
}

// Switches the custom edit and spin. When turned on, it starts from the final set's resolution,
// rounded up to an entry of cust_, and lets the spin handler write the text and send the
// broadcast.
void CLayoutPage::enableCustomResolution() {
  auto* edit = Item(kResolutionEdit);
  auto* spin = Item<ControlWidget>(kResolutionSpin);
  if (edit) edit->setEnabled(useCustom_);
  if (spin) spin->setEnabled(useCustom_);
  if (!useCustom_ || !spin || cust_.empty()) return;
  const CScanParameters* p = session_.Parameters();
  const std::uint32_t x = p ? static_cast<std::uint32_t>(p->GetXResolution()) : 0;
  spin->Message(kWmUser + 4, ParseCustomResolution(QString::number(x), cust_), 0);
  onCustomResolutionSpin();
}

void CLayoutPage::onCustomResolutionSpin() {
  auto* spin = Item<ControlWidget>(kResolutionSpin);
  if (!spin || cust_.empty()) return;
  // The limit keeps a position past the end on the last entry. cust_ must not be empty here, or
  // size() - 1 would wrap around.
  const auto k = std::min<std::size_t>(static_cast<std::size_t>(spin->Message(kWmUser + 3, 0, 0)), cust_.size() - 1);
  resolution_ = QString("%1x%2").arg(cust_[k] >> 16).arg(cust_[k] & 0xFFFF);
  if (auto* e = Item<QLineEdit>(kResolutionEdit)) e->setText(resolution_);
  SendBroadcast(kBcResolution, 0, cust_[k]);
}

// Typed text is snapped to an entry by moving the spin: with 100 and 300 in cust_, "200" turns
// into "300x300".
void CLayoutPage::onCustomResolutionEdit() {
  UpdateData(true);
  const int k = ParseCustomResolution(resolution_, cust_);
  if (auto* spin = Item<ControlWidget>(kResolutionSpin)) spin->Message(kWmUser + 4, static_cast<std::uint32_t>(k), 0);
  onCustomResolutionSpin();
}

void CLayoutPage::fillPixelTypes() {
  auto* c = Item<QComboBox>(kLayoutDepthList);
  if (!c) return;
  c->clear();
  ScannerDS* d = session_.Driver();
  const auto depth = [&](auto f) { return d ? DriverOr(f, 0u) : 0u; };
  const std::uint32_t colour = depth([&] { return d->GetColorDepth(); });
  const std::uint32_t grey = depth([&] { return d->GetGrayScaleDepth(); });
  const std::uint32_t bw = depth([&] { return d->GetBWDepth(); });
  // The application's types are listed in reverse, each if the driver supports it too. Types 2 and
  // 3 both need the 24-bit colour bit.
  if (!session_.allowedPixelTypes.empty()) {
    for (auto it = session_.allowedPixelTypes.rbegin(); it != session_.allowedPixelTypes.rend(); ++it) {
      if (*it == 0 && (bw & 2)) c->addItem(kDepthBW);
      if (*it == 1 && (grey & 0x100)) c->addItem(kDepth256Grays);
      if (*it == 2 && (colour & 0x1000000)) c->addItem(kDepth24);
      if (*it == 3 && (colour & 0x1000000)) c->addItem(kDepth256Colors);
    }
    // pixelType_ is left alone here; in OnAfterCreate the UpdateData(false) that follows selects
    // it.
    c->setCurrentIndex(-1);
    return;
  }
  c->addItems(DepthNames(d));
  // A depth the scanner does not offer gives way to the first entry, and pixelType_ follows the
  // list.
  int at = pixelType_.isEmpty() ? -1 : c->findText(pixelType_, Qt::MatchStartsWith);
  if (at < 0) at = 0;
  c->setCurrentIndex(at);
  pixelType_ = c->currentText();
}

// Needs pixelType_, which selects the names and the profile key. No stored name, or one that is
// gone, means "None".
void CLayoutPage::fillHalftones() {
  auto* c = Item<QComboBox>(kLayoutHalftoneList);
  if (!c) return;
  c->clear();
  c->addItems(HalftoneNames(session_.Driver(), pixelType_));
  const std::string choice = pixelType_ == kDepth256Colors ? profileText("Color256HT")
                             : pixelType_ == kDepthBW      ? profileText("BWHT")
                                                           : "";
  const int at = choice.empty() ? -1 : c->findText(QString::fromStdString(choice), Qt::MatchExactly);
  c->setCurrentIndex(at < 0 ? 0 : at);
  halftone_ = c->currentText();
}

// Builds the list and corrects cropSize_ even when the control does not exist, since the
// constructor calls it too. Each caller goes on to onCropSizeChange, which announces the result.
void CLayoutPage::fillCropSizes() {
  const Rect b = bed();
  auto* c = Item<QComboBox>(kCropList);
  QStringList items;
  // Sizes are tested upright. On a bed of 10200 x 14000, Letter (10199 x 13199) fits and A4 is too
  // long at 14031.
  const auto fits = [&](const PageSizeEntry& p) { return p.width <= b.right && p.height <= b.bottom; };
  if (session_.allowedSizes.empty()) {
    items << "Custom";
    for (const PageSizeEntry& p : kPageSizes) {
      if (fits(p))
        items << p.name;
      else if (cropSize_ == p.name)
        cropSize_ = "Custom";
    }
    if (cropSize_.isEmpty() ||
        !std::any_of(items.begin(), items.end(), [&](const QString& i) { return i.startsWith(cropSize_); }))
      cropSize_ = "Custom";
  } else {
    // With sizes prescribed by the application, its first one replaces a choice that is not
    // available.
    const QString first = PageSizeName(session_.allowedSizes.front());
    for (std::uint16_t code : session_.allowedSizes) {
      if (code == 0) {
        items = QStringList{"Custom"};
      } else if (code <= 5) {
        if (session_.PageSizeFits(code))
          items << PageSizeName(code);
        else if (cropSize_ == PageSizeName(code))
          cropSize_ = first;
      }
    }
    if (cropSize_.isEmpty() || !items.contains(cropSize_)) cropSize_ = first;
  }
  // While the feeder is on, the crop size cannot be chosen, whatever the tests above decided.
  if (!cropSizeEnabled_) cropSize_ = "Custom";
  if (c) {
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(std::max(0, c->findText(cropSize_, Qt::MatchStartsWith)));
    c->setEnabled(cropSizeEnabled_);
  }
  fixed_ = cropSize_ != "Custom";
}

void CLayoutPage::onCropSizeChange() {
  if (active()) UpdateData(true);
  const PageSizeEntry* size = nullptr;
  for (const PageSizeEntry& p : kPageSizes)
    if (cropSize_ == p.name) size = &p;
  // The session gets the code for the chosen size; "Custom" and uncoded sizes such as A3 are
  // stored as 0.
  session_.supportedSize = size ? size->code : 0;
  if (cropSize_ == "Custom") {
    fixed_ = false;
    SendBroadcast(kBcFixedCrop, 0, 0);
    // Leaving a fixed size gives the fields back only if they are not locked.
    if (active()) enableFields(editable_);
    return;
  }
  if (!size) return;
  fixed_ = true;
  Rect r{0, 0, size->width, size->height};
  const Rect b = bed();
  if (CScanParameters* final = session_.Parameters()) {
    const Rect crop = dialog_.ReadCrop(*final, false);
    // Keeps the current corner where the page still fits, each axis by itself. A5 is 6987 wide on
    // a bed of 10200: a left edge of 1200 gives 1200 to 8187, while 4000 would reach 10987, so the
    // page stays at 0.
    if (crop.left + r.right < b.right) r.left += crop.left, r.right += crop.left;
    if (crop.top + r.bottom < b.bottom) r.top += crop.top, r.bottom += crop.top;
  }
  if (active()) enableFields(false);
  SendBroadcastWith(kBcFixedCrop, 1, r);
  SendBroadcast(kBcMarquee, 0, 0);
  FormatFields(&r);
}

// Lists report code 1 and the mirror box code 0; anything else goes to the base class.
bool CLayoutPage::OnCmdMsg(int id, int code) {
  if (code == 1) {
    switch (id) {
      case kUnitsList:
        if (first_ || crop_ == Rect{}) return true;
        UpdateData(true);
        if (auto* c = Item<QComboBox>(kUnitsList)) unit_ = c->currentIndex();
        // Empties the strings so that FormatFields rewrites each field in the new unit. crop_
        // itself does not change.
        left_ = top_ = height_ = width_ = QString();
        FormatFields(&crop_);
        SendBroadcast(kBcUnits, static_cast<std::uint32_t>(unit_), 0);
        return true;
      case kLayoutDepthList:
        UpdateData(true);
        SendText(kBcOutputDepth, 0, pixelType_.toStdString());
        // Comes after the new depth has been read, because the halftone names depend on it.
        fillHalftones();
        return true;
      case kLayoutHalftoneList:
        UpdateData(true);
        if (pixelType_ == kDepth256Colors) {
          CProfileItem().WriteString("Color256HT", halftone_.toStdString().c_str());
        } else if (pixelType_ == kDepthBW) {
          CProfileItem().WriteString("BWHT", halftone_.toStdString().c_str());
          // The list position is broadcast for black and white alone; a colour halftone is just
          // stored.
          if (auto* c = Item<QComboBox>(kLayoutHalftoneList))
            SendBroadcast(kBcHalftoneIndex, static_cast<std::uint32_t>(c->currentIndex()), 0);
        }
        return true;
      case kResolutionList: onResolutionChange(); return true;
      case kCropList: onCropSizeChange(); return true;
      case kRotationList: {
        auto* c = Item<QComboBox>(kRotationList);
        const int sel = c ? c->currentIndex() : 0;
        // List entry 3, "270 Deg", has code 4. An unchanged code is not sent, so setting the list
        // from a broadcast does not start another one.
        const int r = sel == 1 ? 1 : sel == 2 ? 2 : sel == 3 ? 4 : 0;
        if (r != rotation_) {
          rotation_ = r;
          SendBroadcast(kBcRotation, static_cast<std::uint32_t>(r), 0);
        }
        return true;
      }
      default: break;
    }
  } else if (code == 0 && id == kMirrorBox) {
    UpdateData(true);
    SendBroadcast(kBcMirror, static_cast<std::uint32_t>(mirror_), 0);
    return true;
  }
  return CTABPage::OnCmdMsg(id, code);
}

// Members are updated even before the controls exist, so OnAfterCreate later shows the latest
// values.
void CLayoutPage::OnBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  switch (command) {
    case kBcLeft:
    case kBcTop:
    case kBcRight:
    case kBcBottom: {
      // One edge is replaced in a copy of crop_. It is taken without CheckCrop and not broadcast
      // again.
      Rect r = crop_;
      const auto v = static_cast<std::int32_t>(lParam);
      (command == kBcLeft ? r.left : command == kBcTop ? r.top : command == kBcRight ? r.right : r.bottom) = v;
      FormatFields(&r);
      break;
    }
    case kBcResolution: {
      // Same mirrored lookup as in the constructor. A value above the last standard entry gives
      // -1, and pixelsPerInch then uses the final set.
      const auto it = std::find_if(std_.begin(), std_.end(), [&](std::uint32_t e) { return e >= lParam; });
      resIndex_ = static_cast<int>(std_.size()) - 1 - static_cast<int>(it - std_.begin());
      if (active() && !fixed_) UpdateData(false);
      break;
    }
    case 4113: {
      // wParam 0 or lParam 1 opens the fields and lParam 2 locks them; other values change
      // nothing. A fixed size keeps them grey even when opened, but editable_ remembers the state
      // for later.
      if (wParam == 0 || lParam == 1) {
        editable_ = true;
        if (active() && !fixed_) enableFields(true);
      } else if (lParam == 2) {
        editable_ = false;
        if (active()) enableFields(false);
      }
      break;
    }
    case kBcRotation:
      rotation_ = static_cast<int>(wParam);
      if (created_) {
        if (auto* c = Item<QComboBox>(kRotationList))
          c->setCurrentIndex(rotation_ == 4 ? 3 : rotation_ <= 2 ? rotation_ : 0);
        // Rebuilds the crop sizes for a rotated page, then shows the area the final set holds,
        // which overrides what onCropSizeChange displayed.
        if (wParam != 0) {
          fillCropSizes();
          onCropSizeChange();
          if (CScanParameters* f = session_.Parameters()) {
            const Rect r = dialog_.ReadCrop(*f, true);
            FormatFields(&r);
          }
        }
      }
      break;
    case kBcMirror:
      mirror_ = static_cast<int>(wParam);
      if (created_)
        if (auto* b = Item<QAbstractButton>(kMirrorBox)) b->setChecked(wParam != 0);
      break;
    case kBcCrop: {
      // lParam is a handle to a Rect in the process table, not a pointer. Handle 0 gives null,
      // which FormatFields ignores once setup is done.
      const Rect* r = lParam ? platform::HandleTable::process().get<Rect>(lParam) : nullptr;
      FormatFields(r);
      break;
    }
    case kBcFeeder:
      // A running feeder takes away the choice of crop size and selects the first entry.
      cropSizeEnabled_ = wParam == 0;
      if (created_) {
        fillPixelTypes();
        if (auto* c = Item<QComboBox>(kCropList)) {
          if (!cropSizeEnabled_) c->setCurrentIndex(0), cropSize_ = c->currentText();
          c->setEnabled(cropSizeEnabled_);
        }
      }
      break;
    case kBcPaperSize:
      if (created_) {
        // A new paper changes the bed, so the spin limits and the list of fitting sizes come
        // first. Then the whole bed is written as the crop and read back, so the fields show the
        // stored area.
        setSpinRanges(dialog_.Preview().GetConfiguredBed());
        fillCropSizes();
        onCropSizeChange();
        if (CScanParameters* f = session_.Parameters()) {
          dialog_.WriteCrop(*f, dialog_.GetBedRect(), true);
          const Rect r = dialog_.ReadCrop(*f, true);
          FormatFields(&r);
        }
      }
      break;
    case kBcOperationStarts:
    case kBcOperationEnds: {
      if (!active()) break;
      const bool on = command == kBcOperationEnds;
      enableFields(on);
      if (QWidget* w = Item(kResolutionList)) w->setEnabled(on);
      // The custom edit and spin come back only if "Custom" is the selected resolution, which is
      // the index just past the standard entries.
      const bool custom = on && !cust_.empty() && resIndex_ == static_cast<int>(std_.size());
      for (int id : {kResolutionEdit, kResolutionSpin})
        if (QWidget* w = Item(id)) w->setEnabled(custom);
      for (int id : {kLayoutDepthList, kLayoutHalftoneList, kMirrorBox, kCropList, kRotationList})
        if (QWidget* w = Item(id)) w->setEnabled(on);
      break;
    }
    default: break;
  }
}

}  // namespace scansrc::ui
