#pragma once
// libisogen is built with hidden visibility; what carries this mark is what the host and the joliet
// plug-in (which derives from these classes) may use.
#define ISOGEN_EXPORT __attribute__((visibility("default")))
