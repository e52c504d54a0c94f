// The disc queries over arbitrary recorder answers: each command takes the next answer of the
// input (a failure with its sense key and code, or up to 255 bytes of data); once the input is used
// up every command fails with "no disc". Nothing may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/burnerdrv/recorders.h"

namespace {

class ScriptPort : public burnerdrv::CommandPort {
 public:
  ScriptPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Send(scsicmd::ScsiCdb&, scsicmd::SenseData& sense, scsicmd::ScsiBuffer& buffer, int) override {
    std::memset(sense.data(), 0, sense.size());
    sense.targetStatus = 0;
    if (at_ >= size_) return fail(sense, 2, 0x3A);
    const std::uint8_t kind = data_[at_++];
    if (kind & 1) {
      const std::uint8_t key = at_ < size_ ? data_[at_++] : 0;
      const std::uint8_t asc = at_ < size_ ? data_[at_++] : 0;
      return fail(sense, key & 0x0F, asc);
    }
    std::size_t n = at_ < size_ ? data_[at_++] : 0;
    n = std::min(n, size_ - at_);
    if (buffer.data()) std::memcpy(buffer.data(), data_ + at_, std::min<std::size_t>(n, buffer.size()));
    at_ += n;
    return 1;
  }
  void SetAddress(std::uint8_t, std::uint8_t, std::uint8_t) override {}

 private:
  static int fail(scsicmd::SenseData& sense, std::uint8_t key, std::uint8_t asc) {
    sense.SetByte(0, 0x70);
    sense.SetByte(2, key);
    sense.SetByte(12, asc);
    sense.targetStatus = 2;
    return 0;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the class; the rest is the recorder's side of the conversation.
  std::unique_ptr<burnerdrv::RCD1000WoDrive> drive;
  auto port = std::make_unique<ScriptPort>(data + 1, size - 1);
  if (data[0] & 1)
    drive = std::make_unique<burnerdrv::RCD200WoDrive>(std::move(port));
  else
    drive = std::make_unique<burnerdrv::RCD1000WoDrive>(std::move(port));
  common::CMediaInfo info;
  drive->FillMediaInfo(info);
  std::vector<std::uint8_t> toc(burnerdrv::kTocDataSize, 0);
  drive->GetTocData(toc.data());
  if (toc[0] > 99 || toc[1] > 99) __builtin_trap();
  drive->GetNextWriteAddress(0, 0, 1);
  drive->GetDiscType();
  std::uint8_t record[burnerdrv::kExternalErrorSize];
  for (std::int32_t i = 0; i < drive->GetErrorCount(); ++i)
    if (drive->GetError(i, record, sizeof record) > sizeof record) __builtin_trap();
  return 0;
}
