// A client adds a folder tree to a new layout through the data view object across the session bus
// (discforge started by D-Bus activation, AddItems2 with subfolders into the normal family) and
// prints the seconds the call took and the number of items entered: "add <seconds> <items>".
// layout_compare.sh runs it beside dataview_add (the Data Files view adding the same folder).
// Usage: layout_add FOLDER   (under dbus-run-session, discforge registered with /REGSERVER)
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/automation/dispatch_driver.h"

using namespace platform::automation;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layout_add FOLDER\n");
    return 2;
  }
  int qargc = 1;
  QCoreApplication qt(qargc, argv);
  CDispatchDriver doc;
  std::string why;
  if (!doc.CreateDispatch("Discforge.Document.1", &why)) {
    std::fprintf(stderr, "no document: %s\n", why.c_str());
    return 1;
  }
  try {
    CDispatchDriver data = doc.Object(doc.Invoke(doc.GetIDOfName("GetDataObject"), DISPATCH_METHOD));
    CDispatchDriver families = data.Object(data.Invoke(data.GetIDOfName("GetPriorities"), DISPATCH_METHOD));
    const WireValue normal =
        families.Invoke(families.GetIDOfName("ItemByPriorityID"), DISPATCH_METHOD, {WireValue::Int32(0)});
    const DISPID add = data.GetIDOfName("AddItems2");
    const auto start = std::chrono::steady_clock::now();
    const WireValue items =
        data.Invoke(add, DISPATCH_METHOD, {WireValue::String(argv[1]), WireValue::Boolean(true), normal});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("add %.3f %lld\n", seconds, static_cast<long long>(items.integer));
    // The client's changes go with it: the server leaves without a question.
    doc.Invoke(doc.GetIDOfName("NewLayout"), DISPATCH_METHOD, {WireValue::Boolean(true)});
  } catch (const std::exception& x) {
    std::fprintf(stderr, "layout_add: %s\n", x.what());
    return 1;
  }
  return 0;
}
