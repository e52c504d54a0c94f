#pragma once
// What the program gives the engine for the CD Plus jacket pictures: the encoding server's client
// on the session bus, the progress window, and the insert's front page. UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "model/engine/jacket_pictures.h"
#include "platform/automation/mpeg_server_client.h"
#include "ui/core/jacket_progress_dlg.h"

namespace recording::ui {

class JacketServerLink : public engine::MpegServer {
 public:
  bool Connect() override { return client_.Connect(); }
  std::int32_t SubmitConversion(std::int32_t kind, const std::string& in, const std::string& out) override {
    return client_.SubmitConversion(kind, in, out);
  }
  std::int32_t SubmitScript(const std::string& script, const std::string& out) override {
    return client_.SubmitScript(script, out);
  }
  std::string GetJobStatus(std::int32_t job) override { return client_.GetJobStatus(job); }
  void Release() override;

 private:
  platform::automation::CMpegServerClient client_;
};

class JacketProgressLink : public engine::JacketProgress {
 public:
  explicit JacketProgressLink(QWidget* parent = nullptr) : parent_(parent) {}
  void Create() override;
  void Step() override;
  void Destroy() override;

 private:
  QPointer<QWidget> parent_;  // the frame may go before the engine's services
  std::unique_ptr<::ui::CJacketProgressDlg> dlg_;
};

// Until the jewel-case drawing paints the page: the insert's background in one colour
// (0x00BBGGRR), asked for at each run.
class InsertBackgroundRenderer : public engine::JacketRenderer {
 public:
  explicit InsertBackgroundRenderer(std::function<std::uint32_t()> colour) : colour_(std::move(colour)) {}
  std::vector<std::uint8_t> RenderFrontPage() override;

 private:
  std::function<std::uint32_t()> colour_;
};

// Installs the three for the engine (the renderer may be replaced later); `parent` owns the
// progress window.
void InstallJacketServices(QWidget* parent, std::function<std::uint32_t()> insertColour);

}  // namespace recording::ui
