/*
 * Builds the source and layout views when the frame asks for them and carries calls between those
 * views, the main frame and the document. Commands for the views arrive through targets bound in
 * the constructor, before either view exists, so the handlers look the view up at call time and do
 * nothing without one. Questions run the other way, from a view to the host, which reads the
 * frame's current options on the spot and keeps no copy. Calls from the document pass through
 * ViewDocUi to ViewPanes and on to a view. The order is: construct, let the frame run the pane
 * factories, then Attach.
 */
#include "apps/pcdforge/app/view_panes.h"

#include <QAction>
#include <QApplication>
#include <QStatusBar>

#include <algorithm>

#include "apps/pcdforge/app/frame_tables.h"
#include "apps/pcdforge/source/stock_library.h"
#include "apps/pcdforge/ui/catalog_dialog.h"
#include "apps/pcdforge/ui/status.h"
#include "apps/pcdforge/views/slide_show.h"
#include "ui/core/dialog.h"
#include "ui/core/message_box.h"

namespace photocd::app {

using ui::CCmdUI;

namespace {

// A tool bar wraps a plain widget in an action of its own, so the combo box's action has to be
// searched for. Null means the combo box is not on the tool bar, and Show then changes nothing.
QAction* comboAction(CMainFrame& f) {
  for (QAction* a : f.toolBar()->actions())
    if (f.toolBar()->widgetForAction(a) == f.combo()) return a;
  return nullptr;
}

}  // namespace

// ---- the host

class FrameViewHost::ComboSelector : public CDiscSelector {
 public:
  explicit ComboSelector(CMainFrame& f) : f_(f) {}
  void ResetContent() override { f_.combo()->clear(); }
  int AddString(const std::string& text, int data) override {
    f_.combo()->addItem(QString::fromStdString(text), data);
    // addItem appends, so the last index is the new entry's: 0 for the first entry after
    // ResetContent, 1 for the second.
    return f_.combo()->count() - 1;
  }
  void SetCurSel(int index) override { f_.combo()->setCurrentIndex(index); }
  void Show(bool visible) override {
    // A widget on a tool bar shows and hides through its action.
    if (QAction* a = comboAction(f_)) a->setVisible(visible);
  }

 private:
  // A plain reference, valid only while the frame lives; DiscSelector therefore stops handing the
  // selector out as soon as the guarded frame pointer is null.
  CMainFrame& f_;
};

FrameViewHost::FrameViewHost(DateTimeFormats formats) : formats_(std::move(formats)) {}
FrameViewHost::~FrameViewHost() = default;

// The selector is bound to one frame, so it is replaced with each new frame and dropped with null.
void FrameViewHost::SetFrame(CMainFrame* frame) {
  frame_ = frame;
  selector_ = frame ? std::make_unique<ComboSelector>(*frame) : nullptr;
}

// sourceThumbSize packs two values: the mode in the high 16 bits and the custom pixel size in the
// low 16. With (3 << 16) | 60 this returns 3 and CustomSize returns 60.
int FrameViewHost::ThumbnailMode() const {
  return frame_ ? int(frame_->options().sourceThumbSize >> 16) : PcdViewFrame::ThumbnailMode();
}

int FrameViewHost::CustomSize() const {
  const int pixels = frame_ ? int(frame_->options().sourceThumbSize & 0xFFFF) : 0;
  // Zero pixels means no custom size is set, with or without a frame, and the base class's default
  // is used.
  return pixels > 0 ? pixels : PcdViewFrame::CustomSize();
}

int FrameViewHost::LayoutViewKind() const { return frame_ ? frame_->options().layoutStyle : 1; }

LayoutColumns FrameViewHost::Columns() const {
  if (!frame_) return {};
  const FrameOptions& o = frame_->options();
  return {o.showNewName != 0, o.showBrief != 0, o.showDate != 0, o.showSize != 0, o.showSourceType != 0};
}

SlideOptions FrameViewHost::Slides() const {
  if (!frame_) return {};
  const FrameOptions& o = frame_->options();
  SlideOptions s;
  s.automatic = o.slideAutomatic != 0;
  s.delaySeconds = o.slideDelay;
  s.viewSize = o.viewSize;
  return s;
}

bool FrameViewHost::LongNames() const { return frame_ && frame_->options().longNames != 0; }

// The frame is tested and not just the selector: after the frame is destroyed the selector can
// still exist, but its reference would dangle.
CDiscSelector* FrameViewHost::DiscSelector() { return frame_ ? selector_.get() : nullptr; }

int FrameViewHost::DiscSelectorCount() const { return frame_ ? frame_->combo()->count() : 0; }

void FrameViewHost::FocusDiscSelector(bool dropDown) {
  if (!frame_) return;
  frame_->combo()->setFocus(Qt::TabFocusReason);
  if (dropDown) frame_->combo()->showPopup();
}

void FrameViewHost::SelectDiscSelectorImage(int image) {
  if (!frame_) return;
  // Looks up the data value given to AddString, not the position: with entries holding 4 and 9,
  // image 9 selects index 1. An unknown image yields -1 and leaves the selection as it is.
  const int i = frame_->combo()->findData(image);
  if (i >= 0) frame_->combo()->setCurrentIndex(i);
}

void FrameViewHost::ActivateView(QWidget* view) {
  // Recorded apart from the focus request, because a widget may not get the focus at once, for
  // instance while its window is hidden; ActiveView then still answers with this view.
  active_ = view;
  if (view) view->setFocus(Qt::OtherFocusReason);
}

QWidget* FrameViewHost::ActiveView() const {
  // Whichever view has the focus is the active one, however it got it; with the focus elsewhere
  // (the menu bar, the combo box) the one that had it last.
  QWidget* focus = QApplication::focusWidget();
  // The focus may sit on a child of the view, such as its viewport, hence the ancestor test. The
  // hit is stored in active_, which is mutable for this, so that it still counts once the focus
  // moves to a menu or the combo box.
  for (QWidget* v : {static_cast<QWidget*>(sourceView), static_cast<QWidget*>(anyLayoutView)})
    if (v && focus && (focus == v || v->isAncestorOf(focus))) return active_ = v;
  // active_ turns null by itself when its widget is destroyed; the source view is the fallback
  // then, as it is before any view was active.
  return active_ ? active_.data() : static_cast<QWidget*>(sourceView);
}

void FrameViewHost::SetStatusText(const QString& text) {
  // The namespace is needed: an unqualified call would find this member function instead of the
  // free one.
  if (frame_) photocd::SetStatusText(text);
}

// ---- the links

class ViewPanes::SourceLink : public SourceViewLink {
 public:
  explicit SourceLink(ViewPanes& p) : p_(p) {}
  int SourceKind() const override { return view() ? view()->Kind() : 0; }
  bool HasImages() const override {
    return view() && view()->Kind() && view()->Source() && view()->Source()->GetImageCount() > 0;
  }
  void ShowImage(int item) override {
    if (view()) view()->OnSelectItem(item);
  }
  void SelectInList(int item) override {
    // Items count from 1, so 0 and anything past Count() are ignored.
    if (!view() || item < 1 || item > view()->Count()) return;
    view()->SetSelection(item, item);
    view()->ScrollToItem(item, false);
    view()->viewport()->update();
  }
  // Returns 0 when there is no view; SampleThumbnail treats 0 as no selection.
  int FirstSelectedItem() const override {
    int first = 0, last = 0;
    if (view()) view()->GetSelectedRange(first, last);
    return first;
  }
  void SelectSeries(std::uint32_t key) override {
    // The cast gives null for any other kind of source, and the call then does nothing. The view
    // is not told here; Refresh shows the new series.
    if (auto* stock = view() ? dynamic_cast<CStockLibraryDisc*>(view()->Source()) : nullptr)
      stock->SelectSeries(int(key));
  }
  // The loaded source shown again: its count changes with the series, and reading it anew would
  // go back to the first series.
  void Refresh() override {
    if (!view()) return;
    view()->SetThumbnailMode(p_.host_.ThumbnailMode(), p_.host_.CustomSize());
    view()->OnUpdate();
  }
  void SetThumbSize(int choice, int pixels) override {
    if (view()) view()->SetThumbnailMode(choice, pixels);
  }
  int CellSize() const override { return view() ? view()->Model().imageSize() : 0; }
  int LargestThumbSide() const override {
    return view() && view()->Kind() && view()->Source() ? view()->Source()->maxThumbnailSide : 0;
  }
  std::unique_ptr<CDib> SampleThumbnail() override {
    const int first = FirstSelectedItem();
    // Without a selection the first image serves as the sample.
    return view() ? view()->Thumbnail(first > 0 ? first : 1) : nullptr;
  }
  int ImageCount() const override { return HasImages() ? view()->Source()->GetImageCount() : 0; }
  std::unique_ptr<CDib> Thumbnail(int image) override { return view() ? view()->Thumbnail(image) : nullptr; }

 private:
  // Read from the guarded pointer on each call: null before the frame has made the pane and again
  // after the view is destroyed.
  CCDView* view() const { return p_.source_; }
  ViewPanes& p_;
};

class ViewPanes::LayoutLink : public LayoutViewLink {
 public:
  explicit LayoutLink(ViewPanes& p) : p_(p) {}
  void DetailsChanged() override {
    if (p_.layout_) p_.layout_->ColumnsChanged();
  }
  void StyleChanged() override {
    if (p_.layout_) p_.layout_->ViewKindChanged();
  }

 private:
  ViewPanes& p_;
};

// ---- the panes

ViewPanes::ViewPanes(CCdcatDoc& doc, SourceDrives& drives, DateTimeFormats formats)
    : doc_(doc),
      drives_(drives),
      host_(std::move(formats)),
      sourceLink_(std::make_unique<SourceLink>(*this)),
      layoutLink_(std::make_unique<LayoutLink>(*this)) {
  // The handlers capture this object, which is why the class cannot be copied.
  bindSourceCommands();
  bindLayoutCommands();
  docCommands_.onCommand(ID_RENAME_ALL, [this] {
    const int count = doc_.Layout().ImageCount();
    // The update handler greys the command for an empty layout, but a handler can also be executed
    // directly, so the count is checked again.
    if (count == 0) return;
    // The name style and the image count bound the length of the base name: 8.3 names with three
    // images leave five characters, and "TRIP" gives TRIP001.PCD to TRIP003.PCD.
    CRenameAllDlg dlg(host_.LongNames(), count, frame_);
    if (dlg.DoModal() == ui::IDOK) doc_.RenameAll(dlg.baseName.toStdString());
  });
  docCommands_.onUpdate(ID_RENAME_ALL, [this](CCmdUI& ui) { ui.Enable(doc_.Layout().ImageCount() > 0); });
}

// The views are not deleted here: they are created with a parent widget, and only guarded pointers
// to them are kept.
ViewPanes::~ViewPanes() { host_.SetFrame(nullptr); }

// The factories capture this object and run later, when the frame calls them. Each run creates a
// view and makes it the current one, so one frame should use them once.
FramePanes ViewPanes::Panes() {
  FramePanes panes;
  panes.source = [this](QWidget* parent) {
    source_ = new CCDView(doc_, host_, drives_, parent);
    return SourcePane{source_, sourceLink_.get(), &sourceCommands_};
  };
  panes.layout = [this](QWidget* parent) {
    layout_ = new CCdcatView(doc_, host_, parent);
    return LayoutPane{layout_, layoutLink_.get(), &layoutCommands_};
  };
  panes.showPcdFiles = [this](QWidget*) {
    if (source_) source_->OnShowPcdFiles();
  };
  return panes;
}

// Needs the views to exist already; a missing one is skipped and gets no initial update later. The
// host learns the frame first, so that the options the views ask for during their initial update
// come from the frame and not from the defaults.
void ViewPanes::Attach(CMainFrame& frame) {
  frame_ = &frame;
  host_.SetFrame(&frame);
  // Nothing is loaded yet: the combo box appears with a catalogue's entries.
  if (host_.DiscSelector()) host_.DiscSelector()->Show(false);
  if (layout_) layout_->OnInitialUpdate();
  if (source_) source_->OnInitialUpdate();
  host_.ActivateView(source_);
}

void ViewPanes::bindSourceCommands() {
  auto& t = sourceCommands_;
  // Ties a command to a pair of CCDView methods, one that runs it and one that says whether it is
  // enabled. The guarded pointer has no ->* operator, hence data(). Without a source view the
  // command is greyed.
  auto bind = [&](unsigned id, void (CCDView::*run)(), bool (CCDView::*enabled)() const) {
    t.onCommand(id, [this, run] {
      if (source_) (source_.data()->*run)();
    });
    t.onUpdate(id, [this, enabled](CCmdUI& ui) { ui.Enable(source_ && (source_.data()->*enabled)()); });
  };
  bind(ID_ADD_ALL, &CCDView::OnAddAll, &CCDView::CanAdd);
  bind(ID_ADD_SELECTED, &CCDView::OnAddSelected, &CCDView::CanAdd);
  bind(ID_VIEW_SELECTED, &CCDView::OnViewSelected, &CCDView::CanView);
  bind(ID_VIEW_ALL, &CCDView::OnViewAll, &CCDView::CanViewAll);
  bind(ID_EDIT_COPY, &CCDView::OnCopy, &CCDView::CanUseSelection);
  bind(ID_FIND, &CCDView::OnFind, &CCDView::CanUseSelection);
  bind(ID_FIND_NEXT, &CCDView::OnFindNext, &CCDView::CanUseSelection);
  bind(ID_SOURCE_PROPERTIES, &CCDView::OnProperties, &CCDView::CanUseSelection);
  // This command and the refresh have no update handler, so they stay offered with nothing loaded,
  // which is when a drive has to be chosen.
  t.onCommand(ID_SELECT_DRIVE, [this] {
    if (source_) source_->OnSelectDrive();
  });
  t.onCommand(ID_REFRESH_IMAGES, [this] {
    if (source_) source_->Refresh(CCDView::kRefreshCommand);
  });
  t.onCommand(ID_DISC_PROPERTIES, [this] {
    if (source_) source_->OnDiscProperties();
  });
  t.onUpdate(ID_DISC_PROPERTIES, [this](CCmdUI& ui) { ui.Enable(source_ && source_->Kind() != 0); });
}

void ViewPanes::bindLayoutCommands() {
  auto& t = layoutCommands_;
  auto shown = [this] { return layout_ && layout_->Shown(); };
  // A first item of 0 means no selection, as items count from 1. shown() also covers a missing
  // view, so layout_ is not dereferenced when null. The helpers are captured by value because the
  // handlers outlive this function.
  auto selected = [this, shown] {
    int first = 0, last = 0;
    if (shown()) layout_->GetSelectedRange(first, last);
    return first != 0;
  };
  t.onCommand(ID_REMOVE_ALL, [this] {
    if (layout_) layout_->OnRemoveAll();
  });
  t.onUpdate(ID_REMOVE_ALL, [shown](CCmdUI& ui) { ui.Enable(shown()); });
  for (unsigned id : {ID_SORT_NAME, ID_SORT_SOURCE, ID_SORT_DATE}) {
    t.onCommand(id, [this, id] {
      // The command id itself is passed on as the sort key, so one handler body serves all three
      // commands.
      if (layout_) layout_->OnSort(int(id));
    });
    t.onUpdate(id, [shown](CCmdUI& ui) { ui.Enable(shown()); });
  }
  t.onCommand(ID_REMOVE_SELECTED, [this] {
    if (layout_) layout_->OnRemoveSelected();
  });
  // The source's target binds the same id, so which view copies depends on the target the frame
  // routes to.
  t.onCommand(ID_EDIT_COPY, [this] {
    if (layout_) layout_->OnCopy();
  });
  t.onCommand(ID_LAYOUT_PROPERTIES, [this] {
    if (layout_) layout_->OnProperties();
  });
  for (unsigned id : {unsigned(ID_REMOVE_SELECTED), unsigned(ID_EDIT_COPY), unsigned(ID_LAYOUT_PROPERTIES)})
    t.onUpdate(id, [selected](CCmdUI& ui) { ui.Enable(selected()); });
  // Printing is always offered: an empty layout answers "Nothing to print ".
  t.onCommand(ID_FILE_PRINT, [this] {
    if (layout_) layout_->OnFilePrint();
  });
  t.onCommand(ID_FILE_PRINT_PREVIEW, [this] {
    if (layout_) layout_->OnFilePrintPreview();
  });
}

void ViewPanes::PauseDiscPolling(bool pause) {
  if (source_) source_->PauseDiscPolling(pause);
}

void ViewPanes::UpdateAllViews() {
  if (layout_) layout_->OnUpdate(0, false);
  if (source_) source_->OnUpdate();
}

// Only the host's layoutView is cleared. layout_ and the anyLayoutView that ActiveView checks
// stay, because the widget still exists and can keep the focus.
void ViewPanes::LayoutEmptied() { host_.layoutView = nullptr; }

// Runs the same view method as the Remove All command, so both take one path.
void ViewPanes::RemoveAll() {
  if (layout_) layout_->OnRemoveAll();
}

void ViewPanes::SelectItems(int firstItem, int lastItem) {
  if (layout_) layout_->SelectRange(firstItem, lastItem);
}

void ViewPanes::RemoveSelected() {
  if (layout_) layout_->OnRemoveSelected();
}

// ---- the document's side

FrameDocument DocumentForFrame(CCdcatDoc& doc, ViewPanes& panes) {
  // The callbacks hold a reference to the document and read it at each call, so the frame sees
  // current totals without being notified. The document and the panes must outlive their use by
  // the frame.
  FrameDocument fd;
  fd.totals = [&doc] {
    LayoutTotals t;
    t.active = true;
    t.bytes = doc.Layout().TotalSize();
    t.pictures = doc.Layout().ImageCount();
    t.discs = doc.Layout().DiscCount();
    return t;
  };
  // Kept at 1 or more before the conversion to unsigned: 0 becomes 1, and -1 becomes 1 instead of
  // 4294967295.
  fd.capacity = [&doc] { return std::uint32_t(std::max(doc.DiscCapacity(), 1)); };
  fd.rebuildLayout = [&doc] { doc.RebuildDiscforgeLayout(); };
  fd.discardUndo = [&doc] { doc.SetUndo(nullptr); };
  fd.commands = panes.DocumentCommands();
  return fd;
}

int ViewDocUi::MessageBox(unsigned, const std::string& text, Buttons buttons) {
  // Any button set other than yes/no/cancel is shown with OK alone. The message id is not used.
  return ui::AfxMessageBox(QString::fromStdString(text), buttons == kYesNoCancel ? ui::MB_YESNOCANCEL : ui::MB_OK);
}

bool ViewDocUi::RunCatalogDialog(CatalogChoice& choice) {
  CCatalogSettingsDlg dlg(frame);
  // On cancel the caller's choice is left untouched.
  if (dlg.DoModal() != ui::IDOK) return false;
  choice.generate = dlg.m_generate != 0;
  choice.fileName = dlg.m_fileName.toStdString();
  choice.volumeLabel = dlg.m_volumeLabel.toStdString();
  return true;
}

void ViewDocUi::SetStatusText(const std::string& text) { photocd::SetStatusText(QString::fromStdString(text)); }

void ViewDocUi::BeginWaitCursor() {
  // Waits may nest, and only the outermost sets the cursor, since Qt stacks override cursors and
  // each one set needs its own restore. Begin, Begin, End, End counts 1, 2, 1, 0 with one set and
  // one restore.
  if (waits_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ViewDocUi::EndWaitCursor() {
  // A surplus End is ignored, so the count stays at 0 or above and no cursor set elsewhere is
  // removed.
  if (waits_ > 0 && --waits_ == 0) QApplication::restoreOverrideCursor();
}

// The document can call before the panes exist, for instance while connecting, or after they are
// gone; this and the forwarders below then do nothing.
void ViewDocUi::PauseDiscPolling(bool pause) {
  if (panes) panes->PauseDiscPolling(pause);
}

void ViewDocUi::UpdateAllViews() {
  if (panes) panes->UpdateAllViews();
}

void ViewDocUi::LayoutEmptied() {
  if (panes) panes->LayoutEmptied();
}

void ViewDocUi::RemoveAll() {
  if (panes) panes->RemoveAll();
}

void ViewDocUi::SelectItems(int firstItem, int lastItem) {
  if (panes) panes->SelectItems(firstItem, lastItem);
}

void ViewDocUi::RemoveSelected() {
  if (panes) panes->RemoveSelected();
}

}  // namespace photocd::app
