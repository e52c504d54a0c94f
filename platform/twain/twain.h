#pragma once
// The scanner protocol's records, codes and entry points as this project's source manager and its
// sources use them: the 1.x record layouts (two-byte packing, TW_IDENTITY 156 bytes), the values of
// the published protocol, and memory blocks passed by 32-bit handles of platform/core's table.
//
// Function arguments are ordinary pointers; a field inside a record that held an address or a
// memory handle holds a handle instead (TW_HANDLE, TW_MEMREF), so every record keeps its size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/core/handle_table.h"

namespace platform::twain {

using TW_INT8 = std::int8_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_UINT8 = std::uint8_t;
using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = std::uint32_t;  // a handle of platform/core's table
using TW_MEMREF = std::uint32_t;  // likewise, inside records
using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};
struct TW_VERSION {
  TW_UINT16 MajorNum, MinorNum, Language, Country;
  TW_STR32 Info;
};
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor, ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer, ProductFamily, ProductName;
};
struct TW_USERINTERFACE {
  TW_BOOL ShowUI, ModalUI;
  TW_HANDLE hParent;
};
struct TW_EVENT {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 Reserved;
};
struct TW_CAPABILITY {
  TW_UINT16 Cap, ConType;
  TW_HANDLE hContainer;
};
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};
struct TW_ENUMERATION {  // followed by NumItems items of ItemType
  TW_UINT16 ItemType;
  TW_UINT32 NumItems, CurrentIndex, DefaultIndex;
};
struct TW_FRAME {
  TW_FIX32 Left, Top, Right, Bottom;
};
struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber, PageNumber, FrameNumber;
};
struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue, MaxValue, StepSize, DefaultValue, CurrentValue;
};
struct TW_ARRAY {  // followed by NumItems items of ItemType
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
};
struct TW_IMAGEINFO {
  TW_FIX32 XResolution, YResolution;
  TW_INT32 ImageWidth, ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};
struct TW_SETUPFILEXFER {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};
struct TW_SETUPMEMXFER {
  TW_UINT32 MinBufSize, MaxBufSize, Preferred;
};
struct TW_MEMORY {
  TW_UINT32 Flags, Length;
  TW_MEMREF TheMem;
};
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow, Columns, Rows, XOffset, YOffset, BytesWritten;
  TW_MEMORY Memory;
};
struct TW_ELEMENT8 {
  TW_UINT8 Index, Channel1, Channel2, Channel3;
};
struct TW_PALETTE8 {
  TW_UINT16 NumColors, PaletteType;
  TW_ELEMENT8 Colors[256];
};
struct TW_STATUS {
  TW_UINT16 ConditionCode, Reserved;
};
// How a source reaches the source manager: the manager's entry as a handle (a TwainEntry).
struct TW_ENTRYPOINT {
  TW_UINT32 Size;
  TW_HANDLE DSM_Entry;
};
#pragma pack(pop)

static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_USERINTERFACE) == 8 && sizeof(TW_EVENT) == 6 && sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_CAPABILITY) == 8 && sizeof(TW_ONEVALUE) == 6 && sizeof(TW_ENUMERATION) == 14);
static_assert(sizeof(TW_FRAME) == 16 && sizeof(TW_IMAGELAYOUT) == 28 && sizeof(TW_RANGE) == 22 &&
              sizeof(TW_ARRAY) == 6);
static_assert(sizeof(TW_IMAGEINFO) == 42 && sizeof(TW_SETUPFILEXFER) == 260 && sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_IMAGEMEMXFER) == 38 && sizeof(TW_PALETTE8) == 1028);

// Groups, data argument types and messages.
inline constexpr TW_UINT32 DG_CONTROL = 0x1, DG_IMAGE = 0x2;
inline constexpr TW_UINT16 DAT_NULL = 0x0000, DAT_CAPABILITY = 0x0001, DAT_EVENT = 0x0002, DAT_IDENTITY = 0x0003,
                           DAT_PARENT = 0x0004, DAT_PENDINGXFERS = 0x0005, DAT_SETUPMEMXFER = 0x0006,
                           DAT_SETUPFILEXFER = 0x0007, DAT_STATUS = 0x0008, DAT_USERINTERFACE = 0x0009,
                           DAT_XFERGROUP = 0x000A, DAT_ENTRYPOINT = 0x0403, DAT_IMAGEINFO = 0x0101,
                           DAT_IMAGELAYOUT = 0x0102, DAT_IMAGEMEMXFER = 0x0103, DAT_IMAGENATIVEXFER = 0x0104,
                           DAT_IMAGEFILEXFER = 0x0105, DAT_CIECOLOR = 0x0106, DAT_GRAYRESPONSE = 0x0107,
                           DAT_RGBRESPONSE = 0x0108, DAT_JPEGCOMPRESSION = 0x0109, DAT_PALETTE8 = 0x010A;
inline constexpr TW_UINT16 MSG_NULL = 0x0000, MSG_GET = 0x0001, MSG_GETCURRENT = 0x0002, MSG_GETDEFAULT = 0x0003,
                           MSG_GETFIRST = 0x0004, MSG_GETNEXT = 0x0005, MSG_SET = 0x0006, MSG_RESET = 0x0007,
                           MSG_XFERREADY = 0x0101, MSG_CLOSEDSREQ = 0x0102, MSG_OPENDSM = 0x0301, MSG_CLOSEDSM = 0x0302,
                           MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402, MSG_USERSELECT = 0x0403, MSG_DISABLEDS = 0x0501,
                           MSG_ENABLEDS = 0x0502, MSG_PROCESSEVENT = 0x0601, MSG_ENDXFER = 0x0701;
// Return and condition codes.
inline constexpr TW_UINT16 TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CHECKSTATUS = 2, TWRC_CANCEL = 3, TWRC_DSEVENT = 4,
                           TWRC_NOTDSEVENT = 5, TWRC_XFERDONE = 6, TWRC_ENDOFLIST = 7;
inline constexpr TW_UINT16 TWCC_SUCCESS = 0, TWCC_BUMMER = 1, TWCC_LOWMEMORY = 2, TWCC_NODS = 3, TWCC_BADCAP = 6,
                           TWCC_BADPROTOCOL = 9, TWCC_BADVALUE = 10, TWCC_SEQERROR = 11, TWCC_BADDEST = 12;
// Containers and item types.
inline constexpr TW_UINT16 TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6;
inline constexpr TW_UINT16 TWTY_INT8 = 0, TWTY_INT16 = 1, TWTY_INT32 = 2, TWTY_UINT8 = 3, TWTY_UINT16 = 4,
                           TWTY_UINT32 = 5, TWTY_BOOL = 6, TWTY_FIX32 = 7, TWTY_FRAME = 8, TWTY_STR32 = 9,
                           TWTY_STR64 = 10, TWTY_STR128 = 11, TWTY_STR255 = 12;
// Capabilities and their values.
inline constexpr TW_UINT16 ICAP_UNITS = 0x0102, ICAP_XFERMECH = 0x0103, ICAP_PIXELFLAVOR = 0x111F;
inline constexpr TW_UINT16 TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2;
inline constexpr TW_UINT16 TWFF_BMP = 2;
inline constexpr TW_INT16 TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2, TWPT_PALETTE = 3;
inline constexpr TW_UINT16 TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1;
inline constexpr TW_UINT16 TWUN_INCHES = 0, TWUN_CENTIMETERS = 1;
inline constexpr TW_UINT32 TWMF_APPOWNS = 0x1, TWMF_POINTER = 0x8;
inline constexpr TW_UINT16 TWLG_USA = 13, TWCY_USA = 1;

// The message a woken application passes to MSG_PROCESSEVENT (as the TW_UINT32 its pEvent names)
// so that a source can answer the event it asked for.
inline constexpr TW_UINT32 kTwainWakeMessage = 0x0464;

extern "C" {
using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                   void* data);
using DSENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
// The chooser behind MSG_USERSELECT: answers the index of the chosen source or -1 (cancelled).
using DSMCHOOSERPROC = int (*)(void* context, const TW_IDENTITY* sources, int count, int defaultIndex);
}

// What DAT_PARENT's window handle stands for: the application is woken when one of its sources
// has an event, and then passes its messages to MSG_PROCESSEVENT.
struct TwainWindow {
  void (*wake)(void* context) = nullptr;
  void* context = nullptr;
};
struct TwainEntry {
  DSMENTRYPROC proc = nullptr;
};

// Movable memory as the protocol hands it between application, manager and source.
struct TwainMemory {
  std::vector<std::uint8_t> bytes;
};
// A zero-filled block; 0 when memory is short.
inline TW_HANDLE TwainAlloc(std::size_t size) {
  auto* m = new (std::nothrow) TwainMemory;
  if (!m) return 0;
  try {
    m->bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    delete m;
    return 0;
  }
  const TW_HANDLE h = HandleTable::process().add(m);
  if (!h) delete m;
  return h;
}
inline std::span<std::uint8_t> TwainLock(TW_HANDLE h) {
  TwainMemory* m = HandleTable::process().get<TwainMemory>(h);
  return m ? std::span<std::uint8_t>(m->bytes) : std::span<std::uint8_t>();
}
// The block's bytes; the handle is gone afterwards.
inline std::vector<std::uint8_t> TwainTake(TW_HANDLE h) {
  TwainMemory* m = HandleTable::process().get<TwainMemory>(h);
  if (!m) return {};
  HandleTable::process().remove(h);
  std::vector<std::uint8_t> out = std::move(m->bytes);
  delete m;
  return out;
}
inline void TwainFree(TW_HANDLE h) { (void)TwainTake(h); }

inline void CopyTwainString(TW_STR32& to, const std::string& s) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, s.data(), std::min(s.size(), sizeof to - 1));
}
inline std::string TwainString(const char* s, std::size_t n) { return std::string(s, strnlen(s, n)); }

// The source manager's file name in the installation's library folder, and the folder of the
// sources below it.
inline constexpr const char* kSourceManagerLibrary = "twaindsm";
inline constexpr const char* kSourceFolder = "twain";

}  // namespace platform::twain
