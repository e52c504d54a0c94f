#pragma once
// The base of the option pages: a page that also carries the extension pages a scanner driver adds
// to its tab, and passes its page operations on to them. UI thread only.
#include <memory>
#include <vector>

#include "apps/scansrc/ui/tab_dialog.h"

namespace scansrc::ui {

class CBasePage : public CTABPage {
 public:
  static constexpr std::uint16_t kKind = 1;  // accepts extension pages; 0x80 once it has one
  CBasePage(std::uint16_t templateId, CTabDialog* parent);

  // Takes ownership; the child's controls come and go with this page's.
  void AddChild(std::unique_ptr<CTABPage> child);
  void MarkExtended() { kind_ |= 0x80; }
  const std::vector<std::unique_ptr<CTABPage>>& Children() const { return children_; }

  bool OnCmdMsg(int id, int code) override;
  int Create(int placeholderId, CTabDialog* parent) override;
  int DestroyControls() override;
  std::int32_t OnDialogMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override;
  void ReceiveBroadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) override;

 protected:
  // Derived pages exchange their own controls, then call this for the children's.
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  std::vector<std::unique_ptr<CTABPage>> children_;
};

}  // namespace scansrc::ui
