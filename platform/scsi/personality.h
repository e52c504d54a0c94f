#pragma once
// How a family of drives answers: inquiry texts, which operation codes it knows and a few ways in
// which families differ. Plain data, so the CD-ROM driver tables can add their families without
// touching the drive. Immutable after construction; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace scsi {

struct Personality {
  std::string family;                                   // key in the table below
  std::uint8_t peripheralType = 5;                      // 5 CD-ROM, 4 write-once (older recorders)
  std::string vendor, product, revision;                // 8, 16 and 4 characters, padded with spaces
  std::vector<std::uint8_t> opcodes;                    // answered; any other gets ILLEGAL REQUEST, invalid opcode
  std::vector<std::uint32_t> blockLengths{2048, 2352};  // MODE SELECT accepts these
  std::uint8_t defaultDensity = 0;
  // Older drives took the READ TOC format from the top two bits of the control byte.
  bool tocFormatInControlByte = false;
  // The full TOC (READ TOC format 2) gives track numbers and times in BCD, as those drives did;
  // later drives give them in binary.
  bool fullTocBcd = false;
  // Reads of raw sectors through READ CD with the sub-channel byte other than 0 are refused.
  bool readCdSubchannel = false;

  // The CD-ROM driver's drive-type code of the family (0: none) and the INQUIRY's ANSI version.
  std::uint8_t driveType = 0;
  std::uint8_t ansiVersion = 2;
  // The vendor command set the drive answers beside the SCSI-2 ones, by its table-of-contents
  // opcode: "C7", "C3", "C8", "DE", "C6" (SCSI-2 audio with BCD track numbers), "C1", "E0", "E5",
  // "E7" (eject and load by 0xE7), "E5A" (0xE7 and the sector-mode query 0xE5); empty for none.
  std::string commandSet;
  // 2352-byte audio blocks come with the two bytes of every sample swapped.
  bool swappedAudio = false;
  // MODE SENSE's medium type has bit 3 set for a disc of several sessions.
  bool mediumTypeSessions = false;
  // Densities MODE SELECT refuses.
  std::vector<std::uint8_t> refusedDensities;

  bool answers(std::uint8_t opcode) const;
};

// The built-in families: "cdrom" (a SCSI-2 multimedia CD-ROM drive), "recorder" (the
// track-at-once recorder family with its vendor commands) and one drive of every CD-ROM driver
// family, named "cdrom-" and the family's drive-type code ("cdrom-4", "cdrom-;"...). nullptr for
// an unknown family.
const Personality* findPersonality(const std::string& family);
// The drive of a CD-ROM driver family; nullptr for a code without one.
const Personality* findDriveFamily(std::uint8_t driveType);

}  // namespace scsi
