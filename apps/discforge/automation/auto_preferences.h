#pragma once
// The preference objects: windows on the application's disc-creation and general records and on
// the recording preferences of the open layout's first session. None owns its record; each call
// finds the record anew through the application, so an object outlives a replaced layout (an
// optimizer object follows the new layout's first session) and sees what every other object, the
// program's dialogs and the next recording wrote. UI thread only; the application must outlive
// the objects.
#include "platform/automation/auto_object.h"

namespace discforge::preferences {
class CDiscCreationPrefs;
}  // namespace discforge::preferences
namespace discforge::shell {
class CCDWriterApp;
}  // namespace discforge::shell

namespace discforge::automation {

using namespace platform::automation;

class CAutoGlobalPreferences : public CAutoObject {
 public:
  explicit CAutoGlobalPreferences(shell::CCDWriterApp& app) : app_(app) {}
  const char* className() const override { return "CAutoGlobalPreferences"; }
  const DispatchMap& dispatchMap() const override;
  shell::CCDWriterApp& app() const { return app_; }

 private:
  shell::CCDWriterApp& app_;
};

class CAutoDiscCreationPrefs : public CAutoObject {
 public:
  explicit CAutoDiscCreationPrefs(shell::CCDWriterApp& app) : app_(app) {}
  const char* className() const override { return "CAutoDiscCreationPrefs"; }
  const DispatchMap& dispatchMap() const override;
  // The application's record (the one every such object shows); 11032 without one.
  preferences::CDiscCreationPrefs& record() const;
  shell::CCDWriterApp& app() const { return app_; }

 private:
  shell::CCDWriterApp& app_;
};

class CAutoGeneralPreferences : public CAutoObject {
 public:
  explicit CAutoGeneralPreferences(shell::CCDWriterApp& app) : app_(app) {}
  const char* className() const override { return "CAutoGeneralPreferences"; }
  const DispatchMap& dispatchMap() const override;
  shell::CCDWriterApp& app() const { return app_; }

 private:
  shell::CCDWriterApp& app_;
};

class CAutoOptimizerPreferences : public CAutoObject {
 public:
  explicit CAutoOptimizerPreferences(shell::CCDWriterApp& app) : app_(app) {}
  const char* className() const override { return "CAutoOptimizerPreferences"; }
  const DispatchMap& dispatchMap() const override;
  shell::CCDWriterApp& app() const { return app_; }

 private:
  shell::CCDWriterApp& app_;
};

}  // namespace discforge::automation
