/*
 * Shows what a disc holds on two tabs. SetDisc copies the values into public members of the pages,
 * and the pages move them into their widgets later: the labels in DoDataExchange, the track list
 * in OnInitDialog. SetDisc therefore has to run before the sheet is shown, because nothing here
 * refreshes the list afterwards.
 */
#include "apps/discdup/app/disc_prop_sheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>

#include "ui/core/strings.h"

namespace discdup::app {

CCDGenPage::CCDGenPage() : CPropertyPage(140, QStringLiteral("General")) {
  auto* form = new QFormLayout(this);
  name_ = new QLabel(this);
  sessions_ = new QLabel(this);
  tracks_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("control_1007"));
  sessions_->setObjectName(QStringLiteral("control_1015"));
  tracks_->setObjectName(QStringLiteral("control_1014"));
  // The disc's name is the disc's text (its title, or "<Untitled> ..."), never markup.
  for (QLabel* l : {name_, sessions_, tracks_}) l->setTextFormat(Qt::PlainText);
  form->addRow(QStringLiteral("Name:"), name_);
  form->addRow(QStringLiteral("Sessions:"), sessions_);
  form->addRow(QStringLiteral("Tracks:"), tracks_);
}

void CCDGenPage::DoDataExchange(ui::CDataExchange& dx) {
  // Labels cannot be edited, so there is nothing to read back or validate in the saving direction.
  if (dx.m_bSaveAndValidate) return;
  name_->setText(name);
  sessions_->setText(sessions);
  tracks_->setText(tracks);
}

CCDTracksPage::CCDTracksPage() : CPropertyPage(141, QStringLiteral("Tracks")) {
  auto* l = new QVBoxLayout(this);
  auto* caption = new QLabel(QStringLiteral("&Track List:"), this);
  l->addWidget(caption);
  list_ = new QTreeWidget(this);
  caption->setBuddy(list_);
  list_->setObjectName(QStringLiteral("control_1012"));
  list_->setRootIsDecorated(false);
  l->addWidget(list_);
  setMinimumSize(320, 220);
}

bool CCDTracksPage::OnInitDialog() {
  const bool ok = CPropertyPage::OnInitDialog();
  list_->setColumnCount(2);
  list_->setHeaderLabels({ui::loadString(157), ui::loadString(159)});
  list_->header()->setDefaultAlignment(Qt::AlignLeft);
  list_->setColumnWidth(0, 140);
  // The second column takes what the first leaves: a 300 pixel viewport gives 160, and one
  // narrower than 140 gives 0 rather than a negative width.
  list_->setColumnWidth(1, std::max(0, list_->viewport()->width() - 140));
  // Emptied first so that a second initialisation does not list the tracks twice.
  list_->clear();
  for (const DiscTrackEntry& e : entries)
    new QTreeWidgetItem(list_, {QString::fromStdString(e.name), QString::fromStdString(e.type)});
  return ok;
}

CDiscPropSheet::CDiscPropSheet(QWidget* parent)
    : CPropertySheet(ui::loadString(156), parent), general_(new CCDGenPage), tracks_(new CCDTracksPage) {
  AddPage(general_);
  AddPage(tracks_);
}

bool CDiscPropSheet::OnInitDialog() {
  const bool ok = CPropertySheet::OnInitDialog();
  // OK and Cancel only.
  if (QPushButton* apply = applyButton()) {
    apply->setEnabled(false);
    apply->hide();
  }
  // Both the button box and its Help button may be absent; either case skips the block.
  if (QPushButton* help = buttonBox() ? buttonBox()->button(QDialogButtonBox::Help) : nullptr) {
    help->setEnabled(false);
    help->hide();
  }
  return ok;
}

// When memory runs out while the properties are built, the assignment to p never happens, so the
// pages get p's default contents. The name does not depend on p and is set in both cases.
bool CDiscPropSheet::SetDisc(const QString& discName, CDPlayer& player) {
  DiscProperties p;
  bool complete = true;
  try {
    p = BuildDiscProperties(discName.toStdString(), player);
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  general_->name = discName;
  general_->sessions = QString::fromStdString(p.sessions);
  general_->tracks = QString::fromStdString(p.tracks);
  tracks_->entries = std::move(p.entries);
  return complete;
}

}  // namespace discdup::app
