/*
 * Runs a scanning session against the TWAIN source manager and passes the results to the host.
 * Opening climbs in steps: identity and window handle, manager library and entry point, source,
 * then the source's own window; shutdown goes down the same steps in reverse. While a source is
 * open the caller feeds window messages to TwainProcessEvent, which starts a transfer once the
 * source reports a picture ready. TwainTransfer then picks the native, file or memory way by free
 * memory and by what the source offers. The three ways share the source identity and the pending
 * count that tells whether another picture waits.
 */
#include "model/jewel/jewel_twain.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/unique_fd.h"

namespace discforge::jewel {

using namespace platform::twain;

namespace {

using platform::le::put16;
using platform::le::put32;

// A write may take fewer bytes than asked, so the loop moves on until nothing is left. A length of
// 0 succeeds without a call, which lets an empty colour table through.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too; retrying it could loop for ever.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// One item of a container by its item type; false for types the transfer choice ignores.
bool readItem(std::span<const std::uint8_t> bytes, std::size_t at, TW_UINT16 type, std::uint32_t& value) {
  const std::size_t size = (type == TWTY_INT8 || type == TWTY_UINT8)     ? 1
                           : (type == TWTY_INT32 || type == TWTY_UINT32) ? 4
                                                                         : 2;
  // Types numbered above TWTY_BOOL, such as fixed point and strings, are refused, and the bounds
  // test comes before the first byte is read.
  if (type > TWTY_BOOL || at + size > bytes.size()) return false;
  value = 0;
  // Assembled low byte first, so the bytes 02 01 give 0x0102. Signed types are not sign-extended.
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t(bytes[at + i]) << (8 * i);
  return true;
}

// The stride between enumeration items. It must agree with the sizes in readItem, or items after
// the first would be read at wrong offsets.
std::size_t itemSize(TW_UINT16 type) {
  return (type == TWTY_INT8 || type == TWTY_UINT8) ? 1 : (type == TWTY_INT32 || type == TWTY_UINT32) ? 4 : 2;
}

}  // namespace

// Built on first use and kept at one address until the program exits; the window context and the
// chooser callback hold raw pointers to it.
CTwainLink& CTwainLink::Instance() {
  static CTwainLink link;
  return link;
}

void TwainShutdown() { CTwainLink::Instance().TwainShutdown(); }

TW_UINT16 CTwainLink::dsm(TW_IDENTITY* dest, std::uint32_t dg, std::uint16_t dat, std::uint16_t msg, void* data) {
  // With no entry point a call fails like one the manager refused, so callers need no check of
  // their own. A null dest addresses the manager, &source_ the source.
  if (!entry_) return TWRC_FAILURE;
  return entry_(&app_, dest, dg, dat, msg, data);
}

bool CTwainLink::TwainInit(TwainHost* host) {
  if (!host) return false;
  // An open source was opened under the present identity and host, so these stay as they are and
  // just the scan folder is looked up again.
  if (!sourceOpen_) {
    host_ = host;
    app_ = TW_IDENTITY{};
    app_.Version = {1, 0, TWLG_USA, TWCY_USA, {}};
    CopyTwainString(app_.Version.Info, "TWAIN 1.5");
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 5;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyTwainString(app_.Manufacturer, "Halvane Corporation");
    CopyTwainString(app_.ProductFamily, "Halvane 6.0");
    CopyTwainString(app_.ProductName, "Halvane Twain");
    // The callback is a plain function that can capture nothing, so the link comes back through
    // context. The host may be gone by then, hence the test.
    window_.wake = [](void* self) {
      auto* link = static_cast<CTwainLink*>(self);
      if (link->host_) link->host_->Wake();
    };
    window_.context = this;
    // Registered once; later sessions reuse the handle.
    if (!parent_) parent_ = platform::HandleTable::process().add(&window_);
  }
  scanFolder_ = ScanFolder();
  return true;
}

void CTwainLink::Detach(TwainHost* host) {
  // A host that has since been replaced must not end the session of its successor.
  if (host != host_) return;
  // Runs before host_ is cleared, so a wake-up during the closing still finds its host.
  TwainShutdown();
  host_ = nullptr;
}

bool CTwainLink::TwainOpenSourceManager() {
  if (dsmOpen_) return true;
  // A library left loaded by an earlier attempt that failed further on is used again.
  if (!library_) {
    std::shared_ptr<platform::DynamicLibrary> lib;
    if (!platform::DynamicLibrary::load(libraryName_, lib).isOk()) return false;
    library_ = std::move(lib);
  }
  entry_ = library_->function<DSMENTRYPROC>("DSM_Entry");
  if (!entry_) return false;
  // The chooser export is optional: a manager without it is opened all the same.
  if (auto setChooser = library_->function<void (*)(DSMCHOOSERPROC, void*)>("DSM_SetChooser")) {
    setChooser(
        [](void* self, const TW_IDENTITY* list, int n, int def) {
          auto* link = static_cast<CTwainLink*>(self);
          return link->host_ ? link->host_->ChooseSource(list, n, def) : -1;
        },
        this);
  }
  // The call takes the handle's address, so a local copy keeps parent_ out of the manager's reach.
  TW_HANDLE parent = parent_;
  if (dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) == TWRC_SUCCESS) dsmOpen_ = true;
  return dsmOpen_;
}

// Returns whether the manager is still open, so false means it is closed. A refused close keeps
// the library and entry point for another try; otherwise the entry point is cleared before the
// library it points into is released.
bool CTwainLink::TwainCloseSourceManager() {
  if (dsmOpen_) {
    TW_HANDLE parent = parent_;
    if (dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) == TWRC_SUCCESS) {
      dsmOpen_ = false;
      entry_ = nullptr;
      library_.reset();
    }
  }
  return dsmOpen_;
}

TW_UINT16 CTwainLink::TwainSelectSource() {
  // The dialog begins at the default source, or at an empty identity when there is none. Working
  // on a copy leaves source_ untouched when the user cancels.
  TW_IDENTITY temp{};
  dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &temp);
  const TW_UINT16 rc = dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &temp);
  if (rc == TWRC_SUCCESS) source_ = temp;
  return rc;
}

bool CTwainLink::TwainOpenSource() {
  if (!sourceOpen_ && dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_) == TWRC_SUCCESS) sourceOpen_ = true;
  return sourceOpen_;
}

bool CTwainLink::TwainEnableSource() {
  if (!sourceOpen_) return false;
  // Show the source's own window, not modal, with parent_ as its owner.
  TW_USERINTERFACE ui{1, 0, parent_};
  return dsm(&source_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
}

void CTwainLink::TwainDisableSource() {
  if (!sourceOpen_) return;
  TW_USERINTERFACE ui{0, 0, parent_};
  dsm(&source_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

void CTwainLink::TwainCloseSource() {
  if (sourceOpen_ && dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_) == TWRC_SUCCESS) sourceOpen_ = false;
}

// The protocol wants the source disabled, then closed, then the manager closed. A step whose stage
// was not reached does nothing, so this may be called at any point of a session.
void CTwainLink::TwainShutdown() {
  TwainDisableSource();
  TwainCloseSource();
  TwainCloseSourceManager();
}

bool CTwainLink::TwainProcessEvent(std::uint32_t message) {
  if (!dsmOpen_ || !sourceOpen_) return false;
  // The event record carries a handle instead of a pointer. It is withdrawn right after the call
  // because it refers to a parameter that ends with this function.
  const TW_HANDLE h = platform::HandleTable::process().add(&message);
  TW_EVENT event{h, MSG_NULL};
  const TW_UINT16 rc = dsm(&source_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  platform::HandleTable::process().remove(h);
  if (event.TWMessage == MSG_XFERREADY) {
    // The whole transfer, with its further pending pictures, runs inside this call.
    TwainTransfer();
  } else if (event.TWMessage == MSG_CLOSEDSREQ) {
    // The session ends first, so the host hears of the cancel after the closing calls are done.
    TwainShutdown();
    send(0, TwainResult{kTwainCancelled, nullptr, {}});
  }
  return rc == TWRC_DSEVENT;
}

void CTwainLink::send(int kind, TwainResult result) {
  if (host_) host_->OnTwainResult(kind, std::move(result));
}

TW_UINT16 CTwainLink::endTransfer(TW_PENDINGXFERS& pending) {
  // Cleared first, so a call that fails without filling it leaves a count of 0 and the transfer
  // loops stop.
  pending = TW_PENDINGXFERS{};
  return dsm(&source_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
}

// Tells whether the source lists file transfer. readable separates a source that could not be
// asked, where TwainTransfer gives up, from one that answered without offering files.
bool CTwainLink::fileOffered(bool& readable) {
  TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, 0};
  readable = dsm(&source_, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap) == TWRC_SUCCESS;
  if (!readable) return false;
  bool offered = false;
  const std::span<const std::uint8_t> bytes = TwainLock(cap.hContainer);
  std::uint16_t type = 0;
  // Both container kinds start with a 16-bit item type. A single value follows at offset 2, while
  // enumeration items begin after the whole TW_ENUMERATION record.
  if (bytes.size() >= 2) type = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  std::uint32_t value = 0;
  if (cap.ConType == TWON_ONEVALUE) {
    offered = readItem(bytes, 2, type, value) && value == TWSX_FILE;
  } else if (cap.ConType == TWON_ENUMERATION && bytes.size() >= sizeof(TW_ENUMERATION)) {
    TW_ENUMERATION e;
    std::memcpy(&e, bytes.data(), sizeof e);
    // The 64-bit index keeps the offset from wrapping whatever NumItems claims, and the walk ends
    // at the container's last byte. With 2-byte items, item 3 lies 6 bytes past the record.
    for (std::uint64_t i = 0; i < e.NumItems && !offered; ++i) {
      const std::uint64_t at = sizeof e + i * itemSize(type);
      if (at >= bytes.size()) break;
      offered = readItem(bytes, static_cast<std::size_t>(at), type, value) && value == TWSX_FILE;
    }
  }
  // Freed last, because bytes is a view into this container.
  TwainFree(cap.hContainer);
  return offered;
}

void CTwainLink::TwainTransfer() {
  bool readable = false;
  const bool file = fileOffered(readable);
  if (!readable) return;
  TW_IMAGEINFO info{};
  // Stays 0 when the source gives no image info; the native way then needs just 80 free bytes.
  std::uint64_t s = 0;
  if (dsm(&source_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS) {
    // A picture whose size does not fit is not taken whichever way it would come.
    const auto size = ScanImageBytes(info.BitsPerPixel, info.ImageWidth, info.ImageLength);
    if (!size) {
      TW_PENDINGXFERS pending{};
      // Each waiting picture is dismissed and reported as failed, so the source is not left with
      // pictures pending.
      do {
        endTransfer(pending);
        send(0, TwainResult{});
      } while (pending.Count != 0 && sourceOpen_);
      return;
    }
    s = *size;
  }
  const std::optional<std::uint64_t> memory = AvailableMemory();
  // Native needs the picture and its 40-byte header to fit in half the free memory: 10,000,000
  // bytes of picture ask for 20,000,080 free. An unknown amount of memory rules it out.
  if (memory && *memory / 2 >= s + 40)
    nativeTransfer();
  else if (file)
    fileTransfer();
  else
    memoryTransfer();
}

void CTwainLink::setResolution(Dib& dib, const TW_IMAGEINFO& info) {
  // Offsets 24 and 28 hold the resolution in the 40-byte header alone, so other headers are left
  // untouched.
  if (dib.size() < kInfoHeaderSize || DibHeaderSize(dib) != kInfoHeaderSize) return;
  TW_CAPABILITY cap{ICAP_UNITS, TWON_ONEVALUE, 0};
  // Matches neither unit below, so without an answer the factor is 0 and the resolution is written
  // as 0, meaning unknown.
  std::uint32_t unit = 0xFFFF;
  if (dsm(&source_, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap) == TWRC_SUCCESS) {
    const auto bytes = TwainLock(cap.hContainer);
    if (cap.ConType == TWON_ONEVALUE && bytes.size() >= 4) unit = static_cast<std::uint32_t>(bytes[2] | bytes[3] << 8);
    TwainFree(cap.hContainer);
  }
  const double factor = unit == TWUN_INCHES ? 39.37 : unit == TWUN_CENTIMETERS ? 100.0 : 0.0;
  auto perMetre = [factor](TW_FIX32 f) {
    const double v = (f.Whole + f.Frac / 65536.0) * factor;
    // Clamped first, since converting a double outside the integer's range is undefined. 300 dots
    // per inch come out near 11811 per metre.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
  };
  put32(&dib[24], perMetre(info.XResolution));
  put32(&dib[28], perMetre(info.YResolution));
}

void CTwainLink::nativeTransfer() {
  TW_PENDINGXFERS pending{};
  do {
    TW_IMAGEINFO info{};
    // Asked before the picture is fetched, while the info still describes this one; setResolution
    // uses it afterwards.
    const bool haveInfo = dsm(&source_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS;
    TW_UINT32 handle = 0;
    const TW_UINT16 rc = dsm(&source_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    TwainResult result;
    // Closes this picture whatever the outcome and learns how many remain, before the host is
    // told.
    endTransfer(pending);
    if (rc == TWRC_XFERDONE) {
      auto dib = std::make_unique<Dib>(TwainTake(handle));
      // Only a bitmap that holds what its header says is taken.
      if (DibIsValid(*dib)) {
        if (haveInfo) setResolution(*dib, info);
        result.code = kTwainDelivered;
        result.dib = std::move(dib);
      }
    } else {
      if (handle) TwainFree(handle);
      result.code = rc == TWRC_CANCEL ? kTwainCancelled : kTwainFailed;
    }
    // The host may end the session from inside this call, which is why the loop tests sourceOpen_
    // again.
    send(0, std::move(result));
  } while (pending.Count != 0 && sourceOpen_);
}

void CTwainLink::fileTransfer() {
  TW_PENDINGXFERS pending{};
  do {
    std::filesystem::path path;
    platform::UniqueFd fd(CreateScanFile(scanFolder_, counter_, path));
    TW_IMAGEINFO info{};
    // Callers return with this, so the whole transfer ends and not just the current picture. The
    // message 0 shows nothing.
    auto fail = [&](int message) {
      if (message) host_->ShowTwainError(message);
      endTransfer(pending);
      send(0, TwainResult{});
      if (!path.empty()) ::unlink(path.c_str());
    };
    if (fd.get() < 0) return fail(kMsgTwainError);
    if (dsm(&source_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS) {
      const auto r = ScanRowBytes(info.BitsPerPixel, info.ImageWidth);
      const auto space = FreeSpace(scanFolder_);
      if (!space) return fail(kMsgTwainError);
      // The 14 bytes are the bitmap file header: 100 rows of 300 bytes need 30,014 free. A
      // negative length counts as no rows.
      if (!r || *space < *r * std::uint64_t(std::max(info.ImageLength, 0)) + 14) return fail(kMsgNoSpace);
    }
    TW_SETUPFILEXFER setup{};
    const std::string name = path.string();
    TW_UINT16 rc = TWRC_FAILURE;
    // A path the record cannot hold whole is not handed over cut short.
    if (name.size() < sizeof setup.FileName) {
      std::memcpy(setup.FileName, name.data(), name.size());
      setup.Format = TWFF_BMP;
      setup.VRefNum = -1;
      if (dsm(&source_, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) == TWRC_SUCCESS)
        rc = dsm(&source_, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    }
    TwainResult result;
    result.code = rc == TWRC_CANCEL ? kTwainCancelled : rc == TWRC_XFERDONE ? kTwainDelivered : kTwainFailed;
    if (rc == TWRC_XFERDONE)
      result.path = name;
    else
      ::unlink(path.c_str());
    endTransfer(pending);
    // Our descriptor is closed before the host gets the path and may open or remove the file.
    fd.reset();
    send(1, std::move(result));
  } while (pending.Count != 0 && sourceOpen_);
}

void CTwainLink::memoryTransfer() {
  TW_PENDINGXFERS pending{};
  do {
    if (!memoryPicture(pending)) return;
  } while (pending.Count != 0 && sourceOpen_);
}

// One picture of the memory transfer; false when the transfer ends before the source was asked for
// the picture.
bool CTwainLink::memoryPicture(TW_PENDINGXFERS& pending) {
  std::filesystem::path path;
  platform::UniqueFd fd(CreateScanFile(scanFolder_, counter_, path));
  if (fd.get() < 0) {
    host_->ShowTwainError(kMsgOpenFile);
    send(2, TwainResult{});
    return false;
  }
  TW_IMAGEINFO info{};
  if (dsm(&source_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) {
    // The picture is given up, so the pending count moves on and the loop ends.
    fd.reset();
    ::unlink(path.c_str());
    endTransfer(pending);
    send(2, TwainResult{});
    return true;
  }
  const auto r = ScanRowBytes(info.BitsPerPixel, info.ImageWidth);
  const auto s = ScanImageBytes(info.BitsPerPixel, info.ImageWidth, info.ImageLength);
  const auto space = FreeSpace(scanFolder_);
  if (!r || !s || !space || *space < *s) {
    host_->ShowTwainError(kMsgOpenFile);
    fd.reset();
    ::unlink(path.c_str());
    send(2, TwainResult{});
    return false;
  }
  // The colour table by pixel type.
  std::vector<std::uint8_t> colours;
  if (info.PixelType == TWPT_BW) {
    TW_CAPABILITY cap{ICAP_PIXELFLAVOR, TWON_ONEVALUE, 0};
    // The assumption when the source does not answer: a 0 bit is black.
    std::uint32_t flavour = TWPF_CHOCOLATE;
    if (dsm(&source_, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap) == TWRC_SUCCESS) {
      const auto bytes = TwainLock(cap.hContainer);
      if (cap.ConType == TWON_ONEVALUE && bytes.size() >= 4)
        flavour = static_cast<std::uint32_t>(bytes[2] | bytes[3] << 8);
      TwainFree(cap.hContainer);
    }
    // Chocolate makes entry 0 black and entry 1 white; the other flavour swaps them.
    const std::uint8_t first = flavour == TWPF_CHOCOLATE ? 0 : 255;
    colours = {first, first, first, 0, std::uint8_t(255 - first), std::uint8_t(255 - first), std::uint8_t(255 - first),
               0};
  } else if (info.PixelType == TWPT_GRAY) {
    for (int i = 0; i < 256; ++i) colours.insert(colours.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  } else if (info.PixelType != TWPT_RGB) {
    auto palette = std::make_unique<TW_PALETTE8>();
    if (dsm(&source_, DG_IMAGE, DAT_PALETTE8, MSG_GET, palette.get()) == TWRC_SUCCESS) {
      // The record has room for 256 colours, whatever count the source reports. Channels are
      // stored in reverse because a bitmap keeps blue first.
      const int n = std::min<int>(palette->NumColors, 256);
      for (int i = 0; i < n; ++i)
        colours.insert(colours.end(),
                       {palette->Colors[i].Channel3, palette->Colors[i].Channel2, palette->Colors[i].Channel1, 0});
    }
  }
  const std::uint32_t used = static_cast<std::uint32_t>(colours.size() / 4);
  std::uint8_t head[54] = {};
  head[0] = 'B', head[1] = 'M';
  put32(head + 2, static_cast<std::uint32_t>(54 + 4 * used + *s));
  // Pixels start after the 14 + 40 header bytes and the table: at 62 with two colours, at 1078
  // with 256.
  put32(head + 10, 54 + 4 * used);
  std::uint8_t* bi = head + 14;
  put32(bi, 40);
  put32(bi + 4, static_cast<std::uint32_t>(info.ImageWidth));
  put32(bi + 8, static_cast<std::uint32_t>(info.ImageLength));
  put16(bi + 12, 1);
  put16(bi + 14, static_cast<std::uint16_t>(info.BitsPerPixel));
  put32(bi + 20, static_cast<std::uint32_t>(*s));
  put32(bi + 32, used);
  {
    // setResolution works on a Dib, so the header takes a round trip through a temporary one.
    Dib header(bi, bi + 40);
    setResolution(header, info);
    std::memcpy(bi, header.data(), 40);
  }
  // Ends this picture: before the source was asked for it the whole transfer ends (false).
  auto failWith = [&](int message, int code, bool asked = false) {
    if (message) host_->ShowTwainError(message);
    host_->SetWaitCursor(false);
    if (asked) endTransfer(pending);
    fd.reset();
    send(2, TwainResult{code, nullptr, {}});
    return asked;
  };
  if (!writeAll(fd.get(), head, sizeof head) || !writeAll(fd.get(), colours.data(), colours.size()))
    return failWith(kMsgOpenFile, kTwainFailed);
  host_->SetWaitCursor(true);
  ScanStripWriter writer;
  if (!writer.Reset(fd.get(), static_cast<std::uint32_t>(*r), static_cast<std::uint32_t>(info.ImageLength), used,
                    info.PixelType == TWPT_RGB, static_cast<std::uint32_t>(info.ImageWidth)))
    return failWith(kMsgOpenFile, kTwainFailed);

  TW_SETUPMEMXFER setup{};
  if (dsm(&source_, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return failWith(0, kTwainFailed);
  const std::optional<std::uint64_t> memory = AvailableMemory();
  if (!memory || *memory <= setup.MinBufSize) return failWith(kMsgNoMemory, kTwainFailed);
  // The larger of minimum and preferred size, capped at the picture: 4,096 and 65,536 give 65,536
  // for a picture of 1,000,000 bytes.
  const std::uint64_t size = std::min<std::uint64_t>(std::max(setup.MinBufSize, setup.Preferred), *s);
  std::vector<std::uint8_t> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(std::max<std::uint64_t>(size, 1)), 0);
  } catch (const std::bad_alloc&) {
    return failWith(kMsgNoMemory, kTwainFailed);
  }
  const TW_HANDLE bufferHandle = platform::HandleTable::process().addRange(buffer.data(), buffer.size());
  // Withdraws the handle on each way out. Declared after buffer, it is destroyed first, so the
  // handle never outlives the memory.
  struct Release {
    TW_HANDLE h;
    ~Release() { platform::HandleTable::process().remove(h); }
  } release{bufferHandle};
  TW_IMAGEMEMXFER mem{};
  mem.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), bufferHandle};
  std::uint64_t remaining = *s;
  int emptyStrips = 0;
  for (;;) {
    const TW_UINT16 rc = dsm(&source_, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
      return failWith(0, rc == TWRC_CANCEL ? kTwainCancelled : kTwainFailed, true);
    }
    // A strip longer than the buffer it came in ends the picture as a failure.
    if (!writer.Write(std::span<const std::uint8_t>(buffer.data(), mem.Memory.Length), mem.BytesWritten)) {
      return failWith(0, kTwainFailed, true);
    }
    // The min keeps the unsigned count from wrapping when a source sends more than announced.
    remaining -= std::min<std::uint64_t>(remaining, mem.BytesWritten);
    if (rc == TWRC_XFERDONE) break;
    // A source that keeps sending nothing would never end.
    emptyStrips = mem.BytesWritten == 0 ? emptyStrips + 1 : 0;
    // Only empty strips in a row count; one with data starts the count again.
    if (emptyStrips > 1000) {
      return failWith(0, kTwainFailed, true);
    }
    // Asks for no more than is still due: with 20,000 bytes left, a 65,536-byte buffer is offered
    // as 20,000. At 0 the full buffer is offered, as the source has not yet said it is done.
    mem.Memory.Length =
        static_cast<TW_UINT32>(remaining ? std::min<std::uint64_t>(buffer.size(), remaining) : buffer.size());
  }
  // The writer was given the descriptor, so it finishes before the file is closed.
  writer.Finish();
  host_->SetWaitCursor(false);
  endTransfer(pending);
  fd.reset();
  send(1, TwainResult{kTwainDelivered, nullptr, path.string()});
  return true;
}

}  // namespace discforge::jewel
