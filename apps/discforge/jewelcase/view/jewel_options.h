#pragma once
// The jewel view's options: the "Jewel case preferences" sheet with its pages "Margins" (where each
// insert lies on its sheet, its colours and the disc radii, with a live preview), "Units" (the
// measuring unit and the grid) and "Fonts" (the four default fonts). The pages hold copies in the
// user's unit; the view fills them and applies them (jewel_view_options.cpp). UI thread only.
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "model/jewel/jewel_types.h"
#include "ui/core/property_sheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::jewel {

class CJewelView;
class CViewPrefs;

// Draws the selected insert of the Margins page as the view would, at 20 %; never erases.
class CPagePreviewWnd : public QWidget {
  Q_OBJECT
 public:
  CPagePreviewWnd(CJewelView* view, CViewPrefs& page, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  CJewelView* view_;
  CViewPrefs& page_;
};

class CViewPrefs : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CViewPrefs(CJewelView* view, preferences::ProfileStore* profile);
  enum { kFront = 0, kBack = 1, kDisc = 2 };

  std::uint32_t m_crInsideJacket = 0, m_crBackCover = 0, m_crFrontCover = 0, m_crDiscPrinter = 0;
  double m_dBackX = 0, m_dBackY = 0, m_dFrontX = 0, m_dFrontY = 0, m_dDiscX = 0, m_dDiscY = 0;
  int m_nUnitX = 100, m_nUnitY = 100;
  double m_dX = 0, m_dY = 0;  // the displayed origin
  double m_dInnerRadius = 0, m_dOuterRadius = 0;
  int m_nPage = kFront;
  bool m_bInitialised = false;
  int m_bPreview = 1;

  QLineEdit* edit(unsigned id) const;  // 4066, 4067, 4108, 4109
  QComboBox* pageCombo() const { return combo_; }
  QPushButton* button(unsigned id) const;  // 4099, 4030, 4086, 4087
  CPagePreviewWnd* preview() const { return preview_; }
  QWidget* discControls() const;  // the "Disc" group 4107

  void OnSelectPage(int page);
  void OnBackgroundColor();
  void OnFrontCoverColor();
  void OnGetDefaults();
  void OnSaveDefaults();
  // The selected page's origin and the colours the preview shows.
  double& originX();
  double& originY();

  bool OnSetActive() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void showControls();
  void edited(bool origin, bool x);
  void repaintPreview();
  CJewelView* view_;
  preferences::ProfileStore* profile_;
  QComboBox* combo_ = nullptr;
  CPagePreviewWnd* preview_ = nullptr;
  QGroupBox* disc_ = nullptr;
  std::array<QSpinBox*, 4> spins_{};
  bool filling_ = false;
};

class CPrefsUnits : public ui::CPropertyPage {
  Q_OBJECT
 public:
  CPrefsUnits();
  int m_nUnits = -1;  // 0 inch, 1 cm, 2 pica, 3 mm; -1 none (the point unit is not offered)
  int m_bGrid = 0, m_bSnapToGrid = 0;
  double m_dGridDivX = 1, m_dGridDivY = 1;
  QString m_unitX, m_unitY;
  bool m_bInitialised = false;

  QComboBox* unitCombo() const { return combo_; }
  QLineEdit* edit(unsigned id) const;    // 4080, 4083
  QCheckBox* box(unsigned id) const;     // 4096, 4098
  QLabel* unitLabel(unsigned id) const;  // 4082, 4085
  bool OnSetActive() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void changed();
  QComboBox* combo_ = nullptr;
  bool filling_ = false;
};

class CFontPrefs : public ui::CPropertyPage {
  Q_OBJECT
 public:
  explicit CFontPrefs(preferences::ProfileStore* profile);
  enum Font { kTrack, kTitle, kBoxEdge, kArtist, kFonts };
  std::array<LogFont, kFonts> m_lf;
  std::array<QString, kFonts> m_description;

  QPushButton* button(unsigned id) const;  // 4086 artist, 4087 title, 4088 track, 4090 edge, 4131, 4132
  QLabel* description(Font f) const;
  void OnFontButton(Font f);
  void OnGetDefaults();
  void OnSaveDefaults();

 protected:
  bool OnInitDialog() override;

 private:
  void describe();
  preferences::ProfileStore* profile_;
};

class CJewelPreferenceSheet : public ui::CPropertySheet {
  Q_OBJECT
 public:
  CJewelPreferenceSheet(CJewelView* view, preferences::ProfileStore* profile, int startPage);
  // Margins, Units and Fonts in this order, owned by the sheet's tabs.
  CViewPrefs& margins;
  CPrefsUnits& units;
  CFontPrefs& fonts;
  // The Apply button: the current page's controls are read, the view applies the pages, and no
  // page stays modified.
  void OnApplyNow();
  std::function<void()> applied;
};

}  // namespace discforge::jewel
