#pragma once
// "Create CD From Layout": whether to put a picture catalogue on the new disc, its file name and
// the new disc's volume label. Controls carry their ids as object names.
#include <QCheckBox>
#include <QLineEdit>

#include "ui/core/dialog.h"

namespace photocd {

class CCatalogSettingsDlg : public ui::CDialog {
 public:
  explicit CCatalogSettingsDlg(QWidget* parent = nullptr);

  int m_generate = 1;
  QString m_fileName;
  QString m_volumeLabel;

  QCheckBox* generateBox() const { return generate_; }
  QLineEdit* fileNameEdit() const { return fileName_; }
  QLineEdit* volumeLabelEdit() const { return volumeLabel_; }

  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void onGenerateClicked();
  QCheckBox* generate_;
  QLineEdit* fileName_;
  QLineEdit* volumeLabel_;
};

}  // namespace photocd
