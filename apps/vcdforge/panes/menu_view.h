#pragma once
// The menu page view: one menu structure of the layout, a chain of menu pages, each an entry of an
// owner-drawn list with its background picture and one line per choice (number and the list it
// leads to), under a column caption strip. New pages come from the menu page wizard through a
// hook; pages are removed here. UI thread only.
#include <QListWidget>
#include <QPointer>

#include <array>
#include <functional>
#include <vector>

#include "apps/vcdforge/panes/column_strip.h"
#include "apps/vcdforge/panes/layout_views.h"
#include "ui/core/command.h"

namespace vcdforge::panes {

class CHeadMenu;
class CViewMenu;

class CMenuListBox : public QListWidget {
 public:
  explicit CMenuListBox(CViewMenu& view, QWidget* parent);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent*) override {}

 private:
  CViewMenu& view_;
};

class CViewMenu : public QWidget, public LayoutPane, public ui::CCmdTarget {
 public:
  explicit CViewMenu(CLayoutViews& views, QWidget* parent = nullptr);

  void OnInitialUpdate();
  void OnUpdate(LayoutPane* sender, long hint, void* hintObject) override;
  bool AcceptsDrop(QPoint) override { return true; }
  void DropPlayItem(int index, QPoint) override;
  void PlayItemAdded(int index) override;

  CPSDSelList* GetSelectedPage() const;
  int NextChoiceNumber(const CPSDSelList* page) const;
  void LinkNewPage(int listIndex);
  // A new page with play item `background1` - 1 as its proposed background (0: none): the wizard's
  // menu page mode runs through the hook.
  void NewPage(int background1);
  // Asks, then removes the selected page.
  void RemoveCurrentPage();
  // Shows the chain through list `index` (its first page selected when `rebuild`).
  void ShowPage(int index, bool rebuild);

  // The wizard, started in mode `mode` (4: a new menu page).
  void SetWizardHook(std::function<void(int mode)> hook) { wizard_ = std::move(hook); }
  void SetMenuHook(std::function<void(QMenu&)> hook) { menuHook_ = std::move(hook); }

  CMenuListBox* ListBox() const { return list_; }
  CColumnStrip* Strip() const { return strip_; }
  const std::vector<CPSDSelList*>& Chain() const { return chain_; }
  const std::array<std::uint16_t, 3>& ColumnEdges() const { return edges_; }
  int m_nPictureSize = 91;
  int m_nCurrentPage = -1;
  int m_nNewPageBackground = -1;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  friend class CMenuListBox;
  friend class MenuPageDelegate;
  CReelfxDoc& Doc() const { return Views().Document(); }
  CHeadMenu* Header() const;
  void showMenu(QPoint global);

  CMenuListBox* list_;
  QPointer<CColumnStrip> strip_;
  int textHeight_;
  QStringList captions_;
  std::array<std::uint16_t, 3> edges_{100, 150, 400};
  std::vector<CPSDSelList*> chain_;
  bool shown_ = false;
  std::function<void(int)> wizard_;
  std::function<void(QMenu&)> menuHook_;
};

}  // namespace vcdforge::panes
