/*
 * Tests the registry from its text form up to hives shared between processes. The first part turns
 * RegKeyNode trees into REGEDIT4 text and back with formatHive and parseHive, and a small grammar
 * checker written here judges the text independently of that parser. The second part works through
 * RegKey and RegistryKey on hive files under the fixture's home, often comparing the file's bytes
 * with what the handles return. Later tests make saves fail with a commit hook, fork writers and
 * group changes in a RegistryBatch, to show that file and memory stay in step. The last test
 * follows the environment variables that decide where the files go.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/core/atomic_file.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

using namespace platform;
using platform::testing::HomeFixture;

namespace {

// Binary mode keeps the bytes as they are for exact comparisons. A file that cannot be opened
// gives an empty string.
std::string hiveText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An independent reading of the REGEDIT4 grammar, for checking what the hive writer made.
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A quoted string at s[i]: only \\ and \" escapes. Advances i past it.
bool quotedAt(const std::string& s, std::size_t& i) {
  // On success i stands just after the closing quote, which lets callers check what follows. After
  // a failure its position means nothing.
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return true;
    }
    // The cast matters where char is signed: the bytes of a letter such as ü would be negative
    // there and be taken for control characters.
    if (static_cast<unsigned char>(s[i]) < 0x20 && s[i] != '\t') return false;
    if (s[i] == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      // Steps onto the escaped character, and the loop's own step then passes it, so an escaped
      // quote does not end the string.
      ++i;
    }
  }
  return false;
}

// Takes pairs of digits separated by single commas up to the end of the text. "01,02" passes;
// "01," fails because after a comma the loop demands another pair, and "1,2" fails on its first
// pair.
bool hexListAt(const std::string& s, std::size_t i) {
  if (i == s.size()) return true;  // no bytes
  while (true) {
    if (i + 2 > s.size() || !isLowerHex(s[i]) || !isLowerHex(s[i + 1])) return false;
    i += 2;
    if (i == s.size()) return true;
    if (s[i++] != ',') return false;
  }
}

// Accepts the hive's root itself or a path of non-empty names below it. The caller has already
// seen the opening bracket, so the line is not empty and back() may be used.
bool isHeader(const std::string& line, const std::string& hive) {
  const std::string open = "[" + hive;
  if (line.compare(0, open.size(), open) != 0 || line.back() != ']') return false;
  // The line starts with the text in open and ends in a bracket that is not part of it, so it is
  // longer than open and the subtraction cannot wrap.
  const std::string path = line.substr(open.size(), line.size() - open.size() - 1);
  std::size_t i = 0;
  while (i < path.size()) {
    // Right after the hive name only a backslash may follow, so a longer name that merely begins
    // with the hive's name is refused.
    if (path[i] != '\\') return false;
    std::size_t j = i + 1;
    while (j < path.size() && path[j] != '\\') {
      if (static_cast<unsigned char>(path[j]) < 0x20) return false;
      ++j;
    }
    if (j == i + 1) return false;  // empty key name
    i = j;
  }
  return true;
}

// Needs a line that is not empty. The name is either @ for the default value or a quoted string,
// and the data must fill the rest of the line exactly.
bool isValueLine(const std::string& line) {
  std::size_t i = 0;
  if (line[0] == '@')
    i = 1;
  else if (!quotedAt(line, i))
    return false;
  if (i >= line.size() || line[i++] != '=') return false;
  const std::string data = line.substr(i);
  // With nothing after the equals sign, data[0] is the string's terminating zero. No form matches
  // then, and the line is refused.
  if (data[0] == '"') {
    std::size_t k = 0;
    return quotedAt(data, k) && k == data.size();
  }
  // Exactly 14 characters: 6 for the prefix and 8 digits. This is stricter than the parser, which
  // also reads short forms such as dword:2a.
  if (data.compare(0, 6, "dword:") == 0)
    return data.size() == 14 && std::all_of(data.begin() + 6, data.end(), isLowerHex);
  if (data.compare(0, 4, "hex:") == 0) return hexListAt(data, 4);
  if (data.compare(0, 4, "hex(") == 0) {
    std::size_t k = 4;
    while (k < data.size() && isLowerHex(data[k])) ++k;
    // When k is still 4 there was no type digit between the brackets.
    if (k == 4 || data.compare(k, 2, "):") != 0) return false;
    return hexListAt(data, k + 2);
  }
  return false;
}

// Reads the text line by line and tracks whether a key is open. An ASSERT that fails here ends
// only this function, and the calling test continues.
void expectValidRegedit4(const std::string& text, const char* hive) {
  std::istringstream in(text);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "REGEDIT4");
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "");
  bool inKey = false;
  std::string pending;  // a hex list continued over lines
  while (std::getline(in, line)) {
    // The length limit applies to lines as they stand in the file, so it is checked before
    // continued ones are joined.
    EXPECT_LE(line.size(), 80u) << line;
    if (!pending.empty()) {
      ASSERT_EQ(line.substr(0, 2), "  ") << line;
      // The joined line goes through the same tests again, so a list may run over any number of
      // lines.
      line = pending + line.substr(2);
      pending.clear();
    }
    if (line.size() > 2 && line.substr(line.size() - 2) == ",\\") {
      // Only the backslash is dropped. The comma stays, so "01,\" followed by "  02" becomes
      // "01,02".
      pending = line.substr(0, line.size() - 1);
      continue;
    }
    if (line.empty()) {
      // A blank line closes the key, so a value after it without a new header is reported below.
      inKey = false;
      continue;
    }
    if (line[0] == '[') {
      EXPECT_TRUE(isHeader(line, hive)) << line;
      inKey = true;
      continue;
    }
    EXPECT_TRUE(inKey) << "value outside a key: " << line;
    EXPECT_TRUE(isValueLine(line)) << line;
  }
  // The text must not end in the middle of a continued list.
  EXPECT_TRUE(pending.empty());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The REGEDIT4 codec

TEST(RegistryText, RoundTripsEveryKindOfValue) {
  RegKeyNode root;
  RegKeyNode& k = root.addSubKey("Software").addSubKey("Halvane Corp").addSubKey("Halvane Discforge");
  k.setValue(RegValue::string("", "default text"));
  k.setValue(RegValue::string("Path", "C:\\temp\\\"quoted\""));
  k.setValue(RegValue::string("Empty", ""));
  k.setValue(RegValue::string("Unicode", "Grüße σ"));
  k.setValue(RegValue::string("Control", "line1\nline2"));    // cannot be quoted: hex(1)
  k.setValue(RegValue{"Terminated", REG_SZ, {'A', 'B', 0}});  // embedded zero: hex(1)
  k.setValue(RegValue::dword("Zero", 0));
  k.setValue(RegValue::dword("Max", 0xFFFFFFFFu));
  k.setValue(RegValue{"ShortDword", REG_DWORD, {1, 2}});  // hex(4)
  std::vector<std::uint8_t> big(200);
  // Since 7 is odd, the 200 products differ from each other modulo 256, so a byte lost or swapped
  // where the lines wrap would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  k.setValue(RegValue::binary("Big", big));  // wraps over lines
  k.setValue(RegValue::binary("NoBytes", {}));
  k.setValue(RegValue{"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}});
  k.setValue(RegValue::string("Name with \"quotes\" and \\", "x"));
  root.addSubKey("Empty Key");
  root.setValue(RegValue::dword("AtRoot", 5));

  const std::string text = formatHive(root, "HKEY_CURRENT_USER");
  expectValidRegedit4(text, "HKEY_CURRENT_USER");

  RegKeyNode back;
  ASSERT_TRUE(parseHive(text, "HKEY_CURRENT_USER", back).isOk());
  // Formatting the parsed tree must give the same text again, which covers order, spelling and
  // types in one comparison.
  EXPECT_EQ(formatHive(back, "HKEY_CURRENT_USER"), text);
  // The names are looked up in other cases than they were written in, to show that the search
  // ignores case.
  const RegKeyNode* k2 = back.findSubKey("software")->findSubKey("HALVANE CORP")->findSubKey("Halvane Discforge");
  ASSERT_NE(k2, nullptr);
  ASSERT_EQ(k2->values.size(), k.values.size());
  for (std::size_t i = 0; i < k.values.size(); ++i) EXPECT_EQ(k2->values[i], k.values[i]) << k.values[i].name;
  EXPECT_NE(back.findSubKey("Empty Key"), nullptr);
  EXPECT_NE(back.findValue("atroot"), nullptr);
}

TEST(RegistryText, ReadsWhatTheSystemEditorWrites) {
  // This sample holds what our own writer's check does not accept: a byte order mark, carriage
  // returns, a comment and a dword of two digits. The list of the default value runs over two
  // lines.
  const std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices]\r\n"
      "\"Recorder0\"=\"sim:A,VENDOR,PRODUCT\"\r\n"
      "\"Flags\"=dword:2a\r\n"
      "@=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Typed\"=hex(2):25,00\r\n"
      "\r\n";
  RegKeyNode root;
  ASSERT_TRUE(parseHive(text, "HKEY_LOCAL_MACHINE", root).isOk());
  const RegKeyNode* k =
      root.findSubKey("Software")->findSubKey("halvane corp")->findSubKey("halvane discforge")->findSubKey("Devices");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->findValue("recorder0")->text(), "sim:A,VENDOR,PRODUCT");
  // Compares name, type and data together; hexadecimal 2a is 42.
  EXPECT_EQ(*k->findValue("flags"), RegValue::dword("Flags", 42));
  EXPECT_EQ(k->findValue("")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(k->findValue("Typed")->type, REG_EXPAND_SZ);
}

TEST(RegistryText, BadLinesAreReportedAndTheRestIsKept) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"\"a\"=dword:123456789", "1 to 8 hex digits"},
      {"\"a\"=hex:1,2", "bad hex byte list"},
      {"\"a\"=\"unterminated", "unterminated string"},
      {"a=\"x\"", "must be quoted"},
      {"\"a\"=sz:x", "unknown value data"},
      {"[HKEY_LOCAL_MACHINE\\Software]", "in the hive of HKEY_CURRENT_USER"},
      {"[-HKEY_CURRENT_USER\\Software]", "deletions"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"good\"=dword:00000001\n") + c.line +
                             "\n[HKEY_CURRENT_USER\\K]\n\"after\"=\"kept\"\n";
    RegKeyNode root;
    Result r = parseHive(text, "HKEY_CURRENT_USER", root);
    EXPECT_EQ(r.code(), Errc::corrupt) << c.line;
    EXPECT_NE(r.message().find("line 5"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find(c.why), std::string::npos) << r.message();
    ASSERT_NE(root.findSubKey("K"), nullptr);
    EXPECT_NE(root.findSubKey("K")->findValue("good"), nullptr) << c.line;
    EXPECT_NE(root.findSubKey("K")->findValue("after"), nullptr) << c.line;
  }
  RegKeyNode root;
  // Without the signature line a text is corrupt even if its header is well formed, and so is an
  // empty text.
  EXPECT_EQ(parseHive("[HKEY_CURRENT_USER\\K]\n", "HKEY_CURRENT_USER", root).code(), Errc::corrupt);
  EXPECT_EQ(parseHive("", "HKEY_CURRENT_USER", root).code(), Errc::corrupt);
}

TEST(RegistryText, KeysDeeperThanTheCapAreRefusedAndTheRestKept) {
  // The hive's name is not counted as a level: depth 1 gives one key below the root.
  auto deepPath = [](std::size_t depth) {
    std::string p = "HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < depth; ++i) p += "\\k";
    return p;
  };
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Before]\n\"v\"=dword:00000001\n\n[" +
                           deepPath(kMaxKeyDepth) + "]\n\"atCap\"=\"yes\"\n\n[" + deepPath(kMaxKeyDepth + 1) +
                           "]\n\"tooDeep\"=\"no\"\n\n[HKEY_CURRENT_USER\\After]\n\"v\"=dword:00000002\n";
  RegKeyNode root;
  const Result r = parseHive(text, "HKEY_CURRENT_USER", root);
  EXPECT_EQ(r.code(), Errc::corrupt);
  EXPECT_NE(r.message().find("line 9: registry key nested 65 levels deep"), std::string::npos) << r.message();
  ASSERT_NE(root.findSubKey("Before"), nullptr);
  ASSERT_NE(root.findSubKey("After"), nullptr);
  // Walks down the chain of k keys to count how many levels were really built.
  const RegKeyNode* k = &root;
  std::size_t depth = 0;
  while (const RegKeyNode* next = k->findSubKey("k")) k = next, ++depth;
  EXPECT_EQ(depth, kMaxKeyDepth);
  EXPECT_NE(k->findValue("atCap"), nullptr);
  // Nothing was made below the cap, so the refused header left no extra level behind.
  EXPECT_TRUE(k->subkeys.empty());
  RegKeyNode again;
  EXPECT_TRUE(parseHive(formatHive(root, "HKEY_CURRENT_USER"), "HKEY_CURRENT_USER", again).isOk());
}

TEST(RegistryText, AVeryDeepTreeIsFreedWithoutRecursion) {
  // The tree is built directly with addSubKey, since a parsed hive would stop at kMaxKeyDepth.
  auto root = std::make_unique<RegKeyNode>();
  RegKeyNode* k = root.get();
  for (int i = 0; i < 1000000; ++i) k = &k->addSubKey("k");
  root.reset();  // a recursive free overflows the stack long before this depth
}

// ---------------------------------------------------------------------------------------------
// Keys and values through the hive files

class Registry : public HomeFixture {};

TEST_F(Registry, NamesCompareCaseBlindAndKeepTheirFirstSpelling) {
  RegKey k;
  bool created = false;
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\Halvane Corp\\MixedCase", k, &created).isOk());
  EXPECT_TRUE(created);
  ASSERT_TRUE(k.setDword("bUseLogfile", 1).isOk());
  ASSERT_TRUE(k.setDword("BUSELOGFILE", 2).isOk());  // same value, first spelling kept

  RegKey again;
  // The flag still holds true from the first call, so this also shows that opening an existing key
  // sets it to false.
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "SOFTWARE\\halvane corp\\MIXEDCASE", again, &created).isOk());
  EXPECT_FALSE(created);
  // The handle reports the stored spelling of the path, not the one it was opened with.
  EXPECT_EQ(again.path(), "Software\\Halvane Corp\\MixedCase");
  std::uint32_t v = 0;
  ASSERT_TRUE(again.queryDword("bUseLogFile", v).isOk());
  EXPECT_EQ(v, 2u);
  std::vector<RegValue> vals;
  ASSERT_TRUE(again.values(vals).isOk());
  ASSERT_EQ(vals.size(), 1u);
  EXPECT_EQ(vals[0].name, "bUseLogfile");

  // The file is read without any flush or close, so each set call must already have saved it.
  const std::string text = hiveText(hiveFile(Hive::currentUser));
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Halvane Corp\\MixedCase]\n\"bUseLogfile\"=dword:00000002"),
            std::string::npos)
      << text;
}

TEST_F(Registry, ValuesOfEachTypeAndTypeMismatch) {
  RegKey k;
  ASSERT_TRUE(RegKey::create(Hive::localMachine, "Software\\Test", k).isOk());
  const std::vector<std::uint8_t> bytes = {0, 1, 0xFE, 0xFF};
  ASSERT_TRUE(k.setString("Name", "Grüße \"x\" \\y").isOk());
  ASSERT_TRUE(k.setDword("Count", 42).isOk());
  ASSERT_TRUE(k.setBinary("Blob", bytes).isOk());
  ASSERT_TRUE(k.setString("", "default").isOk());

  std::string s;
  std::uint32_t d = 0;
  std::vector<std::uint8_t> b;
  ASSERT_TRUE(k.queryString("name", s).isOk());
  EXPECT_EQ(s, "Grüße \"x\" \\y");
  ASSERT_TRUE(k.queryDword("COUNT", d).isOk());
  EXPECT_EQ(d, 42u);
  ASSERT_TRUE(k.queryBinary("blob", b).isOk());
  EXPECT_EQ(b, bytes);
  ASSERT_TRUE(k.queryString("", s).isOk());
  EXPECT_EQ(s, "default");

  // A value of another type and a missing value must stay distinguishable, both in the code and in
  // the older system number.
  Result r = k.queryDword("Name", d);
  EXPECT_EQ(r.code(), Errc::invalidArgument);
  EXPECT_EQ(r.legacyCode(), kErrorDatatypeMismatch);
  EXPECT_EQ(k.queryString("Missing", s).code(), Errc::notFound);
  EXPECT_EQ(k.queryString("Missing", s).legacyCode(), kErrorFileNotFound);

  expectValidRegedit4(hiveText(hiveFile(Hive::localMachine)), "HKEY_LOCAL_MACHINE");
  EXPECT_FALSE(std::filesystem::exists(hiveFile(Hive::currentUser)));  // the other hive untouched
  // Only the owner may read and write the file. The mask leaves out special mode bits, so just the
  // ordinary permissions are compared.
  EXPECT_EQ(std::filesystem::status(hiveFile(Hive::localMachine)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Registry, EnumeratesSubkeysSortedAndValuesInOrder) {
  RegKey root;
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\Enum", root).isOk());
  // The last name opens the existing Alpha and makes no fourth key.
  for (const char* n : {"beta", "Alpha", "gamma", "ALPHA"}) {
    RegKey sub;
    ASSERT_TRUE(root.createSubKey(n, sub).isOk());
  }
  for (const char* n : {"z", "a", "m"}) ASSERT_TRUE(root.setDword(n, 1).isOk());
  std::vector<std::string> names;
  ASSERT_TRUE(root.subKeyNames(names).isOk());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  std::vector<RegValue> vals;
  ASSERT_TRUE(root.values(vals).isOk());
  ASSERT_EQ(vals.size(), 3u);
  // Values keep the order in which they were set (z, a, m), while the subkey names above come back
  // sorted.
  EXPECT_EQ(vals[0].name, "z");
  EXPECT_EQ(vals[2].name, "m");
  std::size_t nk = 0, nv = 0;
  ASSERT_TRUE(root.queryInfo(nk, nv).isOk());
  EXPECT_EQ(nk, 3u);
  EXPECT_EQ(nv, 3u);
}

TEST_F(Registry, DeletesValuesKeysAndTrees) {
  RegKey top;
  // Creating the deepest key also makes the ones above it, and the open calls and deletes below
  // rely on that.
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\Del\\A\\B", top).isOk());
  ASSERT_TRUE(top.setDword("v", 1).isOk());
  RegKey del;
  ASSERT_TRUE(RegKey::open(Hive::currentUser, "software\\del", del).isOk());

  ASSERT_TRUE(top.deleteValue("V").isOk());
  EXPECT_EQ(top.deleteValue("v").code(), Errc::notFound);

  Result r = del.deleteSubKey("A");  // has a subkey: refused as the system did
  EXPECT_EQ(r.legacyCode(), kErrorAccessDenied);
  // A path may be given, and only its last key is removed: A is still there for the next line to
  // delete.
  ASSERT_TRUE(del.deleteSubKey("a\\b").isOk());
  ASSERT_TRUE(del.deleteSubKey("A").isOk());
  EXPECT_EQ(del.deleteSubKey("A").code(), Errc::notFound);

  // The handle top is pointed at a new key here and kept open while the tree above it is deleted,
  // for the checks on stale handles below.
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\Del\\X\\Y\\Z", top).isOk());
  ASSERT_TRUE(top.setString("s", "t").isOk());
  ASSERT_TRUE(deleteKeyTree(Hive::currentUser, "SOFTWARE\\DEL").isOk());
  RegKey gone;
  EXPECT_EQ(RegKey::open(Hive::currentUser, "Software\\Del", gone).code(), Errc::notFound);
  // A handle to a deleted key fails rather than bringing the key back.
  std::string s;
  EXPECT_EQ(top.queryString("s", s).legacyCode(), kErrorKeyDeleted);
  EXPECT_EQ(top.setString("s", "again").legacyCode(), kErrorKeyDeleted);
  RegKey sub;
  EXPECT_EQ(top.createSubKey("W", sub).legacyCode(), kErrorKeyDeleted);
  // None of the three refused calls may have created the key again.
  EXPECT_EQ(RegKey::open(Hive::currentUser, "Software\\Del", gone).code(), Errc::notFound);

  // deleteTree("") empties a key and keeps it.
  RegKey keep;
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\Keep\\Child", keep).isOk());
  // The same handle moves from the child up to its parent, which is the key to be emptied.
  ASSERT_TRUE(RegKey::open(Hive::currentUser, "Software\\Keep", keep).isOk());
  ASSERT_TRUE(keep.setDword("x", 1).isOk());
  ASSERT_TRUE(keep.deleteTree("").isOk());
  // Both counts start at 9 so that a zero must have been written by queryInfo.
  std::size_t nk = 9, nv = 9;
  ASSERT_TRUE(keep.queryInfo(nk, nv).isOk());
  EXPECT_EQ(nk + nv, 0u);
}

TEST_F(Registry, RefusesBadNames) {
  RegKey k;
  EXPECT_EQ(RegKey::create(Hive::currentUser, "Software\\bad\nname", k).code(), Errc::invalidArgument);
  // A single name of 256 characters is too long, however shallow the path.
  EXPECT_EQ(RegKey::create(Hive::currentUser, std::string(256, 'k'), k).code(), Errc::invalidArgument);
  std::string deep = "Software";
  // Counting starts at 1 because "Software" is the first level, so the path ends exactly at the
  // cap.
  for (std::size_t i = 1; i < kMaxKeyDepth; ++i) deep += "\\d";
  ASSERT_TRUE(RegKey::create(Hive::currentUser, deep, k).isOk());
  RegKey deeper;
  // The depth of the handle's own key counts too: 64 levels and two more make 66, though the
  // relative path is short.
  const Result r = k.createSubKey("one\\more", deeper);
  EXPECT_EQ(r.code(), Errc::invalidArgument);
  EXPECT_NE(r.message().find("66 levels deep"), std::string::npos) << r.message();
  EXPECT_EQ(RegKey::create(Hive::currentUser, deep + "\\x", deeper).code(), Errc::invalidArgument);
  ASSERT_TRUE(RegKey::create(Hive::currentUser, "Software\\ok", k).isOk());
  EXPECT_EQ(k.setDword("bad\rname", 1).code(), Errc::invalidArgument);
  EXPECT_FALSE(RegKey().setDword("x", 1).isOk());  // closed key
}

TEST_F(Registry, HiveFilesLiveUnderTheConfigurationRoot) {
  // Only the path is worked out here; the file itself appears with the first write below.
  EXPECT_EQ(hiveFile(Hive::localMachine), home() / "machine.reg");
  EXPECT_EQ(hiveFile(Hive::currentUser), home() / "user.reg");
  RegistryKey k(Hive::currentUser, "Software\\x");
  ASSERT_TRUE(k.setInt("n", -5).isOk());
  EXPECT_TRUE(std::filesystem::exists(home() / "user.reg"));
  EXPECT_EQ(k.getInt("n", 0), -5);
}

TEST_F(Registry, ReadsAHiveEditedByHand) {
  writeFileAtomically(hiveFile(Hive::currentUser),
                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Hand]\n\"Made\"=\"by hand\"\n")
      .isOk();
  RegistryKey k(Hive::currentUser, "software\\hand");
  // This read brings the hive into memory, so the read after the second write has to notice that
  // the file has changed.
  EXPECT_EQ(k.getString("made", "none"), "by hand");
  // Edited again behind our back, with the same size: still seen.
  ASSERT_TRUE(writeFileAtomically(hiveFile(Hive::currentUser),
                                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Hand]\n\"Made\"=\"BY HAND\"\n")
                  .isOk());
  EXPECT_EQ(k.getString("made", "none"), "BY HAND");
}

TEST_F(Registry, AHiveThatCannotBeReadIsKeptAsideBeforeItIsReplaced) {
  // One value is readable and one is not, so a partial read can be told from a read that gave up.
  const std::string damaged =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\D]\n\"ok\"=dword:00000001\n\"broken\"=dword:zz\n";
  ASSERT_TRUE(writeFileAtomically(hiveFile(Hive::currentUser), damaged).isOk());
  RegistryKey k(Hive::currentUser, "Software\\D");
  EXPECT_EQ(k.getInt("ok", 0), 1);  // what could be read is there
  // The first change is what replaces the damaged file, so the old text must be set aside before
  // it, byte for byte.
  ASSERT_TRUE(k.setInt("new", 2).isOk());
  EXPECT_EQ(hiveText(home() / "user.reg.damaged"), damaged);
  EXPECT_EQ(k.getInt("ok", 0), 1);
  EXPECT_EQ(k.getInt("new", 0), 2);
  expectValidRegedit4(hiveText(hiveFile(Hive::currentUser)), "HKEY_CURRENT_USER");
}

// A program starting tells of a hive set aside once: the first to ask is answered, by a hive set
// aside now or by an earlier change; nobody after it, and nothing while the hives read well.
TEST_F(Registry, AHiveSetAsideIsAnsweredOnceToTheFirstToAsk) {
  EXPECT_TRUE(takeHivesSetAside().empty());
  const std::string damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\D]\n\"broken\"=dword:zz\n";
  const std::filesystem::path kept = home() / "user.reg.damaged";
  // In the first round the question itself finds the damaged hive and sets it aside. In the second
  // a write has already done so, and the question only reports it.
  for (const bool changedFirst : {false, true}) {
    SCOPED_TRACE(changedFirst);
    ASSERT_TRUE(writeFileAtomically(hiveFile(Hive::currentUser), damaged).isOk());
    if (changedFirst) ASSERT_TRUE(RegistryKey(Hive::currentUser, "Software\\D").setInt("new", 2).isOk());
    EXPECT_EQ(takeHivesSetAside(), std::vector<std::filesystem::path>{kept});
    EXPECT_EQ(hiveText(kept), damaged);
    // The hive in place is well formed in both rounds, also in the one where nothing was written
    // through a key.
    expectValidRegedit4(hiveText(hiveFile(Hive::currentUser)), "HKEY_CURRENT_USER");
    EXPECT_TRUE(takeHivesSetAside().empty());
    EXPECT_EQ(hiveText(kept), damaged);
  }
  EXPECT_FALSE(std::filesystem::exists(home() / "machine.reg.damaged"));
}

// Hostile hives: keys 200 levels deep over many lines, and one header line of 1 MB. Both read
// what they can, refuse what is too deep, save at a size in proportion to what they hold and free.
TEST_F(Registry, DeepHivesLoadSaveSmallAndKeepTheRest) {
  std::string levels = "REGEDIT4\n\n";
  std::string path = "HKEY_CURRENT_USER";
  // Each level gets its own header with the full path, so the text grows with the square of the
  // depth although each key holds just one small value.
  for (int i = 0; i < 200; ++i) {
    path += "\\level";
    levels += "[" + path + "]\n\"n\"=dword:00000001\n\n";
  }
  std::string line = "REGEDIT4\n\n[HKEY_CURRENT_USER";
  while (line.size() < (1u << 20)) line += "\\k";
  line += "]";
  for (const std::string& body : {levels, line}) {
    SCOPED_TRACE(body.size());
    // The good key comes last, so it is found only if reading goes on after the refused headers.
    const std::string hive = body + "\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"v\"=\"still here\"\n";
    ASSERT_TRUE(writeFileAtomically(hiveFile(Hive::currentUser), hive).isOk());
    RegistryKey kept(Hive::currentUser, "Software\\Kept");
    EXPECT_EQ(kept.getString("v"), "still here");
    // A change forces a save, which writes just the levels that were accepted and so comes out
    // smaller than the input.
    ASSERT_TRUE(kept.setString("w", "new").isOk());
    const std::string saved = hiveText(hiveFile(Hive::currentUser));
    EXPECT_LT(saved.size(), hive.size());
    RegKeyNode reread;
    EXPECT_TRUE(parseHive(saved, "HKEY_CURRENT_USER", reread).isOk());
    EXPECT_EQ(hiveText(home() / "user.reg.damaged"), hive);
    EXPECT_EQ(kept.getString("w"), "new");
  }
}

TEST_F(Registry, WriteInterruptedBeforeRenameLeavesTheOldHive) {
  RegistryKey k(Hive::currentUser, "Software\\Halvane Corp\\Halvane Discforge\\Settings");
  ASSERT_TRUE(k.setString("Keep", "old").isOk());
  const std::string before = hiveText(hiveFile(Hive::currentUser));
  // What the configuration root holds after a good write (the hive, its lock, and whatever the
  // process's first write made, such as its cache folder).
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home())) names.insert(e.path().filename().string());
    return names;
  };
  // Taken after one good write, so files that stay for good, such as the lock, are not mistaken
  // for leftovers.
  const std::set<std::string> held = listing();
  ASSERT_TRUE(held.count("user.reg"));

  int calls = 0;
  // The hook runs before the new file takes the target's place, and an error from it stops the
  // save. It refers to a local counter, so it must be removed before the test ends.
  AtomicFile::setCommitHook([&](const std::filesystem::path& target) {
    ++calls;
    EXPECT_EQ(target, hiveFile(Hive::currentUser));
    return Result::error(Errc::io, "power lost");
  });
  Result r = k.setString("Keep", "new");
  Result r2 = k.setInt("Added", 1);
  AtomicFile::setCommitHook(nullptr);

  EXPECT_EQ(r.message(), "power lost");
  EXPECT_FALSE(r2.isOk());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(hiveText(hiveFile(Hive::currentUser)), before);
  // No temporary files left behind, and memory agrees with the file.
  EXPECT_EQ(listing(), held);
  // The change had been refused on disk, so the value in memory must have gone back as well.
  EXPECT_EQ(k.getString("Keep", ""), "old");
  EXPECT_FALSE(k.hasValue("Added"));
}

// The done-when case: a value written by one process is read by another, and a process that
// had read the hive sees the other's change.
TEST_F(Registry, ValueWrittenByOneProcessIsReadByAnother) {
  RegistryKey k(Hive::localMachine, "Software\\Shared");
  ASSERT_TRUE(k.setDword("Gen", 1).isOk());
  // The hive is now in this process's memory, so the reads after the child's writes must detect
  // that this copy is out of date.
  ASSERT_EQ(k.getDword("Gen", 0), 1u);  // loaded in this process

  // The child starts with a copy of the parent's loaded hive.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RegistryKey c(Hive::localMachine, "SOFTWARE\\SHARED");
    // The exit status tells the parent which step failed.
    int rc = 0;
    if (c.getDword("gen", 0) != 1) rc = 10;
    if (!c.setDword("Gen", 2).isOk()) rc = 11;  // same size of file as before
    if (!c.setString("FromChild", "hello").isOk()) rc = 12;
    // Leaves at once, so the child does not run the rest of the tests or the parent's exit
    // handlers.
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(k.getDword("Gen", 0), 2u);
  EXPECT_EQ(k.getString("fromchild", ""), "hello");
}

// Several processes writing at once lose nothing: each re-reads the hive under the lock.
TEST_F(Registry, ConcurrentWritersInSeveralProcessesLoseNothing) {
  // Four processes with 25 values each, plus the one set at the start, must leave 101 values.
  constexpr int kProcs = 4, kEach = 25;
  RegistryKey k(Hive::currentUser, "Software\\Race");
  ASSERT_TRUE(k.setInt("start", 1).isOk());
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own handle after the fork and writes names that carry its number, so
      // no two writers set the same value.
      RegistryKey c(Hive::currentUser, "Software\\Race");
      for (int i = 0; i < kEach; ++i)
        if (!c.setInt("p" + std::to_string(p) + "_" + std::to_string(i), i).isOk()) _exit(1);
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(k.values().size(), static_cast<std::size_t>(1 + kProcs * kEach));
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(k.getInt("P" + std::to_string(p) + "_" + std::to_string(i), -1), i);
  expectValidRegedit4(hiveText(hiveFile(Hive::currentUser)), "HKEY_CURRENT_USER");
}

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Two threads share each of the two keys, so writers meet both in one key and in
      // neighbouring ones. Four threads with 20 values each give 80.
      RegistryKey k(Hive::currentUser, "Software\\Threads\\T" + std::to_string(t % 2));
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(k.setInt("v" + std::to_string(t) + "_" + std::to_string(i), i).isOk());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(RegistryKey(Hive::currentUser, "Software\\Threads\\T0").values().size() +
                RegistryKey(Hive::currentUser, "Software\\Threads\\T1").values().size(),
            80u);
}

// A batch saves the hive once, at the end of the outermost batch, with every change of the scope
// (from any thread); until then the file is as it was. A failed save loses the scope's changes,
// and later changes are saved one by one again.
TEST_F(Registry, BatchSavesOnceAtTheEndOfItsScope) {
  RegistryKey k(Hive::localMachine, "Software\\Seeded");
  ASSERT_TRUE(k.setString("Before", "1").isOk());
  const std::string before = hiveText(hiveFile(Hive::localMachine));
  std::vector<std::filesystem::path> saves;
  // This hook lets every save pass and only records it, so the length of the list is the number of
  // saves.
  AtomicFile::setCommitHook([&](const std::filesystem::path& target) {
    saves.push_back(target);
    return Result::ok();
  });
  {
    RegistryBatch batch(Hive::localMachine);
    {
      RegistryBatch inner(Hive::localMachine);
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(k.subKey("Sub" + std::to_string(i)).setInt("v", i).isOk());
      // Committing the inner batch succeeds but saves nothing, as the empty list further down
      // shows.
      EXPECT_TRUE(inner.commit().isOk());
    }
    // The batch covers changes from other threads too; the join makes sure this one is done before
    // the commit.
    std::thread([&] { EXPECT_TRUE(k.setString("FromThread", "t").isOk()); }).join();
    EXPECT_TRUE(k.deleteValue("Before").isOk());
    EXPECT_EQ(k.subKey("Sub7").getInt("v", -1), 7);  // read back before the save
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(hiveText(hiveFile(Hive::localMachine)), before);
    EXPECT_TRUE(batch.commit().isOk());
    EXPECT_EQ(saves.size(), 1u);
  }
  // Checked again after the scope has closed: the batch's end must not add a second save after the
  // explicit commit.
  EXPECT_EQ(saves, std::vector<std::filesystem::path>{hiveFile(Hive::localMachine)});
  const std::string after = hiveText(hiveFile(Hive::localMachine));
  expectValidRegedit4(after, "HKEY_LOCAL_MACHINE");
  EXPECT_NE(after.find("\"FromThread\"=\"t\""), std::string::npos);
  EXPECT_NE(after.find("Seeded\\Sub9]"), std::string::npos);
  EXPECT_EQ(after.find("\"Before\""), std::string::npos);

  AtomicFile::setCommitHook([&](const std::filesystem::path&) { return Result::error(Errc::io, "power lost"); });
  Result lost;
  {
    RegistryBatch batch(Hive::localMachine);
    // The change itself succeeds because it is only made in memory. The failure appears at the
    // commit.
    EXPECT_TRUE(k.setString("Lost", "x").isOk());
    lost = batch.commit();
  }
  AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(lost.message(), "power lost");
  EXPECT_EQ(hiveText(hiveFile(Hive::localMachine)), after);
  // Memory must drop the change together with the file, or a later save would bring it back.
  EXPECT_FALSE(k.hasValue("Lost"));
  // With the batch over, a single change reaches the file at once again.
  ASSERT_TRUE(k.setString("Single", "s").isOk());
  EXPECT_NE(hiveText(hiveFile(Hive::localMachine)).find("\"Single\"=\"s\""), std::string::npos);
}

// Whether the kernel lists process `pid` as waiting for a file lock another holds ("->" rows of
// /proc/locks).
static bool waitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  // The spaces around the number keep process 12 from matching a line about process 123.
  const std::string owner = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(owner) != std::string::npos) return true;
  return false;
}

// A batch holds the hive's lock: another process's change waits for the save and is applied to
// the saved hive, so nothing is lost on either side.
TEST_F(Registry, AnotherProcessWritesAfterTheBatch) {
  RegistryKey k(Hive::localMachine, "Software\\Shared");
  ASSERT_TRUE(k.setDword("Gen", 1).isOk());
  // The pipe holds the child back until the parent has an open batch with a change in it.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();  // before the batch: the child's hive store knows no batch
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child gives up its own write end; otherwise its read could never see the end of the pipe
    // if the parent died without writing.
    close(go[1]);
    char x;
    if (read(go[0], &x, 1) != 1) _exit(2);
    RegistryKey c(Hive::localMachine, "Software\\Shared");
    // Reading the parent's value as well proves that the child's change was applied to the saved
    // hive and not to the older copy it had from the fork.
    _exit(c.setString("Child", "c").isOk() && c.getString("Parent") == "p" ? 0 : 1);
  }
  close(go[0]);
  {
    RegistryBatch batch(Hive::localMachine);
    ASSERT_TRUE(k.setString("Parent", "p").isOk());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    // The child's change is made while the batch is open: it must wait for the lock.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Watches the kernel's lock list instead of sleeping for a fixed time, so the commit comes
    // only when the child is known to be blocked. The limit of 60 seconds keeps a failure from
    // hanging the run.
    while (!waitsForALock(pid) && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(waitsForALock(pid)) << "the child never waited for the hive's lock";
    ASSERT_TRUE(batch.commit().isOk());
  }
  close(go[1]);
  int status = 0;
  // Waits for the child only after the batch's scope has closed, since the child needs the lock
  // that the batch holds.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(k.getString("Parent"), "p");
  EXPECT_EQ(k.getString("Child"), "c");
}

// Sets environment variables for one scope and puts them back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    // Only the first call for a name records the old value, so setting the same variable twice
    // still restores what was there before the test.
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv. An empty
      // optional means the variable was not set.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // A null value removes the variable, which differs from setting it to an empty string.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Each step removes or spoils the variable that ranked highest, and the next one takes over:
// DISCFORGE_HOME, then XDG_CONFIG_HOME, then HOME. The answers change within one process, so the
// environment must be read anew on each call. Only paths are compared, so none of these folders
// has to exist.
TEST(RegistryRoot, FollowsTheEnvironment) {
  EnvGuard env;
  env.set("DISCFORGE_HOME", "/srv/df");
  env.set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(hiveFile(Hive::currentUser), std::filesystem::path("/srv/df/user.reg"));
  EXPECT_EQ(dataRoot(), std::filesystem::path("/srv/df/data"));
  EXPECT_EQ(cacheRoot(), std::filesystem::path("/srv/df/cache"));
  env.set("DISCFORGE_HOME", nullptr);
  EXPECT_EQ(hiveFile(Hive::currentUser), std::filesystem::path("/xdg/halvane/user.reg"));
  env.set("XDG_CONFIG_HOME", "relative/is/ignored");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(hiveFile(Hive::localMachine), std::filesystem::path("/home/someone/.config/halvane/machine.reg"));
  // Cleared because the machine running the test may have it set, and then the cache would not
  // fall back to HOME.
  env.set("XDG_CACHE_HOME", nullptr);
  EXPECT_EQ(cacheRoot(), std::filesystem::path("/home/someone/.cache/halvane"));
}
