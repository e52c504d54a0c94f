#pragma once
// The start-up check of the system's "auto insert notification" for the recorders and the CD
// player's drive. Only one old desktop platform had that notification and offered to switch
// it off and restart the system; here the check is always off: it reads nothing, asks nothing and
// never restarts anything. The entry point stays for its callers (first-run actions, the CD
// player after another reader is chosen, the System Tests after the tested drive changed).
namespace discforge::shell {

class CAutoInsertNotify {
 public:
  // 1 to run the check, 0 to skip it: always 0, without looking at the registry.
  int IsCheckEnabled() const { return 0; }
};

void CheckAutoInsertNotification();

}  // namespace discforge::shell
