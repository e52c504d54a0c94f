#pragma once
// The jewel view's exchange with other programs: Copy, Cut, Paste, Paste Special and Delete, the
// page picture every copy carries, Insert New Object, and the view as drag source and drop target
// (a filter carries the canvas's drag events here). UI thread only.
#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRubberBand>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "model/jewel/jewel_doc.h"
#include "ui/core/dialog.h"

class QLabel;
class QListWidget;
class QMimeData;

namespace discforge::jewel {

// A file whose type no program on the desktop opens (%1: the type's description).
inline constexpr int kMsgNoProgram = 4047;
inline constexpr int kMsgPictureNotDrawn = 4048;  // %1 x %2 pixels, %3 why

class CJewelObject;
class CJewelOleObject;
class CJewelView;

// The clipboard and drag formats.
inline const QString kPrivateFormat = QStringLiteral("application/x-discforge2.x-object");
inline const QString kDescriptorFormat = QStringLiteral("application/x-discforge-object-descriptor");
inline const QString kDibFormat = QStringLiteral("image/bmp");
inline const QString kPictureFormat = QStringLiteral("application/pdf");

class JewelExchange : public QObject {
 public:
  explicit JewelExchange(CJewelView& view);
  ~JewelExchange() override;

  void OnEditCopy();          // ID_EDIT_COPY
  void OnEditCut();           // ID_EDIT_CUT
  void OnEditPaste();         // ID_EDIT_PASTE
  void OnEditPasteSpecial();  // ID_EDIT_PASTE_SPECIAL
  void OnEditClear();         // ID_EDIT_CLEAR
  void OnInsertObject();      // ID_OLE_INSERT_NEW
  void OnEditPasteLink();     // ID_EDIT_PASTE_LINK: the clipboard's file, linked
  void OnEditLinks();         // ID_OLE_EDIT_LINKS
  void OnObjectVerb();        // ID_OLE_VERB_FIRST: the selected object opened with its program
  // Opens the object with its program (message 30 when that fails) and shows what it saved.
  void OpenObject(CJewelOleObject* ole);
  // The first local file the clipboard names, or "".
  QString ClipboardFile() const;
  // The one selected object when it is an embedded or linked file, else null.
  CJewelOleObject* SelectedOleObject() const;
  // The verb's menu text for an embedded or linked file: "Open PNG image &Object"; "&Object" for none.
  static QString VerbText(const CJewelOleObject* ole);
  // The linked objects of the whole insert.
  std::vector<CJewelOleObject*> LinkedObjects() const;
  // Null when the user cancelled or creating the object failed; `failed` tells which.
  CJewelOleObject* InsertOleObject(bool* failed = nullptr);
  // The picture of the selection, or of the whole page, as a PDF page at true size with 10 mm
  // around the page.
  QByteArray RenderMetafile();
  // `format` empty: the first the data offers that a paste takes. Picture bytes are pasted as a
  // static bitmap only from the clipboard itself.
  void PasteData(const QMimeData& data, Rect rect, const QString& format, bool fromClipboard);
  // The objects of the private record, attached to the insert (raises CArchiveException).
  CJewelDoc::ObjectList ReadObjectsFromClipboard(const QMimeData& data);
  CJewelObject* CreateOleObjectFromData(const QMimeData& data, Rect rect, const QString& format = {});
  bool CanPaste() const;

  // The drop target, points in client pixels of the canvas.
  Qt::DropAction OnDragEnter(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint p);
  Qt::DropAction OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint p);
  void OnDragLeave();
  bool OnDrop(const QMimeData& data, Qt::DropAction effect, QPoint p);
  // Drags the single selected embedded object when `p` lies in its middle; false otherwise.
  bool StartObjectDrag(QPoint p);
  // Runs a drag this view starts (tests drop it themselves). Null: QDrag::exec.
  using DragRunner = std::function<Qt::DropAction(QMimeData* data, Qt::DropActions allowed)>;
  void setDragRunner(DragRunner runner) { dragRunner_ = std::move(runner); }

  bool eventFilter(QObject* watched, QEvent* event) override;

  int m_nPasteCount = 0;
  int m_bDragSource = 0;
  Size m_sizeDrag;
  Point m_ptDragOffset;
  QPoint m_ptDragLast;
  int m_nDragEffect = 0;

 private:
  QRubberBand* feedback();
  QMimeData* selectionData(CJewelObject* dragged, Point grip);

  CJewelView& view_;
  QPointer<QRubberBand> feedback_;
  DragRunner dragRunner_;
};

// "Paste Special": the formats the clipboard offers that a paste takes, the private format first.
class CPasteSpecialDlg : public ui::CDialog {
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
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  void showResult();
  std::vector<Entry> entries_;
  QListWidget* list_;
  QLabel* result_;
};

// "Links": the insert's linked files. Update Now reads the chosen file again, Open Source opens it
// with its program, Break Link keeps its picture as an embedded file; Close ends the dialog.
class CLinksDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CLinksDlg(std::vector<CJewelOleObject*> links, QWidget* parent);
  QListWidget* list() const { return list_; }
  void OnUpdateNow();
  void OnOpenSource();
  void OnBreakLink();

 private:
  CJewelOleObject* chosen() const;
  void fill();
  std::vector<CJewelOleObject*> links_;
  QListWidget* list_;
};

// "Select Source": the scanner sources the source manager found.
class CSourceChooserDlg : public ui::CDialog {
  Q_OBJECT
 public:
  CSourceChooserDlg(const QStringList& names, int current, QWidget* parent);
  QListWidget* list() const { return list_; }
  int m_nSelected = 0;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  QListWidget* list_;
};

}  // namespace discforge::jewel
