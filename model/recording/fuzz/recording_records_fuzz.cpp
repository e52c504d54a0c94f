// The driver's error records and both source-list readers over arbitrary bytes. Input: the
// 347-byte error record (zero-padded when short), then a flags byte (bit 0: the file store too;
// the rest: the entry count), then the list's bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>

#include "model/device/recorder_error.h"
#include "model/recording/source_list.h"

namespace {

void readAll(recording::CDumpStream& s) {
  engine::SourceDescriptor d;
  s.ReadFirst(d);
  const std::uint16_t n = s.GetCount();
  for (std::uint16_t i = 0; i < n; ++i) s.ReadEntry(i, d);
  for (std::uint16_t i = n; i > 0; --i) s.ReadEntry(std::uint16_t(i - 1), d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  device::ErrorRecordBytes record = {};
  if (size) std::memcpy(record, data, std::min(size, device::kErrorRecordSize));
  const auto error = device::MakeErrorRecord(record);
  (void)error->GetText();
  (void)error->GetMessageId();
  device::ErrorRecordBytes stored;
  error->Store(stored);
  if (device::MakeErrorRecord(stored)->GetText() != error->GetText()) __builtin_trap();

  if (size <= device::kErrorRecordSize) return 0;
  const std::uint8_t flags = data[device::kErrorRecordSize];
  const std::span<const std::uint8_t> list(data + device::kErrorRecordSize + 1, size - device::kErrorRecordSize - 1);
  const auto count = std::uint16_t(flags >> 1);
  auto memory = recording::CMemSourceList::FromBytes(list, count);
  readAll(*memory);
  if (flags & 1) {
    recording::CFileSourceList file;
    engine::SourceDescriptor d("x");
    for (std::uint16_t i = 0; i < count; ++i) file.Append(d);
    file.Close();
    std::ofstream(file.GetFileName(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size()));
    file.Reopen();
    readAll(file);
  }
  return 0;
}
