// A scanner source for tests: serves the pattern pictures by native, file and memory transfer,
// scripted through TestSource_Script ("key=value" lines) and logging every call it gets with the
// records it was given (TestSource_Log). No user interface: enabling it announces a transfer, or
// a close request, at once.
//
// Script keys: images (pending pictures), width, height, type (bw, gray, rgb, palette), flavor,
// units, xres/yres (whole dots per unit), offer (mechanisms, "0,1,2"), container (enum, one, range,
// none), results (per picture: done, cancel, fail), stripbytes (largest strip), minbuf, prefbuf,
// oversize (a strip that claims more bytes than the buffer), extrarows (rows past the height),
// enable (xfer, close, fail), badfile (the file transfer writes no bitmap).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/twain/tests/source/pattern.h"
#include "platform/twain/twain.h"

using namespace platform::twain;
using namespace platform::twain::testing;

namespace {

// The one record behind all entry points of this source. TestSource_Script fills the script and
// the picture counts, DAT_ENTRYPOINT supplies dsm, and MSG_OPENDS stores both identities. Enabling
// the source leaves a message here that MSG_PROCESSEVENT later hands out. Each transfer then
// serves the current picture until MSG_ENDXFER moves on to the next. Since there is a single
// instance, the library models one open source at a time.
struct State {
  std::map<std::string, std::string> script;
  std::string log;
  DSMENTRYPROC dsm = nullptr;
  TW_IDENTITY self{};
  TW_IDENTITY app{};
  // Announced but not yet collected by MSG_PROCESSEVENT; MSG_NULL means no event is waiting.
  TW_UINT16 pendingMessage = MSG_NULL;
  int pending = 0;         // pictures left
  // Doubles as the index of the current picture in the "results" list.
  int served = 0;          // pictures finished
  std::string file;        // of the file transfer
  std::uint64_t sent = 0;  // bytes of the memory transfer so far
  int extraSent = 0;
};

State& st() {
  static State s;
  return s;
}

// The default stands in only for an absent key: a line "type=" yields an empty string, not def.
std::string get(const char* key, const char* def) {
  auto it = st().script.find(key);
  return it == st().script.end() ? def : it->second;
}
// The value must begin with a decimal number, because std::stol throws on text such as "abc" or on
// an empty value.
long num(const char* key, long def) {
  auto it = st().script.find(key);
  return it == st().script.end() ? def : std::stol(it->second);
}

// The attribute makes the compiler check the arguments against the format string, which a plain
// variadic function would not get.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  st().log += buf;
  st().log += '\n';
}

// An unknown word falls through to RGB, the same as no key at all.
int pixelType() {
  const std::string t = get("type", "rgb");
  return t == "bw" ? TWPT_BW : t == "gray" ? TWPT_GRAY : t == "palette" ? TWPT_PALETTE : TWPT_RGB;
}
int bitsPerPixel() {
  switch (pixelType()) {
    case TWPT_BW: return 1;
    case TWPT_RGB: return 24;
    default: return 8;
  }
}
std::int32_t width() { return static_cast<std::int32_t>(num("width", 13)); }
std::int32_t height() { return static_cast<std::int32_t>(num("height", 7)); }
// Rows are padded to a multiple of four bytes, as a DIB needs. The default 13 RGB pixels take 312
// bits, (312 + 31) / 32 = 10 words, so 40 bytes with one of padding. The 64-bit product keeps wide
// pictures from overflowing.
std::uint32_t rowBytes() { return static_cast<std::uint32_t>((bitsPerPixel() * std::int64_t(width()) + 31) / 32 * 4); }

// One row as the protocol sends it (top row first, red green blue).
std::vector<std::uint8_t> sourceRow(int y) {
  // Starting from zero keeps the padding bytes defined and lets the black-and-white case only set
  // bits, never clear them.
  std::vector<std::uint8_t> row(rowBytes(), 0);
  for (int x = 0; x < width(); ++x) {
    switch (pixelType()) {
      case TWPT_RGB: {
        const Rgb c = PatternRgb(x, y);
        row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
        break;
      }
      case TWPT_GRAY: row[x] = PatternGray(x, y); break;
      case TWPT_PALETTE: row[x] = PatternIndex(x, y); break;
      case TWPT_BW:
        // The leftmost pixel sits in the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2 =
        // 0x20.
        if (PatternBit(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        break;
    }
  }
  return row;
}

// Writes x low byte first, whatever the host's byte order. The vector must already reach at + 4,
// since the index is not checked.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The picture as a packed DIB of the source's own making (bottom row first, blue green red).
std::vector<std::uint8_t> packedDib() {
  // The palette type stores 8 bits per pixel but needs only 16 table entries, because PatternIndex
  // stays below 16 for the coordinates used here.
  const int colours = pixelType() == TWPT_RGB ? 0 : pixelType() == TWPT_BW ? 2 : pixelType() == TWPT_GRAY ? 256 : 16;
  const std::uint32_t r = rowBytes();
  // Header, colour table and rows in one block. A default-sized gray picture has 16-byte rows, so
  // 40 + 1024 + 7 * 16 = 1176 bytes.
  std::vector<std::uint8_t> dib(40 + 4 * colours + std::size_t(r) * height(), 0);
  // The fields of a BITMAPINFOHEADER by byte offset: its own size, width, height, planes, bit
  // count, image size and colours used. A positive height marks the rows as bottom-up, which the
  // copy loop below must match.
  put32(dib, 0, 40);
  put32(dib, 4, static_cast<std::uint32_t>(width()));
  put32(dib, 8, static_cast<std::uint32_t>(height()));
  dib[12] = 1;
  dib[14] = static_cast<std::uint8_t>(bitsPerPixel());
  put32(dib, 20, r * height());
  put32(dib, 32, colours);
  for (int i = 0; i < colours; ++i) {
    // Table entries are blue, green, red and a reserved byte that stays zero. For black and white,
    // index 0 is black and 1 is white whatever the "flavor" key says; that key only changes the
    // capability's answer.
    std::uint8_t* e = &dib[40 + 4 * i];
    if (pixelType() == TWPT_BW)
      e[0] = e[1] = e[2] = i ? 255 : 0;
    else if (pixelType() == TWPT_GRAY)
      e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
    else {
      const Rgb c = PaletteColour(i);
      e[0] = c.b, e[1] = c.g, e[2] = c.r;
    }
  }
  for (int y = 0; y < height(); ++y) {
    std::vector<std::uint8_t> row = sourceRow(y);
    if (pixelType() == TWPT_RGB)
      for (int x = 0; x < width(); ++x) std::swap(row[x * 3], row[x * 3 + 2]);
    // Flips the picture: with height 7 and 40-byte RGB rows, row 0 lands at 40 + 6 * 40 = 280, the
    // last row of the block.
    std::memcpy(&dib[40 + 4 * colours + std::size_t(r) * (height() - 1 - y)], row.data(), r);
  }
  return dib;
}

// Picks the entry numbered by served, so "done,cancel" cancels the second picture. Asking does not
// advance the list; only endTransfer does, so a repeated transfer of the same picture gets the
// same answer. Past the end of the list, and for unknown words, the picture is done.
TW_UINT16 pictureResult() {
  std::stringstream list(get("results", "done"));
  std::string item;
  for (int i = 0; std::getline(list, item, ','); ++i)
    if (i == st().served) return item == "cancel" ? TWRC_CANCEL : item == "fail" ? TWRC_FAILURE : TWRC_XFERDONE;
  return TWRC_XFERDONE;
}

// The message is stored before the manager is called, so a MSG_PROCESSEVENT arriving during that
// call already finds it.
void announce(TW_UINT16 message) {
  st().pendingMessage = message;
  if (st().dsm) st().dsm(&st().self, &st().app, DG_CONTROL, DAT_NULL, message, nullptr);
}

// Answers the transfer mechanisms to MSG_GET, and units and pixel flavor to MSG_GETCURRENT; any
// other pair fails without a container. On success the block behind hContainer is the caller's to
// release, as the source keeps no handle to it.
TW_UINT16 capability(TW_UINT16 msg, TW_CAPABILITY* cap) {
  logf("capability %s cap=0x%04x", msg == MSG_GET ? "get" : "getcurrent", cap->Cap);
  if (cap->Cap == ICAP_XFERMECH && msg == MSG_GET) {
    const std::string kind = get("container", "enum");
    if (kind == "none") return TWRC_FAILURE;
    std::vector<TW_UINT16> offered;
    std::stringstream list(get("offer", "0,1,2"));
    for (std::string item; std::getline(list, item, ',');) offered.push_back(static_cast<TW_UINT16>(std::stoi(item)));
    if (kind == "one" || kind == "range") {
      cap->ConType = kind == "one" ? TWON_ONEVALUE : TWON_RANGE;
      // The 22 bytes are a TW_RANGE. It begins with the same item type and 32-bit value as
      // TW_ONEVALUE, so copying the smaller record sets its type and MinValue and leaves the rest
      // zero.
      cap->hContainer = TwainAlloc(kind == "one" ? sizeof(TW_ONEVALUE) : 22);
      TW_ONEVALUE one{TWTY_UINT16, offered.empty() ? 0u : offered.front()};
      std::memcpy(TwainLock(cap->hContainer).data(), &one, sizeof one);
      return TWRC_SUCCESS;
    }
    cap->ConType = TWON_ENUMERATION;
    // The items follow the 14-byte header directly, two bytes each to match TWTY_UINT16; three
    // mechanisms make 20 bytes. Both indexes are 0, so the first one offered is current and
    // default.
    cap->hContainer = TwainAlloc(sizeof(TW_ENUMERATION) + 2 * offered.size());
    auto bytes = TwainLock(cap->hContainer);
    TW_ENUMERATION e{TWTY_UINT16, static_cast<TW_UINT32>(offered.size()), 0, 0};
    std::memcpy(bytes.data(), &e, sizeof e);
    std::memcpy(bytes.data() + sizeof e, offered.data(), 2 * offered.size());
    return TWRC_SUCCESS;
  }
  if (msg == MSG_GETCURRENT && (cap->Cap == ICAP_UNITS || cap->Cap == ICAP_PIXELFLAVOR)) {
    cap->ConType = TWON_ONEVALUE;
    cap->hContainer = TwainAlloc(sizeof(TW_ONEVALUE));
    TW_ONEVALUE one{TWTY_UINT16, static_cast<TW_UINT32>(cap->Cap == ICAP_UNITS ? num("units", TWUN_INCHES)
                                                                               : num("flavor", TWPF_CHOCOLATE))};
    std::memcpy(TwainLock(cap->hContainer).data(), &one, sizeof one);
    return TWRC_SUCCESS;
  }
  return TWRC_FAILURE;
}

// Finishes the current picture, even one that was cancelled or partly sent, and rewinds sent so
// that the next memory transfer starts at its first row. With images=2 the reported Count is 1,
// then 0.
TW_UINT16 endTransfer(TW_PENDINGXFERS* p) {
  if (st().pending > 0) --st().pending;
  ++st().served;
  st().sent = 0;
  st().extraSent = 0;
  if (p) p->Count = static_cast<TW_UINT16>(st().pending);
  logf("endxfer count=%d", st().pending);
  return TWRC_SUCCESS;
}

// Sends the next piece of the picture, continuing at sent. It answers TWRC_SUCCESS while bytes
// remain and TWRC_XFERDONE with the last piece. A scripted cancel or failure returns before the
// buffer is touched.
TW_UINT16 memoryStrip(TW_IMAGEMEMXFER* mem) {
  logf("memxfer flags=%u length=%u", mem->Memory.Flags, mem->Memory.Length);
  const TW_UINT16 outcome = pictureResult();
  if (outcome != TWRC_XFERDONE) return outcome;
  auto buffer = platform::HandleTable::process().range<std::uint8_t>(mem->Memory.TheMem);
  // The copy loop relies on this: n never exceeds Length, and Length must fit the block behind the
  // handle.
  if (buffer.size() < mem->Memory.Length) return TWRC_FAILURE;
  const std::uint64_t total = std::uint64_t(rowBytes()) * height() + std::uint64_t(num("extrarows", 0)) * rowBytes();
  const std::uint64_t left = total - st().sent;
  // A piece need not end on a row. For 280 bytes in 40-byte rows, a 100-byte buffer gets 100, 100
  // and 80 bytes; the first reports two whole Rows, and the second starts in the middle of row 2.
  std::uint64_t n = std::min<std::uint64_t>({left, mem->Memory.Length, std::uint64_t(num("stripbytes", 1 << 30))});
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t at = st().sent + i;
    const int y = static_cast<int>(at / rowBytes());
    // Rows added by "extrarows" lie past the height and carry a fixed filler instead of pattern
    // pixels.
    buffer[i] = y < height() ? sourceRow(y)[at % rowBytes()] : 0xEE;
  }
  st().sent += n;
  mem->BytesPerRow = rowBytes();
  mem->Columns = static_cast<TW_UINT32>(width());
  mem->Rows = static_cast<TW_UINT32>(n / rowBytes());
  mem->BytesWritten = static_cast<TW_UINT32>(n);
  // Only the reported count is inflated; the bytes written above still stay within the buffer.
  if (num("oversize", 0)) mem->BytesWritten = mem->Memory.Length + 64;
  return st().sent >= total ? TWRC_XFERDONE : TWRC_SUCCESS;
}

}  // namespace

extern "C" {

// Replaces the whole script; null text counts as empty. Lines without '=' are skipped, the first
// '=' splits the line, and a repeated key keeps its last value.
__attribute__((visibility("default"))) void TestSource_Script(const char* text) {
  State& s = st();
  s.script.clear();
  std::stringstream in(text ? text : "");
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) s.script[line.substr(0, eq)] = line.substr(eq + 1);
  }
  s.log.clear();
  s.served = 0;
  // Must follow the parsing, as it reads "images" from the new script.
  s.pending = static_cast<int>(num("images", 1));
}

// The pointer refers to the live log, so copy the text before the next call that logs or sets a
// script.
__attribute__((visibility("default"))) const char* TestSource_Log() { return st().log.c_str(); }

// Dispatches on group, data type and message; whatever matches no branch is logged as unknown and
// fails. DAT_ENTRYPOINT has to come before enabling, or announce cannot reach the manager.
// Identity queries, entry point calls and unanswered events leave no log line.
__attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                          TW_UINT16 msg, void* data) {
  State& s = st();
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET) {
    auto* id = static_cast<TW_IDENTITY*>(data);
    *id = TW_IDENTITY{};
    id->Version = {1, 0, TWLG_USA, TWCY_USA, {}};
    CopyTwainString(id->Version.Info, "1.0");
    id->ProtocolMajor = 1;
    id->ProtocolMinor = 5;
    id->SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyTwainString(id->Manufacturer, "Discforge");
    CopyTwainString(id->ProductFamily, "Test");
    // DsmTest compares against this exact name, both in the chooser and after opening.
    CopyTwainString(id->ProductName, "Pattern Source");
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
    auto* e = static_cast<TW_ENTRYPOINT*>(data);
    // The record holds a 32-bit handle rather than a function pointer, so the entry is looked up
    // in the process table; a failed lookup refuses the call.
    const TwainEntry* entry = platform::HandleTable::process().get<TwainEntry>(e->DSM_Entry);
    s.dsm = entry ? entry->proc : nullptr;
    return s.dsm ? TWRC_SUCCESS : TWRC_FAILURE;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS) {
    // Copies, because announce passes them to the manager after this call has returned.
    s.self = *static_cast<TW_IDENTITY*>(data);
    s.app = *origin;
    logf(
        "opends app.Id=%u version=%u.%u lang=%u country=%u info=%s protocol=%u.%u groups=%u manufacturer=%s family=%s "
        "product=%s",
        origin->Id, origin->Version.MajorNum, origin->Version.MinorNum, origin->Version.Language,
        origin->Version.Country, TwainString(origin->Version.Info, 34).c_str(), origin->ProtocolMajor,
        origin->ProtocolMinor, origin->SupportedGroups, TwainString(origin->Manufacturer, 34).c_str(),
        TwainString(origin->ProductFamily, 34).c_str(), TwainString(origin->ProductName, 34).c_str());
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
    logf("closeds");
    // A new DAT_ENTRYPOINT is needed before the source can notify the manager again.
    s.dsm = nullptr;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
    const auto* ui = static_cast<TW_USERINTERFACE*>(data);
    logf("%s showui=%u parent=%s", msg == MSG_ENABLEDS ? "enableds" : "disableds", ui->ShowUI,
         ui->hParent ? "set" : "none");
    if (msg != MSG_ENABLEDS) return TWRC_SUCCESS;
    const std::string enable = get("enable", "xfer");
    if (enable == "fail") return TWRC_FAILURE;
    // Runs inside MSG_ENABLEDS, so the manager hears the announcement before enabling has
    // returned.
    announce(enable == "close" ? MSG_CLOSEDSREQ : MSG_XFERREADY);
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT) {
    auto* ev = static_cast<TW_EVENT*>(data);
    const TW_UINT32* message = platform::HandleTable::process().get<TW_UINT32>(ev->pEvent);
    // Overwrites whatever the caller left there, so an unanswered event reads as MSG_NULL.
    ev->TWMessage = MSG_NULL;
    if (!message || *message != kTwainWakeMessage || s.pendingMessage == MSG_NULL) return TWRC_NOTDSEVENT;
    ev->TWMessage = s.pendingMessage;
    // Each announcement is answered once; DsmTest sends the wake message twice and expects
    // TWRC_NOTDSEVENT the second time.
    s.pendingMessage = MSG_NULL;
    logf("event message=0x%04x", ev->TWMessage);
    return TWRC_DSEVENT;
  }
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) return capability(msg, static_cast<TW_CAPABILITY*>(data));
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS && msg == MSG_ENDXFER)
    return endTransfer(static_cast<TW_PENDINGXFERS*>(data));
  if (dg == DG_IMAGE && dat == DAT_IMAGEINFO && msg == MSG_GET) {
    logf("imageinfo");
    // A further script key: a nonzero "noinfo" refuses the picture's description.
    if (num("noinfo", 0)) return TWRC_FAILURE;
    auto* info = static_cast<TW_IMAGEINFO*>(data);
    *info = TW_IMAGEINFO{};
    info->XResolution = {static_cast<TW_INT16>(num("xres", 100)), 0};
    info->YResolution = {static_cast<TW_INT16>(num("yres", 100)), 0};
    info->ImageWidth = width();
    info->ImageLength = height();
    // The "bpp" key changes only this reported depth; the pixel data keeps the depth of its type.
    info->BitsPerPixel = static_cast<TW_INT16>(num("bpp", bitsPerPixel()));
    info->SamplesPerPixel = pixelType() == TWPT_RGB ? 3 : 1;
    info->PixelType = static_cast<TW_INT16>(pixelType());
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_PALETTE8 && msg == MSG_GET) {
    logf("palette8");
    if (pixelType() != TWPT_PALETTE) return TWRC_FAILURE;
    auto* pal = static_cast<TW_PALETTE8*>(data);
    // Must agree with the 16 colours packedDib writes, since both describe the same PatternIndex
    // values.
    pal->NumColors = 16;
    for (int i = 0; i < 16; ++i) {
      const Rgb c = PaletteColour(i);
      pal->Colors[i] = {static_cast<TW_UINT8>(i), c.r, c.g, c.b};
    }
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER && msg == MSG_GET) {
    logf("nativexfer");
    const TW_UINT16 outcome = pictureResult();
    if (outcome != TWRC_XFERDONE) return outcome;
    const std::vector<std::uint8_t> dib = packedDib();
    // The block passes to the caller, who takes or frees it through the returned handle.
    const TW_HANDLE h = TwainAlloc(dib.size());
    std::memcpy(TwainLock(h).data(), dib.data(), dib.size());
    *static_cast<TW_UINT32*>(data) = h;
    return TWRC_XFERDONE;
  }
  if (dg == DG_CONTROL && dat == DAT_SETUPFILEXFER && msg == MSG_SET) {
    const auto* setup = static_cast<TW_SETUPFILEXFER*>(data);
    // Kept for the later DAT_IMAGEFILEXFER, which has no name of its own to write to.
    s.file = TwainString(setup->FileName, sizeof setup->FileName);
    logf("setupfilexfer format=%u vrefnum=%d", setup->Format, setup->VRefNum);
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEFILEXFER && msg == MSG_GET) {
    logf("filexfer");
    const TW_UINT16 outcome = pictureResult();
    if (outcome != TWRC_XFERDONE) return outcome;
    const std::vector<std::uint8_t> dib = packedDib();
    std::vector<std::uint8_t> head(14, 0);
    head[0] = 'B', head[1] = 'M';
    put32(head, 2, static_cast<std::uint32_t>(14 + dib.size()));
    // Offset of the pixels in the file: file header, info header and colour table. The colour
    // count is read back from the DIB, where two bytes suffice for at most 256. Gray gives 14 + 40
    // + 1024 = 1078, RGB 54.
    put32(head, 10, 14 + 40 + 4 * (dib[32] | dib[33] << 8));
    std::ofstream out(s.file, std::ios::binary | std::ios::trunc);
    // The transfer still reports done, so the caller meets the bad content only when it reads the
    // file.
    if (num("badfile", 0)) {
      out << "not a bitmap";
      return TWRC_XFERDONE;
    }
    out.write(reinterpret_cast<const char*>(head.data()), 14);
    out.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
    return out ? TWRC_XFERDONE : TWRC_FAILURE;
  }
  if (dg == DG_CONTROL && dat == DAT_SETUPMEMXFER && msg == MSG_GET) {
    logf("setupmemxfer");
    auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
    // These sizes are only advice to the caller; memoryStrip does not hold a buffer to them.
    setup->MinBufSize = static_cast<TW_UINT32>(num("minbuf", 64));
    setup->MaxBufSize = 0xFFFFFFFFu;
    setup->Preferred = static_cast<TW_UINT32>(num("prefbuf", 4096));
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER && msg == MSG_GET)
    return memoryStrip(static_cast<TW_IMAGEMEMXFER*>(data));
  logf("unknown dg=%u dat=0x%04x msg=0x%04x", dg, dat, msg);
  return TWRC_FAILURE;
}
}
