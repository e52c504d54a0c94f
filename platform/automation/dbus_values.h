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
// An `av` argument (a QDBusArgument or a QVariantList) as values.
std::vector<WireValue> ListFromDBus(const QVariant& av);
QVariantList ListToDBus(const std::vector<WireValue>& values);

}  // namespace platform::automation
