// The kinds the programs' windows are made from.
namespace ui {
class CDialog : public QDialog {};
class CPropertyPage : public QWidget {};
}  // namespace ui
