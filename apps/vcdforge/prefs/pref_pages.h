#pragma once
// The other preference pages of vcdforge on ui/core: "General" (`CPrefGen`, dialog 7518: the
// start-up window, the wizard at start-up, and what File New makes) beside the "Disc creation"
// page of the Preferences sheet, and "VCD Layout" (`CViewOpt`, dialog 7519: the thumbnail size)
// of the Options sheet. Each reads its values from the profile and stores them after OK. UI thread.
#include <QString>

#include "platform/core/result.h"
#include "ui/core/property_sheet.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace platform {
class Profile;
}

namespace vcdforge {

class CPrefGen : public ui::CPropertyPage {
  Q_OBJECT
 public:
  static constexpr unsigned kTemplateId = 7518;
  static constexpr int kFileNewGroup = 1101, kWizardOnFileNew = 1101, kEmptyLayoutOnFileNew = 1102;
  static constexpr int kShowSplash = 1099, kWizardAtStart = 1100;

  explicit CPrefGen(QWidget* parent = nullptr);
  // "Settings"/"bShowSplash", "Wizard"/"bLoadOnLaunch" and the inverse of "Wizard"/"bLoadOnFileNew".
  void Load(const platform::Profile& profile);
  // Every value is written; the answer is the first write that failed.
  platform::Result Store(platform::Profile& profile) const;

  int m_nNoWizardOnFileNew = 0;  // 0 "Open Disc Wizard", 1 "Create an empty CD Layout"
  int m_bShowSplash = 1;
  int m_bLoadOnLaunch = 1;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QButtonGroup* fileNew_;
  QCheckBox* splash_;
  QCheckBox* wizard_;
};

class CViewOpt : public ui::CPropertyPage {
  Q_OBJECT
 public:
  static constexpr unsigned kTemplateId = 7519;
  static constexpr int kSmall = 1093, kMedium = 1094, kLarge = 1095, kCustom = 1096, kSizeEdit = 1097, kSpin = 1098;

  explicit CViewOpt(QWidget* parent = nullptr);
  // "View Options"/"nImageSizeVal" and "nImageCustomSize" (the text "50" unless the choice is custom).
  void Load(const platform::Profile& profile);
  // The choice, and the custom size (below 1: 50) or 0 for the other choices.
  // Every value is written; the answer is the first write that failed.
  platform::Result Store(platform::Profile& profile) const;

  int m_nSizeChoice = 1;  // 0 small, 1 medium, 2 large, 3 custom
  QString m_strCustomSize = QStringLiteral("50");

  QLineEdit* sizeEdit() const { return size_; }
  QSpinBox* spin() const { return spin_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onChoice();
  QButtonGroup* choice_;
  QLineEdit* size_;
  QSpinBox* spin_;
};

}  // namespace vcdforge
