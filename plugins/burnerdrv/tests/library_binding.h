/*
 * Gives tests the driver library as a table of function pointers filled by name at run time.
 * load() takes a reference to the library, resolves the pointers through bind() and then checks
 * that three names do not resolve. The pointers are good only while the library stays loaded, so
 * after an unload load() has to run again before the next call. Drives cross the interface as
 * 32-bit numbers and records as raw bytes, so the compiler cannot check a signature here against
 * the library's own.
 */
#pragma once
// libburnerdrv loaded by bare name and bound export by export, as discforge binds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/core/dynlib.h"

namespace burnerdrv::testing {

struct Driver {
  std::shared_ptr<platform::DynamicLibrary> lib;
  std::uint16_t (*GetApiVersion)();
  std::int32_t (*GetTrackWriterVersion)();
  std::uint32_t (*CreateDrive)(const std::uint8_t*);
  void (*DestroyDrive)(std::uint32_t);
  std::uint8_t* (*GetDriveCaps)(std::uint32_t, std::uint8_t*);
  std::int32_t (*IsDriveReady)(std::uint32_t);
  std::int32_t (*IsMediaPresent)(std::uint32_t);
  std::int32_t (*GetMediaInfo)(std::uint32_t, std::uint8_t*);
  std::int32_t (*ConfirmMedia)(std::uint32_t, std::uint8_t*, std::uint32_t, std::int32_t);
  std::int32_t (*SetPreGap)(std::uint32_t, std::uint32_t);
  std::int32_t (*WriteTrack)(std::uint32_t, const std::uint8_t*, const std::uint8_t*);
  std::int32_t (*FixateSession)(std::uint32_t, const std::uint8_t*, std::uint32_t);
  std::int32_t (*LockTray)(std::uint32_t, std::int32_t);
  std::int32_t (*EjectMedia)(std::uint32_t, std::int32_t);
  std::int32_t (*Read)(std::uint32_t, std::uint32_t, std::uint16_t, std::uint8_t*);
  std::int32_t (*GetTocData)(std::uint32_t, std::uint8_t*);
  // Zero is a real answer here, the first block of a blank disc; a handle that is no drive gives
  // -1, so callers test the sign.
  std::int32_t (*GetNextWriteAddress)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  std::int32_t (*GetErrorCount)(std::uint32_t);
  std::uint32_t (*GetError)(std::uint32_t, std::int32_t, std::uint8_t*, std::uint16_t);
  void (*ClearErrors)(std::uint32_t);
  std::uint32_t (*SetMaxErrorHistory)(std::uint32_t, std::uint32_t);
  std::int32_t (*CheckWriterMemory)(std::uint32_t, std::uint8_t*);
  std::int32_t (*RemountMedia)(std::uint32_t);
  std::uint32_t (*GetErrorLogState)(std::uint32_t);
  std::uint32_t (*SetErrorLogState)(std::uint32_t, std::uint32_t);
  std::uint16_t (*GetCacheSizeIn16k)(std::uint32_t);
  void (*GetProgressParams)(std::uint32_t, std::uint32_t*, std::uint16_t*);
  void (*SetAbortFlag)(std::uint32_t);
  std::int32_t (*DiscRecovery)(std::uint32_t);
  std::uint32_t (*PreparePregap)(std::uint32_t, const std::uint8_t*, const char*);
  std::int32_t (*PrepareTrack)(std::uint32_t, std::uint32_t);
  std::int32_t (*WritePacket)(std::uint32_t, const std::uint8_t*, const std::uint8_t*);
  std::int32_t (*CloseTrack)(std::uint32_t);
  std::int32_t (*WriteSession)(std::uint32_t, const std::uint8_t*, const std::uint8_t*);

  template <class F>
  void bind(F& f, const char* name) {
    // The member's own type selects the signature. A failed ASSERT leaves only bind(), so load()
    // goes on and one run reports every missing export.
    f = lib->function<F>(name);
    ASSERT_NE(f, nullptr) << name;
  }
  void load() {
    // On failure the pointers keep their former values, which after an unload lead nowhere;
    // callers check HasFatalFailure() before using them.
    ASSERT_TRUE(platform::DynamicLibrary::load("burnerdrv", lib));
// One spelling serves as member and export name: BIND(Read) becomes bind(Read, "Read"), so a
// member has to be named exactly as its export.
#define BIND(n) bind(n, #n)
    BIND(GetApiVersion);
    BIND(GetTrackWriterVersion);
    BIND(CreateDrive);
    BIND(DestroyDrive);
    BIND(GetDriveCaps);
    BIND(IsDriveReady);
    BIND(IsMediaPresent);
    BIND(GetMediaInfo);
    BIND(ConfirmMedia);
    BIND(SetPreGap);
    BIND(WriteTrack);
    BIND(FixateSession);
    BIND(LockTray);
    BIND(EjectMedia);
    BIND(Read);
    BIND(GetTocData);
    BIND(GetNextWriteAddress);
    BIND(GetErrorCount);
    BIND(GetError);
    BIND(ClearErrors);
    BIND(SetMaxErrorHistory);
    BIND(CheckWriterMemory);
    BIND(RemountMedia);
    BIND(GetErrorLogState);
    BIND(SetErrorLogState);
    BIND(GetCacheSizeIn16k);
    BIND(GetProgressParams);
    BIND(SetAbortFlag);
    BIND(DiscRecovery);
    BIND(PreparePregap);
    BIND(PrepareTrack);
    BIND(WritePacket);
    BIND(CloseTrack);
    BIND(WriteSession);
#undef BIND
    for (const char* absent : {"PrepareSession", "CleanupSession", "ExchangeDisc"})
      EXPECT_EQ(lib->symbol(absent), nullptr) << absent;
  }
};

}  // namespace burnerdrv::testing
