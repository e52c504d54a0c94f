#pragma once
// The two owner-drawn combo boxes of the priority dialogs: CColorCombo offers the thirteen family
// colours as swatches, CFamilyCombo the families of a layout database (item data: the Family).
// UI thread.
#include <QComboBox>

#include <cstdint>

namespace layoutdb {
class Database;
class Family;
}  // namespace layoutdb

namespace discforge::dataview {

// A family colour (0x00BBGGRR) as Qt's colour.
QColor familyColour(std::uint32_t colour);

class CColorCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit CColorCombo(QWidget* parent = nullptr);
  void FillColors();
  void SelectColor(std::uint32_t colour);
  std::uint32_t GetSelectedColor() const;  // 0 when nothing is selected

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class CFamilyCombo : public QComboBox {
  Q_OBJECT
 public:
  enum : int { kFixed = 1, kOthers = 2, kNormal = 4 };
  explicit CFamilyCombo(QWidget* parent = nullptr);
  void FillFromDatabase(layoutdb::Database* db, layoutdb::Family* select);
  void FillWithOptions(layoutdb::Database* db, layoutdb::Family* select, int flags);
  void SelectFamily(layoutdb::Family* family);  // null: the default (the normal family)
  layoutdb::Family* GetSelectedFamily() const;
  layoutdb::Family* FamilyAt(int index) const;

 private:
  void add(layoutdb::Family* f);
  layoutdb::Family* default_ = nullptr;
};

}  // namespace discforge::dataview
