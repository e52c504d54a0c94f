// The simulated scanner driver (libsimscan.so): the nineteen entries FUNC1..FUNC19 over a control
// block, scripted through SimScan_Script ("key=value" lines) and recording each call
// (SimScan_Calls). It serves the pattern of sim_pattern.h in the colour interleave the script
// names, reports depths, transforms, resolution lists, a bed and a document feeder whose page
// sizes change the bed, fails calls with scripted error codes (11: the user cancelled), delivers
// short or slow reads, and reports progress through the block's callback and CheckAbort.
//
// Script keys: bed (W,H in 1/1200 inch), std and cust (resolutions, both halves alike), type
// (scanner type flags), bw, gray, color (depth masks), interleaveflag, transforms, feeder
// (W:H pages that replace the bed when chosen), ht256 and htbw (halftone names), interleave (code
// of the delivered data), width, height, bpp (24, 8 or 1), pages (GetNumPages), error.FUNCn (code the call leaves),
// initerror (code FUNC1 leaves), noblock (FUNC1 answers none), short (most bytes per read), slow (milliseconds per
// read), negotiate (a TWAIN return code; the default leaves every capability to the data source with condition code 6).
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/scansrc/driver_abi.h"
#include "apps/scansrc/simscan/sim_pattern.h"
#include "platform/core/byte_order.h"
#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"

namespace le = platform::le;
namespace cb = scansrc::cb;
using platform::HandleTable;

namespace {

struct Driver {
  std::map<std::string, std::string> script;
  std::string calls;
  std::vector<std::uint8_t> block;
  std::vector<std::uint32_t> stdRes, custRes, feederSizes, feederNames, colorHalftones, bwHalftones;
  std::deque<std::string> texts;  // vendor, product, page and feeder names; never moved
  std::vector<std::uint32_t> handles;
  std::vector<scansrc::DriverPageEntry> pages;
  std::vector<std::array<std::uint8_t, 8>> pageRecords;
  std::vector<std::uint8_t> stream;  // the delivered bytes of the scan
  std::size_t sent = 0;
  std::uint32_t blockHandle = 0;
};

Driver& drv() {
  static Driver d;
  return d;
}

std::string get(const char* key, const char* def) {
  const auto it = drv().script.find(key);
  return it == drv().script.end() ? def : it->second;
}
long num(const char* key, long def) {
  const auto it = drv().script.find(key);
  return it == drv().script.end() ? def : std::stol(it->second, nullptr, 0);
}
std::vector<std::uint32_t> list(const char* key, const char* def) {
  std::vector<std::uint32_t> out;
  std::stringstream s(get(key, def));
  std::string item;
  while (std::getline(s, item, ','))
    if (!item.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, 0)));
  return out;
}

void record(const char* what) {
  drv().calls += what;
  drv().calls += '\n';
}

// Leaves the scripted error of entry n, if any.
void leaveError(std::uint8_t* b, int n) {
  const std::string key = "error.FUNC" + std::to_string(n);
  le::put32(b + cb::kError, static_cast<std::uint32_t>(num(key.c_str(), 0)));
}

std::uint32_t textHandle(std::string s) {
  Driver& d = drv();
  d.texts.push_back(std::move(s));
  std::string& t = d.texts.back();
  const std::uint32_t h = HandleTable::process().addRange(t.data(), t.size() + 1);
  d.handles.push_back(h);
  return h;
}

void releaseAll() {
  Driver& d = drv();
  for (std::uint32_t h : d.handles) HandleTable::process().remove(h);
  d.handles.clear();
  d.texts.clear();
  d.pages.clear();
  d.pages.reserve(8);
}

// A symbol of the data source that loaded us, without keeping it loaded.
void* dataSourceSymbol(const char* name) {
  const std::string path = platform::DynamicLibrary::pathFor("scansrc");
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void* sym = dlsym(h, name);
  dlclose(h);
  return sym;
}

void logLine(std::uint8_t* b, const char* text) {
  if (auto fn = reinterpret_cast<void (*)(std::uint32_t, const char*)>(dataSourceSymbol("LogString")))
    fn(le::get32(b + cb::kLog), text);
}

// The picture's size: the script's, else what the data source asked (window and resolution),
// else 13 x 7; its depth the script's, else the colour depth asked, else 24.
std::vector<std::uint8_t> makeStream(const std::uint8_t* b, std::uint32_t code) {
  const auto span = [b](std::size_t from, std::size_t to) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(le::get32(b + to))) -
           static_cast<std::int32_t>(le::get32(b + from));
  };
  const std::int64_t res = le::get32(b + cb::kResolution) & 0xFFFF;
  const std::int64_t ww = span(cb::kWindowLeft, cb::kWindowRight) * res / 1200;
  const std::int64_t wh = span(cb::kWindowTop, cb::kWindowBottom) * res / 1200;
  const std::uint32_t depth = le::get32(b + cb::kDepthFlags);
  const auto w = static_cast<std::uint32_t>(num("width", ww > 0 && wh > 0 ? ww : 13));
  const auto h = static_cast<std::uint32_t>(num("height", ww > 0 && wh > 0 ? wh : 7));
  const auto bpp = static_cast<std::uint32_t>(num("bpp", depth == 0x100 ? 8 : depth == 2 ? 1 : 24));
  const std::uint32_t base = code & 0x7F;
  const std::uint32_t packed = (bpp * w + 7) / 8, padded = (packed + 3) & ~3u;
  std::vector<std::uint8_t> out;
  const auto line = [&](std::uint32_t y, bool rgb, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (i >= packed) {
        out.push_back(0);
        continue;
      }
      if (bpp == 24) {
        const std::uint32_t x = i / 3, k = i % 3;
        out.push_back(scansrc::simscan::PatternByte(x, y, rgb ? k : 2 - k));
      } else if (bpp == 8) {
        out.push_back(scansrc::simscan::PatternByte(i, y, 0));
      } else {
        out.push_back(static_cast<std::uint8_t>(0xA5 ^ y));
      }
    }
  };
  if (bpp != 24 || base == 1 || base == 8) {
    if (base == 0x10) {
      for (std::uint32_t y = h; y-- > 0;) line(y, false, padded);
    } else {
      for (std::uint32_t y = 0; y < h; ++y) line(y, base == 8, (code & 0x80) ? padded : packed);
    }
    return out;
  }
  const auto component = [&](std::uint32_t y, std::uint32_t k) {  // k: 0 blue, 1 green, 2 red (stored order)
    for (std::uint32_t x = 0; x < w; ++x) out.push_back(scansrc::simscan::PatternByte(x, y, 2 - k));
  };
  if (base == 2) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t k = 0; k < 3; ++k) component(y, k);
  } else if (base == 4 || base == 0x20) {
    for (std::uint32_t i = 0; i < 3; ++i)
      for (std::uint32_t y = 0; y < h; ++y) component(y, base == 4 ? i : 2 - i);
  } else if (base == 0x10) {
    for (std::uint32_t y = h; y-- > 0;) line(y, false, padded);
  }
  return out;
}

}  // namespace

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

SIM_EXPORT void SimScan_Script(const char* text) {
  Driver& d = drv();
  d.script.clear();
  d.calls.clear();
  std::stringstream s(text ? text : "");
  std::string line;
  while (std::getline(s, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) d.script[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

SIM_EXPORT const char* SimScan_Calls() { return drv().calls.c_str(); }

// The block, for tests that look at what the data source wrote into it.
SIM_EXPORT std::uint8_t* SimScan_Block() { return drv().block.empty() ? nullptr : drv().block.data(); }

SIM_EXPORT std::uint32_t FUNC1(const char* name) {
  Driver& d = drv();
  record((std::string("FUNC1 ") + (name ? name : "")).c_str());
  if (num("noblock", 0)) return 0;
  releaseAll();
  d.block.assign(0x100, 0);
  std::uint8_t* b = d.block.data();
  const auto both = [](std::vector<std::uint32_t> v) {
    for (std::uint32_t& r : v) r = r << 16 | r;
    return v;
  };
  d.stdRes = both(list("std", "75,150,300,600"));
  d.custRes = both(list("cust", ""));
  const auto bed = list("bed", "10200,14040");
  const auto putList = [&](std::vector<std::uint32_t>& l, std::size_t at, std::size_t countAt) {
    const std::uint32_t h = l.empty() ? 0 : HandleTable::process().addRange(l.data(), l.size());
    if (h) d.handles.push_back(h);
    le::put32(b + at, h);
    le::put32(b + countAt, static_cast<std::uint32_t>(l.size()));
  };
  putList(d.stdRes, cb::kStdRes, cb::kStdResCount);
  putList(d.custRes, cb::kCustomRes, cb::kCustomResCount);
  le::put16(b + cb::kScannerType, static_cast<std::uint16_t>(num("type", 0)));
  le::put32(b + cb::kBedSize, bed.size() == 2 ? bed[0] << 16 | (bed[1] & 0xFFFF) : 0);
  le::put32(b + cb::kMinSize, 100u << 16 | 100u);
  le::put32(b + cb::kBWDepth, static_cast<std::uint32_t>(num("bw", 1 << 1)));
  le::put32(b + cb::kGrayDepth, static_cast<std::uint32_t>(num("gray", 1 << 8)));
  le::put32(b + cb::kColorDepth, static_cast<std::uint32_t>(num("color", 1 << 24)));
  le::put32(b + cb::kInterleaveFlag, static_cast<std::uint32_t>(num("interleaveflag", 1)));
  le::put32(b + cb::kTransformCaps, static_cast<std::uint32_t>(num("transforms", 0)));
  // Feeder page sizes "W:H", each named "Page n".
  d.feederSizes.clear();
  d.feederNames.clear();
  std::stringstream fs(get("feeder", ""));
  std::string item;
  while (std::getline(fs, item, ',')) {
    const auto colon = item.find(':');
    if (colon == std::string::npos) continue;
    d.feederSizes.push_back(static_cast<std::uint32_t>(std::stoul(item.substr(0, colon))) << 16 |
                            static_cast<std::uint32_t>(std::stoul(item.substr(colon + 1))));
    d.feederNames.push_back(textHandle("Page " + std::to_string(d.feederSizes.size())));
  }
  const std::uint32_t namesHandle =
      d.feederNames.empty() ? 0 : HandleTable::process().addRange(d.feederNames.data(), d.feederNames.size());
  if (namesHandle) d.handles.push_back(namesHandle);
  le::put32(b + cb::kADFPageSizeNames, namesHandle);
  le::put16(b + cb::kADFPageSizeCount, static_cast<std::uint16_t>(d.feederSizes.size()));
  // Halftone names, comma-separated.
  const auto putNames = [&](const char* key, std::vector<std::uint32_t>& texts, std::size_t at, std::size_t countAt) {
    texts.clear();
    std::stringstream ns(get(key, ""));
    std::string name;
    while (std::getline(ns, name, ',')) texts.push_back(textHandle(name));
    const std::uint32_t h = texts.empty() ? 0 : HandleTable::process().addRange(texts.data(), texts.size());
    if (h) d.handles.push_back(h);
    le::put32(b + at, h);
    le::put16(b + countAt, static_cast<std::uint16_t>(texts.size()));
  };
  putNames("ht256", d.colorHalftones, cb::kColorHalftoneNames, cb::kColorHalftoneCount);
  putNames("htbw", d.bwHalftones, cb::kBWHalftoneNames, cb::kBWHalftoneCount);
  le::put32(b + cb::kVendorId, textHandle("HALVANE"));
  le::put32(b + cb::kProductId, textHandle("SIMSCAN"));
  le::put32(b + cb::kError, static_cast<std::uint32_t>(num("initerror", 0)));
  d.blockHandle = HandleTable::process().addRange(d.block.data(), d.block.size());
  d.handles.push_back(d.blockHandle);
  return d.blockHandle;
}

SIM_EXPORT void FUNC2(std::uint8_t*) {
  record("FUNC2");
  releaseAll();
  drv().block.clear();
}

SIM_EXPORT std::uint16_t FUNC3(std::uint8_t* b) {
  record("FUNC3");
  leaveError(b, 3);
  return static_cast<std::uint16_t>(num("pages", 1));
}

SIM_EXPORT std::uint32_t FUNC4(std::uint8_t* b) {
  record("FUNC4");
  leaveError(b, 4);
  return static_cast<std::uint32_t>(num("interleave", 1));
}

SIM_EXPORT void FUNC5(std::uint8_t* b) {
  record("FUNC5");
  drv().stream = makeStream(b, static_cast<std::uint32_t>(num("interleave", 1)));
  drv().sent = 0;
  logLine(b, "Scan started.");
  leaveError(b, 5);
}

SIM_EXPORT std::uint32_t FUNC6(std::uint8_t* b) {
  record("FUNC6");
  leaveError(b, 6);
  return static_cast<std::uint32_t>(drv().stream.size() - drv().sent);
}

#ifndef SIMSCAN_WITHOUT_READ
SIM_EXPORT std::uint32_t FUNC7(std::uint8_t* b, std::uint8_t* buffer, std::uint32_t size) {
  record("FUNC7");
  Driver& d = drv();
  if (const long ms = num("slow", 0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::size_t n = std::min<std::size_t>(size, d.stream.size() - d.sent);
  if (const long most = num("short", 0); most > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(most));
  if (buffer && n) std::memcpy(buffer, d.stream.data() + d.sent, n);
  d.sent += n;
  const std::uint32_t progress = le::get32(b + cb::kProgressObject);
  if (auto* cbk = HandleTable::process().get<scansrc::ProgressCallback>(le::get32(b + cb::kProgressCallback));
      cbk && cbk->proc)
    cbk->proc(static_cast<std::uint32_t>(d.sent), static_cast<std::uint32_t>(d.stream.size()), progress);
  leaveError(b, 7);
  if (auto abort = reinterpret_cast<std::int32_t (*)(std::uint32_t)>(dataSourceSymbol("CheckAbort"));
      abort && abort(progress))
    le::put32(b + cb::kError, scansrc::kDriverUserCancel);
  return static_cast<std::uint32_t>(n);
}
#endif

SIM_EXPORT void FUNC8(std::uint8_t* b) {
  record("FUNC8");
  leaveError(b, 8);
}

SIM_EXPORT void FUNC9(std::uint8_t* b, std::uint32_t dialog) {
  record("FUNC9");
  Driver& d = drv();
  d.pages.clear();
  d.pages.resize(2);
  // Page records: the sending flag, then the kind word (2: extends the data source's tab of that name).
  d.pageRecords.assign(2, std::array<std::uint8_t, 8>{});
  d.pageRecords[0][4] = 2;
  std::uint32_t next = 0;
  for (int i = 1; i >= 0; --i) {
    const std::uint32_t rec = HandleTable::process().addRange(d.pageRecords[i].data(), d.pageRecords[i].size());
    d.handles.push_back(rec);
    d.pages[i] = scansrc::DriverPageEntry{textHandle(i == 0 ? "Custom" : "Options"), rec, next, 2, 0};
    next = HandleTable::process().add(&d.pages[i]);
    d.handles.push_back(next);
  }
  le::put32(b + cb::kPages, next);
  (void)dialog;
  leaveError(b, 9);
}

SIM_EXPORT std::int32_t FUNC10(std::uint32_t, std::int32_t, std::int32_t, std::uint32_t) { return 1; }
SIM_EXPORT std::int32_t FUNC11(std::uint32_t) { return 1; }
SIM_EXPORT void FUNC12(std::uint32_t, std::uint32_t) {}
SIM_EXPORT std::int32_t FUNC13(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

SIM_EXPORT std::uint16_t FUNC14(std::uint8_t* b, std::uint16_t, platform::twain::TW_CAPABILITY*) {
  record("FUNC14");
  const auto rc = static_cast<std::uint16_t>(num("negotiate", 1));
  le::put16(b + cb::kConditionCode, rc == 1 ? 6 : 0);
  leaveError(b, 14);
  return rc;
}

SIM_EXPORT std::uint16_t FUNC15(std::uint8_t*) { return 0; }
SIM_EXPORT std::int32_t FUNC16(std::uint8_t*, std::uint32_t) { return 0; }
SIM_EXPORT std::int32_t FUNC17(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
SIM_EXPORT void FUNC18(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

SIM_EXPORT void FUNC19(std::uint8_t* b, std::uint16_t index) {
  record(("FUNC19 " + std::to_string(index)).c_str());
  Driver& d = drv();
  const auto bed = list("bed", "10200,14040");
  // No page size chosen: the flatbed's own bed.
  le::put32(b + cb::kBedSize, index < d.feederSizes.size() ? d.feederSizes[index]
                              : bed.size() == 2            ? bed[0] << 16 | (bed[1] & 0xFFFF)
                                                           : 0);
  leaveError(b, 19);
}
