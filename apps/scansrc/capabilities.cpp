/*
 * Answers an application's TWAIN capability requests for a scanner. Dispatch checks the request,
 * finds the capability's id in a table and calls the handler named there. A handler first checks
 * the container kind and presets the success code, then reads or changes the session, its scan
 * parameters or the driver, and packs the answer into a container. Failures go through refuse, so
 * the condition code the application asks for afterwards belongs to the last request. The pixel
 * types on offer are fixed at construction, so the driver must be initialized by then.
 */
#include "apps/scansrc/capabilities.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "apps/scansrc/error_log.h"
#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/scan_parameters.h"
#include "apps/scansrc/scanner_ds.h"
#include "apps/scansrc/session.h"
#include "apps/scansrc/tw_container.h"

namespace scansrc {

using namespace platform::twain;

namespace {

// A null handler marks a capability that is known by name: the request is logged, then refused as
// unsupported.
struct CapEntry {
  std::uint16_t id;
  const char* logText;
  std::uint16_t (CScannerCapabilities::*handler)(std::uint16_t, TW_CAPABILITY*);
};

struct Size {
  std::uint16_t width, height;
};
// The sizes a feeder page size is matched by (TWSS_ 1 to 6); others match none.
constexpr Size kSheetSizes[] = {{0, 0},         {9921, 14031}, {8598, 12141}, {10199, 13199},
                                {10199, 16799}, {6987, 9921},  {11811, 16724}};

}  // namespace

// Kept apart from the table in Dispatch. A capability given a handler there is answered, but
// applications are not told of it until its id is added here as well.
const std::vector<std::uint16_t>& CScannerCapabilities::SupportedCaps() {
  static const std::vector<std::uint16_t> caps = {0x0001, 0x1002, 0x100B, 0x1005, 0x0100, 0x0101, 0x0102, 0x0103,
                                                  0x111C, 0x1112, 0x1111, 0x111F, 0x1118, 0x1119, 0x112B, 0x1114,
                                                  0x1109, 0x110C, 0x111A, 0x1110, 0x1120, 0x1122};
  return caps;
}

// The order of the list matters: its first entry is the default and the reset value, and one
// application addresses the types by their position. Without an initialized driver the list stays
// empty and the default falls back to 0.
CScannerCapabilities::CScannerCapabilities(CSourceSession& session) : session_(session) {
  if (ScannerDS* d = session.Driver(); d && d->IsInitialized()) {
    // Any depth at all is enough to offer a type here, while driverSupports asks for one
    // particular depth.
    if (DriverOr([&] { return d->GetBWDepth(); }, 0u)) pixelTypes_.push_back(TWPT_BW);
    if (DriverOr([&] { return d->GetGrayScaleDepth(); }, 0u)) pixelTypes_.push_back(TWPT_GRAY);
    if (DriverOr([&] { return d->GetColorDepth(); }, 0u)) {
      // Palette colour is offered whenever full colour is, as both come from the colour depth.
      pixelTypes_.push_back(TWPT_RGB);
      pixelTypes_.push_back(TWPT_PALETTE);
    }
  }
}

void CScannerCapabilities::SetConditionCode(std::uint16_t cc) {
  // The code is kept here and in the session, so the two must be changed together through this
  // method.
  condition_ = cc;
  session_.SetConditionCode(cc);
}

std::uint16_t CScannerCapabilities::GetState() const { return session_.GetState(); }

// Lets a handler set the reason and fail in one return statement. Calls without an argument use
// the default code declared with the method.
std::uint16_t CScannerCapabilities::refuse(std::uint16_t cc) {
  SetConditionCode(cc);
  return TWRC_FAILURE;
}

bool CScannerCapabilities::containerOk(std::uint16_t msg, const TW_CAPABILITY* cap,
                                       std::initializer_list<std::uint16_t> types) {
  // Only MSG_SET brings a container in; for the other messages the handler builds it, so its kind
  // on entry means nothing. `cap` must not be null, which Dispatch has checked.
  if (msg != MSG_SET || std::find(types.begin(), types.end(), cap->ConType) != types.end()) return true;
  SetConditionCode(TWCC_BADVALUE);
  return false;
}

std::uint16_t CScannerCapabilities::oneValue(TW_CAPABILITY* cap, std::uint16_t type, std::uint32_t value) {
  // With a type given, the container is created for an answer; with `cap` alone, as in the set
  // branches, the incoming one is opened. The condition code is left as the handler preset it.
  CTwOneValue one(cap, type);
  one.SetValue(value);
  return TWRC_SUCCESS;
}

// A capability with one fixed value: every get answers it, MSG_SET accepts only it.
std::uint16_t CScannerCapabilities::constant(std::uint16_t msg, TW_CAPABILITY* cap, std::uint16_t type,
                                             std::uint32_t value) {
  if (!containerOk(msg, cap, {TWON_ONEVALUE})) return TWRC_FAILURE;
  // Set before the switch so that the successful branches need not do it; refuse() overwrites it
  // on failure.
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET: return oneValue(cap, type, value);
    case MSG_SET: {
      std::uint32_t v = 0;
      CTwOneValue(cap).GetValue(v);
      // Only the low 16 bits count, so 0x00010001 is taken as 1. `value` itself has to fit into 16
      // bits, or no set could match it.
      return (v & 0xFFFF) == value ? TWRC_SUCCESS : refuse();
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Dispatch(std::uint16_t msg, TW_CAPABILITY* cap) {
  static const CapEntry kTable[] = {
      {0x0001, "CAP_XFERCOUNT", &CScannerCapabilities::XferCount},
      {0x0100, "ICAP_COMPRESSION", &CScannerCapabilities::Compression},
      {0x0101, "ICAP_PIXELTYPE", &CScannerCapabilities::PixelType},
      {0x0102, "ICAP_UNITS", &CScannerCapabilities::Units},
      {0x0103, "ICAP_XFERMECH", &CScannerCapabilities::XferMech},
      {0x1000, "CAP_AUTHOR", nullptr},
      {0x1001, "CAP_CAPTION", nullptr},
      {0x1002, "CAP_FEEDERENABLED", &CScannerCapabilities::FeederEnabled},
      {0x1003, "CAP_FEEDERLOADED", nullptr},
      {0x1004, "CAP_TIMEDATE", nullptr},
      {0x1005, "ICAP_SUPPORTEDCAPS", &CScannerCapabilities::SupportedCapsHandler},
      {0x1006, "CAP_EXTENDEDCAPS", nullptr},
      {0x1007, "CAP_AUTOFEED", nullptr},
      {0x1008, "CAP_CLEARPAGE", nullptr},
      {0x1009, "CAP_FEEDPAGE", nullptr},
      {0x100A, "CAP_REWINDPAGE", nullptr},
      {0x100B, "ICAP_INDICATORS", &CScannerCapabilities::Indicators},
      {0x1100, "ICAP_AUTOBRIGHT", nullptr},
      {0x1101, "ICAP_BRIGHTNESS", nullptr},
      {0x1103, "ICAP_CONTRAST", nullptr},
      {0x1104, "ICAP_CUSTHALFTONE", nullptr},
      {0x1105, "ICAP_EXPOSURETIME", nullptr},
      {0x1106, "ICAP_FILTER", nullptr},
      {0x1107, "ICAP_FLASHUSED", nullptr},
      {0x1108, "ICAP_GAMMA", nullptr},
      {0x1109, "ICAP_HALFTONES", &CScannerCapabilities::Halftones},
      {0x110A, "ICAP_HIGHLIGHT", nullptr},
      {0x110C, "ICAP_IMAGEFILEFORMAT", &CScannerCapabilities::ImageFileFormat},
      {0x110D, "ICAP_LAMPSTATE", nullptr},
      {0x110E, "ICAP_LIGHTSOURCE", nullptr},
      {0x1110, "ICAP_ORIENTATION", &CScannerCapabilities::Orientation},
      {0x1111, "ICAP_PHYSICALWIDTH", &CScannerCapabilities::PhysicalWidth},
      {0x1112, "ICAP_PHYSICALHEIGHT", &CScannerCapabilities::PhysicalHeight},
      {0x1113, "ICAP_SHADOW", nullptr},
      {0x1114, "ICAP_FRAMES", &CScannerCapabilities::Frames},
      {0x1116, "ICAP_XNATIVERESOLUTION", nullptr},
      {0x1117, "ICAP_YNATIVERESOLUTION", nullptr},
      {0x1118, "ICAP_XRESOLUTION", &CScannerCapabilities::XResolution},
      {0x1119, "ICAP_YRESOLUTION", &CScannerCapabilities::YResolution},
      {0x111A, "ICAP_MAXFRAMES", &CScannerCapabilities::MaxFrames},
      {0x111B, "ICAP_TITLES", &CScannerCapabilities::Tiles},
      {0x111C, "ICAP_BITORDER", &CScannerCapabilities::BitOrder},
      {0x111D, "ICAP_CITTKFACTOR", nullptr},
      {0x111E, "ICAP_LIGHTPATH", nullptr},
      {0x111F, "ICAP_PIXELFLAVOR", &CScannerCapabilities::PixelFlavor},
      {0x1120, "ICAP_PLANARCHUNKY", &CScannerCapabilities::PlanarChunky},
      {0x1121, "ICAP_ROTATION", nullptr},
      {0x1122, "ICAP_SUPPORTEDSIZES", &CScannerCapabilities::SupportedSizes},
      {0x1123, "ICAP_THRESHOLD", nullptr},
      {0x1124, "ICAP_XSCALING", nullptr},
      {0x1125, "ICAP_YSCALING", nullptr},
      {0x1126, "ICAP_GITORDERCODES", nullptr},
      {0x1127, "ICAP_PIXELFLAVORCODE", nullptr},
      {0x1128, "ICAP_JPEGPIXELTYPE", nullptr},
      {0x112A, "ICAP_TIMEFILL", nullptr},
      {0x112B, "ICAP_BITDEPTH", &CScannerCapabilities::BitDepth},
      {0x112C, "ICAP_BITDEPTREDUCTION", nullptr},
  };
  // The code for an unknown capability is in place until a check or a handler sets another.
  SetConditionCode(TWCC_BADCAP);
  // Must come before cap->Cap is read.
  if (!cap) return refuse(TWCC_BADVALUE);
  // Values may change only in TWAIN state 4, when the source is open but not yet enabled. The get
  // messages are answered in other states too.
  if ((msg == MSG_SET || msg == MSG_RESET) && GetState() != 4) return refuse(TWCC_SEQERROR);
  const std::uint16_t id = cap->Cap;
  // These ids have no row in the table. They are logged under one common name and then refused.
  const bool dummy = id == 0x1102 || id == 0x110B || id == 0x110F || id == 0x1115 || id == 0x1129;
  const CapEntry* e =
      std::find_if(std::begin(kTable), std::end(kTable), [id](const CapEntry& c) { return c.id == id; });
  // An id that is neither in the table nor one of the five is refused without a log line. After
  // this test `e` points past the end only when `dummy` is true, and the two lines below test
  // `dummy` before they touch `e`.
  if (e == std::end(kTable) && !dummy) return refuse(TWCC_BADCAP);
  session_.Log().Log(dummy ? "ICAP_DUMMY" : e->logText);
  if (dummy || !e->handler) return refuse(TWCC_BADCAP);
  try {
    // No exception gets past this block to the application: a bad container becomes a bad value,
    // and anything else is reported as low memory.
    return (this->*(e->handler))(msg, cap);
  } catch (const BadContainer&) {
    return refuse(TWCC_BADVALUE);
  } catch (...) {
    return refuse(TWCC_LOWMEMORY);
  }
}

std::uint16_t CScannerCapabilities::XferCount(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    // Stored as a signed 16-bit number this is -1, which in TWAIN means as many images as the
    // application will take.
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_INT16, 0xFFFFFFFF);
    case MSG_GETCURRENT: return oneValue(cap, TWTY_INT16, session_.transferCount);
    case MSG_SET: {
      std::uint16_t v = 0;
      CTwOneValue(cap).GetValueU16(v);
      // The count is stored as unsigned 16 bits, so an application that sends -1 leaves 0xFFFF
      // here.
      session_.transferCount = v;
      return TWRC_SUCCESS;
    }
    // Stores the same mark, the low 16 bits of -1, and does not write to the container.
    case MSG_RESET: session_.transferCount = 0xFFFF; return TWRC_SUCCESS;
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Compression(std::uint16_t msg, TW_CAPABILITY* cap) {
  // In TWAIN 0 means no compression, and it is the one value accepted.
  return constant(msg, cap, TWTY_INT16, 0);
}
std::uint16_t CScannerCapabilities::BitOrder(std::uint16_t msg, TW_CAPABILITY* cap) {
  // Value 1 is the most significant bit first.
  return constant(msg, cap, TWTY_UINT16, 1);
}
std::uint16_t CScannerCapabilities::MaxFrames(std::uint16_t msg, TW_CAPABILITY* cap) {
  // One frame per page: a set to 2 or more is refused.
  return constant(msg, cap, TWTY_UINT16, 1);
}
std::uint16_t CScannerCapabilities::PixelFlavor(std::uint16_t msg, TW_CAPABILITY* cap) {
  // Value 0 means that a zero pixel is the darkest shade.
  return constant(msg, cap, TWTY_UINT16, 0);
}
std::uint16_t CScannerCapabilities::PlanarChunky(std::uint16_t msg, TW_CAPABILITY* cap) {
  // Value 0 means that the colour samples of a pixel lie together and not in separate planes.
  return constant(msg, cap, TWTY_UINT16, 0);
}

bool CScannerCapabilities::specialApplication() const {
  // The product name has to match in full. Without an identity the answer is no, and the usual
  // type codes are used.
  const TW_IDENTITY* app = session_.AppIdentity();
  return app && TwainString(app->ProductName, sizeof app->ProductName) == "Lotus Notes: Document Imaging";
}

bool CScannerCapabilities::driverSupports(std::uint16_t type) {
  ScannerDS* d = session_.Driver();
  if (!d || !d->IsInitialized()) return false;
  switch (type) {
    // The driver reports depths as a bit mask in which bit n stands for n bits per pixel. A grey
    // mask of 0x100 has bit 8 set, so grey is supported.
    case TWPT_BW: return DriverOr([&] { return d->GetBWDepth(); }, 0u) & (1u << 1);
    case TWPT_GRAY: return DriverOr([&] { return d->GetGrayScaleDepth(); }, 0u) & (1u << 8);
    case TWPT_RGB:
    case TWPT_PALETTE: return DriverOr([&] { return d->GetColorDepth(); }, 0u) & (1u << 24);
    default: return false;
  }
}

std::uint16_t CScannerCapabilities::PixelType(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  if (!p) return refuse();
  // Gives the size of the list when the type is not in it, so callers that need a real index must
  // compare.
  const auto position = [&](int type) {
    return static_cast<std::uint32_t>(std::find(pixelTypes_.begin(), pixelTypes_.end(), type) - pixelTypes_.begin());
  };
  const auto current = [&] {
    const int type = p->GetPixelType();
    // With the list grey, RGB, palette and RGB in force, the special application gets position 1
    // where the others get the type code 2.
    return oneValue(cap, TWTY_UINT16, specialApplication() ? position(type) : static_cast<std::uint32_t>(type));
  };
  const std::uint16_t first = pixelTypes_.empty() ? 0 : pixelTypes_.front();
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_UINT16, static_cast<std::uint32_t>(pixelTypes_.size()));
      for (std::uint16_t t : pixelTypes_) e.AppendInteger(t);
      e.SetDefaultIndex(0);
      const std::uint32_t at = position(p->GetPixelType());
      // The current type may be missing from the list, and an index past the end must not be set.
      if (at < pixelTypes_.size()) e.SetCurrentIndex(at);
      return TWRC_SUCCESS;
    }
    case MSG_GETCURRENT: return current();
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_INT16, specialApplication() ? 0 : first);
    case MSG_SET: {
      // Emptied before the request is checked, so an earlier choice does not survive a refused set
      // or a single value.
      session_.allowedPixelTypes.clear();
      if (cap->ConType == TWON_ENUMERATION) {
        CTwEnumeration e(cap);
        for (std::uint32_t i = 0; i < e.NumItems(); ++i) {
          std::uint16_t v = 0;
          // Entries that cannot be read or that the driver lacks are dropped, not refused one by
          // one.
          if (e.GetIntegerU16(i, v) && driverSupports(v)) session_.allowedPixelTypes.push_back(v);
        }
        // The list has to narrow to one type. Black and white with grey is refused when the driver
        // has both, and so is a list of which nothing is left.
        if (session_.allowedPixelTypes.size() != 1) return refuse();
        p->SetPixelType(session_.allowedPixelTypes.front());
        return TWRC_SUCCESS;
      }
      std::uint32_t v = 0;
      CTwOneValue(cap).GetValue(v);
      v &= 0xFFFF;
      if (specialApplication()) {
        // Guards the lookup in the next line, where the position sent by the application becomes a
        // type code.
        if (v >= pixelTypes_.size()) return refuse();
        v = pixelTypes_[v];
      }
      return p->SetPixelType(static_cast<int>(v)) ? TWRC_SUCCESS : refuse();
    }
    // Answers what the parameters hold after the reset, as a position for the special application.
    case MSG_RESET: p->SetPixelType(first); return current();
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Units(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_INT16, 2);
      // The two units offered are TWAIN's inches, 0, and pixels, 5.
      e.AppendInteger(0);
      e.AppendInteger(5);
      e.SetDefaultIndex(0);
      // The index counts places in the list, so unit 5 is at index 1.
      e.SetCurrentIndex(session_.units == 5 ? 1 : 0);
      return TWRC_SUCCESS;
    }
    case MSG_GETCURRENT:
    case MSG_RESET: return oneValue(cap, TWTY_INT16, session_.units);
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_INT16, 0);
    case MSG_SET: {
      if (cap->ConType == TWON_ENUMERATION) {
        CTwEnumeration e(cap);
        for (std::uint32_t i = 0; i < e.NumItems(); ++i) {
          std::uint16_t v = 0;
          // One other unit, or an unreadable entry, refuses the whole list. A list that passes
          // does not change the unit in force.
          if (!e.GetIntegerU16(i, v) || (v != 0 && v != 5)) return refuse();
        }
        return TWRC_SUCCESS;
      }
      std::uint16_t v = 0;
      CTwOneValue(cap).GetValueU16(v);
      // Tested before it is stored: physical() treats every unit but 0 as pixels, so nothing
      // except 0 and 5 may get into the session.
      if (v != 0 && v != 5) return refuse();
      session_.units = v;
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::XferMech(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_INT16, 3);
      for (std::uint32_t v : {0u, 1u, 2u}) e.AppendInteger(v);
      e.SetDefaultIndex(0);
      // The stored value is not limited to the three offered, so the index is held to the last of
      // them.
      e.SetCurrentIndex(std::min<std::uint32_t>(session_.transferMechanism, 2));
      return TWRC_SUCCESS;
    }
    // Falls through so that the answer shows the value just reset.
    case MSG_RESET: session_.transferMechanism = 0; [[fallthrough]];
    case MSG_GETCURRENT: return oneValue(cap, TWTY_INT16, session_.transferMechanism);
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_INT16, 0);
    case MSG_SET:
      if (cap->ConType == TWON_ONEVALUE)
        CTwOneValue(cap).GetValueU16(session_.transferMechanism);
      else
        CTwEnumeration e(cap);  // opened, so a forged one is refused; nothing changes
      return TWRC_SUCCESS;
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::FeederEnabled(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  ScannerDS* d = session_.Driver();
  const auto current = [&] {
    // Without an initialized driver the feeder mode counts as off, and batch mode alone decides
    // the answer.
    const std::uint32_t adf = d && d->IsInitialized() ? DriverOr([&] { return d->GetADFMode(); }, 0u) : 0;
    return oneValue(cap, TWTY_BOOL, adf || (p && p->GetBatchMode()) ? 1 : 0);
  };
  switch (msg) {
    case MSG_GET: return oneValue(cap, TWTY_BOOL, 1);
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_BOOL, 0);
    // Only the session's mark is cleared. The answer is then worked out afresh from the driver and
    // the parameters.
    case MSG_RESET: session_.feederDisabled = 0; [[fallthrough]];
    case MSG_GETCURRENT: return current();
    case MSG_SET: {
      // A set needs both parameters and a ready driver, while the get messages manage without
      // either.
      if (!p || !d || !d->IsInitialized()) return refuse();
      std::uint16_t v = 0;
      CTwOneValue(cap).GetValueU16(v);
      if (!v) {
        // This scanner type cannot have its feeder turned off. The test stands before the changes,
        // so a refusal leaves everything as it was.
        if (DriverOr([&] { return d->GetScannerType(); }, std::uint16_t{0}) == 4) return refuse();
        session_.feederDisabled = 1;
        p->SetSheetFeeder(0);
        // Batch mode has to go off too, as current() would otherwise still report the feeder as
        // enabled.
        p->SetBatchMode(0);
        return TWRC_SUCCESS;
      }
      session_.feederDisabled = 0;
      // The mark is cleared even if the parameters then refuse the feeder.
      return p->SetSheetFeeder(1) ? TWRC_SUCCESS : refuse();
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Indicators(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    // Both answer 1 whatever has been set; the stored value is reported by MSG_GETCURRENT.
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_BOOL, 1);
    case MSG_RESET: session_.indicators = 1; [[fallthrough]];
    case MSG_GETCURRENT: return oneValue(cap, TWTY_BOOL, session_.indicators);
    case MSG_SET: {
      std::uint16_t v = 0;
      CTwOneValue(cap).GetValueU16(v);
      session_.indicators = v;
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::SupportedCapsHandler(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ARRAY})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET: {
      // The room is sized from the same list that is appended next, so the two counts cannot
      // differ. The list is fixed: a set passes the check above if it brings an array, but ends in
      // the refusal below.
      CTwArray a(cap, TWTY_UINT16, static_cast<std::uint32_t>(SupportedCaps().size()));
      for (std::uint16_t id : SupportedCaps()) a.AppendInteger(id);
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::BitDepth(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  if (!p) return refuse();
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_UINT16, 3);
      for (std::uint32_t v : {1u, 8u, 24u}) e.AppendInteger(v);
      e.SetDefaultIndex(0);
      // Follows the pixel type: 0 gives 1 bit, 1 gives 8 bits, and the others give 24 bits at
      // index 2.
      e.SetCurrentIndex(p->GetPixelType() == 0 ? 0 : p->GetPixelType() == 1 ? 1 : 2);
      return TWRC_SUCCESS;
    }
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    // There is no separate default depth: all three messages answer the depth that goes with the
    // pixel type in force.
    case MSG_RESET: return oneValue(cap, TWTY_UINT16, static_cast<std::uint32_t>(p->GetBitsPerPixel()));
    case MSG_SET:
      // The depth follows the pixel type: a list of depths is taken as offered, one depth refused.
      if (cap->ConType == TWON_ONEVALUE) return refuse();
      // Opened only to check it: a malformed container throws, and Dispatch turns that into a bad
      // value.
      CTwEnumeration{cap};
      return TWRC_SUCCESS;
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Frames(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  // `answer` refers to this frame, so it has to be filled before `answer` is called.
  TW_FRAME f{};
  const auto answer = [&] {
    CTwOneValue one(cap, TWTY_FRAME);
    one.SetFrame(f);
    return TWRC_SUCCESS;
  };
  switch (msg) {
    case MSG_GET:
    case MSG_GETDEFAULT: session_.GetDefaultFrame(f); return answer();
    case MSG_GETCURRENT: session_.GetFrame(f); return answer();
    case MSG_SET: {
      CTwOneValue one(cap);
      // The item type is tested before the item is read as a frame, which is larger than a plain
      // number.
      if (one.ItemType() != TWTY_FRAME) return refuse();
      one.GetFrame(f);
      session_.SetFrame(f);
      return TWRC_SUCCESS;
    }
    case MSG_RESET:
      session_.GetDefaultFrame(f);
      session_.SetFrame(f);
      // Read back so that the application gets the frame the session now holds, not the one it was
      // handed.
      session_.GetFrame(f);
      return answer();
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::ImageFileFormat(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET: return oneValue(cap, TWTY_UINT16, TWFF_BMP);
    case MSG_SET: {
      if (cap->ConType == TWON_ONEVALUE) {
        std::uint16_t v = 0;
        CTwOneValue(cap).GetValueU16(v);
        return v == TWFF_BMP ? TWRC_SUCCESS : refuse();
      }
      CTwEnumeration e(cap);
      for (std::uint32_t i = 0; i < e.NumItems(); ++i) {
        std::uint16_t v = 0;
        // It is enough that BMP is somewhere in the list. Nothing is stored, because there is no
        // other format to choose.
        if (e.GetIntegerU16(i, v) && v == TWFF_BMP) return TWRC_SUCCESS;
      }
      return refuse();
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Orientation(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  if (!p) return refuse();
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_UINT16, 4);
      for (std::uint32_t v : {0u, 1u, 2u, 3u}) e.AppendInteger(v);
      e.SetDefaultIndex(0);
      // The rotation serves directly as the index, which works because the values 0 to 3 stand at
      // the places 0 to 3.
      e.SetCurrentIndex(static_cast<std::uint32_t>(p->GetRotation()));
      return TWRC_SUCCESS;
    }
    case MSG_RESET: p->SetRotation(0); [[fallthrough]];
    case MSG_GETCURRENT: return oneValue(cap, TWTY_UINT16, static_cast<std::uint32_t>(p->GetRotation()));
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_UINT16, 0);
    case MSG_SET: {
      if (cap->ConType == TWON_ONEVALUE) {
        std::uint16_t v = 0;
        CTwOneValue(cap).GetValueU16(v);
        p->SetRotation(v);
        // Reading the rotation back shows whether the parameters took the value; if they did not,
        // the set is refused.
        return p->GetRotation() == v ? TWRC_SUCCESS : refuse();
      }
      CTwEnumeration e(cap);
      session_.allowedOrientations.clear();
      for (std::uint32_t i = 0; i < e.NumItems(); ++i) {
        std::uint16_t v = 0;
        // Unknown orientations are dropped and the rest kept in the application's order: 5, 2, 1
        // leaves 2 and 1, and 2 is then applied.
        if (e.GetIntegerU16(i, v) && v <= 3) session_.allowedOrientations.push_back(v);
      }
      if (session_.allowedOrientations.empty()) return refuse();
      p->SetRotation(session_.allowedOrientations.front());
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::physical(std::uint16_t msg, TW_CAPABILITY* cap, bool width) {
  // No container check is needed: nothing can be set here, so MSG_SET ends in the refusal below.
  SetConditionCode(TWCC_SUCCESS);
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET: {
      ScannerDS* d = session_.Driver();
      const std::uint32_t bed = d && d->IsInitialized() ? DriverOr([&] { return d->GetBedSize(); }, 0u) : 0;
      // The bed size packs the width into the upper and the height into the lower 16 bits, both in
      // 1/1200 inch.
      const double extent = width ? bed >> 16 : bed & 0xFFFF;
      const double res = width ? session_.HighestXResolution() : session_.HighestYResolution();
      CTwOneValue one(cap, TWTY_FIX32);
      // A width of 9921 gives 8.27 in inches; in pixels at a highest resolution of 600 it gives
      // 9921 * 600 / 1200 = 4960.5. Without a ready driver the extent is 0.
      one.SetFloat(static_cast<float>(session_.units == 0 ? extent / 1200.0 : extent * res / 1200.0));
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::vector<std::uint16_t> CScannerCapabilities::fittingSizes() {
  // The codes come out in ascending order. With a feeder the answer depends on the paper size set
  // at the moment, so callers choose that first.
  std::vector<std::uint16_t> sizes;
  for (std::uint16_t code = 0; code <= 8; ++code)
    if (session_.PageSizeFits(code)) sizes.push_back(code);
  return sizes;
}

std::uint16_t CScannerCapabilities::SupportedSizes(std::uint16_t msg, TW_CAPABILITY* cap) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE, TWON_ARRAY})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  ScannerDS* d = session_.Driver();
  if (!p || !d || !d->IsInitialized()) return refuse();
  const int pages = DriverOr([&] { return d->GetADFPageSizeCount(); }, std::uint16_t{0});
  // Remembered because the loops below try out other paper sizes, and a mere query must not leave
  // one of them set.
  const int paper = p->GetPaperSize();
  switch (msg) {
    case MSG_GET: {
      std::vector<std::uint16_t> sizes;
      if (!p->GetSheetFeeder()) {
        sizes = fittingSizes();
      } else {
        for (int page = 0; page < pages; ++page) {
          p->SetPaperSize(page);
          for (std::uint16_t s : fittingSizes()) sizes.push_back(s);
        }
        // Restored before the answer is built, so the query leaves the parameters as it found
        // them.
        p->SetPaperSize(paper);
        std::sort(sizes.begin(), sizes.end());
        // unique() only drops equal neighbours, so the sort has to come first. Pages that give 0,
        // 1, 3 and 0, 1 end as 0, 1, 3.
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
      }
      CTwEnumeration e(cap, TWTY_UINT16, static_cast<std::uint32_t>(sizes.size()));
      for (std::uint16_t s : sizes) e.AppendInteger(s);
      e.SetDefaultIndex(0);
      if (p->GetSheetFeeder()) {
        const auto at = std::find(sizes.begin(), sizes.end(), session_.supportedSize);
        e.SetCurrentIndex(static_cast<std::uint32_t>(at - sizes.begin()));
      } else {
        e.SetCurrentIndex(0);
      }
      return TWRC_SUCCESS;
    }
    case MSG_GETCURRENT: return oneValue(cap, TWTY_UINT16, session_.supportedSize);
    case MSG_GETDEFAULT: return oneValue(cap, TWTY_UINT16, 0);
    case MSG_RESET:
      // The application's restriction is lifted as well, not only the size.
      session_.allowedSizes.clear();
      session_.SetPageSize(0);
      return oneValue(cap, TWTY_UINT16, 0);
    case MSG_SET: {
      if (cap->ConType == TWON_ONEVALUE) {
        std::uint16_t v = 0;
        CTwOneValue(cap).GetValueU16(v);
        if (p->GetSheetFeeder()) {
          // A code beyond the table gets a zero size, and the test of the width below keeps that
          // from matching a bed reported as zero.
          const Size want = v < std::size(kSheetSizes) ? kSheetSizes[v] : Size{0, 0};
          bool matched = false;
          // The first pass looks for a page of exactly the wanted size and stops there, which
          // leaves that page selected for SetPageSize below.
          for (int page = 0; page < pages && !matched; ++page) {
            p->SetPaperSize(page);
            const std::uint32_t bed = DriverOr([&] { return d->GetBedSize(); }, 0u);
            matched = want.width != 0 && (bed >> 16) == want.width && (bed & 0xFFFF) == want.height;
          }
          // Runs only when no page matched exactly, and then takes the first page the size fits
          // on.
          for (int page = 0; page < pages && !matched; ++page) {
            p->SetPaperSize(page);
            matched = session_.PageSizeFits(v);
          }
        }
        return session_.SetPageSize(v) ? TWRC_SUCCESS : refuse();
      }
      // Arrays and enumerations share a base class, so one loop reads either kind.
      std::unique_ptr<CTwItemList> list;
      if (cap->ConType == TWON_ARRAY)
        list = std::make_unique<CTwArray>(cap);
      else
        list = std::make_unique<CTwEnumeration>(cap);
      session_.allowedSizes.clear();
      for (std::uint32_t i = 0; i < list->NumItems(); ++i) {
        std::uint16_t v = 0;
        if (!list->GetIntegerU16(i, v)) continue;
        for (int page = 0; page < pages; ++page) {
          p->SetPaperSize(page);
          if (session_.PageSizeFits(v)) {
            session_.allowedSizes.push_back(v);
            // One fitting page is enough; going on would enter the same size once per page.
            break;
          }
        }
      }
      // Restored before the result is judged, so a refusal does not leave a trial page selected
      // either.
      p->SetPaperSize(paper);
      if (session_.allowedSizes.empty()) return refuse();
      const auto& allowed = session_.allowedSizes;
      // The size in force is kept if the application still allows it. Otherwise the first allowed
      // one takes its place.
      if (std::find(allowed.begin(), allowed.end(), session_.supportedSize) == allowed.end())
        session_.SetPageSize(allowed.front());
      return TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::resolution(std::uint16_t msg, TW_CAPABILITY* cap, bool x) {
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE, TWON_ARRAY})) return TWRC_FAILURE;
  SetConditionCode(TWCC_SUCCESS);
  CScanParameters* p = session_.Parameters();
  if (!p) return refuse();
  // Custom resolutions replace the standard ones completely; the two lists are not merged.
  const std::span<const std::uint32_t> offered =
      session_.CustomResolutions().empty() ? session_.StandardResolutions() : session_.CustomResolutions();
  // Each entry packs a pair: 0x012C0258 is 300 across and 600 down.
  const auto half = [x](std::uint32_t e) { return x ? e >> 16 : e & 0xFFFF; };
  const auto current = [&] { return x ? p->GetXResolution() : p->GetYResolution(); };
  const auto set = [&](int r) { return x ? p->SetXResolution(r) : p->SetYResolution(r); };
  const auto answer = [&](std::uint32_t r) {
    CTwOneValue one(cap, TWTY_FIX32);
    one.SetFix32(TW_FIX32{static_cast<TW_INT16>(r), 0});
    return TWRC_SUCCESS;
  };
  // A reference, so the set branch below changes the session's own list for the chosen axis.
  std::vector<std::uint16_t>& allowed = x ? session_.allowedXResolutions : session_.allowedYResolutions;
  switch (msg) {
    case MSG_GET: {
      CTwEnumeration e(cap, TWTY_FIX32, static_cast<std::uint32_t>(offered.size()));
      // Stays 0, the first entry, when the current resolution is not among those offered.
      std::uint32_t at = 0;
      for (std::uint32_t i = 0; i < offered.size(); ++i) {
        e.AppendFix32(TW_FIX32{static_cast<TW_INT16>(half(offered[i])), 0});
        if (static_cast<int>(half(offered[i])) == current()) at = i;
      }
      e.SetDefaultIndex(0);
      e.SetCurrentIndex(at);
      return TWRC_SUCCESS;
    }
    case MSG_GETDEFAULT: return answer(x ? session_.LowestXResolution() : session_.LowestYResolution());
    case MSG_GETCURRENT: return answer(static_cast<std::uint32_t>(current()));
    case MSG_RESET:
      // A reset of either axis lifts the restriction on both, though only the chosen axis gets its
      // lowest resolution back.
      session_.allowedXResolutions.clear();
      session_.allowedYResolutions.clear();
      set(x ? session_.LowestXResolution() : session_.LowestYResolution());
      return answer(static_cast<std::uint32_t>(current()));
    case MSG_SET: {
      // Emptied before the checks, so a single value leaves no list behind, whether it is taken or
      // refused.
      allowed.clear();
      if (cap->ConType == TWON_ONEVALUE) {
        CTwOneValue one(cap);
        if (one.ItemType() != TWTY_FIX32) return refuse();
        TW_FIX32 v{};
        one.GetFix32(v);
        // The fraction is tested first, so 300.5 is refused before the parameters are touched.
        if (v.Frac != 0 || !set(v.Whole)) return refuse();
        return TWRC_SUCCESS;
      }
      std::unique_ptr<CTwItemList> list;
      if (cap->ConType == TWON_ARRAY)
        list = std::make_unique<CTwArray>(cap);
      else
        list = std::make_unique<CTwEnumeration>(cap);
      for (std::uint32_t i = 0; i < list->NumItems(); ++i) {
        TW_FIX32 v{};
        // set() tries each value on the scan parameters themselves, and only those it takes are
        // kept. After 200 and 300 have both been accepted, 300 is in force.
        if (list->GetFix32(i, v) && set(v.Whole)) allowed.push_back(static_cast<std::uint16_t>(v.Whole));
      }
      return allowed.empty() ? refuse() : TWRC_SUCCESS;
    }
    default: return refuse();
  }
}

std::uint16_t CScannerCapabilities::Halftones(std::uint16_t msg, TW_CAPABILITY* cap) {
  // Every message is refused in the end. The check only makes a set with the wrong kind of
  // container fail with the code for a bad value.
  if (!containerOk(msg, cap, {TWON_ENUMERATION, TWON_ONEVALUE, TWON_ARRAY})) return TWRC_FAILURE;
  return refuse();
}

// Has a row in the table but is not in SupportedCaps: a request for it is logged and refused
// whatever it asks.
std::uint16_t CScannerCapabilities::Tiles(std::uint16_t, TW_CAPABILITY*) { return refuse(); }

}  // namespace scansrc
