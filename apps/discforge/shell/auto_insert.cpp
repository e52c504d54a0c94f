/*
 * Runs the start-up check, which ends at once because IsCheckEnabled returns 0.
 */
#include "apps/discforge/shell/auto_insert.h"

namespace discforge::shell {

void CheckAutoInsertNotification() {
  CAutoInsertNotify check;
  if (!check.IsCheckEnabled()) return;
}

}  // namespace discforge::shell
