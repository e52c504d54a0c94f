/*
 * Builds the data view's modal dialogs in code: naming a new directory, asking whether an item
 * replaces another, and renaming an item the CD file system does not accept. Each constructor lays
 * out the controls, and the answer goes back as the id given to EndDialog, with further choices
 * read from members or accessors. The replace dialogs share one build step, which the directory
 * variant extends with merge options. The rename dialog closes with a positive answer only after
 * its name check passes.
 */
#include "discforge/dataview/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "database/dnode.h"
#include "database/node.h"
#include "discforge/dataview/data_tree.h"
#include "discforge/engine/engine_env.h"
#include "fsgen/isogen/file_system.h"
#include "platform/ui/message_box.h"
#include "platform/ui/strings.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::FNode;
namespace ui = platform::ui;

namespace {

// Title of the replace and rename dialogs; the directory creation dialog sets its own.
const char* kCaption = "Halvane Discforge";

// The control id becomes the object name in decimal, so the OK button with id 1 is found as "1".
// The parent owns the button, and the caller still has to place it in a layout and connect it.
QPushButton* button(QWidget* parent, const QString& text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// The directory icon wins over the disc icon, so onDisc matters for files only.
QLabel* picture(QWidget* parent, bool directory, bool onDisc, int id) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::number(id));
  QStyle* s = QApplication::style();
  const QIcon icon = s->standardIcon(directory ? QStyle::SP_DirIcon : (onDisc ? QStyle::SP_DriveCDIcon : QStyle::SP_FileIcon));
  l->setPixmap(icon.pixmap(32, 32));
  return l;
}

void beepAndWarn(unsigned id, const QStringList& args) {
  QApplication::beep();
  ui::messageBox(id, args, ui::MB_ICONEXCLAMATION);
}

}  // namespace

// Gives the name alone for anything but a file. A file also gets its size, its time and where its
// contents come from.
QString describeNode(AllNode* node) {
  QString text = QString::fromStdString(node->GetName());
  if (node->GetType() != 'F') return text;
  auto* f = static_cast<FNode*>(node);
  text += QStringLiteral("  ") + QString::fromStdString(engine::FormatByteSize(std::uint32_t(f->GetSize()))) +
          QStringLiteral("  ") + formatFileTime(f->GetTime());
  // A file that is already on the disc shows string 6007 in place of a source path.
  if (f->IsAlreadyOnFSys()) return text + QStringLiteral("  ") + ui::loadString(6007);
  std::string source;
  f->GetSourcePath(source);
  return text + ui::loadString(6048) + QString::fromLocal8Bit(source.c_str());
}

// The same text as describeNode gives for a file with a source path, made from parameters because
// the incoming file has no node yet. Keep the two formats alike, since the replace dialog shows
// them one above the other.
QString describeParams(const layoutdb::FileParams& p) {
  return QString::fromStdString(p.name) + QStringLiteral("  ") +
         QString::fromStdString(engine::FormatByteSize(std::uint32_t(p.size))) + QStringLiteral("  ") +
         formatFileTime(p.time) + ui::loadString(6048) + QString::fromLocal8Bit(p.sourcePath.c_str());
}

// ---- Create CD Directory

CCreateDirDlg::CCreateDirDlg(QWidget* parent) : CDialog(parent, 6002) {
  setWindowTitle(QStringLiteral("Create CD Directory"));
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("&Directory Name:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("6000"));
  edit_->setMinimumWidth(260);
  label->setBuddy(edit_);
  grid->addWidget(label, 0, 0);
  grid->addWidget(edit_, 1, 0);
  auto* buttons = new QVBoxLayout;
  QPushButton* ok = button(this, QStringLiteral("OK"), 1);
  ok->setDefault(true);
  QPushButton* cancel = button(this, QStringLiteral("Cancel"), 2);
  QPushButton* help = button(this, QStringLiteral("&Help"), 9);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 1, 3, 1);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CCreateDirDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, m_name); }

// A failed exchange keeps the dialog open. Otherwise the caller finds the name in m_name in upper
// case: "docs" typed comes back as "DOCS".
void CCreateDirDlg::OnOK() {
  if (!UpdateData(true)) return;
  m_name = m_name.toUpper();
  EndDialog(ui::IDOK);
}

// ---- replace questions

CReplaceItemDlg::CReplaceItemDlg(unsigned templateId, AllNode*, const QString&, bool, QWidget* parent)
    : CDialog(parent, templateId) {}

// Runs once per dialog, from the constructor that knows the texts, because a widget takes only one
// layout. The label accessors depend on it, as it creates existing_ and incoming_.
void CReplaceItemDlg::build(AllNode* existing, const QString& incoming, bool incomingIsDir) {
  setWindowTitle(QString::fromLatin1(kCaption));
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("6028"));
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  const bool existingDir = existing->GetType() == 'D';
  // The directory test must come first: it keeps a directory node from being cast to FNode.
  const bool onDisc = !existingDir && static_cast<FNode*>(existing)->IsAlreadyOnFSys();
  grid->addWidget(new QLabel(QStringLiteral("Replace:"), this), 0, 1, Qt::AlignTop);
  grid->addWidget(picture(this, existingDir, onDisc, 6030), 0, 2, Qt::AlignTop);
  existing_ = new QLabel(describeNode(existing), this);
  existing_->setObjectName(QStringLiteral("6018"));
  grid->addWidget(existing_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("With:"), this), 1, 1, Qt::AlignTop);
  grid->addWidget(picture(this, incomingIsDir, false, 6029), 1, 2, Qt::AlignTop);
  incoming_ = new QLabel(incoming, this);
  incoming_->setObjectName(QStringLiteral("6019"));
  grid->addWidget(incoming_, 1, 3);
  auto* row = new QHBoxLayout;
  const std::pair<const char*, int> buttons[] = {
      {"&Yes", ui::IDOK}, {"Yes to &All", kIdYesToAll}, {"&No", ui::IDCANCEL}, {"No &to All", kIdNoToAll}, {"&Help", 9}};
  for (auto [text, id] : buttons) {
    QPushButton* b = button(this, QString::fromLatin1(text), id);
    row->addWidget(b);
    // Each button closes the dialog with its own id, so the caller can tell the four answers
    // apart. The id is copied by an init-capture because a structured binding cannot be captured
    // by plain name before C++20.
    if (id != 9) connect(b, &QPushButton::clicked, this, [this, id = id] { EndDialog(id); });
  }
  // Row 2 stays free here; CReplaceDirDlg puts its merge options there.
  grid->addLayout(row, 3, 0, 1, 4);
}

CReplaceItemDlg::CReplaceItemDlg(AllNode* existing, const layoutdb::FileParams& incoming, QWidget* parent)
    : CDialog(parent, 6012) {
  // File parameters describe a file, never a directory, hence the false.
  build(existing, describeParams(incoming), false);
}

CReplaceItemDlg::CReplaceItemDlg(AllNode* existing, AllNode* incoming, QWidget* parent) : CDialog(parent, 6012) {
  // An incoming node may be either kind, so its type picks the picture.
  build(existing, describeNode(incoming), incoming->GetType() == 'D');
}

QString CReplaceItemDlg::existingText() const { return existing_->text(); }
QString CReplaceItemDlg::incomingText() const { return incoming_->text(); }

CReplaceDirDlg::CReplaceDirDlg(AllNode* existing, const QString& incomingName, const QString& location, int mergeMode,
                               int promptForAll, QWidget* parent)
    : CReplaceItemDlg(6029, existing, incomingName, true, parent) {
  // The base constructor chosen above only passes on the template id and ignores the other
  // arguments, so the controls are built here. With a location, string 6048 and the location
  // follow the incoming name.
  build(existing, location.isEmpty() ? incomingName : incomingName + ui::loadString(6048) + location, true);
  // The cast holds because build has just installed a QGridLayout; this must stay after that call.
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* group = new QGroupBox(QStringLiteral("Directory Merge Options:"), this);
  auto* v = new QVBoxLayout(group);
  replace_ = new QRadioButton(QStringLiteral("&Replace entire directory"), group);
  replace_->setObjectName(QStringLiteral("6053"));
  update_ = new QRadioButton(QStringLiteral("&Update directory with new or changed items"), group);
  update_->setObjectName(QStringLiteral("6054"));
  prompt_ = new QCheckBox(QStringLiteral("&Prompt only for files with different sizes or newer dates"), group);
  prompt_->setObjectName(QStringLiteral("1051"));
  v->addWidget(replace_);
  v->addWidget(update_);
  v->addWidget(prompt_);
  grid->addWidget(group, 2, 1, 1, 3);
  (mergeMode == 2 ? update_ : replace_)->setChecked(true);
  // The sense is inverted: promptForAll 0 ticks the box, any other value clears it.
  prompt_->setChecked(promptForAll == 0);
  // The options can be changed only when a directory is being replaced and mergeMode is 0. With
  // mergeMode 2 the update button is checked but greyed, so the dialog shows the choice without
  // letting the user alter it.
  offered_ = existing->GetType() == 'D' && mergeMode == 0;
  replace_->setEnabled(offered_);
  update_->setEnabled(offered_);
  // The prompt box belongs to updating. When the options are offered, mergeMode is 0 and replace_
  // starts checked, so the box starts greyed until the user picks update_.
  prompt_->setEnabled(offered_ && update_->isChecked());
  // Watching replace_ alone is enough: radio buttons with the same parent exclude each other, so
  // checking update_ unchecks replace_ and fires this with false.
  connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
    if (offered_) prompt_->setEnabled(!on);
  });
}

// Update is 1 here but 2 in the constructor's mergeMode; do not pass one on as the other.
int CReplaceDirDlg::mergeChoice() const { return update_->isChecked() ? 1 : 0; }
// Greying the box does not clear its tick, so this can be true while mergeChoice is 0.
bool CReplaceDirDlg::promptOnlyChecked() const { return prompt_->isChecked(); }

// ---- invalid names

CInvalidNameDlg::CInvalidNameDlg(bool directory, fsgen::FileSystem* fs, layoutdb::DNode* dir, bool checkExisting,
                                 QWidget* parent)
    : CDialog(parent, directory ? 6013 : 6014), directory_(directory), fs_(fs), dir_(dir), check_(checkExisting) {
  setWindowTitle(QString::fromLatin1(kCaption));
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("6028"));
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  auto* intro = new QLabel(directory ? QStringLiteral("The following directory must be renamed to be compatible with the naming conventions of your CD file system.")
                                     : QStringLiteral("The following file must be renamed to be compatible with the naming conventions of your CD file system."),
                           this);
  intro->setObjectName(QStringLiteral("6051"));
  intro->setWordWrap(true);
  grid->addWidget(intro, 0, 1, 1, 2);
  current_ = new QLabel(this);
  current_->setObjectName(QStringLiteral("6020"));
  grid->addWidget(current_, 1, 1, 1, 2);
  auto* label = new QLabel(QStringLiteral("Change &Name To:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("6019"));
  label->setBuddy(edit_);
  grid->addWidget(label, 2, 1);
  grid->addWidget(edit_, 2, 2);
  location_ = new QLabel(this);
  location_->setObjectName(QStringLiteral("6022"));
  if (!directory) {
    grid->addWidget(new QLabel(QStringLiteral("File Location:"), this), 3, 1);
    grid->addWidget(location_, 3, 2);
  } else {
    // The label is made for directories too, only hidden, because OnInitDialog sets its text in
    // both cases.
    location_->hide();
  }
  rules_ = new QLabel(this);
  rules_->setObjectName(QStringLiteral("6055"));
  rules_->setWordWrap(true);
  rules_->setMinimumWidth(360);
  grid->addWidget(rules_, 4, 1, 1, 2);
  auto* row = new QHBoxLayout;
  const std::pair<const char*, int> buttons[] = {
      {"&Change", ui::IDOK}, {"Cancel", ui::IDCANCEL}, {"Change &All", kIdChangeAll}, {"Cancel A&ll", kIdCancelAll}, {"&Help", 9}};
  for (auto [text, id] : buttons) {
    QPushButton* b = button(this, QString::fromLatin1(text), id);
    row->addWidget(b);
    switch (id) {
      // The two change buttons go through checkName before closing; the cancel buttons do not use
      // it.
      case ui::IDOK: connect(b, &QPushButton::clicked, this, [this] { OnOK(); }); break;
      case ui::IDCANCEL: connect(b, &QPushButton::clicked, this, [this] { OnCancel(); }); break;
      case kIdChangeAll: connect(b, &QPushButton::clicked, this, [this] { OnChangeAll(); }); break;
      case kIdCancelAll: connect(b, &QPushButton::clicked, this, [this] { OnCancelAll(); }); break;
      default: break;
    }
  }
  grid->addLayout(row, 5, 0, 1, 3);
}

// The labels are filled here and not in the constructor, so that m_currentName and m_location can
// be set between construction and display.
bool CInvalidNameDlg::OnInitDialog() {
  current_->setText(m_currentName);
  location_->setText(m_location);
  unsigned rules = 0;
  if (fs_) {
    // Each file system has its own rules text, and the file's id is the directory's plus 4: for
    // Joliet, 6027 for a directory and 6031 for a file. With no file system, or one of another
    // type, rules stays 0 and the label is empty.
    switch (fs_->GetFileSysType()) {
      case fsgen::kFSysMsDos: rules = directory_ ? 6025 : 6029; break;
      case fsgen::kFSysIso9660: rules = directory_ ? 6024 : 6028; break;
      case fsgen::kFSysLongNames: rules = directory_ ? 6026 : 6030; break;
      case fsgen::kFSysJoliet: rules = directory_ ? 6027 : 6031; break;
      default: break;
    }
  }
  rules_->setText(rules ? ui::loadString(rules) : QString());
  return CDialog::OnInitDialog();
}

void CInvalidNameDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, m_newName); }

// Returns true only if the typed name may be used. On a refused name it puts the focus back in the
// edit field and the dialog stays open.
bool CInvalidNameDlg::checkName() {
  if (!UpdateData(true)) return false;
  std::string name = m_newName.toStdString();
  // Without a file system no name counts as valid, so neither change button can close the dialog.
  const bool valid = fs_ && (directory_ ? fs_->IsDirNameValid(name) : fs_->IsFileNameValid(name));
  if (valid) {
    // A true answer from ValidateName refuses the name, with message 6004 naming it and the
    // directory. The test needs both checkExisting and a directory, and runs only on names the
    // file system accepts.
    if (check_ && dir_ && dir_->ValidateName(name)) {
      beepAndWarn(6004, {m_newName, QString::fromStdString(dir_->GetName())});
      edit_->setFocus();
      return false;
    }
    return true;
  }
  // An empty name that is refused gets no beep or message, only the focus back.
  if (!m_newName.isEmpty()) beepAndWarn(directory_ ? 6005 : 6006, {m_newName});
  edit_->setFocus();
  return false;
}

void CInvalidNameDlg::OnOK() {
  if (checkName()) EndDialog(ui::IDOK);
}

void CInvalidNameDlg::OnChangeAll() {
  // Passes the same check as OnOK; only the returned id tells the caller that the answer was meant
  // for all.
  if (checkName()) EndDialog(kIdChangeAll);
}

}  // namespace discforge::dataview
