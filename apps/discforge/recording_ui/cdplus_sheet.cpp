/*
 * Presents a disc's CD Plus texts on two property pages and puts the user's edits back as packets.
 * When the sheet opens, it copies the disc's data, turns the packets into page texts and then lets
 * the base class start the dialog. Typing in an edit sets its field's change mark, and OnOK uses
 * these marks to decide which packets to replace in the working copy before that copy goes to the
 * disc. Dates pass through a pair of converters between packet form and the user's form, and both
 * the pages and OnOK can refuse one that does not parse.
 */
#include "apps/discforge/recording_ui/cdplus_sheet.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <ctime>

#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {

namespace {

constexpr int kMaxText = 255;
constexpr const char* kCountry = "US";

// The environment's own string table wins; EngineStrings() serves when the environment has none.
QString engineText(int id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return QString::fromStdString((table ? *table : engine::EngineStrings()).Text(id));
}

// The connection holds `field` by reference, which works because the fields are members of the
// page that is also the connection's context: when the page goes, the connection goes too.
QLineEdit* addEdit(QWidget* parent, QFormLayout* form, CCDPlusGenPage::Field& field, const QString& label,
                   ::ui::CPropertyPage* page) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(field.id));
  e->setMaxLength(kMaxText);
  form->addRow(label, e);
  field.edit = e;
  // textEdited is not emitted for setText, so filling an edit from the packets does not mark its
  // field as changed.
  QObject::connect(e, &QLineEdit::textEdited, page, [page, &field] {
    field.changed = true;
    page->SetModified(true);
  });
  return e;
}

// The length is checked only on the way from edit to field, with the same limit that the edit
// enforces while typing.
void exchange(::ui::CDataExchange& dx, CCDPlusGenPage::Field& field) {
  dx.Text(field.edit, field.text);
  if (dx.m_bSaveAndValidate) dx.MaxChars(field.edit, field.text, kMaxText);
}

// A changed field into the packets: its old packets go, a text that is not empty comes in.
void storeField(engine::CSubInfo& sub, CCDPlusGenPage::Field& field, const std::string& text) {
  if (!field.changed) return;
  sub.RemoveType(field.packType);
  if (!text.empty()) sub.SetText(field.packType, text);
  // Cleared so that another call leaves the new packets alone until the user types again.
  field.changed = false;
}

// A packet's YYYYMMDD as the user reads dates; any other text as it stands.
QString showDate(const std::string& packed, const common::CIntlFormats& formats) {
  // An empty or odd-length text fails here and is returned unaltered, so std::stoi below sees
  // nothing but digits. "19970315" gives tm_year 97, tm_mon 2 and tm_mday 15.
  bool digits = packed.size() == 8;
  for (char c : packed) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits) return QString::fromStdString(packed);
  std::tm tm{};
  tm.tm_year = std::stoi(packed.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(packed.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(packed.substr(6, 2));
  // Noon keeps the time well away from midnight, where a daylight-saving shift could show the
  // neighbouring day; -1 lets mktime work out whether that shift applies.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return QString::fromStdString(formats.FormatDisplayDate(std::mktime(&tm)));
}

// Reads the date by the user's settings and packs its local calendar day: 15 March 1997 becomes
// "19970315". `packed` is left untouched when the text does not parse.
bool parseDate(const QString& text, const common::CIntlFormats& formats, std::string& packed) {
  std::time_t t = std::time(nullptr);
  if (!formats.ParseCDPlusDate(text.toStdString(), t)) return false;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  packed = buf;
  return true;
}

// The focus moves after the box has closed. The field's page has to be the active one by then,
// which is why OnOK switches pages before calling this.
void refuseDate(const CCDPlusGenPage::Field& field) {
  QApplication::beep();
  ::ui::MessageBoxRequest request;
  request.stringId = 6036;
  request.helpId = 6036;
  request.flags = ::ui::MB_ICONEXCLAMATION;
  request.text = ::ui::formatString(engineText(6036), {field.text});
  request.caption = ::ui::loadString(57344);
  ::ui::messageBoxes()->show(request);
  field.edit->setFocus();
}

}  // namespace

QString datesCaption(const std::string& displayFormat) {
  return ::ui::formatString(engineText(237),
                            {QString::fromStdString(common::CIntlFormats::FormatLetters(displayFormat))});
}

CCDPlusGenPage::CCDPlusGenPage() : CPropertyPage(177, QStringLiteral("General Info")) {
  auto* layout = new QVBoxLayout(this);
  auto* credits = new QGroupBox(QStringLiteral("Credits"), this);
  auto* form = new QFormLayout(credits);
  addEdit(credits, form, albumTitle, QStringLiteral("&Album Title"), this);
  addEdit(credits, form, artist, QStringLiteral("A&rtist"), this);
  addEdit(credits, form, publisher, QStringLiteral("&Publisher"), this);
  addEdit(credits, form, copyright, QStringLiteral("&Copyright"), this);
  layout->addWidget(credits);
  layout->addStretch();
}

bool CCDPlusGenPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetModified(false);
  return true;
}

void CCDPlusGenPage::DoDataExchange(::ui::CDataExchange& dx) {
  for (Field* f : fields) exchange(dx, *f);
}

// Only the pointer is kept, so settings loaded into the sheet's formats later are seen here as
// well.
CCDPlusProdPage::CCDPlusProdPage(const common::CIntlFormats* formats)
    : CPropertyPage(178, QStringLiteral("Product ID")), formats_(formats) {
  auto* layout = new QVBoxLayout(this);
  auto* codes = new QGroupBox(QStringLiteral("Product Codes"), this);
  auto* codeForm = new QFormLayout(codes);
  addEdit(codes, codeForm, upc, QStringLiteral("&UPC"), this);
  addEdit(codes, codeForm, isbn, QStringLiteral("&ISBN"), this);
  dates_ = new QGroupBox(this);
  dates_->setObjectName(QStringLiteral("1211"));
  auto* dateForm = new QFormLayout(dates_);
  addEdit(dates_, dateForm, creationDate, QStringLiteral("Creation &Date"), this);
  addEdit(dates_, dateForm, publishingDate, QStringLiteral("Publishing Da&te"), this);
  layout->addWidget(codes);
  layout->addWidget(dates_);
  layout->addStretch();
}

bool CCDPlusProdPage::OnInitDialog() {
  // The caption is made when the page opens rather than in the constructor, so it shows the date
  // order in force by then.
  dates_->setTitle(datesCaption(formats_->DisplayDateFormat()));
  CPropertyPage::OnInitDialog();
  SetModified(false);
  return true;
}

void CCDPlusProdPage::DoDataExchange(::ui::CDataExchange& dx) {
  for (Field* f : fields) exchange(dx, *f);
}

// Looks at both dates whether edited or not, and stops at the first refusal so that one message
// appears. An empty date passes, and the packed form is thrown away because OnOK makes its own.
bool CCDPlusProdPage::CheckDates() {
  for (Field* f : {&creationDate, &publishingDate}) {
    std::string packed;
    if (!f->text.isEmpty() && !parseDate(f->text, *formats_, packed)) {
      refuseDate(*f);
      return false;
    }
  }
  return true;
}

// The dates are checked only once the base class has agreed to leave the page.
bool CCDPlusProdPage::OnKillActive() { return CPropertyPage::OnKillActive() && CheckDates(); }

CCDPlusSheet::CCDPlusSheet(unsigned captionId, engine::DiscDescriptor* disc, QWidget* parent, int firstPage)
    : CPropertySheet(engineText(int(captionId)), parent, firstPage),
      disc_(disc),
      gen_(new CCDPlusGenPage),
      prod_(new CCDPlusProdPage(&formats_)) {
  // The order fixes the page indexes: General Info is 0 and Product ID is 1, the number OnOK
  // passes to SetActivePage.
  AddPage(gen_);
  AddPage(prod_);
}

bool CCDPlusSheet::OnInitDialog() {
  info_ = disc_->GetCdPlusInfo();
  engine::CSubInfo* stored = nullptr;
  if (disc_->LookupSubInfo(kCountry, stored)) {
    sub_ = *stored;
  } else {
    // Without a "US" entry a new one is started from the title and artist already set on the
    // general page. They go straight into the packets, so OK stores them even if the user edits
    // nothing.
    sub_ = engine::CSubInfo();
    info_.AddGroup(kCountry);
    if (!gen_->albumTitle.text.isEmpty()) sub_.SetText(2, gen_->albumTitle.text.toStdString());
    if (!gen_->artist.text.isEmpty()) sub_.SetText(8, gen_->artist.text.toStdString());
  }
  // If a type occurs more than once, its last packet is the one shown. Types without a field stay
  // in sub_ and go back to the disc with it.
  for (const auto& p : sub_.packets) {
    const QString text = QString::fromStdString(p->text);
    switch (p->packType) {
      case 2: gen_->albumTitle.text = text; break;
      case 5: gen_->copyright.text = text; break;
      case 8: gen_->artist.text = text; break;
      case 14: gen_->publisher.text = text; break;
      case 3: prod_->upc.text = text; break;
      case 4: prod_->isbn.text = text; break;
      case 12: prod_->creationDate.text = showDate(p->text, formats_); break;
      case 13: prod_->publishingDate.text = showDate(p->text, formats_); break;
      default: break;
    }
  }
  // The base class starts the dialog only after the field texts are filled in.
  CPropertySheet::OnInitDialog();
  if (::ui::CPropertyPage* page = GetActivePage()) page->SetModified(false);
  applyButton()->hide();
  return true;
}

void CCDPlusSheet::OnOK() {
  // A failed exchange on the active page keeps the sheet open with nothing stored.
  if (::ui::CPropertyPage* page = GetActivePage(); page && !page->UpdateData(true)) return;
  // Dates first, so that a refused one leaves the working copies as they were.
  std::string created, published;
  for (auto [field, packed] :
       {std::pair{&prod_->creationDate, &created}, std::pair{&prod_->publishingDate, &published}}) {
    // Unchanged and emptied dates skip parsing and leave their packed string empty. storeField
    // then ignores the unchanged one, while for the emptied one it removes the old packets and
    // adds none.
    if (!field->changed || field->text.isEmpty() || parseDate(field->text, formats_, *packed)) continue;
    SetActivePage(1);
    refuseDate(*field);
    return;
  }
  for (CCDPlusGenPage::Field* f : gen_->fields) storeField(sub_, *f, f->text.toStdString());
  storeField(sub_, prod_->upc, prod_->upc.text.toStdString());
  storeField(sub_, prod_->isbn, prod_->isbn.text.toStdString());
  storeField(sub_, prod_->creationDate, created);
  storeField(sub_, prod_->publishingDate, published);
  gen_->SetModified(false);
  prod_->SetModified(false);

  // The jacket table is filled again before the disc is written.
  sub_.SetText(48, std::string(40, '\0'), 40);
  // The UPC is read back from the packets, so a stored one that was not edited reaches the header
  // too. The header takes the first 16 characters, the packet keeps the full text, and an empty
  // UPC leaves the header's code as it was.
  const std::string upc = sub_.GetText(3);
  if (!upc.empty()) info_.SetProductCode(upc.substr(0, 16));
  // The disc receives its own copy, so workingSubInfo() stays valid after OK.
  disc_->SetSubInfo(kCountry, std::make_unique<engine::CSubInfo>(sub_));
  disc_->GetCdPlusInfo() = info_;
  EndDialog(::ui::IDOK);
}

}  // namespace recording::ui
