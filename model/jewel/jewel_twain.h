#pragma once
// The insert's link to the scanner source manager: one per program, used by the one jewel view.
// The manager is platform/twain's library, loaded by its bare name from the installation and
// bound through DSM_Entry; every picture a source delivers goes to the host as a DIB or as the
// path of a bitmap file it was written to. UI thread only.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_scan.h"
#include "platform/core/dynlib.h"
#include "platform/twain/twain.h"

namespace discforge::jewel {

// Messages of the acquisition (string table).
inline constexpr int kMsgTwainError = 5008, kMsgNoSpace = 5018, kMsgOpenFile = 5017, kMsgNoMemory = 5006;
inline constexpr int kMsgStaticBitmap = 4034, kMsgImageTooLarge = 4028;
// Results of a transfer: a picture came, or it failed or was cancelled.
inline constexpr int kTwainDelivered = 0, kTwainFailed = 1, kTwainCancelled = 3;

struct TwainResult {
  int code = kTwainFailed;
  HDIB dib;          // native transfer
  std::string path;  // file and memory transfer
};

// The window side: messages, the wait cursor, the chooser, waking the window and the pictures.
class TwainHost {
 public:
  virtual ~TwainHost() = default;
  // `kind` is 0 native, 1 a file written, 2 the memory transfer's failures.
  virtual void OnTwainResult(int kind, TwainResult result) = 0;
  virtual void ShowTwainError(int stringId) = 0;
  virtual void Wake() = 0;
  // The index of the chosen source, -1 when cancelled.
  virtual int ChooseSource(const platform::twain::TW_IDENTITY* sources, int count, int defaultIndex) = 0;
  virtual void SetWaitCursor(bool wait) { (void)wait; }
};

class CTwainLink {
 public:
  static CTwainLink& Instance();

  // At view creation: false without a host. The application identity and the host are set only
  // while no source is open.
  bool TwainInit(TwainHost* host);
  // The host goes away: the session ends first.
  void Detach(TwainHost* host);
  bool TwainOpenSourceManager();
  bool TwainCloseSourceManager();
  platform::twain::TW_UINT16 TwainSelectSource();
  bool TwainOpenSource();
  bool TwainEnableSource();
  void TwainDisableSource();
  void TwainCloseSource();
  void TwainShutdown();
  // True when the source took the message (the caller swallows it).
  bool TwainProcessEvent(std::uint32_t message);
  void TwainTransfer();

  bool managerOpen() const { return dsmOpen_; }
  bool sourceOpen() const { return sourceOpen_; }
  const platform::twain::TW_IDENTITY& appIdentity() const { return app_; }
  const platform::twain::TW_IDENTITY& sourceIdentity() const { return source_; }
  // Acquire opens the manager's default source.
  void ForgetSourceChoice() {
    source_.Id = 0;
    std::memset(source_.ProductName, 0, sizeof source_.ProductName);
  }
  // The library's bare name; tests name one that is not installed.
  void SetLibraryName(std::string name) { libraryName_ = std::move(name); }
  // The scan counter (files of this program run are numbered from 1 on).
  int scanCounter() const { return counter_; }

 private:
  CTwainLink() = default;
  platform::twain::TW_UINT16 dsm(platform::twain::TW_IDENTITY* dest, std::uint32_t dg, std::uint16_t dat,
                                 std::uint16_t msg, void* data);
  platform::twain::TW_UINT16 endTransfer(platform::twain::TW_PENDINGXFERS& pending);
  void setResolution(Dib& dib, const platform::twain::TW_IMAGEINFO& info);
  bool fileOffered(bool& readable);
  void nativeTransfer();
  void fileTransfer();
  void memoryTransfer();
  bool memoryPicture(platform::twain::TW_PENDINGXFERS& pending);
  void send(int kind, TwainResult result);

  TwainHost* host_ = nullptr;
  std::shared_ptr<platform::DynamicLibrary> library_;
  platform::twain::DSMENTRYPROC entry_ = nullptr;
  bool dsmOpen_ = false, sourceOpen_ = false;
  platform::twain::TW_IDENTITY app_{}, source_{};
  platform::twain::TwainWindow window_;
  platform::twain::TW_HANDLE parent_ = 0;
  std::filesystem::path scanFolder_;
  int counter_ = 0;
  std::string libraryName_ = platform::twain::kSourceManagerLibrary;
};

// Ends the scanning session (the main frame calls it when its window goes).
void TwainShutdown();

}  // namespace discforge::jewel
