#pragma once
// discforge in process over its simulated drives (RecordingAppTest) with its automation document
// object, made at each start of the application and let go before it ends, called as a client in
// the same process calls it.
#include <gtest/gtest.h>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/shell/tests/recording_app_fixture.h"

namespace discforge::automation::testing {

class AutoDocumentAppTest : public shell::testing::RecordingAppTest {
 protected:
  void start() override {
    RecordingAppTest::start();
    if (app) docObject = platform::automation::Ref<CAutoDocument>::Adopt(new CAutoDocument(*app));
  }
  void stop() override {
    docObject = nullptr;
    RecordingAppTest::stop();
  }
  // A method or property of an object; with `code`, its error code (the exception's when it threw)
  // is answered there instead of being a failure.
  platform::automation::Variant call(platform::automation::CAutoObject& o, const char* name,
                                     platform::automation::Args args = {}, std::int32_t* code = nullptr) {
    namespace pa = platform::automation;
    pa::Variant r;
    pa::ExcepInfo e;
    const pa::DISPID id = o.GetIDOfName(name);
    EXPECT_NE(id, pa::DISPID_UNKNOWN) << name;
    const pa::HRESULT hr = o.Invoke(id, pa::DISPATCH_METHOD | pa::DISPATCH_PROPERTYGET, args, &r, &e);
    if (code)
      *code = hr == pa::DISP_E_EXCEPTION ? e.code : hr;
    else
      EXPECT_EQ(hr, pa::S_OK) << name << ": " << e.code << " " << e.description;
    return r;
  }

  platform::automation::Ref<CAutoDocument> docObject;
};

}  // namespace discforge::automation::testing
