/*
 * Looks up command ids in a target's bindings and walks a route's targets until one answers.
 * Within a target a single id is tried before the ranges, and the ranges in the order they were
 * added. Running through a route starts with an update pass, so a command that is disabled or
 * unknown does not reach its handler that way.
 */
#include "ui/core/command.h"

namespace ui {

void CCmdTarget::onCommand(unsigned id, Handler h) { commands_[id] = std::move(h); }

void CCmdTarget::onCommandRange(unsigned first, unsigned last, RangeHandler h) {
  ranges_.push_back({first, last, std::move(h)});
}

void CCmdTarget::onUpdate(unsigned id, UpdateHandler h) { updates_[id] = std::move(h); }

void CCmdTarget::onUpdateRange(unsigned first, unsigned last, UpdateHandler h) {
  updateRanges_.push_back({first, last, std::move(h)});
}

bool CCmdTarget::handlesCommand(unsigned id) const {
  if (commands_.count(id)) return true;
  for (const auto& r : ranges_)
    if (id >= r.first && id <= r.last) return true;
  return false;
}

bool CCmdTarget::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (ui) {
    if (auto it = updates_.find(id); it != updates_.end()) {
      it->second(*ui);
      return true;
    }
    for (const auto& r : updateRanges_) {
      if (id >= r.first && id <= r.last) {
        r.handler(*ui);
        return true;
      }
    }
    if (handlesCommand(id)) {
      ui->Enable(true);
      return true;
    }
    return false;
  }
  if (auto it = commands_.find(id); it != commands_.end()) {
    Handler h = it->second;  // the handler may rebind commands of this target
    h();
    return true;
  }
  for (const auto& r : ranges_) {
    if (id >= r.first && id <= r.last) {
      RangeHandler h = r.handler;
      h(id);
      return true;
    }
  }
  return false;
}

bool CommandRoute::execute(unsigned id) {
  // The probe starts enabled, so an update handler that sets only a check mark leaves the command
  // runnable.
  CCmdUI probe(id);
  if (!update(probe) || !probe.enabled()) return false;
  // The search starts again from the first target: one with only an update handler may answer
  // above, and a later one run the command.
  for (CCmdTarget* t : commandTargets())
    if (t && t->OnCmdMsg(id, nullptr)) return true;
  return false;
}

bool CommandRoute::update(CCmdUI& ui) {
  for (CCmdTarget* t : commandTargets())
    if (t && t->OnCmdMsg(ui.m_nID, &ui)) return true;
  ui.Enable(false);
  return false;
}

}  // namespace ui
