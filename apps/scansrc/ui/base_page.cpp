/*
 * Runs each page operation on the page itself first and then on its extension pages, in the order
 * they were added. A command stops at the first page that handles it, and creating and destroying
 * stop at the first failure. Dialog messages, broadcasts and data exchange go on to the children
 * whatever the page itself answered.
 */
#include "apps/scansrc/ui/base_page.h"

namespace scansrc::ui {

CBasePage::CBasePage(std::uint16_t templateId, CTabDialog* parent) : CTABPage(templateId, parent) { kind_ = kKind; }

void CBasePage::AddChild(std::unique_ptr<CTABPage> child) { children_.push_back(std::move(child)); }

bool CBasePage::OnCmdMsg(int id, int code) {
  if (CTABPage::OnCmdMsg(id, code)) return true;
  for (const auto& c : children_)
    if (c->OnCmdMsg(id, code)) return true;
  return false;
}

int CBasePage::Create(int placeholderId, CTabDialog* parent) {
  if (!CTABPage::Create(placeholderId, parent)) return 0;
  // A failing child ends the loop with 0; the controls made before it are not taken down here.
  for (const auto& c : children_)
    if (!c->Create(placeholderId, parent)) return 0;
  return 1;
}

int CBasePage::DestroyControls() {
  if (!CTABPage::DestroyControls()) return 0;
  for (const auto& c : children_)
    if (!c->DestroyControls()) return 0;
  return 1;
}

std::int32_t CBasePage::OnDialogMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  bool handled = CTABPage::OnDialogMessage(message, wParam, lParam) == 0;
  for (const auto& c : children_)
    if (c->OnDialogMessage(message, wParam, lParam) == 0) handled = true;
  return handled ? 0 : -1;
}

void CBasePage::ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) {
  CTABPage::ReceiveBroadcast(command, wParam, lParam);
  for (const auto& c : children_) c->ReceiveBroadcast(command, wParam, lParam);
}

void CBasePage::DoDataExchange(::ui::CDataExchange& dx) {
  CTABPage::DoDataExchange(dx);
  for (const auto& c : children_) c->CallDataExchange(dx);
}

}  // namespace scansrc::ui
