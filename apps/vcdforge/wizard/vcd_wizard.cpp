// The Video CD wizard's sheet: its pages, the route, what Next, Back, Finish and Cancel decide.
#include "apps/vcdforge/wizard/vcd_wizard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>

#include <algorithm>
#include <new>

#include "apps/vcdforge/model/strings.h"
#include "ui/core/message_box.h"

namespace vcdforge::wizard {

using ::wizard::CHalvaneWizard;
using ::wizard::CWizardPage;

// The table is a function-local static, so it is built on the first call and the same object
// serves each later one; the returned reference stays valid until the program ends.
const ui::StringTable& WizardStrings() {
  static const ui::StringTable table{
      {7000, "Reelforge Wizard"},
      {7001, "Menu Page Wizard"},
      {21591, "< &Back"},
      {21534, "&Next >"},
      {336, "PLAY_SEQUENCE%d"},
      {337, "MENU%d_PAGE%d"},
      {345, "Sequence: "},
      {358, "Add Play Items"},
      {400,
       "All Multimedia Files|*.MPG;*.MPV;*.DAT;*.AVI|"
       "All Bitmap Files|*.JPG;*.PCX;*.TIF;*.GIF;*.TGA;*.BMP|MPEG Files (*.mpg;*.mpv)|*.MPG;*.MPV|"
       "Video CD Data Files (*.dat)|*.DAT|AVI Files (*.avi)|*.AVI|All Files (*.*)|*.*||"},
      {480, "Playing VCD Layout "},
      {481, "Playback..."},
      {482, "Creating Play Sequence"},
      {483, "Creating Menus and Sequences"},
      {484, "Creating Menu Page"},
      {485, "Adding Pages To Menu"},
      {486, "Add Page"},
      {487,
       "Creation of your Video CD Layout has completed.\nIf you wish, you may play it back before creating "
       "a CD."},
      {488,
       "You now need to create a sequence from your play items. On the Video CD, these items will be played "
       "back in the order in which they appear in the play sequence."},
      {489,
       "To create a Video CD Layout, please follow these steps:\n\n- create a start play sequence\n\n- create "
       "one or more menu pages\n\n- create the play sequences defined by the menu choices"},
      {490,
       "Click \"Add Page\" to add one more page to the menu structure.\n\nDuring playback, you can switch "
       "between menu pages using the \"<< Previous\" and \"Next >>\" control buttons on your Video CD player. "},
      {491,
       "To create a menu page you must:\n\n- choose an appropriate background\n\n- define the number of menu "
       "choices for this page\n\n- for each menu choice, define a connection with a play sequence"},
      {492, "Are you sure you want to delete all play items from the current sequence?"},
      {493, "Are you sure you want to delete the current menu page?"},
      {494, "Do you want to exit Reelforge Wizard?"},
      {495, "Are you sure you want to cancel menu page creation?"},
      {497, "Play item \"%1\" could not be deleted because a menu page or a play sequence uses it."},
      {57344, "Halvane Reelforge"},
  };
  return table;
}

// The wizard's own table wins; an id it lacks, such as one known only to the rest of the program,
// goes on to the general string loader.
QString WizardString(unsigned id) {
  if (WizardStrings().has(id)) return WizardStrings().text(id);
  return ui::loadString(id);
}

namespace {

// Returns the raw button id, so callers compare it with IDYES and treat every other answer as a
// refusal.
int ask(unsigned id) {
  ui::MessageBoxRequest r;
  r.stringId = id;
  r.text = WizardString(id);
  r.caption = WizardString(57344);
  r.flags = ui::MB_YESNO | ui::MB_ICONEXCLAMATION;
  return ui::messageBoxes()->show(r);
}

}  // namespace

CVCDWizard::CVCDWizard(CReelfxDoc& doc, WizardHost& host, unsigned captionId, QWidget* parent, int startPage)
    : CHalvaneWizard(captionId, parent, startPage), doc_(doc), host_(host), startPage_(startPage) {
  setWindowTitle(WizardString(captionId));
  titleFont = std::make_unique<QFont>(QStringLiteral("serif"));
  titleFont->setStyleHint(QFont::Serif);
  titleFont->setPointSize(16);
  titleFont->setWeight(QFont::Normal);
}

CVCDWizard::~CVCDWizard() = default;

// The order of the AddPage calls must match the WizardPage enum, because page indexes such as
// kPageNewMenuPage (4) are positions in this sequence. Inserting or moving a page means changing
// the enum too.
bool CVCDWizard::CreatePages() {
  const bool menuMode = startPage_ == kPageNewMenuPage;
  try {
    first = new CVwFirstPage(host_.LaunchedAtStartup(), host_.LoadOnLaunch());
    AddPage(first, 195);
    AddPage(type = new CVwVcdTypePage, 195);
    AddPage(addPI = new CVwAddPI, 195);
    AddPage(editSeq = new CVwEditSeq, 195);
    // Without a menu view there is no background to preset, and -1 stands for none.
    AddPage(newMenuPage = new CVwNewMenuPage(host_.HasMenuView() ? host_.NewPageBackground() : -1),
            menuMode ? 67 : 195);
    AddPage(menuNumSel = new CVwMenuNumSel, 195);
    AddPage(menuSeq = new CVwMenuSeq, menuMode ? 139 : 195);
    AddPage(templ = new CVwTempl, 195);
    AddPage(term = new CVwTerm, 201);
  } catch (const std::bad_alloc&) {
    DeletePages();
    return false;
  }
  return true;
}

// Must run after the dialog has ended, since event handlers use the page pointers. Clearing them
// makes a second call harmless: deleting null does nothing and the launch setting is skipped.
void CVCDWizard::DeletePages() {
  // The setting is the inverse of the check box value (dontRun 1 stores 0) and has to be read
  // before the page is deleted.
  if (first && host_.LaunchedAtStartup()) host_.SetLoadOnLaunch(first->dontRun ? 0 : 1);
  for (CWizardPage* p :
       std::initializer_list<CWizardPage*>{first, type, addPI, editSeq, newMenuPage, menuNumSel, menuSeq, templ, term})
    delete p;
  first = nullptr, type = nullptr, addPI = nullptr, editSeq = nullptr, newMenuPage = nullptr;
  menuNumSel = nullptr, menuSeq = nullptr, templ = nullptr, term = nullptr;
}

bool CVCDWizard::OnInitDialog() {
  if (!CHalvaneWizard::OnInitDialog()) return false;
  // The frame falls back to its own captions when the program's table lacks them.
  for (unsigned id : {::wizard::kIdBack, ::wizard::kIdNext})
    if (QPushButton* b = button(id)) b->setText(WizardString(id));
  return true;
}

void CVCDWizard::moveEvent(QMoveEvent* e) {
  CHalvaneWizard::moveEvent(e);
  // The test for null matters because the window can move while no pages exist.
  if (templ && GetActivePage() == templ) templ->PlayerMoved();
}

// Finds the label by its object name and gives it the large font only if the text fits on one
// line; a longer title keeps its normal font and height.
void CVCDWizard::SetTitleFont(QWidget* page, unsigned controlId) {
  auto* control = page->findChild<QLabel*>(QStringLiteral("control_%1").arg(controlId));
  if (!control || !titleFont) return;
  const QFontMetrics fm(*titleFont);
  // Before the first layout the label has no width yet: the page's text column.
  const int width = std::max(control->width(), page->minimumWidth() - 140);
  if (fm.horizontalAdvance(control->text()) > width) return;
  control->setFont(*titleFont);
  control->setFixedHeight(fm.height());
}

bool CVCDWizard::IsMenuPageInLayout() const { return menuPage_ && doc_.m_lists.IndexOfList(menuPage_) >= 0; }

// Drops a page still owned by the wizard unless it is the very one being set, so menuPage_ is not
// left pointing at a freed page. Passing null abandons an uncommitted page.
void CVCDWizard::setMenuPage(CPSDSelList* inLayout) {
  if (ownedMenuPage_.get() != inLayout) ownedMenuPage_.reset();
  menuPage_ = inLayout;
}

void CVCDWizard::ReopenMenuPage(int n) { setMenuPage(n >= 0 ? doc_.m_lists.GetSelList(n) : nullptr); }

void CVCDWizard::deleteListsFrom(int index) {
  // Going from the end keeps the indexes still to be visited valid while lists are removed.
  for (int i = doc_.m_lists.GetSize() - 1; i >= index && i >= 0; --i) doc_.m_lists.RemoveList(doc_.m_lists.GetAt(i));
}

// Counts play lists only. With a play list, a selection list and a play list, n = 1 gives the
// third entry and sets listIndex to 2.
CPSDPlayList* CVCDWizard::PlaySequence(int n, int* listIndex) const {
  int ordinal = 0;
  for (int i = 0; i < doc_.m_lists.GetSize(); ++i) {
    auto* pl = dynamic_cast<CPSDPlayList*>(doc_.m_lists.GetAt(i));
    if (!pl) continue;
    if (ordinal++ == n) {
      if (listIndex) *listIndex = i;
      return pl;
    }
  }
  return nullptr;
}

// routePos is the position of the next entry to visit, one past the current page. A false result
// leaves index untouched for the caller to decide.
bool CVCDWizard::NextByRoute(int& index) {
  if (routePos < 0 || routePos >= int(route.size())) return false;
  index = route[std::size_t(routePos++)];
  return true;
}

// With route {2, 3, 4} and routePos 2 the current page is 3; stepping back sets routePos to 1 and
// yields route[0], page 2. At routePos 1 no earlier entry exists, so the result is false.
bool CVCDWizard::PrevByRoute(int& index) {
  if (routePos <= 1 || routePos > int(route.size())) return false;
  --routePos;
  index = route[std::size_t(routePos - 1)];
  return true;
}

// Stores what the current page decided before the base class moves on, so the next page sees it.
// Each early return keeps the user on the page.
void CVCDWizard::OnNext() {
  CWizardPage* page = GetActivePage();
  if (!page || !page->UpdateData(true)) return;
  if (page == editSeq) {
    if (vcdType != 1 && editSeq->copy.empty()) return;
  } else if (page == newMenuPage) {
    const int item = newMenuPage->SelectedItem();
    if (item < 0 || !newMenuPage->HasBackground()) return;
    // A page already in the layout is kept and only gets a new background; otherwise a fresh one
    // is built, replacing any uncommitted page.
    if (!menuPage_ || !IsMenuPageInLayout()) {
      ownedMenuPage_ = std::make_unique<CPSDSelList>();
      ownedMenuPage_->name = FormatString(IDS_MENU_PAGE_NAME, {std::to_string(1), std::to_string(menuPageCounter + 1)});
      ownedMenuPage_->SetLink(1, kLinkReturn);
      menuPage_ = ownedMenuPage_.get();
    }
    // Play item numbers in the list are one-based: the first item, index 0, is stored as 1.
    menuPage_->playItem = std::uint16_t(item + 1);
  } else if (page == menuNumSel) {
    menuSeq->rowCount = menuNumSel->number;
  } else if (page == menuSeq) {
    CommitMenuPage();
  }
  CHalvaneWizard::OnNext();
}

void CVCDWizard::OnBack() {
  CWizardPage* page = GetActivePage();
  if (page == editSeq) {
    if (!editSeq->copy.empty()) {
      if (ask(492) != ui::IDYES) return;
      host_.RemoveFromSequence(0, int(editSeq->copy.size()));
    }
  } else if (page == newMenuPage) {
    seqCounter = 0;
    if (newMenuPage->SelectedItem() >= 0 && newMenuPage->HasBackground()) {
      if (ask(493) != ui::IDYES) return;
      if (IsMenuPageInLayout()) {
        // The index is taken first because setMenuPage clears the pointer, and the pointer is
        // cleared before the list it refers to is deleted.
        const int at = doc_.m_lists.IndexOfList(menuPage_);
        setMenuPage(nullptr);
        deleteListsFrom(at);
        host_.UpdateAllViews(0);
      }
    }
  } else if (page == templ && templ->kind == 5) {
    // Reverses the count made by CommitMenuPage and reopens the last page: from 2 the counter
    // drops to 1, which is the ordinal of the second menu page.
    --menuPageCounter;
    ReopenMenuPage(menuPageCounter);
  }
  CHalvaneWizard::OnBack();
}

void CVCDWizard::OnFinish() {
  CWizardPage* page = GetActivePage();
  if (page == menuSeq) CommitMenuPage();
  CHalvaneWizard::OnFinish();
  if (GetActivePage() == term && term) {
    if (term->choice == 0)
      host_.PostCommand(32776);
    else if (term->choice == 1)
      host_.PostCommand(32791);
  }
}

void CVCDWizard::OnCancel() { ConfirmExit(); }

bool CVCDWizard::ConfirmExit() {
  CWizardPage* page = GetActivePage();
  if (page == first) {
    // Brings dontRun up to date, as DeletePages later saves it; the welcome page closes without a
    // question.
    first->UpdateData(true);
  } else if (ask(startPage_ == kPageNewMenuPage ? 495 : 494) != ui::IDYES) {
    return false;
  }
  // What the pages put into the layout stays, and so does the document's modified flag.
  CHalvaneWizard::OnCancel();
  return true;
}

// Puts the page under construction into the layout, then turns each named row into a link to a
// list, creating missing play sequences. Afterwards no page is under construction, so the next one
// starts fresh.
void CVCDWizard::CommitMenuPage() {
  if (!menuPage_) return;
  CPSDListArray& lists = doc_.m_lists;
  int index = lists.IndexOfList(menuPage_);
  if (index >= 0) {
    // For a reopened page, all lists after it go, including sequences made for it earlier; the
    // rows below recreate those they name.
    deleteListsFrom(index + 1);
  } else {
    index = lists.AddList(std::move(ownedMenuPage_));
    if (index < 0) {
      menuPage_ = nullptr;
      return;
    }
  }
  CPSDSelList* page = menuPage_;
  menuSeq->UpdateData(true);
  QListWidget* rows = menuSeq->list();
  for (int i = 0; i < rows->count(); ++i) {
    const std::string name = rows->item(i)->text().toStdString();
    if (name.empty()) continue;
    // A row keeps the number it was shown with, so a page committed again keeps its choices.
    const int number = rows->item(i)->data(Qt::UserRole).toInt();
    // Rows sharing a name share one list: the first adds it, the second finds it. Only a newly
    // made list gets its links back to this menu; an existing one keeps its own.
    CPSDList* target = lists.GetAt(lists.FindListByName(name));
    if (!target) {
      auto seq = std::make_unique<CPSDPlayList>();
      seq->name = name;
      CPSDList* made = seq.get();
      // If the list cannot be added, this choice stays without a link and the remaining rows are
      // still processed.
      if (lists.AddList(std::move(seq)) < 0) continue;
      made->SetLink(page->listId, kLinkPrevious);
      made->SetLink(page->listId, kLinkReturn);
      target = made;
    }
    page->SetLink(target->listId, kLinkSelection + number);
  }
  if (host_.HasMenuView()) host_.LinkNewMenuPage(index);
  setMenuPage(nullptr);
  host_.UpdateAllViews(24);
  ++menuPageCounter;
}

int RunVcdWizard(CReelfxDoc& doc, QWidget* parent, WizardHost& host, int startPage) {
  // Any start page other than menu page mode becomes the full wizard; 2, for example, is treated
  // as 0.
  startPage = startPage == kPageNewMenuPage ? kPageNewMenuPage : kPageFirst;
  CVCDWizard wizard(doc, host, startPage == kPageNewMenuPage ? 7001 : 7000, parent, startPage);
  if (!wizard.CreatePages()) return ui::IDCANCEL;
  const int result = wizard.DoModal();
  wizard.DeletePages();
  return result;
}

}  // namespace vcdforge::wizard
