/*
 * Builds the main window and passes commands between its bars, its two views and the document. The
 * constructor makes the bars and binds the commands while there are no views yet; OnCreateClient
 * then has the pane factories make them, and until that call the source and layout panes hold null
 * pointers, which the handlers test for. A command goes to the view that last had the focus, then
 * to the frame, the document and the application target, and the frame passes on those that belong
 * to one particular view. Options travel from the sheet through TakeOptions, which tells only the
 * parts a change concerns. The combo box handlers act on the source view and depend on the kind of
 * source it shows.
 */
#include "apps/pcdforge/app/main_frame.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "apps/pcdforge/app/frame_tables.h"
#include "apps/pcdforge/app/startup.h"
#include "platform/core/profile.h"
#include "ui/core/help.h"
#include "ui/core/print_setup.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"
#include "ui/core/window_placement.h"

namespace photocd::app {

using ui::CCmdUI;

namespace {

// Height both panes are given when they are made; the layout and the splitter size them from then
// on.
constexpr int kPaneHeight = 630;

// One 16 x 15 picture per button, in the bar's order: New, Open, Save, Create CD, Find Next, the
// three sorts (by name, by source disc, by date), Print, Help Topics and context help. The style's
// own icons where it has one for the command, simple drawings for the rest.
namespace glyph {

const QColor kInk(40, 40, 48);

// In these drawings x is the left edge of a cell 16 pixels wide in the shared strip, so horizontal
// positions are offsets from it, while y starts at the top of the strip. A drawing may leave its
// pen, brush and font changed, since toolStrip saves and restores the painter around it.
void page(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({{x + 3, 1}, {x + 10, 1}, {x + 13, 4}, {x + 13, 14}, {x + 3, 14}}));
  p.drawPolyline(QPolygon({{x + 10, 1}, {x + 10, 4}, {x + 13, 4}}));
}

void folder(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(QColor(240, 200, 80));
  p.drawPolygon(QPolygon({{x + 1, 3}, {x + 6, 3}, {x + 7, 5}, {x + 14, 5}, {x + 14, 13}, {x + 1, 13}}));
}

void disk(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(QColor(70, 90, 170));
  p.drawRect(x + 1, 1, 13, 13);
  p.setBrush(Qt::white);
  p.drawRect(x + 4, 1, 7, 5);
  p.drawRect(x + 3, 9, 9, 5);
}

void disc(QPainter& p, int x) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kInk);
  p.setBrush(QColor(205, 210, 225));
  p.drawEllipse(QRectF(x + 1.5, 1, 12, 12));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x + 6, 5.5, 3, 3));
  p.setRenderHint(QPainter::Antialiasing, false);
}

void magnifier(QPainter& p, int x) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(x + 1.5, 1.5, 8, 8));
  p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + 9, 9), QPointF(x + 14, 14));
  p.setRenderHint(QPainter::Antialiasing, false);
}

// A downward arrow at the right: the sorts.
void sortArrow(QPainter& p, int x) {
  p.setPen(kInk);
  p.drawLine(x + 13, 1, x + 13, 13);
  p.setBrush(kInk);
  p.drawPolygon(QPolygon({{x + 10, 10}, {x + 16, 10}, {x + 13, 14}}));
}

void sortByName(QPainter& p, int x) {
  QFont f = p.font();
  f.setPixelSize(7);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(QRect(x, 0, 10, 8), Qt::AlignCenter, QStringLiteral("A"));
  p.drawText(QRect(x, 7, 10, 8), Qt::AlignCenter, QStringLiteral("Z"));
  sortArrow(p, x);
}

void sortBySource(QPainter& p, int x) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kInk);
  p.setBrush(QColor(205, 210, 225));
  p.drawEllipse(QRectF(x + 0.5, 3, 9, 9));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x + 4, 6.5, 2, 2));
  // Smoothing goes off before the arrow is drawn: its lines lie on whole pixels and would blur
  // otherwise.
  p.setRenderHint(QPainter::Antialiasing, false);
  sortArrow(p, x);
}

void sortByDate(QPainter& p, int x) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x + 0.5, 3, 9, 9));
  // The hands start at the middle of the face, (0.5 + 4.5, 3 + 4.5) = (5, 7.5), and stand at three
  // o'clock.
  p.drawLine(QPointF(x + 5, 7.5), QPointF(x + 5, 4.5));
  p.drawLine(QPointF(x + 5, 7.5), QPointF(x + 7.5, 7.5));
  p.setRenderHint(QPainter::Antialiasing, false);
  sortArrow(p, x);
}

void printer(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawRect(x + 4, 1, 8, 5);
  p.setBrush(QColor(170, 170, 180));
  p.drawRect(x + 1, 6, 14, 6);
  p.setBrush(Qt::white);
  p.drawRect(x + 4, 10, 8, 4);
  p.setPen(QColor(40, 160, 60));
  p.drawPoint(x + 13, 8);
}

void book(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(QColor(60, 120, 190));
  p.drawRect(x + 2, 1, 11, 13);
  p.setPen(Qt::white);
  p.drawText(QRect(x + 2, 1, 11, 13), Qt::AlignCenter, QStringLiteral("?"));
}

// An arrow with a question mark: help on what is clicked next.
void pointerAndQuestion(QPainter& p, int x) {
  p.setPen(kInk);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({{x + 1, 1}, {x + 1, 11}, {x + 3, 9}, {x + 5, 13}, {x + 6, 12}, {x + 5, 8}, {x + 8, 8}}));
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(x + 7, 0, 9, 15), Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace glyph

// Paints `count` cells side by side into one transparent strip, 11 buttons giving 176 x 15 pixels.
// The table's order must follow the ids in FrameToolBar that are not 0. Cells past the end of the
// table stay transparent.
QPixmap toolStrip(int count) {
  struct Button {
    QStyle::StandardPixmap standard;  // SP_CustomBase: drawn only
    void (*draw)(QPainter&, int);
  };
  static const Button buttons[] = {
      {QStyle::SP_FileIcon, glyph::page},
      {QStyle::SP_DirOpenIcon, glyph::folder},
      {QStyle::SP_DialogSaveButton, glyph::disk},
      {QStyle::SP_DriveCDIcon, glyph::disc},
      {QStyle::SP_CustomBase, glyph::magnifier},
      {QStyle::SP_CustomBase, glyph::sortByName},
      {QStyle::SP_CustomBase, glyph::sortBySource},
      {QStyle::SP_CustomBase, glyph::sortByDate},
      {QStyle::SP_CustomBase, glyph::printer},
      {QStyle::SP_DialogHelpButton, glyph::book},
      {QStyle::SP_CustomBase, glyph::pointerAndQuestion},
  };
  QPixmap strip(16 * count, 15);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  QStyle* style = QApplication::style();
  for (int i = 0; i < count && i < int(std::size(buttons)); ++i) {
    const int x = i * 16;
    const Button& b = buttons[i];
    QPixmap icon;
    // The ratio of 1.0 keeps the icon's width and height in strip pixels on a high density screen
    // too, which the centring below relies on. A style without the icon leaves it null, and the
    // drawing is used instead.
    if (b.standard != QStyle::SP_CustomBase && style) icon = style->standardIcon(b.standard).pixmap(QSize(15, 15), 1.0);
    if (!icon.isNull()) {
      // A style may return less than the 15 x 15 asked for: an 11 x 11 icon lands 2 pixels in from
      // the left and 2 from the top.
      p.drawPixmap(x + (16 - icon.width()) / 2, (15 - icon.height()) / 2, icon);
    } else {
      // Without this the 7 pixel bold font of sortByName would still be set when book draws its
      // question mark.
      p.save();
      b.draw(p, x);
      p.restore();
    }
  }
  return strip;
}

// Swallows Qt's tool tip events on the buttons, since CToolTipBar shows tips of its own; all other
// events pass through.
class NoToolTips : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip; }
};

}  // namespace

// `profile` and `appTarget` are kept as plain pointers and not owned, so both must outlive the
// frame. The views are not made here: OnCreateClient has to follow.
CMainFrame::CMainFrame(FramePanes panes, FrameDocument doc, platform::Profile* profile, ui::CCmdTarget* appTarget,
                       CToolTipBar::Clock clock)
    : panes_(std::move(panes)), doc_(std::move(doc)), profile_(profile), appTarget_(appTarget) {
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowTitle(QStringLiteral("Untitled - Halvane Photoforge"));
  bars_ = std::make_unique<ui::CommandBars>(this, *this);
  bars_->setMenu(FrameMenu());
  bars_->setAccelerators(FrameAccelerators());

  toolBar_ = new CToolTipBar(this, profile_, std::move(clock));
  toolBar_->setObjectName(QStringLiteral("0xE800"));
  toolBar_->setMovable(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  const auto& ids = FrameToolBar();
  // The strip is sized by the ids that are not separators: 17 entries with six zeros leave 11
  // pictures.
  bars_->setToolBar(toolBar_, ids,
                    toolStrip(int(std::count_if(ids.begin(), ids.end(), [](unsigned id) { return id; }))));
  auto* filter = new NoToolTips(this);
  // This runs before the combo box is added, so the filter covers the buttons and leaves the box
  // alone.
  for (QAction* a : toolBar_->actions())
    if (QWidget* w = toolBar_->widgetForAction(a)) w->installEventFilter(filter);
  toolBar_->SetWait(1500);
  toolBar_->SetSystemFont(false);
  toolBar_->SetTipTable({{ID_CONTEXT_HELP, 24}, {ID_HELP_FINDER, 48}});
  toolBar_->SetPromptSink([this](unsigned id) { showPrompt(id); });
  // Searches all menus, submenus included, for the command's item and returns its text as it
  // stands, ampersand included. A command without a menu item, such as ID_CONTEXT_HELP, gives an
  // empty string.
  toolBar_->SetMenuText([this](unsigned id) {
    // Only commands of the menu have item texts; the shared action holds the button's otherwise.
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
      for (QAction* a : m->actions())
        if (!a->isSeparator() && a->property("commandId").toUInt() == id) return a->text().toStdString();
    return std::string();
  });

  // The key report is queued, so OnComboKey runs only after the box has finished with the key
  // event; it closes the popup and may change the selection. With the frame as context, a report
  // still waiting when the frame goes is dropped.
  combo_ = new CDiscComboBox(toolBar_, [this](int how) {
    QMetaObject::invokeMethod(
        this, [this, how] { OnComboKey(how); }, Qt::QueuedConnection);
  });
  combo_->setFixedWidth(220);
  // The list shows as many rows as half the screen's height divided by 20, but at least 5: 1080
  // pixels give 27 rows. Without a screen it is 400 / 20 = 20.
  combo_->setMaxVisibleItems(std::max(
      5, (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() / 2 : 400) / 20));
  toolBar_->addWidget(combo_)->setObjectName(QStringLiteral("combo_1072"));
  // Only the user's choices: the views fill the box without it answering.
  connect(combo_, &QComboBox::activated, this, [this] { OnComboSelChange(); });
  combo_->closedUp = [this] { OnComboCloseUp(); };
  combo_->lostFocus = [this] { OnComboKillFocus(); };

  statusBar()->setObjectName(QStringLiteral("0xE801"));
  bars_->setStatusPanes(statusBar(), {0});
  statusBar()->showMessage(ui::loadString(57345));

  discBar_ = new CDiscInfoBar(this, doc_.totals, doc_.capacity);

  onCommand(ID_DISC_INFO_BAR, [this] { discBar_->setVisible(!discBar_->isVisible()); });
  // isVisibleTo asks whether the bar would show if the frame did, so the check mark is right even
  // while the frame itself is hidden. isVisible would be false for every bar then.
  onUpdate(ID_DISC_INFO_BAR, [this](CCmdUI& ui) { ui.SetCheck(discBar_->isVisibleTo(this) ? 1 : 0); });
  onCommand(ID_VIEW_TOOLBAR, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  onUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) { ui.SetCheck(toolBar_->isVisibleTo(this) ? 1 : 0); });
  onCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  onUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) { ui.SetCheck(statusBar()->isVisibleTo(this) ? 1 : 0); });
  // The source side's commands that the source view answers once it exists.
  for (unsigned id : {ID_DISC_PROPERTIES, ID_SELECT_DRIVE, ID_REFRESH_IMAGES, ID_ADD_ALL, ID_ADD_SELECTED}) {
    // Needed for when the layout view is the active one: it is asked first, and a command it does
    // not take comes to the frame, which hands it to the source view. Add All therefore works
    // wherever the focus is.
    onCommand(id, [this, id] { sendToPane(true, id); });
    onUpdate(id, [this](CCmdUI& ui) { updateFromPane(true, ui); });
  }
  for (unsigned id : std::initializer_list<unsigned>{ID_REMOVE_ALL, ID_SORT_SOURCE, ID_SORT_DATE, ID_SORT_NAME,
                                                     ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
    // The same in the other direction: sorting, removing and printing go to the layout view even
    // while the source view is active.
    onCommand(id, [this, id] { sendToPane(false, id); });
    onUpdate(id, [this](CCmdUI& ui) { updateFromPane(false, ui); });
  }
  // The printer, paper and orientation that printing and its preview start from.
  onCommand(ID_FILE_PRINT_SETUP, [this] { ui::runPrintSetup(this); });
  onCommand(ID_SHOW_PCD_FILES, [this] {
    if (panes_.showPcdFiles) panes_.showPcdFiles(this);
  });
  onCommand(ID_OPTIONS, [this] { OnOptions(); });
  // Help Topics and F1 open the program's section of the help page, and so does the click that
  // follows Context Help (Shift+F1, the tool bar's question mark).
  for (unsigned id : {ID_HELP_FINDER, ID_HELP}) ui::BindHelpTopics(*this, QStringLiteral("pcdforge"), id);
  ui::SetProgramHelpSection(QStringLiteral("pcdforge"));
  ui::BindContextHelp(*this, QStringLiteral("pcdforge"), ID_CONTEXT_HELP);
  // Taken here with nothing to do, so these two end at the frame.
  for (unsigned id : {ID_HELP_USING, ID_DEFAULT_HELP}) onCommand(id, [] {});
  // Moves one step along the window's tab order, as ID_PREV_PANE does backwards.
  onCommand(ID_NEXT_PANE, [this] { focusNextChild(); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
  onCommand(ID_PREV_PANE, [this] { focusPreviousChild(); });
}

// Views that were never made are null, and deleting null does nothing. The document drops its undo
// last, when no view is left to show it.
CMainFrame::~CMainFrame() {
  // The views go while the frame they ask for options and bars is still whole.
  delete source_.view;
  delete layout_.view;
  if (doc_.discardUndo) doc_.discardUndo();
}

// main calls this once, after the placement is restored and before the frame is shown. Both
// factories get their title window as parent, so the views are also its children.
void CMainFrame::OnCreateClient(int clientWidth) {
  int w = clientWidth;
  // A frame restored as maximised but not yet shown can still have its normal width, so the
  // screen's width is used for the split.
  if (isMaximized() && QGuiApplication::primaryScreen()) w = QGuiApplication::primaryScreen()->geometry().width();
  auto* client = new QWidget(this);
  auto* v = new QVBoxLayout(client);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  splitter_ = new QSplitter(Qt::Horizontal, client);
  splitter_->setObjectName(QStringLiteral("0xE900"));
  splitter_->setChildrenCollapsible(false);
  left_ = new CTitleWnd(splitter_);
  left_->setObjectName(QStringLiteral("pane_0_0"));
  if (panes_.source) source_ = panes_.source(left_);
  if (source_.view) source_.view->setObjectName(QStringLiteral("109"));
  left_->SetChild(source_.view, 14);
  right_ = new CTitleWnd(splitter_);
  right_->setObjectName(QStringLiteral("pane_0_1"));
  if (panes_.layout) layout_ = panes_.layout(right_);
  if (layout_.view) layout_.view->setObjectName(QStringLiteral("110"));
  right_->SetChild(layout_.view, 15);
  right_->SetDoubleClick([this] {
    if (layout_.link) layout_.link->StyleChanged();
  });
  // A width of 960 gives 640 and 320. The splitter treats these as proportions if its real width
  // differs.
  splitter_->setSizes({w * 2 / 3, w / 3});
  left_->resize(w * 2 / 3, kPaneHeight);
  right_->resize(w / 3, kPaneHeight);
  // The stretch of 1 gives the splitter all spare height, and the disc bar below keeps its own.
  v->addWidget(splitter_, 1);
  // The bar was made as a child of the frame; the layout moves it under the client widget.
  v->addWidget(discBar_);
  setCentralWidget(client);
  // The source view starts with the focus, in keeping with layoutActive_ being false at first.
  if (source_.view) source_.view->setFocus();
}

// False without a profile too; the caller then chooses a size itself.
bool CMainFrame::RestorePlacement() {
  return profile_ && ui::RestoreWindowPlacement(*this, profile_->GetProfileString("Settings", "WindowPos"));
}

void CMainFrame::StorePlacement() {
  if (profile_) (void)profile_->WriteProfileString("Settings", "WindowPos", ui::WindowPlacementText(*this));
}

// The question comes first, so a refused close stores nothing. The placement is written while the
// window still stands where the user left it.
void CMainFrame::closeEvent(QCloseEvent* e) {
  if (canClose_ && !canClose_()) {
    e->ignore();
    return;
  }
  StorePlacement();
  QMainWindow::closeEvent(e);
}

// Only the tool bar's tips can ask for another pass; the other two are done after one.
bool CMainFrame::OnIdle() {
  bars_->idleUpdate();
  discBar_->IdleUpdate();
  return toolBar_->IdlePass();
}

// The focus being in neither view, or nowhere, changes nothing. A child of a view counts as the
// view.
void CMainFrame::followFocus(QWidget* focus) {
  auto in = [focus](QWidget* view) { return view && focus && (focus == view || view->isAncestorOf(focus)); };
  if (in(layout_.view))
    layoutActive_ = true;
  else if (in(source_.view))
    layoutActive_ = false;
}

std::vector<ui::CCmdTarget*> CMainFrame::commandTargets() {
  // The active view first: the one that had the focus last (the source view until the layout view
  // has had it). A menu opened by its Alt key gives the keys to the menu bar and changes nothing:
  // its items, its idle passes and the keys all ask the same view.
  followFocus(QApplication::focusWidget());
  // The list is made anew on each call, so the views' targets join it once OnCreateClient has
  // stored them. Entries can be null, as the views' and the application's targets are optional.
  return {layoutActive_ ? layout_.commands : source_.commands, this, doc_.commands, appTarget_};
}

// A null second argument to OnCmdMsg means carry the command out; updateFromPane passes the CCmdUI
// instead to ask for its state. Without a target the command is dropped.
void CMainFrame::sendToPane(bool sourceSide, unsigned id) {
  ui::CCmdTarget* t = sourceSide ? source_.commands : layout_.commands;
  if (t) t->OnCmdMsg(id, nullptr);
}

void CMainFrame::updateFromPane(bool sourceSide, CCmdUI& ui) {
  ui::CCmdTarget* t = sourceSide ? source_.commands : layout_.commands;
  // A command that its view does not answer, or whose view does not exist yet, is greyed.
  if (!t || !t->OnCmdMsg(ui.m_nID, &ui)) ui.Enable(false);
}

void CMainFrame::showPrompt(unsigned id) { statusBar()->showMessage(ui::promptText(id)); }

void CMainFrame::TakeOptions(const FrameOptions& next) {
  // The app:: is needed, as the plain name would find this member function. The free function
  // compares the two sets and reports what changed, and only the parts concerned are called below.
  const OptionChanges c = app::TakeOptions(options_, next);
  // The size is packed in 32 bits, the choice in the upper 16 and the pixels in the lower: 0x20060
  // is choice 2 and 96 pixels.
  if (c.thumbSize && source_.link)
    source_.link->SetThumbSize(int(options_.sourceThumbSize >> 16), int(options_.sourceThumbSize & 0xFFFF));
  if (c.layoutStyle && layout_.link) layout_.link->StyleChanged();
  if (c.rebuildLayout && doc_.rebuildLayout) doc_.rebuildLayout();
  if (c.details && layout_.link) layout_.link->DetailsChanged();
}

void CMainFrame::OnOptions() {
  std::unique_ptr<CDib> sample = source_.link ? source_.link->SampleThumbnail() : nullptr;
  // The page's sample comes from the source view if it has one, else from the layout view, and may
  // still be null.
  if (!sample && layout_.link) sample = layout_.link->SampleThumbnail();
  ui::CPropertySheet sheet(QStringLiteral("Options"), this);
  sheet.setObjectName(QStringLiteral("OptionsSheet"));
  auto* cd = new COptCDView(options_.sourceThumbSize, source_.link ? source_.link->LargestThumbSide() : 0,
                            source_.link ? source_.link->CellSize() : 0, std::move(sample));
  auto* view = new CViewOpt(options_);
  auto* misc = new COptionsMisc(options_);
  sheet.AddPage(cd);
  sheet.AddPage(view);
  sheet.AddPage(misc);
  // Any result but 1 leaves the options as they were.
  if (sheet.DoModal() != 1) return;
  // Starting from the present options keeps whatever the three pages do not edit. The pages are
  // read while the sheet is still in scope.
  FrameOptions next = options_;
  // The mask keeps the size out of the bits of the choice; choice 2 with 96 pixels becomes
  // 0x20060.
  next.sourceThumbSize = (std::uint32_t(cd->mode) << 16) | std::uint32_t(cd->size & 0xFFFF);
  next.viewSize = view->viewSize;
  next.slideAutomatic = view->automatic;
  next.slideDelay = view->delay;
  next.longNames = misc->longNames;
  next.layoutStyle = std::uint8_t(misc->style);
  next.showNewName = misc->columns[0];
  next.showBrief = misc->columns[1];
  next.showDate = misc->columns[2];
  next.showSize = misc->columns[3];
  next.showSourceType = misc->columns[4];
  TakeOptions(next);
}

// Says whether the combo box has a use now. A picture catalogue (2) needs images; a stock library
// (3) answers only a changed selection, not keys, closing or loss of focus. True also means that
// source_.link is not null, which the handlers below count on.
bool CMainFrame::comboActive(bool selectionChange) const {
  if (!source_.link) return false;
  const int kind = source_.link->SourceKind();
  if (kind == 2) return source_.link->HasImages();
  return selectionChange && kind == 3;
}

void CMainFrame::OnComboSelChange() {
  if (!comboActive(true)) return;
  // With nothing selected the index is -1 and the first entry is taken. An empty box then has
  // index 0 and count 0 and is left at the next line.
  const int index = std::max(0, combo_->currentIndex());
  if (index >= combo_->count()) return;
  const QVariant data = combo_->itemData(index);
  if (source_.link->SourceKind() == 2) {
    source_.link->ShowImage(data.toInt());
  } else {
    // The wait cursor lasts until the end of this block. The series is chosen before the refresh,
    // which reads the source again.
    ui::CWaitCursor wait;
    source_.link->SelectSeries(data.toUInt());
    source_.link->Refresh();
  }
}

void CMainFrame::OnComboCloseUp() {
  // The focus test keeps a list that closed because the user went elsewhere from pulling the focus
  // back.
  if (!comboActive(false) || source_.link->SourceKind() != 2 || !combo_->hasFocus()) return;
  source_.link->ShowImage(0);
  if (source_.view)
    source_.view->setFocus();
  else if (layout_.view)
    layout_.view->setFocus();
  else
    setFocus();
}

void CMainFrame::OnComboKillFocus() {
  if (comboActive(false) && source_.link->SourceKind() == 2) source_.link->ShowImage(0);
}

void CMainFrame::OnComboKey(int how) {
  if (!comboActive(false) || source_.link->SourceKind() != 2) return;
  combo_->hidePopup();
  // Tab or Enter selects the current entry's picture in the list without showing it: an entry with
  // data 7 selects item 7. Escape, or no current entry, shows the list's first selected picture
  // again.
  if (how == 2 && combo_->currentIndex() >= 0)
    source_.link->SelectInList(combo_->itemData(combo_->currentIndex()).toInt());
  else
    source_.link->ShowImage(source_.link->FirstSelectedItem());
}

}  // namespace photocd::app
