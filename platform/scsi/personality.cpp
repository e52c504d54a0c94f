#include "platform/scsi/personality.h"

#include <algorithm>

namespace scsi {

bool Personality::answers(std::uint8_t opcode) const {
  return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
}

namespace {

const std::vector<std::uint8_t> kCdromOpcodes = {
    0x00,  // TEST UNIT READY
    0x03,  // REQUEST SENSE
    0x08,  // READ(6)
    0x12,  // INQUIRY
    0x15,  // MODE SELECT(6)
    0x1A,  // MODE SENSE(6)
    0x1B,  // START STOP UNIT
    0x1E,  // PREVENT ALLOW MEDIUM REMOVAL
    0x25,  // READ CAPACITY
    0x28,  // READ(10)
    0x2B,  // SEEK(10)
    0x42,  // READ SUB-CHANNEL
    0x43,  // READ TOC
    0x45,  // PLAY AUDIO(10)
    0x47,  // PLAY AUDIO MSF
    0x4B,  // PAUSE RESUME
    0x4E,  // STOP PLAY SCAN
    0x55,  // MODE SELECT(10)
    0x5A,  // MODE SENSE(10)
    0xA5,  // PLAY AUDIO(12)
    0xA8,  // READ(12)
    0xB9,  // READ CD MSF
    0xBE,  // READ CD
};

// What a vendor-command drive answers of the SCSI commands.
const std::vector<std::uint8_t> kBaseOpcodes = {0x00, 0x03, 0x08, 0x12, 0x15, 0x1A, 0x1B, 0x1E, 0x25, 0x28, 0x2B};

// One drive of each CD-ROM driver family, written from the families' command sets.
void addDriveFamilies(std::vector<Personality>& t, const Personality& cd) {
  struct Family {
    const char* codes;
    const char* set;
    std::uint8_t ansi;
    bool standard;  // the SCSI-2 audio commands too
    std::vector<std::uint8_t> extra;
    bool raw2340 = false, swapped = false, sessions = false;
  };
  const Family families[] = {
      {"4", "C7", 2, false, {0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6, 0xC7}},
      {"E", "C7", 2, true, {0xC7}},
      {"3", "C3", 2, false, {0xC1, 0xC2, 0xC3, 0xCB, 0xE5}},
      {"FLT", "", 2, true, {0xD4}},
      {"2", "C8", 1, false, {0xC0, 0xC1, 0xC2, 0xC8, 0xC9, 0xCA, 0xCC}},
      {"Q", "", 2, true, {0xD8}, true, false, true},
      {"O?5JIRN", "", 2, true, {0xD8}},
      {"6C", "DE", 2, false, {0xD4, 0xD8, 0xD9, 0xDA, 0xDC, 0xDD, 0xDE}},
      {"7", "C6", 2, true, {0x26, 0xC0, 0xC6}},
      {"8", "C1", 2, false, {0x40, 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC7}},
      {"=>@;AD", "", 2, true, {0x40}},
      {"9", "E0", 2, false, {0xE0, 0xE1, 0xE3, 0xE4, 0xE5, 0xE8}},
      {":", "E5", 2, false, {0x1C, 0xE5, 0xE8, 0xEA, 0xED}},
      {"<", "E7", 2, true, {0xE7}, true},
      {"S", "E7", 2, true, {0xE7}, true, true},
      {"B", "E5A", 2, true, {0xE5, 0xE7}},
      {"G", "", 2, true, {0xD8}, false, false, true},
      {"H", "", 2, true, {}, true, false, true},
      {"KM", "", 2, true, {0xD8}, true},
  };
  for (const Family& f : families) {
    for (const char* c = f.codes; *c; ++c) {
      Personality p = cd;
      p.family = std::string("cdrom-") + *c;
      p.driveType = static_cast<std::uint8_t>(*c);
      p.product = std::string("SIM FAMILY ") + *c;
      p.ansiVersion = f.ansi;
      p.commandSet = f.set;
      p.opcodes = f.standard ? kCdromOpcodes : kBaseOpcodes;
      p.opcodes.insert(p.opcodes.end(), f.extra.begin(), f.extra.end());
      if (f.raw2340) p.blockLengths.push_back(2340);
      p.swappedAudio = f.swapped;
      p.tocFormatInControlByte = true;  // the families ask for sessions and the full TOC in the control byte
      p.fullTocBcd = true;
      p.mediumTypeSessions = f.sessions;
      if (*c == '4') p.refusedDensities = {0x83};
      t.push_back(p);
    }
  }
}

std::vector<Personality> makeTable() {
  std::vector<Personality> t;
  Personality cd;
  cd.family = "cdrom";
  cd.vendor = "HALVANE";
  cd.product = "SIM CD-ROM";
  cd.revision = "1.0";
  cd.opcodes = kCdromOpcodes;
  t.push_back(cd);
  Personality rec = cd;
  rec.family = "recorder";
  rec.product = "SIM RECORDER";
  rec.peripheralType = 4;
  // The family's own commands beside the CD-ROM ones.
  for (std::uint8_t op : {0x2A, 0x2F, 0xB3, 0xC2, 0xC4, 0xE1, 0xE3, 0xE4, 0xE5, 0xE7, 0xEB, 0xEC, 0xEF})
    rec.opcodes.push_back(op);
  t.push_back(rec);
  addDriveFamilies(t, cd);
  return t;
}

}  // namespace

const Personality* findDriveFamily(std::uint8_t driveType) {
  if (!driveType) return nullptr;
  return findPersonality(std::string("cdrom-") + static_cast<char>(driveType));
}

const Personality* findPersonality(const std::string& family) {
  static const std::vector<Personality> table = makeTable();
  for (const Personality& p : table)
    if (p.family == family) return &p;
  return nullptr;
}

}  // namespace scsi
