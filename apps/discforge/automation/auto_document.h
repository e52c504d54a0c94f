#pragma once
// CAutoDocument: the layout document as an automation object, the root of discforge's automation
// model ("Discforge.Document.1"). It drives the application, its main window and the layout
// document; the recording methods and the recorder, preference and file-system objects come
// with their own objects. UI thread only; the application must outlive it.
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "apps/discforge/shell/cdwriter_app.h"
#include "model/engine/audio_services.h"
#include "platform/automation/auto_object.h"

namespace discforge::shell {
class CCDWriterApp;
}

namespace discforge::automation {

using namespace platform::automation;

using shell::kDocumentProgId;

class CAutoDocument : public CAutoObject {
 public:
  explicit CAutoDocument(shell::CCDWriterApp& app);
  ~CAutoDocument() override;
  const char* className() const override { return "CCDWriterDoc"; }
  const DispatchMap& dispatchMap() const override;

  // The automation object a view holds, by the view's class ("CDataView", "CMasterView",
  // "CJewelView"); the view objects register here. None registered: the getter answers no object.
  using ViewObject = std::function<Ref<CAutoObject>()>;
  static void SetViewObject(const std::string& viewClass, ViewObject fn);

  // The registered client callback: true without one, else whether the client knew the name and
  // its method ran.
  bool CallClientCallback();
  // The main window's handle (a platform handle of the frame), 0 without a main window.
  std::uint32_t mainWindowHandle() const { return frameHandle_; }

 private:
  class CallbackLink;
  Variant viewGetter(unsigned command, const char* viewClass);

  shell::CCDWriterApp& app_;
  std::uint32_t frameHandle_ = 0;
  std::uint32_t parentWindow_ = 0;
  Ref<CAutoObject> callback_;
  std::string callbackMethod_;
  std::unique_ptr<CallbackLink> link_;
  engine::AutomationCallback engineCallback_;
  std::function<engine::AutomationCallback*()> previousCallback_;
};

}  // namespace discforge::automation
