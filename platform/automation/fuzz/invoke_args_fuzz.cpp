// Arbitrary Invoke calls as they arrive from the bus: an identifier, a kind and a list of values
// of any type against a collection's members. Every call must answer an HRESULT; nothing leaks.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "platform/automation/tests/test_objects.h"
#include "platform/automation/wire_args.h"

using namespace platform::automation;

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  // All or nothing: when fewer than k bytes remain, neither `out` nor the position changes, so
  // callers keep their initial zeros.
  bool take(void* out, std::size_t k) {
    if (k > n) return false;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  std::string bytes() {
    std::uint8_t len = 0;
    if (!take(&len, 1)) return {};
    // The length is cut to what is left, so a length byte of 200 with 5 bytes remaining gives a
    // 5-byte string.
    std::string s(std::min<std::size_t>(len, n), '\0');
    take(s.data(), s.size());
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  std::int8_t id = 0;
  std::uint8_t kind = 0;
  if (!in.take(&id, 1) || !in.take(&kind, 1)) return 0;
  std::vector<WireValue> args;
  std::uint8_t tag = 0;
  while (args.size() < 16 && in.take(&tag, 1)) {
    WireValue v;
    // The remainder picks the type and the top bit serves as a flag: tag 2 is a false 'b', tag 128
    // a true one.
    v.type = "nibdsoye?"[tag % 9];
    switch (v.type) {
      case 'n':
      case 'i': {
        std::int32_t x = 0;
        in.take(&x, sizeof x);
        v.integer = v.type == 'n' ? std::int16_t(x) : x;
        break;
      }
      case 'b': v.integer = tag & 0x80 ? 1 : 0; break;
      case 'd': in.take(&v.real, sizeof v.real); break;
      case 's':
      case 'o':
        v.text = in.bytes();
        // Random bytes would seldom spell a published path. Tag 131 gives an 'o' that names the
        // object published at the start, while tag 5 keeps the path from the input.
        if (v.type == 'o' && (tag & 0x80)) v.text = "/obj/1";
        break;
      case 'y': {
        const std::string b = in.bytes();
        v.bytes.assign(b.begin(), b.end());
        break;
      }
      default: break;
    }
    args.push_back(std::move(v));
  }
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  {
    // The inner block drops the collection, the published references and the reply before
    // liveObjects is checked.
    Ref<automation_test::CTestCollection> coll =
        Ref<automation_test::CTestCollection>::Adopt(new automation_test::CTestCollection(names));
    std::map<std::string, Ref<CAutoObject>> published;
    published["/obj/1"] = coll->EnumItem(0);
    ObjectResolver resolve = [&](const std::string& path, bool& known) {
      auto it = published.find(path);
      known = it != published.end();
      return known ? it->second : Ref<CAutoObject>();
    };
    ObjectPublisher publish = [&](const Ref<CAutoObject>& o) {
      // Nothing is erased from the map, so the size gives unused names: the first object published
      // by a call becomes "/obj/2".
      const std::string path = "/obj/" + std::to_string(published.size() + 1);
      published[path] = o;
      return path;
    };
    const WireReply r = InvokeFromWire(*coll, id, kind & 7, args, resolve, publish);
    if (r.hr == DISP_E_EXCEPTION && r.excep.description.empty()) __builtin_trap();
    // Enumerators handed out run to their end.
    for (auto& [path, object] : published)
      if (auto* en = dynamic_cast<CAutoEnum*>(object.get())) {
        Variant out[3];
        std::uint32_t got = 0;
        // Any result but S_OK ends the loop, including S_FALSE for a batch that is not full.
        while (en->Next(3, out, &got) == S_OK) {
        }
      }
  }
  if (automation_test::liveObjects != 0) __builtin_trap();
  return 0;
}
