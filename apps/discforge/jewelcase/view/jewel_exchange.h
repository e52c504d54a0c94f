#pragma once
// What the jewel view keeps for its exchange with other programs: the filters that carry drag
// events and scanner events to it, the drop feedback, and its side of the scanning link.
#include <QObject>
#include <QPointer>
#include <QRubberBand>
#include <QString>
#include <QStringList>

#include <vector>

#include "model/jewel/jewel_twain.h"
#include "ui/core/dialog.h"

class QLabel;
class QListWidget;

namespace discforge::jewel {

class CJewelView;

// The clipboard and drag formats.
inline const QString kPrivateFormat = QStringLiteral("application/x-discforge2.x-object");
inline const QString kDescriptorFormat = QStringLiteral("application/x-discforge-object-descriptor");
inline const QString kDibFormat = QStringLiteral("image/bmp");
inline const QString kPictureFormat = QStringLiteral("application/pdf");

class JewelExchange : public QObject, public TwainHost {
 public:
  explicit JewelExchange(CJewelView& view);
  ~JewelExchange() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

  void OnTwainResult(int kind, TwainResult result) override;
  void ShowTwainError(int stringId) override;
  void Wake() override;
  int ChooseSource(const platform::twain::TW_IDENTITY* sources, int count, int defaultIndex) override;
  void SetWaitCursor(bool wait) override;

  QRubberBand* feedback();

 private:
  CJewelView& view_;
  QPointer<QRubberBand> feedback_;
  bool inEvent_ = false;
  int waitDepth_ = 0;
};

// "Paste Special": the formats the clipboard offers that a paste takes, the private format first.
class CPasteSpecialDlg : public platform::ui::CDialog {
  Q_OBJECT
 public:
  struct Entry {
    QString format, name, result;
  };
  CPasteSpecialDlg(std::vector<Entry> entries, QWidget* parent);
  const std::vector<Entry>& entries() const { return entries_; }
  QListWidget* list() const { return list_; }
  int m_nSelected = 0;
  // The chosen entry's format after OK.
  QString SelectedFormat() const;

 protected:
  void DoDataExchange(platform::ui::CDataExchange& dx) override;

 private:
  void showResult();
  std::vector<Entry> entries_;
  QListWidget* list_;
  QLabel* result_;
};

// "Select Source": the scanner sources the source manager found.
class CSourceChooserDlg : public platform::ui::CDialog {
  Q_OBJECT
 public:
  CSourceChooserDlg(const QStringList& names, int current, QWidget* parent);
  QListWidget* list() const { return list_; }
  int m_nSelected = 0;

 protected:
  void DoDataExchange(platform::ui::CDataExchange& dx) override;

 private:
  QListWidget* list_;
};

}  // namespace discforge::jewel
