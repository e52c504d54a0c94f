#pragma once
// The library's application object: the one log, the protocol trace and the session table, keyed
// by the calling process (one session per process). Made when the library loads, destroyed when
// it unloads, writing the log's settings back. The exports of libscansrc.so (DS_Entry, Register,
// UnRegister, ExBroadCastMsg, LogString, CheckProgressStatus, CheckAbort) are plain extern "C"
// functions in source_app.cpp; nothing thrown leaves them.
// The application's thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/targets.h"

namespace scansrc {

class CSourceApp {
 public:
  CSourceApp();   // "Initialized."
  ~CSourceApp();  // "Exiting Cleanly.", every session removed
  CSourceApp(const CSourceApp&) = delete;
  CSourceApp& operator=(const CSourceApp&) = delete;

  static CSourceApp& instance();
  static std::uint64_t CallerKey();  // the calling process

  CErrorLog& Log() { return *log_; }
  CTwainTrace& Trace() { return *trace_; }
  CSourceSession* FindSession(std::uint64_t key);
  int EnsureSession(std::uint64_t key);
  void RemoveSession(std::uint64_t key);
  void DeleteAllSessions();

  // The registration record, used while Register runs.
  std::string registeredLibrary, registeredProduct;

  // The handle of the progress callback the driver finds in its control block.
  std::uint32_t ProgressCallbackHandle() const { return progressCallback_; }

 private:
  std::unique_ptr<CErrorLog> log_;
  std::unique_ptr<CTwainTrace> trace_;
  std::map<std::uint64_t, std::unique_ptr<CSourceSession>> sessions_;
  std::uint32_t progressCallback_ = 0;
};

}  // namespace scansrc
