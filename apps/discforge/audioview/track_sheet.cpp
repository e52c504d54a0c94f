/*
 * Edits the CD Plus text information of one audio source on two pages, General and Miscellaneous.
 * The sheet copies the disc's and the source's stored data, loads the pages from the copied packet
 * header, and lets each control record whether the user changed it. OK turns the changed fields
 * back into packets, hands the copies to the disc and the source, and then has the disc write its
 * files. Until that point nothing stored is altered, so Cancel needs no undo. Dates are shown in
 * the local format but stored as packed digits.
 */
#include "apps/discforge/audioview/track_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <vector>

#include "model/engine/audio_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::audioview {

namespace {

constexpr int kMaxText = 255;
constexpr const char* kCountry = "US";
constexpr unsigned kBadDate = 6036, kDatesCaption = 237;
constexpr std::uint8_t kGenre = 65, kKey = 67;

// The position in this table is the combo box index, and the stored value is that index plus 1.
// Reordering or inserting entries would change the meaning of packets already saved.
const char* const kGenres[] = {"None",
                               "Adult Contemporary",
                               "Alternative Rock",
                               "Chlidren's Music",
                               "Classical",
                               "Contemporary Christian",
                               "Country",
                               "Dance",
                               "Easy Listening",
                               "Erotic",
                               "Folk",
                               "Gospel",
                               "Hip Hop",
                               "Jazz",
                               "Latin",
                               "Musical",
                               "New Age",
                               "Opera",
                               "Operetta",
                               "Pop Music",
                               "Rap",
                               "Reggae",
                               "Rock Music",
                               "Rhythm & Blues",
                               "Sound Effects",
                               "Sound Track",
                               "Spoken Word",
                               "World Music"};
// The order is part of the stored format here too: 0 is none, 1 to 13 are the major keys and 14 to
// 26 the minor ones, which are stored with 19 added.
const char* const kKeys[] = {"None",           "C major",        "G major (1 #)",  "D major (2 #)",  "A major (3 #)",
                             "E major (4 #)",  "B major (5 #)",  "F# major (6 #)", "F major (1 b)",  "Bb major (2 b)",
                             "Eb major (3 b)", "Ab major (4 b)", "Db major (5 b)", "Gb major (6 b)", "A minor",
                             "E minor (1 #)",  "B minor (2 #)",  "F# minor (3 #)", "C# minor (4 #)", "G# minor (5 #)",
                             "D# minor (6 #)", "D minor (1 b)",  "G minor (2 b)",  "C minor (3 b)",  "F minor (4 b)",
                             "Bb minor (5 b)", "Eb minor (6 b)"};

// Prefers the string table of the current environment and falls back to the engine's default one.
QString engineText(int id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return QString::fromStdString((table ? *table : engine::EngineStrings()).Text(id));
}

void removeType(engine::CInfoPacketHeader& h, std::uint8_t type) {
  std::erase_if(h.packets, [type](const auto& p) { return p->packType == type; });
}

// Removing first keeps at most one packet of a type in the header.
void setText(engine::CInfoPacketHeader& h, std::uint8_t type, const std::string& text) {
  removeType(h, type);
  h.InsertPacket(type, text);
}

// The handler keeps a reference to the field, so the field must stay in place as long as the edit
// lives; the callers pass members of the page itself.
QLineEdit* addEdit(QWidget* parent, QFormLayout* form, TrackSheetField& field, const QString& label,
                   ui::CPropertyPage* page) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(field.id));
  e->setMaxLength(kMaxText);
  form->addRow(label, e);
  field.edit = e;
  QObject::connect(e, &QLineEdit::textChanged, page, [page, &field] {
    // The page raises "loading" while it fills its controls. Without this test, showing a stored
    // text would count as an edit.
    if (!page->property("loading").toBool()) {
      field.text = field.edit->text();
      field.changed = true;
    }
  });
  return e;
}

void exchange(ui::CDataExchange& dx, TrackSheetField& field) {
  dx.Text(field.edit, field.text);
  if (dx.m_bSaveAndValidate) dx.MaxChars(field.edit, field.text, kMaxText);
}

// Turns a date typed in the local format into year, month and day digits: 5 March 1999 becomes
// "19990305". On failure packed is left untouched.
bool parseDate(const QString& text, const common::CIntlFormats& formats, std::string& packed) {
  std::time_t t = 0;
  if (!formats.ParseLocalDate(text.toStdString(), t)) return false;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  packed = buf;
  return true;
}

// The reverse of parseDate: "19990305" gives tm_year 99, tm_mon 2 and tm_mday 5, as tm counts
// years from 1900 and months from 0.
QString showDate(const std::string& packed, const common::CIntlFormats& formats) {
  std::tm tm{};
  tm.tm_year = std::atoi(packed.substr(0, 4).c_str()) - 1900;
  tm.tm_mon = std::atoi(packed.size() >= 6 ? packed.substr(4, 2).c_str() : "1") - 1;
  tm.tm_mday = std::atoi(packed.size() >= 2 ? packed.substr(packed.size() - 2).c_str() : "1");
  // -1 lets mktime work out daylight saving for that date. A wrong fixed value could move midnight
  // into the day before.
  tm.tm_isdst = -1;
  return QString::fromStdString(formats.FormatDate(std::mktime(&tm)));
}

void refuseDate(const TrackSheetField& field) {
  QApplication::beep();
  ui::MessageBoxRequest request;
  request.stringId = kBadDate;
  request.flags = ui::MB_ICONEXCLAMATION;
  request.text = ui::formatString(engineText(kBadDate), {field.text});
  request.caption = ui::loadString(57344);
  ui::messageBoxes()->show(request);
  // The focus goes to the refused field last, after the message, so the user can correct it at
  // once.
  field.edit->setFocus();
}

}  // namespace

// Puts the letters of the date format into the caption, which tells the user how to type a date.
QString TrackDatesCaption(const std::string& fmt) {
  return ui::formatString(engineText(kDatesCaption),
                          {QString::fromStdString(common::CIntlFormats::FormatLetters(fmt))});
}

// ---- General

CTrackGenPage::CTrackGenPage() : CPropertyPage(187, QStringLiteral("General")) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  addEdit(this, form, title, QStringLiteral("&Title:"), this);
  addEdit(this, form, artist, QStringLiteral("&Artist:"), this);
  addEdit(this, form, composer, QStringLiteral("C&omposer:"), this);
  addEdit(this, form, publisher, QStringLiteral("&Publisher:"), this);
  addEdit(this, form, copyright, QStringLiteral("&Copyright:"), this);
  layout->addLayout(form);
  layout->addStretch();
}

// Matches packets to fields by type. A field without a packet keeps the text it already had, so
// presets survive, and if a type occurs twice the later packet wins.
void CTrackGenPage::Load(const engine::CInfoPacketHeader& h) {
  std::size_t pos = h.GetHeadPosition();
  while (pos < h.GetCount()) {
    std::string text;
    const std::uint8_t type = h.GetNextPacket(pos, text);
    for (TrackSheetField* f : fields)
      if (f->packType == type) f->text = QString::fromStdString(text);
  }
}

// Refills the edits from the fields each time the page comes to the front.
bool CTrackGenPage::OnSetActive() {
  const bool r = CPropertyPage::OnSetActive();
  UpdateData(false);
  return r;
}

void CTrackGenPage::DoDataExchange(ui::CDataExchange& dx) {
  // Raised just for the direction that fills the controls, and lowered afterwards so that typing
  // counts as a change again.
  setProperty("loading", !dx.m_bSaveAndValidate);
  for (TrackSheetField* f : fields) exchange(dx, *f);
  setProperty("loading", false);
}

// ---- Miscellaneous

CTrackMiscPage::CTrackMiscPage(const common::CIntlFormats* formats)
    : CPropertyPage(188, QStringLiteral("Miscellaneous")), formats_(formats) {
  // The page keeps a pointer to the formats, which must therefore outlive it; the sheet passes its
  // own member.
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  addEdit(this, form, isrc, QStringLiteral("&ISRC:"), this);
  genre_ = new QComboBox(this);
  genre_->setObjectName(QStringLiteral("1215"));
  for (const char* g : kGenres) genre_->addItem(QString::fromLatin1(g));
  key_ = new QComboBox(this);
  key_->setObjectName(QStringLiteral("1216"));
  for (const char* k : kKeys) key_->addItem(QString::fromLatin1(k));
  form->addRow(QStringLiteral("&Genre:"), genre_);
  form->addRow(QStringLiteral("&Key:"), key_);
  layout->addLayout(form);
  dates_ = new QGroupBox(this);
  dates_->setObjectName(QStringLiteral("1211"));
  auto* dateForm = new QFormLayout(dates_);
  addEdit(dates_, dateForm, creationDate, QStringLiteral("C&reation:"), this);
  addEdit(dates_, dateForm, publishingDate, QStringLiteral("P&ublishing:"), this);
  layout->addWidget(dates_);
  layout->addStretch();
  // activated reports choices by the user, not indexes set from code, so the combo boxes need no
  // loading test.
  connect(genre_, &QComboBox::activated, this, [this](int i) {
    genre = i;
    genreChanged = true;
  });
  connect(key_, &QComboBox::activated, this, [this](int i) {
    key = i;
    keyChanged = true;
  });
}

void CTrackMiscPage::Load(const engine::CInfoPacketHeader& h) {
  std::size_t pos = h.GetHeadPosition();
  while (pos < h.GetCount()) {
    std::string text;
    const std::uint8_t type = h.GetNextPacket(pos, text);
    switch (type) {
      case 12: creationDate.text = showDate(text, *formats_); break;
      case 13: publishingDate.text = showDate(text, *formats_); break;
      case 15: isrc.text = QString::fromStdString(text); break;
      case kGenre:
        // The genre is in the second byte, one above the table index: 8 means index 7, "Dance". A
        // shorter packet is ignored.
        if (text.size() >= 2) genre = static_cast<unsigned char>(text[1]) - 1;
        break;
      case kKey:
        // Values above 13 are minor keys: 33 becomes index 14, "A minor", while 13 stays 13.
        if (!text.empty())
          key = static_cast<unsigned char>(text[0]) > 13 ? static_cast<unsigned char>(text[0]) - 19
                                                         : static_cast<unsigned char>(text[0]);
        break;
      default: break;
    }
  }
  // Values that match no entry fall back to "None": a genre byte of 0 would give -1, and a key
  // byte of 14 would give -5.
  if (genre < 0 || genre >= int(std::size(kGenres))) genre = 0;
  if (key < 0 || key >= int(std::size(kKeys))) key = 0;
}

bool CTrackMiscPage::OnInitDialog() {
  dates_->setTitle(TrackDatesCaption(formats_->DateFormat()));
  CPropertyPage::OnInitDialog();
  return true;
}

void CTrackMiscPage::DoDataExchange(ui::CDataExchange& dx) {
  setProperty("loading", !dx.m_bSaveAndValidate);
  exchange(dx, isrc);
  exchange(dx, creationDate);
  exchange(dx, publishingDate);
  dx.CBIndex(genre_, genre);
  dx.CBIndex(key_, key);
  setProperty("loading", false);
}

// Tests the dates without storing them. An empty date is allowed, since it means that the date is
// to be removed. The first one that cannot be read is reported and ends the check.
bool CTrackMiscPage::CheckDates() {
  for (TrackSheetField* f : {&creationDate, &publishingDate}) {
    std::string packed;
    if (!f->text.isEmpty() && !parseDate(f->text, *formats_, packed)) {
      refuseDate(*f);
      return false;
    }
  }
  return true;
}

// The dates are checked once the base class has agreed, and a bad date keeps the user on this
// page.
bool CTrackMiscPage::OnKillActive() { return CPropertyPage::OnKillActive() && CheckDates(); }

// ---- the sheet

CTrackSheet::CTrackSheet(unsigned captionId, engine::DiscDescriptor& disc, engine::AudioResource& source,
                         int trackNumber, QWidget* parent, int firstPage)
    : CPropertySheet(ui::loadString(captionId), parent, firstPage),
      disc_(disc),
      source_(source),
      gen_(new CTrackGenPage),
      misc_(new CTrackMiscPage(&formats_)),
      header_(trackNumber) {
  // The order fixes the page numbers: General is 0 and Miscellaneous is 1, which OnOK relies on
  // when it goes back to a bad date.
  AddPage(gen_);
  AddPage(misc_);
}

bool CTrackSheet::OnInitDialog() {
  // From here on the sheet works on copies of the disc's information, the country's entry and the
  // source's header; OnOK puts them back.
  info_ = disc_.GetCdPlusInfo();
  engine::CSubInfo* stored = nullptr;
  if (disc_.LookupSubInfo(kCountry, stored) && stored) {
    sub_ = *stored;
  } else {
    info_.AddGroup(kCountry);
    // Remembered so that OnOK also rewrites the disc's information file, which is needed only when
    // a group was added.
    newGroup_ = true;
  }
  platform::CObject* object = nullptr;
  auto* header = source_.LookupSubInfo(kCountry, object) ? dynamic_cast<engine::CInfoPacketHeader*>(object) : nullptr;
  // A source without a stored header starts with the preset title as its type 6 packet, so that
  // title is saved even if the user never touches the field.
  if (header)
    header_ = *header;
  else if (!gen_->title.text.isEmpty())
    setText(header_, 6, gen_->title.text.toStdString());
  gen_->Load(header_);
  misc_->Load(header_);
  CPropertySheet::OnInitDialog();
  // Whatever was loaded or preset counts as unchanged, so OnOK rewrites just the fields edited
  // from now on.
  for (TrackSheetField* f : gen_->fields) f->changed = false;
  for (TrackSheetField* f : {&misc_->isrc, &misc_->creationDate, &misc_->publishingDate}) f->changed = false;
  applyButton()->hide();
  return true;
}

void CTrackSheet::OnOK() {
  // Takes over and checks the page in front first; if that fails, the sheet stays open.
  if (ui::CPropertyPage* page = GetActivePage(); page && !page->UpdateData(true)) return;
  for (TrackSheetField* f : gen_->fields) {
    if (!f->changed) continue;
    removeType(header_, f->packType);
    // A field the user emptied loses its packet instead of storing an empty one.
    if (!f->text.isEmpty()) setText(header_, f->packType, f->text.toStdString());
    f->changed = false;
  }
  for (TrackSheetField* f : {&misc_->creationDate, &misc_->publishingDate}) {
    if (!f->changed) continue;
    removeType(header_, f->packType);
    std::string packed;
    if (!f->text.isEmpty()) {
      if (!parseDate(f->text, formats_, packed)) {
        // The page must be in front before the refused field can take the focus. The return leaves
        // this date marked as changed, so the next OK tries it again, and so far only the copy of
        // the header has been altered.
        SetActivePage(1);
        refuseDate(*f);
        return;
      }
      setText(header_, f->packType, packed);
    }
    f->changed = false;
  }
  if (misc_->isrc.changed) {
    removeType(header_, 15);
    if (!misc_->isrc.text.isEmpty()) setText(header_, 15, misc_->isrc.text.toStdString());
    misc_->isrc.changed = false;
  }
  // Built from a list of characters because the first byte is zero, which would end a C string at
  // once. Index 7 is stored as the bytes 0 and 8.
  if (misc_->genreChanged) setText(header_, kGenre, std::string{'\0', char(misc_->genre + 1)});
  // Index 13 is stored as 13 and index 14 as 33, the reverse of the mapping in Load.
  if (misc_->keyChanged) setText(header_, kKey, std::string(1, char(misc_->key + (misc_->key > 13 ? 19 : 0))));
  misc_->genreChanged = misc_->keyChanged = false;

  // The copies go back before the write calls, so the files are made from the new data. SetSubInfo
  // is handed fresh objects and takes them over, leaving the sheet its own.
  disc_.GetCdPlusInfo() = info_;
  disc_.SetSubInfo(kCountry, std::make_unique<engine::CSubInfo>(sub_));
  source_.SetSubInfo(kCountry, std::make_unique<engine::CInfoPacketHeader>(header_));
  disc_.WriteSubInfoFile();
  if (newGroup_) disc_.WriteInfoCDPFile();
  // Comes after the writes, so the files exist with their new contents when they join the layout.
  disc_.AddCDPlusFilesToLayout();
  EndDialog(ui::IDOK);
}

}  // namespace discforge::audioview
