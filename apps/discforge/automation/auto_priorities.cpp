/*
 * Lets automation clients read and change the priority families of a data layout. The collection
 * takes the layout database from the shared view object on each call and hands out family objects,
 * which remember only an id and a weak handle to the layout's root. A member of a family object
 * first passes through Check, which resolves that pair to the live family or answers 11041.
 * Changes stop the view's optimizer before the family is altered, while plain reads leave it
 * running.
 */
#include "apps/discforge/automation/auto_priorities.h"

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_files.h"
#include "apps/discforge/dataview/data_view.h"
#include "model/database/database.h"
#include "model/database/family.h"

namespace discforge::automation {

using layoutdb::Database;
using layoutdb::Family;
using layoutdb::FNode;

namespace {

// The nothrow form turns exhausted memory into a null pointer and so into 11030; an exception
// thrown by T's own constructor still passes through.
template <class T, class... A>
Variant newPriorityObject(A&&... args) {
  T* made = new (std::nothrow) T(std::forward<A>(args)...);
  if (!made) ThrowAutoError(11030);
  return Variant::Dispatch(Ref<CAutoObject>::Adopt(made));
}

}  // namespace

// ---- CAutoFilePriority

CAutoFilePriority::CAutoFilePriority(Ref<CAutoView> view, Family* family) : view_(std::move(view)) {
  // Without a family, id_ stays -1 and layout_ stays empty, so family() gives nullptr and Check
  // throws 11041.
  if (!family) return;
  id_ = family->GetId();
  if (Database* db = family->GetDatabasePtr()) layout_.reset(db->GetRootNode());
}

Family* CAutoFilePriority::family() const {
  // The id is looked up only in the database that the remembered root belongs to, so an id from a
  // replaced layout cannot pick a family of the new one.
  layoutdb::DNode* root = layout_.get();
  return root && id_ >= 0 ? root->GetDatabase()->FamilyById(id_) : nullptr;
}

Family* CAutoFilePriority::Check(bool change) {
  Family* f = family();
  if (!f) ThrowAutoError(11041);
  // The worker is stopped only once the family is known to exist; a call on a deleted family
  // leaves the optimizer alone.
  if (change) view_->BeginCall(true);
  return f;
}

const DispatchMap& CAutoFilePriority::dispatchMap() const {
  // Built on first use and shared by all objects of the class. The handlers therefore get their
  // object as `s`; one that captured `this` would stay bound to the first object.
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoFilePriority& { return static_cast<CAutoFilePriority&>(s); };
    DispatchMap m;
    m.property(
         "PriorityName", VT_BSTR, [self](CAutoObject& s, Args&) { return Variant::Bstr(self(s).Check()->GetName()); },
         [self](CAutoObject& s, const Variant& v) {
           self(s).Check(true)->SetName(TextArgument(v.bstr(), kPriorityNameChars));
         })
        .property(
            "PriorityPosition", VT_I4,
            [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check()->GetPosition()); },
            [self](CAutoObject& s, const Variant& v) {
              if (!self(s).Check(true)->SetPosition(v.i4())) ThrowAutoError(11043);
            })
        .method("GetFileCount", VT_I4, {},
                [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check()->GetFileCount()); })
        .method("GetFileAt", VT_DISPATCH, {VT_I4}, [self](CAutoObject& s, Args& a) {
          Family* family = self(s).Check();
          const std::int32_t n = a[0].i4();
          // Files count from 0, so with 3 files 2 is the last; a number outside the range gives a
          // null object, not an error.
          FNode* file = n >= 0 && n < family->GetFileCount() ? family->GetFileAt(n) : nullptr;
          if (!file) return Variant::Dispatch(nullptr);
          self(s).view_->BeginCall(false);
          // The family's handle knows no directory: the file object takes its directory's, so
          // that renames, moves and removals go through the view as for any other file.
          std::string path;
          file->GetCompletePathInLayout(path);
          if (FNode* cached = file->GetDatabase()->GetFile("\\" + path)) file = cached;
          return newPriorityObject<CAutoFile>(self(s).view_, file);
        });
    return m;
  }();
  return map;
}

// ---- CAutoFilePriorities

Database& CAutoFilePriorities::Check() {
  Database* db = nullptr;
  // BeginCall throws its own code when the view is gone. It is swallowed here so that the client
  // sees 11042 for this case too.
  try {
    db = view_->GetDatabase();
  } catch (const AutomationException&) {
    db = nullptr;
  }
  if (!db) ThrowAutoError(11042);
  return *db;
}

Family* CAutoFilePriorities::FindFamily(const std::string& name) {
  if (name.empty()) return nullptr;
  Database& db = Check();
  // Indexes are signed: with 2 families below normal and 3 above, the loop runs from -2 to 3 and
  // passes the one at 0.
  for (long i = -db.GetFamilyCountNegative(); i <= db.GetFamilyCountPositive(); ++i)
    if (Family* f = db.GetFamilyAt(i); f && f->GetName() == name) return f;
  return nullptr;
}

std::int32_t CAutoFilePriorities::EnumCount() {
  Database& db = Check();
  // The 1 stands for the family at index 0: 2 below and 3 above make 6.
  return db.GetFamilyCountPositive() + db.GetFamilyCountNegative() + 1;
}

Ref<CAutoObject> CAutoFilePriorities::EnumItem(std::int32_t n) {
  Database& db = Check();
  // Shifts the enumerator's number, which starts at 0, to the signed index: with 2 families below
  // normal, 0 becomes -2, 2 becomes 0 and 5 becomes 3.
  Family* f = db.GetFamilyAt(n - db.GetFamilyCountNegative());
  if (!f) ThrowAutoError(11041);
  return Ref<CAutoObject>::Adopt(new CAutoFilePriority(view_, f));
}

const DispatchMap& CAutoFilePriorities::dispatchMap() const {
  static const DispatchMap map = [] {
    auto self = [](CAutoObject& s) -> CAutoFilePriorities& { return static_cast<CAutoFilePriorities&>(s); };
    DispatchMap m;
    m.method("Count", VT_I4, {}, [self](CAutoObject& s, Args&) { return Variant::I4(self(s).EnumCount()); })
        .method("Item", VT_DISPATCH, {VT_BSTR},
                [self](CAutoObject& s, Args& a) {
                  Family* f = self(s).FindFamily(a[0].bstr());
                  if (!f) ThrowAutoError(11041);
                  return newPriorityObject<CAutoFilePriority>(self(s).view_, f);
                })
        .method("ItemByPriorityID", VT_DISPATCH, {VT_I4},
                [self](CAutoObject& s, Args& a) {
                  // This takes the signed index that GetFamilyAt uses, negative below normal, and
                  // not the id that a family object keeps for FamilyById.
                  Family* f = self(s).Check().GetFamilyAt(a[0].i4());
                  if (!f) ThrowAutoError(11041);
                  return newPriorityObject<CAutoFilePriority>(self(s).view_, f);
                })
        .method("CountPrioritiesBelowNormal", VT_I4, {},
                [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check().GetFamilyCountNegative()); })
        .method("CountPrioritiesAboveNormal", VT_I4, {},
                [self](CAutoObject& s, Args&) { return Variant::I4(self(s).Check().GetFamilyCountPositive()); })
        .method("Add", VT_DISPATCH, {VT_BSTR, VT_I4},
                [self](CAutoObject& s, Args& a) {
                  const std::string& name = TextArgument(a[0].bstr(), kPriorityNameChars);
                  Family* f = self(s).FindFamily(name);
                  Database& db = self(s).Check();
                  self(s).view_->BeginCall(true);
                  // A name that exists already is no error: that family is reused and given the
                  // position below.
                  if (!f) {
                    if (!db.AddFamily(name)) ThrowAutoError(11041);
                    // The new family is read back from the highest positive index, so this relies
                    // on AddFamily placing it last: with 3 above normal before the call, it is
                    // found at 4.
                    f = db.GetFamilyAt(db.GetFamilyCountPositive());
                    if (!f) return Variant::Dispatch(nullptr);
                  }
                  f->SetPosition(a[1].i4());
                  Variant r = newPriorityObject<CAutoFilePriority>(self(s).view_, f);
                  if (ui::CDocument* doc = self(s).view_->BeginCall(false).GetDocument())
                    doc->UpdateAllViews(nullptr, dataview::kHintPriorities);
                  return r;
                })
        .newEnum([self](CAutoObject& s, Args&) {
          // Called for its check alone, so that enumerating without a layout fails here with
          // 11042.
          self(s).Check();
          return newPriorityObject<CCollectionEnum<CAutoFilePriorities, std::int32_t>>("CPriorityEnum", self(s));
        })
        .defaultItem();
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
