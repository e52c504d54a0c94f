/*
 * Shows one chain of menu pages in a list whose rows hold no data: row i stands for chain_[i], and
 * the delegate reads the page, its picture and its choices from the document as it paints.
 * OnUpdate rebuilds the chain and the rows together, starting from m_nCurrentPage, a list index
 * where -1 asks for the first page found. New pages are left to a wizard behind a hook, while
 * removal happens here and is then announced to the panes. The caption strip is connected in
 * OnInitialUpdate, so until then strip_ is null.
 */
#include "apps/vcdforge/panes/menu_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/menu_pages.h"
#include "apps/vcdforge/panes/pane_strings.h"
#include "apps/vcdforge/picture/dib_qt.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {
namespace {

QFont listFont() {
  QFont font("Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

// Draws a page entry: its background picture, then one line per choice.
class MenuPageDelegate : public QStyledItemDelegate {
 public:
  // The list becomes the parent and so deletes the delegate; setItemDelegate does not take
  // ownership. It also means list_ must be set before the delegate is made.
  MenuPageDelegate(CViewMenu& view) : QStyledItemDelegate(view.list_), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const CPSDSelList* page = pageOf(index);
    int choices = page ? static_cast<int>(page->selections.size()) : 0;
    int width = std::max<int>(view_.m_nPictureSize * 4, std::max<int>(view_.edges_.back(), 400));
    // The picture cell or the choice lines, whichever is taller. With a picture size of 91 the
    // cell is 100 high; at a text height of 14, six choices need 96 and fit, while seven need 112
    // and stretch the row.
    return {width, std::max(view_.m_nPictureSize + 9, choices * (view_.textHeight_ + 2))};
  }

  void paint(QPainter* dc, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const CPSDSelList* page = pageOf(index);
    if (!page) return;
    QRect r = option.rect;
    int cell = view_.m_nPictureSize + 9;
    QRect text(r.left() + view_.edges_[0], r.top(), r.width() - view_.edges_[0], r.height());
    dc->fillRect(r, view_.palette().color(QPalette::Base));
    // The highlight shows just while the list has the focus.
    bool selected = (option.state & QStyle::State_Selected) && view_.list_->hasFocus();
    // playItem counts from 1 with 0 for no background, so play item 3 is picture index 2.
    const CDib* picture = page->playItem ? view_.Doc().m_playItems.GetItemPicture(page->playItem - 1) : nullptr;
    if (picture) {
      DrawInFrame(*dc, *picture, r.left(), r.top(), cell, cell, kCentreHorizontally | kCentreVertically, selected);
    } else {
      dc->fillRect(QRect(r.left(), r.top(), cell, cell),
                   selected ? HighlightedCellColour() : view_.palette().color(QPalette::Button));
    }
    dc->setFont(listFont());
    dc->setPen(Qt::black);
    QFontMetrics fm(dc->font());
    int y = r.top();
    for (std::uint32_t e : page->selections) {
      std::uint16_t number = static_cast<std::uint16_t>(e & 0xFFFF), target = static_cast<std::uint16_t>(e >> 16);
      dc->drawText(QPoint(text.left() + 3, y + fm.ascent()), QString::number(number));
      int t = view_.Doc().m_lists.FindListById(target);
      // A choice that leads nowhere, or to a list that is not found, still shows its number,
      // without a name beside it. With edges at 100 and 150 the name starts 50 pixels right of the
      // number.
      if (target && t >= 0)
        dc->drawText(QPoint(text.left() + 3 + (view_.edges_[1] - view_.edges_[0]), y + fm.ascent()),
                     QString::fromStdString(view_.Doc().m_lists.GetListName(t)));
      y += view_.textHeight_ + 2;
    }
    if (option.state & QStyle::State_HasFocus) {
      dc->setPen(QPen(Qt::black, 1, Qt::DotLine));
      // One pixel less each way, because drawRect with a one-pixel pen paints a line beyond the
      // rectangle's right and bottom.
      dc->drawRect(text.adjusted(0, 0, -1, -1));
    }
  }

 private:
  // The bounds check matters while rows and chain differ: RemovePage empties chain_ before
  // OnUpdate clears the rows.
  const CPSDSelList* pageOf(const QModelIndex& index) const {
    int row = index.row();
    return row >= 0 && row < static_cast<int>(view_.chain_.size()) ? view_.chain_[static_cast<std::size_t>(row)]
                                                                   : nullptr;
  }
  CViewMenu& view_;
};

CMenuListBox::CMenuListBox(CViewMenu& view, QWidget* parent) : QListWidget(parent), view_(view) {
  setObjectName("menu_list_112");
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(false);
  // Per-pixel scrolling makes the bar's value a pixel distance, which the caption strip takes over
  // to stay above its columns.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (view_.strip_) view_.strip_->SetOffset(value);
  });
}

void CMenuListBox::focusInEvent(QFocusEvent* e) {
  QListWidget::focusInEvent(e);
  if (count() == 0) return;
  if (CHeadMenu* head = view_.Header()) head->EnableButton(6, nullptr);
  // GetSelectedPage needs a row that is both current and selected, so gaining the focus picks the
  // last page if either is lacking.
  if (!currentItem() || selectedItems().isEmpty()) setCurrentRow(count() - 1);
}

void CMenuListBox::focusOutEvent(QFocusEvent* e) {
  QListWidget::focusOutEvent(e);
  if (CHeadMenu* head = view_.Header()) head->EnableButton(2, QApplication::focusWidget());
}

void CMenuListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return QListWidget::mouseReleaseEvent(e);
  QPoint p = e->position().toPoint();
  // A click beside the entries keeps the selection, and the menu then works on the page selected
  // before.
  if (QListWidgetItem* item = itemAt(p)) setCurrentItem(item);
  if (view_.GetSelectedPage()) view_.showMenu(e->globalPosition().toPoint());
}

CViewMenu::CViewMenu(CLayoutViews& views, QWidget* parent) : QWidget(parent), LayoutPane(views) {
  setObjectName("menu_view");
  list_ = new CMenuListBox(*this, this);
  list_->setItemDelegate(new MenuPageDelegate(*this));
  // Measured in the font that paint uses, so that row heights and painted lines agree.
  textHeight_ = QFontMetrics(listFont()).height();
  captions_ << ui::loadString(IDS_PAGE) << ui::loadString(IDS_ITEM) << ui::loadString(IDS_CAPTION);
  setFocusProxy(list_);
  setAcceptDrops(true);
  // The menu's "Remove" removes the page as the header's "Remove Page..." does.
  onCommand(ID_MENU_REMOVE, [this] { RemoveCurrentPage(); });
  onUpdate(ID_MENU_REMOVE, [this](ui::CCmdUI& ui) { ui.Enable(GetSelectedPage() != nullptr); });
}

// Null when the parent is some other widget or there is none; callers check for it.
CHeadMenu* CViewMenu::Header() const { return dynamic_cast<CHeadMenu*>(parentWidget()); }

void CViewMenu::OnInitialUpdate() {
  if (CHeadMenu* head = Header()) strip_ = head->Strip();
  if (strip_) {
    strip_->SetColumns(3, captions_, edges_.data(), nullptr);
    strip_->SetMinimumWidthRule(-1);
    // Moving a column needs a full update, since the picture size is worked out there from the
    // first edge.
    strip_->SetColumnsChanged([this] { OnUpdate(nullptr, 0, nullptr); });
  }
  m_nPictureSize = 91;
  OnUpdate(nullptr, 0, nullptr);
}

void CViewMenu::OnUpdate(LayoutPane*, long hint, void* hintObject) {
  // Other hints change neither the pages nor their order here, so a repaint is enough. The 9 that
  // dropEvent announces has no 0x10 bit and ends here.
  if (hint != 0 && !(hint & 0x10)) {
    list_->viewport()->update();
    return;
  }
  chain_.clear();
  const CPSDListArray& lists = Doc().m_lists;
  // Without a selection list the index stays -1, and the next full update looks again.
  if (m_nCurrentPage < 0) m_nCurrentPage = FirstPageIndex(lists);
  chain_ = BuildPageChain(lists, m_nCurrentPage);
  list_->clear();
  if (strip_) strip_->SetOffset(0);
  shown_ = !chain_.empty();
  if (chain_.empty()) return;
  // The 9 pixels are what the delegate adds around the picture, so the cell fits the first column:
  // an edge at 100 allows 91 at most, or the document's thumb size if that is smaller.
  m_nPictureSize = std::min<int>(edges_[0] - 9, Doc().m_nThumbSize);
  for (std::size_t i = 0; i < chain_.size(); ++i) list_->addItem(QString());
  // hintObject serves as a flag and is not dereferenced: non-null selects the last page, null the
  // first.
  list_->setCurrentRow(hintObject ? list_->count() - 1 : 0);
  list_->doItemsLayout();
}

CPSDSelList* CViewMenu::GetSelectedPage() const {
  int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(chain_.size()) || list_->selectedItems().isEmpty()) return nullptr;
  return chain_[static_cast<std::size_t>(row)];
}

int CViewMenu::NextChoiceNumber(const CPSDSelList* page) const {
  // Without a page the count goes on from the end of the chain, and starts at 1 when the chain is
  // empty.
  if (!page) page = chain_.empty() ? nullptr : chain_.back();
  return panes::NextChoiceNumber(page);
}

void CViewMenu::LinkNewPage(int listIndex) { panes::LinkNewPage(Doc().m_lists, chain_, listIndex); }

void CViewMenu::NewPage(int background1) {
  // Back to an index from 0: for play item index 4 the callers pass 5 and 4 is stored, while 0
  // becomes -1, no background.
  m_nNewPageBackground = background1 - 1;
  if (wizard_) wizard_(4);
}

void CViewMenu::RemoveCurrentPage() {
  CPSDSelList* page = GetSelectedPage();
  if (!page) return;
  using namespace ui;
  if (AfxMessageBox(IDS_DELETE_MENU_PAGE, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  RemovePage(Doc().m_lists, chain_, page);
  // Removing lists shifts the indexes behind them, so the old one may now mean another list.
  m_nCurrentPage = -1;
  Views().modified = true;
  // The null sender includes this view, whose own OnUpdate rebuilds the chain that RemovePage
  // emptied.
  Views().UpdateAllViews(nullptr, 0);
}

// Without `rebuild` the index is just noted, and the chain changes at the next full update.
void CViewMenu::ShowPage(int index, bool rebuild) {
  m_nCurrentPage = index;
  if (rebuild) OnUpdate(nullptr, 0, nullptr);
}

void CViewMenu::PlayItemAdded(int index) {
  // Posted: the drop of files finishes first.
  QTimer::singleShot(0, this, [this, index] { NewPage(index + 1); });
}

void CViewMenu::DropPlayItem(int index, QPoint) {
  if (!chain_.empty()) m_nCurrentPage = Doc().m_lists.IndexOfList(chain_.back());
  // Posted so that the drop handler returns before the wizard starts. With this view as the
  // timer's context the call is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [this, index] { NewPage(index + 1); });
}

void CViewMenu::showMenu(QPoint global) {
  QMenu menu(this);
  menu.setTitle("_MenuPopup_");
  struct Entry {
    const char* text;
    unsigned id;
  } entries[] = {{"Remove", ID_MENU_REMOVE}, {"Play", ID_PLAY}, {"Properties...", ID_MENU_PROPERTIES}};
  for (const Entry& e : entries) {
    QAction* a = menu.addAction(QString::fromUtf8(e.text));
    a->setObjectName(QString("cmd_%1").arg(e.id));
    // "Remove" is this view's; "Play" and "Properties..." are the main frame's.
    a->setEnabled(PopupCommandEnabled(*this, list_, e.id));
    const unsigned id = e.id;
    connect(a, &QAction::triggered, this, [this, id] { RunPopupCommand(*this, list_, id); });
  }
  // The hook takes the place of exec. The menu lives on the stack, so a hook must not keep a
  // reference to it.
  if (menuHook_)
    menuHook_(menu);
  else
    menu.exec(global);
}

void CViewMenu::resizeEvent(QResizeEvent*) { list_->setGeometry(0, 0, width(), std::max(0, height() - 2)); }

void CViewMenu::focusInEvent(QFocusEvent*) { list_->setFocus(); }

void CViewMenu::dragEnterEvent(QDragEnterEvent* e) { AcceptFileDrag(e); }

// The hint 9 is 0x1 and 0x8 together: play items and sequences.
void CViewMenu::dropEvent(QDropEvent* e) { DropFileEvent(e, Doc(), this, window(), 9); }

}  // namespace vcdforge::panes
