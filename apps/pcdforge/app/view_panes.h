#pragma once
// The main frame's real panes: the source view (CCDView) and the layout view (CCdcatView). The
// views ask the frame through FrameViewHost (options of the run, combo box, status bar); the
// frame reaches them through link adapters and one command target per view; the document reaches
// them through ViewDocUi. UI thread.
#include <QPointer>

#include <memory>
#include <string>

#include "apps/pcdforge/app/formats.h"
#include "apps/pcdforge/app/main_frame.h"
#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/views/layout_view.h"
#include "apps/pcdforge/views/source_view.h"
#include "apps/pcdforge/views/view_frame.h"
#include "ui/core/command.h"

namespace photocd::app {

// PcdViewFrame answered from the main frame once it is attached; defaults before.
class FrameViewHost : public PcdViewFrame {
 public:
  explicit FrameViewHost(DateTimeFormats formats);
  ~FrameViewHost() override;
  void SetFrame(CMainFrame* frame);

  int ThumbnailMode() const override;
  int CustomSize() const override;
  int LayoutViewKind() const override;
  LayoutColumns Columns() const override;
  SlideOptions Slides() const override;
  bool LongNames() const override;
  CDiscSelector* DiscSelector() override;
  int DiscSelectorCount() const override;
  void FocusDiscSelector(bool dropDown) override;
  void SelectDiscSelectorImage(int image) override;
  void ActivateView(QWidget* view) override;
  QWidget* ActiveView() const override;
  void SetStatusText(const QString& text) override;
  std::string DateFormat() const override { return formats_.date; }
  std::string TimeFormat() const override { return formats_.time; }

 private:
  class ComboSelector;
  QPointer<CMainFrame> frame_;
  std::unique_ptr<ComboSelector> selector_;
  mutable QPointer<QWidget> active_;
  DateTimeFormats formats_;
};

// Makes the two views for the frame and carries what the frame and the document ask of them.
// Must outlive the frame (the views ask the host while they go).
class ViewPanes {
 public:
  ViewPanes(CCdcatDoc& doc, SourceDrives& drives, DateTimeFormats formats = {"%x", "%X"});
  ~ViewPanes();
  ViewPanes(const ViewPanes&) = delete;
  ViewPanes& operator=(const ViewPanes&) = delete;

  // The frame's panes; the views are made when the frame makes its client area.
  FramePanes Panes();
  // The document's commands the frame routes (Rename All).
  ui::CCmdTarget* DocumentCommands() { return &docCommands_; }
  // After OnCreateClient: the views learn the frame and get their first update.
  void Attach(CMainFrame& frame);

  FrameViewHost& host() { return host_; }
  CCDView* sourceView() const { return source_; }
  CCdcatView* layoutView() const { return layout_; }

  // What the document passes on to the views.
  void PauseDiscPolling(bool pause);
  void UpdateAllViews();
  void LayoutEmptied();
  void RemoveAll();
  void SelectItems(int firstItem, int lastItem);
  void RemoveSelected();

 private:
  class SourceLink;
  class LayoutLink;
  void bindSourceCommands();
  void bindLayoutCommands();

  CCdcatDoc& doc_;
  SourceDrives& drives_;
  FrameViewHost host_;
  QPointer<CCDView> source_;
  QPointer<CCdcatView> layout_;
  QPointer<CMainFrame> frame_;
  std::unique_ptr<SourceLink> sourceLink_;
  std::unique_ptr<LayoutLink> layoutLink_;
  ui::CCmdTarget sourceCommands_, layoutCommands_, docCommands_;
};

// What the frame asks of the document: its totals, capacity and commands.
FrameDocument DocumentForFrame(CCdcatDoc& doc, ViewPanes& panes);

// The document's windows side: message boxes, the status bar, the wait cursor and the views.
class ViewDocUi : public CdcatDocUi {
 public:
  int MessageBox(unsigned id, const std::string& text, Buttons buttons) override;
  void SetStatusText(const std::string& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void PauseDiscPolling(bool pause) override;
  void UpdateAllViews() override;
  void LayoutEmptied() override;
  void RemoveAll() override;
  void SelectItems(int firstItem, int lastItem) override;
  void RemoveSelected() override;
  bool LongNames() const override { return frame && frame->options().longNames; }
  bool RunCatalogDialog(CatalogChoice& choice) override;

  // Set once they exist; cleared before they go (the document outlives both).
  CMainFrame* frame = nullptr;
  ViewPanes* panes = nullptr;

 private:
  int waits_ = 0;
};

}  // namespace photocd::app
