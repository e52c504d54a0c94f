/*
 * Builds the dialog, fills its values from the settings profile and saves them on OK. The
 * constructor reads the profile into the public members, DoDataExchange links those members to the
 * controls, and OnOK checks and stores them. Edits live in the controls until UpdateData(true)
 * fetches them, so it has to run before the members are read.
 */
#include "apps/pcdforge/ui/catalog_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/ui/status.h"
#include "platform/core/profile.h"
#include "ui/core/message_box.h"

namespace photocd {

CCatalogSettingsDlg::CCatalogSettingsDlg(QWidget* parent) : CDialog(parent, 112) {
  setWindowTitle(QStringLiteral("Create CD From Layout"));
  generate_ = new QCheckBox(QStringLiteral("Generate Catalog File"), this);
  generate_->setObjectName(QStringLiteral("1028"));
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName(QStringLiteral("1029"));
  // This limit and the label's 11 are repeated in DoDataExchange; change both places together.
  fileName_->setMaxLength(12);
  volumeLabel_ = new QLineEdit(this);
  volumeLabel_->setObjectName(QStringLiteral("1048"));
  volumeLabel_->setMaxLength(11);
  auto* form = new QFormLayout;
  form->addRow(generate_);
  form->addRow(QStringLiteral("&Catalog Filename:"), fileName_);
  form->addRow(QStringLiteral("&Volume Label:"), volumeLabel_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  // The clicked signal does not fire when code sets the check state, so filling the box from
  // m_generate does not run the handler.
  connect(generate_, &QCheckBox::clicked, this, [this] { onGenerateClicked(); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Reading here rather than in OnInitDialog lets a caller see or change the values before the
  // dialog runs.
  const platform::Profile profile(kPcdforgeProductKey);
  m_fileName = QString::fromStdString(profile.GetProfileString("Settings", "TQLName", "PHOTOS.TQL"));
  m_generate = profile.GetProfileInt("Settings", "GenerateTQL", 1);
  // The label is made anew for each dialog: a stored pattern "AB" gives one starting with "AB_".
  m_volumeLabel =
      QString::fromStdString(MakeRandomVolumeLabel(profile.GetProfileString("Settings", "VolumePattern", "HALVANE")));
}

bool CCatalogSettingsDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  fileName_->setEnabled(m_generate != 0);
  return r;
}

void CCatalogSettingsDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(generate_, m_generate);
  dx.Text(fileName_, m_fileName);
  dx.MaxChars(fileName_, m_fileName, 12);
  dx.Text(volumeLabel_, m_volumeLabel);
  dx.MaxChars(volumeLabel_, m_volumeLabel, 11);
}

void CCatalogSettingsDlg::onGenerateClicked() {
  UpdateData(true);
  fileName_->setEnabled(m_generate != 0);
}

void CCatalogSettingsDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The ending is case-sensitive, so "photos.tql" is refused, but without a catalogue the name is
  // not checked at all.
  if (m_generate && !m_fileName.endsWith(QStringLiteral(".TQL"), Qt::CaseSensitive)) {
    ui::AfxMessageBox(26);
    fileName_->setFocus();
    return;
  }
  platform::Profile profile(kPcdforgeProductKey);
  platform::Result r = profile.WriteProfileString("Settings", "TQLName", m_fileName.toStdString());
  // After a failed write the later ones are skipped, and r keeps the first error for the message.
  if (r) r = profile.WriteProfileInt("Settings", "GenerateTQL", m_generate);
  // The label's text before its first "_" is the next label's pattern.
  const qsizetype cut = m_volumeLabel.indexOf('_');
  if (r)
    r = profile.WriteProfileString("Settings", "VolumePattern",
                                   (cut > 0 ? m_volumeLabel.left(cut) : m_volumeLabel).toStdString());
  // On failure the dialog stays open with the user's entries.
  if (!CheckSettingsWrite(r)) return;
  EndDialog(ui::IDOK);
}

}  // namespace photocd
