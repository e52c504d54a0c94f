// cddump: copies blocks of a CD-ROM class device to a file, through the kernel's storage stack.
//   cddump DEVICE OUTPUT              the first data track ("\Device\CdRom0")
//   cddump DEVICE OUTPUT FIRST COUNT  COUNT 2048-byte blocks from block FIRST
// The drives are those of the "devices" key, then the system's /dev/sr* drives.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/disc_time.h"
#include "platform/ntkernel/scsiport.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "cddump: %s\n", why.c_str());
  return 1;
}

bool number(const char* s, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  if (!*s || *end || v > 0xFFFFFFFFul) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

std::uint32_t msfBlock(const std::uint8_t* a) {
  return static_cast<std::uint32_t>(platform::Msf{a[1], a[2], a[3]}.lba());
}

// The first data track's start and length from the table of contents (CDROM_TOC, MSF). A data
// track followed by an audio track leaves out the audio track's two-second pause.
bool dataTrack(nt::DeviceObject* d, std::uint32_t& first, std::uint32_t& count, std::string& why) {
  std::vector<std::uint8_t> toc(804);
  platform::Event done(platform::Event::Reset::manual);
  nt::IoStatusBlock iosb;
  nt::Irp* irp = nt::IoBuildDeviceIoControlRequest(nt::IOCTL_CDROM_READ_TOC, d, nullptr, 0, toc.data(),
                                                   static_cast<std::uint32_t>(toc.size()), false, &done, &iosb);
  if (!irp || !nt::NT_SUCCESS(nt::callAndWait(d, irp, done, iosb)) || iosb.information < 12) {
    why = "the table of contents cannot be read";
    return false;
  }
  const std::size_t entries = (iosb.information - 4) / 8;
  for (std::size_t i = 0; i + 1 < entries; ++i) {
    const std::uint8_t* e = toc.data() + 4 + 8 * i;
    if (!(e[1] & 0x04)) continue;
    const std::uint8_t* next = e + 8;
    first = msfBlock(e + 4);
    const std::uint32_t end = msfBlock(next + 4);
    count = end - first;
    if (next[2] != 0xAA && !(next[1] & 0x04) && count > 150) count -= 150;
    return true;
  }
  why = "the disc has no data track";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return fail("usage: cddump DEVICE OUTPUT [FIRST COUNT]");
  if (platform::Result r = nt::startStorage(); !r) return fail(r.message());
  nt::DeviceObject* d = nullptr;
  if (!nt::NT_SUCCESS(nt::IoGetDeviceObjectPointer(argv[1], &d))) return fail(std::string("no device ") + argv[1]);
  std::uint32_t first = 0, count = 0;
  std::string why;
  if (argc == 5) {
    if (!number(argv[3], first) || !number(argv[4], count)) return fail("FIRST and COUNT are block numbers");
  } else if (!dataTrack(d, first, count, why)) {
    return fail(why);
  }
  std::vector<std::uint8_t> out;
  constexpr std::uint32_t kChunk = 64;
  std::vector<std::uint8_t> buffer(kChunk * 2048);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(kChunk, count - done);
    platform::Event ev(platform::Event::Reset::manual);
    nt::IoStatusBlock iosb;
    nt::Irp* irp = nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, d, buffer.data(), n * 2048,
                                                    std::uint64_t(first + done) * 2048, &ev, &iosb);
    if (!irp || !nt::NT_SUCCESS(nt::callAndWait(d, irp, ev, iosb)))
      return fail("block " + std::to_string(first + done) + " cannot be read");
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n) * 2048);
    done += n;
  }
  nt::stopStorage();
  if (platform::Result r = platform::writeFileAtomically(
          argv[2], std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
      !r)
    return fail(r.message());
  return 0;
}
