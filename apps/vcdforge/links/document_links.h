#pragma once
// vcdforge's document's links: the encoding server and discforge, connected when the document is
// made and kept for the program's run. Connecting prepares discforge for being driven (no exit,
// no wizards, no cue cards, the "PostDiscCreation" callback); disconnecting tells discforge to
// quit. A discforge that ended meanwhile is started again when it is next needed; emptying its
// layout or disconnecting from it asks nothing. Failures of discforge's calls show message 103, of the server's 55. UI
// thread; needs a Qt application object for the bus.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/vcdforge/model/build_items.h"
#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/model/temp_dirs.h"
#include "ui/autoclient/clipserve_doc.h"
#include "ui/autoclient/discforge_wrappers.h"

namespace platform::automation {
class CDBusServer;
}

namespace vcdforge {

using autoclient::ChannelFactory;
// The bus's objects, the encoding server's included.
ChannelFactory BusChannels();

// The status code shown in messages 54 and 102.
using autoclient::kServerStartFailed;
// What messages 54 and 102 add for the user: the missing service, the bus-started server that
// ended at once (most often for want of the display), or the bus's own words; `why` as the
// channel factory gave it. Empty when there is nothing to add.
std::string StartFailureDetail(const std::string& progId, const std::string& why);

class DocumentLinksImpl : public DocumentLinks, public EncodingServer {
 public:
  // `callback` answers the object discforge is to call back, given discforge's own channel (the
  // only connection it may answer); null or an empty answer: no callback is registered.
  using CallbackExporter = std::function<autoclient::WireValue(const autoclient::ICDWriterDoc& discforge)>;
  DocumentLinksImpl(DocumentUi& ui, ChannelFactory channels, CallbackExporter callback = {});
  ~DocumentLinksImpl() override;  // disconnects
  DocumentLinksImpl(const DocumentLinksImpl&) = delete;
  DocumentLinksImpl& operator=(const DocumentLinksImpl&) = delete;

  // The encoding server first, then discforge. 0 when both were had (the preparation's failure
  // only shows 103); otherwise message 54 or 102 was shown and the answer is the process's exit
  // status (non-zero).
  int Connect();

  // View > Discforge.
  void ShowDiscforge() override;
  // discforge's temporary folder from its disc-creation preferences; nullopt when the objects
  // could not be had.
  std::optional<DiscforgeTemp> GetDiscforgeTempPath();

  // DocumentLinks
  bool EmptyDiscLayout() override;
  // EncodingServer (each raises on a failed call)
  std::int32_t SubmitSystemStreamJob(const std::string& video, const std::string& audio, const std::string& output,
                                     std::int32_t form) override {
    return clipserve_.SubmitSystemStreamJob(video, audio, output, form);
  }
  std::string GetJobStatus(std::int32_t job) override { return clipserve_.GetJobStatus(job); }
  std::int32_t SubmitVideoJob(std::int32_t kind, const std::string& source, const std::string& video,
                              const std::string& audio) override {
    return clipserve_.SubmitVideoJob(kind, source, video, audio);
  }
  std::int32_t SubmitAudioJob(const std::string& source, const std::string& output, std::int32_t kbits,
                              std::int32_t channels, std::int32_t bits) override {
    return clipserve_.SubmitAudioJob(source, output, kbits, channels, bits);
  }
  std::int32_t RemoveJob(std::int32_t job) override { return clipserve_.RemoveJob(job); }
  std::int32_t SubmitStillJob(const std::string& script, const std::string& audio, const std::string& output) override {
    return clipserve_.SubmitStillJob(script, audio, output);
  }

  // discforge's objects; a discforge that ended is first replaced by a new one (an empty layout).
  autoclient::ICDWriterDoc& discforge() {
    ensureDiscforge();
    return discforge_;
  }
  autoclient::IAutoView& dataObject() {
    ensureDiscforge();
    return dataObject_;
  }
  autoclient::IAutoFilePriorities& priorities() {
    ensureDiscforge();
    return priorities_;
  }

 private:
  void prepareDiscforge();
  void oleError();
  // The discforge connected has left the bus.
  bool discforgeGone() const;
  void dropDiscforge();
  // A new discforge, prepared, when the one connected is gone; false when none could be had.
  bool ensureDiscforge();

  DocumentUi& ui_;
  ChannelFactory channels_;
  CallbackExporter callback_;
  autoclient::IClipserveDoc clipserve_;
  autoclient::ICDWriterDoc discforge_;
  autoclient::IAutoView dataObject_;
  autoclient::IAutoFilePriorities priorities_;
};

}  // namespace vcdforge
