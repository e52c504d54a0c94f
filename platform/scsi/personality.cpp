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
  return t;
}

}  // namespace

const Personality* findPersonality(const std::string& family) {
  static const std::vector<Personality> table = makeTable();
  for (const Personality& p : table)
    if (p.family == family) return &p;
  return nullptr;
}

}  // namespace scsi
