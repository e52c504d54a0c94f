/*
 * Exposes the program's stored preferences to automation clients through four objects, each
 * described by a table of named properties and methods. The global object is the entry point and
 * hands out the disc creation, general and optimizer objects. These wrappers are reached through
 * the application and hold no settings here: a property call looks up the live record first, so
 * two wrappers of one kind read and write the same values. A lookup that finds no record ends in
 * error 11032. Setters change the record without calling Save, so disc creation and general
 * settings are saved by a separate method call.
 */
#include "apps/discforge/automation/auto_preferences.h"

#include <new>

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/sesn_descriptor.h"
#include "model/preferences/global_preferences.h"

namespace discforge::automation {
namespace {

using preferences::CDiscCreationPrefs;
using preferences::CGeneralPreferences;

// Every request builds a fresh wrapper around the application, which costs little because the
// settings live in the records. When memory runs out the client receives a null object, so the C++
// exception doesn't travel on into the dispatch code.
template <class T>
Variant NewObject(shell::CCDWriterApp& app) {
  try {
    return Variant::Dispatch(Ref<CAutoObject>::Adopt(new T(app)));
  } catch (const std::bad_alloc&) {
    return Variant::Dispatch(nullptr);
  }
}

// Checked on each call, so a wrapper obtained earlier still answers 11032 if the application has
// no preferences at that moment.
preferences::CGlobalPreferences& Global(shell::CCDWriterApp& app) {
  if (!app.preferences()) ThrowAutoError(11032);
  return *app.preferences();
}

// A Boolean property over an int flag of a record that `rec` finds.
template <class Obj, class Rec>
void BoolProperty(DispatchMap& m, const char* name, Rec& (*rec)(CAutoObject&), int Rec::*field) {
  // The lambdas capture `rec` and `field` by value because the table keeps them long after this
  // function returns. Any nonzero flag reads as true, but a write stores exactly 1 or 0: a field
  // holding 2 reads as true, and writing that true back leaves 1. `Rec` is deduced from both the
  // finder and the member pointer, so the flag must be an int declared in the record class itself,
  // not inherited from a base.
  m.property(
      name, VT_BOOL, [rec, field](CAutoObject& s, Args&) { return Variant::Bool(rec(s).*field != 0); },
      [rec, field](CAutoObject& s, const Variant& v) { rec(s).*field = v.boolVal() ? 1 : 0; });
}

// The cast is unchecked; it holds because this finder is used only in the table of its own class.
// Using it in another class's table would read the wrong object type.
CDiscCreationPrefs& DiscRecord(CAutoObject& s) { return static_cast<CAutoDiscCreationPrefs&>(s).record(); }

CGeneralPreferences& GeneralRecord(CAutoObject& s) {
  return Global(static_cast<CAutoGeneralPreferences&>(s).app()).GetGeneralPreferences();
}

// The recording preferences of the layout open now: an object made for an earlier layout follows
// the new one rather than reaching preferences that went with the old.
CVBTPrefs& OptimizerRecord(CAutoObject& s) {
  // Each step tolerates a null from the one before, so no open layout, a layout without a first
  // session and a session without preferences all end in the same 11032. Only the first session is
  // consulted, even if the disc has more.
  shell::CCDWriterDoc* doc = static_cast<CAutoOptimizerPreferences&>(s).app().document();
  engine::SesnDescriptor* first = doc ? doc->disc().GetFirstSession() : nullptr;
  CVBTPrefs* prefs = first ? first->GetPrefs() : nullptr;
  if (!prefs) ThrowAutoError(11032);
  return *prefs;
}

}  // namespace

const DispatchMap& CAutoGlobalPreferences::dispatchMap() const {
  // Built once, on the first call, and shared by all objects of the class. The handlers therefore
  // take the target as `s` and must not capture `this`.
  static const DispatchMap map = [] {
    auto app = [](CAutoObject& s) -> shell::CCDWriterApp& { return static_cast<CAutoGlobalPreferences&>(s).app(); };
    DispatchMap m;
    m.method("GetDiscCreationPreferences", VT_DISPATCH, {},
             [app](CAutoObject& s, Args&) { return NewObject<CAutoDiscCreationPrefs>(app(s)); })
        .method("GetAudioPreferences", VT_DISPATCH, {}, [](CAutoObject&, Args&) { return Variant::Dispatch(nullptr); })
        .method("GetGeneralPreferences", VT_DISPATCH, {},
                [app](CAutoObject& s, Args&) { return NewObject<CAutoGeneralPreferences>(app(s)); })
        .method("GetOptimizationPreferences", VT_DISPATCH, {}, [app](CAutoObject& s, Args&) {
          // Only the main window is required here. A client can obtain the object with no layout
          // open, and 11032 then comes from the first property it uses.
          if (!app(s).mainFrame()) ThrowAutoError(11032);
          return NewObject<CAutoOptimizerPreferences>(app(s));
        });
    return m;
  }();
  return map;
}

CDiscCreationPrefs& CAutoDiscCreationPrefs::record() const { return Global(app_).GetDiscCreationPrefs(); }

const DispatchMap& CAutoDiscCreationPrefs::dispatchMap() const {
  static const DispatchMap map = [] {
    auto r = &DiscRecord;
    // Shared by the string properties; the caller names the getter as a member pointer, and the
    // record is found anew for each read.
    auto text = [](CAutoObject& s, std::string (CDiscCreationPrefs::*get)() const) {
      return Variant::Bstr((DiscRecord(s).*get)());
    };
    DispatchMap m;
    BoolProperty<CAutoDiscCreationPrefs>(m, "Simulate", r, &CDiscCreationPrefs::Simulate);
    // The path goes through AbsolutePathArgument before it reaches the record. The setter's result
    // is dropped, so a client that must know what was stored has to read the property back.
    m.property(
        "LogFileName", VT_BSTR, [text](CAutoObject& s, Args&) { return text(s, &CDiscCreationPrefs::GetLogFileName); },
        [](CAutoObject& s, const Variant& v) { (void)DiscRecord(s).SetLogFileName(AbsolutePathArgument(v.bstr())); });
    BoolProperty<CAutoDiscCreationPrefs>(m, "WriteProtect", r, &CDiscCreationPrefs::WriteProtect);
    BoolProperty<CAutoDiscCreationPrefs>(m, "ImageForMultipleCopies", r, &CDiscCreationPrefs::ImageForMultipleCopies);
    BoolProperty<CAutoDiscCreationPrefs>(m, "CreateDiscAfterSimulation", r,
                                         &CDiscCreationPrefs::CreateDiscAfterSimulation);
    // UseLogFile goes through the record's accessors, so BoolProperty, which needs a plain field,
    // can't serve it.
    m.property(
         "UseLogFile", VT_BOOL, [](CAutoObject& s, Args&) { return Variant::Bool(DiscRecord(s).GetUseLogFile() != 0); },
         [](CAutoObject& s, const Variant& v) { DiscRecord(s).SetUseLogFile(v.boolVal() ? 1 : 0); })
        .property(
            "NumberOfCopies", VT_I2,
            [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(DiscRecord(s).NumberOfCopies)); },
            [](CAutoObject& s, const Variant& v) { DiscRecord(s).NumberOfCopies = std::uint16_t(v.i2()); })
        .property(
            "OutputType", VT_I2,
            [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(DiscRecord(s).OutputType)); },
            [](CAutoObject& s, const Variant& v) { DiscRecord(s).OutputType = v.i2(); })
        .property(
            "ImageFileName", VT_BSTR,
            [text](CAutoObject& s, Args&) { return text(s, &CDiscCreationPrefs::GetImageFileName); },
            [](CAutoObject& s, const Variant& v) { DiscRecord(s).SetImageFileName(AbsolutePathArgument(v.bstr())); });
    BoolProperty<CAutoDiscCreationPrefs>(m, "AllowWriteProtect", r, &CDiscCreationPrefs::AllowWriteProtect);
    BoolProperty<CAutoDiscCreationPrefs>(m, "AbortDisc", r, &CDiscCreationPrefs::AbortDisc);
    BoolProperty<CAutoDiscCreationPrefs>(m, "SimulateByDefault", r, &CDiscCreationPrefs::SimulateByDefault);
    m.property(
         "TempPath", VT_BSTR, [text](CAutoObject& s, Args&) { return text(s, &CDiscCreationPrefs::GetTempPath); },
         // A path that fails the check changes nothing.
         [](CAutoObject& s, const Variant& v) { (void)DiscRecord(s).SetTempDir(AbsolutePathArgument(v.bstr())); })
        .property(
            "InputType", VT_I2,
            [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(DiscRecord(s).InputType)); },
            [](CAutoObject& s, const Variant& v) {
              // Finding the record first means that missing preferences report 11032 even when the
              // value is out of range too.
              CDiscCreationPrefs& rec = DiscRecord(s);
              // Both ends of the range are allowed. The throw comes before the assignment, so a
              // refused value leaves the earlier input type in place.
              if (v.i2() < preferences::kFromLayout || v.i2() > preferences::kFromSourceDisc) ThrowAutoError(11033);
              rec.InputType = v.i2();
            })
        .property(
            "WritingSpeed", VT_I4, [](CAutoObject& s, Args&) { return Variant::I4(DiscRecord(s).WritingSpeed); },
            [](CAutoObject& s, const Variant& v) { DiscRecord(s).WritingSpeed = std::uint16_t(v.i4()); });
    BoolProperty<CAutoDiscCreationPrefs>(m, "DirectCopy", r, &CDiscCreationPrefs::DirectCopy);
    m.method("MakePermanent", VT_EMPTY, {},
             [](CAutoObject& s, Args&) {
               // Saves the whole record, including changes made through other wrappers, since they
               // all share it.
               DiscRecord(s).Save();
               return Variant();
             })
        .method("GetUseWindowsTempPath", VT_BOOL, {},
                [](CAutoObject& s, Args&) { return Variant::Bool(DiscRecord(s).GetUseWindowsTempPath() != 0); })
        .method("SetUseWindowsTempPath", VT_EMPTY, {VT_BOOL, VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  // Both arguments are required and passed in the client's order, each reduced to
                  // 1 or 0.
                  DiscRecord(s).SetUseWindowsTempDir(a[0].boolVal() ? 1 : 0, a[1].boolVal() ? 1 : 0);
                  return Variant();
                })
        .method("RefreshOptions", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
          // Loads into the shared record, so the result shows in every disc creation wrapper, not
          // just the one called.
          DiscRecord(s).Load();
          return Variant();
        });
    return m;
  }();
  return map;
}

const DispatchMap& CAutoGeneralPreferences::dispatchMap() const {
  static const DispatchMap map = [] {
    auto r = &GeneralRecord;
    DispatchMap m;
    BoolProperty<CAutoGeneralPreferences>(m, "ShowSplashWindow", r, &CGeneralPreferences::ShowSplashWindow);
    BoolProperty<CAutoGeneralPreferences>(m, "ShowDiscWizard", r, &CGeneralPreferences::ShowDiscWizard);
    BoolProperty<CAutoGeneralPreferences>(m, "ShowDiscWizardIntro", r, &CGeneralPreferences::ShowDiscWizardIntro);
    BoolProperty<CAutoGeneralPreferences>(m, "ShowToolTips", r, &CGeneralPreferences::ShowToolTips);
    BoolProperty<CAutoGeneralPreferences>(m, "ShowCueCards", r, &CGeneralPreferences::ShowCueCards);
    BoolProperty<CAutoGeneralPreferences>(m, "ShowWizardOnFileNew", r, &CGeneralPreferences::ShowWizardOnFileNew);
    m.method("MakePreferencesPermanent", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
       // Unlike the disc creation record, this one is told which profile to use. Saving and
       // refreshing must name the same one, or a refresh would not bring back what was saved.
       GeneralRecord(s).Save(static_cast<CAutoGeneralPreferences&>(s).app().profile());
       return Variant();
     }).method("RefreshPreferences", VT_EMPTY, {}, [](CAutoObject& s, Args&) {
      GeneralRecord(s).Load(static_cast<CAutoGeneralPreferences&>(s).app().profile());
      return Variant();
    });
    return m;
  }();
  return map;
}

const DispatchMap& CAutoOptimizerPreferences::dispatchMap() const {
  static const DispatchMap map = [] {
    // These properties write straight into the first session's preferences. After another layout
    // is opened, the same client object reads and changes that layout's values instead, and this
    // table offers no save or refresh method.
    auto r = &OptimizerRecord;
    DispatchMap m;
    m.property(
        "Preference", VT_I2, [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(OptimizerRecord(s).Goal)); },
        [](CAutoObject& s, const Variant& v) { OptimizerRecord(s).Goal = v.i2(); });
    BoolProperty<CAutoOptimizerPreferences>(m, "IsMasterDisc", r, &CVBTPrefs::MasterDisc);
    BoolProperty<CAutoOptimizerPreferences>(m, "AddPostGap", r, &CVBTPrefs::AddPostgap);
    BoolProperty<CAutoOptimizerPreferences>(m, "MinimizeDiskSwapping", r, &CVBTPrefs::MinimizeSwap);
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
