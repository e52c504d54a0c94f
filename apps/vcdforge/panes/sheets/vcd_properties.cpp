/*
 * Edits the volume texts, album numbers and CD-i choice of a Video CD in the three pages of one
 * modal sheet. The page constructors copy the values of the document and the program into their
 * own members, the data exchange moves those members to and from the controls, and
 * StoreVideoCdProperties writes them back after OK. Until then the document and the profile are
 * not written, so cancelling keeps the old values. Controls are looked up by an object name built
 * from a number, which has to agree between a page's constructor and its Edit.
 */
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/sheets/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/panes/pane_strings.h"
#include "platform/core/profile.h"
#include "ui/core/file_dialog.h"

namespace vcdforge::panes {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The open-file dialog of the special files and the CD-i files: "1" when a file was chosen.
bool browseFile(QString& field) {
  ui::FileDialogRequest request;
  request.caption = QStringLiteral("Select Image File");
  request.filter = QtFilter(QStringLiteral("All Files (*.*)|*.*||"));
  request.fileName = field;
  QString chosen = ui::fileDialogs()->getFileName(request);
  // An empty name means that the dialog was cancelled: the field keeps its text and the caller
  // skips its refresh.
  if (chosen.isEmpty()) return false;
  field = chosen;
  return true;
}

}  // namespace

// ---- Volume Info

CPropVol::CPropVol(const CReelfxDoc* doc) : CPropertyPage(7516, QStringLiteral("Volume Info")) {
  // Without a document the page starts with blank texts.
  if (doc) {
    m_strAbstractFile = qs(doc->m_strAbstractFile);
    m_strBibliographyFile = qs(doc->m_strBibliographyFile);
    m_strCopyrightFile = qs(doc->m_strCopyrightFile);
    m_strPreparer = qs(doc->m_strPreparer);
    m_strPublisher = qs(doc->m_strPublisher);
    m_strVolumeLabel = qs(doc->m_strVolumeLabel);
    m_strVolumeSet = qs(doc->m_strVolumeSet);
  }
  auto* grid = new QGridLayout(this);
  struct Field {
    int id;
    const char* label;
  };
  int row = 0;
  for (Field f : {Field{1078, "&Volume ID:"}, Field{1082, "Volume &set ID:"}, Field{1083, "&Publisher name:"},
                  Field{1084, "&Data prepared by:"}}) {
    auto* label = new QLabel(QString::fromUtf8(f.label));
    auto* edit = Named(new QLineEdit, f.id);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row++, 1, 1, 2);
  }
  auto* group = new QGroupBox(QStringLiteral("Special Files"));
  auto* files = new QGridLayout(group);
  struct File {
    int id, button;
    const char* label;
    QString* field;
  };
  int frow = 0;
  for (File f :
       {File{1079, 1090, "&Copyright:", &m_strCopyrightFile}, File{1081, 1011, "&Abstract:", &m_strAbstractFile},
        File{1080, 1012, "&Bibliography:", &m_strBibliographyFile}}) {
    auto* label = new QLabel(QString::fromUtf8(f.label));
    auto* edit = Named(new QLineEdit, f.id);
    label->setBuddy(edit);
    auto* button = Named(new QPushButton(QStringLiteral("...")), f.button);
    button->setMaximumWidth(30);
    files->addWidget(label, frow, 0);
    files->addWidget(edit, frow, 1);
    files->addWidget(button, frow++, 2);
    // The loop's File is a copy that dies with the iteration, so the handler captures the pointer
    // inside it. That pointer leads to a member of the page, which lives as long as the
    // connection.
    QString* field = f.field;
    connect(button, &QPushButton::clicked, this, [this, field] { browse(*field); });
  }
  grid->addWidget(group, row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
}

// Gives null when the page has no line edit of that name, so a number passed here must be one the
// constructor used.
QLineEdit* CPropVol::Edit(int id) const { return findChild<QLineEdit*>(QStringLiteral("control_%1").arg(id)); }

// Runs in both directions: loading fills the boxes from the members, saving fills the members from
// the boxes. Text comes before MaxChars because the length check is given the member that Text has
// just filled.
void CPropVol::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(Edit(1081), m_strAbstractFile);
  dx.Text(Edit(1080), m_strBibliographyFile);
  dx.Text(Edit(1079), m_strCopyrightFile);
  dx.Text(Edit(1084), m_strPreparer);
  if (dx.m_bSaveAndValidate) dx.MaxChars(Edit(1084), m_strPreparer, 127);
  dx.Text(Edit(1083), m_strPublisher);
  if (dx.m_bSaveAndValidate) dx.MaxChars(Edit(1083), m_strPublisher, 127);
  dx.Text(Edit(1078), m_strVolumeLabel);
  // The volume label gets a far shorter limit than the other texts: 11 characters against 127.
  if (dx.m_bSaveAndValidate) dx.MaxChars(Edit(1078), m_strVolumeLabel, 11);
  dx.Text(Edit(1082), m_strVolumeSet);
  if (dx.m_bSaveAndValidate) dx.MaxChars(Edit(1082), m_strVolumeSet, 127);
}

void CPropVol::browse(QString& field) {
  // Saves the boxes first. The refresh after a choice rewrites every box from its member, so text
  // typed but not yet saved would be lost without this. It also brings the typed file name into
  // the field the dialog starts from. If validation fails, no dialog opens.
  if (!UpdateData(true)) return;
  if (browseFile(field)) UpdateData(false);
}

// ---- Album

CPropAlbum::CPropAlbum(const CReelfxDoc* doc) : CPropertyPage(136, QStringLiteral("Album")) {
  if (doc) {
    m_strAlbumId = qs(doc->m_strAlbumId);
    m_nVolumeCount = doc->m_nVolumeCount;
    m_nVolumeNumber = doc->m_nVolumeNumber;
    m_nRestriction = doc->m_nRestriction;
  }
  auto* grid = new QGridLayout(this);
  auto add = [&](int row, const char* text, QWidget* w) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setBuddy(w);
    grid->addWidget(label, row, 0);
    grid->addWidget(w, row, 1);
  };
  add(0, "&Album identification:", Named(new QLineEdit, 1077));
  // The spin boxes carry their buddies' numbers: each is both the edit box and its arrows.
  countSpin_ = Named(new QSpinBox, 1085);
  ordinalSpin_ = Named(new QSpinBox, 1086);
  // The range is wider than the 1 to 255 accepted on saving, so that a typed 300 stays in the box
  // and reaches the MinMax check instead of being refused or altered by the spin box.
  for (QSpinBox* s : {countSpin_, ordinalSpin_}) s->setRange(0, 99999);
  add(1, "&Number of volumes in album:", countSpin_);
  add(2, "&Ordinal number of the volume:", ordinalSpin_);
  // This number is also used by a box of the volume page. The two do not clash, since a lookup
  // searches the children of its own page.
  restriction_ = Named(new QComboBox, 1084);
  restriction_->addItems({"None", "Category 1", "Category 2", "Category 3"});
  add(3, "&Viewing restriction:", restriction_);
  grid->setRowStretch(4, 1);
}

// For the two counts the numbered widget is the spin box, and the line edit inside it has another
// name. A plain lookup by number would find nothing, so these go through the spin box.
QLineEdit* CPropAlbum::Edit(int id) const {
  if (id == 1085) return countSpin_->findChild<QLineEdit*>();
  if (id == 1086) return ordinalSpin_->findChild<QLineEdit*>();
  return findChild<QLineEdit*>(QStringLiteral("control_%1").arg(id));
}

bool CPropAlbum::OnInitDialog() {
  bool ok = CPropertyPage::OnInitDialog();
  // The combo box takes no part in DoDataExchange and is loaded here. A value outside 0 to 3, such
  // as 7, shows no selection, which OnOK then turns into 0.
  restriction_->setCurrentIndex(m_nRestriction >= 0 && m_nRestriction <= 3 ? m_nRestriction : -1);
  return ok;
}

void CPropAlbum::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(Edit(1077), m_strAlbumId);
  if (dx.m_bSaveAndValidate) dx.MaxChars(Edit(1077), m_strAlbumId, 16);
  // Loading goes through setValue, so the spin boxes hold real numbers and their arrows continue
  // from there. Saving reads the text of the inner edits instead, and then checks the limits.
  if (!dx.m_bSaveAndValidate) {
    countSpin_->setValue(m_nVolumeCount);
    ordinalSpin_->setValue(m_nVolumeNumber);
    return;
  }
  dx.Text(Edit(1085), m_nVolumeCount);
  dx.MinMax(countSpin_, m_nVolumeCount, 1, 255);
  dx.Text(Edit(1086), m_nVolumeNumber);
  dx.MinMax(ordinalSpin_, m_nVolumeNumber, 1, 255);
}

void CPropAlbum::OnOK() {
  CPropertyPage::OnOK();
  int row = restriction_->currentIndex();
  // No selection gives row -1, which is stored as 0, the row "None".
  m_nRestriction = row >= 0 && row <= 3 ? row : 0;
}

// ---- CD-I Application

CPropAppCDI::CPropAppCDI(const CdiApplication& program)
    : CPropertyPage(7515, QStringLiteral("CD-I Application")), program_(program) {
  // The page keeps a reference to the program and reads it again in OnInitDialog, so the program
  // must outlive the page.
  m_bInclude = program.Include() ? 1 : 0;
  // Taken now, not only when the page is first shown: a sheet closed with OK before this page was
  // visited must not store an empty list over the program's.
  m_files = program.Files();
  auto* box = new QVBoxLayout(this);
  include_ = Named(new QCheckBox(QStringLiteral(" &Include CD-I player application on Video CDs")), 1078);
  box->addWidget(include_);
  auto* note = new QLabel(QStringLiteral(
      "The CD-I player application lets CD-i players play this Video CD. It is copied into the CDI directory of "
      "the disc."));
  note->setWordWrap(true);
  box->addWidget(note);
  // The file list and its buttons stay hidden, as the page has always had them.
  list_ = Named(new QListWidget, 1087);
  list_->hide();
  box->addWidget(list_);
  box->addStretch(1);
  // The clicked signal comes from the user's clicks and not from setting the box in code, which is
  // why OnInitDialog calls onInclude itself.
  connect(include_, &QCheckBox::clicked, this, [this] { onInclude(); });
}

bool CPropAppCDI::OnInitDialog() {
  bool ok = CPropertyPage::OnInitDialog();
  m_files = program_.Files();
  // Cleared first, so a second initialisation does not list the files twice. Rows are numbered
  // from 1 with two digits: the first file appears as "01", two spaces and its name.
  list_->clear();
  for (std::size_t i = 0; i < m_files.size(); ++i)
    list_->addItem(QString::asprintf("%2.2d  ", int(i + 1)) + qs(m_files[i].name));
  if (list_->count() > 0) list_->setCurrentRow(0);
  // Has to follow the base class call: onInclude reads the check box back into m_bInclude, and a
  // box not yet loaded would replace the program's setting with "off".
  onInclude();
  return ok;
}

void CPropAppCDI::DoDataExchange(ui::CDataExchange& dx) { dx.Check(include_, m_bInclude); }

// Pulls the new state of the box into m_bInclude before using it, as the click by itself changes
// just the widget.
void CPropAppCDI::onInclude() {
  UpdateData(true);
  list_->setEnabled(m_bInclude != 0);
}

// ---- Storing

void StoreVideoCdProperties(const CPropVol& vol, const CPropAlbum& album, const CPropAppCDI& cdi, CReelfxDoc& doc,
                            CdiApplication& program, platform::Profile& profile) {
  // Writes the page members as they stand, without checking them again, so it relies on the sheet
  // having validated them. The texts go back as UTF-8, the encoding qs read them in.
  doc.m_strAbstractFile = vol.m_strAbstractFile.toStdString();
  doc.m_strBibliographyFile = vol.m_strBibliographyFile.toStdString();
  doc.m_strCopyrightFile = vol.m_strCopyrightFile.toStdString();
  doc.m_strPreparer = vol.m_strPreparer.toStdString();
  doc.m_strPublisher = vol.m_strPublisher.toStdString();
  doc.m_strVolumeLabel = vol.m_strVolumeLabel.toStdString();
  doc.m_strVolumeSet = vol.m_strVolumeSet.toStdString();
  doc.m_strAlbumId = album.m_strAlbumId.toStdString();
  // The casts narrow from int. Validated counts of 1 to 255 and a restriction of 0 to 3 fit
  // without loss.
  doc.m_nVolumeCount = static_cast<std::uint16_t>(album.m_nVolumeCount);
  doc.m_nVolumeNumber = static_cast<std::uint16_t>(album.m_nVolumeNumber);
  doc.m_nRestriction = static_cast<std::uint8_t>(album.m_nRestriction);
  // The program gets the same choice and list that the profile gets below, so the two agree.
  // Results of the profile writes are ignored: a failed write does not undo the new settings.
  program.Set(cdi.m_bInclude != 0, cdi.m_files);
  const std::string section = "CD-I Application";
  (void)profile.WriteProfileInt(section, "bWriteCDIApplication", cdi.m_bInclude);
  (void)profile.WriteProfileInt(section, "bNumberOfFiles", static_cast<int>(cdi.m_files.size()));
  // Keys count from 1 while the list counts from 0. A first file "player" of type 1 becomes
  // CDIFile1 with the value "player,1"; to_string widens the type to int, so it is written as a
  // digit and not as a character.
  for (std::size_t i = 0; i < cdi.m_files.size(); ++i)
    (void)profile.WriteProfileString(section, "CDIFile" + std::to_string(i + 1),
                                     cdi.m_files[i].name + "," + std::to_string(cdi.m_files[i].type));
}

bool EditVideoCdProperties(CReelfxDoc& doc, CdiApplication& program, platform::Profile& profile, QWidget* parent) {
  ui::CPropertySheet sheet(QStringLiteral("Video CD Properties"), parent);
  auto* vol = new CPropVol(&doc);
  auto* album = new CPropAlbum(&doc);
  auto* cdi = new CPropAppCDI(program);
  sheet.AddPage(vol);
  sheet.AddPage(album);
  sheet.AddPage(cdi);
  // Whatever ends the sheet other than OK returns here, before the first write. After OK the pages
  // are still read, so they must exist until the store call is done.
  if (sheet.DoModal() != ui::IDOK) return false;
  StoreVideoCdProperties(*vol, *album, *cdi, doc, program, profile);
  return true;
}

}  // namespace vcdforge::panes
