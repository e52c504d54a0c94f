// Loads the test driver and ends without unloading it: the kernel unloads it at exit.
#include "platform/ntkernel/ntkernel.h"

int main() { return nt::loadDriver("ntktestdriver") == nt::STATUS_SUCCESS ? 0 : 1; }
