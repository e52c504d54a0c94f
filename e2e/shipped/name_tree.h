// A tree of files whose names come from a wide alphabet, made from a seed: names that differ only
// in case, every character ISO 9660 or Joliet forbids, names that look like "~n" corrections or
// carry ";1" versions, 8.3 look-alikes, long names, empty extensions, leading dots and dashes,
// folders nested deep; then links to folders and names of dots and blanks (makeHard). Every file's bytes differ from
// every other's, so a file is known by them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace e2e::shipped {

// The seed and size of a run: E2E_NAME_TREE_SEED, E2E_NAME_TREE_FILES and E2E_NAME_TREE_DOT_ONLY
// (0 leaves out the names made only of dots, "...", "....") when set.
struct NameTreeSize {
  unsigned seed = 131;
  int files = 90;
  bool dotOnly = true;
  static NameTreeSize fromEnvironment() {
    NameTreeSize s;
    if (const char* v = std::getenv("E2E_NAME_TREE_SEED")) s.seed = unsigned(std::strtoul(v, nullptr, 10));
    if (const char* v = std::getenv("E2E_NAME_TREE_FILES")) s.files = std::max(1, std::atoi(v));
    if (const char* v = std::getenv("E2E_NAME_TREE_DOT_ONLY")) s.dotOnly = std::atoi(v) != 0;
    return s;
  }
};

class NameTree {
 public:
  explicit NameTree(unsigned seed) : rng_(seed) {}

  // Makes the tree below `root`; answers the number of files.
  int make(const std::filesystem::path& root, int files) {
    std::filesystem::create_directories(root);
    folders_ = {root};
    int made = 0;
    while (made < files) {
      const std::filesystem::path folder = folders_[pick(folders_.size())];
      // A folder now and then, never deeper than the disc allows (eight levels with the root).
      if (pick(6) == 0 && depthOf(root, folder) < 6) {
        for (const std::string& name : cluster()) {
          std::error_code ec;
          if (std::filesystem::create_directory(folder / name, ec)) folders_.push_back(folder / name);
        }
        continue;
      }
      for (const std::string& name : cluster()) {
        if (made >= files) break;
        const std::filesystem::path file = folder / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(file))) continue;
        std::ofstream out(file, std::ios::binary);
        // The file's number, then a length of its own (one file is empty).
        std::string bytes = made == 0 ? std::string() : "file " + std::to_string(made) + "\n";
        if (made) bytes.append(pick(2600), char('a' + made % 26));
        out << bytes;
        if (out) ++made;
      }
    }
    return made;
  }

  // What trips a walk and a name rule beyond the alphabet, added to a tree `make` made: links to
  // the folder itself, to the one above, to a sibling folder, twice to a folder `outside` the tree
  // (made here, with files of its own) and two that lead to each other; names made of dots and
  // blanks; a name in NFC beside the same name in NFD; names of 64, 65 and 110 characters that
  // differ only after the 64th. Answers the number of files made, those outside included: each is
  // one file the disc should hold once.
  int makeHard(const std::filesystem::path& root, const std::filesystem::path& outside, bool dotOnly) {
    namespace fs = std::filesystem;
    int made = 0;
    const auto file = [&](const fs::path& path) {
      if (fs::exists(fs::symlink_status(path))) return;
      std::ofstream out(path, std::ios::binary);
      out << "hard file " << made << " " << path.filename().string() << "\n";
      out << std::string(pick(3000), char('A' + made % 26));
      if (out) ++made;
    };
    fs::create_directories(outside / "deeper");
    file(outside / "far.txt");
    file(outside / "deeper" / "farther.txt");

    // Folders below the root, deepest last; the links go into one of them and into the root.
    std::vector<fs::path> below(folders_.begin() + 1, folders_.end());
    const fs::path inner = below.empty() ? root / "inner" : below[pick(below.size())];
    fs::create_directories(inner);
    file(inner / "inside.txt");
    fs::create_directory_symlink(".", root / "here");
    fs::create_directory_symlink(".", inner / "dirloop");
    fs::create_directory_symlink("..", inner / "up");
    fs::create_directories(root / "sibling");
    file(root / "sibling" / "sib.txt");
    fs::create_directory_symlink("sibling", root / "to sibling");
    fs::create_directory_symlink(outside, root / "out");
    fs::create_directory_symlink(outside, inner / "out again");
    fs::create_symlink("loop b", root / "loop a");
    fs::create_symlink("loop a", root / "loop b");

    // Dots and blanks, each name in two folders.
    std::vector<std::string> names = {". .", " .", ". ", " . ", "  ", ".. .", ". ..", "a . b", "a..", "..a", " .a"};
    if (dotOnly) names.insert(names.end(), {"...", "....", "....."});
    // NFC and NFD of one name: e with acute as one character, and as e and a combining acute.
    names.insert(names.end(),
                 {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt", "\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m"});
    // 64, 65 and 110 characters, alike in the first 64.
    const std::string first64 = letters(60) + "-64-";
    names.insert(names.end(), {first64, first64 + "a", first64 + "b", first64 + letters(45) + "1",
                               first64 + letters(45) + "2", first64 + ".txt"});
    for (const fs::path& folder : {root, inner})
      for (const std::string& name : names) file(folder / name);
    // A folder of such a name holds a file too.
    fs::create_directories(root / " . . " / (first64 + "c"));
    file(root / " . . " / (first64 + "c") / "deep.txt");
    return made;
  }

  // Names to give folders made in the layout (Disc > Create Directory): dots and blanks, characters
  // either file system forbids, NFD, longer than either allows.
  std::vector<std::string> directoryNames(bool dotOnly) {
    std::vector<std::string> names = {". .",         " . ",    "a;b",   "x*y?z", "a:b|c",    "cafe\xCC\x81",
                                      "caf\xC3\xA9", "~1",     "d.i.r", " lead", "trail . ", letters(64) + "x",
                                      letters(110),  "TAB\tCH"};
    // "." and ".." in a script's path are names like "...": corrected as any name of dots alone.
    if (dotOnly) names.insert(names.end(), {".", "..", "...", "...."});
    return names;
  }

 private:
  std::size_t pick(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0; }

  static int depthOf(const std::filesystem::path& root, const std::filesystem::path& folder) {
    int depth = 0;
    for (const auto& part : std::filesystem::relative(folder, root))
      if (part != ".") ++depth;
    return depth;
  }

  // A letter-for-letter case change of an ASCII or two-byte Latin/Greek letter name.
  std::string recased(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (std::isalpha(c) && pick(2)) {
        out += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
      } else if (c == 0xC3 && i + 1 < name.size() && pick(2)) {
        // Latin-1 letters: U+00C0..U+00DE and U+00E0..U+00FE differ by 0x20 in their second byte.
        const auto d = static_cast<unsigned char>(name[i + 1]);
        out += name[i];
        out += char(d >= 0x80 && d <= 0x9E && d != 0x97   ? d + 0x20
                    : d >= 0xA0 && d <= 0xBE && d != 0xB7 ? d - 0x20
                                                          : d);
        ++i;
      } else {
        out += name[i];
      }
    }
    return out;
  }

  std::string anyOf(const std::vector<std::string>& pool) { return pool[pick(pool.size())]; }

  // Characters from every corner: what both file systems allow, what either forbids, and beyond.
  std::string character() {
    static const std::vector<std::string> pool = {
        "a",
        "B",
        "z",
        "Q",
        "0",
        "9",
        "_",
        "-",
        ".",
        " ",
        "~",
        ";",
        "*",
        ":",
        "?",
        "\\",
        "\t",
        "\x01",
        "\x1F",
        "\"",
        "<",
        ">",
        "|",
        ",",
        "=",
        "+",
        "[",
        "]",
        "{",
        "}",
        "!",
        "#",
        "$",
        "%",
        "&",
        "'",
        "(",
        ")",
        "@",
        "^",
        "`",
        "\x7F",
        "\xC3\xA4",          // ä
        "\xC3\x84",          // Ä
        "\xC3\x9F",          // ß
        "\xC3\xA9",          // é
        "\xCE\xA3",          // Σ
        "\xCF\x83",          // σ
        "\xE6\x97\xA5",      // 日
        "\xE2\x82\xAC",      // €
        "\xF0\x9F\x98\x80",  // 😀, outside UCS-2
    };
    return anyOf(pool);
  }
  std::string letters(std::size_t n) {
    std::string s;
    while (n--) s += char("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[pick(62)]);
    return s;
  }

  // One name of a family.
  std::string name() {
    switch (pick(11)) {
      case 0:
        return anyOf({"README.txt", "Makefile", "photos", "Report 1996.doc", "\xC3\xA4rger.txt",
                      "stra\xC3\x9F"
                      "e.txt",
                      "setup.exe", "a", "x.y.z"});
      case 1: {  // forbidden and unusual characters
        std::string s;
        for (std::size_t n = 1 + pick(12); n; --n) s += character();
        return s;
      }
      case 2:
        return anyOf({"REPORT~1.DOC", "report~1.doc", "REPORT~2.DOC", "README~1.TXT", "a~1", "~1", "PHOTOS~1",
                      "X_1.TXT", "README_1.TXT"});
      case 3: return anyOf({"name;1.txt", "file.txt;1", "x;2", "a;b;c", ";1", "DOC.TXT;32767", "dir;1", "v;0"});
      case 4:
        return anyOf({"ABCDEFGH.TXT", "abcdefgh.txt", "ABCDEFGHI.TXT", "ABCDEFGH.TEXT", "A.B.C", "NOEXT", "FILE.TX",
                      "12345678.123"});
      case 5: return letters(30 + pick(80)) + (pick(2) ? "." + letters(1 + pick(8)) : std::string());
      case 6: return letters(1 + pick(10)) + anyOf({".", "..", ". ", " ."});
      case 7: return anyOf({".", "-", "--", "..."}) + letters(1 + pick(8)) + (pick(2) ? ".txt" : "");
      case 8: {  // long and wide: characters that take two to four bytes
        std::string s;
        for (std::size_t n = 40 + pick(40); n; --n) s += pick(3) ? letters(1) : character();
        return s;
      }
      case 9: return " " + letters(1 + pick(6)) + " ";
      default: return letters(1 + pick(8)) + "." + letters(pick(4));
    }
  }

  // A name, and sometimes its spellings in other cases beside it.
  std::vector<std::string> cluster() {
    std::string first = name();
    std::vector<std::string> out;
    const auto take = [&](const std::string& n) {
      if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.size() > 255) return;
      for (const std::string& o : out)
        if (o == n) return;
      out.push_back(n);
    };
    take(first);
    for (std::size_t k = pick(3) ? 0 : 1 + pick(3); k; --k) take(recased(first));
    if (pick(8) == 0) take(first + ";1");
    return out;
  }

  std::mt19937 rng_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace e2e::shipped
