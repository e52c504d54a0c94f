// The ISO 9660 and Joliet property sheets offscreen: what they show for a container, the messages
// that refuse a change, what OK and "&Save As Default" store. Both sheets run the same table; the
// file-name convention is the ISO 9660 sheet's alone.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/tests/test_layout.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/fsgensheets/iso_property_sheet.h"
#include "ui/fsgensheets/joliet_property_sheet.h"
#include "ui/fsgensheets/property_sheets.h"

using namespace fsgen;
using namespace fsgen::sheets;
using ui::CDialog;
using ui::IDCANCEL;
using ui::IDOK;
using ui::ScriptedMessageBoxes;
using Pos = ::sheets::CFancyPropertySheet::Position;

namespace {

// A body returns this even after it pressed OK or Cancel. The tests then expect IDOK or IDCANCEL
// from DoModal, so the result the sheet ended with wins over the runner's, and this value comes
// out when nothing ended it.
constexpr int kStillOpen = -5;  // what a runner answers when the sheet did not end

// Replaces the modal loop for as long as it lives. The destructor clears the runner and does not
// bring back an earlier one, so after an inner scope ends the outer one has no runner left.
struct RunnerScope {
  explicit RunnerScope(CDialog::ModalRunner r) { CDialog::setModalRunner(std::move(r)); }
  ~RunnerScope() { CDialog::setModalRunner(nullptr); }
};

// Fixes the order to month, day, year, so that 12/24/98 reads as 24 December whatever locale the
// machine has.
common::IntlSettings usSettings() {
  common::IntlSettings s;
  s.sShortDate = "M/d/yy";
  return s;
}

// Builds the expected time in the machine's own zone. The tm fields count years from 1900 and
// months from 0, so 31 May 1996 becomes year 96 and month 4.
std::time_t localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Minus one lets mktime work out whether daylight saving applies; a fixed 0 would put summer
  // dates an hour off in zones that have it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// What a test does inside the running sheet.
struct Sheet {
  ::sheets::CFancyPropertySheet& sheet;
  // Controls carry their numeric id as the object name, so 1138 is found as "1138". A missing one,
  // or one of another widget class, is recorded as a failure with its id.
  template <class W>
  W* get(unsigned id) {
    W* w = sheet.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QRadioButton* radio(unsigned id) { return get<QRadioButton>(id); }
  QLineEdit* edit(unsigned id) { return get<QLineEdit>(id); }
  QComboBox* sizes() { return get<QComboBox>(10000); }
  // Setting the index from code does not send activated, which Qt keeps for a choice by the user,
  // so it is sent by hand to reach the sheet's handler.
  void choose(int index) {
    sizes()->setCurrentIndex(index);
    emit sizes()->activated(index);
  }
  // Inserting over the selection replaces the old text and goes through the length limit as typing
  // does, which the test of the limits depends on.
  void type(unsigned id, const QString& text) {
    QLineEdit* e = edit(id);
    e->selectAll();
    e->insert(text);
  }
  // The identifiers are on the ISO 9660 sheet's second page.
  void showIdentifiers() { sheet.SetActivePage(sheet.GetPageCount() - 1); }
  void ok() { sheet.OnOK(); }
  void saveAsDefault() { sheet.button(::sheets::CFancyPropertySheet::kApply)->click(); }
};

// What the typed tests need to know of one sheet: its container, the name of its registry key, and
// how to run it. A new sheet is built for each run, so what a second run shows has come back out
// of the container.
struct IsoKind {
  using Container = isogen::IsoPropertyContainer;
  static constexpr const char* kKey = "ISO9660";
  static constexpr bool kHasNames = true;
  static int run(Container& c, Database* layout, const std::function<int(Sheet&)>& body) {
    CIsoPropertySheet sheet(&c, nullptr, 0, layout);
    sheet.setIntlSettings(usSettings());
    RunnerScope runner([&](CDialog&) {
      Sheet s{sheet};
      return body(s);
    });
    return sheet.DoModal();
  }
};

// The same set for Joliet. Its sheet takes no layout, so that argument is dropped.
struct JolietKind {
  using Container = joliet::JolietPropertyContainer;
  static constexpr const char* kKey = "Joliet";
  static constexpr bool kHasNames = false;
  static int run(Container& c, Database*, const std::function<int(Sheet&)>& body) {
    CJolietPropertySheet sheet(&c);
    sheet.setIntlSettings(usSettings());
    RunnerScope runner([&](CDialog&) {
      Sheet s{sheet};
      return body(s);
    });
    return sheet.DoModal();
  }
};

// The container lives as long as the test, so runs in one test build on each other: what OK stored
// in the first is what the second starts from. The message boxes also pile up over the runs until
// a test clears them.
template <class Kind>
class PropertySheet : public platform::testing::HomeFixture {
 protected:
  typename Kind::Container c;
  ScriptedMessageBoxes boxes;
  int run(const std::function<int(Sheet&)>& body, Database* layout = nullptr) { return Kind::run(c, layout, body); }
  platform::RegistryKey defaultsKey() {
    return platform::RegistryKey(
        platform::Hive::currentUser,
        std::string("SOFTWARE\\Halvane Corp\\Halvane Discforge\\File System Properties\\") + Kind::kKey);
  }
};

using Kinds = ::testing::Types<IsoKind, JolietKind>;
TYPED_TEST_SUITE(PropertySheet, Kinds);

// Radio 1137 stands for mode 1 and 1138 for mode 2, 10000 is the list of sector sizes. Mode 2
// leaves the list disabled, since it goes with 2048 bytes alone.
TYPED_TEST(PropertySheet, ShowsTheContainersSectorFormat) {
  auto& c = this->c;
  c.SetDataMode(kMode2Form1);
  // A size that does not fit mode 2, so that the correction to 2048 below can be seen.
  c.SetLogicalBlockSize(1024);
  EXPECT_EQ(this->run([](Sheet& s) {
    EXPECT_TRUE(s.radio(1138)->isChecked());
    EXPECT_FALSE(s.radio(1137)->isChecked());
    EXPECT_FALSE(s.sizes()->isEnabled());
    EXPECT_TRUE(s.radio(1137)->isEnabled());
    EXPECT_TRUE(s.sheet.button(Pos::kApply)->isEnabled());
    EXPECT_EQ(s.sheet.button(Pos::kApply)->text(), "&Save As Default");
    s.sheet.OnCancel();
    return kStillOpen;
  }),
            IDCANCEL);
  EXPECT_EQ(c.GetLogicalBlockSize(), 2048);  // set when the page opened, kept by Cancel

  c.SetCDPlusFlag(1);
  this->run([](Sheet& s) {
    EXPECT_FALSE(s.radio(1137)->isEnabled());
    return kStillOpen;
  });

  c.SetCDPlusFlag(0);
  c.SetDataMode(kMode1);
  for (auto [size, text] :
       {std::pair{1024, "1024 Byte Sector"}, {512, "512 Byte Sector"}, {2048, "2048 Byte Sector"}}) {
    c.SetLogicalBlockSize(std::uint16_t(size));
    // The copy under the same name is there because a lambda may not capture a structured binding
    // before C++20.
    this->run([&, text = text](Sheet& s) {
      EXPECT_TRUE(s.radio(1137)->isChecked());
      EXPECT_TRUE(s.sizes()->isEnabled());
      EXPECT_EQ(s.sizes()->currentText(), text);
      return kStillOpen;
    });
  }
  EXPECT_TRUE(this->boxes.shown().empty());
}

// On an imported layout a change of mode or size is answered with a message and the control goes
// back to its old value. The message ids add up over the run, so the second check lists both.
TYPED_TEST(PropertySheet, ImportedLayoutKeepsModeAndSize) {
  auto& c = this->c;
  c.SetDataMode(kMode1);
  c.SetLogicalBlockSize(2048);
  c.SetFSysImportFlag(1);
  this->run([&](Sheet& s) {
    s.radio(1137)->click();  // already checked: no message
    EXPECT_TRUE(this->boxes.shown().empty());
    s.radio(1138)->click();
    EXPECT_EQ(this->boxes.shownIds(), (std::vector<unsigned>{10024}));
    EXPECT_TRUE(s.radio(1137)->isChecked());
    EXPECT_FALSE(s.radio(1138)->isChecked());
    s.choose(1);
    EXPECT_EQ(this->boxes.shownIds(), (std::vector<unsigned>{10024, 10025}));
    EXPECT_EQ(this->boxes.shown().back().text, "Changing the Sector Size is not allowed on an imported layout.");
    EXPECT_EQ(s.sizes()->currentText(), "2048 Byte Sector");
    s.ok();
    return kStillOpen;
  });
  EXPECT_EQ(c.GetDataMode(), kMode1);
  EXPECT_EQ(c.GetLogicalBlockSize(), 2048);
}

TYPED_TEST(PropertySheet, OkStoresModeTwoWithWholeSectorsAndSetsTheGlobalMode) {
  auto& c = this->c;
  c.SetDataMode(kMode1);
  c.SetLogicalBlockSize(1024);
  // The global mode is static and outlives a test, so it is set to the opposite of what the first
  // OK should store.
  layoutdb::Database::SetGlobalDataMode(kMode1);
  EXPECT_EQ(this->run([](Sheet& s) {
    // Index 2 is 512 bytes. The click on mode 2 then overrides it, and the container ends with
    // 2048, neither the 512 chosen nor the 1024 it had.
    s.choose(2);
    EXPECT_EQ(s.sizes()->currentText(), "512 Byte Sector");
    s.radio(1138)->click();
    EXPECT_FALSE(s.sizes()->isEnabled());
    s.ok();
    return kStillOpen;
  }),
            IDOK);
  EXPECT_EQ(c.GetDataMode(), kMode2Form1);
  EXPECT_EQ(c.GetLogicalBlockSize(), 2048);
  EXPECT_EQ(layoutdb::Database::GetGlobalDataMode(), kMode2Form1);

  EXPECT_EQ(this->run([](Sheet& s) {
    // The sheet opens in the mode 2 stored before, where the size list is disabled, so mode 1 has
    // to come first; index 1 then gives 1024.
    s.radio(1137)->click();
    s.choose(1);
    s.radio(1116)->click();
    s.ok();
    return kStillOpen;
  }),
            IDOK);
  EXPECT_EQ(c.GetDataMode(), kMode1);
  EXPECT_EQ(c.GetLogicalBlockSize(), 1024);
  EXPECT_EQ(c.GetSpecificDateType(), kUseWriteDate);
  EXPECT_EQ(layoutdb::Database::GetGlobalDataMode(), kMode1);
}

// The body changes mode, size, date choice and label along with the bad date or time, so a store
// that ran halfway would show up in one of the comparisons with the copy.
TYPED_TEST(PropertySheet, RefusedDateOrTimeStoresNothingAndStaysOpen) {
  auto& c = this->c;
  c.SetDataMode(kMode2Form1);
  c.SetVolumeLabelA("KEEP");
  const auto before = c;
  // 1997 is no leap year, so it has no 29 February. The first of February 2038 lies past 19
  // January 2038, where a signed 32-bit time ends. Hours stop at 23, so 24:00 is refused.
  struct Case {
    const char* date;
    const char* time;
    unsigned message;
    const char* quoted;
  } cases[] = {{"2/29/97", "10:00", 10030, "The date \"2/29/97\" is invalid."},
               {"2/1/2038", "10:00", 10030, "The date \"2/1/2038\" is invalid."},
               {"5/31/96", "24:00", 10031, "The time \"24:00\" is invalid."}};
  for (const auto& k : cases) {
    for (bool saveAsDefault : {false, true}) {
      this->boxes.clear();
      EXPECT_EQ(this->run([&](Sheet& s) {
        s.radio(1137)->click();
        s.choose(1);
        s.radio(1117)->click();
        s.type(1114, k.date);
        s.type(1118, k.time);
        s.showIdentifiers();
        s.type(1127, "changed");
        if (saveAsDefault)
          s.saveAsDefault();
        else
          s.ok();
        EXPECT_EQ(this->boxes.shownIds(), (std::vector<unsigned>{k.message})) << k.date;
        if (!this->boxes.shown().empty()) {
          EXPECT_EQ(this->boxes.shown()[0].text, k.quoted);
          EXPECT_EQ(this->boxes.shown()[0].flags, ui::MB_ICONEXCLAMATION);
        }
        return kStillOpen;
      }),
                kStillOpen);
      EXPECT_EQ(c.GetDataMode(), before.GetDataMode());
      EXPECT_EQ(c.GetLogicalBlockSize(), before.GetLogicalBlockSize());
      EXPECT_EQ(c.GetFileSysType(), before.GetFileSysType());
      EXPECT_EQ(c.GetSpecificDateType(), before.GetSpecificDateType());
      EXPECT_EQ(c.GetDateToUse(), before.GetDateToUse());
      EXPECT_STREQ(c.GetVolumeLabel(), "KEEP");
      EXPECT_FALSE(this->defaultsKey().exists());
    }
  }

  // A good date and time are stored with the rest.
  EXPECT_EQ(this->run([](Sheet& s) {
    s.radio(1117)->click();
    s.type(1114, "5/31/96");
    s.type(1118, "2:30 PM");
    s.ok();
    return kStillOpen;
  }),
            IDOK);
  EXPECT_EQ(c.GetSpecificDateType(), kUseSpecificDate);
  EXPECT_EQ(c.GetDateToUse(), localTime(1996, 5, 31, 2, 30, 0));
  // And shown again in the settings' formats.
  this->run([](Sheet& s) {
    EXPECT_TRUE(s.radio(1117)->isChecked());
    EXPECT_EQ(s.edit(1114)->text(), "05/31/96");
    EXPECT_EQ(s.edit(1118)->text(), "02:30:00");
    return kStillOpen;
  });
}

// Two hundred letters go into each edit and are cut to its limit. Date and time are checked for
// length alone, the identifiers also for capitals: 1127 ends as eleven capital As.
TYPED_TEST(PropertySheet, EditsCapitaliseAndTakeTheirLimits) {
  auto& c = this->c;
  const QString many(200, 'a');
  this->run([&](Sheet& s) {
    for (auto [id, limit] : {std::pair{1114u, 15}, {1118u, 15}}) {
      s.type(id, many);
      EXPECT_EQ(s.edit(id)->text().size(), limit) << id;
    }
    s.showIdentifiers();
    for (auto [id, limit] : {std::pair{1127u, 11}, {1122u, 127}, {1123u, 127}, {1124u, 36}, {1125u, 36}, {1126u, 36}}) {
      s.type(id, many);
      EXPECT_EQ(s.edit(id)->text(), QString(limit, 'A')) << id;
    }
    s.type(1127, "my disc");
    // Date and time still hold the run of letters. With 1115 chosen, and not the specific date of
    // 1117, they do not hold OK up.
    s.radio(1115)->click();
    s.ok();
    return kStillOpen;
  });
  EXPECT_STREQ(c.GetVolumeLabel(), "MY DISC");
  EXPECT_EQ(std::string(c.GetPubId()), std::string(126, 'A'));  // the container keeps 126
  EXPECT_EQ(std::string(c.GetCopyFileId()), std::string(35, 'A'));
  EXPECT_EQ(std::string(c.GetBiblioFileId()), std::string(35, 'A'));
}

TYPED_TEST(PropertySheet, SaveAsDefaultWritesWhatANewContainerReads) {
  auto& c = this->c;
  c.SetDataMode(kMode1);
  // Taken before the run, because the two kinds start with different conventions and the saved one
  // must match the container's own.
  const FSysType convention = c.GetFileSysType();
  EXPECT_EQ(this->run([](Sheet& s) {
    s.choose(2);
    s.radio(1117)->click();
    s.type(1114, "12/24/98");
    s.type(1118, "23:59:59");
    s.showIdentifiers();
    s.type(1127, "label");
    s.type(1122, "publisher");
    s.type(1123, "preparer");
    s.type(1124, "copy.txt");
    s.type(1125, "abst.txt");
    s.type(1126, "bib.txt");
    s.saveAsDefault();
    return kStillOpen;
  }),
            IDOK);
  ASSERT_TRUE(this->defaultsKey().exists());
  // The fallback of 99 keeps a missing value from passing for a convention.
  EXPECT_EQ(this->defaultsKey().getDword("FileNameConvention", 99), std::uint32_t(convention));

  typename TypeParam::Container fresh;
  fresh.GetDefaultSettings();
  EXPECT_EQ(fresh.GetFileSysType(), convention);
  EXPECT_EQ(fresh.GetDataMode(), kMode1);
  EXPECT_EQ(fresh.GetLogicalBlockSize(), 512);
  EXPECT_EQ(fresh.GetSpecificDateType(), kUseSpecificDate);
  EXPECT_EQ(fresh.GetDateToUse(), localTime(1998, 12, 24, 23, 59, 59));
  EXPECT_STREQ(fresh.GetVolumeLabel(), "LABEL");
  EXPECT_STREQ(fresh.GetPubId(), "PUBLISHER");
  EXPECT_STREQ(fresh.GetPrepId(), "PREPARER");
  EXPECT_STREQ(fresh.GetCopyFileId(), "COPY.TXT");
  EXPECT_STREQ(fresh.GetAbstFileId(), "ABST.TXT");
  EXPECT_STREQ(fresh.GetBiblioFileId(), "BIB.TXT");
  EXPECT_EQ(layoutdb::Database::GetGlobalDataMode(), kMode1);
}

TYPED_TEST(PropertySheet, ScreenshotIsWritten) {
  auto& c = this->c;
  c.SetVolumeLabelA("MYDISC");
  c.SetPubId("HALVANE");
  this->run([&](Sheet& s) {
    s.sheet.show();
    QApplication::processEvents();
    const QString name = QString::fromLatin1(TypeParam::kKey).toLower() + "_sheet";
    auto path = ui::testing::saveScreenshot(ui::testing::grabImage(&s.sheet), name);
    EXPECT_TRUE(std::filesystem::exists(path));
    if (s.sheet.GetPageCount() > 1) {
      s.showIdentifiers();
      QApplication::processEvents();
      path = ui::testing::saveScreenshot(ui::testing::grabImage(&s.sheet), name + "_identifiers");
      EXPECT_TRUE(std::filesystem::exists(path));
    }
    // The row stays right-aligned under the page.
    const QRect help = s.sheet.button(Pos::kHelp)->geometry();
    // QRect::right() is the last column inside the rectangle, so one is added to get the outer
    // edge: left 300 and width 75 give 374, and the edge is 375. Dialog units depend on the font,
    // so the page's own is used.
    EXPECT_EQ(help.right() + 1,
              s.sheet.width() - ::sheets::CFancyPropertySheet::dialogUnitsX(s.sheet.GetPage(0)->font(), 4));
    EXPECT_EQ(s.sheet.button(Pos::kApply)->width(),
              ::sheets::CFancyPropertySheet::dialogUnitsX(s.sheet.GetPage(0)->font(), 62));
    s.sheet.OnCancel();
    return kStillOpen;
  });
}

// The file-name convention: the ISO 9660 sheet's alone.
class IsoNames : public PropertySheet<IsoKind> {};

// Radio 1120 is the ISO 9660 convention, 1119 the MS-DOS one and 1153 long names. A layout with
// nothing but its root folder leaves the choice open; one file locks it to the convention in use.
TEST_F(IsoNames, LayoutWithDataLocksTheConvention) {
  c.SetFileSysType(kFSysIso9660);
  fsgen::testing::TestLayout layout;
  run(
      [](Sheet& s) {  // empty layout, one root folder
        for (unsigned id : {1120u, 1119u, 1153u}) EXPECT_TRUE(s.radio(id)->isEnabled()) << id;
        EXPECT_TRUE(s.radio(1120)->isChecked());
        return kStillOpen;
      },
      &layout.db);
  layout.addFile("\\ONE.TXT");
  run(
      [&](Sheet& s) {
        EXPECT_TRUE(s.radio(1120)->isEnabled());
        EXPECT_FALSE(s.radio(1119)->isEnabled());
        EXPECT_FALSE(s.radio(1153)->isEnabled());
        s.radio(1153)->setEnabled(true);  // as if a disabled radio were reached: refused, the check goes back
        s.radio(1153)->click();
        EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{10023}));
        EXPECT_TRUE(s.radio(1120)->isChecked());
        s.ok();
        return kStillOpen;
      },
      &layout.db);
  EXPECT_EQ(c.GetFileSysType(), kFSysIso9660);
}

TEST_F(IsoNames, LongNamesWarnAndAreStored) {
  c.SetFileSysType(kFSysMsDos);
  EXPECT_EQ(run([&](Sheet& s) {
              EXPECT_TRUE(s.radio(1119)->isChecked());
              s.radio(1153)->click();
              EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{10026}));
              if (!boxes.shown().empty()) {
                // Said of the systems a Linux user meets, each sentence ended before the next.
                const QString warning = boxes.shown()[0].text;
                EXPECT_FALSE(warning.contains("Windows")) << warning.toStdString();
                // Finds a full stop followed by a lower-case letter: "names. these" matches,
                // "names. These" does not.
                EXPECT_FALSE(warning.contains(QRegularExpression("[a-z]\\. [a-z]"))) << warning.toStdString();
                EXPECT_TRUE(warning.contains("8.3")) << warning.toStdString();
              }
              EXPECT_TRUE(s.radio(1153)->isChecked());
              s.radio(1153)->click();  // chosen again: warned again
              EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{10026, 10026}));
              s.ok();
              return kStillOpen;
            }),
            IDOK);
  EXPECT_EQ(c.GetFileSysType(), kFSysLongNames);
  run([](Sheet& s) {
    s.radio(1120)->click();
    s.ok();
    return kStillOpen;
  });
  EXPECT_EQ(c.GetFileSysType(), kFSysIso9660);
}

// OK is pressed while the first page is up and the identifiers page was not opened. Storing its
// edits regardless could wipe these texts from the container.
TEST_F(IsoNames, IdentifiersNeverShownAreKept) {
  c.SetVolumeLabelA("LABEL");
  c.SetPubId("PUB");
  c.SetPrepId("PREP");
  c.SetCopyFileId("C.TXT");
  c.SetAbstFileId("A.TXT");
  c.SetBiblioFileId("B.TXT");
  EXPECT_EQ(run([](Sheet& s) {
              s.ok();
              return kStillOpen;
            }),
            IDOK);
  EXPECT_STREQ(c.GetVolumeLabel(), "LABEL");
  EXPECT_STREQ(c.GetPubId(), "PUB");
  EXPECT_STREQ(c.GetPrepId(), "PREP");
  EXPECT_STREQ(c.GetCopyFileId(), "C.TXT");
  EXPECT_STREQ(c.GetAbstFileId(), "A.TXT");
  EXPECT_STREQ(c.GetBiblioFileId(), "B.TXT");
}

class JolietConvention : public PropertySheet<JolietKind> {};

TEST_F(JolietConvention, ConventionThreeIsKeptInItsOwnKey) {
  EXPECT_EQ(run([](Sheet& s) {
              s.saveAsDefault();
              return kStillOpen;
            }),
            IDOK);
  EXPECT_EQ(c.GetFileSysType(), kFSysJoliet);
  // The fallback here is 0, so the 3 must have been written. The missing ISO 9660 key below shows
  // that the save went to the Joliet key alone.
  EXPECT_EQ(defaultsKey().getDword("FileNameConvention", 0), 3u);
  EXPECT_FALSE(platform::RegistryKey(platform::Hive::currentUser,
                                     "SOFTWARE\\Halvane Corp\\Halvane Discforge\\File "
                                     "System Properties\\ISO9660")
                   .exists());
}

// The generators reach the sheets through the runners discforge installs.
TEST_F(IsoNames, ContainersOpenTheirSheetsThroughTheRunners) {
  installPropertySheetRunners();
  std::vector<QString> captions;
  RunnerScope runner([&](CDialog& d) {
    captions.push_back(d.windowTitle());
    static_cast<::sheets::CFancyPropertySheet&>(d).OnCancel();
    return 0;
  });
  isogen::IsoPropertyContainer iso;
  iso.LoadPropertySheet();
  joliet::JolietPropertyContainer joliet;
  joliet.LoadPropertySheet();
  EXPECT_EQ(captions, (std::vector<QString>{"ISO 9660 Properties", "Joliet"}));

  // A generator hands its layout on: a layout with a file locks the convention.
  fsgen::testing::TestLayout layout;
  layout.addFile("\\ONE.TXT");
  isogen::IsoFileSys generator(&layout.db, &c, false, 18);
  bool locked = false;
  RunnerScope lockRunner([&](CDialog& d) {
    Sheet s{static_cast<::sheets::CFancyPropertySheet&>(d)};
    // The container still has its starting convention, so the lock leaves the MS-DOS radio enabled
    // and the other two disabled.
    locked = s.radio(1119)->isEnabled() && !s.radio(1120)->isEnabled() && !s.radio(1153)->isEnabled();
    s.sheet.OnCancel();
    return 0;
  });
  generator.LoadPropertySheet();
  EXPECT_TRUE(locked);
}

}  // namespace
