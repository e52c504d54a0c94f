/*
 * Turns the drive's error records into flat little-endian byte records and back, and holds the
 * string table and sense-code rows that give errors their wording. All forms open with the same
 * four-byte head, and each derived class puts its own fields behind it, giving lengths of 4, 8, 10
 * or 347 bytes. Only the sense form needs the drive, which it asks for texts while it is being
 * written. A sense row leads from a code to a string id, and LoadString leads from that id to the
 * text.
 */
#include "plugins/burnerdrv/errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/core/byte_order.h"
#include "plugins/burnerdrv/drive.h"

namespace burnerdrv {
namespace {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// Texts as the recorder family's manuals spell them.
constexpr std::pair<std::uint16_t, const char*> kStrings[] = {
    {3001, "2nd Run-Out block error"},
    {3002, "1st Run-Out block error"},
    {3003, "Link block error"},
    {3004, "1st Run-In block error"},
    {3005, "2nd Run-In block error"},
    {3006, "3rd Run-In block error"},
    {3007, "4th Run-In block error"},
    {3008, "Abnormal spin (nmi)"},
    {3009, "Read time out"},
    {3010, "Write emergency occured"},
    {3011, "No write data (buffer empty)"},
    {3012, "Abnormal spinning (servo irq)"},
    {3013, "Write address is EFM area (already written)"},
    {3014, "Read address is ATIP area (blank)"},
    {3015, "Full PMA area"},
    {3016, "No logical sector"},
    {3017, "EFM isn't detected"},
    {3018, "PCA area is full"},
    {3019, "Invalid B0 value"},
    {3020, "Completed preview write"},
    {3021, "Disc Application Code doesn't match with Host Application Code"},
    {3022, "Optimum Power Calibration command execution error"},
    {3023, "Optimum Power Calibration command initialization error"},
    {3024, "Slider velocity control error"},
    {3025, "Actuator velocity control error"},
    {3026, "Drive sequence stop"},
    {3027, "Linear velocity measurement error"},
    {3028, "Disc information read error"},
    {3029, "Disc information less disc"},
    {3030, "TOC less disc"},
    {3031, "Mount error"},
    {3032, "A blank disc is detected by Read TOC command"},
    {3033, "Read TOC error"},
    {3034, "Audio not playing"},
    {3035, "Cartridge could not be ejected"},
    {3036, "Miss tracking"},
    {3037, "Address can't find or not data track"},
    {3038, "Synchronization error"},
    {3039, "Address exceeded the last valid block address"},
    {3040, "Unable to spin up"},
    {3041, "No cartridge present"},
    {3042, "No disc present (couln't get focus)"},
    {3043, "Controller PROM error"},
    {3044, "Initiator detect error"},
    {3045, "SCSI interface parity error"},
    {3046, "Select / Reselect failed"},
    {3047, "Internal controller error"},
    {3048, "Message reject error"},
    {3049, "Controller RAM error"},
    {3050, "Mode Select parameter change"},
    {3051, "Power On, RESET or Bus Device Reset ocuured"},
    {3052, "Medium changed"},
    {3053, "Invalid field in parameter list"},
    {3054, "Invalid LUN"},
    {3055, "Illegal field in CDB"},
    {3056, "Illegal function for device type"},
    {3057, "Invalid logical block address"},
    {3058, "Invalid command operation code"},
    {3059, "Recovered read data with Retry"},
    {3060, "Seek positioning error"},
    {3061, "Block not found"},
    {3062, "Mode 0 error"},
    {3063, "Uncorrectable data error (mode 1, mode 2)"},
    {3064, "Servo tracking error"},
    {3065, "Logical unit communication failure"},
    {3066, "No initial position"},
    {3067, "No seek complete"},
    {3068, "No additional sense information"},
};

// Position matters here: the index decides the string id, so inserting or reordering a code shifts
// the text of those after it. For example 0x28 stands at index 50 and gets 3001 + 50 + 1 = 3052,
// "Medium changed".
constexpr std::uint8_t kSenseCodes[kRecorderSenseRows] = {
    0xC7, 0xC6, 0xC5, 0xC4, 0xC3, 0xC2, 0xC1, 0xBF, 0xBC, 0xBB, 0xBA, 0xB9, 0xB6, 0xB5, 0xB4, 0xB3, 0xB0,
    0xAF, 0xAE, 0xA5, 0x9C, 0x9B, 0x9A, 0x99, 0x98, 0x97, 0x96, 0x95, 0x94, 0x93, 0x8F, 0x8E, 0x8D, 0x8B,
    0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80, 0x48, 0x47, 0x45, 0x44, 0x43, 0x40, 0x2A, 0x29, 0x28,
    0x26, 0x25, 0x24, 0x22, 0x21, 0x20, 0x17, 0x15, 0x14, 0x12, 0x11, 0x09, 0x08, 0x06, 0x02, 0x00};

// One row more than the codes, left all zero as an end mark. The last real row also has code 0,
// but its ascq of 0xFF and id 3068 tell it from the end mark.
struct SenseTable {
  SenseRow rows[kRecorderSenseRows + 1] = {};
  SenseTable() {
    // Ids run from 3001 with 3020 left out.
    for (std::uint16_t i = 0; i < kRecorderSenseRows; ++i)
      rows[i] = {kSenseCodes[i], 0xFF, std::uint16_t(3001 + i + (i >= 19 ? 1 : 0))};
  }
};

// Fills the whole field: text cut to size - 1 bytes, then zeros, so a terminator is present even
// after a cut. A 70-character text in a 60-byte field keeps 59 characters. The size must be at
// least 1, or size - 1 wraps around.
void copyText(std::uint8_t* out, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, size - n);
}

}  // namespace

std::string LoadString(std::uint16_t id) {
  for (const auto& [n, text] : kStrings)
    if (n == id) return text;
  return {};
}

const SenseRow* RecorderSenseTable() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned pointer.
  static const SenseTable table;
  return table.rows;
}

// The signed code goes out as its two's complement bit pattern, so -2 becomes the bytes FE FF and
// FromExternal gets the sign back through its cast.
void GeneralError::headTo(std::uint8_t* out) const {
  put16(out, std::uint16_t(code));
  out[2] = cls;
  out[3] = kind;
}

std::uint16_t GeneralError::ToExternal(std::uint8_t* out, CDWoBase&) const {
  headTo(out);
  return 4;
}

// There is no length parameter; the caller must supply at least the bytes that the matching
// ToExternal writes.
void GeneralError::FromExternal(const std::uint8_t* in) {
  code = std::int16_t(get16(in));
  cls = in[2];
  kind = in[3];
}

std::uint16_t GeneralErrorLong::ToExternal(std::uint8_t* out, CDWoBase&) const {
  headTo(out);
  put32(out + 4, value);
  return 8;
}

void GeneralErrorLong::FromExternal(const std::uint8_t* in) {
  GeneralError::FromExternal(in);
  value = get32(in + 4);
}

// The fields are packed without padding: the word takes bytes 4 and 5, and the value starts at 6,
// so a struct overlay would not match this layout.
std::uint16_t GeneralErrorWord::ToExternal(std::uint8_t* out, CDWoBase&) const {
  headTo(out);
  put16(out + 4, word);
  put32(out + 6, value);
  return 10;
}

void GeneralErrorWord::FromExternal(const std::uint8_t* in) {
  GeneralError::FromExternal(in);
  word = get16(in + 4);
  value = get32(in + 6);
}

std::uint16_t GeneralErrorSense::ToExternal(std::uint8_t* out, CDWoBase& drive) const {
  namespace at = sense_at;
  // Clears the bytes that no later step writes, such as the tail of the command field: a 6-byte
  // command fills 8 to 13 and leaves 14 to 19 zero. The buffer must hold all 347 bytes.
  std::memset(out, 0, kExternalErrorSize);
  headTo(out);
  out[at::requestStatus] = requestStatus;
  out[at::hostStatus] = hostStatus;
  out[at::targetStatus] = targetStatus;
  // The command field has 12 bytes and the sense key follows directly at 20, so a longer length
  // would run into it.
  const std::uint8_t n = std::min<std::uint8_t>(commandLength, 12);
  out[at::commandLength] = n;
  std::memcpy(out + at::command, command, n);
  out[at::senseKey] = senseKey;
  out[at::asc] = asc;
  out[at::ascq] = ascq;
  put32(out + at::extra, extra);
  std::string shortText, longText;
  std::uint32_t help = 0;
  // The base hook leaves these untouched, in which case both text fields come out as zeros and the
  // help id as 0.
  drive.GetErrorTexts(*this, shortText, longText, help);
  copyText(out + at::shortText, at::shortTextSize, shortText);
  copyText(out + at::longText, at::longTextSize, longText);
  put32(out + at::helpId, help);
  return std::uint16_t(kExternalErrorSize);
}

// The texts and help id are not read back, since ToExternal asks the drive for them afresh each
// time.
void GeneralErrorSense::FromExternal(const std::uint8_t* in) {
  namespace at = sense_at;
  GeneralError::FromExternal(in);
  requestStatus = in[at::requestStatus];
  hostStatus = in[at::hostStatus];
  targetStatus = in[at::targetStatus];
  // The length comes from the incoming bytes, so it is limited before it sizes the copy into the
  // 12-byte array.
  commandLength = std::min<std::uint8_t>(in[at::commandLength], 12);
  std::memcpy(command, in + at::command, commandLength);
  senseKey = in[at::senseKey];
  asc = in[at::asc];
  ascq = in[at::ascq];
  extra = get32(in + at::extra);
}

}  // namespace burnerdrv
