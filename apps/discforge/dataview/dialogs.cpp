/*
 * Builds the Data Files dialogs in code and checks what the user enters. Constructors lay out the
 * controls, OnInitDialog fills and enables them from the m_ members, and DoDataExchange ties edits
 * and check boxes to those members. An OnOK that takes typed text calls UpdateData(true) first,
 * checks the members, and ends the dialog only when they pass; otherwise it stays open with the
 * focus on the field at fault. Results remain in the members and in the dialog's end code: no node
 * is renamed, moved or copied here, that is left to the caller. Controls carry their number as
 * object name, by which findChild gets at them.
 */
#include "apps/discforge/dataview/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "apps/discforge/dataview/bitmaps.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "model/database/record_format.h"
#include "model/engine/engine_env.h"
#include "model/engine/file_system.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::FNode;

namespace {

// Title of the replace questions and the invalid name dialogs; the other dialogs are titled by
// their task.
const char* kCaption = "Halvane Discforge";

// The id becomes the object name in decimal. Id 9 is the Help button and is connected here, so
// callers connect just their remaining buttons.
QPushButton* button(QWidget* parent, const QString& text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  if (id == 9) ConnectHelp(b);
  return b;
}

// Keeps the number as a property beside the pixmap, since a pixmap cannot tell which picture it
// was made from.
void setPicture(QLabel* l, int bitmap) {
  l->setPixmap(itemPicture(bitmap));
  l->setProperty("bitmap", bitmap);
}

QLabel* picture(QWidget* parent, bool directory, bool onDisc, int id) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::number(id));
  // A directory wins over onDisc: 6017 for a directory, 6018 for a file already on the disc, 6016
  // for any other file.
  setPicture(l, directory ? 6017 : onDisc ? 6018 : 6016);
  return l;
}

// A name or path shown whole: a line of at most kWidth pixels, broken anywhere (a 255-byte name
// has no blank to break at), so a long name makes the dialog taller, never wider than the screen.
class NameLabel : public QLabel {
 public:
  // Upper limit of the preferred width in pixels; sizeHint turns longer text into more lines.
  static constexpr int kWidth = 360;
  explicit NameLabel(QWidget* parent) : QLabel(parent) {
    // A name's '&' and '<' are its own: never an Alt key or markup.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::NoTextInteraction);
  }
  // Without this the layout would not ask heightForWidth, and the lines beyond the first guess
  // could be cut off.
  bool hasHeightForWidth() const override { return true; }
  // Fractional line heights are rounded up so that the last line is not clipped: three lines of
  // 16.5 pixels give 49.5 and so 50. The result is at least one line high, even for an empty text,
  // and a width of 0 is raised to 1 before the text is laid out.
  int heightForWidth(int width) const override {
    return std::max(fontMetrics().height(), int(std::ceil(laidOut(std::max(width, 1)).second)));
  }
  // Short text asks for its own width plus 2 pixels, long text for kWidth. A text 100 pixels long
  // asks for 102; one of 898 pixels asks for 360 and the height of the three or more lines it then
  // needs.
  QSize sizeHint() const override {
    const int width = std::min(kWidth, fontMetrics().horizontalAdvance(text()) + 2);
    return {width, heightForWidth(width)};
  }
  // Small enough for the layout to squeeze the label: eight average characters wide and one line
  // high, however long the text is.
  QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 8, fontMetrics().height()}; }

 protected:
  // Replaces QLabel's own painting. It lays the text out with the same function that measured the
  // height, so the painted lines break where heightForWidth assumed they would.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    laidOut(width()).first->draw(&p, QPointF(0, 0));
  }

 private:
  // Breaks the text into lines of the given width and answers the finished layout with its total
  // height. The layout travels in a unique_ptr because a QTextLayout cannot be copied.
  std::pair<std::unique_ptr<QTextLayout>, double> laidOut(int width) const {
    auto layout = std::make_unique<QTextLayout>(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    double y = 0;
    layout->beginLayout();
    // createLine answers an invalid line once the text is used up. A line's width must be set
    // before its height is read and before the next line is made, because the next one starts
    // where this one ended.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout->endLayout();
    return {std::move(layout), y};
  }
};

void beepAndWarn(unsigned id, const QStringList& args) {
  QApplication::beep();
  ui::messageBox(id, args, ui::MB_ICONEXCLAMATION);
}

}  // namespace

// The button is also the context object of the connection, so the connection ends with the button.
void ConnectHelp(QPushButton* help) {
  QObject::connect(help, &QPushButton::clicked, help, [] { ui::OpenHelpTopics(QStringLiteral("discforge")); });
}

QString describeNode(AllNode* node) {
  QString text = QString::fromStdString(node->GetName());
  // A directory is described by its name alone. The cast below is valid only for type 'F', so this
  // test has to come first.
  if (node->GetType() != 'F') return text;
  auto* f = static_cast<FNode*>(node);
  text += QStringLiteral("  ") + QString::fromStdString(engine::FormatByteSize(std::uint32_t(f->GetSize()))) +
          QStringLiteral("  ") + formatFileTime(f->GetTime());
  // A file already on the disc shows that remark in place of a source path.
  if (f->IsAlreadyOnFSys()) return text + QStringLiteral("  ") + ui::loadString(6007);
  std::string source;
  f->GetSourcePath(source);
  // Names are decoded as UTF-8, but a source path is raw bytes from the user's disk and is decoded
  // with the local encoding.
  return text + ui::loadString(6048) + QString::fromLocal8Bit(source.c_str());
}

// Same shape as describeNode gives a file, for one that is not in the layout yet: it comes from a
// source path, so there is no case for files already on the disc.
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

// The one link between the edit and m_name; OnOK relies on it to have the typed text in m_name
// after UpdateData(true).
void CCreateDirDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, m_name); }

// Name rules are not applied in this dialog, so m_name can leave it with any text, an empty one
// included.
void CCreateDirDlg::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(ui::IDOK);
}

// ---- replace questions

CReplaceItemDlg::CReplaceItemDlg(unsigned templateId, AllNode*, const QString&, bool, QWidget* parent)
    : CDialog(parent, templateId) {}

// Shared body of the replace dialogs. The protected-style base constructor sets up nothing but the
// template number, so a constructor that uses it must call build itself before it touches the
// layout or the two labels.
void CReplaceItemDlg::build(AllNode* existing, const QString& incoming, bool incomingIsDir) {
  setWindowTitle(QString::fromLatin1(kCaption));
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("6028"));
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  const bool existingDir = existing->GetType() == 'D';
  // The cast needs a file, hence the directory test in front; an existing directory never counts
  // as being on the disc here.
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
  const std::pair<const char*, int> buttons[] = {{"&Yes", ui::IDOK},
                                                 {"Yes to &All", kIdYesToAll},
                                                 {"&No", ui::IDCANCEL},
                                                 {"No &to All", kIdNoToAll},
                                                 {"&Help", 9}};
  for (auto [text, id] : buttons) {
    QPushButton* b = button(this, QString::fromLatin1(text), id);
    row->addWidget(b);
    // The id is copied by an init capture because C++17 lambdas cannot capture a structured
    // binding by name. The pressed button's id is the dialog's result; Help leaves the dialog
    // open.
    if (id != 9) connect(b, &QPushButton::clicked, this, [this, id = id] { EndDialog(id); });
  }
  // Row 2 stays empty between the two items and the buttons: CReplaceDirDlg puts its merge options
  // there.
  grid->addLayout(row, 3, 0, 1, 4);
}

CReplaceItemDlg::CReplaceItemDlg(AllNode* existing, const layoutdb::FileParams& incoming, QWidget* parent)
    : CDialog(parent, 6012) {
  // File parameters describe a file, so the incoming side gets a file picture.
  build(existing, describeParams(incoming), false);
}

CReplaceItemDlg::CReplaceItemDlg(AllNode* existing, AllNode* incoming, QWidget* parent) : CDialog(parent, 6012) {
  // The incoming side is a node of the layout and may be a directory, so its own type picks the
  // picture.
  build(existing, describeNode(incoming), incoming->GetType() == 'D');
}

QString CReplaceItemDlg::existingText() const { return existing_->text(); }
QString CReplaceItemDlg::incomingText() const { return incoming_->text(); }

CReplaceDirDlg::CReplaceDirDlg(AllNode* existing, const QString& incomingName, const QString& location, int mergeMode,
                               int promptForAll, QWidget* parent)
    : CReplaceItemDlg(6029, existing, incomingName, true, parent) {
  // With a location the incoming text gets a second line, "From:" and the path; without one it is
  // the name alone.
  build(existing, location.isEmpty() ? incomingName : incomingName + ui::loadString(6048) + location, true);
  // The cast holds because build has just installed a grid layout, so this must stay after the
  // call to build.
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
  // The flag and the box run opposite ways: promptForAll 0 means the box is checked.
  prompt_->setChecked(promptForAll == 0);
  // The options can be changed only when a directory meets a directory and no merge mode is chosen
  // yet. Mode 0 starts with Replace selected and the prompt box disabled until Update is picked.
  // Mode 2 shows Update selected, but with all three controls disabled, as a reminder of the
  // earlier choice.
  offered_ = existing->GetType() == 'D' && mergeMode == 0;
  replace_->setEnabled(offered_);
  update_->setEnabled(offered_);
  prompt_->setEnabled(offered_ && update_->isChecked());
  // Radio buttons in one group box exclude each other, so watching Replace alone catches a change
  // in either direction. The prompt box matters just for an update, so it follows the opposite of
  // Replace.
  connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
    if (offered_) prompt_->setEnabled(!on);
  });
}

// One less than the view's merge modes: 0 here is replace, which the view holds as 1, and 1 here
// is update, which the view holds as 2.
int CReplaceDirDlg::mergeChoice() const { return update_->isChecked() ? 1 : 0; }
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
  auto* intro = new QLabel(directory ? QStringLiteral("The following directory must be renamed to be compatible with "
                                                      "the naming conventions of your CD file system.")
                                     : QStringLiteral("The following file must be renamed to be compatible with the "
                                                      "naming conventions of your CD file system."),
                           this);
  intro->setObjectName(QStringLiteral("6051"));
  intro->setWordWrap(true);
  grid->addWidget(intro, 0, 1, 1, 2);
  current_ = new NameLabel(this);
  current_->setObjectName(QStringLiteral("6020"));
  grid->addWidget(current_, 1, 1, 1, 2);
  auto* label = new QLabel(QStringLiteral("Change &Name To:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("6019"));
  label->setBuddy(edit_);
  grid->addWidget(label, 2, 1);
  grid->addWidget(edit_, 2, 2);
  location_ = new NameLabel(this);
  location_->setObjectName(QStringLiteral("6022"));
  // The location row is shown for files only. For a directory the label still exists, hidden,
  // because OnInitDialog sets its text in both cases.
  if (!directory) {
    grid->addWidget(new QLabel(QStringLiteral("File Location:"), this), 3, 1);
    grid->addWidget(location_, 3, 2);
  } else {
    location_->hide();
  }
  rules_ = new QLabel(this);
  rules_->setObjectName(QStringLiteral("6055"));
  rules_->setWordWrap(true);
  rules_->setMinimumWidth(360);
  grid->addWidget(rules_, 4, 1, 1, 2);
  auto* row = new QHBoxLayout;
  const std::pair<const char*, int> buttons[] = {{"&Change", ui::IDOK},
                                                 {"Cancel", ui::IDCANCEL},
                                                 {"Change &All", kIdChangeAll},
                                                 {"Cancel A&ll", kIdCancelAll},
                                                 {"&Help", 9}};
  for (auto [text, id] : buttons) {
    QPushButton* b = button(this, QString::fromLatin1(text), id);
    row->addWidget(b);
    // Unlike the replace questions, the buttons do not end the dialog directly: both Change
    // buttons have to pass checkName first.
    switch (id) {
      case ui::IDOK: connect(b, &QPushButton::clicked, this, [this] { OnOK(); }); break;
      case ui::IDCANCEL: connect(b, &QPushButton::clicked, this, [this] { OnCancel(); }); break;
      case kIdChangeAll: connect(b, &QPushButton::clicked, this, [this] { OnChangeAll(); }); break;
      case kIdCancelAll: connect(b, &QPushButton::clicked, this, [this] { OnCancelAll(); }); break;
      default: break;
    }
  }
  grid->addLayout(row, 5, 0, 1, 3);
}

// m_currentName and m_location are not constructor arguments; they must be set before the dialog
// is initialized to appear in the labels.
bool CInvalidNameDlg::OnInitDialog() {
  current_->setText(m_currentName);
  location_->setText(m_location);
  // Stays 0, and the rules text empty, when there is no file system or its type is not listed. A
  // file's rule number is 4 above the directory's for the same type: ISO 9660 gives 6024 for a
  // directory and 6028 for a file.
  unsigned rules = 0;
  if (fs_) {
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

// Tests the typed name against the file system's rules and then, if wanted, against the
// directory's entries. False means the user has to go on editing, and the focus is back in the
// edit. Without a file system no name passes.
bool CInvalidNameDlg::checkName() {
  if (!UpdateData(true)) return false;
  std::string name = m_newName.toStdString();
  const bool valid = fs_ && (directory_ ? fs_->IsDirNameValid(name) : fs_->IsFileNameValid(name));
  if (valid) {
    // ValidateName answers the entry that already has the name, so a non-null result is a clash.
    // It is asked only if the caller wanted existing names checked and gave a directory.
    if (check_ && dir_ && dir_->ValidateName(name)) {
      beepAndWarn(6004, {m_newName, QString::fromStdString(dir_->GetName())});
      edit_->setFocus();
      return false;
    }
    return true;
  }
  // An empty name is refused without a message; the cursor just returns to the edit.
  if (!m_newName.isEmpty()) beepAndWarn(directory_ ? 6005 : 6006, {m_newName});
  edit_->setFocus();
  return false;
}

void CInvalidNameDlg::OnOK() {
  if (checkName()) EndDialog(ui::IDOK);
}

// Same check as OnOK; the different end code tells the caller that the answer was meant for all
// names.
void CInvalidNameDlg::OnChangeAll() {
  if (checkName()) EndDialog(kIdChangeAll);
}

// ---- Move Items and Copy Items

std::vector<std::string> splitItemsText(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  // "any" records that a part has begun, which an empty string could not show. Runs of blanks and
  // commas therefore yield no parts, while a pair of quotes with nothing between them yields an
  // empty one.
  bool quoted = false, any = false;
  auto flush = [&] {
    if (any) parts.push_back(part);
    part.clear();
    any = false;
  };
  // Blanks and commas separate parts except inside quotes, and the quotes themselves are dropped.
  // The text a.txt, "My File" b gives a.txt, My File and b; the comma ends the first part and the
  // blank after it finds nothing to flush. A quote may also open in the middle of a part, and one
  // left open runs to the end of the text.
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;  // "" names the empty part, which then finds nothing
    } else if (!quoted && (c == ' ' || c == ',')) {
      flush();
    } else {
      part += c;
      any = true;
    }
  }
  flush();
  return parts;
}

std::string quoteItemName(const std::string& name) {
  // Quotes are added only where splitItemsText would cut the name: "a b" needs them, "ab" stays
  // bare. The two functions must agree on the separators.
  if (name.find_first_of(" ,") == std::string::npos) return name;
  return '"' + name + '"';
}

QString folderPathText(const std::string& layoutPath) {
  QString text = QString::fromStdString(layoutPath);
  text.replace(QLatin1Char(layoutdb::rec::kLayoutSeparator), QLatin1Char('/'));
  // An empty layout path, which would leave the label blank, is shown as "/".
  return text.isEmpty() ? QStringLiteral("/") : text;
}

std::string layoutFolderPath(const QString& typed) {
  std::string path = typed.toStdString();
  // Only "/" is translated, so a path typed with the layout's own separator passes through
  // unchanged.
  std::replace(path.begin(), path.end(), '/', layoutdb::rec::kLayoutSeparator);
  return path;
}

// Item names are looked up in the directory given as current, while the target path goes through
// the database. The path text is kept because the warnings in OnOK name it again.
CMoveCopyItemsDlg::CMoveCopyItemsDlg(bool move, CDataView* view, layoutdb::DNode* current, QWidget* parent)
    : CDialog(parent, move ? 6025 : 6026), move_(move), view_(view), dir_(current) {
  setWindowTitle(move ? QStringLiteral("Move Items") : QStringLiteral("Copy Items"));
  path_ = folderPathText(CDataView::GetNodePath(current));
  auto* grid = new QGridLayout(this);
  auto* itemsLabel = new QLabel(move ? QStringLiteral("&Move:") : QStringLiteral("&Copy:"), this);
  items_ = new QLineEdit(this);
  items_->setObjectName(QStringLiteral("6048"));
  items_->setMinimumWidth(300);
  itemsLabel->setBuddy(items_);
  grid->addWidget(picture(this, true, false, 6027), 0, 0);
  grid->addWidget(itemsLabel, 0, 1);
  grid->addWidget(items_, 0, 2);
  auto* toLabel = new QLabel(QStringLiteral("&To:"), this);
  target_ = new QLineEdit(this);
  target_->setObjectName(QStringLiteral("6047"));
  toLabel->setBuddy(target_);
  grid->addWidget(picture(this, true, false, 6028), 1, 0);
  grid->addWidget(toLabel, 1, 1);
  grid->addWidget(target_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Current Directory:"), this), 2, 1);
  current_ = new QLabel(path_, this);
  current_->setObjectName(QStringLiteral("6046"));
  grid->addWidget(current_, 2, 2);
  auto* buttons = new QVBoxLayout;
  QPushButton* ok = button(this, QStringLiteral("OK"), ui::IDOK);
  ok->setDefault(true);
  QPushButton* cancel = button(this, QStringLiteral("Cancel"), ui::IDCANCEL);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(button(this, QStringLiteral("&Help"), 9));
  buttons->addStretch();
  grid->addLayout(buttons, 0, 3, 3, 1);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

bool CMoveCopyItemsDlg::OnInitDialog() {
  std::string text;
  // The selected nodes become text that splitItemsText can take apart again, so a.txt and My File
  // appear as a.txt "My File". The blank after the last name does no harm, since it adds no part.
  for (AllNode* n : m_items) text += quoteItemName(n->GetName()) + ' ';
  m_itemsText = QString::fromStdString(text);
  return CDialog::OnInitDialog();
}

void CMoveCopyItemsDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(items_, m_itemsText);
  dx.Text(target_, m_targetPath);
}

// Resolves the text into nodes, drops the locked ones, finds the target and tests the move or copy
// as a whole. Any failure leaves the dialog open, and the next OK starts again from the text.
void CMoveCopyItemsDlg::OnOK() {
  if (!UpdateData(true)) return;
  // FindItems appends to the list, so the nodes from the initial selection or an earlier attempt
  // must go first; the user may have edited the text since.
  m_items.clear();
  for (const std::string& part : splitItemsText(m_itemsText.toStdString())) {
    const int found = view_->FindItems(dir_, part, m_items);
    // 2 means found. 1 is a pattern without a match and 0 an unknown name, each with its own
    // message.
    if (found != 2) {
      beepAndWarn(found == 1 ? 6017 : 6016, {QString::fromStdString(part), path_});
      items_->setFocus();
      return;
    }
  }
  // Locked items are reported one by one and left out, and the others go on. If nothing remains,
  // the dialog stays open without a further message.
  std::vector<AllNode*> free;
  for (AllNode* n : m_items) {
    if (n->HasRO())
      beepAndWarn(move_ ? 6058 : 6059, {QString::fromStdString(n->GetName())});
    else
      free.push_back(n);
  }
  m_items = std::move(free);
  if (m_items.empty()) return;
  layoutdb::Database* db = view_->GetDatabase();
  // A missing database is treated like an unknown directory, with the same warning.
  layoutdb::DNode* target = db ? db->GetTheNode(layoutFolderPath(m_targetPath)) : nullptr;
  if (!target) {
    beepAndWarn(6014, {m_targetPath});
    target_->setFocus();
    return;
  }
  if (!view_->CanMoveOrCopy(target, m_items)) {
    beepAndWarn(6015, {path_, m_targetPath});
    target_->setFocus();
    return;
  }
  // Set only after every check has passed, so it belongs to the item list the caller reads with
  // it.
  m_target = target;
  EndDialog(ui::IDOK);
}

// ---- properties

namespace {

// Makes the button column for the properties and priority dialogs. The clicks call OnOK and
// OnCancel through the base class, so they reach the derived dialog's version. The caller has to
// add the returned layout to its own, which then owns it.
QVBoxLayout* okCancelHelp(ui::CDialog* d) {
  auto* buttons = new QVBoxLayout;
  QPushButton* ok = button(d, QStringLiteral("OK"), ui::IDOK);
  ok->setDefault(true);
  QPushButton* cancel = button(d, QStringLiteral("Cancel"), ui::IDCANCEL);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(button(d, QStringLiteral("&Help"), 9));
  buttons->addStretch();
  QObject::connect(ok, &QPushButton::clicked, d, [d] { d->OnOK(); });
  QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->OnCancel(); });
  return buttons;
}

// The name check of the properties dialogs; false keeps the dialog open.
// A typed name as the layout holds it: in capitals as the adder makes them, on Joliet as typed.
QString layoutName(CDataView* view, const QString& typed) {
  // Without a view there is no layout to ask, and the name is simply put in capitals.
  return view ? QString::fromStdString(view->LayoutNameOf(typed.toStdString())) : typed.toUpper();
}

bool checkNewName(CDataView* view, AllNode* node, const QString& text, QLineEdit* edit) {
  fsgen::FileSystem* fs = view ? view->GetFileSystem() : nullptr;
  // With no file system there are no rules to test against, and the name is accepted.
  if (!fs) return true;
  std::string name = text.toStdString();
  const bool dir = node->GetType() == 'D';
  if (dir ? fs->IsDirNameValid(name) : fs->IsFileNameValid(name)) {
    layoutdb::DNode* parent = node->GetParent();
    AllNode* other = parent ? parent->ValidateName(name) : nullptr;
    // Finding the node itself is no clash, so OK with an unchanged name passes. A node without a
    // parent has no neighbours to clash with.
    if (!other || other == node) return true;
    beepAndWarn(6004, {text, QString::fromStdString(parent->GetName())});
  } else if (!text.isEmpty()) {
    beepAndWarn(dir ? 6005 : 6006, {text});
  }
  edit->setFocus();
  return false;
}

}  // namespace

QString fileSizeText(std::int64_t size) {
  const QString shortForm = QString::fromStdString(engine::FormatByteSize(std::uint64_t(size < 0 ? 0 : size)));
  // Up to and including 1024 the short form stands alone. Above that the exact count comes first,
  // so 2048 is shown as "2048 bytes" with the short form in parentheses. A negative size is shown
  // as 0.
  if (size <= 1024) return shortForm;
  return ui::formatString(ui::loadString(6009), {QString::number(size), shortForm});
}

CFilePropertiesDlg::CFilePropertiesDlg(CDataView* view, FNode* file, QWidget* parent)
    : CDialog(parent, 6015), view_(view), file_(file) {
  setWindowTitle(QStringLiteral("File Properties"));
  m_family = file->GetFamily();
  m_name = QString::fromStdString(file->GetName());
  m_size = fileSizeText(file->GetSize());
  m_date = formatFileTime(file->GetTime());
  if (file->IsAlreadyOnFSys()) {
    m_location = ui::loadString(6007);
  } else {
    std::string source;
    file->GetSourcePath(source);
    m_location = QString::fromLocal8Bit(source.c_str());
  }
  // Bit 0x02 of the attributes is the hidden flag: 0x23 checks the box, 0x21 leaves it clear.
  m_hidden = (file->GetAttributes() & 0x02) ? 1 : 0;

  auto* grid = new QGridLayout(this);
  picture_ = picture(this, false, false, 6027);
  grid->addWidget(picture_, 0, 0, 2, 1, Qt::AlignTop);
  auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("6024"));
  name_->setMinimumWidth(260);
  nameLabel->setBuddy(name_);
  grid->addWidget(nameLabel, 0, 1);
  grid->addWidget(name_, 0, 2);
  auto* prioLabel = new QLabel(QStringLiteral("&Priority:"), this);
  combo_ = new CFamilyCombo(this);
  combo_->setObjectName(QStringLiteral("6004"));
  prioLabel->setBuddy(combo_);
  grid->addWidget(prioLabel, 1, 1);
  grid->addWidget(combo_, 1, 2);
  hidden_ = new QCheckBox(QStringLiteral("&Hidden File"), this);
  hidden_->setObjectName(QStringLiteral("1051"));
  grid->addWidget(hidden_, 2, 2);
  const std::pair<const char*, int> statics[] = {{"Size:", 6026}, {"Date:", 6023}, {"From:", 6022}};
  // The three value rows take 3, 4 and 5, which leaves row at 6, the number of rows the button
  // column spans below.
  int row = 3;
  for (auto [text, id] : statics) {
    grid->addWidget(new QLabel(QString::fromLatin1(text), this), row, 1, Qt::AlignTop);
    auto* value = new QLabel(this);
    value->setObjectName(QString::number(id));
    value->setWordWrap(true);
    grid->addWidget(value, row++, 2);
  }
  grid->addLayout(okCancelHelp(this), 0, 3, row, 1);
}

QLabel* CFilePropertiesDlg::sizeLabel() const { return findChild<QLabel*>(QStringLiteral("6026")); }
QLabel* CFilePropertiesDlg::locationLabel() const { return findChild<QLabel*>(QStringLiteral("6022")); }

bool CFilePropertiesDlg::OnInitDialog() {
  const bool onDisc = file_->IsAlreadyOnFSys() != 0;
  setPicture(picture_, onDisc ? 6018 : 6016);
  findChild<QLabel*>(QStringLiteral("6026"))->setText(m_size);
  findChild<QLabel*>(QStringLiteral("6023"))->setText(m_date);
  findChild<QLabel*>(QStringLiteral("6022"))->setText(m_location);
  const bool fixed = file_->IsFixed() != 0;
  // The fixed priority is listed only for a file that is fixed or already on the disc; for other
  // files it is no choice at all.
  combo_->FillWithOptions(view_ ? view_->GetDatabase() : nullptr, m_family,
                          CFamilyCombo::kOthers | CFamilyCombo::kNormal | (fixed || onDisc ? CFamilyCombo::kFixed : 0));
  const bool locked = file_->HasRO() != 0;
  name_->setEnabled(!locked);
  hidden_->setEnabled(!locked);
  // The priority is closed to more files than the name is: a file already on the disc can still be
  // renamed here unless it is locked, but its place is settled.
  combo_->setEnabled(!(locked || fixed || onDisc));
  return CDialog::OnInitDialog();
}

void CFilePropertiesDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(name_, m_name);
  dx.Check(hidden_, m_hidden);
}

void CFilePropertiesDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The name is brought into the layout's form before the check, so that the rules and the clash
  // test see the name the caller will receive.
  m_name = layoutName(view_, m_name);
  if (!file_->HasRO()) {
    if (!checkNewName(view_, file_, m_name, name_)) return;
    // Reads the combo box under the same conditions that enabled it in OnInitDialog; otherwise
    // m_family keeps the file's own family. The two places must change together.
    if (!file_->IsFixed() && !file_->IsAlreadyOnFSys()) m_family = combo_->GetSelectedFamily();
  }
  EndDialog(ui::IDOK);
}

CDirPropertiesDlg::CDirPropertiesDlg(CDataView* view, layoutdb::DNode* dir, QWidget* parent)
    : CDialog(parent, 6016), view_(view), dir_(dir) {
  setWindowTitle(QStringLiteral("Directory Properties"));
  m_name = QString::fromStdString(dir->GetName());
  m_hidden = (dir->GetAttributes() & 0x02) ? 1 : 0;
  auto* grid = new QGridLayout(this);
  grid->addWidget(picture(this, true, false, 6027), 0, 0, 2, 1, Qt::AlignTop);
  auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("6024"));
  name_->setMinimumWidth(260);
  nameLabel->setBuddy(name_);
  grid->addWidget(nameLabel, 0, 1);
  grid->addWidget(name_, 0, 2);
  hidden_ = new QCheckBox(QStringLiteral("&Hidden Directory"), this);
  hidden_->setObjectName(QStringLiteral("1051"));
  grid->addWidget(hidden_, 1, 2);
  grid->addLayout(okCancelHelp(this), 0, 3, 3, 1);
}

// True for the root, which has no parent, and for a locked directory. It governs both the enabling
// of the controls and the check in OnOK, so the two cannot drift apart.
bool CDirPropertiesDlg::fixedName() const { return !dir_->GetParent() || dir_->HasRO(); }

bool CDirPropertiesDlg::OnInitDialog() {
  name_->setEnabled(!fixedName());
  hidden_->setEnabled(!fixedName());
  return CDialog::OnInitDialog();
}

void CDirPropertiesDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(name_, m_name);
  dx.Check(hidden_, m_hidden);
}

void CDirPropertiesDlg::OnOK() {
  if (!UpdateData(true)) return;
  m_name = layoutName(view_, m_name);
  // A fixed name was not open to editing, so it is not checked and cannot keep the dialog from
  // closing.
  if (!fixedName() && !checkNewName(view_, dir_, m_name, name_)) return;
  EndDialog(ui::IDOK);
}

CDataPriorityDlg::CDataPriorityDlg(layoutdb::Database* db, QWidget* parent) : CDialog(parent, 6008), db_(db) {
  setWindowTitle(QStringLiteral("File Priority"));
  auto* grid = new QGridLayout(this);
  auto* group = new QGroupBox(QStringLiteral("File &Priority"), this);
  auto* v = new QVBoxLayout(group);
  combo_ = new CFamilyCombo(group);
  combo_->setObjectName(QStringLiteral("6002"));
  v->addWidget(combo_);
  for (const char* text :
       {"If your CD will contain a small set of frequently-accessed files, you can improve the access speed to these "
        "files by increasing their priority.",
        "Files with higher priority than \"Normal\" will be written closer to the beginning of the CD, giving them "
        "faster access speeds than files written closer to the end of the CD."}) {
    auto* l = new QLabel(QString::fromLatin1(text), group);
    l->setWordWrap(true);
    l->setMinimumWidth(320);
    v->addWidget(l);
  }
  grid->addWidget(group, 0, 0);
  grid->addLayout(okCancelHelp(this), 0, 1);
}

bool CDataPriorityDlg::OnInitDialog() {
  // m_family goes in as the family to start from and, after OK, holds the one selected.
  combo_->FillFromDatabase(db_, m_family);
  return CDialog::OnInitDialog();
}

// No UpdateData here: the combo box is the only input and is read directly.
void CDataPriorityDlg::OnOK() {
  m_family = combo_->GetSelectedFamily();
  EndDialog(ui::IDOK);
}

}  // namespace discforge::dataview
