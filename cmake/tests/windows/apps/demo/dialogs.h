// A program's windows: one listed, one that is not, a page made only through the one derived from it.
namespace demo {
class CListedDlg : public ::ui::CDialog {};
class CUnlistedDlg : public QDialog {};
class CBasePage : public ui::CPropertyPage {};
class CDerivedPage final : public CBasePage {};
}  // namespace demo
