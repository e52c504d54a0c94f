#pragma once
// A stand-in for the CD-ROM driver at the door: it registers the links "CDROMKERN0" to "6", logs
// every request block as it arrived, and answers from a table the test fills. Device 0 claims
// every unit (adapter 0); the others answer "no unit". The system's CD-ROM drive list is made of
// class devices over simulated drives that no driver filters.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "model/cdrom/cdrom_driver.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/personality.h"

namespace cdrom::testing {

using Bytes = std::vector<std::uint8_t>;
using kio::get16;
using kio::get32;
using kio::put16;
using kio::put32;

struct Seen {
  std::uint32_t n;
  Bytes block;
};

class FakeDriver : public ntdoor::Device {
 public:
  explicit FakeDriver(int adapter) : adapter_(adapter) {}
  bool control(std::uint32_t code, std::uint8_t* b, std::uint32_t in, std::uint32_t out,
               std::uint32_t& returned) override {
    const std::uint32_t n = (code - 0xFA783000u) / 4;
    log.push_back({n, Bytes(b, b + in)});
    put32(b, 0);
    returned = out;
    if (n == 0x8D) {
      if (adapter_ < 0) {
        put32(b, 0x14);  // no such unit
        return true;
      }
      if (std::uint8_t* rec = ntdoor::resolve(get32(b + 4), get16(b + 8))) {
        rec[109] = static_cast<std::uint8_t>(adapter_);
        rec[64] = 3;
        put16(rec + 94, capabilities);
        put16(rec + 104, unitFlags);
      }
    }
    if (auto it = answers.find(n); it != answers.end()) it->second(b, in);
    return true;
  }
  std::vector<Seen> of(std::uint32_t n) const {
    std::vector<Seen> out;
    for (const Seen& s : log)
      if (s.n == n) out.push_back(s);
    return out;
  }

  std::vector<Seen> log;
  std::map<std::uint32_t, std::function<void(std::uint8_t*, std::uint32_t)>> answers;
  std::uint16_t capabilities = 0x1300;
  std::uint16_t unitFlags = 0;

 private:
  int adapter_;
};

class FakeDoor : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ForgetDriveLists();
    for (int j = 0; j < 7; ++j) {
      auto d = std::make_shared<FakeDriver>(j == 0 ? 0 : -1);
      if (j == 0) driver = d.get();
      devices_.push_back(d);
      ASSERT_TRUE(ntdoor::registerDevice("CDROMKERN" + std::to_string(j), d));
    }
    addDrives(2);
  }
  void TearDown() override {
    for (int j = 0; j < 7; ++j) ntdoor::unregisterDevice("CDROMKERN" + std::to_string(j));
    nt::deleteStorageDevices();
    drives_.clear();
    ForgetDriveLists();
    HomeFixture::TearDown();
  }
  void addDrives(int n) {
    std::vector<scsi::Transport*> all;
    for (int i = 0; i < n; ++i) {
      scsi::DeviceInfo info;
      info.name = "sim:FAKE" + std::to_string(i);
      info.address.adapter = 0;
      info.address.target = i;
      drives_.push_back(
          std::make_unique<scsi::SimulatedCdrom>(info, *scsi::findPersonality("cdrom"), scsi::DiscFile{}));
      all.push_back(drives_.back().get());
    }
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts(all)));
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices(all)));
  }
  // Table of contents answers: first and last track, lead-out and each start as block addresses.
  void toc(std::uint8_t first, std::uint8_t last, std::uint32_t leadOut, std::vector<std::uint32_t> starts,
           std::vector<std::uint8_t> controls = {}) {
    driver->answers[0x0B] = [=](std::uint8_t* b, std::uint32_t) {
      b[4] = first;
      b[8] = last;
      put32(b + 12, PackedMsfFromFrames(leadOut));
    };
    driver->answers[0x0C] = [=](std::uint8_t* b, std::uint32_t) {
      const std::size_t t = b[4];
      if (t < 1 || t > starts.size()) {
        put32(b, 0x305 | (8u << 16));
        return;
      }
      put32(b + 8, PackedMsfFromFrames(starts[t - 1]));
      b[12] = t - 1 < controls.size() ? controls[t - 1] : 0;
    };
  }

  FakeDriver* driver = nullptr;
  std::vector<std::shared_ptr<FakeDriver>> devices_;
  std::vector<std::unique_ptr<scsi::SimulatedCdrom>> drives_;
};

}  // namespace cdrom::testing
