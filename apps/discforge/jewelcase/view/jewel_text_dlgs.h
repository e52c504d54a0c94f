#pragma once
// The text dialogs shared by the jewel view: the sample preview of a text attribute, the font
// dialog round trip of a stored font description, the "Fonts Selection for Jewel Case Text"
// dialog and the "Align" dialog. UI thread only.
#include <QWidget>

#include <cstdint>

#include "model/jewel/jewel_object.h"
#include "ui/core/dialog.h"
#include "ui/core/strings.h"

class QCheckBox;
class QLabel;

namespace discforge::jewel {

// a x b / c rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// "Arial Regular 12pts": face, " Bold" and " Italic" or " Regular", then the size in points.
QString DescribeFont(const LogFont& lf);

// How the font dialog's answer comes back into a description whose height is in 0.1 mm.
enum class FontDialogMode {
  kTextEdit,    // effects and colour; height made positive, converted back in integers; rotation kept
  kSelection,   // effects and colour; converted back with MulDiv; rotation as the dialog left it
  kPreference,  // no effects; converted back with MulDiv
};
// Runs the platform's font dialog on `lf` (heights converted to pixels of `window`); false on
// Cancel. `textColour` is offered and taken back in the two modes with effects.
bool RunFontDialog(LogFont& lf, std::uint32_t* textColour, FontDialogMode mode, QWidget* window);
// The platform's colour dialog on a stored colour; false on Cancel.
bool RunColorDialog(std::uint32_t& colour, QWidget* parent);

// The sample of a text attribute, centred, in 0.1 mm at the screen's resolution ("text preview").
class CTextPreview : public QWidget {
  Q_OBJECT
 public:
  explicit CTextPreview(QWidget* parent = nullptr);
  void setSample(const QString& text, const CTextAttr& attr);
  const CTextAttr& attr() const { return attr_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString text_;
  CTextAttr attr_;
};

class CJewelFontsDialog : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CJewelFontsDialog(unsigned header, QWidget* parent = nullptr);
  CTextAttr m_attr;
  int m_bBestFit = 0, m_bSelected = 0, m_bTitles = 0, m_bTracks = 0, m_bBoxEdge = 0;
  // Which choices are offered.
  int m_bEnableTitles = 1, m_bEnableBoxEdge = 1, m_bEnableTracks = 1, m_bEnableSelected = 1, m_bEnableBestFit = 1;

  QCheckBox* box(unsigned id) const;  // 4030, 4051-4054, 4007
  CTextPreview* preview() const { return preview_; }
  void OnFillColor();
  void OnTextColor();
  void OnFont();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void tracksClicked();
  QLabel* header_ = nullptr;
  CTextPreview* preview_ = nullptr;
};

class CJewelAlignDialog : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CJewelAlignDialog(QWidget* parent = nullptr);
  // Vertically: Top 4021, Center 1051, Bottom 1052; horizontally: Left 1054, Center 1053, Right 1055.
  QCheckBox* box(unsigned id) const;
  int m_bTop = 0, m_bVCenter = 0, m_bBottom = 0, m_bLeft = 0, m_bHCenter = 0, m_bRight = 0;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;
};

// The strings of these dialogs and of the view's editing messages (4010, 4014, 4036 ...).
void AddJewelTextStrings(ui::StringTable& table);

}  // namespace discforge::jewel
