#pragma once
// How a family of drives answers: inquiry texts, which operation codes it knows and a few ways in
// which families differ. Plain data, so the CD-ROM driver tables can add their families without
// touching the drive. Immutable after construction; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace scsi {

struct Personality {
  std::string family;               // key in the table below
  std::uint8_t peripheralType = 5;  // 5 CD-ROM, 4 write-once (older recorders)
  std::string vendor, product, revision;  // 8, 16 and 4 characters, padded with spaces
  std::vector<std::uint8_t> opcodes;      // answered; any other gets ILLEGAL REQUEST, invalid opcode
  std::vector<std::uint32_t> blockLengths{2048, 2352};  // MODE SELECT accepts these
  std::uint8_t defaultDensity = 0;
  // Older drives took the READ TOC format from the top two bits of the control byte.
  bool tocFormatInControlByte = false;
  // Reads of raw sectors through READ CD with the sub-channel byte other than 0 are refused.
  bool readCdSubchannel = false;

  bool answers(std::uint8_t opcode) const;
};

// The built-in families: "cdrom" (a SCSI-2 multimedia CD-ROM drive) and "recorder" (the
// track-at-once recorder family with its vendor commands). nullptr for an unknown family.
const Personality* findPersonality(const std::string& family);

}  // namespace scsi
