#pragma once
// Documents and views. A document holds the data, a modified flag and the views that show it, and
// tells them of changes through update hints; a view is a widget over one document.
// UI thread only. A view must be removed from its document before either goes (the view does it
// in its destructor; the document detaches the views it still has in its own).
#include <QString>
#include <QWidget>

#include <vector>

#include "platform/core/archive.h"
#include "ui/core/command.h"

namespace ui {

class CView;

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override;

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& views() const { return views_; }

  // Calls OnUpdate of every view except `sender`, in the order the views were added.
  void UpdateAllViews(CView* sender, long hint = 0, platform::CObject* hintObject = nullptr);

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  const QString& GetPathName() const { return path_; }
  void SetPathName(const QString& path) { path_ = path; }

  // Emptying and the new-document step; derived documents extend them.
  virtual void DeleteContents() {}
  virtual bool OnNewDocument();
  // Asks whether a modified document may be discarded; the base answers yes.
  virtual bool SaveModified() { return true; }

 private:
  std::vector<CView*> views_;
  bool modified_ = false;
  QString title_;
  QString path_;
};

class CView : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;

  CDocument* GetDocument() const { return document_; }
  // Attaches the view to a document (detaching it from any earlier one).
  void attachDocument(CDocument* doc);

  // Called by the document's UpdateAllViews. The base repaints.
  virtual void OnUpdate(CView* sender, long hint, platform::CObject* hintObject);
  // Called once after the document is attached and filled; the base calls OnUpdate(nullptr, 0).
  virtual void OnInitialUpdate();
  // The frame calls this when the view becomes (or stops being) the active view.
  virtual void OnActivateView(bool activate) { (void)activate; }

 private:
  friend class CDocument;
  CDocument* document_ = nullptr;
};

}  // namespace ui
