/*
 * Exercises name patterns, folder walks, file information, temporary files, atomic saves and
 * regular-file opens against the real file system. Tests that need files build them in a TempDir
 * of their own, so none depends on what another left behind. Many results are checked through the
 * system itself, with stat, df or a plain directory listing, so that the library does not vouch
 * for its own work. Two tests change state of the whole process, the commit hook and the umask,
 * and put it back before they go on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/temp_files.h"
#include "platform/core/testing/test_env.h"

using namespace platform;
using platform::testing::TempDir;

namespace {

void touch(const std::filesystem::path& p, const std::string& content = "") {
  platform::testing::writeFile(p, std::vector<std::uint8_t>(content.begin(), content.end()));
}

std::string slurp(const std::filesystem::path& p) {
  auto b = platform::testing::readFile(p);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> names(const std::vector<FileInfo>& v) {
  std::vector<std::string> n;
  for (const auto& f : v) n.push_back(f.name);
  return n;
}

}  // namespace

TEST(Files, MatchPattern) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
    // Rows that leave this out compare letters with their case.
    bool caseBlind = false;
  } cases[] = {
      {"*", "anything", true},
      {"*.*", "NODOT", true},  // as the system's folder search
      {"*.wav", "track01.wav", true},
      {"*.wav", "track01.WAV", false},
      {"*.wav", "track01.WAV", true, true},
      {"CDWO????.TMP", "CDWO0001.TMP", true},
      {"CDWO????.TMP", "CDWO001.TMP", false},
      {"?", "ü", true},  // one character, not one byte
      {"??", "ü", false},
      {"a*b*c", "aXXbYYbZZc", true},
      {"a*b*c", "aXXbYYbZZ", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
      {"", "", true},
      {"", "x", false},
      {"x*", "x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchPattern(c.pattern, c.name, c.caseBlind), c.match) << c.pattern << " ~ " << c.name;
}

TEST(Files, WalksFoldersWithPatterns) {
  TempDir t;
  std::filesystem::create_directories(t / "a" / "deep");
  std::filesystem::create_directories(t / "b.wav");  // a folder whose name matches
  touch(t / "one.wav", "12345");
  touch(t / "two.WAV");
  touch(t / "a" / "three.wav");
  touch(t / "a" / "deep" / "four.wav");
  touch(t / "a" / "notes.txt");
  std::filesystem::create_directory_symlink(t.path(), t / "a" / "loop");  // must not loop

  std::vector<FileInfo> top;
  ASSERT_TRUE(listDirectory(t.path(), "*.wav", top).isOk());
  // Names come back sorted, which is why top[0] and top[1] can be relied on below. Matching
  // respects case by default, so two.WAV is missing, and a folder counts if its name matches.
  EXPECT_EQ(names(top), (std::vector<std::string>{"b.wav", "one.wav"}));
  EXPECT_EQ(top[1].size, 5u);
  EXPECT_TRUE(top[0].isDirectory);

  std::vector<std::string> all;
  WalkOptions o;
  o.recursive = true;
  o.caseBlind = true;
  // This drops b.wav from the reports. The pattern decides only what is reported, not what is
  // entered: neither "a" nor "deep" matches *.wav, yet the files in them are found.
  o.includeFolders = false;
  ASSERT_TRUE(walkDirectory(t.path(), "*.wav", o, [&](const FileInfo& f) {
                all.push_back(std::filesystem::relative(f.path, t.path()).string());
                return WalkAction::next;
              }).isOk());
  // Files of a folder come before those of its subfolders, so one.wav and two.WAV precede
  // everything under a.
  EXPECT_EQ(all, (std::vector<std::string>{"one.wav", "two.WAV", "a/three.wav", "a/deep/four.wav"}));

  // Following links still enters each real folder once.
  o.followLinks = true;
  all.clear();
  ASSERT_TRUE(walkDirectory(t.path(), "*.wav", o, [&](const FileInfo& f) {
                all.push_back(f.name);
                return WalkAction::next;
              }).isOk());
  // a/loop points back at the root; entering it again would report one.wav twice and raise the
  // count above four.
  EXPECT_EQ(all.size(), 4u);

  // skipFolder keeps the walk out of a folder; stop ends it.
  o.followLinks = false;
  // The callback can only skip a folder that is reported to it, so folders have to be included
  // again.
  o.includeFolders = true;
  all.clear();
  // To the walk an empty pattern sets no filter, while matchPattern lets "" match only the empty
  // name.
  ASSERT_TRUE(walkDirectory(t.path(), "", o, [&](const FileInfo& f) {
                all.push_back(f.name);
                return f.name == "a" ? WalkAction::skipFolder : WalkAction::next;
              }).isOk());
  EXPECT_EQ(std::count(all.begin(), all.end(), "three.wav"), 0);
  int seen = 0;
  ASSERT_TRUE(walkDirectory(t.path(), "", o, [&](const FileInfo&) {
                // Stopping counts as success, and the callback is not called again, so seen stays
                // at 2.
                return ++seen == 2 ? WalkAction::stop : WalkAction::next;
              }).isOk());
  EXPECT_EQ(seen, 2);

  EXPECT_EQ(listDirectory(t / "missing", "*", top).code(), Errc::notFound);
}

// A folder that cannot be opened when the walk reaches it (here: removed after it was listed,
// which works for every user, root included) goes to onError.
TEST(Files, UnreadableSubfolderGoesToOnError) {
  TempDir t;
  WalkOptions o;
  o.recursive = true;
  // The callback runs before the walk enters the folder it reports, so removing the folder here
  // makes the later open fail with notFound.
  auto removeWhenListed = [&](const FileInfo& f) {
    if (f.name == "gone") std::filesystem::remove_all(f.path);
    return WalkAction::next;
  };
  std::filesystem::create_directories(t / "gone" / "sub");
  touch(t / "keep.txt");
  std::vector<std::filesystem::path> failed;
  o.onError = [&](const std::filesystem::path& p, const Result& r) {
    failed.push_back(p);
    EXPECT_EQ(r.code(), Errc::notFound);
    return true;
  };
  // onError returned true, so the walk goes on and ends as a success despite the failed folder.
  EXPECT_TRUE(walkDirectory(t.path(), "*", o, removeWhenListed).isOk());
  EXPECT_EQ(failed, std::vector<std::filesystem::path>{t / "gone"});

  // The first walk deleted this folder, so the second needs it made again.
  std::filesystem::create_directories(t / "gone" / "sub");
  // False ends the walk, which then returns the error of the folder that failed.
  o.onError = [](const std::filesystem::path&, const Result&) { return false; };
  EXPECT_EQ(walkDirectory(t.path(), "*", o, removeWhenListed).code(), Errc::notFound);
}

TEST(Files, SizesAndTimesAre64Bit) {
  TempDir t;
  const auto big = t / "big.bin";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The size is 5368709123, past the 32-bit limit of 4294967295; cut to 32 bits it would read as
    // 1073741827.
    ASSERT_EQ(::ftruncate(fd, (5LL << 30) + 3), 0);  // sparse: no disc space used
    ::close(fd);
  }
  FileInfo info;
  ASSERT_TRUE(getFileInfo(big, info).isOk());
  EXPECT_EQ(info.size, (5ULL << 30) + 3);
  EXPECT_TRUE(info.isRegular);

  // 2040 is past the 32-bit time_t limit.
  const FileTime when = std::chrono::system_clock::from_time_t(2215296000) + std::chrono::microseconds(123456);
  // The 123456 microseconds in the time make the comparisons below fail if setting or reading
  // drops the part under a second.
  ASSERT_TRUE(setFileTimes(big, when, when).isOk());
  ASSERT_TRUE(getFileInfo(big, info).isOk());
  EXPECT_EQ(info.modified, when);
  EXPECT_EQ(info.accessed, when);

  EXPECT_EQ(getFileInfo(t / "none", info).code(), Errc::notFound);
}

TEST(Files, WindowsFileTime) {
  using namespace std::chrono;
  // Ticks are 100 ns long and count from 1601, which is 11644473600 seconds before 1970; times
  // 10000000 that gives this value for time zero.
  EXPECT_EQ(toWindowsFileTime(system_clock::from_time_t(0)), 116444736000000000ULL);
  // 2000-01-01T00:00:00Z
  EXPECT_EQ(toWindowsFileTime(system_clock::from_time_t(946684800)), 125911584000000000ULL);
  // 1234500 ns is exactly 12345 ticks, so the round trip can be exact; a remainder under 100 ns
  // could not come back.
  const FileTime t = system_clock::from_time_t(946684800) + nanoseconds(1234500);
  EXPECT_EQ(fromWindowsFileTime(toWindowsFileTime(t)), t);
  EXPECT_EQ(fromWindowsFileTime(0), FileTime::min());  // 1601 lies before the clock's range
  // The largest tick count lies far beyond the clock's last moment and clamps to it rather than
  // wrapping.
  EXPECT_EQ(fromWindowsFileTime(~0ULL), FileTime::max());
}

TEST(Files, DiskSpaceAgreesWithDf) {
  REQUIRE_TOOL(df, "df");
  TempDir t;
  std::string out;
  ASSERT_EQ(platform::testing::runTool({df, "-B1", "--output=size", t.path().string()}, &out), 0) << out;
  // df prints a heading line first, so the number starts after the first newline; stoull skips the
  // padding before it.
  const std::uint64_t dfTotal = std::stoull(out.substr(out.find('\n') + 1));
  DiskSpace s;
  ASSERT_TRUE(diskSpace(t.path(), s).isOk());
  // Only the total is compared with df, since free space can change between the two calls.
  EXPECT_EQ(s.totalBytes, dfTotal);
  EXPECT_LE(s.freeBytes, s.freeBytesAll);
  EXPECT_LE(s.freeBytesAll, s.totalBytes);
  EXPECT_GT(s.blockSize, 0u);
}

TEST(TempFiles, TemporaryFilesAreExclusiveAndPrivate) {
  TempDir t;
  std::set<std::filesystem::path> made;
  for (int i = 0; i < 50; ++i) {
    std::filesystem::path p;
    UniqueFd fd;
    ASSERT_TRUE(createTempFile(t.path(), "dfw", ".tmp", p, &fd).isOk());
    EXPECT_TRUE(fd.valid());
    // All fifty files stay in place, and insert reports false for a path already in the set, so a
    // repeated name fails here.
    EXPECT_TRUE(made.insert(p).second);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(p.filename().string().substr(0, 3), "dfw");
    EXPECT_EQ(p.extension(), ".tmp");
  }
  std::filesystem::path p;
  EXPECT_FALSE(createTempFile(t / "missing", "x", "", p).isOk());
}

TEST(TempFiles, NumberedFilesTakeTheFirstFreeNumber) {
  TempDir t;
  const NumberedFileSpec spec{"CDWO", "TMP"};
  touch(t / "CDWO0000.TMP");
  touch(t / "CDWO0002.XYZ");  // any extension blocks its number
  touch(t / "CDWO0003");      // so does none
  std::filesystem::path p;
  // 99 is none of the expected numbers, so a call that left n unset would fail the check for 1.
  unsigned n = 99;
  ASSERT_TRUE(createNumberedFile(t.path(), spec, nullptr, p, n).isOk());
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(p, t / "CDWO0001.TMP");
  ASSERT_TRUE(createNumberedFile(t.path(), spec, nullptr, p, n).isOk());
  // 1 was just taken, and 2 and 3 are blocked by the files above, so 4 is the next free number.
  EXPECT_EQ(p, t / "CDWO0004.TMP");
  // Numbers handed out but not yet made are skipped through the predicate.
  ASSERT_TRUE(createNumberedFile(
                  t.path(), spec, [](unsigned k) { return k == 5; }, p, n)
                  .isOk());
  // 0 to 4 are in use on disc and the predicate claims 5, which leaves 6.
  EXPECT_EQ(n, 6u);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An empty extension leaves the trailing dot.
  ASSERT_TRUE(createNumberedFile(t.path(), NumberedFileSpec{"CDMC", ""}, nullptr, p, n).isOk());
  // Numbers are counted for each prefix separately, so CDMC starts at 0 although CDWO is at 6.
  EXPECT_EQ(p.filename(), "CDMC0000.");
  // All numbers in use.
  NumberedFileSpec small{"X", "T", 1, 0, 2};
  // This spec has room for two numbers, so the third call must report that none is left instead of
  // reusing one.
  ASSERT_TRUE(createNumberedFile(t.path(), small, nullptr, p, n).isOk());
  ASSERT_TRUE(createNumberedFile(t.path(), small, nullptr, p, n).isOk());
  EXPECT_EQ(createNumberedFile(t.path(), small, nullptr, p, n).code(), Errc::alreadyExists);
}

TEST(TempFiles, ThreadsRacingForNumbersGetDistinctFiles) {
  TempDir t;
  // The vector has its full size before the threads start, so each writes its own element without
  // a lock and nothing is moved under them.
  std::vector<std::filesystem::path> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      unsigned n = 0;
      EXPECT_TRUE(createNumberedFile(t.path(), NumberedFileSpec{"CDWO", "TMP"}, nullptr, got[i], n).isOk());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::set<std::filesystem::path>(got.begin(), got.end()).size(), 8u);
}

TEST(AtomicFileTest, CommitReplacesAndDiscardKeepsTheOld) {
  TempDir t;
  const auto target = t / "layout.dat";
  touch(target, "old");
  // The mode is set outright, whatever the umask, so that the check after the commit has a known
  // value to find.
  chmod(target.c_str(), 0640);
  {
    AtomicFile f(target);
    f.stream() << "never";
    // dropped without commit
  }
  EXPECT_EQ(slurp(target), "old");
  {
    AtomicFile f(target);
    f.stream() << "new " << 42;
    ASSERT_TRUE(f.commit().isOk());
    // A commit works once; the temporary has already become the target, so there is nothing left
    // to put in place.
    EXPECT_FALSE(f.commit().isOk());
  }
  EXPECT_EQ(slurp(target), "new 42");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions are kept
  // layout.dat is the only entry: neither the dropped save nor the committed one leaves its
  // temporary behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);
}

TEST(AtomicFileTest, FailureBeforeRenameLeavesTheTarget) {
  TempDir t;
  const auto target = t / "f";
  touch(target, "precious");
  // The hook runs within the commit before the rename, and its error becomes the result of the
  // whole save.
  AtomicFile::setCommitHook([](const std::filesystem::path&) { return Result::error(Errc::io, "crash"); });
  Result r = writeFileAtomically(target, "replacement");
  // The hook is shared by every AtomicFile, so leaving it set would make later saves fail too.
  AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(r.message(), "crash");
  EXPECT_EQ(slurp(target), "precious");
  // The failed save has removed its temporary as well, leaving the target alone in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path()), {}), 1);

  EXPECT_FALSE(writeFileAtomically(t / "no" / "folder", "x").isOk());
}

TEST(AtomicFileTest, ALinkStaysALink) {
  TempDir t;
  touch(t / "real", "a");
  // The link's text is relative and resolves from the link's own folder, not from the working
  // directory.
  std::filesystem::create_symlink("real", t / "link");
  ASSERT_TRUE(writeFileAtomically(t / "link", "b").isOk());
  // Renaming onto the link itself would turn it into a plain file and leave "a" in real; the save
  // has to replace what the link points to.
  EXPECT_TRUE(std::filesystem::is_symlink(t / "link"));
  EXPECT_EQ(slurp(t / "real"), "b");
}

TEST(AtomicFileTest, NewFileModes) {
  TempDir t;
  ASSERT_TRUE(writeFileAtomically(t / "secret", "x", 0600).isOk());
  struct stat st {};
  ASSERT_EQ(::stat((t / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Without an explicit mode the umask applies: 0666 less 022 is 0644. Setting it here frees the
  // result from the caller's umask, and it is restored at once because it belongs to the process.
  const mode_t old = umask(022);
  ASSERT_TRUE(writeFileAtomically(t / "plain", "x").isOk());
  umask(old);
  ASSERT_EQ(::stat((t / "plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFileTest, ASaveSweepsTheTemporariesOfKilledSavesOfItsFileOnly) {
  TempDir t;
  const auto target = t / "layout.dat";
  touch(target, "old");
  // A save still writing, then one killed mid-way (the child ends without the destructor), as a
  // crash leaves it, and one an older build left.
  AtomicFile live(target);
  ASSERT_TRUE(live.write("live").isOk());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child holds copies of live and of the TempDir, so it must end through _exit; running their
  // destructors would delete files the parent still needs.
  if (pid == 0) {
    AtomicFile f(target);
    (void)f.write("half");
    ::_exit(0);
  }
  int status = 0;
  // The child must be gone before the next save, or its temporary would still belong to a running
  // save.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  touch(t / ".layout.dat.tmpZz9Yy8Xx", "old build");
  // What is not a stale temporary of this target: another file's and names of another form.
  touch(t / ".other.dat.tmpAbCd1234", "x");
  // The swept form has eight letters or digits after ".tmp"; this name has nine, and the next has
  // a hyphen among its eight.
  touch(t / ".layout.dat.tmpAbCd12345", "x");
  touch(t / ".layout.dat.tmp-bCd1234", "x");
  std::set<std::string> stale, kept = {".other.dat.tmpAbCd1234", ".layout.dat.tmpAbCd12345", ".layout.dat.tmp-bCd1234",
                                       live.tempPath().filename().string(), "layout.dat"};
  for (const auto& e : std::filesystem::directory_iterator(t.path()))
    if (!kept.count(e.path().filename().string())) stale.insert(e.path().filename().string());
  // The two are the child's temporary, whose name is known only by elimination, and the old
  // build's. Without this check the test could pass with nothing there to sweep.
  ASSERT_EQ(stale.size(), 2u);

  ASSERT_TRUE(writeFileAtomically(target, "new").isOk());
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) left.insert(e.path().filename().string());
  // The temporary of live survives although it has the same target and form as the swept ones,
  // because its save is still open.
  EXPECT_EQ(left, kept);
  // The open save can still finish after the sweep, and being the later commit it replaces "new".
  ASSERT_TRUE(live.commit().isOk());
  EXPECT_EQ(slurp(target), "live");
}

// Every form of the regular-file open refuses what is no file, at once and with the path in its
// message, and opens a file for reading, writing and appending as fopen would.
TEST(Files, RegularOpensRefuseFifosFoldersAndDevices) {
  TempDir dir;
  for (const auto& notFile : platform::testing::notFiles(dir.path())) {
    const std::filesystem::path& path = notFile.path;
    SCOPED_TRACE(std::string(notFile.kind) + " " + path.string());
    const auto refused = [&](const Result& r) {
      EXPECT_FALSE(r.isOk());
      EXPECT_NE(r.message().find(path.string()), std::string::npos) << r.message();
    };
    // A plain open of a FIFO for reading or writing alone can wait for the other end, so a wrong
    // order of checks would show up here as a hang.
    for (int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_APPEND}) {
      UniqueFd fd;
      refused(openRegularFile(path, flags, fd));
      EXPECT_FALSE(fd.valid());
    }
    std::ifstream in;
    refused(openRegularStream(path, in));
    EXPECT_FALSE(in.is_open());
    // The stream is left failed as well as closed, so a caller that goes on to read gets nothing.
    EXPECT_TRUE(in.fail());
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
      // The made-up pointer is never followed; it shows that a refusal sets f to null rather than
      // leaving it as it was.
      std::FILE* f = reinterpret_cast<std::FILE*>(1);
      refused(openRegularStdio(path, mode, f));
      EXPECT_EQ(f, nullptr) << mode;
    }
  }
  // A FIFO or device refused for reading says what it is not.
  UniqueFd fd;
  EXPECT_NE(openRegularFile(dir / "a fifo", O_RDONLY, fd).message().find("not a regular file"), std::string::npos);

  const std::filesystem::path file = dir / "file.txt";
  std::FILE* f = nullptr;
  ASSERT_TRUE(openRegularStdio(file, "wb", f).isOk());
  std::fputs("one", f);
  std::fclose(f);
  // Append mode must keep "one"; a truncating open would leave only " two".
  ASSERT_TRUE(openRegularStdio(file, "ab", f).isOk());
  std::fputs(" two", f);
  std::fclose(f);
  EXPECT_EQ(slurp(file), "one two");
  std::ifstream in;
  ASSERT_TRUE(openRegularStream(file, in).isOk());
  std::string word;
  in >> word;
  EXPECT_EQ(word, "one");
  ASSERT_TRUE(openRegularFile(dir / "new.bin", O_WRONLY | O_CREAT | O_EXCL, fd, 0600).isOk());
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The descriptor handed out must block like one from an ordinary open, however the open itself
  // avoids waiting on a FIFO.
  EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(openRegularFile(dir / "missing", O_RDONLY, fd).code(), Errc::notFound);
}
