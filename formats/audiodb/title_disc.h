#pragma once
// What the audio-CD title database reads and writes of a disc: the disc info record of the
// CD-ROM access classes, seen through this interface so the database code does not depend on a
// drive. Tracks are numbered from 1. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/disc_time.h"

namespace audiodb {

class TitleDisc {
 public:
  virtual ~TitleDisc() = default;
  virtual unsigned trackCount() const = 0;
  virtual void setTrackCount(unsigned n) = 0;  // entries keep nothing; names become the default
  // Gives every track its default name again ("Track %u").
  virtual void resetTrackNames() = 0;
  virtual std::uint32_t computeSignature() const = 0;
  virtual std::uint32_t signature() const = 0;
  virtual void setSignature(std::uint32_t s) = 0;
  virtual std::uint32_t musicBoxId() const = 0;
  virtual std::uint32_t playLength() const = 0;
  // firstStart, playLength and endAddress as read from a stored disc.
  virtual void setAddresses(std::uint32_t firstStart, std::uint32_t playLength, std::uint32_t endAddress) = 0;
  virtual std::string artist() const = 0;
  virtual std::string title() const = 0;
  virtual void setArtist(const std::string& s) = 0;
  virtual void setTitle(const std::string& s) = 0;
  virtual std::uint32_t trackStart(unsigned n) const = 0;
  virtual std::uint32_t trackLength(unsigned n) const = 0;
  virtual bool isDataTrack(unsigned n) const = 0;
  virtual void setTrackAddresses(unsigned n, std::uint32_t start, std::uint32_t length, bool data) = 0;
  virtual std::string trackName(unsigned n) const = 0;
  virtual void setTrackName(unsigned n, const std::string& s) = 0;
};

// The play program as the database stores it: the list's items in play order.
class ProgramList {
 public:
  virtual ~ProgramList() = default;
  virtual unsigned itemCount() const = 0;
  virtual unsigned trackNumberAt(unsigned position) const = 0;
  virtual bool selectedAt(unsigned position) const = 0;
  virtual void setSelectedAt(unsigned position, bool selected) = 0;
  // The position of the item with that track number, -1 when none.
  virtual int findTrack(unsigned trackNumber) const = 0;
  virtual void swapItems(unsigned a, unsigned b) = 0;
};

// A disc record in memory, for callers without a drive record and for tests.
class PlainTitleDisc : public TitleDisc {
 public:
  struct Track {
    std::uint32_t start = 0, length = 0;
    bool data = false;
    std::string name;
  };
  unsigned trackCount() const override { return static_cast<unsigned>(tracks.size()); }
  void setTrackCount(unsigned n) override;
  void resetTrackNames() override;
  std::uint32_t computeSignature() const override;
  std::uint32_t signature() const override { return signature_; }
  void setSignature(std::uint32_t s) override { signature_ = s; }
  std::uint32_t musicBoxId() const override;
  std::uint32_t playLength() const override { return endAddress - firstStart; }
  void setAddresses(std::uint32_t first, std::uint32_t /*length*/, std::uint32_t end) override {
    firstStart = first;
    endAddress = end;
  }
  std::string artist() const override { return artist_; }
  std::string title() const override { return title_; }
  void setArtist(const std::string& s) override { artist_ = s; }
  void setTitle(const std::string& s) override { title_ = s; }
  std::uint32_t trackStart(unsigned n) const override { return n >= 1 && n <= tracks.size() ? tracks[n - 1].start : 0; }
  std::uint32_t trackLength(unsigned n) const override {
    return n >= 1 && n <= tracks.size() ? tracks[n - 1].length : 0;
  }
  bool isDataTrack(unsigned n) const override { return n >= 1 && n <= tracks.size() && tracks[n - 1].data; }
  void setTrackAddresses(unsigned n, std::uint32_t start, std::uint32_t length, bool data) override;
  std::string trackName(unsigned n) const override { return n >= 1 && n <= tracks.size() ? tracks[n - 1].name : ""; }
  void setTrackName(unsigned n, const std::string& s) override {
    if (n >= 1 && n <= tracks.size()) tracks[n - 1].name = s;
  }

  // Lays out `lengths` one after the other from block 150.
  static PlainTitleDisc withTracks(const std::vector<std::uint32_t>& lengths);

  std::vector<Track> tracks;
  std::uint32_t firstStart = platform::kMsfOffset;
  std::uint32_t endAddress = platform::kMsfOffset;

 private:
  std::uint32_t signature_ = 0xDEADBEEF;
  std::string artist_, title_;
};

}  // namespace audiodb
