// The insert's picture parsers over arbitrary bytes. The first byte chooses: 0 a bitmap file
// (ReadDibMemory), 1 a picture record (CDIB), 2 an embedded-file object with its item. What loads
// must describe itself truthfully and store and load again to the same bytes; what does not must
// end in CArchiveException (or a null DIB).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_picture.h"
#include "platform/core/testing/archive_io.h"

using namespace platform;
using namespace discforge::jewel;

namespace {

using platform::testing::load;
using platform::testing::store;

template <class T>
void roundTrip(const std::vector<std::uint8_t>& bytes) {
  T obj;
  try {
    load(obj, bytes);
  } catch (const CArchiveException&) {
    return;
  }
  NullDrawContext dc;
  obj.Draw(dc, {0, 0, 100, 100});
  const std::vector<std::uint8_t> once = store(obj);
  T again;
  load(again, once);
  if (store(again) != once) std::abort();
}

void checkDib(const Dib* dib) {
  if (!dib) return;
  if (!DibIsValid(*dib) || DibTotalBytes(*dib) != dib->size()) std::abort();
  CDIB pic;
  pic.SetDib(CopyGlobalMemory(dib));
  const std::vector<std::uint8_t> once = store(pic);
  CDIB again;
  load(again, once);
  if (!again.m_hDib || *again.m_hDib != *dib) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: {
      HDIB dib = ReadDibMemory(rest);
      checkDib(dib.get());
      break;
    }
    case 1: {
      CDIB pic;
      try {
        load(pic, rest);
      } catch (const CArchiveException&) {
        break;
      }
      checkDib(pic.m_hDib.get());
      break;
    }
    default: roundTrip<CJewelOleObject>(rest);
  }
  return 0;
}
