/*
 * Answers a client's calls on the layout document by running the main window's commands and the
 * document's own methods. Calls arrive through one static dispatch map whose handlers receive the
 * object as a parameter and reach the window, document, worker and preferences through the
 * application. View getters switch the window to a tab, then ask a process-wide table for that
 * tab's object; the constructor fills this table and the destructor clears it. The same pair
 * installs and restores the engine's hook for finding the client's callback. Argument checks
 * mostly stand outside the failure wrappers, so their own error codes reach the client.
 */
#include "apps/discforge/automation/auto_document.h"

#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/automation/auto_audio.h"
#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_filesystems.h"
#include "apps/discforge/automation/auto_jewel.h"
#include "apps/discforge/automation/auto_preferences.h"
#include "apps/discforge/automation/auto_recorders.h"
#include "apps/discforge/automation/auto_view.h"
#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/about_dlg.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tab_views.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/vbt.h"
#include "model/preferences/global_preferences.h"
#include "platform/core/handle_table.h"
#include "ui/core/file_dialog.h"
#include "ui/core/strings.h"

namespace discforge::automation {
namespace {

using shell::CCDWriterApp;
using shell::CMainFrame;

// One table for the whole process, keyed by the view's class name, so every CAutoDocument sees the
// same entries. Being a function's static, it is built on first use and needs no order of
// initialisation between source files.
std::map<std::string, CAutoDocument::ViewObject>& viewObjects() {
  static std::map<std::string, CAutoDocument::ViewObject> m;
  return m;
}

// The cast is unchecked. It holds because the handlers using it are put only into the map that
// CAutoDocument::dispatchMap answers, so `s` must be a CAutoDocument.
CAutoDocument& D(CAutoObject& s) { return static_cast<CAutoDocument&>(s); }

// Disc formats a client may set: 0 (follows the first session) to 6.
constexpr int kLastDiscFormat = 6;
// The one format whose choice also changes the first session's preferences; see the DiscFormat
// setter.
constexpr int kFormatSingleTrack = 5;
// The capacity that EstimateFreeSpace counts down from, in the same blocks as the disc's
// GetTotalBlocks. It is 64 bits wide so that the subtraction and the multiplication there are too.
constexpr std::int64_t kDiscBlocks = 344250;

// The work of a recording method that reads a source: every failure, an automation error too,
// becomes 11032.
template <class F>
auto anyFailure(F work) {
  try {
    return work();
  } catch (const std::exception&) {
    // Unlike Guarded, no code passes through here. A check whose 11033 must reach the client
    // therefore has to run before the work is handed to this function.
    ThrowAutoError(11032);
  }
}

// An object argument of a recording method: none, or an object of that class of this server
// (else 11033). Answers the object, nullptr for none.
template <class T>
T* OptionalArgument(const Variant& v) {
  // An empty variant and a dispatch variant holding null both count as "no argument". What is left
  // must convert to T, so an object of another class ends in 11033 and not in nullptr. The answer
  // is a bare pointer that holds no reference of its own.
  if (v.isEmpty() || (v.vt() == VT_DISPATCH && !v.dispatch())) return nullptr;
  T* object = FromDispatch<T>(v);
  if (!object) ThrowAutoError(11033);
  return object;
}

// The test that enables "Create Disc image from Layout...": contents, and no continued import.
bool CanBecomeImage(shell::CCDWriterDoc& doc) {
  if (!doc.HasContents()) return false;
  // A disc without a first session passes; only a first session with an imported file system
  // refuses the image.
  engine::SesnDescriptor* first = doc.disc().GetFirstSession();
  return !(first && first->IsFSysImported());
}

}  // namespace

void StopLayoutWorker(shell::CCDWriterApp& app) {
  // Without an open document there is nothing to stop and the call does nothing, so callers need
  // not test for one.
  if (shell::CCDWriterDoc* doc = app.document()) doc->StopWorker();
}

// The engine's view of the registered client object.
class CAutoDocument::CallbackLink : public engine::AutomationDispatch {
 public:
  // Keeps a reference to the document object, not a copy of the callback, so a callback registered
  // later is used without making a new link. The document object owns the link, which keeps the
  // reference valid.
  explicit CallbackLink(CAutoDocument& doc) : doc_(doc) {}
  bool GetIdOfName(const std::string& name, std::uint32_t, std::int32_t& id) override {
    if (!doc_.callback_) return false;
    // The two unnamed parameters are ignored. `id` is written even when the name is unknown, so
    // callers must go by the answer and not by the value.
    id = doc_.callback_->GetIDOfName(name);
    return id != DISPID_UNKNOWN;
  }
  bool Invoke(std::int32_t id) override {
    if (!doc_.callback_) return false;
    // The local reference keeps the client's object alive during the call: the client may register
    // another callback from inside it, which replaces callback_ and would otherwise drop the
    // object while it runs.
    Ref<CAutoObject> target = doc_.callback_;
    Args none;
    // The client's method is called without arguments and its result is not collected; only S_OK
    // counts as success.
    return target->Invoke(id, DISPATCH_METHOD, none, nullptr, nullptr) == S_OK;
  }

 private:
  CAutoDocument& doc_;
};

CAutoDocument::CAutoDocument(CCDWriterApp& app) : app_(app), link_(std::make_unique<CallbackLink>(*this)) {
  // Clients get the window as a number from the process's handle table, not as a pointer. Without
  // a main frame no handle is made, and the destructor then has none to remove.
  if (app_.mainFrame()) frameHandle_ = platform::HandleTable::process().add<QWidget>(app_.mainFrame());
  engineCallback_.dispatch = link_.get();
  // The services are read, changed in one field and set again, so the other services stay as they
  // were. The earlier hook is kept for the destructor to put back.
  engine::AudioServices services = engine::CurrentAudioServices();
  previousCallback_ = services.activeCallback;
  // The engine asks through this hook, so the method name is copied in at each request and a later
  // SetCallBackInterface takes effect at once. The answer points at a member of this object and is
  // nullptr while no client object is registered.
  services.activeCallback = [this]() -> engine::AutomationCallback* {
    engineCallback_.method = callbackMethod_;
    return callback_ ? &engineCallback_ : nullptr;
  };
  engine::SetAudioServices(services);
  RegisterDataViewObject(&app_);
  RegisterAudioViewObject(&app_);
  RegisterJewelViewObject(&app_);
}

CAutoDocument::~CAutoDocument() {
  // The three view registrations were made with this object's application and are taken back
  // first, so no getter can reach it through them afterwards.
  RegisterDataViewObject(nullptr);
  RegisterAudioViewObject(nullptr);
  RegisterJewelViewObject(nullptr);
  // The installed hook captures `this`, so it must be gone before the members it reads are
  // destroyed. The services are read afresh, which keeps changes made to the other fields since
  // the constructor ran.
  engine::AudioServices services = engine::CurrentAudioServices();
  services.activeCallback = previousCallback_;
  engine::SetAudioServices(services);
  if (frameHandle_) platform::HandleTable::process().remove(frameHandle_);
}

void CAutoDocument::SetViewObject(const std::string& viewClass, ViewObject fn) {
  // A later registration for the same class replaces the earlier one; an empty function removes
  // it, and removing a class that is not there does no harm.
  if (fn)
    viewObjects()[viewClass] = std::move(fn);
  else
    viewObjects().erase(viewClass);
}

bool CAutoDocument::CallClientCallback() {
  // Having no callback counts as success, so callers can treat false as a real failure: the object
  // does not know the method, or the call did not answer S_OK.
  if (!callback_ || callbackMethod_.empty()) return true;
  std::int32_t id = 0;
  return link_->GetIdOfName(callbackMethod_, 0x0800, id) && link_->Invoke(id);
}

Variant CAutoDocument::viewGetter(unsigned command, const char* viewClass) {
  CMainFrame* frame = app_.mainFrame();
  if (!frame) return Variant::Dispatch(nullptr);
  // The command goes first because the check below looks at the active view. If the switch did not
  // happen, the client gets a null object and not the object of some other tab.
  frame->executeCommand(command);
  ui::CView* view = frame->GetActiveView();
  // The name selects which type is tested, and the cast also yields null when there is no active
  // view. A new kind of view needs a line here as well as its registration, or its getter answers
  // null.
  const bool expected = (qstrcmp(viewClass, "CDataView") == 0 && dynamic_cast<dataview::CDataView*>(view)) ||
                        (qstrcmp(viewClass, "CMasterView") == 0 && dynamic_cast<audioview::CMasterView*>(view)) ||
                        (qstrcmp(viewClass, "CJewelView") == 0 && dynamic_cast<shell::CJewelView*>(view));
  auto it = viewObjects().find(viewClass);
  if (!expected || it == viewObjects().end()) return Variant::Dispatch(nullptr);
  // The registered function runs on each request; whether it makes an object or finds an existing
  // one is its own affair.
  return Variant::Dispatch(it->second());
}

const DispatchMap& CAutoDocument::dispatchMap() const {
  // Built once, on the first call, and shared by all instances. Handlers must therefore take their
  // object from `s` and never capture `this`; the helpers below are captured by value because they
  // end with this initialiser.
  static const DispatchMap map = [] {
    auto frameOf = [](CAutoObject& s) { return D(s).app_.mainFrame(); };
    // Members that need a document go through here and answer 11032 without one, whereas frameOf
    // answers nullptr and leaves the test to its caller.
    auto docOf = [](CAutoObject& s) -> shell::CCDWriterDoc& {
      if (!D(s).app_.document()) ThrowAutoError(11032);
      return *D(s).app_.document();
    };
    // Runs a window command for the members that are no more than a menu item. Without a main
    // frame nothing happens and the client sees no error.
    auto run = [frameOf](CAutoObject& s, unsigned command) {
      return Guarded([&] {
        if (CMainFrame* f = frameOf(s)) f->executeCommand(command);
        return Variant();
      });
    };
    // `bar` is a plain function pointer, so the lambdas passed for it must capture nothing. A
    // missing frame or bar is passed over without an error.
    auto showBar = [frameOf](CAutoObject& s, QWidget* (*bar)(CMainFrame&), bool show) {
      if (CMainFrame* f = frameOf(s)) {
        if (QWidget* w = bar(*f)) w->setVisible(show);
      }
      return Variant();
    };
    DispatchMap m;
    m.property(
         "ParentWindow", VT_I4,
         [](CAutoObject& s, Args&) {
           // Until a client sets a parent window, the main frame's own handle is the answer.
           return Variant::I4(std::int32_t(D(s).parentWindow_ ? D(s).parentWindow_ : D(s).frameHandle_));
         },
         [](CAutoObject& s, const Variant& v) {
           // The handle is looked up before it is stored, so an unknown one answers 11032 and
           // leaves the former parent in place.
           if (!platform::HandleTable::process().get<QWidget>(std::uint32_t(v.i4()))) ThrowAutoError(11032);
           D(s).parentWindow_ = std::uint32_t(v.i4());
         })
        .property(
            "DiscFormat", VT_I2,
            [docOf](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(docOf(s).disc().GetStoredDiscType())); },
            [docOf](CAutoObject& s, const Variant& v) {
              const int format = v.i2();
              // The range is tested before the document is asked for: 7 or -1 answers 11033 even
              // with no document open, while 3 then answers 11032.
              if (format < 0 || format > kLastDiscFormat) ThrowAutoError(11033);
              engine::DiscDescriptor& disc = docOf(s).disc();
              disc.SetDiscType(std::uint32_t(format));
              if (engine::SesnDescriptor* first = disc.GetFirstSession()) {
                if (CVBTPrefs* prefs = first->GetPrefs()) {
                  // Format 5 also zeroes Goal and AddPostgap and sets SingleTrackFormat to 1.
                  // Going on to format 2 sets only SingleTrackFormat back to 0; the other two keep
                  // their zeros.
                  if (format == kFormatSingleTrack) {
                    prefs->Goal = 0;
                    prefs->AddPostgap = 0;
                  }
                  prefs->SingleTrackFormat = format == kFormatSingleTrack ? 1 : 0;
                }
              }
            })
        .method("ShowAboutBox", VT_EMPTY, {},
                [frameOf](CAutoObject& s, Args&) {
                  return Guarded([&] {
                    CMainFrame* f = frameOf(s);
                    if (!f) return Variant();
                    f->raise();
                    f->activateWindow();
                    // The handle is resolved anew at each call, since the client's window may have
                    // closed since it was set. When it no longer resolves, the program's own About
                    // command runs instead.
                    if (QWidget* parent = platform::HandleTable::process().get<QWidget>(D(s).parentWindow_)) {
                      shell::CAboutDlg about(parent);
                      about.DoModal();
                    } else {
                      f->executeCommand(ID_APP_ABOUT);
                    }
                    return Variant();
                  });
                })
        .method("EstimateFreeSpace", VT_I4, {},
                [docOf](CAutoObject& s, Args&) {
                  // The total is widened to signed 64 bits before subtracting, so an overfull
                  // layout gives a negative number: 350000 blocks leave -5750, answered as
                  // -11776000 bytes.
                  const std::int64_t left = kDiscBlocks - std::int64_t(docOf(s).disc().GetTotalBlocks(true));
                  // An empty layout gives 344250 * 2048 = 705024000, which fits the 32-bit answer.
                  // A larger capacity constant must keep this product below 2147483648.
                  return Variant::I4(std::int32_t(left * 2048));
                })
        .method("GetJewelCaseObject", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) { return D(s).viewGetter(ID_VIEW_JEWEL_CASE, "CJewelView"); })
        .method("MoveMainWindow", VT_EMPTY, {VT_I2, VT_I2, VT_I2, VT_I2, VT_BOOL},
                [frameOf](CAutoObject& s, Args& a) {
                  if (CMainFrame* f = frameOf(s)) {
                    // In Qt the position counts the window's frame and the size does not, so the
                    // window on screen is larger than the size given by its borders and title bar.
                    f->move(a[0].i2(), a[1].i2());
                    f->resize(a[2].i2(), a[3].i2());
                    if (a[4].boolVal()) f->QWidget::update();
                  }
                  return Variant();
                })
        .method("ShowWindow", VT_EMPTY, {VT_BOOL},
                [frameOf](CAutoObject& s, Args& a) {
                  if (CMainFrame* f = frameOf(s)) {
                    if (a[0].boolVal()) {
                      f->showNormal();
                      f->raise();
                      f->activateWindow();
                    } else {
                      f->hide();
                    }
                  }
                  return Variant();
                })
        .method("GetRecorders", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  // The limit is read from the profile at each call, so a changed setting holds
                  // for the next collection; the number is handed over when the collection is
                  // made.
                  const int limit =
                      D(s).app_.profile().getInt("Settings", "AutomationReadLimit", kDefaultReadSectorLimit);
                  return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CAutoRecorders(limit)));
                })
        .method("OpenLayout1", VT_BOOL, {},
                [](CAutoObject& s, Args&) {
                  return Guarded([&] {
                    ui::FileDialogRequest request;
                    request.caption = ui::loadString(0xF000);
                    request.filter = QStringLiteral("CD Layout Files (*.cl2);;All Files (*)");
                    const QString path = ui::fileDialogs()->getFileName(request);
                    // A cancelled dialog gives an empty path, which is answered as false and not
                    // as an error.
                    if (path.isEmpty()) return Variant::Bool(false);
                    D(s).app_.OpenDocumentFile(path);
                    return Variant::Bool(true);
                  });
                })
        .method("OpenLayout2", VT_BOOL, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  return Guarded([&] {
                    // Guarded lets automation errors through, so the 11033 of a relative path
                    // reaches the client although the check stands inside it.
                    const std::string& path = AbsolutePathArgument(a[0].bstr());
                    return Variant::Bool(D(s).app_.OpenDocumentFile(QString::fromStdString(path)) != nullptr);
                  });
                })
        .method("GetArtistName", VT_BSTR, {},
                [docOf](CAutoObject& s, Args&) {
                  return Guarded([&] { return Variant::Bstr(docOf(s).GetArtistName().toStdString()); });
                })
        .method("GetDiscName", VT_BSTR, {},
                [docOf](CAutoObject& s, Args&) {
                  return Guarded([&] { return Variant::Bstr(docOf(s).GetDiscName().toStdString()); });
                })
        .method("SetDiscTitle", VT_EMPTY, {VT_BSTR, VT_BSTR},
                [docOf](CAutoObject& s, Args& a) {
                  return Guarded([&] {
                    // Both texts are checked while the arguments are built, before the document is
                    // called, so one that is too long changes neither the artist nor the title.
                    docOf(s).SetArtistAndDiscName(QString::fromStdString(TextArgument(a[0].bstr(), kDiscTitleChars)),
                                                  QString::fromStdString(TextArgument(a[1].bstr(), kDiscTitleChars)));
                    return Variant();
                  });
                })
        .method("SaveLayout", VT_BOOL, {VT_BSTR, VT_BOOL},
                [docOf](CAutoObject& s, Args& a) {
                  // An empty path passes this check and goes on to DoSave, which decides what it
                  // means.
                  const std::string& path = AbsolutePathArgument(a[0].bstr());
                  return Guarded(
                      [&] { return Variant::Bool(docOf(s).DoSave(QString::fromStdString(path), a[1].boolVal())); });
                })
        .method("ShowPreferences", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_PREFERENCES); })
        .method("CDRecorderSetup", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_RECORDER_SETUP); })
        .method("CDReaderSetup", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_SELECT_CDROM_READER); })
        .method("PerformSystemTests", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_SYSTEM_TESTS); })
        .method("ActivateJewelCaseTab", VT_EMPTY, {},
                [run](CAutoObject& s, Args&) { return run(s, ID_VIEW_JEWEL_CASE); })
        .method("ActivateDataTab", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_VIEW_DATA_FILES); })
        .method("ActivateAudioTab", VT_EMPTY, {}, [run](CAutoObject& s, Args&) { return run(s, ID_VIEW_AUDIO_TRACKS); })
        .method("Quit", VT_EMPTY, {}, [](CAutoObject&, Args&) { return Variant(); })
        .method("ShowDiscInfoBar", VT_EMPTY, {VT_BOOL},
                [showBar](CAutoObject& s, Args& a) {
                  return showBar(
                      s, [](CMainFrame& f) -> QWidget* { return f.discInfoBar(); }, a[0].boolVal());
                })
        .method("ShowStatusBar", VT_EMPTY, {VT_BOOL},
                [showBar](CAutoObject& s, Args& a) {
                  return showBar(
                      s, [](CMainFrame& f) -> QWidget* { return f.statusBar(); }, a[0].boolVal());
                })
        .method("ShowToolbar", VT_EMPTY, {VT_BOOL},
                [showBar](CAutoObject& s, Args& a) {
                  return showBar(
                      s, [](CMainFrame& f) -> QWidget* { return f.toolBar(); }, a[0].boolVal());
                })
        .method("GetDataObject", VT_DISPATCH, {},
                [docOf](CAutoObject& s, Args&) {
                  // The file system is created before the tab is shown, so the view comes up on a
                  // layout that has one. This also makes the getter need a document, which the
                  // audio and jewel case getters do not ask for here.
                  docOf(s).CreateDefaultFileSystem();
                  return D(s).viewGetter(ID_VIEW_DATA_FILES, "CDataView");
                })
        .method("GetAudioObject", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) { return D(s).viewGetter(ID_VIEW_AUDIO_TRACKS, "CMasterView"); })
        .method("GetFileSystems", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CAutoFileSystems(D(s).app_)));
                })
        .method("DisableExit", VT_EMPTY, {VT_BOOL},
                [frameOf](CAutoObject& s, Args& a) {
                  const bool disable = a[0].boolVal();
                  D(s).app_.setExitDisabled(disable);
                  // The window's close button stands for the system menu's Close item.
                  if (CMainFrame* f = frameOf(s)) {
                    // Changing a window flag hides the window in Qt, so its visibility is read
                    // first and a visible window is shown again. One that ShowWindow had hidden
                    // stays hidden.
                    const bool visible = f->isVisible();
                    f->setWindowFlag(Qt::WindowCloseButtonHint, !disable);
                    if (visible) f->show();
                  }
                  return Variant();
                })
        .method("NewLayout", VT_EMPTY, {VT_BOOL}, [docOf](CAutoObject& s, Args& a) {
          return Guarded([&] {
            // The flag must be set before OnFileNew, the call it is meant for. The document is
            // asked for only when the argument is true, so false works without one.
            if (a[0].boolVal()) docOf(s).SetDiscardOnce();
            D(s).app_.OnFileNew();
            return Variant();
          });
        });
    // The background file-system worker; 11032 without one.
    auto workerOf = [](CAutoObject& s) -> engine::CVbt& {
      // The worker belongs to the application, not to the document, so these members do not test
      // for an open layout.
      if (!D(s).app_.worker()) ThrowAutoError(11032);
      return *D(s).app_.worker();
    };
    // The application's disc-creation record, which the preference objects show too.
    auto creationRecord = [](CAutoObject& s) -> preferences::CDiscCreationPrefs& {
      if (!D(s).app_.preferences()) ThrowAutoError(11032);
      return D(s).app_.preferences()->GetDiscCreationPrefs();
    };
    m.method("CreateCD", VT_BOOL, {VT_DISPATCH},
             [docOf, creationRecord](CAutoObject& s, Args& a) {
               shell::CCDWriterDoc& doc = docOf(s);
               // The layout is tested before the recorder argument: an empty layout answers 11040
               // even when the argument is wrong too.
               if (!doc.HasContents()) ThrowAutoError(11040);
               CAutoRecorder* recorder = OptionalArgument<CAutoRecorder>(a[0]);
               return Guarded([&] {
                 // Without a recorder the user's command runs, sheet and all.
                 if (!recorder) return Variant::Bool(doc.OnCreateCD() == 2);
                 // This writes to the application's shared record, so the output type stays set to
                 // the recorder after the call and the preference objects show it.
                 creationRecord(s).OutputType = preferences::kToRecorder;
                 return Variant::Bool(doc.CreateCD(&recorder->device()) == 2);
               });
             })
        .method("GetGlobalPreferences", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  return Variant::Dispatch(Ref<CAutoObject>::Adopt(new CAutoGlobalPreferences(D(s).app_)));
                })
        .method("CreateImage", VT_BOOL, {VT_BSTR, VT_DISPATCH},
                [docOf, creationRecord](CAutoObject& s, Args& a) {
                  shell::CCDWriterDoc& doc = docOf(s);
                  // The order of checks decides the code a client sees: first the layout with
                  // 11049, then the recorder and the path with 11033. Nothing is written to the
                  // record until all have passed.
                  if (!CanBecomeImage(doc)) ThrowAutoError(11049);
                  // An image needs no recorder; one given is only checked.
                  OptionalArgument<CAutoRecorder>(a[1]);
                  const std::string name = AbsolutePathArgument(a[0].bstr());
                  return Guarded([&] {
                    // An empty name runs the user's command and leaves the stored image name
                    // alone; a given name is stored first, because CreateDiscImage is not passed
                    // one.
                    if (name.empty()) return Variant::Bool(doc.OnCreateDiscImage() == 1);
                    creationRecord(s).SetImageFileName(name);
                    return Variant::Bool(doc.CreateDiscImage(true) == 1);
                  });
                })
        .method("DuplicateDisc", VT_BOOL, {VT_BSTR, VT_BSTR, VT_DISPATCH, VT_DISPATCH},
                [docOf](CAutoObject& s, Args& a) {
                  // Everything is checked before the source drive is touched.
                  CAutoRecorder* recorder = OptionalArgument<CAutoRecorder>(a[2]);
                  // The helper allows missing objects, but here both are required, so its nullptr
                  // is turned into 11033 just as a wrong class is.
                  if (a[0].bstr().empty() || a[1].bstr().empty() || !recorder ||
                      !OptionalArgument<CAutoDiscCreationPrefs>(a[3]))
                    ThrowAutoError(11033);
                  return anyFailure([&] {
                    return Variant::Bool(docOf(s).CopyDisc(a[0].bstr(), a[1].bstr(), &recorder->device()) == 2);
                  });
                })
        .method("CreateCDFromDiscImage", VT_BOOL, {VT_BSTR, VT_DISPATCH, VT_DISPATCH},
                [docOf](CAutoObject& s, Args& a) {
                  CAutoRecorder* recorder = OptionalArgument<CAutoRecorder>(a[1]);
                  OptionalArgument<CAutoDiscCreationPrefs>(a[2]);
                  // The path and both objects are checked outside anyFailure, which would turn
                  // their 11033 into 11032.
                  const std::string path = AbsolutePathArgument(a[0].bstr());
                  return anyFailure([&] {
                    shell::CCDWriterDoc& doc = docOf(s);
                    // Without a file or a recorder the user's command asks for what is missing.
                    if (path.empty() || !recorder)
                      return Variant::Bool(doc.OnCreateCDFromImage(QString::fromStdString(path)) == 2);
                    return Variant::Bool(doc.CreateCDFromImage(QString::fromStdString(path), &recorder->device()) == 2);
                  });
                })
        .method("SetForegroundWindow", VT_BOOL, {},
                [frameOf](CAutoObject& s, Args&) {
                  CMainFrame* f = frameOf(s);
                  if (!f) return Variant::Bool(false);
                  f->raise();
                  f->activateWindow();
                  // True means that the window exists and was asked to come forward; the window
                  // system may still refuse it the focus.
                  return Variant::Bool(true);
                })
        .method("SetCallBackInterface", VT_BOOL, {VT_DISPATCH, VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  // Both parts are needed. An incomplete call answers false and leaves an earlier
                  // registration as it was, so this member can replace a callback but not clear
                  // it.
                  if (!a[0].dispatch() || a[1].bstr().empty()) return Variant::Bool(false);
                  D(s).callback_ = a[0].dispatchRef();
                  D(s).callbackMethod_ = a[1].bstr();
                  return Variant::Bool(true);
                })
        .method("IsOptimizerDone", VT_I2, {VT_I4},
                [workerOf](CAutoObject& s, Args& a) {
                  // A negative time would wait for weeks on the UI thread: it asks without waiting.
                  const std::uint32_t ms = std::uint32_t(std::max(0, a[0].i4()));
                  engine::CVbt& worker = workerOf(s);
                  // The pass a change made due starts in idle time, which a client's next call
                  // can come before: the wait would hold up the very pass it waits for.
                  D(s).app_.RunWorkerWhenNeeded();
                  return Variant::I2(std::int16_t(worker.WaitTracksReady(ms)));
                })
        .method("StopOptimizerRestart", VT_EMPTY, {},
                [workerOf](CAutoObject& s, Args&) {
                  // The event keeps its state between calls, so the effect outlasts this one;
                  // StartOptimizerRestart is the counterpart that sets it again.
                  workerOf(s).EnableEvent().ResetEvent();
                  return Variant();
                })
        .method("StartOptimizerRestart", VT_EMPTY, {}, [workerOf](CAutoObject& s, Args&) {
          workerOf(s).EnableEvent().Set();
          return Variant();
        });
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
