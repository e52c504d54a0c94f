/*
 * Gives automation clients the recorders on the bus and the operations of a single recorder. The
 * collection creates its bus scanner on first use and turns scanner entries into recorder objects
 * through wrap, each owning the device it was given. The recorder's members all go through
 * device(), which refuses an unusable device with 11007 before any other work, and then ask that
 * device for its capabilities, media or writer settings anew, so nothing is cached here. Speed and
 * simulation are changed by reading the whole source record, altering one field and writing the
 * record back.
 */
#include "apps/discforge/automation/auto_recorders.h"

#include <QString>

#include <new>
#include <vector>

#include "model/device/target_device.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_list.h"
#include "platform/core/profile.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"

namespace discforge::automation {
namespace {

using device::TargetDevice;

// The buffer handed to Read holds this many bytes for each block, so 3 blocks get 6144 bytes.
constexpr std::uint32_t kSectorBytes = 2048;

CAutoRecorder& R(CAutoObject& s) { return static_cast<CAutoRecorder&>(s); }
CAutoRecorders& recordersOf(CAutoObject& s) { return static_cast<CAutoRecorders&>(s); }

// Each accepted code is a single bit, which lets SupportsWritingSpeed test it directly against the
// drive's speedMask; 3 or 6 is refused.
bool IsSpeedCode(int v) { return v == 1 || v == 2 || v == 4 || v == 8; }

// Queries the device on each call, so a caller that needs the record repeatedly takes it once and
// passes it on, as LogErrors does for its loop.
common::DriveCaps CapsOf(TargetDevice& d) {
  common::DriveCaps caps;
  d.GetDriveCaps(caps);
  return caps;
}

// Nothing is kept between calls: two members called one after the other may describe different
// discs.
common::CMediaInfo MediaOf(TargetDevice& d) {
  common::CMediaInfo info;
  d.GetMediaInfo(info);
  return info;
}

// SetSource takes the whole record, so the setters start from this one; a record built from
// scratch would lose the other settings.
common::TrackWriterSource SourceOf(TargetDevice& d) {
  common::TrackWriterSource source;
  d.GetSource(source);
  return source;
}

// The track count of the disc in the drive; 11009 when its table of contents cannot be read.
int TrackCount(TargetDevice& d) {
  device::CDiscToc toc;
  if (!d.ReadToc(toc)) ThrowAutoError(11009);
  return toc.GetTrackCount();
}

// An error record's text; a SCSI record of a drive with its own error texts says so first.
std::string ErrorText(TargetDevice& d, int index, const common::DriveCaps& caps) {
  // The caller owns the record it gets; an index without one gives an empty text, not an error.
  std::unique_ptr<device::CRecorderError> e = d.GetError(index);
  if (!e) return {};
  // The kind must be tested before the cast, since only a record of kind 1 is treated as a
  // CScsiError. The field is set before GetText so that the text can reflect it.
  if (e->GetKind() == 1 && (caps.moreFlags & 0x0001)) static_cast<device::CScsiError&>(*e).value = 1;
  return e->GetText();
}

// Checks the arguments and reads `count` blocks from `start`, `tries` times at most.
std::vector<std::uint8_t> ReadBlocks(TargetDevice& d, std::int32_t start, std::int32_t count, std::int32_t limit,
                                     int tries) {
  // The bound comes before the allocation: a client's count is never taken on trust.
  if (start < 0 || count < 0 || count > limit) ThrowAutoError(11010);
  std::vector<std::uint8_t> buffer;
  try {
    // The count is widened before the multiplication. The default limit of 32768 blocks makes
    // 67108864 bytes, but under a higher limit 2097152 blocks would wrap to 0 in 32 bits.
    buffer.assign(std::size_t(count) * kSectorBytes, 0);
  } catch (const std::bad_alloc&) {
    ThrowAutoError(11030);
  }
  ui::CWaitCursor wait;
  bool ok = false;
  // Stops at the first success. Each try asks for the whole range again into the same buffer, so a
  // retry does not continue where the last one failed.
  for (int i = 0; i < tries && !ok; ++i) ok = d.Read(std::uint32_t(start), std::uint32_t(count), buffer.data());
  if (!ok) {
    // Errors that the device has recorded take precedence; 11012 is left for a read that failed
    // without recording one.
    if (const int errors = d.GetErrorCount(); errors > 0) ThrowDeviceErrors(errors);
    ThrowAutoError(11012);
  }
  return buffer;
}

}  // namespace

CAutoRecorder::CAutoRecorder(std::unique_ptr<TargetDevice> device, std::int32_t readLimit)
    : device_(std::move(device)), readLimit_(readLimit) {}

CAutoRecorder::~CAutoRecorder() = default;

// A missing device, an invalid one and a standard exception from IsValid all end as 11007. The
// reference is to the device this object owns and must not be kept beyond the object's life.
TargetDevice& CAutoRecorder::device() {
  try {
    if (device_ && device_->IsValid()) return *device_;
  } catch (const std::exception&) {
  }
  ThrowAutoError(11007);
}

const DispatchMap& CAutoRecorder::dispatchMap() const {
  static const DispatchMap map = [] {
    // The handlers copy `dev` because the static map outlives this initializer; a capture by
    // reference would dangle.
    auto dev = [](CAutoObject& s) -> TargetDevice& { return R(s).device(); };
    DispatchMap m;
    m.property(
         "Name", VT_BSTR, [dev](CAutoObject& s, Args&) { return Variant::Bstr(dev(s).GetName()); },
         [dev](CAutoObject& s, const Variant&) {
           dev(s);
           ui::AfxMessageBox(QStringLiteral("Not Implemented"));
         })
        .property(
            "LogFileName", VT_BSTR,
            [dev](CAutoObject& s, Args&) {
              // The log file belongs to the program, not to one recorder. The device is asked for
              // only so that an unusable recorder answers 11007 here as well.
              dev(s);
              return Variant::Bstr(platform::Profile().GetProfileString("DiscCreationPrefs", "logfileName", ""));
            },
            [dev](CAutoObject& s, const Variant& v) {
              dev(s);
              recording::CProgramDiscCreationLog& log = recording::GetDiscCreationLog();
              // The name is made absolute before the log gets it, so a relative name from a client
              // is accepted.
              log.SetFileName(log.MakePathAbsolute(v.bstr()));
            })
        .property(
            "WritingSpeed", VT_I2,
            [dev](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(SourceOf(dev(s)).speedCode)); },
            [dev](CAutoObject& s, const Variant& v) {
              // The device is checked before the argument, so an unusable recorder answers 11007
              // even when the speed is wrong too.
              TargetDevice& d = dev(s);
              if (!IsSpeedCode(v.i2())) ThrowAutoError(11033);
              common::TrackWriterSource source = SourceOf(d);
              source.speedCode = std::uint16_t(v.i2());
              d.SetSource(source);
            })
        .property(
            "Simulation", VT_BOOL,
            [dev](CAutoObject& s, Args&) { return Variant::Bool(SourceOf(dev(s)).simulation != 0); },
            [dev](CAutoObject& s, const Variant& v) {
              TargetDevice& d = dev(s);
              common::TrackWriterSource source = SourceOf(d);
              source.simulation = v.boolVal() ? 1 : 0;
              d.SetSource(source);
            })
        .method("GetTrackStartAddr", VT_I4, {VT_I2},
                [dev](CAutoObject& s, Args& a) {
                  TargetDevice& d = dev(s);
                  const int track = a[0].i2();
                  // Tracks count from 0: on a disc with 3 tracks, 2 is the last and 3 answers
                  // 11008. A negative number is refused without reading the disc, because the test
                  // stops at its first half.
                  if (track < 0 || track >= TrackCount(d)) ThrowAutoError(11008);
                  device::CDiscToc toc;
                  // TrackCount does not hand out the table it read, so it is read again here; this
                  // second read can fail by itself and needs its own check.
                  if (!d.ReadToc(toc)) ThrowAutoError(11009);
                  const device::CTocTrack* entry = toc.GetTrack(std::uint8_t(track));
                  // The -1 means that the table has no entry for a track within range; clients
                  // must not take it for an address.
                  return Variant::I4(entry ? std::int32_t(entry->start) : -1);
                })
        .method("GetTrackCount", VT_I2, {},
                [dev](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(TrackCount(dev(s)))); })
        .method("ReadSectors", VT_BSTR, {VT_I4, VT_I4},
                [dev](CAutoObject& s, Args& a) {
                  // The device gets a second try here, while ReadSectorsBinary makes one attempt
                  // only. The limit is the one given to this object when it was made.
                  std::vector<std::uint8_t> bytes = ReadBlocks(dev(s), a[0].i4(), a[1].i4(), R(s).readLimit_, 2);
                  try {
                    // Built from the buffer's full length, so a zero byte inside a sector does not
                    // end the string. This is a second allocation as large as the first, hence its
                    // own 11030.
                    return Variant::Bstr(std::string(bytes.begin(), bytes.end()));
                  } catch (const std::bad_alloc&) {
                    ThrowAutoError(11030);
                  }
                })
        .method("GetNumberOfFreeSectors", VT_I4, {},
                [dev](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(MediaOf(dev(s)).blocks)); })
        .method("IsWriteable", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(MediaOf(dev(s)).flags & 0x0001); })
        .method("GetSignature", VT_I4, {},
                [dev](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(MediaOf(dev(s)).discId)); })
        .method("HasAudioTracks", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(MediaOf(dev(s)).flags & 0x0004); })
        .method("HasDataTracks", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(MediaOf(dev(s)).flags & 0x0008); })
        .method("IsMediaPresent", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(dev(s).IsMediaPresent()); })
        .method("IsDriveReady", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(dev(s).IsDriveReady()); })
        .method("GetErrorCount", VT_I2, {},
                [dev](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(dev(s).GetErrorCount())); })
        .method("GetErrorStringAt", VT_BSTR, {VT_I2},
                [dev](CAutoObject& s, Args& a) {
                  TargetDevice& d = dev(s);
                  const int index = a[0].i2();
                  // Errors count from 0, so with none recorded each index answers 11015.
                  if (index < 0 || index >= d.GetErrorCount()) ThrowAutoError(11015);
                  return Variant::Bstr(ErrorText(d, index, CapsOf(d)));
                })
        .method("ClearErrors", VT_EMPTY, {},
                [dev](CAutoObject& s, Args&) {
                  dev(s).ClearErrors();
                  return Variant();
                })
        .method("LogErrors", VT_EMPTY, {},
                [dev](CAutoObject& s, Args&) {
                  TargetDevice& d = dev(s);
                  ui::CWaitCursor wait;
                  const common::DriveCaps caps = CapsOf(d);
                  recording::CProgramDiscCreationLog& log = recording::GetDiscCreationLog();
                  log.Open();
                  log.Enable(true);
                  // Nothing here clears the device's errors; that takes a separate ClearErrors
                  // call.
                  const int count = d.GetErrorCount();
                  for (int i = 0; i < count; ++i) log.WriteLine(ErrorText(d, i, caps), true);
                  log.Enable(false);
                  return Variant();
                })
        .method("FixateSession", VT_BOOL, {VT_BOOL},
                [dev](CAutoObject& s, Args& a) { return Variant::Bool(dev(s).FixateSession(a[0].boolVal() ? 1 : 0)); })
        .method("GetDefaultWritingSpeed", VT_I2, {},
                [dev](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(CapsOf(dev(s)).defaultSpeed)); })
        .method("SupportsWritingSpeed", VT_BOOL, {VT_I2},
                [dev](CAutoObject& s, Args& a) {
                  TargetDevice& d = dev(s);
                  if (!IsSpeedCode(a[0].i2())) ThrowAutoError(11033);
                  // With a mask of 5, for codes 1 and 4, code 4 gives 4 and so true, while code 2
                  // gives 0 and so false.
                  return Variant::Bool(CapsOf(d).speedMask & std::uint16_t(a[0].i2()));
                })
        .method("CanSimulate", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(CapsOf(dev(s)).flags & 0x0002); })
        .method("GetSCSIInfo", VT_EMPTY, {VT_BYREF | VT_I2, VT_BYREF | VT_I2, VT_BYREF | VT_I2},
                [dev](CAutoObject& s, Args& a) {
                  // The client's variables are written only after the device call, so an exception
                  // from it leaves them as they were. Starting from 0 gives them defined values
                  // even if the device fills nothing in.
                  std::uint8_t host = 0, target = 0, lun = 0;
                  dev(s).GetScsiAddress(&host, &target, &lun);
                  *a[0].ref() = Variant::I2(host);
                  *a[1].ref() = Variant::I2(target);
                  *a[2].ref() = Variant::I2(lun);
                  return Variant();
                })
        .method("GetNextWriteableAddress", VT_I4, {},
                [dev](CAutoObject& s, Args&) { return Variant::I4(dev(s).GetNextWriteAddress(0, 1, 0)); })
        .method("CanWriteMode2Mixed", VT_BOOL, {},
                [dev](CAutoObject& s, Args&) { return Variant::Bool(CapsOf(dev(s)).moreFlags & 0x0010); })
        .method("ReadSectorsBinary", VT_VARIANT, {VT_I4, VT_I4}, [dev](CAutoObject& s, Args& a) {
          // Hands the sectors over as bytes and not as text, under the same limit as ReadSectors.
          return Variant::Bytes(ReadBlocks(dev(s), a[0].i4(), a[1].i4(), R(s).readLimit_, 1));
        });
    return m;
  }();
  return map;
}

CAutoRecorders::CAutoRecorders(std::int32_t readLimit) : readLimit_(readLimit) {}

CAutoRecorders::~CAutoRecorders() = default;

// A failed construction leaves scanner_ empty, so the next call tries again. A scanner that was
// made but is not ready is kept, and its state is tested afresh on each call.
recording::CBusScanner& CAutoRecorders::scanner() {
  if (!scanner_) {
    try {
      scanner_ = std::make_unique<recording::CBusScanner>();
    } catch (const std::exception&) {
      ThrowAutoError(11004);
    }
  }
  if (!scanner_->IsReady()) ThrowAutoError(11004);
  return *scanner_;
}

// The device passes to the new object; if the allocation fails, it is destroyed with this
// parameter. A null device gives a null object, which callers pass on to the client as no
// recorder.
Ref<CAutoObject> CAutoRecorders::wrap(std::unique_ptr<TargetDevice> device) {
  if (!device) return nullptr;
  try {
    return Ref<CAutoObject>::Adopt(new CAutoRecorder(std::move(device), readLimit_));
  } catch (const std::bad_alloc&) {
    ThrowAutoError(11030);
  }
}

// Reports the list that the scanner holds without calling ScanBus, so a client that wants a fresh
// count scans first.
std::int16_t CAutoRecorders::Count() { return std::int16_t(scanner().GetCount()); }

Ref<CAutoObject> CAutoRecorders::ItemByID(std::int32_t index) {
  recording::CBusScanner& s = scanner();
  // Entries count from 0, so with 2 recorders 1 is the last valid index.
  if (index < 0 || index >= std::int32_t(s.GetCount())) ThrowAutoError(11005);
  return wrap(s.CreateRecorderAt(std::size_t(index)));
}

const DispatchMap& CAutoRecorders::dispatchMap() const {
  static const DispatchMap map = [] {
    DispatchMap m;
    m.method("Item", VT_DISPATCH, {VT_BSTR},
             [](CAutoObject& s, Args& a) {
               recording::CBusScanner& scanner = recordersOf(s).scanner();
               // The name is read from a device, not from the list, so devices are made one by one
               // until a name matches exactly. Of two recorders with the same name the first is
               // returned.
               for (std::size_t i = 0; i < scanner.GetCount(); ++i) {
                 // Every device made on the way but the match goes again at once.
                 std::unique_ptr<TargetDevice> device = scanner.CreateRecorderAt(i);
                 if (device && device->IsValid() && device->GetName() == a[0].bstr())
                   return Variant::Dispatch(recordersOf(s).wrap(std::move(device)));
               }
               return Variant::Dispatch(nullptr);
             })
        .method("Count", VT_I2, {}, [](CAutoObject& s, Args&) { return Variant::I2(recordersOf(s).Count()); })
        .method("ItemByID", VT_DISPATCH, {VT_I2},
                [](CAutoObject& s, Args& a) { return Variant::Dispatch(recordersOf(s).ItemByID(a[0].i2())); })
        .method("GetDefaultRecorder", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  recording::CBusScanner& scanner = recordersOf(s).scanner();
                  std::unique_ptr<recording::CDeviceListEntry> entry = scanner.GetDefaultEntry();
                  // No default entry, like an entry that yields no device, answers null and raises
                  // no error.
                  if (!entry) return Variant::Dispatch(nullptr);
                  return Variant::Dispatch(recordersOf(s).wrap(scanner.CreateRecorder(*entry)));
                })
        .method("ScanBus", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  recording::CBusScanner& scanner = recordersOf(s).scanner();
                  ui::CWaitCursor wait;
                  scanner.ScanBus();
                  // An empty list is an error only when no recorder is configured either; with a
                  // configured one the scan returns normally.
                  if (scanner.GetCount() == 0 && !scanner.HasConfiguredRecorder()) ThrowAutoError(11006);
                  return Variant();
                })
        .method("SetDefaultRecorder", VT_EMPTY, {VT_I2},
                [](CAutoObject& s, Args& a) {
                  recording::CBusScanner& scanner = recordersOf(s).scanner();
                  const int index = a[0].i2();
                  // The range is tested first because the entry is dereferenced at once. The entry
                  // itself is saved, not its index.
                  if (index < 0 || index >= int(scanner.GetCount())) ThrowAutoError(11005);
                  scanner.SaveDefaultEntry(*scanner.GetEntryAt(std::size_t(index)));
                  return Variant();
                })
        .newEnum([](CAutoObject& s, Args&) {
          // Called for its check alone, so that enumerating without a usable scanner answers 11004
          // before an enumerator is made.
          recordersOf(s).scanner();
          try {
            return Variant::Dispatch(Ref<CAutoObject>::Adopt(
                new CCollectionEnum<CAutoRecorders, std::uint16_t>("CRecorderEnum", recordersOf(s))));
          } catch (const std::bad_alloc&) {
            ThrowAutoError(11030);
          }
        })
        .defaultItem();
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
