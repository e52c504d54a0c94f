/*
 * Drives the block store through real wave files in temporary directories, covering its block
 * cache, work copy, undo copy and saving. The fixture writes a small 16-bit mono file, opens it
 * with 1024-byte blocks and keeps the written bytes in `data`, so a test can read or write whole
 * blocks and compare them with what the file held. An undo case runs BeginUndo, block reads and
 * writes, EndUndo and then Undo, in that order. The failure tests install static hooks for file
 * writes and commits, and take them out before the steps that must succeed.
 */
#include "apps/waveedit/model/audio_sequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/atomic_file.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using testing::ScriptedProgress;
using testing::writeWave;

// Small, so that a few kilobytes already span several blocks. Block i starts at byte i * 1024 of
// the data and at frame i * 512.
constexpr std::uint32_t kBlock = 1024;  // 512 frames of 16-bit mono

// `data` holds the bytes of the file opened last, so compare against it before opening another
// one.
class SequenceTest : public platform::testing::HomeFixture {
 protected:
  // Joining the path with an empty name leaves a trailing separator, which open() needs because it
  // appends the work copy's name as plain text.
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  // `bytes` must be even, since a frame is two bytes: 4096 bytes make 2048 frames. The name hides
  // the system call, which a test here has to write as ::open.
  std::unique_ptr<CAudioSequence> open(const std::string& name, std::uint32_t bytes, std::uint32_t cache = 16,
                                       bool workCopy = true) {
    data = writeWave(files / name, 1, 2, 8000, bytes / 2);
    auto seq = std::make_unique<CAudioSequence>((files / name).string(), kBlock, cache, settings, &progress);
    // A fatal assertion cannot be used in a function that returns a value, so a failed open is
    // reported here and the test goes on.
    EXPECT_TRUE(seq->OpenExisting());
    // The work copy goes to the other directory, so `files` holds nothing but sources and a test
    // can count its entries to find leftovers.
    if (workCopy) seq->CreateCopy(settings.m_workingDirectory + FileTitle(name) + ".WRK", 0, seq->CurrentFormat());
    return seq;
  }
  // Rate, bytes per sample and channels must agree with the file that open() writes.
  CDataBlock block(std::uint32_t index) { return CDataBlock(index, {8000, 2, 1}, kBlock); }
  // With a `length` below the block size this is a partial block: length_ tells the store how many
  // bytes count, and the rest of the buffer is not set here.
  CDataBlock filled(std::uint32_t index, std::uint8_t value, std::uint32_t length = kBlock) {
    CDataBlock b = block(index);
    std::fill(b.data(), b.data() + length, value);
    b.length_ = length;
    return b;
  }
  // Cut to the length the read left in the block, so a partial last block gives a shorter vector.
  // The read's answer is dropped; a failed read shows up as a mismatch in the caller's comparison.
  std::vector<std::uint8_t> bytesOf(CAudioSequence& s, std::uint32_t index) {
    CDataBlock b = block(index);
    b.m_index = index;
    s.ReadBlock(b);
    return {b.data(), b.data() + b.length_};
  }

  TempDir work, files;
  CWAVESettings settings;
  // The sequences get a pointer to this. As a fixture member it outlives the ones that the test
  // bodies own.
  ScriptedProgress progress;
  std::vector<std::uint8_t> data;
};

TEST_F(SequenceTest, ASecondReadComesFromTheCacheAndTheFirstFillsTheWorkCopy) {
  auto seq = open("a.wav", 4 * kBlock);
  auto first = bytesOf(*seq, 1);
  EXPECT_EQ(first, std::vector<std::uint8_t>(data.begin() + kBlock, data.begin() + 2 * kBlock));
  EXPECT_TRUE(seq->WorkPresence().Test(1));
  std::vector<std::uint8_t> inWork(kBlock);
  // Block 1 begins at frame 512 and is 512 frames long, hence the same number twice.
  seq->GetWorkCopy()->ReadFrames(inWork.data(), 512, 512);
  EXPECT_EQ(inWork, first);
  // Change the file behind its back: the second read does not look at it.
  int fd = ::open(seq->GetSourceFile()->GetPath().c_str(), O_WRONLY);
  std::vector<std::uint8_t> junk(kBlock, 0xEE);
  // The data follows a 44-byte header, so block 1 lies at byte 44 + 1024 = 1068 of the file.
  ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 44 + kBlock), ssize_t(kBlock));
  ::close(fd);
  EXPECT_EQ(bytesOf(*seq, 1), first);
}

// The edge cases of the block store, one row each.
TEST_F(SequenceTest, EdgeCases) {
  {  // capacity 2: 0, 1, 2 leave 2 at the head and 0 at the tail; 1 is evicted
    auto seq = open("cap.wav", 4 * kBlock, 2);
    for (std::uint32_t i : {0u, 1u, 2u}) bytesOf(*seq, i);
    std::vector<std::uint32_t> order;
    for (const CDataBlock& b : seq->CacheList()) order.push_back(b.m_index);
    // With 0 and 1 cached, reading 2 pushes out 1, the more recently read of the two. This is not
    // least-recently-used order, which would have dropped 0.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 0}));
    EXPECT_TRUE(seq->CachePresence().Test(0));
    EXPECT_FALSE(seq->CachePresence().Test(1));
    EXPECT_TRUE(seq->CachePresence().Test(2));
  }
  {  // a write past the end grows the work copy to index * block size + length
    auto seq = open("grow.wav", 2 * kBlock);
    seq->WriteBlock(filled(1, 1));
    // A short write inside the existing data must not shrink it: the size stays 2 * 1024 = 2048
    // bytes.
    seq->WriteBlock(filled(1, 2, 100));
    EXPECT_EQ(seq->GetWorkCopy()->GetDataSize(), 2 * kBlock);
    // Block 2 was never written but its space counts: 3 * 1024 + 200 = 3272 bytes.
    seq->WriteBlock(filled(3, 3, 200));
    EXPECT_EQ(seq->GetWorkCopy()->GetDataSize(), 3 * kBlock + 200);
  }
  {  // undo of 3..5 saves those blocks and restores them once
    auto seq = open("undo.wav", 8 * kBlock);
    seq->BeginUndo();
    for (std::uint32_t i = 3; i <= 5; ++i) {
      // The read between BeginUndo and EndUndo is what saves the old bytes. A write without it
      // saves nothing, as a later case shows.
      bytesOf(*seq, i);
      seq->WriteBlock(filled(i, 0x11));
    }
    seq->EndUndo();
    EXPECT_EQ(seq->UndoFirst(), 3u);
    EXPECT_EQ(seq->UndoLast(), 5u);
    // Saved blocks keep their own offsets in the undo copy, so blocks 3 to 5 make it (5 + 1) *
    // 1024 bytes long, not three blocks.
    EXPECT_EQ(seq->GetUndoCopy()->GetDataSize(), 6 * kBlock);
    // Taken now because Undo drops the undo copy, and the path could not be asked for afterwards.
    std::string undoPath = seq->GetUndoCopy()->GetPath();
    seq->Undo();
    // One progress step per restored block: 5 - 3 + 1 = 3.
    EXPECT_EQ(progress.total, 3u);
    for (std::uint32_t i = 3; i <= 5; ++i)
      EXPECT_EQ(bytesOf(*seq, i),
                std::vector<std::uint8_t>(data.begin() + i * kBlock, data.begin() + (i + 1) * kBlock));
    EXPECT_EQ(seq->GetUndoCopy(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(undoPath));
    seq->WriteBlock(filled(4, 0x22));
    seq->Undo();  // nothing left to undo
    EXPECT_EQ(bytesOf(*seq, 4), std::vector<std::uint8_t>(kBlock, 0x22));
  }
  {  // a window of 4..4 limits the saving to block 4
    auto seq = open("window.wav", 8 * kBlock);
    seq->BeginUndo();
    seq->SetUndoWindow(4, 4);
    for (std::uint32_t i = 3; i <= 5; ++i) bytesOf(*seq, i);
    EXPECT_EQ(seq->UndoFirst(), 4u);
    // Asked before EndUndo, while the upper end is still unset; the case above asks after it.
    EXPECT_EQ(seq->UndoLast(), CAudioSequence::kNotSet);
    seq->EndUndo();
    EXPECT_EQ(seq->GetUndoCopy()->GetDataSize(), 5 * kBlock);
  }
  {  // undo of an append to an empty document empties it again
    settings.m_samplingRate = 8000;
    settings.m_channels = 1;
    auto seq = std::make_unique<CAudioSequence>((work.path() / "Untitled Wave 1.wav").string(), kBlock, 16, settings);
    ASSERT_TRUE(seq->CreateNew());
    seq->CreateCopy(settings.m_workingDirectory + "Untitled Wave 1.WRK", 0, seq->CurrentFormat());
    seq->BeginUndo();
    CDataBlock b = block(0);
    // An empty document has no block 0 to read, so the answer is false and there are no old
    // samples to save.
    EXPECT_FALSE(seq->ReadBlock(b));
    seq->WriteBlock(filled(0, 7, 300));
    seq->EndUndo();
    // The position is moved to the end of the data before the file is finished. The 300 bytes then
    // count as 150 frames.
    seq->GetWorkCopy()->SeekData(seq->GetWorkCopy()->GetDataSize());
    seq->FinishFile(*seq->GetWorkCopy());
    EXPECT_EQ(seq->GetFrameCount(), 150u);
    seq->Undo();
    EXPECT_EQ(seq->GetFrameCount(), 0u);
    EXPECT_EQ(seq->GetWorkCopy()->GetDataSize(), 0u);
    // With no samples there is no last block, and the index is 0 - 1 wrapped around. A loop
    // running up to it must check for an empty document first.
    EXPECT_EQ(seq->GetLastBlockIndex(), 0xFFFFFFFFu);
  }
  {  // an undo that saved nothing, in a document with samples: the file's samples come back, and
     // reading them again (which copies them into the work copy) never changes the length
    auto seq = open("nothing.wav", 8 * kBlock);
    bytesOf(*seq, 7);
    seq->BeginUndo();
    // Written without a read inside the undo, so the old bytes are not saved and must come back
    // from the source file.
    seq->WriteBlock(filled(4, 0x21));
    seq->EndUndo();
    seq->Undo();
    EXPECT_EQ(seq->GetFrameCount(), 8 * kBlock / 2);
    for (std::uint32_t i : {0u, 4u, 7u}) {
      EXPECT_EQ(bytesOf(*seq, i), std::vector<std::uint8_t>(data.begin() + i * kBlock, data.begin() + (i + 1) * kBlock))
          << i;
      EXPECT_EQ(seq->GetFrameCount(), 8 * kBlock / 2) << i;
      EXPECT_EQ(seq->GetLastBlockIndex(), 7u) << i;
    }
  }
  {  // the undone operation reached the last block: what it appended goes
    auto seq = open("end.wav", 2 * kBlock + 512);
    seq->BeginUndo();
    // Block 2 is the partial last one, 512 bytes long. Reading it inside the undo makes the saved
    // range include the end.
    bytesOf(*seq, 2);
    seq->WriteBlock(filled(2, 5));
    // Blocks 0 to 3 are now full: 4 * 1024 / 2 = 2048 frames. Undo must cut this back to 2560
    // bytes, or 1280 frames.
    seq->WriteBlock(filled(3, 5));
    seq->EndUndo();
    EXPECT_TRUE(seq->UndoIncludesEnd());
    seq->GetWorkCopy()->SeekData(seq->GetWorkCopy()->GetDataSize());
    seq->FinishFile(*seq->GetWorkCopy());
    EXPECT_EQ(seq->GetFrameCount(), 2048u);
    seq->Undo();
    EXPECT_EQ(seq->GetWorkCopy()->GetDataSize(), 2 * kBlock + 512);
    EXPECT_EQ(seq->GetFrameCount(), (2 * kBlock + 512) / 2);
  }
  // The index is (bytes - 1) / 1024: 2048 bytes end in block 1, a single frame more starts block
  // 2, and an exact multiple starts no empty block.
  for (auto [bytes, last] : {std::pair{2 * kBlock, 1u}, std::pair{2 * kBlock + 2, 2u}, std::pair{kBlock, 0u}}) {
    auto seq = open("last.wav", bytes);
    EXPECT_EQ(seq->GetLastBlockIndex(), last) << bytes;
  }
  {  // a read-only document is not saved
    auto seq = open("ro.wav", 2 * kBlock, 16, false);
    seq.reset();
    ASSERT_EQ(::chmod((files / "ro.wav").c_str(), 0444), 0);
    auto before = readFile(files / "ro.wav");
    CAudioSequence ro((files / "ro.wav").string(), kBlock, 16, settings);
    ASSERT_TRUE(ro.OpenExisting());
    EXPECT_TRUE(ro.IsReadOnly());
    ro.CreateCopy(settings.m_workingDirectory + "ro.WRK", 0, ro.CurrentFormat());
    // Editing a read-only document works, because the write goes to the work copy; the refusal
    // comes from Save.
    ro.WriteBlock(filled(0, 9));
    EXPECT_FALSE(ro.Save());
    EXPECT_EQ(readFile(files / "ro.wav"), before);
    ro.DeleteCopy(0);
  }
}

TEST_F(SequenceTest, StopAndAWriteFailureLeaveTheSourceAsItWas) {
  auto seq = open("s.wav", 20 * kBlock);
  for (std::uint32_t i : {2u, 9u, 17u}) seq->WriteBlock(filled(i, 0x33));
  const auto before = readFile(files / "s.wav");
  progress.stopAfter = 5;
  EXPECT_FALSE(seq->Save());
  EXPECT_EQ(readFile(files / "s.wav"), before);
  progress.stopAfter = 0;
  // The step count is reset along with the limit, so the next saves are not measured against steps
  // from the stopped one.
  progress.steps = 0;

  int calls = 0;
  // Calls are counted just for paths containing the source's name, and the seventh alone fails. By
  // then part of the output has been written.
  CRiffWaveFile::setWriteFault(
      [&](const std::string& path) { return path.find("s.wav") != std::string::npos && ++calls == 7 ? ENOSPC : 0; });
  EXPECT_FALSE(seq->Save());
  CRiffWaveFile::setWriteFault(nullptr);
  EXPECT_EQ(readFile(files / "s.wav"), before);
  EXPECT_FALSE(seq->LastError().empty());

  // Here the failure comes at the commit, the last moment at which the source could be replaced.
  platform::AtomicFile::setCommitHook(
      [](const std::filesystem::path&) { return platform::Result::error(platform::Errc::io, "injected"); });
  EXPECT_FALSE(seq->Save());
  platform::AtomicFile::setCommitHook(nullptr);
  EXPECT_EQ(readFile(files / "s.wav"), before);
  // No leftovers beside the source.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), std::filesystem::directory_iterator()), 1);

  // The edits outlive the three failed saves: the same sequence now saves them, and block 9 still
  // reads as written.
  ASSERT_TRUE(seq->Save());
  EXPECT_EQ(bytesOf(*seq, 9), std::vector<std::uint8_t>(kBlock, 0x33));
  CRiffWaveFile saved((files / "s.wav").string());
  ASSERT_TRUE(saved.Open());
  EXPECT_EQ(saved.GetDataSize(), 20 * kBlock);
}

TEST_F(SequenceTest, AWorkCopyWriteFailureDropsTheCopy) {
  auto seq = open("f.wav", 4 * kBlock);
  // Kept before the failure, since the work copy is gone afterwards and could not name its file.
  std::string workPath = seq->GetWorkCopy()->GetPath();
  CRiffWaveFile::setWriteFault([&](const std::string& p) { return p == workPath ? ENOSPC : 0; });
  EXPECT_THROW(seq->WriteBlock(filled(1, 1)), CFileException);
  CRiffWaveFile::setWriteFault(nullptr);
  EXPECT_EQ(seq->GetWorkCopy(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(workPath));
}

}  // namespace
}  // namespace waveedit
