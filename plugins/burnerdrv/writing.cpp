// Track writing through trackio: the parameter block filled, the writer run, its errors harvested.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/dynlib.h"

#include "platform/core/handle_table.h"
#include "platform/core/paths.h"
#include "plugins/burnerdrv/burnerdrv.h"
#include "plugins/burnerdrv/drive.h"
#include "plugins/trackio/trackio.h"

namespace burnerdrv {

namespace {

namespace at {
// Runs one track write from the drive object through the trackio library. RunTrackWriter opens the
// write, has FillTrackWriterParams lay out a byte block at these offsets, hands that block to the
// library's write call and then reads the errors back out of the same memory.
// HarvestTrackWriterErrors turns them into the drive's error objects, placed from an index noted
// before the writer ran. During the write, GetProgressParams and SetAbortFlag touch the block
// under paramsLock_. The block must be filled before the write starts, and the mapped file list
// must stay until the write has returned.
inline constexpr std::size_t strucLen = 0, addressPos = 2, lengthPos = 4, cmdLen = 6, cmd = 8, bitFlags = 52,
                             sizeReadBuf = 54, sizeWriteBuf = 60, trackStart = 72, trackSize = 76, blockSize = 80,
                             bufferLevel = 82, swapMode = 84, adapter = 85, target = 86, lun = 87, speed = 88,
                             hwCache = 90, numFiles = 92, fileListXfer = 94, fileList = 96, errorCount = 100,
                             errorList = 104, trackOffset = 164, abort = 170, word206 = 206, nSizeReadBuf = 212,
                             blocksWritten = 232, extBitFlags = 296, name = 816;
}  // namespace at

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// The writer thread stores these while the caller's thread may read them.
template <class T>
T loadShared(const std::uint8_t* block, std::size_t offset) {
  // T sets the width of the load, so the offset must be a multiple of its size: 164 and 232 divide
  // by 4, 82 and 170 by 2.
  return __atomic_load_n(reinterpret_cast<const T*>(block + offset), __ATOMIC_SEQ_CST);
}
template <class T>
void storeShared(std::uint8_t* block, std::size_t offset, T v) {
  __atomic_store_n(reinterpret_cast<T*>(block + offset), v, __ATOMIC_SEQ_CST);
}

// Maps a speed to the code stored in the block; a speed not listed gives 0. The code also names
// the buffer settings: speed 8 becomes 6, so FillTrackWriterParams reads "WriteBuf_6X" and
// "ReadBuf_6X".
std::uint16_t speedCodeOf(std::uint16_t speed) {
  switch (speed) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 4;
    case 8: return 6;
    default: return 0;
  }
}

// Stops at the first NUL or at the end of the handle's range, so text without a terminator is not
// read past its memory. An empty range gives an empty string.
std::string nameOf(std::uint32_t handle) {
  const auto chars = platform::HandleTable::process().range<char>(handle);
  return std::string(chars.begin(), std::find(chars.begin(), chars.end(), '\0'));
}

// trackio's exports, bound for one write.
struct Writer {
  // Held for as long as the Writer lives, since the pointers below lead into this library.
  std::shared_ptr<platform::DynamicLibrary> lib;
  std::int32_t (*init)() = nullptr;
  void (*free)() = nullptr;
  std::int32_t (*write)(platform::CriticalSection*, std::uint8_t*, std::uint32_t, TrkProgressCallback,
                        std::uintptr_t) = nullptr;
  std::int32_t (*vexoInit)() = nullptr;
  std::int32_t (*vexoFree)() = nullptr;
  std::int32_t (*preventIo)(const std::uint8_t*, std::int32_t, const std::uint8_t*) = nullptr;
  std::int32_t (*enableIo)(const std::uint8_t*) = nullptr;

  // True when the library and all seven exports were found. After false some pointers may be set
  // and others null, so nothing may be called through them.
  bool load() {
    if (!platform::DynamicLibrary::load("trackio", lib)) return false;
    init = lib->function<decltype(init)>("TrkWrt_Init");
    free = lib->function<decltype(free)>("TrkWrt_Free");
    write = lib->function<decltype(write)>("TrkWrt_Write");
    vexoInit = lib->function<decltype(vexoInit)>("TrkVexo_Init");
    vexoFree = lib->function<decltype(vexoFree)>("TrkVexo_Free");
    preventIo = lib->function<decltype(preventIo)>("TrkVexo_PreventIo");
    enableIo = lib->function<decltype(enableIo)>("TrkVexo_EnableIo");
    return init && free && write && vexoInit && vexoFree && preventIo && enableIo;
  }
};

// Lives on RunTrackWriter's stack; its address is good for the length of the write call and no
// longer.
struct CallbackContext {
  ProgressCallback callback;
  std::uint32_t user;
};

// Bridges the writer's callback, which carries a pointer-sized user value, to the caller's, which
// takes 32 bits. Without a callback it answers 0.
std::int32_t progressTrampoline(std::int32_t phase, std::uintptr_t user, std::uint8_t* block) {
  const auto* c = reinterpret_cast<const CallbackContext*>(user);
  return c->callback ? c->callback(phase, c->user, block) : 0;
}

}  // namespace

// Overwrites the caller's buffer even when tracing is off, and cuts text beyond 31 characters.
// FillTrackWriterParams passes its setting name here, so that name must have been used by then.
void CDWoDrive::Trace(char (&line)[32], const char* format, std::uint32_t value) {
  // snprintf rather than std::to_string: the latter's tables would keep the library from unloading.
  std::snprintf(line, sizeof line, format, unsigned(value));
  if (trace_ && trace_->IsOn()) trace_->WriteLine(line, true);
}

// 0x2A is WRITE(10). Address and length stay zero in this template: the block tells the writer
// separately where they go, through GetCdbAddressOffset and GetCdbLengthOffset.
void CDWoDrive::BuildWriteCdb(std::uint8_t (&cdb)[12]) {
  std::memset(cdb, 0, sizeof cdb);
  cdb[0] = 0x2A;
  cdb[9] = track_.trackType() == 4 ? 0x40 : 0;
}

// The tray is locked before the block length is set. The result is that of SetBlockLength alone,
// and 0 makes RunTrackWriter give up before it fills the block.
int CDWoDrive::BeginWrite() {
  LockTray(1);
  return SetBlockLength(track_.blockSize());
}

// Answers 1 whatever LockTray reports, so unlocking the tray cannot turn a finished write into a
// failed one.
int CDWoDrive::EndWrite() {
  LockTray(0);
  return 1;
}

// Rewrites the block for one write. Adapter, target and LUN are not set here, yet RunTrackWriter
// reads them from the block, so they must already be in place.
void CDWoDrive::FillTrackWriterParams() {
  std::uint8_t* b = params_.get();
  const std::uint32_t type = track_.trackType();
  put16(b + at::strucLen, std::uint16_t(kTrkWrtParamsSize));
  const std::uint16_t speed = speedCodeOf(source_.speedCode);
  put16(b + at::speed, speed);

  char name[32];
  std::snprintf(name, sizeof name, "WriteBuf_%uX", unsigned(speed));
  // The default 0xF800 is 63488 bytes, or 31 blocks of 2048.
  const std::uint32_t writeBuf = ReadSetting(section_, name, 0xF800) & 0xFFFF;
  put32(b + at::sizeWriteBuf, writeBuf);
  Trace(name, "Write Buffer Size=%u", writeBuf);

  std::snprintf(name, sizeof name, "ReadBuf_%uX", unsigned(speed));
  const std::uint32_t readBuf = ReadSetting(section_, name, 0xF800);
  std::uint16_t flags = 0;
  // The older size field has 16 bits. A size that fits goes there and the 32-bit field is cleared;
  // a larger one goes the other way round, and flag 2 tells the writer which field counts. 0xF800
  // takes the first path, 0x18000 the second.
  if (readBuf < 0x10000) {
    put16(b + at::sizeReadBuf, std::uint16_t(readBuf));
    put32(b + at::nSizeReadBuf, 0);
  } else {
    put16(b + at::sizeReadBuf, 0);
    put32(b + at::nSizeReadBuf, readBuf);
    flags = 2;
  }
  Trace(name, "Read Buffer Size=%u", readBuf);

  put16(b + at::addressPos, GetCdbAddressOffset());
  put16(b + at::lengthPos, GetCdbLengthOffset());
  put16(b + at::cmdLen, GetCdbLength());
  std::uint8_t cdb[12];
  BuildWriteCdb(cdb);
  // All twelve bytes are copied; cmdLen, set above, says how many of them form the command.
  std::memcpy(b + at::cmd, cdb, sizeof cdb);

  // Bit 0 is the byte swap and bit 1 the channel swap, for track type 0 alone: both on give 3, and
  // other types store 0.
  b[at::swapMode] =
      type == 0 ? std::uint8_t((GetAudioByteSwap() & 1) | (ReadSetting(section_, "swapChannels", 0) != 0 ? 2 : 0)) : 0;
  put16(b + at::hwCache, GetCacheSizeIn16k());
  std::uint16_t blockSize = AdjustBlockSize(track_.blockSize(), type);
  put32(b + at::trackStart, GetTrackStart());

  put16(b + at::numFiles, source_.sourceCount);
  put32(b + at::trackSize, source_.trackLength);
  const bool listFile = source_.listKind == common::TrackWriterSource::kListFile;
  put16(b + at::fileListXfer, listFile ? 1 : 0);
  // The writer reads the list (or the list file's name) through a mapped address.
  if (listFile) {
    // The name behind the handle wins, and source_.listFile is the fallback. The added terminator
    // is counted in the mapped size, so the writer finds a C string; DumpTrackWriterParams takes
    // it off again.
    listName_ = nameOf(source_.memoryList);
    if (listName_.empty()) listName_ = source_.listFile;
    listName_.push_back('\0');
    listMap_.map(listName_.data(), listName_.size());
  } else {
    // An empty list is not mapped, and a mapping left by an earlier write is dropped.
    const auto list = platform::HandleTable::process().range<std::uint8_t>(source_.memoryList);
    if (list.empty())
      listMap_.reset();
    else
      listMap_.map(list.data(), list.size());
  }
  put32(b + at::fileList, listMap_.base());

  // What the last write left must go before the next one starts: a stale error count would be
  // harvested as new errors, and a stale abort count would ask the writer to stop.
  put32(b + at::errorCount, 0);
  storeShared<std::int16_t>(b, at::abort, 0);
  put16(b + at::word206, 0);
  storeShared<std::int32_t>(b, at::trackOffset, 0);
  storeShared<std::uint32_t>(b, at::blocksWritten, 0);
  std::uint16_t ext = 0;
  flags |= GetBitFlagsExtra();
  ext |= GetExtBitFlagsExtra();

  const std::string trackName = nameOf(source_.namePointer);
  // Zeroed to the end of the block, then filled with at most one byte less than the room, so a
  // name that is too long is cut and still ends in NUL.
  std::memset(b + at::name, 0, kTrkWrtParamsSize - at::name);
  std::memcpy(b + at::name, trackName.data(), std::min(trackName.size(), kTrkWrtParamsSize - at::name - 1));
  // Sixty bytes are ten entries of six, the same ten that HarvestTrackWriterErrors reads at most.
  std::memset(b + at::errorList, 0, 60);

  const bool data = type >= 2 && type <= 4;
  // A raw write replaces the adjusted block size: 2048 for type 1, 2352 for types 0 and 2 to 4,
  // unchanged for the rest. Data types get 0x0200 when raw and 0x0008 otherwise; types 0 and 1 get
  // neither flag.
  if (source_.rawFlag) {
    blockSize = type == 1 ? 2048 : (type == 0 || data) ? 2352 : blockSize;
    if (data) flags |= 0x0200;
  } else if (data) {
    flags |= 0x0008;
  }
  if (ReadSetting("advanced", "noSemaphore", 0) != 0) flags |= 0x0800;
  if (ReadSetting("advanced", "pageAllocate", 0) != 0) ext |= 0x0008;
  // Stored last, because raw mode and the settings above may still change all three values.
  put16(b + at::blockSize, blockSize);
  put16(b + at::bitFlags, flags);
  put16(b + at::extBitFlags, ext);
}

// Prints the block itself, not the source it was filled from, so it shows what the writer is about
// to receive; it must run between the fill and the write. If the file cannot be opened it returns
// quietly and the write goes on.
void CDWoDrive::DumpTrackWriterParams() {
  if (ReadSetting("advanced", "paramsDump", 0) == 0) return;
  std::error_code ec;
  const std::filesystem::path logs = platform::cacheRoot() / "logs";
  std::filesystem::create_directories(logs, ec);
  std::FILE* f = std::fopen((logs / "dump.txt").c_str(), "wb");
  if (!f) return;
  const std::uint8_t* b = params_.get();
  std::fputs("m_pTrkWrtParams fields:\n", f);
  const struct {
    const char* name;
    std::uint32_t value;
  } fields[] = {{"VxDStrucLen= ", get16(b + at::strucLen)},      {"SizeReadBuf= ", get16(b + at::sizeReadBuf)},
                {"SizeWriteBuf= ", get32(b + at::sizeWriteBuf)}, {"TrackStart= ", get32(b + at::trackStart)},
                {"TrackSize= ", get32(b + at::trackSize)},       {"BlockSize= ", get16(b + at::blockSize)},
                {"HwCache= ", get16(b + at::hwCache)},           {"NumFiles= ", get16(b + at::numFiles)},
                {"FileListXfer= ", get16(b + at::fileListXfer)}, {"nTrackOffset= ", get32(b + at::trackOffset)},
                {"BitFlags= ", get16(b + at::bitFlags)},         {"extBitFlags= ", get16(b + at::extBitFlags)},
                {"nSizeReadBuf= ", get32(b + at::nSizeReadBuf)}};
  for (const auto& field : fields) std::fprintf(f, "%s%u\n", field.name, unsigned(field.value));
  std::fputs("\nList of files to be written :\n", f);

  const bool listFile = get16(b + at::fileListXfer) == 1;
  std::vector<std::vector<std::uint8_t>> records;
  if (listFile) {
    std::string path = listName_;
    if (!path.empty() && path.back() == '\0') path.pop_back();
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
      // Each record begins with its own length, which counts those two bytes: a length of 40 means
      // 38 more to read. Below 25 there is no room for the 24 fixed bytes and one of the name. A
      // short or cut-off record ends the list, and the records before it are kept.
      for (;;) {
        std::uint8_t len[2];
        if (std::fread(len, 1, 2, in) != 2) break;
        const std::uint16_t n = get16(len);
        if (n < 25) break;
        std::vector<std::uint8_t> r(n);
        std::memcpy(r.data(), len, 2);
        if (std::fread(r.data() + 2, 1, n - 2, in) != n - 2u) break;
        records.push_back(std::move(r));
      }
      std::fclose(in);
    }
  } else {
    const auto list = platform::HandleTable::process().range<std::uint8_t>(source_.memoryList);
    std::size_t pos = 0;
    // The first bound makes sure the two length bytes lie inside the list before they are read,
    // the check below that the whole record does.
    for (std::uint16_t i = 0; i < get16(b + at::numFiles) && pos + 2 <= list.size(); ++i) {
      const std::uint16_t n = get16(list.data() + pos);
      if (n < 25 || pos + n > list.size()) break;
      records.emplace_back(list.begin() + pos, list.begin() + pos + n);
      pos += n;
    }
  }
  // Sums the padded size less the start offset of the records so far. If the first runs from 0 and
  // is padded to 4096, the second is shown at block 2, counted in 2048-byte blocks whatever the
  // track's block size.
  std::uint64_t total = 0;
  for (const auto& r : records) {
    const std::uint8_t* e = r.data();
    const std::uint32_t start = get32(e + 2), end = get32(e + 6), pad = get32(e + 10), flags = get32(e + 14);
    std::fprintf(f, "Starts at Block %llu\n", static_cast<unsigned long long>(total / 2048));
    std::fprintf(f, "RecordLen= %u\nStartOffset= %u\nEndOffset= %u\nPadToSize= %u\ndwFlags= %u\n", get16(e),
                 unsigned(start), unsigned(end), unsigned(pad), unsigned(flags));
    if (listFile) {
      std::fprintf(f, "wBlockSize= %u\n", get16(e + 18));
      if (flags & 0x08)
        std::fprintf(f, "dwEntry...bFile=%c\ndwEntry...bChannel=%c\ndwEntry...bSubMode= %c\ndwEntry...bCoding= %c\n",
                     e[20], e[21], e[22], e[23]);
    }
    // The search for the terminator is bounded by the record, so a name without one ends where the
    // record ends.
    const std::string file(reinterpret_cast<const char*>(e + 24),
                           strnlen(reinterpret_cast<const char*>(e + 24), r.size() - 24));
    std::fprintf(f, "File Name= %s\n\n", file.c_str());
    total += std::uint64_t(pad) - start;
  }
  std::fclose(f);
}

// Inserts the writer's errors from index `first` on. Both ways out return 0, so RunTrackWriter
// reports failure whenever the block holds an error.
int CDWoDrive::HarvestTrackWriterErrors(std::int32_t first) {
  std::uint8_t* b = params_.get();
  const std::uint32_t count = get32(b + at::errorCount);
  if (count == 0) return 0;
  // The count is capped at ten, the number of entries the list has room for.
  const std::uint32_t n = std::min<std::uint32_t>(count, 10);
  std::uint8_t cdb[12] = {};
  const std::uint8_t cdbLength = std::uint8_t(std::min<std::uint16_t>(get16(b + at::cmdLen), 12));
  std::memcpy(cdb, b + at::cmd, cdbLength);
  const bool eatSenseless = ReadSetting("Devices", "bEatSenselessError", 0) != 0;
  std::int32_t index = first;
  for (std::uint32_t i = 0; i < n; ++i) {
    // An entry is a 16-bit code and a 32-bit value whose top bit marks a sense error. Bytes 05 21
    // with value 0x80000010 mean key 5 and code 0x21, with 0x10 left as the value. The mark is
    // cleared in the block too, so harvesting the same entry twice would take it for a general
    // error.
    std::uint8_t* entry = b + at::errorList + 6 * i;
    const std::uint32_t value = get32(entry + 2);
    put32(entry + 2, value & 0x7FFFFFFFu);
    if (!(value & 0x80000000u)) {
      auto e = std::make_unique<GeneralErrorWord>(257, 2, std::uint8_t{kKindTrackWriter});
      e->word = get16(entry);
      e->value = value & 0x7FFFFFFFu;
      InsertError(std::move(e), index++);
      continue;
    }
    const std::uint8_t key = entry[0];
    std::uint8_t code = entry[1];
    // Replaced ahead of the filter, so both ShouldRecordSense and the stored record see 0xAD.
    if (key == 0 && code == 0 && eatSenseless) code = 0xAD;
    const std::size_t before = errors_.size();
    const int record = ShouldRecordSense(cdb[0], key, code);
    // A record the filter made in the entry's stead (the buffer run dry) takes the entry's place,
    // ahead of what the writer met after it and of what was recorded once the write had ended.
    if (errors_.size() > before && std::size_t(index) <= before) {
      // With three errors stored and index 1, a record the filter appends lands at position 3. The
      // rotation moves it to 1, shifts the old 1 and 2 up, and index becomes 2 for the next
      // insert.
      std::rotate(errors_.begin() + index, errors_.begin() + std::ptrdiff_t(before), errors_.end());
      index += std::int32_t(errors_.size() - before);
    }
    if (!record) continue;
    auto e = std::make_unique<GeneralErrorSense>(256, 1, std::uint8_t{kKindTrackWriter});
    e->requestStatus = 4;
    e->hostStatus = 0;
    e->targetStatus = 2;
    e->commandLength = cdbLength;
    std::memcpy(e->command, cdb, cdbLength);
    e->senseKey = key;
    e->asc = code;
    // The entry has room for key and code alone, so the qualifier is taken from byte 13 of the
    // drive's own sense data.
    e->ascq = sense_.GetByte(13);
    InsertError(std::move(e), index++);
  }
  return 0;
}

// Returns 1 on success, 0 on failure. A packet write skips the dump, the I/O prevention and the
// plain error records. The completion callback runs on each path, even when the begin step failed.
int CDWoDrive::RunTrackWriter(bool packet) {
  std::uint8_t* b = params_.get();
  int result = 1;
  ClearErrors(0);
  if (!(packet ? BeginPacket() : BeginWrite())) {
    result = 0;
  } else {
    FillTrackWriterParams();
    // Taken after the begin step and before the writer runs, so the writer's errors land behind
    // those of the begin step and ahead of those EndWrite or EndPacket may add.
    const std::int32_t first = GetErrorCount();
    progressCallback_ = source_.progressCallback;
    progressUser_ = source_.progressValue;
    Writer w;
    const bool loaded = w.load();
    if (!loaded || w.init() < 0) {
      if (!packet) AddPlainError(4, kKindTrackWriter);
      result = 0;
    } else {
      const std::uint32_t bufferKiB = ReadSetting("advanced", "VxdBufSize", 2048);
      bool prevent = false;
      if (!packet) {
        DumpTrackWriterParams();
        const std::uint8_t address[4] = {b[at::target], b[at::lun], b[at::adapter], 0};
        // `prevent` is set only once vexoInit has succeeded, which pairs enableIo and vexoFree
        // below with it. The flag must be in the block before the write call reads it.
        if (ReadSetting("advanced", "preventIO", 0) != 0 && w.vexoInit() >= 0) {
          prevent = true;
          put16(b + at::bitFlags, std::uint16_t(get16(b + at::bitFlags) | 0x1000));
          w.preventIo(address, passCount_, passOpcodes_);
        }
      }
      // A handle that leads to no callback leaves the pointer null, and the writer is then given
      // no trampoline at all.
      CallbackContext context{nullptr, progressUser_};
      if (auto* cb = platform::HandleTable::process().get<ProgressCallback>(progressCallback_)) context.callback = *cb;
      const std::int32_t r = w.write(&paramsLock_, b, bufferKiB * 1024, context.callback ? progressTrampoline : nullptr,
                                     reinterpret_cast<std::uintptr_t>(&context));
      if (prevent) {
        const std::uint8_t address[4] = {b[at::target], b[at::lun], b[at::adapter], 0};
        w.enableIo(address);
        w.vexoFree();
      }
      // A failure without an entry in the block would leave no trace, so a plain error stands in;
      // otherwise the harvest below records the cause.
      if (r != 0) {
        result = 0;
        if (!packet && get32(b + at::errorCount) == 0) AddPlainError(4, kKindTrackWriter);
      }
      w.free();
    }
    // Runs even when the library did not load, because the begin step has already locked the tray
    // or opened the packet.
    if (!(packet ? EndPacket() : EndWrite())) result = 0;
    progressCallback_ = progressUser_ = 0;
    if (get32(b + at::errorCount) != 0 && loaded) {
      if (!HarvestTrackWriterErrors(first)) result = 0;
      VerifyWrittenBlocks();
    }
    // The address is taken out of the block before the mapping goes, so the block does not keep
    // pointing at released memory.
    put32(b + at::fileList, 0);
    listMap_.reset();
  }
  // Called last, after errors are recorded and the mapping is gone. It is handed the caller's
  // value but not the result.
  if (auto* done = platform::HandleTable::process().get<CompletionCallback>(source_.completionCallback))
    if (*done) (*done)(source_.completionValue);
  return result;
}

int CDWoDrive::WriteTrackData() { return RunTrackWriter(false); }

int CDWoDrive::WritePacketData() { return RunTrackWriter(true); }

// Either pointer may be null. The offset is passed on unconverted, so a stored -1 arrives as
// 0xFFFFFFFF.
void CDWoDrive::GetProgressParams(std::uint32_t* progress, std::uint16_t* level) {
  std::lock_guard guard(paramsLock_);
  const std::int32_t offset = loadShared<std::int32_t>(params_.get(), at::trackOffset);
  const std::uint16_t percent = loadShared<std::uint16_t>(params_.get(), at::bufferLevel);
  if (progress) *progress = std::uint32_t(offset);
  if (level) *level = percent;
}

// Counts requests up from 0; the lock keeps the read and the store together when two callers ask
// at once. FillTrackWriterParams resets the count, so a request takes effect only after the block
// has been filled.
void CDWoDrive::SetAbortFlag() {
  std::lock_guard guard(paramsLock_);
  const std::int16_t count = loadShared<std::int16_t>(params_.get(), at::abort);
  storeShared<std::int16_t>(params_.get(), at::abort, std::int16_t(count + 1));
}

}  // namespace burnerdrv
