#pragma once
// The client of the outside MPEG encoding server ("Clipserve.Document") over the session bus: the
// bus starts the server from its .service file on Connect. Needs a Qt application object; calls
// are made on the thread that connected.
#include <cstdint>
#include <memory>
#include <string>

class QDBusInterface;

namespace platform::automation {

inline constexpr const char* kMpegServerProgId = "Clipserve.Document";

class CMpegServerClient {
 public:
  CMpegServerClient();
  ~CMpegServerClient();
  CMpegServerClient(const CMpegServerClient&) = delete;
  CMpegServerClient& operator=(const CMpegServerClient&) = delete;

  // Starts the server when needed; true when it answers.
  bool Connect();
  // A job number, 0 when the call failed.
  std::int32_t SubmitConversion(std::int32_t kind, const std::string& input, const std::string& output);
  std::int32_t SubmitScript(const std::string& script, const std::string& output);
  // The job's state; "unknown" when the call failed.
  std::string GetJobStatus(std::int32_t job);
  // Drops the connection; false when the server could not be let go cleanly.
  bool Release();
  bool IsConnected() const { return iface_ != nullptr; }

 private:
  std::unique_ptr<QDBusInterface> iface_;
};

}  // namespace platform::automation
