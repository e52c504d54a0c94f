/*
 * Connects the engine's jacket services to the user interface: InstallJacketServices hands the
 * engine a server link, a progress window and a renderer that fills the front page with one
 * colour.
 */
#include "apps/discforge/recording_ui/jacket_services.h"

#include "model/engine/engine_env.h"

namespace recording::ui {

void JacketServerLink::Release() {
  if (!client_.Release()) engine::ShowMessage(1398);
}

void JacketProgressLink::Create() {
  dlg_ = std::make_unique<::ui::CJacketProgressDlg>(parent_);
  dlg_->Create();
}

void JacketProgressLink::Step() {
  if (dlg_) dlg_->Step();
}

// Resetting the pointer makes later Step calls do nothing until Create runs again.
void JacketProgressLink::Destroy() {
  if (dlg_) dlg_->Destroy();
  dlg_.reset();
}

std::vector<std::uint8_t> InsertBackgroundRenderer::RenderFrontPage() {
  // Asked for on each rendering, so a changed colour is picked up; white without a callback.
  // 0x123456 is stored as bytes 12, 34, 56.
  const std::uint32_t c = colour_ ? colour_() : 0xFFFFFF;
  const std::size_t w = engine::kJacketPageWidth, h = engine::kJacketPageHeight;
  std::vector<std::uint8_t> rows(w * h * 3);
  for (std::size_t i = 0; i < w * h; ++i) {
    rows[i * 3] = std::uint8_t(c >> 16);
    rows[i * 3 + 1] = std::uint8_t(c >> 8);
    rows[i * 3 + 2] = std::uint8_t(c);
  }
  return engine::MakePackedPicture(int(w), int(h), 24, {}, rows);
}

void InstallJacketServices(QWidget* parent, std::function<std::uint32_t()> insertColour) {
  // Static because the engine is given plain pointers to these objects, which must outlive this
  // call.
  static JacketServerLink server;
  static std::unique_ptr<JacketProgressLink> progress;
  static std::unique_ptr<InsertBackgroundRenderer> renderer;
  progress = std::make_unique<JacketProgressLink>(parent);
  renderer = std::make_unique<InsertBackgroundRenderer>(std::move(insertColour));
  // Starts from the current set so that its other members are kept.
  engine::JacketServices s = engine::CurrentJacketServices();
  s.server = &server;
  s.progress = progress.get();
  s.renderer = renderer.get();
  engine::SetJacketServices(s);
}

}  // namespace recording::ui
