#pragma once
// Values of the automation link as QtDBus carries them (see wire_args.h for the mapping).
#include <QDBusMessage>
#include <QVariant>

#include <vector>

#include "platform/automation/wire_args.h"

namespace platform::automation {

// A D-Bus variant's value; type '?' for what no automation type takes.
WireValue FromDBus(const QVariant& v);
// The value to put into a D-Bus variant.
QVariant ToDBus(const WireValue& w);
// An `av` argument (a QDBusArgument or a QVariantList) as values; any other container is one
// value of type '?'.
std::vector<WireValue> ListFromDBus(const QVariant& av);
QVariantList ListToDBus(const std::vector<WireValue>& values);

// Sends a call and waits for its reply with this thread's events served (calls to this
// program's own objects among them). `timeoutMs` < 0: no time-out.
QDBusMessage CallAndWait(const QDBusMessage& call, int timeoutMs = -1);

}  // namespace platform::automation
