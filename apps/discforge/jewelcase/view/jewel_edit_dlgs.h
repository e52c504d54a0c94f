#pragma once
// The jewel view's small editing dialogs: "Properties" (an object's position and size in the
// user's unit) and "Text Edit" (a text object's string, transparency and rotation). UI thread only.
#include <QRadioButton>
#include <QString>

#include <array>

#include "model/jewel/jewel_object.h"
#include "ui/core/dialog.h"
#include "ui/core/strings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace discforge::jewel {

class CTextPreview;

// OK and Cancel, wired to the dialog's OnOK and OnCancel.
QDialogButtonBox* okCancel(ui::CDialog* d);

class CObjectPropertiesDialog : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CObjectPropertiesDialog(QWidget* parent = nullptr);
  enum Field { kLeft, kTop, kWidth, kHeight, kFields };
  // In user units; shown rounded toward zero to three decimals.
  std::array<double, kFields> m_value{};
  QLineEdit* edit(Field f) const { return edits_[f]; }
  // The field's up-down arrows: 0 to 1000, set at the whole part of its value; a step writes the
  // new whole value into the field.
  QSpinBox* upDown(Field f) const { return upDowns_[f]; }

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  std::array<QLineEdit*, kFields> edits_{};
  std::array<QSpinBox*, kFields> upDowns_{};
  bool filling_ = false;
};

class CJewelTextEditDialog : public ui::CDialog {
  Q_OBJECT
 public:
  // The header and prompt are string-table numbers.
  CJewelTextEditDialog(unsigned header, unsigned prompt, QWidget* parent = nullptr);
  QString m_text;
  CTextAttr m_attr;
  int m_nLimit = -1;  // the text's length limit; -1 none

  QLineEdit* textEdit() const { return text_; }
  QCheckBox* transparentBox() const { return transparent_; }
  QRadioButton* rotation(int index) const { return rotations_[index]; }  // 0, 90, 180, 270 degrees

  CTextPreview* preview() const { return preview_; }
  void OnOK() override;
  void OnFillColor();  // 4005
  void OnTextColor();  // 4006
  void OnFont();       // 4010

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QLineEdit* text_ = nullptr;
  QCheckBox* transparent_ = nullptr;
  QLabel* header_ = nullptr;
  QLabel* prompt_ = nullptr;
  std::array<QRadioButton*, 4> rotations_{};
  CTextPreview* preview_ = nullptr;
};

// The Text Edit strings (4003, 4006, 4007, 4037) and those of the other text dialogs.
void AddJewelEditStrings(ui::StringTable& table);

}  // namespace discforge::jewel
