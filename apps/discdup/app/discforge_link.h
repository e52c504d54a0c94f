#pragma once
// discdup's link to discforge: the dispatch ids of the members it calls, the message a failed
// start of discforge shows, the report of a failed call, and the filter that keeps the wizard
// still while a call waits. UI thread.
#include <QString>

#include <exception>
#include <string>

namespace discdup::app {

class CDiscdup;

inline constexpr const char* kDiscforgeProgId = "Discforge.Document.1";

// Dispatch ids: positions in discforge's dispatch maps.
namespace dispid {
// document
inline constexpr int kGetRecorders = 8, kGetGlobalPreferences = 32, kDuplicateDisc = 34, kCreateCDFromDiscImage = 35,
                     kSetForegroundWindow = 36;
// recorder collection
inline constexpr int kCount = 2, kItemByID = 3, kGetDefaultRecorder = 4, kScanBus = 5;
// recorder
inline constexpr int kName = 1, kGetDefaultWritingSpeed = 20, kSupportsWritingSpeed = 21, kGetSCSIInfo = 23;
// global preferences
inline constexpr int kGetDiscCreationPreferences = 1;
// disc creation preferences
inline constexpr int kSimulate = 1, kWriteProtect = 3, kCreateDiscAfterSimulation = 5, kNumberOfCopies = 7,
                     kSimulateByDefault = 12, kWritingSpeed = 15, kDirectCopy = 16;
}  // namespace dispid

// The message of a start of discforge that failed with the D-Bus error `errorName`: 151 nothing
// provides the name, 150 its .service file is broken, 152 its program cannot start or never
// answers, else 153 (its argument, the error name, in `arg`).
unsigned LaunchFailureMessage(const std::string& errorName, QString* arg);

// Shows the message of a failed call: 148 with discforge's description of an automation error,
// 149 with the bus's error for any other failure of the link.
void ReportOleError(const std::exception& e);

// While a call to discforge waits: the sheet is disabled (it repaints, takes no input) and the
// disc poll does not run. Nested scopes count.
class CBusyMessageFilter {
 public:
  explicit CBusyMessageFilter(CDiscdup& sheet);
  ~CBusyMessageFilter();
  CBusyMessageFilter(const CBusyMessageFilter&) = delete;
  CBusyMessageFilter& operator=(const CBusyMessageFilter&) = delete;

 private:
  CDiscdup& sheet_;
};

}  // namespace discdup::app
