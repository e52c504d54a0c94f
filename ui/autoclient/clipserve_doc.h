#pragma once
// The wrapper of the MPEG encoding server's document ("Clipserve.Document"). Its members by
// dispatch id: 1 SubmitSystemStreamJob, 3 GetJobStatus, 4 SubmitVideoJob, 5 SubmitAudioJob,
// 6 RemoveJob, 7 SubmitStillJob. A job number of 0 means the server refused the job; a call that
// fails raises std::runtime_error. The status texts: "waiting", "encoding, completed N%",
// "finished", "unknown" (failed), "none" (no such job).
#include <memory>
#include <string>

#include "ui/autoclient/auto_driver.h"

namespace autoclient {

inline constexpr const char* kClipserveProgId = "Clipserve.Document";

// The server on the session bus, started by D-Bus activation; null (reason in `error`) when it
// cannot be had. Needs a Qt application object.
std::unique_ptr<DispatchChannel> CreateClipserve(std::string* error = nullptr);

class IClipserveDoc : public CAutoDriver {
 public:
  using CAutoDriver::CAutoDriver;
  // `form` 0: a Video CD program stream (the only one offered).
  std::int32_t SubmitSystemStreamJob(const std::string& video, const std::string& audio, const std::string& output,
                                     std::int32_t form) {
    return AsLong(InvokeMethod(1, {Text(video), Text(audio), Text(output), Long(form)}));
  }
  std::string GetJobStatus(std::int32_t job) { return InvokeMethod(3, {Long(job)}).text; }
  // Kinds: 1 NTSC, 2 PAL, 3 film video; stills 4 and 5 (NTSC, PAL high resolution), 8 and 9 (NTSC,
  // PAL). An audio path also gets the source's sound.
  std::int32_t SubmitVideoJob(std::int32_t kind, const std::string& source, const std::string& video,
                              const std::string& audio) {
    return AsLong(InvokeMethod(4, {Long(kind), Text(source), Text(video), Text(audio)}));
  }
  // kbit/s per channel, channels, sample bits: vcdforge passes 112, 2, 16 (224 kbit/s stereo).
  std::int32_t SubmitAudioJob(const std::string& source, const std::string& output, std::int32_t kbits,
                              std::int32_t channels, std::int32_t bits) {
    return AsLong(InvokeMethod(5, {Text(source), Text(output), Long(kbits), Long(channels), Long(bits)}));
  }
  // 0: every job of this client.
  std::int32_t RemoveJob(std::int32_t job) { return AsLong(InvokeMethod(6, {Long(job)})); }
  std::int32_t SubmitStillJob(const std::string& script, const std::string& audio, const std::string& output) {
    return AsLong(InvokeMethod(7, {Text(script), Text(audio), Text(output)}));
  }
};

}  // namespace autoclient
