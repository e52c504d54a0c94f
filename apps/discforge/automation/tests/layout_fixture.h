#pragma once
// The data layout's automation objects in process: the program with its "Data Files" view (the
// view's dialogs and messages answered by the test) and the view's automation object, called
// through Invoke as a client's calls arrive.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "apps/discforge/automation/auto_files.h"
#include "apps/discforge/automation/auto_priorities.h"
#include "apps/discforge/automation/auto_view.h"
#include "apps/discforge/dataview/tests/view_fixture.h"
#include "auto_invoke.h"

namespace discforge::automation::testing {

using namespace platform::automation;

class AutoLayoutTest : public dataview::testing::DataViewTest {
 protected:
  void SetUp() override {
    DataViewTest::SetUp();
    auto_ = CAutoView::Of(*view);
  }
  void TearDown() override {
    auto_ = nullptr;
    DataViewTest::TearDown();
  }

  static Variant call(CAutoObject& o, const char* name, Args args = {}, std::int32_t* code = nullptr,
                      std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    return Call(o, name, std::move(args), code, kind);
  }
  static void put(CAutoObject& o, const char* name, Variant v, std::int32_t* code = nullptr) {
    Put(o, name, std::move(v), code);
  }
  static std::int32_t error(CAutoObject& o, const char* name, Args args = {},
                            std::uint16_t kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    return ErrorOf(o, name, std::move(args), kind);
  }
  static Ref<CAutoObject> object(const Variant& v) { return ObjectOf(v); }

  Ref<CAutoObject> priorities() { return object(call(*auto_, "GetPriorities")); }
  // The normal family, as a client passes it to the adders.
  Variant normal() { return call(*priorities(), "ItemByPriorityID", {Variant::I4(0)}); }
  std::int32_t addItems(const std::string& source, bool subfolders) {
    return call(*auto_, "AddItems2", {Variant::Bstr(source), Variant::Bool(subfolders), normal()}).i4();
  }
  Ref<CAutoObject> file(const std::string& layoutPath) {
    return object(call(*auto_, "GetFile", {Variant::Bstr(layoutPath)}));
  }
  // A directory made below `parent` as the view's Create Directory makes it.
  void makeDir(const std::string& parent, const std::string& name) {
    ASSERT_TRUE(view->SetCurrentDirectory(parent));
    view->CreateDirectoryPath(name);
  }
  // The program gives a new layout its default families; the cases start from a layout without.
  void dropDefaultFamilies() {
    while (db()->GetFamilyCountPositive() > 0) db()->DeleteFamilyAt(1);
    while (db()->GetFamilyCountNegative() > 0) db()->DeleteFamilyAt(-1);
  }

  dataview::testing::ScriptedDialogs dialogs;  // every dialog cancelled unless a test answers
  Ref<CAutoView> auto_;
};

}  // namespace discforge::automation::testing
