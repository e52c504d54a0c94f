// The ISO 9660 property container and the user's registry defaults.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/property_container.h"

using namespace fsgen;
using namespace fsgen::isogen;

namespace {

const std::string kKey = "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\ISO9660";

class PropertyContainer : public platform::testing::HomeFixture {
 protected:
  // Only names the key. A write through it creates the key when it is absent, which the tests that
  // never call createEmptyKey rely on.
  platform::RegistryKey userKey() { return platform::RegistryKey(platform::Hive::currentUser, kKey); }
  // An existing key without values is a case of its own: the convention then becomes
  // kFSysLongNames, while with no key the constructor's kFSysMsDos stays.
  void createEmptyKey() {
    platform::RegKey k;
    ASSERT_TRUE(platform::RegKey::create(platform::Hive::currentUser, kKey, k).isOk());
  }
};

}  // namespace

TEST_F(PropertyContainer, ConstructorDefaults) {
  // Taken before the constructor runs, so the container's date can't be earlier than this even if
  // the clock ticks in between.
  const std::time_t before = std::time(nullptr);
  IsoPropertyContainer c;
  EXPECT_EQ(c.GetLogicalBlockSize(), 2048);
  EXPECT_EQ(c.GetFileSysType(), kFSysMsDos);
  EXPECT_EQ(c.GetDataMode(), kMode2Form1);
  EXPECT_EQ(c.GetSpecificDateType(), kUseFileDate);
  EXPECT_EQ(c.GetFileSysName(), "ISO9660");
  EXPECT_GE(c.GetDateToUse(), before);
  EXPECT_STREQ(c.GetVolumeLabel(), "");
  EXPECT_EQ(c.IsFSysImported(), 0);
  EXPECT_EQ(c.IsCDPlusDisc(), 0);
  EXPECT_EQ(c.defaultsKeyPath(), kKey);
}

TEST_F(PropertyContainer, RegistryCases) {
  // The stored dwords are wider than the settings and are cut before they are checked: 0x10400
  // keeps its low 16 bits, 0x0400, which is the valid size 1024; 0x101 and 0x201 keep their low
  // byte, 1. A value that is still unusable after the cut gives the default, not an error.
  struct Case {
    const char* what;
    void (*prepare)(platform::RegistryKey& key);  // null: no key at all
    FSysType convention;
    std::uint16_t blockSize;
    DataMode mode;
  } cases[] = {
      {"no key: the constructor's values stay", nullptr, kFSysMsDos, 2048, kMode2Form1},
      {"empty key: missing values take their defaults", [](platform::RegistryKey&) {}, kFSysLongNames, 2048,
       kMode2Form1},
      {"block size 4096 is refused", [](platform::RegistryKey& k) { (void)k.setDword("LogicalBlockSize", 4096); },
       kFSysLongNames, 2048, kMode2Form1},
      {"block size 512", [](platform::RegistryKey& k) { (void)k.setDword("LogicalBlockSize", 512); }, kFSysLongNames,
       512, kMode2Form1},
      {"low 16 bits of the block size", [](platform::RegistryKey& k) { (void)k.setDword("LogicalBlockSize", 0x10400); },
       kFSysLongNames, 1024, kMode2Form1},
      {"low byte of convention and mode",
       [](platform::RegistryKey& k) {
         (void)k.setDword("FileNameConvention", 0x101);
         (void)k.setDword("SectorMode", 0x201);
       },
       kFSysIso9660, 2048, kMode1},
      {"a sector mode or convention the generators cannot use reads as missing",
       [](platform::RegistryKey& k) {
         (void)k.setDword("FileNameConvention", 9);
         (void)k.setDword("SectorMode", 99);
       },
       kFSysLongNames, 2048, kMode2Form1},
      {"sector mode 0 reads as missing", [](platform::RegistryKey& k) { (void)k.setDword("SectorMode", 0); },
       kFSysLongNames, 2048, kMode2Form1},
      {"a value of the wrong type reads as missing",
       [](platform::RegistryKey& k) { (void)k.setString("LogicalBlockSize", "1024"); }, kFSysLongNames, 2048,
       kMode2Form1},
  };
  // The key is deleted before each case, so no value of an earlier case can stand in for a missing
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)userKey().deleteTree();
    if (c.prepare) {
      createEmptyKey();
      platform::RegistryKey key = userKey();
      c.prepare(key);
    }
    // A new container per case, so the values seen come from the constructor or this case's key,
    // not from an earlier read.
    IsoPropertyContainer p;
    p.GetDefaultSettings();
    EXPECT_EQ(p.GetFileSysType(), c.convention);
    EXPECT_EQ(p.GetLogicalBlockSize(), c.blockSize);
    EXPECT_EQ(p.GetDataMode(), c.mode);
    // The global data mode is shared by the whole process, so it is compared only in the cases
    // that have a key to read.
    if (c.prepare) {
      EXPECT_EQ(Database::GetGlobalDataMode(), c.mode);  // the layout follows the sector mode
    }
  }
}

TEST_F(PropertyContainer, DefaultsRoundTrip) {
  IsoPropertyContainer a;
  a.SetFileSysType(kFSysIso9660);
  a.SetVolumeLabelA("MY_DISC");
  a.SetVolSetId("SET");
  a.SetPubId("Halvane Corp");
  a.SetPrepId("Someone");
  a.SetAppId("discforge");
  a.SetCopyFileId("COPY.TXT");
  a.SetAbstFileId("ABST.TXT");
  a.SetBiblioFileId("BIB.TXT");
  a.SetLogicalBlockSize(1024);
  a.SetDataMode(kMode1);
  a.SetSpecificDateType(kUseSpecificDate);
  a.SetDateToUse(946684800);  // 2000-01-01
  a.SetDefaultSettings();

  // A second container can get these values only through the registry. Block size 1024 and kMode1
  // also differ from the defaults for missing values, so a setting that was not stored would show.
  IsoPropertyContainer b;
  b.GetDefaultSettings();
  EXPECT_EQ(b.GetFileSysType(), kFSysIso9660);
  EXPECT_STREQ(b.GetVolumeLabel(), "MY_DISC");
  EXPECT_STREQ(b.GetVolSetId(), "SET");
  EXPECT_STREQ(b.GetPubId(), "Halvane Corp");
  EXPECT_STREQ(b.GetPrepId(), "Someone");
  EXPECT_STREQ(b.GetAppId(), "discforge");
  EXPECT_STREQ(b.GetCopyFileId(), "COPY.TXT");
  EXPECT_STREQ(b.GetAbstFileId(), "ABST.TXT");
  EXPECT_STREQ(b.GetBiblioFileId(), "BIB.TXT");
  EXPECT_EQ(b.GetLogicalBlockSize(), 1024);
  EXPECT_EQ(b.GetDataMode(), kMode1);
  EXPECT_EQ(b.GetSpecificDateType(), kUseSpecificDate);
  EXPECT_EQ(b.GetDateToUse(), 946684800);
  EXPECT_EQ(userKey().getDword("TimeStampOverride", 0), 946684800u);
}

TEST_F(PropertyContainer, DateOverrideOnlyForTheSpecificDateChoice) {
  IsoPropertyContainer writeDate;
  writeDate.SetSpecificDateType(kUseWriteDate);
  writeDate.SetDateToUse(12345);
  writeDate.SetDefaultSettings();
  // The date 12345 is not saved because the choice is the write date; only the choice itself
  // reaches the registry.
  EXPECT_FALSE(userKey().hasValue("TimeStampOverride"));

  // An override in the registry is ignored unless the choice is the specific date.
  (void)userKey().setDword("TimeStampOverride", 946684800);
  IsoPropertyContainer fileDate;
  fileDate.SetDateToUse(777);
  fileDate.GetDefaultSettings();
  // The choice comes from what writeDate saved above, while the date 777 set before the read
  // survives it.
  EXPECT_EQ(fileDate.GetSpecificDateType(), kUseWriteDate);
  EXPECT_EQ(fileDate.GetDateToUse(), 777);

  // The specific date with no override, or an override of 0, means now.
  for (bool zero : {false, true}) {
    if (zero)
      (void)userKey().setDword("TimeStampOverride", 0);
    else
      (void)userKey().deleteValue("TimeStampOverride");
    (void)userKey().setDword("TimeStampMode", kUseSpecificDate);
    IsoPropertyContainer c;
    c.SetDateToUse(777);
    const std::time_t before = std::time(nullptr);
    c.GetDefaultSettings();
    // The old date 777 has to be replaced by the time of the read, which lies between the two
    // clock readings.
    EXPECT_GE(c.GetDateToUse(), before) << zero;
    EXPECT_LE(c.GetDateToUse(), std::time(nullptr)) << zero;
  }
}

TEST_F(PropertyContainer, TextsAreCutToTheirFields) {
  IsoPropertyContainer c;
  c.SetPubId(std::string(200, 'P').c_str());
  EXPECT_EQ(std::string(c.GetPubId()), std::string(126, 'P'));
  c.SetCopyFileId(std::string(40, 'C').c_str());
  EXPECT_EQ(std::string(c.GetCopyFileId()), std::string(35, 'C'));
  // A null pointer is accepted and gives an empty label.
  c.SetVolumeLabelA(nullptr);
  EXPECT_STREQ(c.GetVolumeLabel(), "");
  // Never inside a UTF-8 character: 125 bytes and a two-byte character give 125 bytes.
  c.SetAppId((std::string(125, 'a') + "\xC3\xA9").c_str());
  // The whole text is 127 bytes. A plain cut at 126 would keep the first byte of the last
  // character alone, so the cut moves back to 125.
  EXPECT_EQ(std::string(c.GetAppId()), std::string(125, 'a'));

  (void)userKey().setString("PublisherId", std::string(300, 'X'));
  // Values read from the registry pass the same limit as the setters, so an overlong stored text
  // can't overrun its field.
  c.GetDefaultSettings();
  EXPECT_EQ(std::string(c.GetPubId()), std::string(126, 'X'));
}

TEST_F(PropertyContainer, NameHelpersFollowTheConvention) {
  IsoPropertyContainer c;
  // No convention is set yet, so these two checks cover the constructor's kFSysMsDos; the limit
  // has to follow as soon as the convention changes.
  EXPECT_EQ(c.LongNames(), 0);
  EXPECT_EQ(c.GetNameMaxChars(), 11);
  c.SetFileSysType(kFSysLongNames);
  EXPECT_EQ(c.LongNames(), 1);
  EXPECT_EQ(c.GetNameMaxChars(), 30);
}
