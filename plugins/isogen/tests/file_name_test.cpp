// Name rules of the ISO 9660 generator, one table per file-name convention.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plugins/isogen/file_name.h"
#include "plugins/isogen/name_rules.h"

using namespace fsgen;
using namespace fsgen::isogen;

namespace {

struct NameCase {
  std::string name;
  int fileValid, dirValid;
  std::string madeFile, madeDir;  // what the corrections give
};

void checkTable(FSysType c, const std::vector<NameCase>& table) {
  for (const auto& t : table) {
    SCOPED_TRACE("convention " + std::to_string(c) + ": '" + t.name + "'");
    EXPECT_EQ(isFileNameValid(t.name, c), t.fileValid);
    EXPECT_EQ(isDirNameValid(t.name, c), t.dirValid);
    std::string f = t.name, d = t.name;
    makeFileNameValid(f, c);
    makeDirNameValid(d, c);
    EXPECT_EQ(f, t.madeFile);
    EXPECT_EQ(d, t.madeDir);
    if (!f.empty()) {
      EXPECT_EQ(isFileNameValid(f, c), 1) << "corrected file name '" << f << "'";
    }
    if (!d.empty()) {
      EXPECT_EQ(isDirNameValid(d, c), 1) << "corrected directory name '" << d << "'";
    }
  }
}

const std::string e_acute = "\xC3\xA9";  // é in UTF-8
const std::string i_diaeresis = "\xC3\xAF";
const std::string greek = "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";  // ελληνικά
// 日本語のファイル
const std::string japanese =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB";
const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600

std::string times(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

}  // namespace

TEST(NameRules, Iso9660Convention) {
  checkTable(kFSysIso9660, {
                               {"README.TXT", 1, 0, "README.TXT", "README"},
                               {"readme.txt", 0, 0, "README.TXT", "README"},  // lower case is not valid
                               {"A B-C.TXT", 0, 0, "A_B_C.TXT", "A_B_C"},
                               {"ABCDEFGHIJ.TEXT", 0, 0, "ABCDEFGH.TEX", "ABCDEFGH"},
                               {"A.B.C", 0, 0, "A_B.C", "A_B"},  // the last dot separates; the first becomes '_'
                               // A ';' is a character of the source name, corrected like any other, never a version.
                               {"FILE.TXT;1", 0, 0, "FILE.TXT", "FILE"},
                               {"name;1.txt", 0, 0, "NAME_1.TXT", "NAME_1"},
                               {"DIR", 1, 1, "DIR", "DIR"},
                               {"NH.", 1, 0, "NH", "NH"},  // a folder's final '.' would stand in its identifier
                               {".config", 0, 0, ".CON", "_CONFIG"},  // a folder's name before any extension
                               {"DIR;1", 0, 0, "DIR_1", "DIR_1"},
                               {"ABCDEFGHI", 0, 0, "ABCDEFGH", "ABCDEFGH"},
                               {"_1", 1, 1, "_1", "_1"},
                               // A UTF-8 character outside the set is one '_', however many bytes it has.
                               {e_acute + "T" + e_acute + ".TXT", 0, 0, "_T_.TXT", "_T_"},
                               {"\xFF"
                                "A",
                                0, 0, "_A", "_A"},  // a stray byte likewise
                           });
}

TEST(NameRules, MsDosConvention) {
  checkTable(kFSysMsDos,
             {
                 {"caf" + e_acute + ".txt", 1, 1, "CAF" + e_acute + ".TXT", "CAF" + e_acute + ".TXT"},  // kept
                 {"a+b!.txt", 1, 1, "A+B!.TXT", "A+B!.TXT"},
                 {"my file.txt", 0, 0, "MY_FILE.TXT", "MY_FILE.TXT"},
                 {"A.B.C", 0, 0, "A_B.C", "A_B.C"},
                 {"FILE.TXT;1", 0, 0, "FILE.TXT", "FILE.TXT"},
                 {"a;b.txt", 0, 0, "A_B.TXT", "A_B.TXT"},
                 {".config", 0, 0, ".CON", "_CONFIG"},
                 {"DIR.EXT", 1, 1, "DIR.EXT", "DIR.EXT"},
                 // A directory identifier has no separator to end in; a file's final '.' is its own.
                 {"DIR.", 1, 0, "DIR", "DIR"},
                 {"X..", 0, 0, "X_", "X_"},
                 {"X. ", 0, 0, "X", "X"},
                 {". .", 0, 0, "__", "__"},
                 {"ABCDEFGHIJ.TXT", 0, 0, "ABCDEFGH.TXT", "ABCDEFGH.TXT"},
                 {"A[1].TXT", 0, 0, "A_1_.TXT", "A_1_.TXT"},
                 // Lengths count characters, each one byte on the disc: five é fit, nine are cut to eight, and
                 // so are Greek, Japanese and emoji names, never inside a character.
                 {times(e_acute, 5) + ".TXT", 1, 1, times(e_acute, 5) + ".TXT", times(e_acute, 5) + ".TXT"},
                 {times(e_acute, 9) + ".TXT", 0, 0, times(e_acute, 8) + ".TXT", times(e_acute, 8) + ".TXT"},
                 {greek + "_223.h", 0, 0, greek + ".H", greek + ".H"},
                 {japanese + "\xE5\x90\x8D.txt", 0, 0, japanese + ".TXT", japanese + ".TXT"},
                 {times(grin, 9) + "." + times(grin, 4), 0, 0, times(grin, 8) + "." + times(grin, 3),
                  times(grin, 8) + "." + times(grin, 3)},
                 {"BAD\xFF.TXT", 0, 0, "BAD_.TXT", "BAD_.TXT"},  // not UTF-8: replaced
                 {"", 0, 0, "", ""},
             });
  // Any convention other than 1 and 2 is treated as MS-DOS.
  EXPECT_EQ(isFileNameValid("a+b.txt", static_cast<FSysType>(7)), 1);
  EXPECT_EQ(isFileNameValid("a b.txt", kFSysJoliet), 0);
}

TEST(NameRules, LongNameConvention) {
  const std::string name35(35, 'n'), base10(10, 'b'), ext25(25, 'e');
  checkTable(kFSysLongNames,
             {
                 {"My Long File Name.text", 1, 1, "MY LONG FILE NAME.TEXT", "MY LONG FILE NAME.TEXT"},
                 {" leading.txt", 0, 0, "LEADING.TXT", "LEADING.TXT"},
                 {"trailing.txt ", 0, 0, "TRAILING.TXT", "TRAILING.TXT"},
                 {name35, 0, 0, std::string(29, 'N'), std::string(29, 'N')},
                 {base10 + "." + ext25, 0, 0, std::string(10, 'B') + "." + std::string(19, 'E'),
                  std::string(10, 'B') + "." + std::string(19, 'E')},
                 {"a.b.c", 0, 0, "A_B.C", "A_B.C"},
                 {"DIR.", 1, 0, "DIR", "DIR"},
                 {"X .", 1, 0, "X_", "X_"},
                 {"X. ", 0, 0, "X", "X"},
                 {"X..", 0, 0, "X_", "X_"},
                 {"file.txt;1", 0, 0, "FILE.TXT_1", "FILE.TXT_1"},
                 {"name;1.txt", 0, 0, "NAME_1.TXT", "NAME_1.TXT"},
                 {".config", 1, 0, ".CONFIG", "_CONFIG"},
                 {std::string(30, 'D'), 0, 1, std::string(29, 'D'), std::string(29, 'D')},  // 30 is a directory's limit
                 {"na" + i_diaeresis + "ve.txt", 1, 1, "NA" + i_diaeresis + "VE.TXT", "NA" + i_diaeresis + "VE.TXT"},
                 {times(e_acute, 35), 0, 0, times(e_acute, 29), times(e_acute, 29)},
                 {times(e_acute, 30), 0, 1, times(e_acute, 29), times(e_acute, 29)},
                 {"what?.txt", 0, 0, "WHAT_.TXT", "WHAT_.TXT"},
             });
}

// "." and ".." are a folder and its parent to every reader: names of dots alone are corrected
// like any other name a convention refuses, under each convention, for files and folders.
TEST(NameRules, NamesOfDotsAloneAreCorrected) {
  const std::vector<NameCase> dots = {
      {".", 0, 0, "_", "_"},
      {"..", 0, 0, "_", "_"},
      {"...", 0, 0, "__", "__"},
      {" .. ", 0, 0, "_", "_"},
  };
  for (FSysType c : {kFSysMsDos, kFSysIso9660, kFSysLongNames}) checkTable(c, dots);
}

TEST(NameRules, SubdirectoryDepthAndNameLengths) {
  for (int level : {0, 9, 100}) EXPECT_EQ(canAddSubDir(static_cast<std::uint16_t>(level)), 0) << level;
  for (int level = 1; level <= 8; ++level) EXPECT_EQ(canAddSubDir(static_cast<std::uint16_t>(level)), 1) << level;
  EXPECT_EQ(nameMaxChars(kFSysLongNames), 30);
  EXPECT_EQ(nameMaxChars(kFSysMsDos), 11);
  EXPECT_EQ(nameMaxChars(kFSysIso9660), 11);
}

TEST(CDFileName, ErrorBitsVersionAndLength) {
  struct Case {
    std::string text;
    std::int16_t version;
    std::uint16_t flags;
    int result;
    std::string name;
    std::int16_t builtVersion;
    std::uint16_t length;
    int errors;
  } cases[] = {
      {"FILE.TXT", 1, kNameVersionOk, 1, "FILE.TXT", 1, 10, 0},
      {"FILE.TXT;12", 0, kNameVersionOk, 1, "FILE.TXT", 12, 11, 0},
      {"FILE.TXT;12", 3, kNameVersionOk, 1, "FILE.TXT", 3, 10, 0},  // the argument wins
      {"FILE.TXT;1", 0, 0, 0, "FILE.TXT", 0, 8, CDFnameErrors::kVersionInvalid},
      {"FILE.TXT", 2, 0, 0, "FILE.TXT", 0, 8, CDFnameErrors::kVersionInvalid},
      {"FILE.TXT", -1, kNameVersionOk, 0, "FILE.TXT", 0, 8, CDFnameErrors::kVersionInvalid},
      {"FILE.TXT;99999", 0, kNameVersionOk, 0, "FILE.TXT", 0, 8, CDFnameErrors::kVersionInvalid},
      {"  SPACED.TXT  ", 0, 0, 1, "SPACED.TXT", 0, 10, 0},  // trimming is not an error
      {"   ", 0, 0, 1, "", 0, 0, 0},
      {"NOEXT", 0, 0, 1, "NOEXT", 0, 5, 0},
      {"CAF" + e_acute + ".TXT", 0, 0, 1, "CAF" + e_acute + ".TXT", 0, 8, 0},  // characters, not bytes
      {"TOOLONGNAME.TEXT", 0, kNameIsoChars, 0, "TOOLONGN.TEX", 0, 12, CDFnameErrors::kNameTooLong},
      {"low.txt", 0, kNameIsoChars, 0, "LOW.TXT", 0, 7, CDFnameErrors::kCharsReplaced},
      {"low.txt", 0, kNameUpper | kNameIsoChars, 1, "LOW.TXT", 0, 7, 0},
      // The ISO table wins over the relaxed one, which wins over MS-DOS.
      {"a b", 0, kNameIsoChars | kNameRelaxedChars, 0, "A_B", 0, 3, CDFnameErrors::kCharsReplaced},
      {"a b", 0, kNameRelaxedChars | kNameDosChars, 1, "a b", 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    CDFileName fn;
    EXPECT_EQ(fn.NewFileName(c.text, c.version, c.flags), c.result);
    EXPECT_EQ(fn.fileName(), c.name);
    EXPECT_EQ(fn.version(), c.builtVersion);
    EXPECT_EQ(fn.GetLength(), c.length);
    EXPECT_EQ(fn.errors().flags(), c.errors);
  }
  CDFileName a("BAD NAME", 0, kNameIsoChars);
  EXPECT_TRUE(a.errors().WereCharsReplaced());
  CDFileName copy(a);
  EXPECT_EQ(copy.fileName(), "BAD_NAME");
  EXPECT_EQ(copy.errors().flags(), 0);
}

TEST(CDFileName, ComponentsSplitAtFirstSemicolonAndLastDot) {
  std::string name = "ARCHIVE.TAR.GZ;7;8", ext;
  std::int16_t version = 0;
  CDFileName::GetFileNameComponents(name, ext, &version);
  EXPECT_EQ(name, "ARCHIVE.TAR");
  EXPECT_EQ(ext, "GZ");
  EXPECT_EQ(version, 7);
}

TEST(NameOrder, CompareIsoNames) {
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {
      {"A", "A.TXT", -1},  // blank before '.'
      {"A.TXT", "A", 1},
      {"A", "AB", -1},
      {"A.TXT", "AB.TXT", -1},  // "A       .TXT" before "AB      .TXT"
      {"README.TXT", "README.TXT", 0},
      {"LONGNAME1.TXT", "LONGNAME1", 1},  // a base of nine stays uncut before its extension
      {"LONGNAME1", "LONGNAME1.TXT", -1},
      {"B.TXT", "AAAAAAAA.TXT", 1},
      {"Z", "a", -1},
      {e_acute, "Z", 1},  // unsigned bytes
  };
  for (const auto& c : cases) EXPECT_EQ(CompareIsoNames(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

// Whatever a source name holds, its correction is a name the convention takes, so "Change" in the
// rename box always closes it: names drawn from every corner of the alphabet (blanks and dots at
// every place, ';', '~', characters of two to four bytes, stray bytes), short and long.
TEST(NameRules, EveryCorrectionIsValid) {
  const std::vector<std::string> pieces = {"a", "Z",  "0",    "_",    "-",     ".",  " ",           "~", ";",
                                           "*", ":",  "?",    "\\",   "\t",    "[",  "]",           "+", ",",
                                           "=", "\"", "\x7F", "\xFF", e_acute, grin, "\xE6\x97\xA5"};
  std::mt19937 rng(131);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (std::size_t n = 1 + rng() % 40; n; --n) name += pieces[rng() % pieces.size()];
    for (const FSysType c : {kFSysMsDos, kFSysIso9660, kFSysLongNames}) {
      std::string f = name, d = name;
      makeFileNameValid(f, c);
      makeDirNameValid(d, c);
      EXPECT_EQ(isFileNameValid(f, c), 1) << "convention " << int(c) << ": '" << name << "' -> '" << f << "'";
      EXPECT_EQ(isDirNameValid(d, c), 1) << "convention " << int(c) << ": '" << name << "' -> '" << d << "'";
      if (HasFailure()) return;
    }
  }
}
