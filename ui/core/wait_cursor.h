#pragma once
// The wait cursor for the life of a scope; scopes nest. UI thread only.
namespace ui {

class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // Shows the wait cursor again after a message box replaced it.
  void Restore();
  static int depth();  // how many scopes are open
};

}  // namespace ui
