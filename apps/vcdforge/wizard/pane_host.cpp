/*
 * Passes the wizard's requests on to the sequence view, the menu view and the functions the frame
 * has set. A missing view or function turns a request into nothing, or into a fixed answer such as
 * choice number 1 or background -1. A menu page becomes the current one first and is then linked,
 * unless the chain already holds it.
 */
#include "apps/vcdforge/wizard/pane_host.h"

#include <algorithm>

#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/tab_window.h"

namespace vcdforge::wizard {

PaneWizardHost::PaneWizardHost(panes::CLayoutViews& views, panes::CViewSeq* seq, panes::CViewMenu* menu)
    : views_(views), seq_(seq), menu_(menu) {}

void PaneWizardHost::PostCommand(unsigned id) {
  if (postCommand) postCommand(id);
}

void PaneWizardHost::ShowSequencesTab() {
  if (tabs) tabs->SelectTab(1);
}

void PaneWizardHost::SelectSequence(int listIndex) {
  if (seq_) seq_->ShowSequence(listIndex);
}

void PaneWizardHost::AppendToSequence(int playItem) {
  if (seq_) seq_->DropPlayItem(playItem, {});
}

void PaneWizardHost::RemoveFromSequence(int first, int count) {
  if (seq_) seq_->RemoveEntries(first, count);
}

int PaneWizardHost::NextChoiceNumber() const { return menu_ ? menu_->NextChoiceNumber(nullptr) : 1; }

int PaneWizardHost::NewPageBackground() const { return menu_ ? menu_->m_nNewPageBackground : -1; }

void PaneWizardHost::LinkNewMenuPage(int listIndex) {
  if (!menu_) return;
  menu_->m_nCurrentPage = listIndex;
  // A page committed again is in the chain already.
  const auto& chain = menu_->Chain();
  CPSDList* page = views_.Document().m_lists.GetAt(listIndex);
  if (std::find(chain.begin(), chain.end(), page) != chain.end()) return;
  menu_->LinkNewPage(listIndex);
}

void PaneWizardHost::SetLoadOnLaunch(int value) {
  // Clearing the flag even when nothing was written limits the start-up choice to one write per
  // launch.
  if (launched && writeLoadOnLaunch) writeLoadOnLaunch(value);
  launched = false;
}

}  // namespace vcdforge::wizard
