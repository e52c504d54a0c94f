#pragma once
// The "Jewel Case Insert" tab as automation objects: CAutoJewelView (the view: colours, page
// origins, disc radii, default fonts, zoom, unit, printing), CAutoJewelObjects (the objects of one
// page and the view's selection commands), CAutoJewelObject (one object), CJewelObjectEnum and
// CAutoFont (a text attribute a client fills in and hands to the others).
//
// Every call of the view, collection and object brings the tab forward and requires the jewel
// view to be the active view (11035). A wrapper finds its object anew on every call by identity in
// the page lists, so an object deleted meanwhile answers 11025 rather than being read; it holds its
// collection. Lengths pass in the view's unit. UI thread only.
#include <QPointer>

#include <string>

#include "model/jewel/jewel_object.h"
#include "platform/automation/auto_enum.h"
#include "platform/automation/auto_object.h"

namespace discforge::jewel {
class CJewelDoc;
class CJewelView;
}  // namespace discforge::jewel
namespace discforge::shell {
class CCDWriterApp;
}

namespace discforge::automation {

using namespace platform::automation;

// The document's jewel-case getter hands out the object of `app`'s "Jewel Case Insert" view;
// nullptr takes the registration back.
void RegisterJewelViewObject(shell::CCDWriterApp* app);

class CAutoFont : public CAutoObject {
 public:
  CAutoFont() = default;
  explicit CAutoFont(const jewel::CTextAttr& attr) : m_attr(attr) {}
  const char* className() const override { return "CAutoFont"; }
  const DispatchMap& dispatchMap() const override;

  jewel::CTextAttr m_attr;
};

// Whether a font can be made from the description (the test after every font setter).
bool CanCreateFont(const jewel::LogFont& lf);

class CAutoJewelView : public CAutoObject {
 public:
  explicit CAutoJewelView(jewel::CJewelView* view) : m_pJewelView(view) {}
  const char* className() const override { return "CAutoJewelView"; }
  const DispatchMap& dispatchMap() const override;

  // The view's object, made on the first request and kept with the view.
  static Ref<CAutoJewelView> Of(jewel::CJewelView& view);

  // Brings the tab forward; the view when it is the active one, else 11035.
  jewel::CJewelView& BeginCall();
  jewel::CJewelDoc& Insert();  // BeginCall's view's insert (11035 without one)

 private:
  QPointer<jewel::CJewelView> m_pJewelView;
};

class CAutoJewelObjects : public CAutoObject, public EnumerableCollection {
 public:
  CAutoJewelObjects(Ref<CAutoJewelView> view, int page) : view_(std::move(view)), m_nPage(page) {}
  const char* className() const override { return "CAutoJewelObjects"; }
  const DispatchMap& dispatchMap() const override;

  // The view (BeginCall of the view object) and this page's list.
  jewel::CJewelView& BeginCall();
  std::vector<std::unique_ptr<platform::CObject>>& List();
  CAutoJewelView& view() const { return *view_; }
  int page() const { return m_nPage; }

  // The members other objects call.
  Ref<CAutoObject> Item(const std::string& id);
  void Center();
  void Justify(int side);

  std::int32_t EnumCount() override;
  Ref<CAutoObject> EnumItem(std::int32_t n) override;

 private:
  Ref<CAutoJewelView> view_;
  int m_nPage;
};

using CJewelObjectEnum = CCollectionEnum<CAutoJewelObjects, std::int32_t>;

class CAutoJewelObject : public CAutoObject {
 public:
  CAutoJewelObject(jewel::CJewelObject* object, Ref<CAutoJewelObjects> collection)
      : m_pObject(object), m_pCollection(std::move(collection)) {}
  const char* className() const override { return "CAutoJewelObject"; }
  const DispatchMap& dispatchMap() const override;

  // The view check, then the object as long as a page of the insert still holds it (11025).
  jewel::CJewelObject& BeginCall();
  CAutoJewelObjects& collection() const { return *m_pCollection; }

 private:
  jewel::CJewelObject* m_pObject;  // compared, never read, until found in a page list
  Ref<CAutoJewelObjects> m_pCollection;
};

}  // namespace discforge::automation
