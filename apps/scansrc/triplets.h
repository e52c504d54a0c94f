#pragma once
// The data source's side of the protocol: the DG_CONTROL and DG_IMAGE triplets of one session,
// each checked against the protocol state, acting on the message, moving the state, filling the
// application's record and leaving the condition code that DAT_STATUS reports. No exception
// leaves Dispatch. Records are taken from `data` only after a null check.
// The application's thread only; the session must outlive the handlers.
#include <cstdint>

#include "platform/twain/twain.h"

namespace scansrc {

class CSourceSession;
class CImageInfo;
class CScanParameters;
using platform::twain::TW_IDENTITY;

class CControlTriplets {
 public:
  explicit CControlTriplets(CSourceSession& session) : session_(session) {}
  std::uint16_t Dispatch(TW_IDENTITY* origin, std::uint16_t dat, std::uint16_t msg, void* data);

 private:
  std::uint16_t fail(std::uint16_t cc);
  std::uint16_t Capability(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t Event(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t Identity(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t Parent(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t PendingXfers(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t SetupMemXfer(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t SetupFileXfer(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t Status(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t UserInterface(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  std::uint16_t XferGroup(TW_IDENTITY* origin, std::uint16_t msg, void* data);
  void stopScan();

  std::uint16_t transferCounter_ = 0;
  std::uint16_t openCount_ = 0;
  CSourceSession& session_;
};

class CImageTriplets {
 public:
  explicit CImageTriplets(CSourceSession& session) : session_(session) {}
  std::uint16_t Dispatch(TW_IDENTITY* origin, std::uint16_t dat, std::uint16_t msg, void* data);

 private:
  std::uint16_t fail(std::uint16_t cc);
  std::uint16_t ImageInfo(std::uint16_t msg, void* data);
  std::uint16_t ImageLayout(std::uint16_t msg, void* data);
  std::uint16_t Transfer(std::uint16_t dat, std::uint16_t msg, void* data);
  std::uint16_t Palette8(std::uint16_t msg, void* data);
  std::uint16_t MemoryXfer(CImageInfo& info, CScanParameters& p, platform::twain::TW_IMAGEMEMXFER* x);
  bool cancelled();

  std::uint16_t rowCounter_ = 0;
  CSourceSession& session_;
};

// Rows of the next memory-transfer strip: what is left of `height` after `rowsDone`, as many
// whole rows of `bytesPerRow` as `length` holds. 0 when a row has no bytes.
std::uint32_t StripRows(std::uint32_t height, std::uint32_t rowsDone, std::uint32_t bytesPerRow, std::uint32_t length);

// Whether the yield setting (window messages while the driver works) is still on; once off it
// stays off for the process.
bool YieldEnabled();

}  // namespace scansrc
